#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRefusal.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qel {

// One member of a roster: its role and its key fingerprint (64 lower-case
// hex digits, as GroupLetterKeys::fingerprint gives it).
struct GroupRosterRecord {
    std::string role;
    std::string fp;

    friend bool operator==(const GroupRosterRecord&, const GroupRosterRecord&) = default;
};

// Login to record, in ascending order of the logins' bytes.
using GroupRosterMembers = std::map<std::string, GroupRosterRecord>;

// One roster version as letters carry it.
struct GroupRosterSnapshot {
    std::int64_t oseq = 0;  // the charter number: the version of the leader set
    std::int64_t seq = 0;   // the version under that charter
    GroupRosterMembers members;

    // {"oseq": n, "seq": n, "members": {login: [role, fp], ...}}
    GroupJSON json() const;

    friend bool operator==(const GroupRosterSnapshot&, const GroupRosterSnapshot&) = default;
};

// The accepted roster a member keeps, with its signer and roster digest.
struct GroupRosterStored {
    std::int64_t oseq = 0;
    std::int64_t seq = 0;
    GroupRosterMembers members;
    std::string by;      // the leader who signed this version
    std::string digest;  // its roster digest, 64 lower-case hex digits

    GroupRosterSnapshot snapshot() const { return {oseq, seq, members}; }

    friend bool operator==(const GroupRosterStored&, const GroupRosterStored&) = default;
};

// What this member knows about the leader set in force.
struct GroupRosterCharter {
    std::int64_t oseq = 0;                // always the kept roster's oseq
    std::string from;                     // "owner", or the admin whose roster set it
    std::optional<std::int64_t> floor;    // a charter number claimed but not reached by the owner
    std::optional<std::string> ask;       // an open question to the owner, 32 hex digits

    friend bool operator==(const GroupRosterCharter&, const GroupRosterCharter&) = default;
};

// Names the kept roster by its numbers and digest.
struct GroupRosterReference {
    std::int64_t oseq = 0;
    std::int64_t seq = 0;
    std::string digest;

    friend bool operator==(const GroupRosterReference&, const GroupRosterReference&) = default;
};

// The version this member last issued as a leader: a whole copy, or a
// reference while it is the kept roster. Equal only within the same case.
struct GroupRosterOwn {
    std::variant<GroupRosterSnapshot, GroupRosterReference> value;

    static GroupRosterOwn whole(GroupRosterSnapshot snapshot) { return {std::move(snapshot)}; }
    static GroupRosterOwn reference(std::int64_t oseq, std::int64_t seq, std::string digest) {
        return {GroupRosterReference{oseq, seq, std::move(digest)}};
    }
    const GroupRosterSnapshot* wholeValue() const noexcept { return std::get_if<GroupRosterSnapshot>(&value); }
    const GroupRosterReference* referenceValue() const noexcept {
        return std::get_if<GroupRosterReference>(&value);
    }

    friend bool operator==(const GroupRosterOwn&, const GroupRosterOwn&) = default;
};

// The roster state of one group, kept in its seat.
struct GroupRosterState {
    std::string owner;
    std::string ownerFP;
    GroupRosterCharter charter;
    GroupRosterStored roster;
    std::optional<GroupRosterOwn> own;
    // Leaders who left, each with the charter number its departure was
    // recorded under: their signatures count under no charter up to it.
    std::map<std::string, std::int64_t> gone;

    // Reads the state from a seat object (members it does not name are
    // ignored); none when any part is missing, malformed or inconsistent.
    // Never throws.
    static std::optional<GroupRosterState> fromJSON(const GroupJSON& seat);

    // The five seat members "owner", "charter", "roster", "gone" and, when
    // present, "own", in this order.
    GroupJSON json() const;

    friend bool operator==(const GroupRosterState&, const GroupRosterState&) = default;
};

// The four values by which two roster versions are ordered.
struct GroupRosterRank {
    std::int64_t oseq = 0;
    std::int64_t seq = 0;
    std::string by;
    std::string digest;

    friend bool operator==(const GroupRosterRank&, const GroupRosterRank&) = default;
};

// The roster version a group key letter is bound to.
struct GroupRosterBinding {
    std::int64_t oseq = 0;
    std::int64_t seq = 0;
    std::string digest;

    friend bool operator==(const GroupRosterBinding&, const GroupRosterBinding&) = default;
};

// The roster model: readers, digests and (GroupRosterRules.h) the rules.
// Pure functions of values.
namespace GroupRoster {

inline constexpr std::array<std::string_view, 3> roles = {"owner", "admin", "member"};
inline constexpr std::array<std::string_view, 2> leaderRoles = {"owner", "admin"};
inline constexpr std::size_t maxMembers = 100;
inline constexpr std::int64_t numberMax = 2147483647;
inline constexpr std::string_view feature = "group-roster-1";

// The snapshot a roster document holds; throws GroupRosterRefusal format
// for every fault.
GroupRosterSnapshot parse(const GroupJSON& document);

// 3 to 20 bytes: a to z first, then a to z, 0 to 9 or "_". Nothing trimmed.
bool isLogin(std::string_view text) noexcept;
// Exactly `length` bytes, each 0 to 9 or a to f.
bool isHex(std::string_view text, std::size_t length) noexcept;

// The members whose role is a leader role.
GroupRosterMembers leaders(const GroupRosterMembers& members);

// The roster text: the sorted compact form of {"by", "group", "members",
// "oseq", "seq"}; its digest names one signed version.
std::string hashed(std::string_view group, const GroupRosterSnapshot& snapshot, std::string_view by);
std::string digest(std::string_view group, const GroupRosterSnapshot& snapshot, std::string_view by);

// The charter text: the sorted compact ASCII form of {"leaders", "oseq"};
// its digest names a leader set.
std::string charterHashed(const GroupRosterSnapshot& snapshot);
std::string charterDigest(const GroupRosterSnapshot& snapshot);

// SHA-256 of the text's bytes as 64 lower-case hex digits.
std::string sha256Hex(std::string_view text);

// This member's own issued version as a snapshot: the whole copy, or the
// kept roster when the reference names it by digest; otherwise none.
std::optional<GroupRosterSnapshot> ownSnapshot(const GroupRosterState& state);

}  // namespace GroupRoster

}  // namespace qel
