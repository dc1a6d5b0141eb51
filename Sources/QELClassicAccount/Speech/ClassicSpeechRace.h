#pragma once

#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/Detail/Cancellation.h"
#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"

#include <asio/any_io_executor.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace qel {

// One race of a speech step against its time limit and the caller's
// cancellation, shared by the waiting caller, the work task, the timer task
// and the cancellation hook; freed when the last of them lets go. Every
// field is guarded by lock_. No continuation is resumed, no task cancelled
// and no discard called while the lock is held.
template <class T>
class ClassicSpeechRaceState {
public:
    using Result = std::variant<T, std::exception_ptr>;

    explicit ClassicSpeechRaceState(std::function<void(T)> discard) : discard_(std::move(discard)) {}

    // Registers the caller's completion; true while the race is open (the
    // tasks must then be started). A decided race resumes it at once.
    bool wait(Continuation<T> completion) {
        std::optional<Result> outcome;
        {
            std::lock_guard guard(lock_);
            if (!decided_) {
                waiter_ = std::move(completion);
                return true;
            }
            outcome = std::move(outcome_);
            outcome_.reset();
        }
        if (!outcome) {
            completion.fail(std::system_error(asio::error::operation_aborted));
        } else {
            deliver(completion, std::move(*outcome));
        }
        return false;
    }

    // Offers one result; true when this call decided the race. A late
    // value goes to discard, a late error is dropped.
    bool decide(Result result) {
        std::vector<std::function<void()>> cancels;
        Continuation<T> waiter;
        {
            std::unique_lock guard(lock_);
            if (decided_) {
                guard.unlock();
                if (T* value = std::get_if<T>(&result)) {
                    if (discard_) discard_(std::move(*value));
                }
                return false;
            }
            decided_ = true;
            cancels = std::move(tasks_);
            tasks_.clear();
            waiter = std::move(waiter_);
            waiter_ = {};
            if (!waiter) outcome_ = std::move(result);
        }
        for (auto& cancel : cancels) cancel();
        if (waiter) deliver(waiter, std::move(result));
        return true;
    }

    // Registers a task's cancel action; false (and nothing kept) when the
    // race is already decided, so that the task is not started.
    bool enlist(std::function<void()> cancel) {
        std::lock_guard guard(lock_);
        if (decided_) return false;
        tasks_.push_back(std::move(cancel));
        return true;
    }

    bool decided() {
        std::lock_guard guard(lock_);
        return decided_;
    }

private:
    static void deliver(const Continuation<T>& completion, Result result) {
        if (T* value = std::get_if<T>(&result)) {
            completion.resume(std::move(*value));
        } else {
            completion.fail(std::get<std::exception_ptr>(std::move(result)));
        }
    }

    std::mutex lock_;
    Continuation<T> waiter_;
    std::optional<Result> outcome_;
    bool decided_ = false;
    std::vector<std::function<void()>> tasks_;
    std::function<void(T)> discard_;
};

namespace ClassicSpeechRace {

// The limit in whole nanoseconds: 1 ms to 3600 s, a value that is not a
// number counting as 1 ms.
inline std::uint64_t limitNanoseconds(double seconds) {
    double bounded = 0.001;
    if (seconds > 3600.0) {
        bounded = 3600.0;
    } else if (!std::isnan(seconds) && seconds > 0.001) {
        bounded = seconds;
    }
    return static_cast<std::uint64_t>(bounded * 1e9);
}

namespace detail {

// Starts `body` on a strand of its own, with a cancel action that may run
// on any thread; false when the race was decided first.
template <class T, class Body>
bool startTask(const std::shared_ptr<ClassicSpeechRaceState<T>>& state, const asio::any_io_executor& executor,
               Body body) {
    auto strand = asio::make_strand(executor);
    auto signal = std::make_shared<asio::cancellation_signal>();
    auto cancel = [strand, signal] {
        asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
    };
    if (!state->enlist(std::move(cancel))) return false;
    asio::co_spawn(strand, std::move(body),
                   asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
    return true;
}

}  // namespace detail

// Runs `work` against a time limit of `seconds` on `clock` and against the
// caller's cancellation, and gives the first outcome: the work's value or
// error, ClassicSpeechTimeout, or the cancellation error. On the time limit
// and on cancellation `stop` runs once (to break a work blocked on a
// transport); the losing tasks are cancelled, and a value that arrives
// after the decision goes to `discard`. The race returns as soon as it is
// decided: the work may still be running then, so whatever it uses must be
// owned by it. `stop` and `discard` may run on any thread.
template <class T>
asio::awaitable<T> bounded(std::shared_ptr<ChannelClock> clock, double seconds, std::function<void()> stop,
                           std::function<void(T)> discard, std::function<asio::awaitable<T>()> work) {
    const std::uint64_t limit = limitNanoseconds(seconds);
    auto state = std::make_shared<ClassicSpeechRaceState<T>>(std::move(discard));
    auto sharedStop = std::make_shared<std::function<void()>>(std::move(stop));
    const asio::any_io_executor executor = co_await asio::this_coro::executor;

    auto cancelled = [state, sharedStop] {
        auto error = std::make_exception_ptr(std::system_error(asio::error::operation_aborted));
        if (state->decide(std::move(error)) && *sharedStop) (*sharedStop)();
    };
    if (co_await qel::detail::taskCancelled()) cancelled();

    auto install = [state, sharedStop, executor, clock, limit,
                    work = std::move(work)](Continuation<T> completion) mutable {
        if (!state->wait(std::move(completion))) return;
        auto working = [state, work = std::move(work)]() -> asio::awaitable<void> {
            if (state->decided()) co_return;
            try {
                auto running = work();
                T value = co_await std::move(running);
                state->decide(std::move(value));
            } catch (...) {
                state->decide(std::current_exception());
            }
        };
        if (!detail::startTask(state, executor, std::move(working))) return;
        auto timing = [state, sharedStop, clock, limit]() -> asio::awaitable<void> {
            try {
                auto sleeping = clock->sleep(clock->now() + limit);
                co_await std::move(sleeping);
            } catch (...) {
                co_return;
            }
            if (state->decide(std::make_exception_ptr(ClassicSpeechTimeout())) && *sharedStop) (*sharedStop)();
        };
        detail::startTask(state, executor, std::move(timing));
    };
    auto onCancel = [cancelled](Continuation<T>&) { cancelled(); };
    auto waiting = suspend<T>(std::move(install), std::move(onCancel));
    co_return co_await std::move(waiting);
}

}  // namespace ClassicSpeechRace

}  // namespace qel
