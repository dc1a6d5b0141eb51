#pragma once

#include "QELServerList/ServerList.h"
#include "QELWire/Envelope.h"
#include "QELWire/Keys.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qel {

// A verified list and when it was first seen; no time for the list built
// into the application, which is in force at once.
struct ListSighting {
    ServerList list;
    std::optional<std::int64_t> seen;
};

// The figures that follow from the number of voting servers v: f faulty
// voters tolerated, q voters that must stay usable, r, and s servers that
// may be suspended at once.
struct Quorum {
    std::int64_t v = 0;
    std::int64_t f = 0;
    std::int64_t q = 0;
    std::int64_t r = 0;
    std::int64_t s = 0;

    // Nothing for no voters.
    static std::optional<Quorum> of(std::int64_t voters) noexcept;

    friend bool operator==(const Quorum&, const Quorum&) = default;
};

// The list in force at one time and the servers that may be used: newer
// lists wait a number of days, but every way in which they are stricter
// applies at once; quarantined keys and suspended servers are left out.
// Computed afresh from the history each time; nothing is kept.
class EffectiveList {
public:
    static constexpr std::int64_t secondsPerDay = 86400;

    // WireError::format for two sightings of one seq with different lists;
    // a failure to fingerprint the service key passes through.
    static EffectiveList compute(std::span<const ListSighting> history, std::int64_t now, std::int64_t delayDays,
                                 const std::unordered_set<Fingerprint>& quarantined,
                                 std::span<const Envelope> permits);

    // The ids the usable suspend permits take out, ascending by bytes.
    // Permits that do not verify, have run out, name no usable server or
    // would leave too few voters or no account server are skipped.
    static std::vector<std::string> suspensions(std::span<const ServerEntry> servers, const KeyObject& service,
                                                const std::optional<Quorum>& quorum,
                                                std::span<const Envelope> permits, std::int64_t now);

    const std::optional<std::int64_t>& seq() const noexcept { return seq_; }
    const std::vector<std::int64_t>& pending() const noexcept { return pending_; }
    const std::optional<ServerList>& list() const noexcept { return list_; }
    const std::vector<ServerEntry>& servers() const noexcept { return servers_; }
    const std::optional<KeyObject>& service() const noexcept { return service_; }
    const std::optional<Fingerprint>& serviceFingerprint() const noexcept { return serviceFingerprint_; }
    const std::optional<Quorum>& quorum() const noexcept { return quorum_; }
    const std::vector<std::string>& suspended() const noexcept { return suspended_; }

    // The usable servers with the vote role, in order.
    std::vector<ServerEntry> voters() const;
    const ServerEntry* server(std::string_view id) const noexcept;

    friend bool operator==(const EffectiveList&, const EffectiveList&) = default;

private:
    std::optional<std::int64_t> seq_;
    std::vector<std::int64_t> pending_;
    std::optional<ServerList> list_;
    std::vector<ServerEntry> servers_;
    std::optional<KeyObject> service_;
    std::optional<Fingerprint> serviceFingerprint_;
    std::optional<Quorum> quorum_;
    std::vector<std::string> suspended_;
};

}  // namespace qel
