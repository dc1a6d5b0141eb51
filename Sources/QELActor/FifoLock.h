#pragma once

#include "QELActor/Actor.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>

namespace qel {

class FifoLock;

// The one way to hold a FifoLock. A hold comes from FifoLock::take() (or
// FifoHold::retake()) already holding the lock and lets it go exactly once:
// on release(), or when it is destroyed, also when an exception unwinds
// past it. A hold that was moved from, released or never handed the lock
// holds nothing and lets nothing go. Used on its lock's strand only.
class FifoHold {
public:
    FifoHold() = default;
    FifoHold(FifoHold&& other) noexcept;
    FifoHold& operator=(FifoHold&& other) noexcept;
    FifoHold(const FifoHold&) = delete;
    FifoHold& operator=(const FifoHold&) = delete;
    ~FifoHold() { release(); }

    bool holds() const noexcept { return lock_ != nullptr && holds_; }
    // Lets the lock go now; does nothing when nothing is held.
    void release() noexcept;
    // Forgets the lock without letting it go: for a hold handed over just
    // before its lock went away with the lock's owner.
    void abandon() noexcept {
        lock_ = nullptr;
        holds_ = false;
    }
    // Takes the lock of this hold again after release(), waiting behind
    // everyone who asked meanwhile. Either the hand-over completes and the
    // hold holds, or it throws (cancelled while waiting: the waiter left the
    // queue) and the hold holds nothing; it never holds half-way.
    asio::awaitable<void> retake();

private:
    friend class FifoLock;
    explicit FifoHold(FifoLock& lock) noexcept : lock_(&lock), holds_(true) {}

    FifoLock* lock_ = nullptr;
    bool holds_ = false;
};

// A first-in-first-out lock for coroutines of one strand: take() goes on at
// once when the lock is free, otherwise it waits behind every earlier
// caller; letting go hands the lock straight to the first waiter, so nobody
// overtakes. Not re-entrant: a holder that takes it again waits for ever.
// A waiter whose task is cancelled before it was handed the lock leaves the
// queue and fails with operation_aborted; it is never handed the lock. So
// does every waiter still queued when the lock goes away: none is left
// parked for ever.
// Used only on its owner's strand, and only through FifoHold.
class FifoLock {
public:
    FifoLock() = default;
    ~FifoLock();
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    // A hold of this lock, once it is this caller's turn.
    asio::awaitable<FifoHold> take();

    bool held() const noexcept { return held_; }
    std::size_t waiting() const noexcept { return waiters_.size(); }

private:
    friend class FifoHold;
    asio::awaitable<void> acquire();
    void release() noexcept;

    bool held_ = false;
    std::deque<Continuation<bool>> waiters_;
};

}  // namespace qel
