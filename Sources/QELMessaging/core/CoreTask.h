#pragma once

#include "QELActor/Actor.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qel {

// A coroutine started on one executor (the core's strand, or the main
// thread) that others may wait for: it ends once, never fails towards its
// waiters (an escaping error is its end), and may be cancelled. Every
// member runs on the executor it was spawned on (for spawnBeside, its
// owner's).
class CoreTask {
public:
    CoreTask() = default;

    template <class Executor, class Body>
    static CoreTask spawn(const Executor& strand, Body body) {
        CoreTask task;
        task.state_ = std::make_shared<State>();
        auto state = task.state_;
        asio::co_spawn(
            strand,
            [state, body = std::move(body)]() mutable -> asio::awaitable<void> {
                try {
                    auto running = body();
                    co_await std::move(running);
                } catch (...) {
                }
                state->finish();
            },
            asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr) { state->finish(); }));
        return task;
    }

    // The same for a coroutine that runs beside the actor of `owner`, on a
    // strand of its own over the same executor: its state stays on `owner`
    // (its end is reported there, and cancel, join and done are called
    // there), and a cancel reaches the coroutine on its own strand.
    template <class Body>
    static CoreTask spawnBeside(const asio::strand<asio::any_io_executor>& owner, Body body) {
        CoreTask task;
        task.state_ = std::make_shared<State>();
        auto state = task.state_;
        auto runner = asio::make_strand(owner.get_inner_executor());
        const std::weak_ptr<State> weak = state;
        state->interrupt = [runner, weak] {
            asio::dispatch(runner, [weak] {
                if (auto alive = weak.lock()) alive->signal.emit(asio::cancellation_type::terminal);
            });
        };
        // Posted, so the coroutine never starts inside the owner's handler
        // that spawned it.
        asio::post(runner, [runner, owner, state, body = std::move(body)]() mutable {
            asio::co_spawn(
                runner,
                [body = std::move(body)]() mutable -> asio::awaitable<void> {
                    try {
                        auto running = body();
                        co_await std::move(running);
                    } catch (...) {
                    }
                },
                asio::bind_cancellation_slot(state->signal.slot(), [owner, state](std::exception_ptr) {
                    asio::dispatch(owner, [state] { state->finish(); });
                }));
        });
        return task;
    }

    explicit operator bool() const noexcept { return state_ != nullptr; }
    bool done() const noexcept { return !state_ || state_->done; }
    bool cancelled() const noexcept { return state_ && state_->cancelled; }
    bool sameAs(const CoreTask& other) const noexcept { return state_ == other.state_; }

    void cancel() {
        if (!state_ || state_->done || state_->cancelled) return;
        state_->cancelled = true;
        state_->stop();
    }

    // Returns once the task has ended. A cancelled waiter stops waiting with
    // operation_aborted; the task runs on.
    asio::awaitable<void> join() const {
        if (done()) co_return;
        auto state = state_;
        auto install = [state](Continuation<bool> c) {
            if (state->done) {
                c.resume(true);
            } else {
                state->waiters.push_back(std::move(c));
            }
        };
        auto waiting = suspend<bool>(std::move(install));
        co_await std::move(waiting);
    }

    // Returns once the task has ended; cancelling the waiter cancels the
    // task, and the wait still lasts until it has ended.
    asio::awaitable<void> joinCancelling() const {
        if (done()) co_return;
        auto state = state_;
        auto install = [state](Continuation<bool> c) {
            if (state->done) {
                c.resume(true);
            } else {
                state->waiters.push_back(std::move(c));
            }
        };
        auto onCancel = [state](Continuation<bool>&) {
            if (!state->done && !state->cancelled) {
                state->cancelled = true;
                state->stop();
            }
        };
        auto waiting = suspend<bool>(std::move(install), std::move(onCancel));
        co_await std::move(waiting);
    }

private:
    struct State {
        bool done = false;
        bool cancelled = false;
        std::vector<Continuation<bool>> waiters;
        asio::cancellation_signal signal;
        // Set for a task beside its owner: delivers the cancel on the task's strand.
        std::function<void()> interrupt;

        void stop() {
            if (interrupt) {
                interrupt();
            } else {
                signal.emit(asio::cancellation_type::terminal);
            }
        }

        void finish() {
            if (done) return;
            done = true;
            auto resumed = std::move(waiters);
            waiters.clear();
            for (auto& waiter : resumed) waiter.resume(true);
        }
    };
    std::shared_ptr<State> state_;
};

}  // namespace qel
