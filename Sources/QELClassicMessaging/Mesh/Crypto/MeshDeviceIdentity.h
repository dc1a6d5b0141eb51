#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <string>
#include <utility>

namespace qel {

// One phone's long-lived identity in the mesh: a P-256 signing scalar and an
// ML-DSA-87 seed with their public halves. It lives only inside the sealed
// node state; its fingerprint and legacy identifier are derived, never kept.
struct MeshDeviceIdentity {
    Secret scalar;  // 32 bytes, big-endian P-256 private scalar
    Secret seed;    // 32 bytes, ML-DSA-87 key-generation seed
    Bytes spki;     // 91 bytes, uncompressed P-256 SubjectPublicKeyInfo
    Bytes pq;       // 2,592 bytes, ML-DSA-87 public key

    static MeshDeviceIdentity generate();
    MeshDeviceIdentity copy() const { return {scalar.copy(), seed.copy(), spki, pq}; }

    // (ECDSA DER, 4,627-byte ML-DSA signature); `malformed` for fields of
    // the wrong length.
    std::pair<Bytes, Bytes> sign(ByteView message) const;
    // Throws `malformed` for shapes, `authentication` unless both halves verify.
    static void verify(ByteView message, ByteView spki, ByteView pq, ByteView ecSig, ByteView pqSig);
    // SHA-256 over "Yelto-PQ-identity-v2", one zero byte, spki and pq.
    static Bytes fingerprint(ByteView spki, ByteView pq);
    // 64 lower-case hex digits of SHA-256 over spki.
    std::string legacyID() const;

    // {"scalar","seed","spki","pq"}, each Base64. decode needs all four keys
    // and checks no lengths; anything else is `malformed`. Written into
    // wiping storage: it holds the private keys.
    PlainBytes encodeJSON() const;
    static MeshDeviceIdentity decodeJSON(ByteView json);
};

}  // namespace qel
