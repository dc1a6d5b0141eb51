#pragma once

// Keys for tests: one shaped like a real key for readers that never verify,
// and real hybrid key pairs made through the C interface from fixed seeds.

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace qel::test {

// A key shaped like a real one (right header and lengths) whose point is
// not checked: enough for everything but a verification.
inline KeyObject shapedKey(std::uint8_t seed = 0) {
    Bytes spki(KeyObject::spkiPrefix.begin(), KeyObject::spkiPrefix.end());
    for (std::size_t i = 0; i < 64; ++i) spki.push_back(static_cast<std::uint8_t>(i * 5 + 1 + seed));
    Bytes mldsa(KeyObject::mldsaLength);
    for (std::size_t i = 0; i < mldsa.size(); ++i) mldsa[i] = static_cast<std::uint8_t>(i * 13 + 7 + seed);
    return KeyObject(std::move(spki), std::move(mldsa));
}

// A real hybrid key pair made through the C interface from fixed seeds.
class TestSigner {
public:
    explicit TestSigner(std::uint8_t n) : ctx_(qel_crypto_create(), &qel_crypto_destroy) {
        if (!ctx_) throw std::runtime_error("no crypto context");
        scalar_.fill(static_cast<std::uint8_t>(0x20 + n));
        scalar_[0] = 0x01;
        seed_.fill(static_cast<std::uint8_t>(0x40 + n));
        Bytes spki(KeyObject::spkiLength);
        Bytes mldsa(KeyObject::mldsaLength);
        if (qel_crypto_p256_from_scalar(ctx_.get(), scalar_.data(), spki.data()) != 1 ||
            qel_crypto_mldsa87_from_seed(ctx_.get(), seed_.data(), mldsa.data()) != 1) {
            throw std::runtime_error("key generation failed");
        }
        key_ = std::make_unique<KeyObject>(std::move(spki), std::move(mldsa));
    }

    const KeyObject& key() const { return *key_; }
    Fingerprint fingerprint(KeyRole role = KeyRole::release) const { return Fingerprint::of(role, *key_); }

    Bytes ecdsa(ByteView message) const {
        Bytes sig(QEL_CRYPTO_ECDSA_SIG_MAX);
        std::size_t length = 0;
        if (qel_crypto_ecdsa_p256_sign(ctx_.get(), scalar_.data(), message.data(), message.size(),
                                       sig.data(), &length) != 1) {
            throw std::runtime_error("ecdsa signing failed");
        }
        sig.resize(length);
        return sig;
    }

    Bytes mldsa(ByteView message) const {
        Bytes sig(HybridSignature::mldsaLength);
        if (qel_crypto_mldsa87_sign(ctx_.get(), seed_.data(), message.data(), message.size(),
                                    sig.data()) != 1) {
            throw std::runtime_error("ml-dsa signing failed");
        }
        return sig;
    }

    HybridSignature sign(ByteView message, KeyRole role = KeyRole::release) const {
        return HybridSignature(fingerprint(role), ecdsa(message), mldsa(message));
    }

private:
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx_;
    std::array<std::uint8_t, 32> scalar_{};
    std::array<std::uint8_t, 32> seed_{};
    std::unique_ptr<KeyObject> key_;
};

}  // namespace qel::test
