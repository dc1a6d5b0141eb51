#pragma once

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELLetters/LetterCrypto.h"
#include "QELWire/Bytes.h"
#include "QELWire/Keys.h"
#include "QELWire/Secret.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel {

// Overwrites every string of a parsed vault (its secrets are Base64 text)
// before the value is released.
void wipeJSON(nlohmann::json& value) noexcept;

// The compact text of such a value (nlohmann's dump) written into storage
// that wipes what it releases, so that growing it leaves no copy behind.
// Throws what dump throws.
PlainString dumpPlain(const nlohmann::json& value);

// The account's own end-to-end identity, read from a copy of the vault
// plaintext for one operation and wiped when it ends: the hybrid signing
// key, the numbered encryption epochs and the public identity. Every
// failure is a WireError.
class Persona {
public:
    struct Epoch {
        LetterSecret x25519;  // 32-byte X25519 private key
        LetterSecret mlkem;   // 64-byte ML-KEM-1024 seed
        std::uint64_t notAfter = 0;
    };

    // Reads the vault plaintext; "format" for any fault of its shape.
    explicit Persona(ByteView vault);
    Persona(const Persona&) = delete;
    Persona& operator=(const Persona&) = delete;
    ~Persona() = default;

    const std::string& login() const noexcept { return login_; }
    const std::string& fingerprint() const noexcept { return fingerprint_; }
    const std::string& legacyID() const noexcept { return legacyID_; }
    std::uint32_t epoch() const noexcept { return epoch_; }
    // (spki, mldsa): the two halves of the public signing key.
    std::pair<Bytes, Bytes> signingKeys() const { return {publicKey_->spki(), publicKey_->mldsa()}; }

    // "locked" after wipe(), "stale-key" for an epoch not held.
    const Epoch& encryptionKeys(std::uint32_t number) const;
    // The two letter fields of a hybrid signature: DER ECDSA, then ML-DSA-87.
    Bytes sign(ByteView message, LetterCrypto& crypto) const;
    // (ecdsa, mldsa) halves of a signature of the message.
    std::pair<Bytes, Bytes> signatureHalves(ByteView message) const;
    // The signed greeting of a shared-canvas room.
    std::pair<Bytes, Bytes> canvasHello(ByteView sid, std::string_view body) const;
    // The signed key bundle of the current epoch, written, self-checked and
    // kept for this persona's life.
    VerifiedBundle bundle(std::uint64_t now);
    // Forgets every secret; the public fields stay readable.
    void wipe() noexcept;

    // Splits signature fields into their halves; "format" when malformed.
    static std::pair<Bytes, Bytes> split(ByteView fields);

    // A brand-new vault plaintext with a fresh identity and epoch 1.
    static Bytes newClassicVault(std::string_view login, std::uint64_t created,
                                 LetterRandom& random = systemLetterRandom());
    // One new entry of the vault's "enc" list.
    static nlohmann::json freshEncryptionEpoch(std::uint32_t number, std::uint64_t created,
                                               LetterRandom& random = systemLetterRandom());

    // Lifetime of a fresh epoch: 1,000 days.
    static constexpr std::uint64_t epochLifetime = 86400000;

private:
    struct FreeKey {
        void operator()(qel_crypto_key* key) const noexcept { qel_crypto_key_free(key); }
    };
    using SigningKey = std::unique_ptr<qel_crypto_key, FreeKey>;
    // The key pairs expanded once by the reading and signed with until
    // wipe() or the end of the persona, which clear them.
    struct Signer {
        SigningKey ecdsa;  // P-256
        SigningKey mldsa;  // ML-DSA-87
    };

    std::string login_;
    std::string fingerprint_;
    std::string legacyID_;
    std::uint32_t epoch_ = 0;
    std::optional<KeyObject> publicKey_;  // set by every successful read
    std::optional<Signer> signer_;
    std::map<std::uint32_t, Epoch> epochs_;
    std::optional<VerifiedBundle> cachedBundle_;
};

}  // namespace qel
