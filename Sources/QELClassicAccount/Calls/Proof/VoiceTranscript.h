#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>

namespace qel {

// This side's two persona signatures over a transcript's material.
struct VoiceProofSignatures {
    // ECDSA P-256 over SHA-256, strict DER, 8...72 bytes.
    Bytes ec;
    // ML-DSA-87, 4627 bytes.
    Bytes pq;
};

// What both sides of one TLS session sign, named by TLS role. Both sides
// build the same transcript.
struct VoiceTranscript {
    static constexpr std::size_t nonceLength = 32;
    static constexpr std::size_t maxCert = 16384;
    static constexpr std::size_t pqLength = 2592;
    static constexpr std::size_t maxFinished = 65535;

    Bytes serverNonce;
    Bytes clientNonce;
    Bytes serverCert;
    Bytes clientCert;
    Bytes serverPQ;
    Bytes clientPQ;
    Bytes finished;

    // The signed bytes of the proof of the side whose TLS role is `server`:
    // the label, the role, both nonces, the digests of both certificates and
    // both post-quantum keys, and the length-prefixed Finished data.
    // VoiceWireError identity for a field of the wrong length.
    Bytes material(bool server) const;
};

}  // namespace qel
