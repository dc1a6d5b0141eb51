/*
 * Hands call snapshots from a producer to one reading coroutine through a single slot, where a
 * newer snapshot replaces one not yet read. A value goes either straight to a parked reader or
 * into the slot, so the slot and the waiter are never filled together. One mutex guards all of
 * this state, and continuations and the termination handler run only after it is released.
 * Finishing ends the stream but leaves an unread snapshot for the next read.
 */
#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"

#include <utility>

namespace qel {

// A read still waiting ends as the end of the stream; it no longer
// touches the stream once resumed.
ClassicVoiceUpdates::~ClassicVoiceUpdates() {
    std::function<void()> termination;
    Continuation<std::optional<Element>> waiter;
    {
        std::lock_guard guard(lock_);
        termination = std::move(termination_);
        termination_ = nullptr;
        waiter = std::move(waiter_);
        waiter_ = {};
    }
    if (waiter) waiter.resume(std::nullopt);
    if (termination) termination();
}

asio::awaitable<std::optional<ClassicVoiceUpdates::Element>> ClassicVoiceUpdates::next() {
    {
        std::lock_guard guard(lock_);
        if (pending_) {
            // Moving from an optional leaves it engaged, so the reset below is what empties the
            // slot.
            std::optional<Element> taken = std::move(pending_);
            pending_.reset();
            co_return taken;
        }
        if (finished_) co_return std::nullopt;
    }
    auto install = [this](Continuation<std::optional<Element>> continuation) {
        std::optional<Element> ready;
        bool finished = false;
        {
            // The state is tested again because a snapshot or the end may have arrived after the
            // first lock was released.
            std::lock_guard guard(lock_);
            if (pending_) {
                ready = std::move(pending_);
                pending_.reset();
            } else if (finished_) {
                finished = true;
            } else {
                waiter_ = continuation;
                return;
            }
        }
        if (finished) {
            continuation.resume(std::nullopt);
        } else {
            continuation.resume(std::move(ready));
        }
    };
    auto onCancel = [this](Continuation<std::optional<Element>>& continuation) {
        {
            std::lock_guard guard(lock_);
            // The waiter may already have been taken by yield() or finish(), so only this read's
            // own continuation is cleared.
            if (waiter_.sameAs(continuation)) waiter_ = {};
        }
        continuation.fail(std::system_error(asio::error::operation_aborted));
    };
    auto op = suspend<std::optional<Element>>(std::move(install), std::move(onCancel));
    co_return co_await std::move(op);
}

void ClassicVoiceUpdates::yield(Element element) {
    Continuation<std::optional<Element>> waiter;
    {
        std::lock_guard guard(lock_);
        if (finished_) return;
        if (waiter_) {
            waiter = std::move(waiter_);
            waiter_ = {};
        } else {
            // Overwrites an unread snapshot: after A, B and C without a read, the reader gets only
            // C.
            pending_ = std::move(element);
            return;
        }
    }
    waiter.resume(std::optional<Element>(std::move(element)));
}

void ClassicVoiceUpdates::finish() {
    Continuation<std::optional<Element>> waiter;
    std::function<void()> termination;
    {
        std::lock_guard guard(lock_);
        if (finished_) return;
        finished_ = true;
        waiter = std::move(waiter_);
        waiter_ = {};
        termination = std::move(termination_);
        termination_ = nullptr;
    }
    if (waiter) waiter.resume(std::nullopt);
    if (termination) termination();
}

void ClassicVoiceUpdates::onTermination(std::function<void()> handler) {
    std::lock_guard guard(lock_);
    termination_ = std::move(handler);
}

}  // namespace qel
