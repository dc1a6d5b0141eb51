// The first-in-first-out lock and its hold: turns in the order asked, a
// waiter cancelled before its turn leaves the queue without the lock, and a
// hold lets the lock go exactly once on every way out.
#include "QELActor/FifoLock.h"
#include "QELActor/WithCleanUp.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qel {
namespace {

// Runs what is ready; parked coroutines keep the context from running out.
void settle(asio::io_context& io) {
    io.restart();
    while (io.poll() > 0) {
    }
}

// One contender: takes the lock, notes when it holds it, and keeps its hold
// until `go` is resumed (or lets it go at once without a gate).
struct Contender {
    explicit Contender(std::string n) : name(std::move(n)) {}
    std::string name;
    asio::cancellation_signal signal;
    Continuation<bool> gate;
    bool holding = false;
    bool finished = false;
    std::exception_ptr error;
};

void spawnContender(asio::io_context& io, FifoLock& lock, Contender& c, std::vector<std::string>& turns,
                    bool waitAtGate, bool throwInside = false) {
    auto body = [&lock, &c, &turns, waitAtGate, throwInside]() -> asio::awaitable<void> {
        auto taking = lock.take();
        FifoHold hold = co_await std::move(taking);
        c.holding = true;
        turns.push_back(c.name);
        if (waitAtGate) {
            auto install = [&c](Continuation<bool> k) { c.gate = k; };
            auto waiting = suspend<bool>(std::move(install));
            co_await std::move(waiting);
        }
        c.holding = false;
        if (throwInside) throw std::runtime_error("inside");
    };
    asio::co_spawn(io, std::move(body), asio::bind_cancellation_slot(c.signal.slot(), [&c](std::exception_ptr e) {
                       c.finished = true;
                       c.error = e;
                   }));
}

bool aborted(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
    }
    return false;
}

TEST(FifoLock, TurnsComeInTheOrderAskedAndTheLockIsFreeAfterTheLast) {
    asio::io_context io;
    FifoLock lock;
    std::vector<std::string> turns;
    Contender a("a"), b("b"), c("c");
    spawnContender(io, lock, a, turns, true);
    spawnContender(io, lock, b, turns, true);
    spawnContender(io, lock, c, turns, true);
    settle(io);
    EXPECT_EQ(turns, std::vector<std::string>{"a"});
    EXPECT_EQ(lock.waiting(), 2u);
    for (Contender* k : {&a, &b, &c}) {
        ASSERT_TRUE(k->holding) << k->name;
        k->gate.resume(true);
        settle(io);
        EXPECT_TRUE(k->finished);
    }
    EXPECT_EQ(turns, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.waiting(), 0u);
}

TEST(FifoLock, AWaiterCancelledBeforeItsTurnLeavesTheQueueAndIsNeverHandedTheLock) {
    asio::io_context io;
    FifoLock lock;
    std::vector<std::string> turns;
    Contender a("a"), b("b"), c("c");
    spawnContender(io, lock, a, turns, true);
    spawnContender(io, lock, b, turns, true);
    spawnContender(io, lock, c, turns, true);
    settle(io);
    b.signal.emit(asio::cancellation_type::terminal);
    settle(io);
    EXPECT_TRUE(b.finished);
    EXPECT_TRUE(aborted(b.error));
    EXPECT_EQ(lock.waiting(), 1u);

    a.gate.resume(true);
    settle(io);
    EXPECT_EQ(turns, (std::vector<std::string>{"a", "c"}));
    ASSERT_TRUE(c.holding);
    c.gate.resume(true);
    settle(io);
    EXPECT_FALSE(lock.held());
}

TEST(FifoLock, AnExceptionInsideTheHoldLetsTheLockGoToTheNextWaiter) {
    asio::io_context io;
    FifoLock lock;
    std::vector<std::string> turns;
    Contender a("a"), b("b");
    spawnContender(io, lock, a, turns, true, true);
    spawnContender(io, lock, b, turns, false);
    settle(io);
    a.gate.resume(true);
    settle(io);
    EXPECT_TRUE(a.finished);
    EXPECT_TRUE(a.error);
    EXPECT_TRUE(b.finished);
    EXPECT_FALSE(b.error);
    EXPECT_EQ(turns, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(lock.held());
}

TEST(FifoLock, AHoldLetsGoOnceWhateverHappensToIt) {
    asio::io_context io;
    FifoLock lock;
    std::vector<std::string> turns;
    std::optional<FifoHold> first;
    auto takeFirst = [&]() -> asio::awaitable<void> {
        auto taking = lock.take();
        first.emplace(co_await std::move(taking));
    };
    asio::co_spawn(io, takeFirst, [](std::exception_ptr) {});
    settle(io);
    ASSERT_TRUE(first && first->holds());
    Contender b("b"), c("c");
    spawnContender(io, lock, b, turns, true);
    spawnContender(io, lock, c, turns, true);
    settle(io);

    // Moved, released and released again: b alone gets its turn.
    FifoHold moved = std::move(*first);
    EXPECT_FALSE(first->holds());
    first.reset();
    settle(io);
    EXPECT_TRUE(turns.empty());
    moved.release();
    moved.release();
    settle(io);
    EXPECT_EQ(turns, std::vector<std::string>{"b"});
    FifoHold empty;
    empty.release();
    EXPECT_EQ(lock.waiting(), 1u);
    b.gate.resume(true);
    settle(io);
    c.gate.resume(true);
    settle(io);
    EXPECT_FALSE(lock.held());
}

// A hold let go for a while (an upload) and taken again: cancelled while it
// waits, it knows it holds nothing and lets go nothing, so the lock of the
// one who took it meanwhile stays taken.
TEST(FifoLock, ARetakeCancelledWhileItWaitsHoldsNothingAndLetsNothingGo) {
    struct Case {
        const char* name;
        bool cancelWhileWaiting;
    };
    for (const Case k : {Case{"completes", false}, Case{"cancelled", true}}) {
        SCOPED_TRACE(k.name);
        asio::io_context io;
        FifoLock lock;
        std::vector<std::string> turns;
        asio::cancellation_signal signal;
        Continuation<bool> uploaded;
        bool heldAfterRetake = false;
        bool finished = false;
        std::exception_ptr error;
        auto sender = [&]() -> asio::awaitable<void> {
            auto taking = lock.take();
            FifoHold hold = co_await std::move(taking);
            hold.release();
            auto install = [&](Continuation<bool> c) { uploaded = c; };
            auto uploading = suspend<bool>(std::move(install), [](Continuation<bool>&) {});
            co_await std::move(uploading);
            try {
                auto retaking = hold.retake();
                co_await std::move(retaking);
            } catch (...) {
                heldAfterRetake = hold.holds();
                throw;
            }
            heldAfterRetake = hold.holds();
        };
        asio::co_spawn(io, sender, asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                           finished = true;
                           error = e;
                       }));
        settle(io);
        EXPECT_FALSE(lock.held());
        Contender other("other");
        spawnContender(io, lock, other, turns, true);
        settle(io);
        uploaded.resume(true);
        settle(io);
        EXPECT_EQ(lock.waiting(), 1u);
        if (k.cancelWhileWaiting) {
            signal.emit(asio::cancellation_type::terminal);
            settle(io);
            EXPECT_TRUE(finished);
            EXPECT_TRUE(aborted(error));
            EXPECT_FALSE(heldAfterRetake);
            EXPECT_TRUE(lock.held());  // still the other's
            EXPECT_TRUE(other.holding);
            other.gate.resume(true);
            settle(io);
        } else {
            other.gate.resume(true);
            settle(io);
            EXPECT_TRUE(finished);
            EXPECT_FALSE(error);
            EXPECT_TRUE(heldAfterRetake);
        }
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(lock.waiting(), 0u);
    }
}

// Cancelled after it was handed the lock but before it ran again, a waiter
// holds the lock and its hold lets it go on the way out.
TEST(FifoLock, AWaiterCancelledRightAfterTheHandOverLetsTheLockGo) {
    asio::io_context io;
    FifoLock lock;
    std::vector<std::string> turns;
    Contender a("a"), b("b"), c("c");
    spawnContender(io, lock, a, turns, true);
    spawnContender(io, lock, b, turns, true);
    settle(io);
    a.gate.resume(true);
    // a resumes and lets go within this one handler; b's wake-up is only posted.
    io.restart();
    io.run_one();
    b.signal.emit(asio::cancellation_type::terminal);
    spawnContender(io, lock, c, turns, false);
    settle(io);
    EXPECT_TRUE(b.finished);
    EXPECT_TRUE(c.finished);
    EXPECT_FALSE(c.error);
    EXPECT_FALSE(lock.held());
}

// A lock that goes away with its owner fails every waiter still in the
// queue, so none is left parked for ever; a waiter cancelled after that but
// before it runs again does not reach into the lock that is gone.
TEST(FifoLock, ALockThatGoesAwayFailsItsWaitersAndIsNotReachedAfterwards) {
    struct Case {
        const char* name;
        bool cancelAfter;
    };
    for (const Case k : {Case{"settled", false}, Case{"cancelled before it runs again", true}}) {
        SCOPED_TRACE(k.name);
        asio::io_context io;
        auto lock = std::make_unique<FifoLock>();
        std::vector<std::string> turns;
        std::optional<FifoHold> first;
        auto takeFirst = [&]() -> asio::awaitable<void> {
            auto taking = lock->take();
            first.emplace(co_await std::move(taking));
        };
        asio::co_spawn(io, takeFirst, [](std::exception_ptr) {});
        settle(io);
        ASSERT_TRUE(first && first->holds());
        Contender b("b"), c("c");
        spawnContender(io, *lock, b, turns, false);
        spawnContender(io, *lock, c, turns, false);
        settle(io);
        ASSERT_EQ(lock->waiting(), 2u);

        lock.reset();
        first->abandon();
        EXPECT_FALSE(first->holds());
        if (k.cancelAfter) b.signal.emit(asio::cancellation_type::terminal);
        settle(io);
        EXPECT_TRUE(b.finished);
        EXPECT_TRUE(aborted(b.error));
        EXPECT_TRUE(c.finished);
        EXPECT_TRUE(aborted(c.error));
        EXPECT_TRUE(turns.empty());
    }
}

// The clean-up of a task cancelled in the middle of its work runs to its
// end; afterwards the task is checked again and the cancellation passes on.
TEST(WithCleanUp, TheCleanUpOfACancelledTaskRunsToItsEndAndTheChecksComeBack) {
    struct Case {
        const char* name;
        bool cancel;
        bool cleanUpFails;
    };
    for (const Case k : {Case{"cancelled", true, false}, Case{"cancelled, clean-up fails", true, true},
                         Case{"fails by itself", false, false}}) {
        SCOPED_TRACE(k.name);
        asio::io_context io;
        asio::cancellation_signal signal;
        Continuation<bool> step;
        int cleanUpSteps = 0;
        std::exception_ptr seenByCleanUp;
        bool checkedAfter = false;
        std::exception_ptr error;
        auto task = [&]() -> asio::awaitable<void> {
            auto work = [&]() -> asio::awaitable<void> {
                auto install = [&](Continuation<bool> c) { step = c; };
                auto waiting = suspend<bool>(std::move(install), [](Continuation<bool>&) {});
                co_await std::move(waiting);
                throw std::runtime_error("work");
            };
            auto cleanUp = [&](std::exception_ptr e) -> asio::awaitable<void> {
                seenByCleanUp = e;
                for (int i = 0; i < 3; ++i) {
                    auto pause = []() -> asio::awaitable<void> { co_return; };
                    auto pausing = pause();
                    co_await std::move(pausing);
                    ++cleanUpSteps;
                }
                if (k.cleanUpFails) throw std::logic_error("clean-up");
            };
            try {
                auto running = withCleanUp(std::move(work), std::move(cleanUp));
                co_await std::move(running);
            } catch (...) {
                error = std::current_exception();
            }
            checkedAfter = co_await asio::this_coro::throw_if_cancelled();
        };
        asio::co_spawn(io, task, asio::bind_cancellation_slot(signal.slot(), [](std::exception_ptr) {}));
        settle(io);
        if (k.cancel) signal.emit(asio::cancellation_type::terminal);
        step.resume(true);
        settle(io);
        EXPECT_EQ(cleanUpSteps, 3);
        EXPECT_TRUE(seenByCleanUp);
        EXPECT_TRUE(checkedAfter);
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const std::logic_error&) {
            EXPECT_TRUE(k.cleanUpFails);
        } catch (const std::runtime_error&) {
            EXPECT_FALSE(k.cleanUpFails);
        }
    }
}

}  // namespace
}  // namespace qel
