// Prints a signed key bundle for the login "synthetic-bundle-test" as
// Base64, then the fingerprint and legacy identifier the verifier derives
// from it. The identity keys are drawn afresh and never leave the process,
// so nobody can sign another bundle with them.

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountKeys/Backend.h"
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELWire/Binary.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

using qel::Bytes;
using qel::ByteView;

// Appends the lowest width bytes of value, most significant first: put(out, 1, 4) adds 00 00 00
// 01. Higher bytes of value are dropped.
void put(Bytes& out, std::uint64_t value, int width) {
    for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// A two-byte length goes before the content, so bytes may hold at most 65,535 bytes. The
// 1,568-byte ML-KEM-1024 key, for example, starts with 06 20.
void field(Bytes& out, ByteView bytes) {
    put(out, bytes.size(), 2);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

int main() {
    const std::string login = "synthetic-bundle-test";
    // Each pass draws all keys again and builds the bundle from the start, so nothing carries over
    // from a rejected attempt.
    for (int attempt = 0; attempt < 64; ++attempt) {
        Bytes scalarSource = qel::Backend::random(40);
        Bytes scalar = qel::Backend::p256Scalar(scalarSource);
        Bytes seed = qel::Backend::random(32);
        const qel::HybridSigner signer(qel::KeyRole::persona, scalar, seed);
        qel_crypto_cleanse(scalarSource.data(), scalarSource.size());
        qel_crypto_cleanse(scalar.data(), scalar.size());
        qel_crypto_cleanse(seed.data(), seed.size());

        // The deleter releases the context on each way out of the pass, including the early return
        // and the continue.
        std::unique_ptr<qel_crypto_ctx, void (*)(qel_crypto_ctx*)> ctx(qel_crypto_create(), qel_crypto_destroy);
        Bytes x25519Private = qel::Backend::random(32), x25519(32);
        Bytes mlkemSeed = qel::Backend::random(64), mlkem(QEL_CRYPTO_MLKEM1024_PUB_LEN);
        if (qel_crypto_x25519_public(ctx.get(), x25519Private.data(), x25519.data()) != 1 ||
            qel_crypto_mlkem1024_from_seed(ctx.get(), mlkemSeed.data(), mlkem.data()) != 1) {
            std::fprintf(stderr, "qel-synthetic-bundle: the crypto library refused\n");
            return 1;
        }
        qel_crypto_cleanse(x25519Private.data(), x25519Private.size());
        qel_crypto_cleanse(mlkemSeed.data(), mlkemSeed.size());

        Bytes out = {'Z', 'B', 0x01};
        field(out, ByteView(reinterpret_cast<const std::uint8_t*>(login.data()), login.size()));
        field(out, signer.key().spki());
        field(out, signer.key().mldsa());
        put(out, 1, 4);
        put(out, 1'886'400'000, 8);
        // Written without a length, unlike its neighbours: this key is always 32 bytes.
        out.insert(out.end(), x25519.begin(), x25519.end());
        field(out, mlkem);
        // The signed message is this 15-byte prefix, ending in a zero byte, and then the body so
        // far. The prefix itself is not carried in the bundle. The copy is taken before any
        // signature is appended, so both signatures cover the same bytes and neither covers the
        // other.
        Bytes message = {'y', 'e', 'l', 't', 'o', '-', 'b', 'u', 'n', 'd', 'l', 'e', '-', '1', 0};
        message.insert(message.end(), out.begin(), out.end());
        const Bytes ecdsa = qel::Backend::ecdsaSign(signer.scalar(), message);
        // The carried layout has a DER signature of 70 bytes; other lengths are drawn again.
        if (ecdsa.size() != 70) continue;
        field(out, ecdsa);
        field(out, qel::Backend::mldsaSign(signer.seed(), message));

        // The fixed time keeps the check independent of the clock of the machine that runs it.
        const qel::VerifiedBundle verified = qel::BundleVerifier::verify(
            out, login, qel::BundleVerificationTime::fromDecimalString("1800000000"));
        std::printf("%s\n%s\n%s\n", qel::Base64::encode(out).c_str(), verified.fingerprint.c_str(),
                    verified.legacyID.c_str());
        return 0;
    }
    // Reached only after all 64 attempts gave another length; standard output is then still empty.
    std::fprintf(stderr, "qel-synthetic-bundle: no signature of 70 bytes\n");
    return 1;
}
