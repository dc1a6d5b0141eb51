/*
 * Turns a paired ECDSA and ML-DSA signature into its canonical object and back, and checks both
 * halves against one key pair. Construction does not look at lengths; each verifying path tests
 * them with lengthsFit before checkHalves reaches the crypto interface. The paths that take a
 * HybridSignature also compare its fingerprint with the key's. Failure travels as a thrown
 * WireError, so a normal return is the sign of success.
 */
#include "QELWire/HybridSignature.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <memory>
#include <utility>

namespace qel {

namespace {

const std::string& stringMember(const CanonicalValue& object, std::string_view name) {
    const CanonicalValue* member = object[name];
    if (member == nullptr || member->stringValue() == nullptr) throw WireError::format;
    return *member->stringValue();
}

// Runs before the other two reads because key_ is declared first. The count of three, with the
// three named lookups, leaves no room for an extra member.
Fingerprint readKey(const CanonicalValue& canonical) {
    const CanonicalValue::Object* object = canonical.objectValue();
    if (object == nullptr || object->size() != 3) throw WireError::format;
    return Fingerprint::fromHex(stringMember(canonical, "key"));
}

// A non-null pointer for the C interface even when the view is empty.
const std::uint8_t* dataOf(ByteView bytes) noexcept {
    // Static, so the pointer outlives the call; it is passed with a size of 0.
    static const std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

// Both halves must give 1. The unique_ptr frees the context on the throwing paths too.
void checkHalves(ByteView message, ByteView ecdsa, ByteView mldsa, const KeyObject& key) {
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(),
                                                                        &qel_crypto_destroy);
    if (!ctx) throw WireError::backend;
    const int ecdsaResult = qel_crypto_verify_ecdsa(ctx.get(), key.spki().data(), key.spki().size(),
                                                    dataOf(message), message.size(), ecdsa.data(),
                                                    ecdsa.size());
    // 0 is a verdict on the signature; anything else but 1 means no verdict was reached.
    if (ecdsaResult == 0) throw WireError::signature;
    if (ecdsaResult != 1) throw WireError::backend;
    const int mldsaResult = qel_crypto_verify_mldsa(ctx.get(), key.mldsa().data(), key.mldsa().size(),
                                                    dataOf(message), message.size(), mldsa.data(),
                                                    mldsa.size());
    if (mldsaResult == 0) throw WireError::signature;
    if (mldsaResult != 1) throw WireError::backend;
}

// DER drops leading zeros, so the ECDSA length varies: at least 2 + 2 * 3 = 8 bytes, at most 2 + 2
// * 35 = 72.
bool lengthsFit(ByteView ecdsa, ByteView mldsa) noexcept {
    return ecdsa.size() >= HybridSignature::ecdsaMinLength &&
           ecdsa.size() <= HybridSignature::ecdsaMaxLength &&
           mldsa.size() == HybridSignature::mldsaLength;
}

}  // namespace

HybridSignature::HybridSignature(Fingerprint key, Bytes ecdsa, Bytes mldsa)
    : key_(std::move(key)), ecdsa_(std::move(ecdsa)), mldsa_(std::move(mldsa)) {}

HybridSignature::HybridSignature(const CanonicalValue& canonical)
    : key_(readKey(canonical)),
      ecdsa_(Base64::decode(stringMember(canonical, "ecdsa"))),
      mldsa_(Base64::decode(stringMember(canonical, "mldsa"))) {}

CanonicalValue HybridSignature::canonical() const {
    return CanonicalValue::Object{
        {"ecdsa", Base64::encode(ecdsa_)},
        {"key", key_.hex()},
        {"mldsa", Base64::encode(mldsa_)},
    };
}

Bytes HybridSignature::message(ByteView prefix, const CanonicalValue& object) {
    Bytes out(prefix.begin(), prefix.end());
    Canonical::encode(object, out);
    return out;
}

void HybridSignature::verify(ByteView message, const HybridSignature& signature, const KeyObject& key,
                             KeyRole role) {
    if (!lengthsFit(signature.ecdsa_, signature.mldsa_)) throw WireError::signature;
    // The role's label is hashed into the fingerprint, so a key pair that signed as a device is
    // refused where a server is expected.
    if (Fingerprint::of(role, key) != signature.key_) throw WireError::signature;
    checkHalves(message, signature.ecdsa_, signature.mldsa_, key);
}

void HybridSignature::verify(ByteView prefix, const CanonicalValue& object,
                             const HybridSignature& signature, const KeyObject& key, KeyRole role) {
    verify(message(prefix, object), signature, key, role);
}

// No role enters here, so the caller must already know whose key this is.
void HybridSignature::verifyHalves(ByteView message, ByteView ecdsa, ByteView mldsa,
                                   const KeyObject& key) {
    if (!lengthsFit(ecdsa, mldsa)) throw WireError::signature;
    checkHalves(message, ecdsa, mldsa, key);
}

}  // namespace qel
