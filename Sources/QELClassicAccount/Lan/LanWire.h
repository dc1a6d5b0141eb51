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
#include <vector>

namespace qel {

class LanWire : public std::enable_shared_from_this<LanWire> {
public:
    static constexpr std::size_t maxMessage = 394240;
    static constexpr std::size_t maxChunk = 16384;
    static constexpr std::size_t maxPendingBytes = 1048576;

    static std::shared_ptr<LanWire> make(std::shared_ptr<VoiceTLSCore> core, std::shared_ptr<ChannelTransport> transport);

    asio::awaitable<VoiceTLSInfo> handshake(bool server);
    // Returns once the message's ciphertext is written.
    asio::awaitable<void> send(Bytes message);
    // The next whole message; one reader at a time.
    asio::awaitable<Bytes> read();
    // Drops the engine and closes the transport; later calls fail with closed.
    void close();

    const std::shared_ptr<ChannelTransport>& transport() const noexcept { return transport_; }

    LanWire(std::shared_ptr<VoiceTLSCore> core, std::shared_ptr<ChannelTransport> transport);

private:
    struct Waiter;

    void requireOpen() const;
    void drain();
    asio::awaitable<void> flush();
    asio::awaitable<void> feed();
    std::optional<Bytes> take();

    std::shared_ptr<VoiceTLSCore> core_;
    std::shared_ptr<ChannelTransport> transport_;
    bool closed_ = false;
    bool reading_ = false;
    // Ciphertext not yet handed to the transport, and the batches counted.
    Bytes outgoing_;
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;
    bool writing_ = false;
    std::exception_ptr writeError_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    Bytes plain_;
    Bytes scratch_;
    Bytes buffered_;
    std::size_t consumed_ = 0;
};

}  // namespace qel
