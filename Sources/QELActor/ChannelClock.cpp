/*
 * Implements the monotonic clock and its sleep on steady_clock; deadlines are points on the count
 * that now() returns, not durations, so a caller adds its delay to now().
 */
#include "QELActor/ChannelClock.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace qel {

std::uint64_t SystemChannelClock::now() {
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count());
}

asio::awaitable<void> SystemChannelClock::sleep(std::uint64_t deadline) {
    const std::uint64_t start = now();
    if (start < deadline) {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        // A far deadline must not wrap into the past of the timer's signed count.
        const std::uint64_t span = std::min<std::uint64_t>(
            deadline - start, static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 2));
        timer.expires_after(std::chrono::nanoseconds(static_cast<std::int64_t>(span)));
        co_await timer.async_wait(asio::use_awaitable);
    }
    // Also reached when the deadline had already passed and no timer was awaited, so a task
    // cancelled by then throws instead of returning as if it had slept.
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        throw std::system_error(asio::error::operation_aborted);
    }
}

}  // namespace qel
