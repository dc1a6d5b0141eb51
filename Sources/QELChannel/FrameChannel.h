#pragma once

#include "QELActor/Actor.h"
#include "QELChannel/EventBuffer.h"
#include "QELChannel/Frames.h"
#include "QELChannel/Transport.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qel {

// The settings a channel starts with.
struct ChannelOptions {
    int maxEvents;           // most buffered events (below 1 counts as 1)
    int maxEventBytes;       // most memory buffered events hold, in bytes (below 1 counts as 1)
    double connectTimeout;   // seconds; for opening a channel to a server route
    double greetingTimeout;  // seconds; for opening a channel to a server route
    double replyTimeout;     // seconds; the default reply deadline

    static constexpr double minReplyTimeout = 0.001;
    static constexpr double maxReplyTimeout = 150.0;
    // replyTimeout in nanoseconds when it lies in range, else 15 s.
    std::uint64_t replyNanoseconds() const;
};

// The face of a channel that its holders use.
class ServersChannel {
public:
    virtual ~ServersChannel() = default;
    // The one stream of server events.
    virtual std::shared_ptr<EventBuffer> events() const = 0;
    virtual asio::awaitable<Reply> request(ChannelRequest request, std::optional<Bytes> body, std::int64_t limit,
                                           ChannelPriority priority) = 0;
    // Default limit 65536 and priority service.
    asio::awaitable<Reply> request(ChannelRequest request, std::optional<Bytes> body = std::nullopt) {
        return this->request(std::move(request), std::move(body), FrameLimits::defaultBodyLimit,
                             ChannelPriority::service);
    }
    virtual void close() = 0;
};

// One framed request, reply and event channel over a transport: one request
// in flight, the rest queued by priority then arrival; a missed reply
// deadline ends the whole channel; a keep-alive "ping" after 60 s without a
// write while idle; the socket is not read while the event buffer is full
// (while a reply is awaited, full at its reach), so a full buffer never
// ends the channel. A reply deadline counts from the request's sending and
// is never moved. Every fault ends it through fail(); nothing
// restarts it. Errors are ChannelError.
class FrameChannel : public ServersChannel, public std::enable_shared_from_this<FrameChannel> {
public:
    static constexpr std::uint64_t replyTimeout = 15'000'000'000ULL;
    static constexpr std::uint64_t pingInterval = 60'000'000'000ULL;

    // Builds a channel over a transport that is past its session start and
    // starts its timers and read loop.
    static asio::awaitable<std::shared_ptr<FrameChannel>> start(asio::any_io_executor executor,
                                                                std::shared_ptr<ChannelTransport> transport,
                                                                std::shared_ptr<ChannelClock> clock,
                                                                ChannelOptions options);
    ~FrameChannel() override;

    using ServersChannel::request;
    // Errors: closed when the channel has ended; tooLarge for a limit over
    // 4194304 or a line over 4096 bytes; refused; for the request in flight
    // when the channel ends, the error that ended it. A cancelled caller
    // leaves at once with operation_aborted: a waiting request is withdrawn,
    // the reply to one in flight is dropped when it comes.
    asio::awaitable<Reply> request(ChannelRequest request, std::optional<Bytes> body, std::int64_t limit,
                                   ChannelPriority priority) override;
    std::shared_ptr<EventBuffer> events() const override { return buffer_; }
    // Closes the transport at once and ends the channel with closed; any thread.
    void close() override;

private:
    struct Waiting {
        ChannelRequest request;
        std::optional<Bytes> body;
        std::int64_t limit;
        ChannelPriority priority;
        Continuation<Reply> continuation;
    };
    struct Flight {
        std::int64_t id;
        std::int64_t limit;
        Continuation<Reply> continuation;  // empty for the ping
    };
    struct Outgoing {
        Bytes bytes;
        std::shared_ptr<TLSWriteAuthorization> authorization;
    };

    FrameChannel(asio::any_io_executor executor, std::shared_ptr<ChannelTransport> transport,
                 std::shared_ptr<ChannelClock> clock, const ChannelOptions& options);

    void pump();
    void transmit(Flight flight, Bytes bytes, std::uint64_t deadline,
                  std::shared_ptr<TLSWriteAuthorization> authorization);
    void watchDeadline();
    void armPing();
    void pingDue();
    void send(Bytes bytes, std::shared_ptr<TLSWriteAuthorization> authorization);
    // Wipes and drops what waits to be written: requests with their
    // credentials.
    void dropOutbox();
    static asio::awaitable<void> drain(std::weak_ptr<FrameChannel> weak);
    static asio::awaitable<void> readLoop(std::weak_ptr<FrameChannel> weak);
    // Whether the socket must wait: the buffer is full (at its reach while
    // a reply is awaited). The buffer then calls back once a reader
    // makes room.
    bool holding();
    static asio::awaitable<void> awaitRoom(std::weak_ptr<FrameChannel> weak);
    void wakeReader();
    // A reader made room in a full buffer: the read loop goes on.
    void roomMade();
    void withdraw(const Continuation<Reply>& continuation);
    void consume();
    void deliver(const FrameHeader& header, std::optional<Bytes> body);
    void fail(ChannelError::Code error);

    asio::strand<asio::any_io_executor> strand_;
    const std::shared_ptr<ChannelTransport> transport_;
    const std::shared_ptr<ChannelClock> clock_;
    const std::uint64_t replyDeadline_;
    const std::shared_ptr<EventBuffer> buffer_;

    // Touched only on strand_.
    std::vector<Waiting> waiting_;
    std::optional<Flight> flight_;
    std::int64_t nextID_ = 1;
    bool ended_ = false;
    FrameReader reader_;
    std::optional<FrameHeader> header_;
    Continuation<bool> readWake_;  // the read loop, while it holds off
    std::deque<Outgoing> outbox_;
    bool writerRunning_ = false;
    std::uint64_t flightDeadline_ = 0;           // of flight_, from its sending
    std::optional<std::uint64_t> deadlineWake_;  // when deadlineTask_ next wakes, while it runs
    std::uint64_t pingDeadline_ = 0;             // 60 s after the last write
    std::optional<std::uint64_t> pingWake_;      // when pingTask_ next wakes, while it runs
    std::uint64_t deadlineGeneration_ = 0;       // of the current deadlineTask_
    std::uint64_t pingGeneration_ = 0;           // of the current pingTask_
    BackgroundTask deadlineTask_;
    BackgroundTask pingTask_;
    BackgroundTask readTask_;
    BackgroundTask writerTask_;
};

}  // namespace qel
