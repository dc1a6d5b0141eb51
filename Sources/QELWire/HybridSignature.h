#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/Keys.h"

#include <cstddef>

namespace qel {

// The one signature form: the signing key's fingerprint, an ECDSA P-256
// (SHA-256) half in strict DER and an ML-DSA-87 half over the same message.
// It counts only when the key matches the fingerprint under the expected role
// and both halves verify.
class HybridSignature {
public:
    static constexpr std::size_t ecdsaMinLength = 8;
    static constexpr std::size_t ecdsaMaxLength = 72;
    static constexpr std::size_t mldsaLength = 4627;

    // Takes the fields as given; lengths are checked by verify.
    HybridSignature(Fingerprint key, Bytes ecdsa, Bytes mldsa);
    // Reads {"ecdsa": Base64, "key": 64 hex digits, "mldsa": Base64};
    // WireError::format otherwise.
    explicit HybridSignature(const CanonicalValue& canonical);

    const Fingerprint& key() const noexcept { return key_; }
    const Bytes& ecdsa() const noexcept { return ecdsa_; }
    const Bytes& mldsa() const noexcept { return mldsa_; }
    CanonicalValue canonical() const;

    // The signed bytes: the prefix directly followed by the object's canonical JSON.
    static Bytes message(ByteView prefix, const CanonicalValue& object);

    // Returns when the signature is good. Throws WireError::signature for a
    // malformed or failing signature or a fingerprint that is not the key's
    // under `role`, WireError::backend when the crypto interface fails.
    static void verify(ByteView message, const HybridSignature& signature, const KeyObject& key,
                       KeyRole role);
    static void verify(ByteView prefix, const CanonicalValue& object,
                       const HybridSignature& signature, const KeyObject& key, KeyRole role);
    // Both halves against the key, without a fingerprint.
    static void verifyHalves(ByteView message, ByteView ecdsa, ByteView mldsa, const KeyObject& key);

    friend bool operator==(const HybridSignature&, const HybridSignature&) = default;

private:
    Fingerprint key_;
    Bytes ecdsa_;
    Bytes mldsa_;
};

}  // namespace qel
