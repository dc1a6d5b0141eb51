/*
 * Builds signed bundles as bytes and reports the code with which the verifier refuses them. The
 * suite makes its signers and public keys from fixed bytes, and its tests share them. A test takes
 * parts(), changes what it needs, has build() serialise and sign the result, and hands the bytes
 * to refusal(). A changed part is covered by the signatures, while a damage hook spoils a
 * signature after the signing.
 */
#pragma once

// Signed key bundles written the way their owner writes them, with hooks
// that damage either signature half, for the verifier's tests.
#include "QELBundleVerifier/BundleVerifier.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountKeys/Backend.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {
namespace test {

using Code = BundleVerificationError::Code;

// Big-endian: put(out, 258, 2) appends 0x01 and then 0x02. Bits above the given width are dropped,
// and width may be at most 8.
inline void put(Bytes& out, std::uint64_t value, int width) {
    for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}
// The length prefix is two bytes, so `bytes` may hold at most 65535.
inline void field(Bytes& out, ByteView bytes) {
    put(out, bytes.size(), 2);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The persona's bundle, written the way its owner writes it.
struct BundleParts {
    std::string login = "alice";
    Bytes spki;
    Bytes mldsa;
    std::uint32_t epoch = 7;
    std::uint64_t notAfter = 1'900'000'000;
    Bytes x25519;
    Bytes mlkem;
    // The hooks run before the signature's length is written, so they may resize it as well as
    // alter it. An empty hook leaves its half as signed.
    std::function<void(Bytes&)> damageEcdsa;
    std::function<void(Bytes&)> damageMldsa;
};

class Bundles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        signer = std::make_unique<HybridSigner>(KeyRole::persona, Backend::p256Scalar(Bytes(40, 0x21)), Bytes(32, 0x42));
        // Differs from `signer` in both key halves, so neither of its signatures matches the keys
        // that parts() puts in a bundle.
        other = std::make_unique<HybridSigner>(KeyRole::persona, Backend::p256Scalar(Bytes(40, 0x22)), Bytes(32, 0x43));
        std::unique_ptr<qel_crypto_ctx, void (*)(qel_crypto_ctx*)> ctx(qel_crypto_create(), qel_crypto_destroy);
        x25519Key.assign(32, 0);
        const Bytes priv(32, 0x55);
        ASSERT_EQ(qel_crypto_x25519_public(ctx.get(), priv.data(), x25519Key.data()), 1);
        mlkemKey.assign(QEL_CRYPTO_MLKEM1024_PUB_LEN, 0);
        const Bytes seed(64, 0x66);
        ASSERT_EQ(qel_crypto_mlkem1024_from_seed(ctx.get(), seed.data(), mlkemKey.data()), 1);
    }

    static BundleParts parts() {
        BundleParts p;
        p.spki = signer->key().spki();
        p.mldsa = signer->key().mldsa();
        p.x25519 = x25519Key;
        p.mlkem = mlkemKey;
        return p;
    }

    // `by` chooses only who signs; the public keys written come from `p`.
    static Bytes build(const BundleParts& p, const HybridSigner& by = *signer) {
        Bytes out = {'Z', 'B', 0x01};
        field(out, ByteView(reinterpret_cast<const std::uint8_t*>(p.login.data()), p.login.size()));
        field(out, p.spki);
        field(out, p.mldsa);
        put(out, p.epoch, 4);
        put(out, p.notAfter, 8);
        // Written without a length, unlike its neighbours, so a size other than 32 shifts where a
        // reader finds the fields after it.
        out.insert(out.end(), p.x25519.begin(), p.x25519.end());
        field(out, p.mlkem);
        // This prefix is signed but not written to the bundle. Both signatures cover it and
        // everything in `out` so far, and are appended afterwards.
        Bytes message = {'y', 'e', 'l', 't', 'o', '-', 'b', 'u', 'n', 'd', 'l', 'e', '-', '1', 0};
        message.insert(message.end(), out.begin(), out.end());
        Bytes ecdsa = Backend::ecdsaSign(by.scalar(), message);
        Bytes mldsa = Backend::mldsaSign(by.seed(), message);
        if (p.damageEcdsa) p.damageEcdsa(ecdsa);
        if (p.damageMldsa) p.damageMldsa(mldsa);
        field(out, ecdsa);
        field(out, mldsa);
        return out;
    }

    // Returns nullopt when verify accepts the bundle; an exception of another type passes through
    // to the test. The default time, 0, lies before the default notAfter.
    static std::optional<Code> refusal(ByteView bundle, std::string_view login = "alice",
                                       BundleVerificationTime now = BundleVerificationTime::fromUnixSeconds(0),
                                       const std::optional<std::string>& pin = std::nullopt) {
        try {
            BundleVerifier::verify(bundle, login, now, pin);
        } catch (const BundleVerificationError& e) {
            return e.code();
        }
        return std::nullopt;
    }

    // Null until SetUpTestSuite has run, so parts() and build()'s default signer need the suite to
    // be set up.
    static inline std::unique_ptr<HybridSigner> signer;
    static inline std::unique_ptr<HybridSigner> other;
    static inline Bytes x25519Key;
    static inline Bytes mlkemKey;
};

}  // namespace test
}  // namespace qel
