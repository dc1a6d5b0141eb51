#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/Keys.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// What a listed server is for. The raw values are the case names, and the
// order of allServerRoles is also the byte order of those names.
enum class ServerRole { account, meet, relay, spare, updates, vote };

inline constexpr std::array<ServerRole, 6> allServerRoles = {
    ServerRole::account, ServerRole::meet, ServerRole::relay,
    ServerRole::spare, ServerRole::updates, ServerRole::vote,
};

std::string_view rawValue(ServerRole role) noexcept;
// The role with exactly that raw value (case-sensitive).
std::optional<ServerRole> serverRole(std::string_view rawValue) noexcept;

// Text rules shared by the list and the permits.
namespace ListText {
// 1 to 16 bytes of 0-9, a-z and "-", and not "self".
bool isServerID(std::string_view text) noexcept;
// A dotted IPv4 address (four all-digit labels) or a lower-case DNS name of
// at most 253 bytes whose last label is not all digits.
bool isHost(std::string_view text) noexcept;
// A present array of at most 4 distinct integers 1-65535, kept in order;
// WireError::format otherwise.
std::vector<std::uint16_t> ports(const CanonicalValue* value);
}  // namespace ListText

// Names carried in signed records: 1 to 64 Unicode scalars.
namespace SignedName {
inline constexpr std::size_t maxLength = 64;
bool isValid(std::string_view text) noexcept;
}  // namespace SignedName

// One server of a list, as checked by its reader.
class ServerEntry {
public:
    static constexpr std::size_t maxPorts = 4;
    static constexpr std::size_t maxPins = 8;

    // Validates one element of "servers"; WireError::format, or the error
    // of the key reader, otherwise.
    explicit ServerEntry(const CanonicalValue& listed);

    const std::string& id() const noexcept { return id_; }
    const std::string& host() const noexcept { return host_; }
    const std::vector<std::uint16_t>& accountPorts() const noexcept { return accountPorts_; }
    const std::vector<std::uint16_t>& peerPorts() const noexcept { return peerPorts_; }
    const std::vector<std::string>& pins() const noexcept { return pins_; }
    const std::vector<ServerRole>& roles() const noexcept { return roles_; }
    const std::optional<KeyObject>& key() const noexcept { return key_; }
    const std::optional<Fingerprint>& keyFingerprint() const noexcept { return keyFingerprint_; }
    bool neutral() const noexcept { return neutral_; }
    bool connect() const noexcept { return connect_; }

    bool has(ServerRole role) const noexcept;
    // The digest of each pin, in order.
    std::vector<Bytes> pinDigests() const;
    // The entry written back as the object it was read from.
    CanonicalValue canonical() const;
    // This entry as far as a newer entry for the same server still allows
    // it: the pins and roles both hold (in this entry's order), and connect
    // only when both do. Everything else is this entry's.
    ServerEntry narrowed(const ServerEntry& newer) const;

    friend bool operator==(const ServerEntry&, const ServerEntry&) = default;

private:
    std::string id_;
    std::string host_;
    std::vector<std::uint16_t> accountPorts_;
    std::vector<std::uint16_t> peerPorts_;
    std::vector<std::string> pins_;
    std::vector<ServerRole> roles_;
    std::optional<KeyObject> key_;
    std::optional<Fingerprint> keyFingerprint_;
    bool neutral_ = false;
    bool connect_ = false;
};

// A checked server list with its exact canonical bytes and its fingerprint,
// SHA-256 over the list label and those bytes.
class ServerList {
public:
    static constexpr std::size_t maxBytes = 98304;
    static constexpr std::size_t maxServers = 16;

    // WireError::size above maxBytes (before parsing), the canonical
    // reader's errors, then WireError::format for a list breaking a rule.
    static ServerList parse(ByteView bytes);
    // Encodes the value first; WireError::size when that is too long.
    explicit ServerList(const CanonicalValue& canonical);

    std::int64_t seq() const noexcept { return seq_; }
    std::int64_t issued() const noexcept { return issued_; }
    const std::vector<ServerEntry>& servers() const noexcept { return servers_; }
    const std::optional<KeyObject>& service() const noexcept { return service_; }
    const std::optional<Fingerprint>& serviceFingerprint() const noexcept { return serviceFingerprint_; }
    const Bytes& canonical() const noexcept { return canonical_; }
    const Bytes& fingerprint() const noexcept { return fingerprint_; }

    // Entries whose roles hold vote.
    std::size_t voters() const noexcept;
    // The first entry with that id.
    const ServerEntry* server(std::string_view id) const noexcept;
    // The first 10 fingerprint bytes in upper-case hex, groups of 4 joined by "-".
    std::string shortCode() const;
    // The list written back as a value; its encoding is canonical().
    CanonicalValue value() const;

    friend bool operator==(const ServerList&, const ServerList&) = default;

private:
    ServerList(const CanonicalValue& value, Bytes bytes);

    std::int64_t seq_ = 0;
    std::int64_t issued_ = 0;
    std::vector<ServerEntry> servers_;
    std::optional<KeyObject> service_;
    std::optional<Fingerprint> serviceFingerprint_;
    Bytes canonical_;
    Bytes fingerprint_;
};

}  // namespace qel
