#include "QELActor/FifoLock.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace qel {

// ---- the hold

FifoHold::FifoHold(FifoHold&& other) noexcept
    : lock_(std::exchange(other.lock_, nullptr)), holds_(std::exchange(other.holds_, false)) {}

FifoHold& FifoHold::operator=(FifoHold&& other) noexcept {
    if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
        holds_ = std::exchange(other.holds_, false);
    }
    return *this;
}

void FifoHold::release() noexcept {
    if (!lock_ || !holds_) return;
    holds_ = false;
    lock_->release();
}

asio::awaitable<void> FifoHold::retake() {
    if (!lock_ || holds_) co_return;
    auto op = lock_->acquire();
    co_await std::move(op);
    // Nothing suspends between the hand-over and this line.
    holds_ = true;
}

// ---- the lock

FifoLock::~FifoLock() {
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (const Continuation<bool>& waiter : waiting) waiter.fail(std::system_error(asio::error::operation_aborted));
}

asio::awaitable<FifoHold> FifoLock::take() {
    auto op = acquire();
    co_await std::move(op);
    co_return FifoHold(*this);
}

asio::awaitable<void> FifoLock::acquire() {
    if (!held_) {
        held_ = true;
        co_return;
    }
    auto install = [this](Continuation<bool> continuation) { waiters_.push_back(std::move(continuation)); };
    // Runs on the strand, like every other use of the lock. A waiter already
    // handed the lock, or failed by a lock that went away, is no longer in
    // the queue and its continuation is spent: it leaves the lock alone (it
    // may be gone) and the waiter holds the lock or fails as it was told.
    auto withdraw = [this](Continuation<bool>& continuation) {
        if (!continuation.pending()) return;
        std::erase_if(waiters_, [&](const Continuation<bool>& w) { return w.sameAs(continuation); });
        continuation.fail(std::system_error(asio::error::operation_aborted));
    };
    auto op = suspend<bool>(std::move(install), std::move(withdraw));
    co_await std::move(op);
}

void FifoLock::release() noexcept {
    while (!waiters_.empty()) {
        auto next = std::move(waiters_.front());
        waiters_.pop_front();
        // Handed over directly: the lock stays held for the next one.
        if (next.resume(true)) return;
    }
    held_ = false;
}

}  // namespace qel
