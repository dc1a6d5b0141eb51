/*
 * Derives signing and wrapping keys from a password or a recovery phrase, makes or rebuilds the
 * device key, and seals or opens the account key under the derived wrapping keys. Each derivation
 * keeps its intermediate bytes in a Record, whose destructor wipes them on return and on an
 * exception alike. Password and phrase keys hold their public key and fingerprint apart from the
 * secrets, so both can still be read after wipe(), while signing, sealing and opening then throw
 * WireError::locked.
 */
#include "QELAccountKeys/AccountKeys.h"
#include "QELWire/Secret.h"

#include "QELAccountKeys/Detail/Unicode.h"
#include "QELAccountKeys/Phrase.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <algorithm>
#include <deque>

namespace qel {

namespace {

// Byte strings of one derivation, wiped together when it ends.
class Record {
public:
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() {
        for (Bytes& b : parts_) Secret::wipe(b);
    }
    Bytes& keep(Bytes bytes) { return parts_.emplace_back(std::move(bytes)); }

private:
    std::deque<Bytes> parts_;  // stable references as parts are added
};

ByteView range(const Bytes& bytes, std::size_t offset, std::size_t count) {
    return ByteView(bytes).subspan(offset, count);
}

Bytes copyOf(const std::optional<Secret>& secret) {
    if (!secret) return {};
    const ByteView view = secret->view();
    return Bytes(view.begin(), view.end());
}

}  // namespace

// Members are initialised in declaration order, so the key and fingerprint must stay declared
// before signer_: they are read from the parameter before it is moved away.
PasswordKeys::PasswordKeys(HybridSigner signer, Secret vault)
    : key_(signer.key()), fingerprint_(signer.fingerprint()), signer_(std::move(signer)), vault_(std::move(vault)) {}

PasswordKeys PasswordKeys::derive(std::string_view login, std::string_view password) {
    const Bytes salt = AccountSalt::of(login);
    Record record;
    std::string composed = detail::nfc(password);
    const WipeTextOnExit wipeComposed{composed};
    Bytes& pw = record.keep(Bytes(composed.begin(), composed.end()));
    // Wiped as soon as it is copied, so the composed text is not kept through the slow scrypt
    // call.
    Secret::wipe(composed);
    Bytes& out = record.keep(Backend::scrypt(pw, salt, scryptN, scryptR, scryptP, 96));
    Secret::wipe(pw);
    // Bytes 64 to 95 of the scrypt output feed both signing seeds, while bytes 32 to 63 become the
    // vault key below. The vault key is therefore no input to the signer.
    Bytes& m = record.keep(Bytes(out.begin() + 64, out.end()));
    Bytes& ecdsaSeed = record.keep(Backend::hkdfSHA256(m, salt, WirePrefix::hkdfPasswordECDSA(), 40));
    Bytes& d = record.keep(Backend::p256Scalar(ecdsaSeed));
    Bytes& xi = record.keep(Backend::hkdfSHA256(m, salt, WirePrefix::hkdfPasswordMLDSA(), 32));
    HybridSigner signer(KeyRole::password, d, xi);
    return PasswordKeys(std::move(signer), Secret(range(out, 32, 32)));
}

HybridSignature PasswordKeys::sign(ByteView prefix, const CanonicalValue& object) const {
    if (!signer_) throw WireError::locked;
    return signer_->sign(prefix, object);
}

Bytes PasswordKeys::vaultKey() const { return copyOf(vault_); }

void PasswordKeys::wipe() noexcept {
    // Both secrets go together, which lets isWiped() look at the vault key alone. A second call
    // finds empty optionals and does nothing.
    signer_.reset();
    vault_.reset();
}

PhraseKeys::PhraseKeys(HybridSigner signer, Secret wrap)
    : key_(signer.key()), fingerprint_(signer.fingerprint()), signer_(std::move(signer)), wrap_(std::move(wrap)) {}

PhraseKeys PhraseKeys::derive(std::string_view login, const std::vector<std::string>& words) {
    Record record;
    // Words that do not decode throw here, before any key is derived.
    Bytes& entropy = record.keep(Phrase::entropy(words));
    const Bytes salt = AccountSalt::of(login);
    // The three HKDF calls share entropy and salt, so only their prefixes keep the outputs apart;
    // changing a prefix changes the key derived under it.
    Bytes& wrap = record.keep(Backend::hkdfSHA256(entropy, salt, WirePrefix::hkdfPhraseWrap(), 32));
    Bytes& ecdsaSeed = record.keep(Backend::hkdfSHA256(entropy, salt, WirePrefix::hkdfPhraseECDSA(), 40));
    Bytes& d = record.keep(Backend::p256Scalar(ecdsaSeed));
    Bytes& xi = record.keep(Backend::hkdfSHA256(entropy, salt, WirePrefix::hkdfPhraseMLDSA(), 32));
    HybridSigner signer(KeyRole::phrase, d, xi);
    return PhraseKeys(std::move(signer), Secret(wrap));
}

HybridSignature PhraseKeys::sign(ByteView prefix, const CanonicalValue& object) const {
    if (!signer_) throw WireError::locked;
    return signer_->sign(prefix, object);
}

Bytes PhraseKeys::wrapKey() const { return copyOf(wrap_); }

void PhraseKeys::wipe() noexcept {
    signer_.reset();
    wrap_.reset();
}

// The id is taken from signer_, not from the parameter, which has been moved from by then; signer_
// must stay declared before id_.
DeviceKey::DeviceKey(HybridSigner signer) : signer_(std::move(signer)), id_(DeviceID::of(signer_.fingerprint())) {}

// Both halves come from fresh random bytes, not from a login or password, so the same key can only
// come back through rebuild() with the stored scalar and seed.
DeviceKey DeviceKey::generate() {
    Record record;
    Bytes& r = record.keep(Backend::random(40));
    Bytes& d = record.keep(Backend::p256Scalar(r));
    Bytes& xi = record.keep(Backend::random(32));
    return DeviceKey(HybridSigner(KeyRole::device, d, xi));
}

DeviceKey DeviceKey::rebuild(ByteView d, ByteView xi) { return DeviceKey(HybridSigner(KeyRole::device, d, xi)); }

HybridSignature DeviceKey::sign(ByteView prefix, const CanonicalValue& object) const {
    return signer_.sign(prefix, object);
}

namespace KeyWrap {

namespace {

// The copy functions return empty bytes after wipe() instead of throwing. Checking isWiped() first
// keeps an empty key from reaching seal or open.
template <typename Keys>
Bytes wrappingKey(const Keys& keys, Bytes (Keys::*copy)() const) {
    if (keys.isWiped()) throw WireError::locked;
    return (keys.*copy)();
}

}  // namespace

Bytes seal(const AccountKey& accountKey, const PasswordKeys& password, std::string_view login) {
    Bytes key = wrappingKey(password, &PasswordKeys::vaultKey);
    // Declared after key, so it is destroyed first, while the bytes it refers to still exist.
    WipeOnExit guard{key};
    return seal(accountKey, key, login, WrapPurpose::pw);
}

Bytes seal(const AccountKey& accountKey, const PhraseKeys& phrase, std::string_view login) {
    Bytes key = wrappingKey(phrase, &PhraseKeys::wrapKey);
    WipeOnExit guard{key};
    return seal(accountKey, key, login, WrapPurpose::seed);
}

AccountKey open(ByteView wrap, const PasswordKeys& password, std::string_view login) {
    Bytes key = wrappingKey(password, &PasswordKeys::vaultKey);
    WipeOnExit guard{key};
    return open(wrap, key, login, WrapPurpose::pw);
}

AccountKey open(ByteView wrap, const PhraseKeys& phrase, std::string_view login) {
    Bytes key = wrappingKey(phrase, &PhraseKeys::wrapKey);
    WipeOnExit guard{key};
    return open(wrap, key, login, WrapPurpose::seed);
}

}  // namespace KeyWrap

}  // namespace qel
