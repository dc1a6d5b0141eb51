#pragma once

// The LAN link's frames over TLS: the engine's handshake, then messages of
// 1...394,240 bytes each behind a 4-byte big-endian length, the plaintext
// written in pieces of at most 16,384 bytes. The wire is that of
// VoiceWireIO; the path is the link's own: it is confined to its owner's
// strand (no hop per call), reuses its buffers, and ciphertext written while
// another write is under way joins one transport write. Errors are
// VoiceWireError.

#include "QELChannel/Transport.h"
#include "QELClassicAccount/Calls/Wire/VoiceTLSCore.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qel {

// A transport that can write straight from bytes its caller keeps alive and
// unchanged until the write returns; the wire then keeps its buffers instead
// of handing one over per write.
class LanDirectWrite {
public:
    virtual ~LanDirectWrite() = default;
    virtual asio::awaitable<void> writeFrom(ByteView bytes) = 0;
};

class LanWire : public std::enable_shared_from_this<LanWire> {
public:
    static constexpr std::size_t maxMessage = 394240;
    static constexpr std::size_t maxChunk = 16384;
    static constexpr std::size_t maxPendingBytes = 1048576;

    static std::shared_ptr<LanWire> make(std::shared_ptr<VoiceTLSCore> core, std::shared_ptr<ChannelTransport> transport);

    asio::awaitable<VoiceTLSInfo> handshake(bool server);
    // Returns once the message's ciphertext is written.
    asio::awaitable<void> send(Bytes message);
    // The same without a copy of its own: `message` must stay alive until
    // the send is awaited (its bytes are taken before the first suspension).
    asio::awaitable<void> send(std::span<const std::uint8_t> message);
    // The next whole message; one reader at a time.
    asio::awaitable<Bytes> read();
    // The same into `into`, whose capacity is kept; it must outlive the read.
    asio::awaitable<void> read(Bytes& into);
    // The next whole message into `into` when it can be had without waiting
    // for input; false otherwise (then read()). Ciphertext the engine answers
    // with goes out with the next read or send. Not during a read.
    bool tryRead(Bytes& into);
    // Drops the engine and closes the transport; later calls fail with closed.
    void close();

    const std::shared_ptr<ChannelTransport>& transport() const noexcept { return transport_; }

    LanWire(std::shared_ptr<VoiceTLSCore> core, std::shared_ptr<ChannelTransport> transport);

private:
    struct Waiter;

    void requireOpen() const;
    // Frames one message and hands it to the engine; its ciphertext joins
    // the pending output.
    void seal(std::span<const std::uint8_t> message);
    // One engine read of at most a record's plaintext, then the answer it
    // caused drained. Returns the bytes read (0: input is needed); `got`
    // says whether `into` now holds a whole message.
    std::size_t readRecord(Bytes& into, bool& got);
    void drain();
    asio::awaitable<void> flush();
    // The pieces of a batch write: counting the pending ciphertext as the
    // next batch (backpressure past the bound), taking it, marking the
    // batches written or failed, and leaving the writer's role.
    std::uint64_t queue();
    // Hands the pending ciphertext to the transport as the next batch.
    asio::awaitable<void> nextBatch();
    void settle(std::uint64_t upTo, const std::exception_ptr& failure);
    void endWriting(const std::exception_ptr& failure);
    asio::awaitable<void> feed();
    // Feeds one chunk the transport read to the engine.
    void feedChunk(const std::optional<Bytes>& chunk);
    bool take(Bytes& into);
    // Takes a whole unit straight from the `k` bytes just read when nothing
    // is buffered; otherwise buffers them.
    bool takeRead(std::size_t k, Bytes& into);

    std::shared_ptr<VoiceTLSCore> core_;
    std::shared_ptr<ChannelTransport> transport_;
    // The transport's direct write, when it has one.
    LanDirectWrite* direct_ = nullptr;
    bool closed_ = false;
    bool reading_ = false;
    // Ciphertext not yet handed to the transport, and the batches counted.
    Bytes outgoing_;
    // The batch a direct write is writing from (its capacity is reused).
    Bytes inflight_;
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;
    bool writing_ = false;
    std::exception_ptr writeError_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    Bytes plain_;
    Bytes scratch_;
    Bytes buffered_;
    std::size_t consumed_ = 0;
    // The engine's last read asked for input and none was fed since: another
    // read could only ask again (the engine takes in all it was fed first).
    bool starved_ = false;
};

}  // namespace qel
