#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// The roster version a key letter was bound to while the seat's roster was
// older.
struct GroupBehind {
    std::int64_t oseq = 0;
    std::int64_t seq = 0;
    std::optional<std::string> digest;

    friend bool operator==(const GroupBehind&, const GroupBehind&) = default;
};

// The group part of the account vault: "groups" (one seat per group),
// "invites" (pending invitations) and "tombs" (groups left). Pure functions
// over the vault's text; every other top-level member is left as it is, in
// value and in place. A function that takes the vault's bytes gives back the
// very same bytes when nothing changed, so the caller stores only real
// changes.
namespace GroupVault {

inline constexpr std::int64_t invitesMax = 6;
inline constexpr std::int64_t invitesBy = 2;
inline constexpr std::int64_t inviteSeatsMax = 120;
inline constexpr std::int64_t vaultLimit = 262144;
inline constexpr std::int64_t sealOverhead = 28;
inline constexpr std::int64_t tombsMax = 32;
inline constexpr std::int64_t digestsMax = 16;
// Seconds (31 days) an older epoch secret and an unconfirmed offer stay.
inline constexpr std::int64_t keepSeconds = 2678400;

// The seat members that carry the signed roster state, in writing order.
inline constexpr std::array<std::string_view, 5> rosterKeys = {"owner", "charter", "roster", "own", "gone"};

// A change of one seat: the new seat, or none when there is nothing to write.
using SeatChange = std::function<std::optional<GroupJSON>(const GroupJSON& seat)>;

// The vault's top object. Throws GroupJSONError for text that is not JSON
// or whose top value is not an object.
GroupJSON read(ByteView vault);

// The bytes to store for an edited top object: the input bytes themselves
// when it equals the top object as read, else its compact text.
Bytes written(const GroupJSON& root, const GroupJSON& original, ByteView vault);

// The group's seat, or nothing.
const GroupJSON* seat(const GroupJSON& root, std::string_view group) noexcept;

// The vault with the group's seat replaced by what `change` gives; the input
// bytes when there is no seat or no change. Throws what reading throws and
// what `change` throws.
Bytes editSeat(ByteView vault, std::string_view group, const SeatChange& change);

// The seat with the roster state stored into it, this user's role and the
// state's digest as the newest of the ring.
GroupJSON putState(GroupJSON seat, const GroupRosterState& state, std::string_view me);

// The valid, distinct digests of a "digests" value, the last sixteen.
std::vector<std::string> ring(const GroupJSON* value);
// The ring with `digest` moved or added to its end, sixteen at most.
std::vector<std::string> held(const GroupJSON* value, std::string_view digest);

std::vector<std::string> leaving(const GroupJSON& seat);
std::optional<GroupBehind> behind(const GroupJSON& seat);
// Whether the seat was made by an older version, without a signed roster.
bool isOld(const GroupJSON* seat) noexcept;
// The highest held epoch not below `from`.
std::optional<std::int64_t> newest(const GroupJSON* seat, std::int64_t from) noexcept;

// Seat life. Times are whole seconds since 1970.

// The seat with the epoch's secret kept, older secrets retired once their
// successor is older than `keepSeconds`, and announcements, offers and offer
// times pruned; none when the seat holds another secret for the epoch.
std::optional<GroupJSON> keepSecret(const GroupJSON* seat, std::int64_t epoch, std::string_view secret,
                                    std::int64_t now);
// The seat after keeping the secret `sender` offered for the epoch; none
// without such an offer or when keeping refuses.
std::optional<GroupJSON> take(const GroupJSON* seat, std::int64_t epoch, std::string_view sender, std::int64_t now);
// The well-formed offers of one epoch, in ascending order of the senders.
std::vector<std::pair<std::string, Secret>> offers(const GroupJSON& seat, std::uint32_t epoch);

// The vault without the group's seat (declining); no tomb. Throws what
// reading throws.
Bytes droppedSeat(ByteView vault, std::string_view group);
// The vault without the group's seat and, for a signed seat whose state
// reads, with its tomb as the newest. Throws what reading throws.
Bytes gone(ByteView vault, std::string_view group);
// {"owner": [login, fp], "oseq", "seq"} and "by" when the charter is an
// admin's.
GroupJSON tombstone(const GroupRosterState& state);
// The tombs with the group's tomb last, the newest `tombsMax` kept.
GroupJSON bury(const GroupJSON* tombs, std::string_view group, GroupJSON tomb);

}  // namespace GroupVault

}  // namespace qel
