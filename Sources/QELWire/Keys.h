#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// What a hybrid public key is for. One key pair has a different fingerprint
// under each role.
enum class KeyRole { server, service, password, phrase, device, persona, release };

inline constexpr std::array<KeyRole, 7> allKeyRoles = {
    KeyRole::server, KeyRole::service, KeyRole::password, KeyRole::phrase,
    KeyRole::device, KeyRole::persona, KeyRole::release,
};

// "server", "service", ...
std::string_view rawValue(KeyRole role) noexcept;
// The role with that raw value, matched exactly.
std::optional<KeyRole> keyRole(std::string_view rawValue) noexcept;
// The role's fingerprint label: its text, then one zero byte.
const Bytes& prefix(KeyRole role);

// A hybrid public signing key: a P-256 SubjectPublicKeyInfo with an
// uncompressed point and an ML-DSA-87 public key.
class KeyObject {
public:
    static constexpr std::size_t spkiLength = 91;
    static constexpr std::size_t mldsaLength = 2592;
    // DER header of a named-curve P-256 key, then the uncompressed-point marker.
    static constexpr std::array<std::uint8_t, 27> spkiPrefix = {
        0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
        0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04,
    };

    // Checks the lengths and the SPKI header; WireError::format otherwise.
    KeyObject(Bytes spki, Bytes mldsa);
    // Reads {"ecdsa": Base64 of spki, "mldsa": Base64 of mldsa}; WireError::format otherwise.
    explicit KeyObject(const CanonicalValue& canonical);

    const Bytes& spki() const noexcept { return spki_; }
    const Bytes& mldsa() const noexcept { return mldsa_; }
    CanonicalValue canonical() const;

    friend bool operator==(const KeyObject&, const KeyObject&) = default;

private:
    Bytes spki_;
    Bytes mldsa_;
};

// SHA-256 over a role's label and both halves of a key.
class Fingerprint {
public:
    static constexpr std::size_t length = 32;

    // WireError::backend when hashing fails.
    static Fingerprint of(KeyRole role, const KeyObject& key);
    // Exactly 32 bytes, else WireError::format.
    static Fingerprint fromBytes(ByteView bytes);
    // Exactly 64 lower-case hex digits, else WireError::format.
    static Fingerprint fromHex(std::string_view hex);

    const std::array<std::uint8_t, length>& bytes() const noexcept { return bytes_; }
    std::string hex() const;

    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
    // Byte order.
    friend auto operator<=>(const Fingerprint&, const Fingerprint&) = default;

private:
    Fingerprint() = default;
    std::array<std::uint8_t, length> bytes_{};
};

// A short device name: the first 8 bytes of SHA-256 over the label
// "yelto-device-id-2", a zero byte and a device key's fingerprint.
class DeviceID {
public:
    static constexpr std::size_t length = 8;

    // WireError::backend when hashing fails.
    static DeviceID of(const Fingerprint& fp);
    // Exactly 16 lower-case hex digits, else WireError::format.
    static DeviceID fromHex(std::string_view hex);
    // The label text and its zero byte, 18 bytes.
    static const Bytes& prefix();

    const std::array<std::uint8_t, length>& bytes() const noexcept { return bytes_; }
    std::string hex() const;

    friend bool operator==(const DeviceID&, const DeviceID&) = default;
    friend auto operator<=>(const DeviceID&, const DeviceID&) = default;

private:
    DeviceID() = default;
    std::array<std::uint8_t, length> bytes_{};
};

}  // namespace qel

template <>
struct std::hash<qel::Fingerprint> {
    std::size_t operator()(const qel::Fingerprint& fp) const noexcept {
        std::size_t h = 0;
        for (std::size_t i = 0; i < sizeof(std::size_t); ++i) h = (h << 8) | fp.bytes()[i];
        return h;
    }
};

template <>
struct std::hash<qel::DeviceID> {
    std::size_t operator()(const qel::DeviceID& id) const noexcept {
        std::size_t h = 0;
        for (std::size_t i = 0; i < sizeof(std::size_t) && i < qel::DeviceID::length; ++i) {
            h = (h << 8) | id.bytes()[i];
        }
        return h;
    }
};
