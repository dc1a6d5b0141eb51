#pragma once

// Clients for the stand's process tests: the messenger's own TLS connection,
// driven byte by byte so a test can behave well or badly.

#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Connection.h"
#include "QELWire/Bytes.h"

#include "StandProcess.h"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qel::stand {

using qel::testing::StandProcess;

// Trusts the stand's CA and pin; the client's own deadlines stay out of the way.
inline AccountTLSConfiguration clientConfig(const StandProcess& stand, double timeout = 30) {
    return AccountTLSConfiguration("localhost", stand.port(), AccountTLSTrust::customPEM(bytesOf(stand.caPEM())),
                                   {stand.pin()}, timeout, timeout, std::nullopt, false, true);
}

// How long a test client waits for the stand at most: a stand that never
// ends a connection fails the test instead of holding it.
inline constexpr auto kClientLimit = std::chrono::seconds(30);

// One TLS connection read and written as raw bytes; closed by the client
// itself once kClientLimit has passed.
class RawSession {
public:
    RawSession(std::shared_ptr<AccountTLSConnection> connection, const asio::any_io_executor& executor)
        : connection_(std::move(connection)), limit_(executor, kClientLimit) {
        limit_.async_wait([connection = std::weak_ptr(connection_), expired = expired_](const asio::error_code& ec) {
            if (ec) return;
            *expired = true;
            if (auto c = connection.lock()) c->close();
        });
    }
    ~RawSession() {
        limit_.cancel();
        connection_->close();
    }
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    // Connected, with the session line sent and the greeting read.
    static asio::awaitable<std::unique_ptr<RawSession>> greeted(AccountTLSConfiguration config) {
        auto executor = co_await asio::this_coro::executor;
        auto connecting = AccountTLSConnection::connect(executor, std::move(config));
        auto connection = co_await std::move(connecting);
        auto starting = connection->startSession();
        auto session = co_await std::move(starting);
        co_return std::make_unique<RawSession>(session->connection(), executor);
    }
    // Connected through TLS and nothing more: no session line.
    static asio::awaitable<std::unique_ptr<RawSession>> withoutSessionLine(AccountTLSConfiguration config) {
        auto executor = co_await asio::this_coro::executor;
        auto connecting = AccountTLSConnection::connect(executor, std::move(config));
        auto connection = co_await std::move(connecting);
        auto meeting = connection->beginMeeting();
        co_await std::move(meeting);
        co_return std::make_unique<RawSession>(connection, executor);
    }

    asio::awaitable<void> write(const std::string& text) {
        auto writing = connection_->sessionWrite(bytesOf(text));
        co_await std::move(writing);
    }
    // The next line without its line feed; nothing when the stream ends first.
    asio::awaitable<std::optional<std::string>> line() {
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string out = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                co_return std::optional<std::string>(std::move(out));
            }
            auto reading = more();
            if (!co_await std::move(reading)) co_return std::nullopt;
        }
    }
    // The next `n` bytes; nothing when the stream ends first.
    asio::awaitable<std::optional<std::string>> take(std::size_t n) {
        while (buffer_.size() < n) {
            auto reading = more();
            if (!co_await std::move(reading)) co_return std::nullopt;
        }
        std::string out = buffer_.substr(0, n);
        buffer_.erase(0, n);
        co_return std::optional<std::string>(std::move(out));
    }
    // Reads until the stream ends or breaks; how many bytes came.
    asio::awaitable<std::size_t> toEnd() {
        std::size_t total = buffer_.size();
        buffer_.clear();
        for (;;) {
            auto reading = more();
            if (!co_await std::move(reading)) break;
            total += buffer_.size();
            buffer_.clear();
        }
        co_return total;
    }
    void close() { connection_->close(); }
    // Whether the client gave up waiting for the stand.
    bool expired() const { return *expired_; }

private:
    asio::awaitable<bool> more() {
        try {
            auto reading = connection_->sessionRead();
            auto chunk = co_await std::move(reading);
            if (!chunk) co_return false;
            buffer_.append(chunk->begin(), chunk->end());
            co_return true;
        } catch (const AccountTLSError&) {
            co_return false;  // reset by the stand
        }
    }

    std::shared_ptr<AccountTLSConnection> connection_;
    std::string buffer_;
    std::shared_ptr<std::atomic<bool>> expired_ = std::make_shared<std::atomic<bool>>(false);
    asio::steady_timer limit_;
};

// A TCP connection that never starts TLS; true when the stand ended it,
// false when the client gave up after kClientLimit.
inline asio::awaitable<bool> tcpUntilClosed(int port) {
    // The socket and its time limit share a strand.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto run = [port, strand]() -> asio::awaitable<bool> {
        asio::ip::tcp::socket socket(strand);
        asio::steady_timer limit(strand, kClientLimit);
        bool expired = false;
        limit.async_wait([&socket, &expired](const asio::error_code& ec) {
            if (ec) return;
            expired = true;
            socket.close();
        });
        const asio::ip::tcp::endpoint stand(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(port));
        asio::error_code ended;
        co_await socket.async_connect(stand, asio::redirect_error(asio::use_awaitable, ended));
        std::array<char, 256> sink{};
        const auto into = asio::buffer(sink);
        while (!ended) co_await socket.async_read_some(into, asio::redirect_error(asio::use_awaitable, ended));
        limit.cancel();
        co_return !expired;
    };
    auto onStrand = asio::co_spawn(strand, std::move(run), asio::use_awaitable);
    co_return co_await std::move(onStrand);
}

}  // namespace qel::stand
