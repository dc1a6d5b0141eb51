#pragma once

// The floor of a group letter's primitives, through the C crypto interface:
// the SHA-256 of the payload and the HKDF of the epoch key, one ECDSA and one
// ML-DSA-87 signature over a signed message of the letter's size, and the
// AES-GCM pass over an inner record of the letter's size. Inputs are made
// once; a signature and a sealed record are kept for the opening side.

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qel::bench {

struct GroupFloor {
    qel_crypto_ctx* ctx = qel_crypto_create();
    qel_crypto_key* dsaKey = nullptr;
    Bytes scalar = Bytes(32, 3), dsaSeed = Bytes(32, 4), spki = Bytes(91), dsaPub = Bytes(2592);
    Bytes secret = Bytes(32, 0x11), salt = Bytes(16, 0x5C), info = Bytes(57, 'i'), key = Bytes(32, 8), derived = Bytes(32);
    Bytes nonce = Bytes(12, 0), aad = Bytes(39, 9), message = Bytes(95, 1), inner, sealed;
    Bytes ecdsaSig = Bytes(72), dsaSig = Bytes(4627);
    std::size_t ecdsaLength = 0;

    explicit GroupFloor(std::size_t innerSize) : inner(innerSize, 2), sealed(innerSize + 16) {
        bool ok = ctx != nullptr && qel_crypto_p256_from_scalar(ctx, scalar.data(), spki.data()) == 1 &&
                  qel_crypto_mldsa87_key_from_seed(ctx, dsaSeed.data(), dsaPub.data(), &dsaKey) == 1 &&
                  sign(ecdsaSig, ecdsaLength, dsaSig, sealed);
        if (!ok) std::abort();
    }
    ~GroupFloor() {
        qel_crypto_key_free(dsaKey);
        qel_crypto_destroy(ctx);
    }
    GroupFloor(const GroupFloor&) = delete;
    GroupFloor& operator=(const GroupFloor&) = delete;

    bool digestAndKey(const Bytes& payload) {
        std::uint8_t digest[32];
        return qel_crypto_sha256(ctx, payload.data(), payload.size(), digest) == 1 &&
               qel_crypto_hkdf_sha256(ctx, secret.data(), secret.size(), salt.data(), salt.size(), info.data(),
                                      info.size(), derived.data(), derived.size()) == 1;
    }
    // Both signatures and the sealed inner record (`out`: inner size + 16).
    bool sign(Bytes& ecdsa, std::size_t& ecdsaSize, Bytes& dsa, Bytes& out) {
        return qel_crypto_ecdsa_p256_sign(ctx, scalar.data(), message.data(), message.size(), ecdsa.data(),
                                          &ecdsaSize) == 1 &&
               qel_crypto_mldsa87_sign_key(ctx, dsaKey, message.data(), message.size(), dsa.data()) == 1 &&
               qel_crypto_aes256gcm_seal(ctx, key.data(), nonce.data(), aad.data(), aad.size(), inner.data(),
                                         inner.size(), out.data()) == 1;
    }
    // The sealed record opened into `out` (inner size) and both signatures
    // verified.
    bool check(const Bytes& record, const Bytes& ecdsa, std::size_t ecdsaSize, const Bytes& dsa, Bytes& out) {
        return qel_crypto_aes256gcm_open(ctx, key.data(), nonce.data(), aad.data(), aad.size(), record.data(),
                                         record.size(), out.data()) == 1 &&
               qel_crypto_verify_ecdsa(ctx, spki.data(), spki.size(), message.data(), message.size(), ecdsa.data(),
                                       ecdsaSize) == 1 &&
               qel_crypto_verify_mldsa(ctx, dsaPub.data(), dsaPub.size(), message.data(), message.size(), dsa.data(),
                                       dsa.size()) == 1;
    }
};

}  // namespace qel::bench
