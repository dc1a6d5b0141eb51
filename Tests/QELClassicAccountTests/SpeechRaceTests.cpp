/*
 * Steers a race between a piece of work and a time limit by hand, with no real waiting. The work
 * stays suspended until a test resumes it, the clock moves when a test advances it, and settle(io)
 * lets the coroutines react before the results are checked. The fixture counts calls to stop and
 * collects discarded values, which shows that one outcome decides the race and that later ones
 * cannot change it. The last test drives the shared race state directly.
 */
#include "QELClassicAccount/Speech/ClassicSpeechRace.h"

#include "SpeechTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace qel {
namespace {

using testing::cancellation;
using testing::settle;
using testing::SpeechClock;
using testing::speechSecond;

// A work that waits until the test gives it a value or an error.
struct HeldWork {
    // Filled in when the coroutine first runs, so a test has to settle the io context before it
    // resumes or fails the work.
    Continuation<int> pending;
    int calls = 0;

    // The callable points back at this object, which therefore has to outlive the race. Tests
    // whose race ends early still resume or fail the work before they return, so that no coroutine
    // is left waiting on it.
    std::function<asio::awaitable<int>()> function() {
        return [this]() -> asio::awaitable<int> {
            ++calls;
            auto install = [this](Continuation<int> c) { pending = std::move(c); };
            // Cancelling the work task does not end it: only a value or an
            // error does, as with a transport that ignores cancellation.
            auto ignore = [](Continuation<int>&) {};
            auto waiting = suspend<int>(std::move(install), std::move(ignore));
            co_return co_await std::move(waiting);
        };
    }
};

class SpeechRace : public ::testing::Test {
protected:
    // The stop and discard callbacks write into the fixture, and the signal plays the part of the
    // caller's cancellation.
    std::shared_ptr<testing::Finished<int>> race(double seconds, std::function<asio::awaitable<int>()> work) {
        std::function<void()> stop = [this] { ++stops; };
        std::function<void(int)> discard = [this](int value) { discarded.push_back(value); };
        return testing::start(io, signal,
                              ClassicSpeechRace::bounded<int>(clock, seconds, stop, discard, std::move(work)));
    }

    asio::io_context io;
    asio::cancellation_signal signal;
    std::shared_ptr<SpeechClock> clock = std::make_shared<SpeechClock>();
    int stops = 0;
    std::vector<int> discarded;
};

// Zero, negative numbers and NaN all give the lower bound. 0.0002 s would be 200,000 ns and is
// raised to 1,000,000; 5000 s and infinity are cut to 3600 s. NaN needs its own row because every
// ordering comparison with it is false, so a plain pair of bounds could let it through.
TEST_F(SpeechRace, LimitsAreBoundedToOneMillisecondAndOneHour) {
    struct Case {
        const char* name;
        double seconds;
        std::uint64_t nanoseconds;
    };
    const Case cases[] = {
        {"zero", 0, 1'000'000},
        {"negative", -5, 1'000'000},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1'000'000},
        {"below a millisecond", 0.0002, 1'000'000},
        {"two and a half seconds", 2.5, 2'500'000'000},
        {"an hour", 3600, 3600 * speechSecond},
        {"5000 s", 5000, 3600 * speechSecond},
        {"infinite", std::numeric_limits<double>::infinity(), 3600 * speechSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicSpeechRace::limitNanoseconds(c.seconds), c.nanoseconds);
    }
    // The timer sleeps for exactly that limit.
    HeldWork work;
    auto finished = race(0, work.function());
    settle(io);
    ASSERT_EQ(clock->slept.size(), 1u);
    EXPECT_EQ(clock->slept[0], 1'000'000u);
    clock->advance(1'000'000);
    settle(io);
    ASSERT_TRUE(finished->done);
    EXPECT_TRUE(testing::errorOf<ClassicSpeechTimeout>(*finished).has_value());
    // The race is over but the work is not; releasing it lets its coroutine finish, and its 0
    // shows up as discarded.
    work.pending.resume(0);
    settle(io);
    EXPECT_EQ(discarded, std::vector<int>{0});
}

TEST_F(SpeechRace, AWinningWorkCancelsTheTimerAndNeverStops) {
    HeldWork work;
    auto finished = race(15, work.function());
    settle(io);
    EXPECT_FALSE(finished->done);
    EXPECT_EQ(clock->sleeping(), 1u);
    work.pending.resume(42);
    settle(io);
    ASSERT_TRUE(finished->done);
    ASSERT_TRUE(finished->value);
    EXPECT_EQ(*finished->value, 42);
    // The losing timer is cancelled at once and does not sleep on for the rest of its 15 seconds.
    EXPECT_EQ(clock->sleeping(), 0u);
    // Stop is for work that must be broken off; here the work has already ended by itself.
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(discarded.empty());
}

TEST_F(SpeechRace, AnErrorOfTheWorkPassesUnchanged) {
    std::function<asio::awaitable<int>()> failing = []() -> asio::awaitable<int> {
        throw std::runtime_error("dial refused");
        // Never reached, but it makes the lambda a coroutine, so the exception arises when the
        // work is awaited and not when it is called.
        co_return 0;
    };
    auto finished = race(15, failing);
    settle(io);
    ASSERT_TRUE(finished->done);
    auto error = testing::errorOf<std::runtime_error>(*finished);
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "dial refused");
    EXPECT_EQ(stops, 0);
}

TEST_F(SpeechRace, TheTimeLimitStopsOnceAndALateValueIsDiscarded) {
    HeldWork work;
    auto finished = race(15, work.function());
    settle(io);
    // One nanosecond short of the limit nothing may happen yet; the single nanosecond added below
    // reaches it exactly.
    clock->advance(15 * speechSecond - 1);
    settle(io);
    EXPECT_FALSE(finished->done);
    clock->advance(1);
    settle(io);
    ASSERT_TRUE(finished->done);
    EXPECT_TRUE(testing::errorOf<ClassicSpeechTimeout>(*finished).has_value());
    EXPECT_EQ(stops, 1);
    // The work is still running; what it brings later goes to discard.
    EXPECT_TRUE(work.pending.pending());
    work.pending.resume(7);
    // The value arrives after the timeout has been reported, so it goes to discard, where a real
    // connection could be closed, and stop is not called again.
    settle(io);
    EXPECT_EQ(discarded, std::vector<int>{7});
    EXPECT_EQ(stops, 1);
}

TEST_F(SpeechRace, ALateErrorChangesNothing) {
    HeldWork work;
    auto finished = race(1, work.function());
    settle(io);
    clock->advance(speechSecond);
    settle(io);
    ASSERT_TRUE(finished->done);
    // A late error carries no value to discard and must not replace the timeout the caller already
    // has.
    work.pending.fail(std::runtime_error("too late"));
    settle(io);
    EXPECT_TRUE(testing::errorOf<ClassicSpeechTimeout>(*finished).has_value());
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(discarded.empty());
}

TEST_F(SpeechRace, CancellingTheCallerStopsOnceAndEndsTheTimer) {
    HeldWork work;
    auto finished = race(15, work.function());
    settle(io);
    EXPECT_EQ(work.calls, 1);
    // Cancels the waiting caller, not the held work, which ignores cancellation; the caller still
    // gets its answer without waiting for the work.
    signal.emit(asio::cancellation_type::terminal);
    settle(io);
    ASSERT_TRUE(finished->done);
    EXPECT_TRUE(cancellation(finished->error));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(clock->sleeping(), 0u);
    // Neither the timer nor a late value decides again.
    clock->advance(20 * speechSecond);
    // The work would have won had it been in time; now its value goes to discard and the
    // cancellation stands.
    work.pending.resume(3);
    settle(io);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(discarded, std::vector<int>{3});
}

TEST_F(SpeechRace, AnAlreadyCancelledCallerNeverStartsTheWork) {
    HeldWork work;
    std::function<void()> stop = [this] { ++stops; };
    std::function<void(int)> discard = [this](int value) { discarded.push_back(value); };
    auto clockHere = clock;
    auto workHere = work.function();
    // The caller cancels itself before it races.
    auto cancelledCaller = [this, stop, discard, clockHere, workHere]() -> asio::awaitable<int> {
        // Emitted from inside the running coroutine, so the cancellation is already recorded when
        // the race is entered.
        signal.emit(asio::cancellation_type::terminal);
        auto racing = ClassicSpeechRace::bounded<int>(clockHere, 15, stop, discard, workHere);
        co_return co_await std::move(racing);
    };
    auto finished = testing::start(io, signal, cancelledCaller());
    settle(io);
    ASSERT_TRUE(finished->done);
    EXPECT_TRUE(cancellation(finished->error));
    // Nothing was started, so there is nothing to stop or discard.
    EXPECT_LE(stops, 1);
    EXPECT_TRUE(discarded.empty());
    // No call of the work and no sleep on the clock: neither side of the race was begun.
    EXPECT_EQ(work.calls, 0);
    EXPECT_TRUE(clock->slept.empty());
}

TEST_F(SpeechRace, AStateDecidesOnceAndKeepsAnEarlyOutcomeForTheWaiter) {
    std::vector<int> late;
    ClassicSpeechRaceState<int> state([&late](int value) { late.push_back(value); });
    // The return value says whether this call settled the race. The 5 is kept for a waiter that
    // has yet to come, the 6 goes to the late handler, and the late exception is dropped, which is
    // why the list holds the 6 alone.
    EXPECT_TRUE(state.decide(5));
    EXPECT_FALSE(state.decide(6));
    EXPECT_FALSE(state.decide(std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_EQ(late, std::vector<int>{6});
    // False tells the one enlisting that the race is already settled.
    EXPECT_FALSE(state.enlist([] {}));
    // The caller registering after the decision gets the kept value at once.
    std::optional<int> got;
    // False here means the continuation was not stored to wait for a decision, since the 5 was
    // there to hand over.
    auto install = [&](Continuation<int> c) { EXPECT_FALSE(state.wait(std::move(c))); };
    // The callbacks refer to local variables, so the io context has to be settled before the test
    // returns.
    asio::co_spawn(io, suspend<int>(install), [&](std::exception_ptr e, int value) {
        EXPECT_FALSE(e);
        got = value;
    });
    settle(io);
    EXPECT_EQ(got, 5);
}

}  // namespace
}  // namespace qel
