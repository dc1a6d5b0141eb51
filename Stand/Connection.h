#pragma once

#include "Calls/MeetingPlace.h"
#include "Frames.h"
#include "Hub.h"
#include "Link.h"
#include "StandOptions.h"
#include "WriteQueue.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel::stand {

// One accepted client through its whole life: the TLS handshake, the session
// line, the greeting (or a scripted fault) and the framed channel, each stage
// under its deadline. Requests are read while replies are written, one
// request at a time; the replies go through a bounded write queue.
//
// Its state lives on its own strand (the socket's executor); the Link
// operations hop onto it. A first line that is not the session line makes it
// a meeting connection, which the hub's meeting place drives.
class Connection final : public Link, public MeetingStream, public std::enable_shared_from_this<Connection> {
public:
    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

    // `release` runs once when the connection ends, before its socket closes.
    Connection(asio::ip::tcp::socket socket, asio::ssl::context& tls, Hub& hub, const StandOptions& options,
               const std::string& greeting, std::uint64_t id, std::function<void()> release);

    // The connection's whole life; spawn it on executor().
    asio::awaitable<void> run();
    asio::any_io_executor executor() const { return strand_; }

    std::uint64_t id() const override { return id_; }
    bool send(std::string frame) override;
    asio::awaitable<bool> drained() override;
    void close() override;
    bool open() const override { return open_.load(); }

    // The meeting side, on strand_.
    asio::awaitable<std::size_t> readSome(asio::mutable_buffer into) override;
    bool push(std::string bytes) override { return enqueue(std::move(bytes)); }
    void endAfter(std::optional<double> seconds) override;

private:
    class StreamSink final : public ByteSink {
    public:
        explicit StreamSink(Stream& stream) : stream_(stream) {}
        asio::awaitable<void> write(asio::const_buffer bytes) override;

    private:
        Stream& stream_;
    };

    asio::awaitable<void> life();
    asio::awaitable<std::optional<std::string>> sessionLine();
    asio::awaitable<void> converse();
    asio::awaitable<void> finish();
    asio::awaitable<void> watch();
    void startWriter();
    bool enqueue(std::string frame);
    void arm(double seconds);
    void stop();

    // Everything below is touched only on strand_.
    asio::any_io_executor strand_;
    Stream stream_;
    Hub& hub_;
    const StandOptions& options_;
    const std::string& greeting_;
    const std::uint64_t id_;
    std::function<void()> release_;
    std::atomic<bool> open_{true};
    // Moved forward at each stage; the watchdog ends the connection when it passes.
    asio::steady_timer deadline_;
    std::optional<std::chrono::steady_clock::time_point> frameSince_;
    StreamSink sink_;
    WriteQueue queue_;
    RequestReader reader_;
    // What came behind the first line before it was judged.
    std::string early_;
    bool silent_ = false;
    std::array<char, 16 * 1024> chunk_{};
};

}  // namespace qel::stand
