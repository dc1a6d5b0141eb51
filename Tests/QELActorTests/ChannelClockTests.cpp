/*
 * Runs the system clock's now and sleep against real time, with the io_context driven by the
 * test's own thread. sleepUntil starts a coroutine that sleeps to an absolute deadline on the
 * clock's own scale and records in a Slept how the sleep ended. The test then runs the context for
 * a bounded time and reads that record. A sleep that is cancelled ends with a std::system_error
 * instead of returning.
 */
#include "QELActor/ChannelClock.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <limits>

namespace qel {
namespace {

// What one sleep ended with.
struct Slept {
    bool done = false;
    bool threw = false;
};

// The coroutine writes to `out` by reference, so it must outlive every run of io that can resume
// the sleep. The default slot is unconnected, which leaves such a sleep with no way to be
// cancelled.
void sleepUntil(asio::io_context& io, std::uint64_t deadline, Slept& out, asio::cancellation_slot slot = {}) {
    asio::co_spawn(
        io,
        [deadline, &out]() -> asio::awaitable<void> {
            SystemChannelClock clock;
            try {
                co_await clock.sleep(deadline);
            } catch (const std::system_error&) {
                out.threw = true;
            }
            // Reached after a normal return and after a system_error alike, so `threw` tells the
            // two apart.
            out.done = true;
        },
        asio::bind_cancellation_slot(slot, asio::detached));
}

TEST(SystemChannelClockTest, IsMonotonic) {
    SystemChannelClock clock;
    const auto a = clock.now();
    const auto b = clock.now();
    EXPECT_LE(a, b);
}

TEST(SystemChannelClockTest, PastDeadlineReturnsAtOnce) {
    asio::io_context io;
    Slept slept;
    sleepUntil(io, SystemChannelClock().now() - 1, slept);
    // poll never waits, so `done` shows that the sleep needed no time to pass.
    io.poll();
    EXPECT_TRUE(slept.done);
    EXPECT_FALSE(slept.threw);
}

TEST(SystemChannelClockTest, CancellingASleeperMakesItThrowBeforeTheDeadline) {
    asio::io_context io;
    asio::cancellation_signal cancel;
    Slept slept;
    const auto began = std::chrono::steady_clock::now();
    sleepUntil(io, SystemChannelClock().now() + 60'000'000'000ULL, slept, cancel.slot());
    // Brings the coroutine to its sleep first, so that the signal meets a sleeper already waiting.
    io.poll();
    EXPECT_FALSE(slept.done);
    cancel.emit(asio::cancellation_type::terminal);
    io.run_for(std::chrono::seconds(2));
    EXPECT_TRUE(slept.done);
    EXPECT_TRUE(slept.threw);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST(SystemChannelClockTest, FarDeadlinesKeepSleepingUntilCancelled) {
    const std::uint64_t now = SystemChannelClock().now();
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // Read as signed 64 bits, top would be -1 and top / 2 + now would pass the maximum of 2^63 -
    // 1, so either could be mistaken for a deadline in the past.
    for (const std::uint64_t deadline : {top, top / 2 + now, top / 4 + now}) {
        SCOPED_TRACE(deadline);
        asio::io_context io;
        asio::cancellation_signal cancel;
        Slept slept;
        sleepUntil(io, deadline, slept, cancel.slot());
        io.run_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(slept.done);
        cancel.emit(asio::cancellation_type::terminal);
        io.run_for(std::chrono::seconds(2));
        EXPECT_TRUE(slept.done);
        EXPECT_TRUE(slept.threw);
    }
}

TEST(SystemChannelClockTest, ShortSleepReturnsAtOrAfterItsDeadline) {
    asio::io_context io;
    Slept slept;
    SystemChannelClock clock;
    const auto deadline = clock.now() + 20'000'000ULL;
    sleepUntil(io, deadline, slept);
    io.run_for(std::chrono::seconds(2));
    EXPECT_TRUE(slept.done);
    EXPECT_FALSE(slept.threw);
    EXPECT_GE(clock.now(), deadline);
}

}  // namespace
}  // namespace qel
