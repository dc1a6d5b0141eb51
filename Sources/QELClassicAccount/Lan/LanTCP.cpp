/*
 * Opens, tunes and drives one TCP socket with coroutines. Dialled and accepted sockets get the
 * same options and end up in the same stream type. Connecting, reading and writing each wrap their
 * work in a lambda, spawn it on the strand and await the result, so the caller may itself run on
 * another executor. Socket errors arrive as codes and become LanLinkError, except in tuning and
 * closing, where they are dropped.
 */
#include "QELClassicAccount/Lan/LanTCP.h"

#include "QELClassicAccount/Lan/LanLinkError.h"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <system_error>
#include <vector>

namespace qel {

LanTCPStream::LanTCPStream(asio::strand<asio::any_io_executor> strand, asio::ip::tcp::socket socket)
    : strand_(std::move(strand)), socket_(std::move(socket)) {}

void LanTCPStream::tune(asio::ip::tcp::socket& socket) {
    // Failures are dropped because a connection without these options still carries data.
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    const int idle = keepIdleSeconds;
    const int interval = keepIntervalSeconds;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
}

asio::awaitable<std::shared_ptr<LanTCPStream>> LanTCPStream::connect(asio::any_io_executor executor, std::string host,
                                                                     std::uint16_t port,
                                                                     std::chrono::milliseconds timeout) {
    if (!validHost(host) || port == 0) throw LanLinkError(LanLinkError::Code::address);
    auto strand = asio::make_strand(executor);
    auto dial = [strand, host, port, timeout]() -> asio::awaitable<std::shared_ptr<LanTCPStream>> {
        std::error_code error;
        const auto address = asio::ip::make_address_v4(host, error);
        if (error) throw LanLinkError(LanLinkError::Code::address);
        auto stream = std::make_shared<LanTCPStream>(strand, asio::ip::tcp::socket(strand));
        // Opened by hand so that the options can be set before the handshake starts.
        stream->socket_.open(asio::ip::tcp::v4(), error);
        if (error) throw LanLinkError(LanLinkError::Code::unreachable);
        tune(stream->socket_);
        // The first of ready, refusal, failure and time-out decides; all run
        // on the strand, so the time-out only closes a socket still dialling.
        auto expired = std::make_shared<bool>(false);
        // Both flags are shared because the timer's handler can still run after this coroutine's
        // frame is gone.
        auto done = std::make_shared<bool>(false);
        asio::steady_timer timer(strand, timeout);
        timer.async_wait([stream, expired, done](std::error_code waited) {
            // A cancelled wait arrives with an error. The done flag covers the case cancel is too
            // late for: with a 3000 ms timeout and a connection finished at 2999 ms, the handler
            // may already be queued without an error and would close a working socket.
            if (waited || *done) return;
            *expired = true;
            std::error_code ignored;
            stream->socket_.close(ignored);
        });
        std::error_code connected;
        auto op = stream->socket_.async_connect(asio::ip::tcp::endpoint(address, port),
                                                asio::redirect_error(asio::use_awaitable, connected));
        co_await std::move(op);
        *done = true;
        timer.cancel();
        // The expired flag is needed beside the error: the connection may have succeeded while the
        // time-out handler ran first and closed the socket.
        if (connected || *expired) {
            std::error_code ignored;
            stream->socket_.close(ignored);
            throw LanLinkError(LanLinkError::Code::unreachable);
        }
        co_return stream;
    };
    // An exception thrown inside the dial is rethrown to the caller by this await.
    auto spawned = asio::co_spawn(strand, dial, asio::use_awaitable);
    co_return co_await std::move(spawned);
}

std::shared_ptr<LanTCPStream> LanTCPStream::accepted(asio::ip::tcp::socket socket) {
    tune(socket);
    // Every operation starts and completes on the stream's strand.
    auto strand = asio::make_strand(socket.get_executor());
    // The strand had to be made first, as it takes its executor from the socket that is moved away
    // here.
    return std::make_shared<LanTCPStream>(std::move(strand), std::move(socket));
}

asio::awaitable<std::optional<Bytes>> LanTCPStream::read() {
    // Keeps the stream alive until the read completes, even if the caller drops its last
    // reference.
    auto self = shared_from_this();
    auto receive = [self]() -> asio::awaitable<std::optional<Bytes>> {
        // The end is reported once by the socket; later reads repeat it.
        if (self->ended_) co_return std::nullopt;
        Bytes buffer(readLimit);
        std::error_code error;
        auto op = self->socket_.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
        const std::size_t count = co_await std::move(op);
        // Bytes that arrived come before any error. If 1500 bytes are waiting, the 4096-byte
        // buffer shrinks to 1500 and is returned.
        if (count > 0) {
            buffer.resize(count);
            co_return buffer;
        }
        if (!error || error == asio::error::eof) {
            self->ended_ = true;
            co_return std::nullopt;
        }
        // The end flag stays false here, so a later read asks the socket again.
        throw LanLinkError(LanLinkError::Code::closed);
    };
    auto spawned = asio::co_spawn(strand_, receive, asio::use_awaitable);
    co_return co_await std::move(spawned);
}

asio::awaitable<void> LanTCPStream::write(Bytes bytes) {
    auto self = shared_from_this();
    // The lambda owns the bytes because the write only refers to them and they must outlive it.
    auto send = [self, bytes = std::move(bytes)]() -> asio::awaitable<void> {
        std::error_code error;
        // Completes once all bytes are handed to the socket or an error occurs, in which case some
        // may already have gone out. It may take several sends, so a second write must wait for
        // this one or their bytes can mix.
        auto op = asio::async_write(self->socket_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
        co_await std::move(op);
        if (error) throw LanLinkError(LanLinkError::Code::closed);
    };
    auto spawned = asio::co_spawn(strand_, send, asio::use_awaitable);
    co_await std::move(spawned);
}

asio::awaitable<void> LanTCPStream::writeFrom(ByteView bytes) {
    auto self = shared_from_this();
    // Only the view is captured, which avoids a copy of the data.
    auto send = [self, bytes]() -> asio::awaitable<void> {
        std::error_code error;
        auto op = asio::async_write(self->socket_, asio::buffer(bytes.data(), bytes.size()),
                                    asio::redirect_error(asio::use_awaitable, error));
        co_await std::move(op);
        if (error) throw LanLinkError(LanLinkError::Code::closed);
    };
    auto spawned = asio::co_spawn(strand_, send, asio::use_awaitable);
    co_await std::move(spawned);
}

void LanTCPStream::close() {
    // Posted, so close returns before the socket is shut. The captured pointer keeps the stream
    // alive until then, and a read or write still waiting is completed rather than left hanging.
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->socket_.shutdown(asio::socket_base::shutdown_both, ignored);
        self->socket_.close(ignored);
    });
}

}  // namespace qel
