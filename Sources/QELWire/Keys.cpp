/*
 * Holds the key pair, the names and labels of its roles, and the identifiers hashed from it. A
 * role's label, the ECDSA part and the ML-DSA part hash to a Fingerprint; a second label and that
 * fingerprint hash to a DeviceID, so the role reaches the device identifier as well. Wrong shapes
 * and lengths are refused on construction with WireError::format.
 */
#include "QELWire/Keys.h"

#include "QELWire/Binary.h"
#include "QELWire/Detail/Label.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"

#include <algorithm>
#include <utility>

namespace qel {

namespace {

// These texts are hashed into fingerprints: changing one changes every fingerprint under that
// role, and two equal ones would make those roles indistinguishable.
std::string_view labelText(KeyRole role) noexcept {
    switch (role) {
    case KeyRole::server: return "Yelto-server-key-v1";
    case KeyRole::service: return "Yelto-service-key-v1";
    case KeyRole::password: return "Yelto-password-key-v1";
    case KeyRole::phrase: return "Yelto-phrase-key-v1";
    case KeyRole::device: return "Yelto-device-key-v1";
    case KeyRole::persona: return "Yelto-PQ-identity-v2";
    case KeyRole::release: return "Yelto-release-v1";
    }
    return {};
}

// Base64 of a member that must be a string; WireError::format otherwise.
Bytes base64Member(const CanonicalValue& object, std::string_view name) {
    const CanonicalValue* member = object[name];
    if (member == nullptr || member->stringValue() == nullptr) throw WireError::format;
    return Base64::decode(*member->stringValue());
}

}  // namespace

// keyRole reads roles back through these names, so they must stay distinct.
std::string_view rawValue(KeyRole role) noexcept {
    switch (role) {
    case KeyRole::server: return "server";
    case KeyRole::service: return "service";
    case KeyRole::password: return "password";
    case KeyRole::phrase: return "phrase";
    case KeyRole::device: return "device";
    case KeyRole::persona: return "persona";
    case KeyRole::release: return "release";
    }
    return {};
}

// The match is exact, case included; an unknown name gives nullopt.
std::optional<KeyRole> keyRole(std::string_view raw) noexcept {
    for (KeyRole role : allKeyRoles) {
        if (rawValue(role) == raw) return role;
    }
    return std::nullopt;
}

// Labels are stored in the order of allKeyRoles but fetched by the role's numeric value, so that
// array must list the roles in enumerator order, starting at 0. The reference stays valid, as the
// array is built once and kept.
const Bytes& prefix(KeyRole role) {
    static const std::array<Bytes, allKeyRoles.size()> labels = [] {
        std::array<Bytes, allKeyRoles.size()> all;
        for (std::size_t i = 0; i < allKeyRoles.size(); ++i) all[i] = detail::terminatedLabel(labelText(allKeyRoles[i]));
        return all;
    }();
    return labels[static_cast<std::size_t>(role)];
}

KeyObject::KeyObject(Bytes spki, Bytes mldsa) : spki_(std::move(spki)), mldsa_(std::move(mldsa)) {
    // Size goes first, so the prefix is compared only on a buffer of the full length.
    if (spki_.size() != spkiLength || !std::equal(spkiPrefix.begin(), spkiPrefix.end(), spki_.begin())) {
        throw WireError::format;
    }
    if (mldsa_.size() != mldsaLength) throw WireError::format;
}

// The lambda lets the shape be checked before any member is decoded. Two members in all and two
// required names leave no room for others; the inner constructor then checks the lengths.
KeyObject::KeyObject(const CanonicalValue& canonical)
    : KeyObject([&] {
          const CanonicalValue::Object* object = canonical.objectValue();
          if (object == nullptr || object->size() != 2) throw WireError::format;
          return KeyObject(base64Member(canonical, "ecdsa"), base64Member(canonical, "mldsa"));
      }()) {}

CanonicalValue KeyObject::canonical() const {
    return CanonicalValue::Object{
        {"ecdsa", Base64::encode(spki_)},
        {"mldsa", Base64::encode(mldsa_)},
    };
}

// The order of the three parts is fixed by existing fingerprints. Both key parts have a constant
// length, so no separators are needed between them.
Fingerprint Fingerprint::of(KeyRole role, const KeyObject& key) {
    const Bytes& label = prefix(role);
    Bytes input;
    input.reserve(label.size() + key.spki().size() + key.mldsa().size());
    input.insert(input.end(), label.begin(), label.end());
    input.insert(input.end(), key.spki().begin(), key.spki().end());
    input.insert(input.end(), key.mldsa().begin(), key.mldsa().end());
    return fromBytes(WireHash::sha256(input));
}

Fingerprint Fingerprint::fromBytes(ByteView bytes) {
    // Any other length is refused, so the copy fills the array exactly.
    if (bytes.size() != length) throw WireError::format;
    Fingerprint fp;
    std::copy(bytes.begin(), bytes.end(), fp.bytes_.begin());
    return fp;
}

Fingerprint Fingerprint::fromHex(std::string_view hex) { return fromBytes(Hex::decode(hex, length)); }

std::string Fingerprint::hex() const { return Hex::encode(bytes_); }

DeviceID DeviceID::of(const Fingerprint& fp) {
    // A copy, since prefix() hands out a shared constant that must not grow.
    Bytes input = prefix();
    input.insert(input.end(), fp.bytes().begin(), fp.bytes().end());
    const Bytes digest = WireHash::sha256(input);
    DeviceID id;
    // Only the first `length` bytes of the digest are kept as the identifier.
    std::copy_n(digest.begin(), length, id.bytes_.begin());
    return id;
}

DeviceID DeviceID::fromHex(std::string_view hex) {
    const Bytes bytes = Hex::decode(hex, length);
    DeviceID id;
    std::copy(bytes.begin(), bytes.end(), id.bytes_.begin());
    return id;
}

const Bytes& DeviceID::prefix() {
    static const Bytes label = detail::terminatedLabel("yelto-device-id-2");
    return label;
}

std::string DeviceID::hex() const { return Hex::encode(bytes_); }

}  // namespace qel
