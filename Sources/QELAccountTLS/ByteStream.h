#pragma once

#include "QELAccountTLS/AccountTLSError.h"
#include "QELWire/Bytes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qel {

// Joins a blocking consumer (the session start on a worker thread) to the
// connection's asynchronous deliveries for one session start. Every wait ends
// at one absolute deadline fixed at construction.
class TLSByteStream : public std::enable_shared_from_this<TLSByteStream> {
public:
    using Clock = std::chrono::steady_clock;
    using Completion = std::function<void(std::optional<AccountTLSError::Code>)>;
    static constexpr std::size_t maxChunk = 4096;

    struct Remainder {
        Bytes bytes;
        bool eof = false;
        bool failed = false;
    };

    static std::shared_ptr<TLSByteStream> make(Clock::time_point deadline) {
        return std::shared_ptr<TLSByteStream>(new TLSByteStream(deadline));
    }

    // Asks the connection for the next chunk.
    void setReceive(std::function<void()> hook);
    // Hands bytes to the connection, which calls the completion once they are out.
    void setSend(std::function<void(Bytes, Completion)> hook);

    // Producer side; never blocks. Ignored unless a chunk was asked for.
    void deliver(std::optional<Bytes> bytes, bool eof, std::optional<AccountTLSError::Code> error);
    // Records a failure unless one is recorded, and wakes the consumer.
    void fail(AccountTLSError::Code error);

    // Consumer side, blocking: the next byte, or nothing at the end.
    std::optional<std::uint8_t> readByte();
    // Consumer side, blocking: the one write of this stream.
    void write(ByteView bytes);

    // The unread rest of the buffer; empties it.
    Remainder takeRemainder();

private:
    explicit TLSByteStream(Clock::time_point deadline) : deadline_(deadline) {}
    // Waits until woken or the deadline; false when the deadline has passed.
    bool waitLocked(std::unique_lock<std::mutex>& lock);
    [[noreturn]] void timedOut(std::unique_lock<std::mutex>& lock);

    // Guarded by lock_.
    std::mutex lock_;
    std::condition_variable event_;
    const Clock::time_point deadline_;
    Bytes bytes_;
    std::size_t cursor_ = 0;
    bool receiving_ = false;
    bool eof_ = false;
    std::optional<AccountTLSError::Code> failure_;
    bool sending_ = false;
    bool sent_ = false;
    std::function<void()> receive_;
    std::function<void(Bytes, Completion)> send_;
};

}  // namespace qel
