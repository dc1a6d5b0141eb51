/*
 * Imitates a peer that stays silent: a read parks on an hour-long timer, and close cancels the
 * timer, so that the waiting read resumes and returns nullopt.
 */
#pragma once

#include "QELChannel/Transport.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <optional>

namespace qel::test {

// A relay that never answers: reads wait until the stream is closed,
// writes vanish.
struct QuietStream final : ChannelTransport {
    explicit QuietStream(asio::any_io_executor executor) : timer(executor, std::chrono::hours(1)) {}
    asio::awaitable<std::optional<Bytes>> read() override {
        asio::error_code ignored;
        // The cancelled wait reports an error; redirected into a variable, it doesn't throw out of
        // the read.
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        co_return std::nullopt;
    }
    asio::awaitable<void> write(Bytes) override { co_return; }
    void close() override {
        closed = true;
        timer.cancel();
    }
    asio::steady_timer timer;
    bool closed = false;
};

}  // namespace qel::test
