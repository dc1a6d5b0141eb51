#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

namespace qel {

// One side's half of a hybrid X25519 + ML-KEM-1024 agreement. The offering
// side sends `x` and `kem`; the answering side learns the 64-byte secret at
// once and sends back its own `x` and a ciphertext; the offering side
// finishes with them. The secret is the X25519 share followed by the ML-KEM
// share. An offer answers once and is dropped after finish.
class MeshHybridOffer {
public:
    struct Answer {
        Secret secret;     // 64 bytes
        Bytes x;           // the answerer's 32-byte public key
        Bytes ciphertext;  // 1,568 bytes
    };

    static MeshHybridOffer make();
    // `malformed` unless x is 32 and kem 1,568 bytes.
    static Answer answer(ByteView x, ByteView kem);
    // `malformed` unless x is 32 and the ciphertext 1,568 bytes.
    Secret finish(ByteView x, ByteView ciphertext) const;

    const Bytes& x() const noexcept { return x_; }
    const Bytes& kem() const noexcept { return kem_; }

private:
    MeshHybridOffer() = default;
    static Secret dh(ByteView peer, const Secret& own);

    Secret privateX_;  // 32 bytes
    Secret seed_;      // 64 bytes
    Bytes x_;          // 32 bytes
    Bytes kem_;        // 1,568 bytes
};

}  // namespace qel
