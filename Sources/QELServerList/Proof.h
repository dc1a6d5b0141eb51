#pragma once

#include "QELServerList/Permit.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/Envelope.h"
#include "QELWire/Keys.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel {

// Two signed statements of one listed server that contradict each other:
// two votes with different request digests for one kind, name, epoch and
// "s", or two heads of one operation log that cannot lie on one chain.
// Anyone holding the list can check it; nothing is kept between checks.
class Proof {
public:
    enum class What { vote, fork };

    static constexpr std::size_t maxBytes = 327680;
    static constexpr std::size_t maxPath = 512;

    // WireError::size above maxBytes, the canonical reader's errors, then
    // the check: "invalid" for a wrong shape or statements that do not
    // contradict each other, "member" for a server that is not listed (with
    // a key, and for a double vote with the vote role), and the envelope
    // check's errors for a signature that does not verify.
    static Proof verify(ByteView bytes, std::span<const ServerEntry> servers);
    // The same for a proof given as a value; its encoding's errors pass on.
    static Proof verify(const CanonicalValue& value, std::span<const ServerEntry> servers);

    What what() const noexcept { return what_; }
    const std::string& server() const noexcept { return server_; }
    const Fingerprint& key() const noexcept { return key_; }
    const CanonicalValue& value() const noexcept { return value_; }
    const Bytes& bytes() const noexcept { return bytes_; }

    friend bool operator==(const Proof&, const Proof&) = default;

private:
    Proof(What what, std::string server, Fingerprint key, CanonicalValue value, Bytes bytes)
        : what_(what), server_(std::move(server)), key_(key), value_(std::move(value)), bytes_(std::move(bytes)) {}
    static Proof check(const CanonicalValue& value, Bytes bytes, std::span<const ServerEntry> servers);

    What what_;
    std::string server_;
    Fingerprint key_;
    CanonicalValue value_;
    Bytes bytes_;
};

std::string_view rawValue(Proof::What what) noexcept;
std::optional<Proof::What> proofWhat(std::string_view rawValue) noexcept;

// The servers-out body: for one list, the newest suspension permit of each
// listed server and the shortest proof against each listed server key,
// within a fixed size.
namespace ServersOut {

inline constexpr std::size_t maxBytes = 1048576;
// The encoding of the body with nothing in it.
inline constexpr std::size_t emptyBytes = 27;

// {"proofs": [...], "suspends": [...]}. Permits that do not verify under
// the list's service key, are not suspensions or name a server listed
// without a key are skipped, as are proofs against keys the list does not
// hold; what does not fit the size is left out. Only encoding errors throw.
CanonicalValue build(const ServerList& list, std::span<const Envelope> permits, std::span<const Proof> proofs);

}  // namespace ServersOut

}  // namespace qel
