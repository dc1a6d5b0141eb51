// Tasks of the interface, and the audio arbiter's account closing and its
// bounded wait.
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

using Use = ClassicAudioUse::Use;
using Cause = ClassicAudioUse::Cause;

// A waiter must be woken however the task ends, also when it was cancelled
// before its first step ran.
TEST(Task, FinishesWhenItReturnsThrowsOrIsCancelledEarly) {
    // The first flag makes the body throw, the second cancels before the event loop has run, and
    // the last is whether the body is expected to have started.
    struct Case {
        const char* name;
        bool throws;
        bool cancelAtOnce;
        bool ran;
    };
    const Case cases[] = {
        {"returns", false, false, true},
        {"throws", true, false, true},
        {"cancelledBeforeItsFirstStep", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ran = false;
        // The body refers to locals of this loop turn, so the drain below has to finish it before
        // the turn ends.
        auto task = ClassicTask::spawn([&]() -> asio::awaitable<void> {
            ran = true;
            if (c.throws) throw std::runtime_error("failed");
            co_return;
        });
        // Set only after the wait returns normally. In the "throws" row it therefore also shows
        // that the task's exception is not passed on to its waiter.
        bool woken = false;
        auto waiter = ClassicTask::spawn([&]() -> asio::awaitable<void> {
            auto op = task->wait();
            // An asio awaitable is move-only, so a named one has to be moved into co_await.
            co_await std::move(op);
            woken = true;
        });
        // No events have been run since the spawn, so the cancel comes ahead of the body's first
        // step.
        if (c.cancelAtOnce) task->cancel();
        // Holds in the cancelled row too: cancel() by itself does not finish the task, the event
        // loop has to run first.
        EXPECT_FALSE(task->finished());
        test::drainEvents();
        EXPECT_EQ(ran, c.ran);
        EXPECT_TRUE(task->finished());
        EXPECT_TRUE(woken);
        // Tells a cancelled end from the others: a body that threw has finished but does not count
        // as cancelled.
        EXPECT_EQ(task->cancelled(), c.cancelAtOnce);
    }
}

TEST(Task, ACancelledWaitStopsTheWaiterOnly) {
    // A task without a body here, which stays unfinished until the test calls finish().
    auto pending = ClassicTask::pending();
    bool woken = false;
    auto waiter = ClassicTask::spawn([&]() -> asio::awaitable<void> {
        auto op = pending->wait();
        co_await std::move(op);
        woken = true;
    });
    // Lets the waiter reach its wait, so that the cancel below interrupts a wait already under way
    // and not a body that never started.
    test::drainEvents();
    waiter->cancel();
    test::drainEvents();
    EXPECT_TRUE(waiter->finished());
    EXPECT_FALSE(woken);
    EXPECT_FALSE(pending->finished());
    // The awaited task ends after its waiter has gone; this must not resume the cancelled body, so
    // the flag stays false.
    pending->finish();
    test::drainEvents();
    EXPECT_FALSE(woken);
}

TEST(AudioUse, AccountClosingStopsEveryUseButTheTrial) {
    // The use in progress when the account closes, whether a stop action is installed, and whether
    // that action is expected to be called.
    struct Case {
        const char* name;
        std::optional<Use> current;
        bool hasStop;
        bool stopped;  // the stop action ran with cause account
    };
    const Case cases[] = {
        {"nothing", std::nullopt, true, false},   {"trial", Use::trial, true, false},
        {"recording", Use::recording, true, true}, {"dictation", Use::dictation, true, true},
        {"playing", Use::playing, true, true},     {"speaking", Use::speaking, true, true},
        {"playingWithoutStop", Use::playing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicAudioUse audio;
        audio.current = c.current;
        std::vector<Cause> causes;
        // Serves as a marker: getting this same pointer back proves that accountClosed() returned
        // the stop action's own task.
        auto task = ClassicTask::pending();
        if (c.hasStop) {
            audio.stop = [&](Cause cause) {
                causes.push_back(cause);
                return task;
            };
        }
        const std::shared_ptr<ClassicTask> returned = audio.accountClosed();
        EXPECT_EQ(returned == task, c.stopped);
        // Comparing the whole list also catches a stop action that is called twice or with another
        // cause.
        EXPECT_EQ(causes, c.stopped ? std::vector<Cause>{Cause::account} : std::vector<Cause>{});
        // With no use or a trial, both the use and its stop action stay. Otherwise both are
        // cleared, also in "playingWithoutStop", where there was nothing to call but the use must
        // still end as nullopt.
        const bool untouched = !c.current || *c.current == Use::trial;
        EXPECT_EQ(audio.current, untouched ? c.current : std::nullopt);
        EXPECT_EQ(static_cast<bool>(audio.stop), untouched && c.hasStop);
    }
}

// Settling is a race between the task and one sleep on the clock. The two turns let each side win
// once, and in both the waiter must return.
TEST(AudioUse, SettleReturnsWhenTheTaskFinishesOrCancelsItWhenTimeRunsOut) {
    for (const bool finishesFirst : {true, false}) {
        SCOPED_TRACE(finishesFirst ? "finishes" : "runs out");
        auto clock = std::make_shared<FakeClientClock>();
        auto stopping = ClassicTask::pending();
        auto waiting = ClassicTask::spawn([&]() -> asio::awaitable<void> {
            auto op = ClassicAudioUse::settle(stopping, 300'000'000, clock);
            co_await std::move(op);
        });
        // Brings settle() to the point where it waits on both sides; before this no sleep has been
        // registered.
        test::drainEvents();
        EXPECT_FALSE(waiting->finished());
        // Exactly one sleep, of the length passed to settle(), is the bound on the wait.
        EXPECT_EQ(clock->pending(), std::vector<std::uint64_t>{300'000'000});
        if (finishesFirst) {
            stopping->finish();
        } else {
            // Releases the sleep by its length; a false result would mean that no such sleep was
            // waiting.
            ASSERT_TRUE(clock->wake(300'000'000));
        }
        test::drainEvents();
        EXPECT_TRUE(waiting->finished());
        // Only running out of time cancels the task. One that finished by itself must not be
        // marked cancelled afterwards.
        EXPECT_EQ(stopping->cancelled(), !finishesFirst);
        // The other side of the race is withdrawn.
        EXPECT_TRUE(clock->pending().empty());
    }
}

// The waiter going (a lock or a sign-out right after a call's snapshot)
// does not leave the stop job without an end: it still finishes by itself
// or is cancelled once its time runs out.
TEST(AudioUse, SettleStillEndsTheTaskWhenItsWaiterIsCancelled) {
    // As in the test before, either side may win, but here the waiter has already gone when the
    // race is decided.
    for (const bool finishesFirst : {true, false}) {
        SCOPED_TRACE(finishesFirst ? "finishes" : "runs out");
        auto clock = std::make_shared<FakeClientClock>();
        auto stopping = ClassicTask::pending();
        auto waiting = ClassicTask::spawn([&]() -> asio::awaitable<void> {
            auto op = ClassicAudioUse::settle(stopping, 300'000'000, clock);
            co_await std::move(op);
        });
        test::drainEvents();
        // Cancelling after the drain matters: settle() already has its sleep registered, and that
        // sleep must outlive the waiter.
        waiting->cancel();
        test::drainEvents();
        EXPECT_TRUE(waiting->finished());
        EXPECT_FALSE(stopping->finished());
        EXPECT_FALSE(stopping->cancelled()) << "the job lost the rest of its time";
        EXPECT_EQ(clock->pending(), std::vector<std::uint64_t>{300'000'000}) << "nothing bounds the job any more";
        if (finishesFirst) {
            stopping->finish();
        } else {
            ASSERT_TRUE(clock->wake(300'000'000));
        }
        test::drainEvents();
        // In the time-out turn nobody calls finish(), so a cancelled task counts as ended too; the
        // next check tells which of the two it was.
        EXPECT_TRUE(stopping->finished() || stopping->cancelled());
        EXPECT_EQ(stopping->cancelled(), !finishesFirst);
        EXPECT_TRUE(clock->pending().empty());
    }
}

TEST(AudioUse, SettleOnAFinishedTaskDoesNotWait) {
    auto clock = std::make_shared<FakeClientClock>();
    auto stopping = ClassicTask::pending();
    // Finished before settle() sees it, so there is no race to run.
    stopping->finish();
    auto waiting = ClassicTask::spawn([&]() -> asio::awaitable<void> {
        auto op = ClassicAudioUse::settle(stopping, 300'000'000, clock);
        co_await std::move(op);
    });
    test::drainEvents();
    EXPECT_TRUE(waiting->finished());
    // Looks at the requests and not at pending(), which is also empty after a sleep was started
    // and withdrawn, as the tests above show.
    EXPECT_TRUE(clock->requested.empty());
}

}  // namespace
}  // namespace qel::testing
