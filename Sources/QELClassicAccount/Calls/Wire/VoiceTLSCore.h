#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>

struct qel_voice_handle;

namespace qel {

// One connection of the in-memory TLS engine for one role, with this side's
// ML-DSA-87 public key. The maker fixes the role; the engine is freed with
// the last reference. Shared between its maker and its VoiceWireIO.
class VoiceTLSCore {
public:
    static constexpr std::size_t publicPQLength = 2592;

    // Takes ownership of `handle` (not null).
    VoiceTLSCore(qel_voice_handle* handle, Bytes publicPQ) noexcept : handle_(handle), publicPQ_(std::move(publicPQ)) {}
    ~VoiceTLSCore();
    VoiceTLSCore(const VoiceTLSCore&) = delete;
    VoiceTLSCore& operator=(const VoiceTLSCore&) = delete;

    qel_voice_handle* handle() const noexcept { return handle_; }
    const Bytes& publicPQ() const noexcept { return publicPQ_; }

private:
    qel_voice_handle* handle_;
    Bytes publicPQ_;
};

// What a finished handshake yields.
struct VoiceTLSInfo {
    // This side's certificate, DER, 1...16384 bytes.
    Bytes ownCert;
    // The server's certificate on the client; empty on the server.
    Bytes peerCert;
    // This side's ML-DSA-87 public key, 2592 bytes.
    Bytes pq;
    // The client's Finished verify data, 1...64 bytes, the same on both ends.
    Bytes finished;
    // 32 fresh random bytes of this side.
    Bytes nonce;
};

}  // namespace qel
