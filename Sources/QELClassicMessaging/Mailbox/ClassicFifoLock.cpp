/*
 * Keeps coroutines in arrival order by queueing their continuations and resuming them from the
 * front.
 */
#include "QELClassicMessaging/Mailbox/ClassicFifoLock.h"

#include <utility>

namespace qel {

asio::awaitable<void> ClassicFifoLock::acquire() {
    if (!held_) {
        held_ = true;
        co_return;
    }
    auto install = [this](Continuation<bool> continuation) { waiters_.push_back(std::move(continuation)); };
    auto keepWaiting = [](Continuation<bool>&) {};
    auto op = suspend<bool>(std::move(install), std::move(keepWaiting));
    co_await std::move(op);
}

void ClassicFifoLock::release() {
    // A waiter whose resume() reports false is passed over and the next is tried; held_ falls only
    // once the queue is empty.
    while (!waiters_.empty()) {
        auto next = std::move(waiters_.front());
        waiters_.pop_front();
        // Handed over directly: the lock stays held for the next one.
        if (next.resume(true)) return;
    }
    held_ = false;
}

}  // namespace qel
