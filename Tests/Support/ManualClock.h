#pragma once

#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace qel::testing {

// A clock that moves only when told; sleepers wake in advance().
class ManualClock : public ChannelClock {
public:
    explicit ManualClock(std::uint64_t start = 1'000'000'000) : now_(start) {}
    std::uint64_t now() override { return now_; }
    asio::awaitable<void> sleep(std::uint64_t deadline) override {
        if (deadline <= now_) co_return;
        auto install = [this, deadline](Continuation<std::monostate> c) { sleepers_.emplace_back(deadline, c); };
        auto waiting = suspend<std::monostate>(std::move(install));
        co_await std::move(waiting);
    }
    void advance(std::uint64_t nanoseconds) {
        now_ += nanoseconds;
        std::vector<Continuation<std::monostate>> due;
        std::erase_if(sleepers_, [&](const auto& s) {
            if (s.first > now_) return !s.second.pending();
            due.push_back(s.second);
            return true;
        });
        for (auto& c : due) c.resume({});
    }
    // Sleepers neither woken nor cancelled.
    std::size_t sleeping() const {
        return static_cast<std::size_t>(
            std::count_if(sleepers_.begin(), sleepers_.end(), [](const auto& s) { return s.second.pending(); }));
    }

private:
    std::uint64_t now_;
    std::vector<std::pair<std::uint64_t, Continuation<std::monostate>>> sleepers_;
};

// Runs what is ready on `io` (background tasks that wait on a ManualClock
// keep the context from running out of work, so it is polled, not run) and
// gives the result of `work`, which must have finished by then.
template <class T>
T runReady(asio::io_context& io, asio::awaitable<T> work) {
    std::exception_ptr failure;
    std::optional<T> result;
    bool done = false;
    asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
        done = true;
        failure = e;
        if (!e) result = std::move(value);
    });
    io.restart();
    io.poll();
    if (!done) throw std::logic_error("the operation is still waiting");
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

inline void runReady(asio::io_context& io, asio::awaitable<void> work) {
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, std::move(work), [&](std::exception_ptr e) {
        done = true;
        failure = e;
    });
    io.restart();
    io.poll();
    if (!done) throw std::logic_error("the operation is still waiting");
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qel::testing
