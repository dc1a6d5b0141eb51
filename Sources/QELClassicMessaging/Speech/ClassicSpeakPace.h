#pragma once

#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// Paces read-aloud openings per (host, port, login): one opening at a time
// per scope, and at most 10 marked starts in any 120 s and 120 in any hour.
// It waits, never refuses. Only starts marked through the mark function
// count; marking also ends the opening, so the next one may begin.
class ClassicSpeakPace : public std::enable_shared_from_this<ClassicSpeakPace> {
public:
    struct Scope {
        std::string host;
        int port = 0;
        std::string login;
        friend auto operator<=>(const Scope&, const Scope&) = default;
    };
    // Records the start; throws a cancellation error when cancelled, after
    // the opening ended or when used a second time.
    using Mark = std::function<asio::awaitable<void>()>;

    static constexpr std::uint64_t shortWindow = 120'000'000'000ull;
    static constexpr std::uint64_t hour = 3'600'000'000'000ull;

    ClassicSpeakPace(asio::any_io_executor executor, std::shared_ptr<ChannelClock> clock);

    // The process-wide pace on the system's monotonic clock, on a thread of
    // its own for the life of the process; every caller shares it, so the
    // windows span sign-outs and sign-ins of the same login.
    static std::shared_ptr<ClassicSpeakPace> shared();

    // Waits for a slot of `scope`, runs `body` with its mark function, ends
    // the opening and gives the body's result or error. Cancellation while
    // waiting throws and leaves nothing behind; cancellation while the body
    // runs still ends the opening.
    template <class T>
    asio::awaitable<T> withSlot(Scope scope, std::function<asio::awaitable<T>(Mark)> body) {
        auto granting = grant(scope);
        const std::uint64_t id = co_await std::move(granting);
        auto self = shared_from_this();
        Mark mark = [self, scope, id]() -> asio::awaitable<void> {
            auto taking = self->take(scope, id);
            co_await std::move(taking);
        };
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            auto running = body(std::move(mark));
            T value = co_await std::move(running);
            result.emplace(std::move(value));
        } catch (...) {
            failure = std::current_exception();
        }
        // The opening ends however the body did, a cancelled task's included:
        // with its cancellation checks on, such a task would fail at the very
        // co_await that starts the finish, and the opening would hold every
        // later slot of the scope for good. So the checks are off for it and
        // set back as they were afterwards.
        const bool checked = co_await asio::this_coro::throw_if_cancelled();
        co_await asio::this_coro::throw_if_cancelled(false);
        std::exception_ptr ending;
        try {
            auto finishing = finishOnStrand(scope, id);
            co_await std::move(finishing);
        } catch (...) {
            ending = std::current_exception();
        }
        co_await asio::this_coro::throw_if_cancelled(checked);
        if (failure) std::rethrow_exception(failure);
        if (ending) std::rethrow_exception(ending);
        co_return std::move(*result);
    }

    // Marked starts of a scope, oldest first (for inspection).
    asio::awaitable<std::vector<std::uint64_t>> starts(Scope scope);

private:
    struct Opening {
        std::uint64_t id = 0;
        std::vector<Continuation<bool>> waiters;
    };

    // Waits until the scope is free and its windows allow a start, then opens it.
    asio::awaitable<std::uint64_t> grant(Scope scope);
    asio::awaitable<void> take(Scope scope, std::uint64_t id);
    asio::awaitable<void> finishOnStrand(Scope scope, std::uint64_t id);
    void finish(const Scope& scope, std::uint64_t id);
    // The wait before a start may be granted now, 0 when none.
    std::uint64_t waitFor(const Scope& scope, std::uint64_t now) const;

    // Touched only on strand_.
    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<ChannelClock> clock_;
    std::map<Scope, std::deque<std::uint64_t>> attempts_;
    std::map<Scope, Opening> opening_;
    std::uint64_t nextId_ = 1;
};

}  // namespace qel
