#pragma once

#include "QELAccountKeys/Backend.h"
#include "QELWire/Secret.h"
#include "QELAccountKeys/Vault.h"
#include "QELWire/Canonical.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A signing identity of the account besides its persona.
class AccountSigningKey {
public:
    virtual ~AccountSigningKey() = default;
    virtual KeyRole role() const noexcept = 0;
    virtual const KeyObject& key() const noexcept = 0;
    virtual const Fingerprint& fingerprint() const noexcept = 0;
    virtual HybridSignature sign(ByteView prefix, const CanonicalValue& object) const = 0;
};

// Keys derived from the login and the password (scrypt 2^17, 8, 1): a
// hybrid signer and the 32-byte vault key.
class PasswordKeys final : public AccountSigningKey {
public:
    static constexpr std::uint64_t scryptN = 131072;
    static constexpr std::uint32_t scryptR = 8;
    static constexpr std::uint32_t scryptP = 1;

    // The login as already normalised; the password is recomposed (NFC).
    static PasswordKeys derive(std::string_view login, std::string_view password);

    KeyRole role() const noexcept override { return KeyRole::password; }
    const KeyObject& key() const noexcept override { return key_; }
    const Fingerprint& fingerprint() const noexcept override { return fingerprint_; }
    // "locked" after wipe().
    HybridSignature sign(ByteView prefix, const CanonicalValue& object) const override;

    // A fresh copy of the vault key, empty after wipe(); the caller wipes it.
    Bytes vaultKey() const;
    void wipe() noexcept;
    bool isWiped() const noexcept { return !vault_.has_value(); }

private:
    PasswordKeys(HybridSigner signer, Secret vault);

    KeyObject key_;
    Fingerprint fingerprint_;
    std::optional<HybridSigner> signer_;
    std::optional<Secret> vault_;
};

// Keys derived from the login and the recovery phrase: a hybrid signer and
// the 32-byte wrap key of the recovery path.
class PhraseKeys final : public AccountSigningKey {
public:
    // Throws PhraseError for words that do not decode.
    static PhraseKeys derive(std::string_view login, const std::vector<std::string>& words);

    KeyRole role() const noexcept override { return KeyRole::phrase; }
    const KeyObject& key() const noexcept override { return key_; }
    const Fingerprint& fingerprint() const noexcept override { return fingerprint_; }
    HybridSignature sign(ByteView prefix, const CanonicalValue& object) const override;

    Bytes wrapKey() const;
    void wipe() noexcept;
    bool isWiped() const noexcept { return !wrap_.has_value(); }

private:
    PhraseKeys(HybridSigner signer, Secret wrap);

    KeyObject key_;
    Fingerprint fingerprint_;
    std::optional<HybridSigner> signer_;
    std::optional<Secret> wrap_;
};

// The random key of this device, kept in the keychain.
class DeviceKey final : public AccountSigningKey {
public:
    static DeviceKey generate();
    // Rebuilds a device key from its stored scalar and seed.
    static DeviceKey rebuild(ByteView d, ByteView xi);

    KeyRole role() const noexcept override { return KeyRole::device; }
    const KeyObject& key() const noexcept override { return signer_.key(); }
    const Fingerprint& fingerprint() const noexcept override { return signer_.fingerprint(); }
    const DeviceID& id() const noexcept { return id_; }
    HybridSignature sign(ByteView prefix, const CanonicalValue& object) const override;

    const HybridSigner& signer() const noexcept { return signer_; }

private:
    explicit DeviceKey(HybridSigner signer);

    HybridSigner signer_;
    DeviceID id_;
};

// Key wraps under the password's vault key (purpose pw) or the phrase's wrap
// key (purpose seed); "locked" when those keys were wiped.
namespace KeyWrap {

Bytes seal(const AccountKey& accountKey, const PasswordKeys& password, std::string_view login);
Bytes seal(const AccountKey& accountKey, const PhraseKeys& phrase, std::string_view login);
AccountKey open(ByteView wrap, const PasswordKeys& password, std::string_view login);
AccountKey open(ByteView wrap, const PhraseKeys& phrase, std::string_view login);

}  // namespace KeyWrap

}  // namespace qel
