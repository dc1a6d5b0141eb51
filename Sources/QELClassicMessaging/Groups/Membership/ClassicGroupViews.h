#pragma once

#include "QELClassicMessaging/Groups/Store/GroupChatFile.h"
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// What becomes of one received group letter: settled (and acknowledged),
// refused as not authentic, left on the server for a later delivery, or held
// in the parked list with its reason and the seat's roster digest.
struct GroupLetterStep {
    enum class Kind { done, rejected, wait, park };
    Kind kind = Kind::done;
    std::string why;     // park
    std::string digest;  // park

    static GroupLetterStep of(Kind kind) { return {kind, {}, {}}; }
    static GroupLetterStep park(std::string why, std::string digest) {
        return {Kind::park, std::move(why), std::move(digest)};
    }
    friend bool operator==(const GroupLetterStep&, const GroupLetterStep&) = default;
};

// One row of the group list.
struct ClassicGroupSummary {
    std::string id;
    std::string title;
    std::optional<std::string> ended;
    std::optional<std::string> last;
    std::optional<std::int64_t> at;
    std::int64_t unread = 0;
    std::optional<std::int64_t> members;
    friend bool operator==(const ClassicGroupSummary&, const ClassicGroupSummary&) = default;
};

// One opened group: its records in file order and why it is over, or why
// the user may not post now.
struct ClassicGroupFeed {
    std::string group;
    std::string title;
    std::vector<ClassicGroupRecord> records;
    std::optional<std::string> ended;
    std::optional<std::string> blocked;
    friend bool operator==(const ClassicGroupFeed&, const ClassicGroupFeed&) = default;
};

// One member of a group as the members panel shows it.
struct ClassicGroupMember {
    std::string login;
    std::string role;    // "owner", "admin" or "member"
    std::string state;   // "invited" or "member"
    bool isSigned = false;  // listed in the group's signed roster
    friend bool operator==(const ClassicGroupMember&, const ClassicGroupMember&) = default;
};

// The member list of a group: the user's own role and the members by login.
struct ClassicGroupMembers {
    std::string role;
    std::vector<ClassicGroupMember> members;
    friend bool operator==(const ClassicGroupMembers&, const ClassicGroupMembers&) = default;
};

}  // namespace qel
