#pragma once

#include "QELActor/Actor.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>

namespace qel {

// A first-in-first-out lock for coroutines of one strand: acquire() goes on
// at once when the lock is free, otherwise it waits behind every earlier
// caller; release() hands the lock straight to the first waiter, so nobody
// overtakes. Not re-entrant: a holder that acquires again waits forever.
// Used only on its owner's strand. A waiter is never withdrawn: a cancelled
// caller still gets the lock in its turn and must release it.
class ClassicFifoLock {
public:
    asio::awaitable<void> acquire();
    void release();

    bool held() const noexcept { return held_; }
    std::size_t waiting() const noexcept { return waiters_.size(); }

private:
    bool held_ = false;
    std::deque<Continuation<bool>> waiters_;
};

}  // namespace qel
