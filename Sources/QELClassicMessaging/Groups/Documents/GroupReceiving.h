#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetterKeys.h"
#include "QELClassicMessaging/Groups/Documents/GroupRecordBody.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// A received record to store and show.
struct GroupShownRecord {
    std::string id;      // the message id, 32 lower-case hex digits
    std::string author;  // the sender's login
    GroupJSON body;      // the record body
    std::uint64_t timeMS = 0;  // the letter's time, held to at most five minutes ahead

    friend bool operator==(const GroupShownRecord&, const GroupShownRecord&) = default;
};

// What a received group letter is.
struct GroupLetterOutcome {
    enum class Kind {
        parked,    // the server lists the sender, the roster does not vouch yet: hold it
        shown,     // a record to store and show
        meta,      // a service letter for the group rules
        notOurs,   // not for a group in which this account holds a member seat
        oldSeat,   // the seat does not use signed rosters
        wait,      // a fact is missing: fetch it and try again
        rejected,  // fails a check: drop it
        quiet,     // valid, but asks not to be recorded
    };

    Kind kind = Kind::rejected;
    std::string reason;                    // parked: "mismatch" or "unknown"
    std::optional<GroupShownRecord> shown;  // shown
    std::optional<GroupJSON> payload;       // meta
    std::optional<GroupLetterOpened> opened;  // meta

    static GroupLetterOutcome of(Kind kind) { return GroupLetterOutcome{kind, {}, {}, {}, {}}; }
    static GroupLetterOutcome parkedFor(std::string reason) {
        return GroupLetterOutcome{Kind::parked, std::move(reason), {}, {}, {}};
    }

    friend bool operator==(const GroupLetterOutcome&, const GroupLetterOutcome&) = default;
};

// The server's answer for a login's signing keys.
struct GroupServerKeys {
    enum class Kind { keys, unknown, wait };
    Kind kind = Kind::unknown;
    std::optional<GroupLetterKeys> keys;

    static GroupServerKeys announced(GroupLetterKeys keys) { return {Kind::keys, std::move(keys)}; }
    static GroupServerKeys of(Kind kind) { return {kind, std::nullopt}; }

    friend bool operator==(const GroupServerKeys&, const GroupServerKeys&) = default;
};

// The server's record of a member; only the state "member" counts.
struct GroupPlace {
    std::optional<std::string> role;
    std::optional<std::string> state;

    friend bool operator==(const GroupPlace&, const GroupPlace&) = default;
};

// The fingerprint a seat accepts for a member, or why none is.
struct GroupSeatFingerprint {
    std::optional<std::string> fingerprint;
    std::optional<std::string> withheld;  // "unconfirmed", "mismatch" or "changed"

    friend bool operator==(const GroupSeatFingerprint&, const GroupSeatFingerprint&) = default;
};

// Deciding what a received group letter is, and the seat readers the group
// rules share. Pure and synchronous; the functions passed in are called on
// the caller's thread, zero or more times.
namespace GroupReceiving {

using Keys = std::function<GroupServerKeys(const std::string& login)>;
using Place = std::function<std::optional<GroupPlace>(const std::string& login)>;

// Whether the seat uses signed rosters: its "features" names
// "group-roster-1" (inside a string, as a list element or as an object key).
bool isSigned(const GroupJSON* seat) noexcept;
// The roster state of a signed seat; none for a missing or unsigned seat.
std::optional<GroupRosterState> state(const GroupJSON* seat);
// The seat's epoch secrets from its "secrets" object; members whose key is
// not a decimal 32-bit number or whose value is not even-length hex are
// skipped, a later member of an epoch replaces an earlier one.
GroupEpochSecrets secrets(const GroupJSON& seat);
// The fingerprint the seat accepts for `login`, given the user's pin of that
// member (none when not a contact).
GroupSeatFingerprint seatFingerprint(const GroupJSON* seat, std::string_view login,
                                     const std::optional<GroupPin>& pin);

// Opens `blob` with the seat's secrets, accepting the sender's announced
// keys only when their fingerprint is the roster's, and decides what it is.
// Throws only errors of the opening that are neither a key lookup nor a
// GroupCryptoRefusal (a caller treats them as rejected).
GroupLetterOutcome receive(std::optional<std::string_view> group, std::optional<std::string_view> sender,
                           ByteView blob, const GroupJSON* seat, std::uint64_t nowMS, const Keys& keys,
                           const Place& place);

}  // namespace GroupReceiving

}  // namespace qel
