/*
 * Builds the public, signed description of the current epoch's encryption keys. It derives the
 * public halves from the stored secrets, signs them with the persona's hybrid key and runs the
 * result through the verifier before caching it.
 */
#include "QELLetters/Persona.h"

#include "QELWire/WireError.h"

#include <algorithm>
#include <string>

namespace qel {

namespace {

constexpr std::string_view bundleLabel = "yelto-bundle-1";

}  // namespace

VerifiedBundle Persona::bundle(std::uint64_t now) {
    const Epoch& keys = encryptionKeys(epoch_);
    // Tested before the cache, so a kept bundle is not returned once its epoch has run out. A
    // notAfter equal to now still passes.
    if (keys.notAfter < now) throw WireError("expired");
    if (cachedBundle_) return *cachedBundle_;

    LetterCrypto crypto;
    std::uint8_t x25519[32];
    Bytes mlkem(1568);
    letterCheck(qel_crypto_x25519_public(crypto.context(), keys.x25519.pointer(), x25519));
    letterCheck(qel_crypto_mlkem1024_from_seed(crypto.context(), keys.mlkem.pointer(), mlkem.data()));

    // The label, one zero byte, then the body from "ZB" 0x01 on.
    Bytes message(bundleLabel.size() + 4, 0);
    std::copy(bundleLabel.begin(), bundleLabel.end(), message.begin());
    const std::size_t bodyStart = bundleLabel.size() + 1;
    message[bodyStart] = 'Z';
    message[bodyStart + 1] = 'B';
    message[bodyStart + 2] = 0x01;
    // 4306 is the body without the login's characters: 3 + 2 + 93 + 2594 + 4 + 8 + 32 + 1570.
    message.reserve(message.size() + 4306 + login_.size());
    appendLetterField(message, bytesOf(login_));
    appendLetterField(message, publicKey_->spki());
    appendLetterField(message, publicKey_->mldsa());
    appendBigEndian(message, epoch_, 4);
    appendBigEndian(message, keys.notAfter, 8);
    message.insert(message.end(), x25519, x25519 + 32);
    appendLetterField(message, mlkem);

    const Bytes signature = sign(message, crypto);
    // The label and zero byte are signed but not sent, so a verifier has to put them in front
    // again.
    Bytes raw(message.begin() + static_cast<std::ptrdiff_t>(bodyStart), message.end());
    raw.insert(raw.end(), signature.begin(), signature.end());

    VerifiedBundle checked;
    try {
        checked = BundleVerifier::verify(raw, login_, BundleVerificationTime::fromDecimalString(std::to_string(now)),
                                         fingerprint_);
    } catch (const BundleVerificationError& e) {
        throw WireError(std::string(BundleVerificationError::rawValue(e.code())));
    }
    // Reached only after verification succeeded, so a failed attempt leaves the cache empty.
    cachedBundle_ = checked;
    return checked;
}

}  // namespace qel
