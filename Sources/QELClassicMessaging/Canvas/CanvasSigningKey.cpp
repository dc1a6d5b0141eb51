/*
 * Makes and uses P-256 keys for signing, and checks points and signatures that come from others. A
 * key is built from a scalar and derives its public point once, at construction. The two static
 * checks wrap a bare point in a SubjectPublicKeyInfo for the crypto library; they return false for
 * bad input and throw when the library itself fails.
 */
#include "QELClassicMessaging/Canvas/CanvasSigningKey.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountKeys/Backend.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <memory>

namespace qel {

namespace {

qel_crypto_ctx* context() {
    static std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> held(qel_crypto_create(),
                                                                             &qel_crypto_destroy);
    return held.get();
}

// The uncompressed point of a P-256 SubjectPublicKeyInfo.
Bytes pointOf(const Bytes& spki) {
    // The point is the last 65 bytes of the encoding, so the exact length is required before
    // counting back from the end.
    if (spki.size() != KeyObject::spkiLength) throw WireError::backend;
    return Bytes(spki.end() - CanvasSigningKey::pointLength, spki.end());
}

}  // namespace

CanvasSigningKey CanvasSigningKey::generate() {
    Bytes source = Backend::random(QEL_CRYPTO_P256_SCALAR_SOURCE_LEN);
    Bytes scalar = Backend::p256Scalar(source);
    // The random source determines the scalar, so it is wiped as soon as the scalar exists.
    Secret::wipe(source);
    return CanvasSigningKey(Secret::consume(scalar));
}

CanvasSigningKey::CanvasSigningKey(Secret scalar)
    : scalar_(std::move(scalar)), point_(pointOf(Backend::p256PublicKey(scalar_))) {}

Bytes CanvasSigningKey::sign(ByteView message) const { return Backend::ecdsaSign(scalar_, message); }

bool CanvasSigningKey::onCurve(ByteView point) {
    if (point.size() != pointLength || point[0] != 0x04) return false;
    // The prefix is used without its last byte because the point brings its own leading 0x04.
    Bytes spki(KeyObject::spkiPrefix.begin(), KeyObject::spkiPrefix.end() - 1);
    spki.insert(spki.end(), point.begin(), point.end());
    qel_crypto_ctx* ctx = context();
    if (ctx == nullptr) throw WireError::backend;
    const int result = qel_crypto_canonical_p256(ctx, spki.data(), spki.size());
    if (result < 0) throw WireError::backend;
    return result == 1;
}

bool CanvasSigningKey::verify(ByteView point, ByteView message, ByteView der) {
    if (point.size() != pointLength || point[0] != 0x04 || der.empty() || message.empty()) return false;
    Bytes spki(KeyObject::spkiPrefix.begin(), KeyObject::spkiPrefix.end() - 1);
    spki.insert(spki.end(), point.begin(), point.end());
    qel_crypto_ctx* ctx = context();
    if (ctx == nullptr) throw WireError::backend;
    const int result = qel_crypto_verify_ecdsa(ctx, spki.data(), spki.size(), message.data(), message.size(),
                                               der.data(), der.size());
    // A negative result is a failure of the library, kept apart from 0, which means that the
    // signature does not match.
    if (result < 0) throw WireError::backend;
    return result == 1;
}

}  // namespace qel
