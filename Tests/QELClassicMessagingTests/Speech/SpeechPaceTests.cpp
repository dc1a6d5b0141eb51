/*
 * Checks how ClassicSpeakPace spaces out requests: for each scope at most 10 starts in 120 seconds
 * and 120 in an hour, with one body running at a time. withSlot waits for room, runs the body and
 * hands it a mark; a start is counted only when the body awaits that mark. The limit tests run the
 * io_context until it is idle on a clock that jumps, so waits are measured and not lived through.
 * The tests on openings hold a body on a timer that doesn't expire and therefore step the context
 * with poll.
 */
#include "QELClassicMessaging/Speech/ClassicSpeakPace.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>

#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace qel {
namespace {

// Clock values are in nanoseconds.
constexpr std::uint64_t second = 1'000'000'000ull;

// A clock that moves only when told to, or when somebody sleeps on it.
class FakeClock : public ChannelClock {
public:
    std::uint64_t now() override { return time; }
    asio::awaitable<void> sleep(std::uint64_t deadline) override {
        // Keeps the length of the wait, not its deadline, so it must be computed before time is
        // moved.
        slept.push_back(deadline - time);
        time = std::max(time, deadline);
        co_return;
    }
    std::uint64_t time = 1000 * second;
    std::vector<std::uint64_t> slept;
};

using Scope = ClassicSpeakPace::Scope;

class SpeechPace : public ::testing::Test {
protected:
    // Runs one slot whose body marks (or not) and returns 7.
    int slot(const Scope& scope, bool marks) {
        std::optional<int> result;
        std::exception_ptr failure;
        std::function<asio::awaitable<int>(ClassicSpeakPace::Mark)> body =
            [marks](ClassicSpeakPace::Mark mark) -> asio::awaitable<int> {
            if (marks) {
                auto marking = mark();
                co_await std::move(marking);
            }
            co_return 7;
        };
        asio::co_spawn(io, pace->withSlot<int>(scope, std::move(body)), [&](std::exception_ptr e, int value) {
            failure = e;
            if (!e) result = value;
        });
        // run() leaves the context stopped once its work is done. Without the restart, every slot
        // after the first would return from run() at once with no result.
        io.restart();
        io.run();
        if (failure) std::rethrow_exception(failure);
        EXPECT_TRUE(result.has_value());
        return result.value_or(0);
    }
    std::vector<std::uint64_t> starts(const Scope& scope) {
        std::vector<std::uint64_t> out;
        asio::co_spawn(io, pace->starts(scope), [&](std::exception_ptr, std::vector<std::uint64_t> s) { out = s; });
        io.restart();
        io.run();
        return out;
    }

    asio::io_context io;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Built from io and clock, so it has to be declared after both.
    std::shared_ptr<ClassicSpeakPace> pace = std::make_shared<ClassicSpeakPace>(io.get_executor(), clock);
    const Scope alice{"classic.example", 7443, "alice"};
};

// Starts fall at 1000 to 1009 s and the clock then shows 1010 s. The eleventh may start when the
// first is 120 s old, at 1120 s, so it sleeps 110 s.
TEST_F(SpeechPace, TheEleventhStartWaitsForTheShortWindow) {
    const std::uint64_t first = clock->time;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(slot(alice, true), 7);
        clock->time += second;
    }
    EXPECT_TRUE(clock->slept.empty());
    EXPECT_EQ(slot(alice, true), 7);
    ASSERT_EQ(clock->slept.size(), 1u);
    EXPECT_EQ(clock->slept[0], 120 * second - 10 * second);
    EXPECT_EQ(starts(alice).back(), first + 120 * second);
    // Another login on the same server is not held back.
    clock->slept.clear();
    // Login and port each separate one scope from another: neither bob nor alice on port 7444
    // inherits the full window.
    EXPECT_EQ(slot({"classic.example", 7443, "bob"}, true), 7);
    EXPECT_EQ(slot({"classic.example", 7444, "alice"}, true), 7);
    EXPECT_TRUE(clock->slept.empty());
}

// At 25 s apart, at most five starts lie within 120 s, so only the hourly limit can cause a wait.
// The last start is at 2975 s after the first and the next request comes at 3035 s, so it sleeps
// 565 s until the first start is an hour old.
TEST_F(SpeechPace, TheHundredTwentyFirstWaitsForTheHour) {
    const std::uint64_t first = clock->time;
    // 120 starts over 50 minutes, 25 s apart: the short window never fills.
    for (int i = 0; i < 120; ++i) {
        slot(alice, true);
        // The clock stays at the last start, so the 60 s below count from there.
        if (i < 119) clock->time += 25 * second;
    }
    EXPECT_TRUE(clock->slept.empty());
    clock->time += 60 * second;
    slot(alice, true);
    ASSERT_EQ(clock->slept.size(), 1u);
    EXPECT_EQ(starts(alice).back(), first + 3600 * second);
    // Starts an hour old are dropped at the next mark.
    EXPECT_EQ(starts(alice).size(), 120u);
}

TEST_F(SpeechPace, UnmarkedOrFailedBodiesLeaveNothing) {
    // Twice as many runs as the short window allows. They pass without a wait because none of them
    // marks.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(slot(alice, false), 7);
    // The co_return after the throw isn't reached, but it makes the lambda a coroutine. The
    // exception is then raised while the body is awaited, not while it is being called.
    std::function<asio::awaitable<int>(ClassicSpeakPace::Mark)> failing =
        [](ClassicSpeakPace::Mark) -> asio::awaitable<int> { throw std::runtime_error("body failed"); co_return 0; };
    std::exception_ptr failure;
    asio::co_spawn(io, pace->withSlot<int>(alice, failing), [&](std::exception_ptr e, int) { failure = e; });
    io.restart();
    io.run();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
    EXPECT_TRUE(starts(alice).empty());
    // Ten marked starts fill the short window exactly. A single start left over from the runs
    // above would force a sleep.
    for (int i = 0; i < 10; ++i) slot(alice, true);
    EXPECT_TRUE(clock->slept.empty());
}

// The second use of a mark fails with operation_aborted and takes the body down with it. The start
// from the first use is kept all the same, so a body that fails after its mark still counts.
TEST_F(SpeechPace, AMarkWorksOnce) {
    std::function<asio::awaitable<int>(ClassicSpeakPace::Mark)> twice =
        [](ClassicSpeakPace::Mark mark) -> asio::awaitable<int> {
        auto first = mark();
        co_await std::move(first);
        auto again = mark();
        co_await std::move(again);
        co_return 1;
    };
    std::exception_ptr failure;
    asio::co_spawn(io, pace->withSlot<int>(alice, twice), [&](std::exception_ptr e, int) { failure = e; });
    io.run();
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
    EXPECT_EQ(starts(alice).size(), 1u);
}

TEST_F(SpeechPace, OneOpeningAtATimeAndCancelledWaitersLeave) {
    // Doesn't expire by itself; only cancelling it lets the holding body go on.
    asio::steady_timer hold(io, asio::steady_timer::time_point::max());
    bool firstRan = false;
    std::function<asio::awaitable<int>(ClassicSpeakPace::Mark)> holding =
        [&](ClassicSpeakPace::Mark) -> asio::awaitable<int> {
        firstRan = true;
        std::error_code ignored;
        // redirect_error turns the cancelled wait into an error code, so the body continues and
        // returns 1 instead of throwing.
        co_await hold.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_return 1;
    };
    int firstDone = 0;
    asio::co_spawn(io, pace->withSlot<int>(alice, holding), [&](std::exception_ptr, int v) { firstDone = v; });
    // poll() runs what is ready and returns. run() would block here, because the timer's wait
    // stays outstanding.
    io.poll();
    ASSERT_TRUE(firstRan);

    asio::cancellation_signal cancel;
    std::exception_ptr cancelled;
    bool cancelledDone = false;
    std::function<asio::awaitable<int>(ClassicSpeakPace::Mark)> never =
        [](ClassicSpeakPace::Mark) -> asio::awaitable<int> { co_return 2; };
    // Only this request is bound to the signal, so emitting it leaves the holder and the later
    // waiter alone.
    asio::co_spawn(io, pace->withSlot<int>(alice, never),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, int) {
                       cancelled = e;
                       cancelledDone = true;
                   }));
    int waiterDone = 0;
    std::function<asio::awaitable<int>(ClassicSpeakPace::Mark)> later =
        [](ClassicSpeakPace::Mark) -> asio::awaitable<int> { co_return 3; };
    asio::co_spawn(io, pace->withSlot<int>(alice, later), [&](std::exception_ptr, int v) { waiterDone = v; });
    io.poll();
    EXPECT_FALSE(cancelledDone);
    // Both waiters are queued behind the holder, although neither limit has been reached.
    EXPECT_EQ(waiterDone, 0);

    cancel.emit(asio::cancellation_type::all);
    io.poll();
    ASSERT_TRUE(cancelledDone);
    EXPECT_TRUE(cancelled);
    // A waiter that leaves the queue doesn't pass on an opening it never had; the holder still has
    // it.
    EXPECT_EQ(waiterDone, 0);

    // Lets the holder finish, and its opening then goes to the remaining waiter.
    hold.cancel();
    io.restart();
    io.run();
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(waiterDone, 3);
}

// The read-aloud screen cancels the running request on stop, which may be
// before its mark: the opening still ends, and the next request of the login
// runs. The body may fail with the cancellation or still return its value.
TEST_F(SpeechPace, ACancelledBodyEndsItsOpening) {
    struct Case {
        const char* name;
        bool bodyReturns;  // the body swallows the cancellation and returns 1
    };
    const Case cases[] = {
        {"the body fails with the cancellation", false},
        {"the body returns regardless", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The starts() call at the end of the previous row left the context stopped.
        io.restart();
        asio::steady_timer hold(io, asio::steady_timer::time_point::max());
        bool holderRan = false;
        std::function<asio::awaitable<int>(ClassicSpeakPace::Mark)> holding =
            [&](ClassicSpeakPace::Mark) -> asio::awaitable<int> {
            holderRan = true;
            // The two rows differ only here. With redirect_error the body swallows the cancelled
            // wait and returns 1; without it the wait throws a system_error out of the body.
            if (c.bodyReturns) {
                std::error_code ignored;
                co_await hold.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            } else {
                co_await hold.async_wait(asio::use_awaitable);
            }
            co_return 1;
        };
        asio::cancellation_signal cancel;
        bool holderDone = false;
        std::exception_ptr holderFailure;
        int holderValue = 0;
        asio::co_spawn(io, pace->withSlot<int>(alice, holding),
                       asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, int v) {
                           holderDone = true;
                           holderFailure = e;
                           holderValue = v;
                       }));
        int nextDone = 0;
        std::function<asio::awaitable<int>(ClassicSpeakPace::Mark)> next =
            [](ClassicSpeakPace::Mark) -> asio::awaitable<int> { co_return 3; };
        // Queued while the holder is still waiting, so it can return 3 only after the holder's
        // opening has ended.
        asio::co_spawn(io, pace->withSlot<int>(alice, next), [&](std::exception_ptr, int v) { nextDone = v; });
        io.poll();
        ASSERT_TRUE(holderRan);
        EXPECT_EQ(nextDone, 0);

        // The type all includes terminal, the kind that a coroutine started with co_spawn responds
        // to by default.
        cancel.emit(asio::cancellation_type::all);
        // Handlers may make further ones ready, so polling goes on until a round runs none. The
        // bound of 100 keeps the test from looping for good.
        for (int i = 0; i < 100; ++i) {
            // poll() also stops the context when it runs out of work, and a stopped context would
            // report zero handlers.
            io.restart();
            if (io.poll() == 0) break;
        }
        // Must hold before the result is read, because holderFailure and holderValue are set only
        // in the completion handler.
        ASSERT_TRUE(holderDone);
        if (c.bodyReturns) {
            EXPECT_FALSE(holderFailure);
            EXPECT_EQ(holderValue, 1);
        } else {
            ASSERT_TRUE(holderFailure);
            EXPECT_THROW(std::rethrow_exception(holderFailure), std::system_error);
        }
        // The next request got the opening (a left-over one would keep it
        // waiting for good, so the test ends here then).
        ASSERT_EQ(nextDone, 3);
        // Neither marked: no start was counted.
        EXPECT_TRUE(starts(alice).empty());
    }
}

}  // namespace
}  // namespace qel
