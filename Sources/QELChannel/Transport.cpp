#include "QELChannel/Transport.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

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
        timer.expires_after(std::chrono::nanoseconds(deadline - start));
        co_await timer.async_wait(asio::use_awaitable);
    }
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        throw std::system_error(asio::error::operation_aborted);
    }
}

asio::awaitable<ChannelSessionStart> TLSConnectionLink::openSession() {
    auto session = co_await connection_->startSession();
    std::shared_ptr<ChannelTransport> transport = std::make_shared<TLSSessionTransport>(session);
    ChannelSessionStart start(session->greeting(), std::move(transport));
    co_return start;
}

}  // namespace qel
