#pragma once

#include "QELAccountKeys/VaultSession.h"
#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"
#include "QELChannel/Transport.h"
#include "QELClassicMessaging/Canvas/CanvasFrames.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>

namespace qel {

// Reads the room's stream: the relay's answer line, then exact byte counts.
// Used by the room's run task only, one operation at a time.
class CanvasReader {
public:
    explicit CanvasReader(std::shared_ptr<ChannelTransport> stream) : stream_(std::move(stream)) {}

    // Reads one chunk into the buffer; CanvasError::interrupted at the end of
    // the stream, for an empty or oversized chunk and past the buffer's bound.
    asio::awaitable<void> fill();
    asio::awaitable<StrictJSONObject> line();
    asio::awaitable<Bytes> bytes(std::size_t count);

    struct Frame {
        CanvasFrames::Header header;
        Bytes body;
    };
    // One relay frame: its header checked, then its body.
    asio::awaitable<Frame> frame(std::uint8_t slotLimit, std::uint8_t ownSlot);

private:
    std::shared_ptr<ChannelTransport> stream_;
    CanvasReadBuffer buffer_;
};

// Performs the room's writes one after another in the order it accepted
// them, at most 48 unfinished, each only while the vault borrow is current
// and each within 15 seconds (past that the stream is closed and the send
// fails with CanvasError::interrupted). A failed write fails every send
// queued behind it with the same error, without writing.
class CanvasWriter : public std::enable_shared_from_this<CanvasWriter> {
public:
    static constexpr std::size_t maxWaiting = 48;
    static constexpr std::uint64_t writeLimit = 15'000'000'000;  // nanoseconds

    static std::shared_ptr<CanvasWriter> make(asio::any_io_executor executor,
                                              std::shared_ptr<ChannelTransport> stream,
                                              std::shared_ptr<VaultBorrow> permit,
                                              std::shared_ptr<ChannelClock> clock);

    // Returns once `data` was handed to the transport; CanvasError::capacity
    // at once, with nothing queued, while 48 sends are unfinished.
    asio::awaitable<void> send(Bytes data);
    // Sends accepted and not finished, queued or being written.
    asio::awaitable<std::size_t> waiting();

private:
    CanvasWriter(asio::any_io_executor executor, std::shared_ptr<ChannelTransport> stream,
                 std::shared_ptr<VaultBorrow> permit, std::shared_ptr<ChannelClock> clock);

    struct Job {
        Bytes data;
        Continuation<bool> done;
    };

    asio::awaitable<void> pump();
    asio::awaitable<void> write(Bytes data);

    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<ChannelTransport> stream_;
    std::shared_ptr<VaultBorrow> permit_;
    std::shared_ptr<ChannelClock> clock_;
    // On the strand only.
    std::deque<Job> queue_;
    std::size_t waiting_ = 0;
    bool pumping_ = false;
    // The error of the last failed send, while the chain behind it lasts.
    std::exception_ptr chainError_;
};

}  // namespace qel
