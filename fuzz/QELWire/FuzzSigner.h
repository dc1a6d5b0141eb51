/*
 * Builds a P-256 and ML-DSA-87 key pair from two repeated bytes and signs messages with both
 * halves. The constructor derives the public key once; sign() then uses the same context, scalar
 * and seed, and labels its result with the fingerprint of that key under the given role. Any
 * failure of the crypto library aborts, so a broken setup is not mistaken for a refused input.
 */
#pragma once

// A real hybrid key pair made from fixed bytes, for targets whose input is
// signed here so that the reader under test decides alone.

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/Bytes.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class FuzzSigner {
public:
    FuzzSigner(std::uint8_t scalarByte, std::uint8_t seedByte, qel::KeyRole role) : role_(role) {
        scalar_.fill(scalarByte);
        seed_.fill(seedByte);
        qel::Bytes spki(qel::KeyObject::spkiLength);
        qel::Bytes mldsa(qel::KeyObject::mldsaLength);
        // The context is created by its member initializer before this body runs, and is tested
        // first so that a null one is not passed on.
        if (!ctx_ || qel_crypto_p256_from_scalar(ctx_.get(), scalar_.data(), spki.data()) != 1 ||
            qel_crypto_mldsa87_from_seed(ctx_.get(), seed_.data(), mldsa.data()) != 1) {
            std::abort();
        }
        key = std::make_unique<qel::KeyObject>(std::move(spki), std::move(mldsa));
    }

    qel::HybridSignature sign(const qel::Bytes& message) const {
        // An ECDSA signature varies in length, so the buffer starts at the maximum and is cut to
        // the reported length below; the ML-DSA one has a fixed size.
        qel::Bytes ecdsa(QEL_CRYPTO_ECDSA_SIG_MAX);
        std::size_t length = 0;
        qel::Bytes mldsa(qel::HybridSignature::mldsaLength);
        if (qel_crypto_ecdsa_p256_sign(ctx_.get(), scalar_.data(), message.data(), message.size(), ecdsa.data(),
                                       &length) != 1 ||
            qel_crypto_mldsa87_sign(ctx_.get(), seed_.data(), message.data(), message.size(), mldsa.data()) != 1) {
            std::abort();
        }
        ecdsa.resize(length);
        return qel::HybridSignature(qel::Fingerprint::of(role_, *key), std::move(ecdsa), std::move(mldsa));
    }

    // Set once the constructor completes; targets read it to list this signer's public key.
    std::unique_ptr<qel::KeyObject> key;

private:
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx_{qel_crypto_create(), &qel_crypto_destroy};
    std::array<std::uint8_t, 32> scalar_{};
    std::array<std::uint8_t, 32> seed_{};
    qel::KeyRole role_;
};
