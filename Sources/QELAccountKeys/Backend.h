#pragma once

#include "QELWire/Secret.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel {

// One-call wrappers over the C crypto interface. Each makes and destroys its
// own handle and throws WireError: "format" when the C call refuses its input,
// "backend" for an internal failure. Secret outputs are returned as fresh
// byte strings that the caller wipes.
namespace Backend {

Bytes random(std::size_t count);
Bytes scrypt(ByteView password, ByteView salt, std::uint64_t n, std::uint32_t r, std::uint32_t p,
             std::size_t length);
Bytes hkdfSHA256(ByteView ikm, ByteView salt, ByteView info, std::size_t length);
// Reduces exactly 40 bytes to a P-256 private scalar in 1...n-1.
Bytes p256Scalar(ByteView source);
Bytes p256PublicKey(const Secret& scalar);
Bytes mldsaPublicKey(const Secret& seed);
Bytes ecdsaSign(const Secret& scalar, ByteView message);
Bytes mldsaSign(const Secret& seed, ByteView message);

}  // namespace Backend

namespace AccountSalt {

// SHA-256 of the account-salt label and the login's bytes, as given.
Bytes of(std::string_view login);

}  // namespace AccountSalt

// Holds a private hybrid signing key pair; the private halves never leave it.
class HybridSigner {
public:
    static constexpr std::size_t maxMessage = 393284;

    // d: a 32-byte P-256 scalar; xi: a 32-byte ML-DSA-87 seed. The caller's
    // copies are not touched.
    HybridSigner(KeyRole role, ByteView d, ByteView xi);

    const KeyObject& key() const noexcept { return key_; }
    const Fingerprint& fingerprint() const noexcept { return fingerprint_; }

    // Signs prefix ‖ canonical JSON of `object`; the prefix must end in 0x00.
    HybridSignature sign(ByteView prefix, const CanonicalValue& object) const;

    // The private halves, for the device-key store's item only.
    const Secret& scalar() const noexcept { return scalar_; }
    const Secret& seed() const noexcept { return seed_; }

private:
    HybridSigner(KeyRole role, Secret scalar, Secret seed);

    Secret scalar_;
    Secret seed_;
    KeyObject key_;
    Fingerprint fingerprint_;
};

}  // namespace qel
