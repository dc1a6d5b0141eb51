/*
 * Supplies messaging with sleeping, randomness, and the opening and erasing of the chat store, by
 * means of asio, the kernel's generator and ChatStore. Waits pass through nanoseconds() before a
 * timer is set, and unit() draws through bytes(), so a failing generator throws the same error
 * from both.
 */
#include "QELMessaging/adapters/SystemMessaging.h"

#include "QELMessaging/core/MessagingState.h"

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>

namespace qel {

namespace {

bool kernelFill(std::uint8_t* out, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        // The kernel may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop carries on at the first unfilled byte.
        const ssize_t n = ::getrandom(out + filled, count - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::int64_t SystemMessagingTimer::nanoseconds(double seconds) noexcept {
    if (std::isnan(seconds) || seconds <= 0) return 0;
    // The cap also takes in infinity and keeps the product at 3.6e12 at most, well within 64 bits.
    const double capped = std::min(seconds, longestWait);
    return static_cast<std::int64_t>(std::round(capped * 1e9));
}

asio::awaitable<void> SystemMessagingTimer::sleep(double seconds) {
    const std::int64_t wait = nanoseconds(seconds);
    if (wait == 0) {
        // No timer runs for a zero wait, so cancellation is checked by hand and reported with the
        // error an aborted timer would give.
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) {
            throw std::system_error(asio::error::operation_aborted);
        }
        co_return;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::nanoseconds(wait));
    co_await timer.async_wait(asio::use_awaitable);
}

SystemMessagingRandom::SystemMessagingRandom(Fill fill) : fill_(fill ? std::move(fill) : Fill(kernelFill)) {}

double SystemMessagingRandom::unit() {
    Bytes drawn = bytes(8);
    std::uint64_t bits = 0;
    for (std::uint8_t b : drawn) bits = (bits << 8) | b;
    // Dropping 11 of 64 bits leaves what a double holds exactly. All ones give (2^53 - 1) / 2^53,
    // just below 1; a leading one followed by zeros gives 0.5.
    bits >>= 11;  // 53 bits
    return static_cast<double>(bits) / 9007199254740992.0;  // 2^53
}

Bytes SystemMessagingRandom::bytes(std::int64_t count) {
    if (count < 1) return {};
    Bytes out(static_cast<std::size_t>(count), 0);
    if (!fill_(out.data(), out.size())) throw MessagingError(MessagingError::Code::random);
    return out;
}

asio::awaitable<std::shared_ptr<ChatStore>> SystemChatStoreOpener::open(ChatStoreFiles files, ChatStoreKeys keys) {
    auto op = ChatStore::open(executor_, std::move(files), std::move(keys));
    co_return co_await std::move(op);
}

void StoreHistory::erase() { ChatStore::erase(files_); }

}  // namespace qel
