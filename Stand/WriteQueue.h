#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/steady_timer.hpp>

#include <cstddef>
#include <deque>
#include <string>

namespace qel::stand {

// Where a write queue writes: the connection's TLS stream in the stand, a
// substitute in tests.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Returns once all of `bytes` is handed to the network; throws
    // std::system_error when the peer is gone.
    virtual asio::awaitable<void> write(asio::const_buffer bytes) = 0;
};

// The frames waiting to be written to one connection, in order, and the one
// writer that takes them. Everything runs on the connection's strand.
//
// What waits behind the batch being written is bounded: a frame that would
// take it past `bound` is refused and the queue stops (the connection is then
// closed), except that a frame pushed when nothing waits is always taken, so
// one frame larger than the bound still goes out to a client that reads. A
// producer that would rather wait than be refused (letters kept elsewhere
// until the client reads) waits for drained() before each frame.
class WriteQueue {
public:
    WriteQueue(asio::any_io_executor strand, ByteSink& sink, std::size_t bound);

    // Queues one whole frame after everything queued before. False, and the
    // queue stops, when it would pass the bound; false when stopped.
    bool push(std::string frame);
    // Waits until nothing waits behind the batch being written (the writer
    // has taken every frame); false once the queue has stopped.
    asio::awaitable<bool> drained();
    // Waits until everything queued is written; false once stopped.
    asio::awaitable<bool> flushed();
    // Writes frames as they come until stop() or a failed write.
    asio::awaitable<void> run();
    // Ends run() and every wait; later pushes are refused.
    void stop();

    // Whether a frame of `size` bytes would be taken now.
    bool fits(std::size_t size) const { return waiting_ == 0 || waiting_ + size <= bound_; }
    bool stopped() const { return stopped_; }
    // Whether it stopped because a frame would have passed the bound.
    bool overrun() const { return overrun_; }
    // Bytes waiting behind the batch being written, and in that batch.
    std::size_t waiting() const { return waiting_; }
    std::size_t inFlight() const { return inFlight_; }

private:
    // Small frames are joined into batches of about this size.
    static constexpr std::size_t kBatch = 64 * 1024;
    void changed();

    ByteSink& sink_;
    std::size_t bound_;
    std::deque<std::string> frames_;
    std::size_t waiting_ = 0;
    std::size_t inFlight_ = 0;
    bool stopped_ = false;
    bool overrun_ = false;
    // Never expire; cancelling one wakes whoever waits on it.
    asio::steady_timer wake_;
    asio::steady_timer change_;
};

}  // namespace qel::stand
