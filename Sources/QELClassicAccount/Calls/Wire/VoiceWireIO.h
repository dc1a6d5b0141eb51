#pragma once

#include "QELChannel/Transport.h"
#include "QELClassicAccount/Calls/Wire/VoiceTLSCore.h"
#include "QELWire/Bytes.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace qel {

// A TLS 1.3 session of the in-memory engine over a byte transport, carrying
// length-prefixed messages (a 4-byte big-endian length of 1...394240, then
// the message). An actor on its own strand: every engine call happens there.
// Before each step it runs the owner's `authorize`, which throws to stop the
// line. It arms no timer: owners bound each operation themselves
// (withVoiceDeadline). All its own errors are VoiceWireError.
class VoiceWireIO : public std::enable_shared_from_this<VoiceWireIO> {
public:
    static constexpr std::size_t maxMessage = 394240;
    static constexpr std::size_t maxChunk = 16384;
    static constexpr std::size_t cipherScratchSize = 18432;
    static constexpr std::size_t plainScratchSize = 16384;
    static constexpr std::int64_t maxPendingWrites = 24;
    static constexpr std::int64_t maxPendingBytes = 1048576;

    using Authorize = std::function<void()>;

    static std::shared_ptr<VoiceWireIO> make(asio::any_io_executor executor, std::shared_ptr<VoiceTLSCore> core,
                                             std::shared_ptr<ChannelTransport> transport, Authorize authorize);

    // Runs the handshake for the core's role (`server` decides only whether a
    // peer certificate is read back) and gives this side's results.
    asio::awaitable<VoiceTLSInfo> handshake(bool server);
    // Frames, encrypts and writes one message of 1...394240 bytes; returns
    // once its ciphertext is written. `backpressure` when 24 writes or 1 MiB
    // are outstanding.
    asio::awaitable<void> send(Bytes message);
    // The next whole message; one reader at a time (a second concurrent read
    // fails at once with `invalidFrame`).
    asio::awaitable<Bytes> read();
    // Drops the TLS core and any buffered input and closes the transport;
    // every later operation fails with `closed`. Any thread, any number of
    // times.
    void close();

    const std::shared_ptr<ChannelTransport>& transport() const noexcept { return transport_; }

    VoiceWireIO(asio::any_io_executor executor, std::shared_ptr<VoiceTLSCore> core,
                std::shared_ptr<ChannelTransport> transport, Authorize authorize);

private:
    struct QueuedWrite;

    void checkStep();
    void requireOpen() const;
    asio::awaitable<void> feed();
    void drain(Bytes& out);
    asio::awaitable<void> writeCipher(Bytes cipher);
    asio::awaitable<void> pumpWrites();

    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<ChannelTransport> transport_;
    std::shared_ptr<VoiceTLSCore> core_;
    Authorize authorize_;
    Bytes buffered_;
    bool reading_ = false;
    std::int64_t pendingBytes_ = 0;
    std::int64_t pendingWrites_ = 0;
    // The writes not yet handed to the transport, in the order they began,
    // and the error of the write chain they belong to.
    std::deque<std::shared_ptr<QueuedWrite>> queue_;
    bool pumping_ = false;
    std::exception_ptr chainError_;
    std::shared_ptr<std::atomic<bool>> closed_;
    Bytes cipherScratch_;
    Bytes plainScratch_;
};

}  // namespace qel
