/*
 * Lets an operation and a watcher coroutine run side by side and lets the first one to end decide
 * the outcome. Both children report to childEnded on one shared race object, which records a value
 * or a failure, closes the transport on failure and cancels the other child. The caller starts
 * both, parks itself, and is resumed by whichever step sees that both have ended and that it is
 * parked. Only then does it read the outcome, so its frame, which holds the operation's callable,
 * outlives both children.
 */
#pragma once

#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"
#include "QELChannel/Transport.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

namespace qel {

namespace detail {

// The shared state of one deadline race: the two children, who finished
// first and how, and the parked caller.
template <class T>
struct VoiceDeadlineRace {
    // Guards `ended`, `decided`, `callerCancelled`, the outcome and the parked caller. The
    // transport, clock and deadline are set before the children start and are not changed
    // afterwards.
    std::mutex lock;
    std::shared_ptr<ChannelTransport> transport;
    ChannelClock* clock = nullptr;
    std::uint64_t deadline = 0;
    asio::cancellation_signal operationCancel;
    asio::cancellation_signal watcherCancel;
    int ended = 0;
    bool decided = false;
    bool callerCancelled = false;
    std::optional<T> value;
    std::exception_ptr failure;
    Continuation<bool> caller;
    bool callerSet = false;

    // Called on the executor when a child ends; `fromOperation` tells which.
    void childEnded(bool fromOperation, std::exception_ptr error, std::optional<T> result) {
        bool cancelOperation = false;
        bool cancelWatcher = false;
        bool closeTransport = false;
        Continuation<bool> wake;
        {
            std::lock_guard guard(lock);
            ++ended;
            // Only the first child to end sets the outcome. The second is usually the one
            // cancelled below, so its error is dropped and just counted.
            if (!decided) {
                decided = true;
                if (!error && fromOperation) {
                    // The clock is read again because the operation can finish before the watcher
                    // has woken. With a deadline of 1000, a value arriving at 999 is kept and one
                    // arriving at 1000 becomes timedOut.
                    if (clock->now() >= deadline) {
                        failure = std::make_exception_ptr(VoiceWireError(VoiceWireError::Code::timedOut));
                    } else if (callerCancelled) {
                        failure = std::make_exception_ptr(std::system_error(asio::error::operation_aborted));
                    } else {
                        value = std::move(result);
                    }
                } else {
                    failure = error ? error : std::make_exception_ptr(VoiceWireError(VoiceWireError::Code::timedOut));
                }
                // With a value the transport stays open for the next operation, and only the
                // watcher is stopped.
                if (failure) {
                    closeTransport = true;
                    cancelOperation = true;
                }
                cancelWatcher = true;
            }
            // True here or in `install`, depending on whether the caller parked before the second
            // child ended, so the caller is resumed once.
            if (ended == 2 && callerSet) wake = caller;
        }
        // Closing, cancelling and resuming happen after the lock is released, since each can run
        // code that takes it again.
        if (closeTransport) transport->close();
        if (cancelOperation && !fromOperation) operationCancel.emit(asio::cancellation_type::terminal);
        if (cancelWatcher && fromOperation) watcherCancel.emit(asio::cancellation_type::terminal);
        if (wake) wake.resume(true);
    }
};

}  // namespace detail

// Runs `operation` (a callable giving asio::awaitable<T>) on the caller's
// executor and races it against `deadline` (monotonic nanoseconds of
// `clock`). The caller gets the value only when it arrived before the
// deadline; on every failure (deadline passed: VoiceWireError timedOut; the
// operation's own error, unchanged; the caller cancelled) the transport is
// closed, so that nothing keeps waiting on it. Returns only after both the
// operation and the watcher have ended.
template <class T, class Operation>
asio::awaitable<T> withVoiceDeadline(ChannelClock& clock, std::uint64_t deadline,
                                     std::shared_ptr<ChannelTransport> transport, Operation operation) {
    using Slot = std::conditional_t<std::is_void_v<T>, bool, T>;
    auto race = std::make_shared<detail::VoiceDeadlineRace<Slot>>();
    race->transport = transport;
    race->clock = &clock;
    race->deadline = deadline;
    auto executor = co_await asio::this_coro::executor;
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        transport->close();
        throw std::system_error(asio::error::operation_aborted);
    }

    auto runOperation = [operation = std::move(operation)]() mutable -> asio::awaitable<Slot> {
        if constexpr (std::is_void_v<T>) {
            auto op = operation();
            co_await std::move(op);
            co_return true;
        } else {
            auto op = operation();
            co_return co_await std::move(op);
        }
    };
    auto watch = [race]() -> asio::awaitable<Slot> {
        if (race->clock->now() < race->deadline) {
            auto sleeping = race->clock->sleep(race->deadline);
            co_await std::move(sleeping);
        }
        // A watcher that was cancelled must leave here, before the close, or it would shut the
        // transport of an operation that succeeded.
        const asio::cancellation_state mine = co_await asio::this_coro::cancellation_state;
        if (mine.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
        race->transport->close();
        throw VoiceWireError(VoiceWireError::Code::timedOut);
    };

    auto install = [&](Continuation<bool> continuation) {
        bool wakeNow = false;
        {
            std::lock_guard guard(race->lock);
            race->caller = continuation;
            race->callerSet = true;
            // Both children may have ended before the caller got here; nobody else would then
            // resume it.
            wakeNow = race->ended == 2;
        }
        if (wakeNow) continuation.resume(true);
    };
    // Records the cancellation and closes the transport but does not resume the caller, which
    // still has to wait for both children.
    auto onCancel = [race](Continuation<bool>&) {
        {
            std::lock_guard guard(race->lock);
            race->callerCancelled = true;
        }
        race->transport->close();
    };

    asio::co_spawn(executor, runOperation(),
                   asio::bind_cancellation_slot(race->operationCancel.slot(), [race](std::exception_ptr e, Slot v) {
                       // Asio passes a default-made value along with an exception, so the pointer
                       // alone tells success from failure.
                       if (e) race->childEnded(true, e, std::nullopt);
                       else race->childEnded(true, nullptr, std::optional<Slot>(std::move(v)));
                   }));
    asio::co_spawn(executor, watch(),
                   asio::bind_cancellation_slot(race->watcherCancel.slot(), [race](std::exception_ptr e, Slot) {
                       race->childEnded(false, e ? e : std::make_exception_ptr(VoiceWireError(VoiceWireError::Code::timedOut)),
                                        std::nullopt);
                   }));
    auto parked = suspend<bool>(std::move(install), std::move(onCancel));
    co_await std::move(parked);

    std::lock_guard guard(race->lock);
    // With no failure recorded, the value was set by the operation, so the dereference below
    // holds.
    if (race->failure) std::rethrow_exception(race->failure);
    if constexpr (std::is_void_v<T>) {
        co_return;
    } else {
        co_return std::move(*race->value);
    }
}

}  // namespace qel
