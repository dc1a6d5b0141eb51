#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupRecordBody.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELClassicMessaging/Groups/Vault/GroupEditing.h"
#include "QELLetters/TrustRules.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// A key letter that was not sent because the member's keys are not the ones
// the roster names; the reason is "changed".
class GroupKeyRefused : public std::exception {
public:
    explicit GroupKeyRefused(std::string reason) : reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string reason_;
};

// One member a key letter goes to, with the fingerprint it is sealed to.
struct GroupKeyTarget {
    std::string login;
    std::string fingerprint;

    friend bool operator==(const GroupKeyTarget&, const GroupKeyTarget&) = default;
};

// A member whose key was withheld, and why: "unconfirmed", "mismatch" or
// "changed".
using GroupWithheld = std::pair<std::string, std::string>;

// The change of the signed roster that really changes something.
struct GroupEditPlan {
    GroupEditing::Additions add;
    std::vector<std::string> drop;
    GroupEditing::Roles role;

    friend bool operator==(const GroupEditPlan&, const GroupEditPlan&) = default;
};

// What a leader asks of a roster version: members to add with the
// fingerprint their letters are sealed to, members to drop, role changes,
// the letters to send (invitations, epoch keys, under `epoch` and `secret`;
// none without a secret), whether to issue a version that changes nothing,
// and the members to announce as gone.
struct GroupRosterChange {
    std::vector<GroupKeyTarget> add;
    std::vector<std::string> drop;
    GroupEditing::Roles role;
    std::vector<GroupKeyTarget> invite;
    std::vector<GroupKeyTarget> keys;
    std::int64_t epoch = 0;
    std::optional<PlainString> secret;  // 64 hex digits, wiped when released
    bool touch = false;
    std::vector<std::string> left;
};

namespace GroupLeading {

// The plan of an edit against the state's roster: additions that differ
// from the roster (a known member keeps its role), role changes that
// differ, removals of listed members. None when nothing changes and
// `touch` is off. Throws GroupEditRefusal when a role change names a login
// that is neither listed nor being added.
std::optional<GroupEditPlan> editPlan(const GroupRosterState& state, const std::vector<GroupKeyTarget>& add,
                                      const std::vector<std::string>& drop, const GroupEditing::Roles& role,
                                      bool touch);

// A fresh epoch secret: 32 bytes, each the lowest byte of its own 64-bit
// draw of the system's generator, as 64 lower-case hex digits.
PlainString secret();

// The user's own knowledge of a member's keys from the contact book; none
// without an entry or a pinned fingerprint.
std::optional<GroupPin> pin(const TrustRules::Contact& contact);

// The notices of withheld members: one per reason, in ascending order of
// the reasons, each naming that reason's logins. The last one is the one
// that stays.
std::vector<std::string> withheldNotices(const std::vector<GroupWithheld>& withheld);

// The seat's title when it is a string, else "".
std::string title(const GroupJSON& seat);

}  // namespace GroupLeading

namespace GroupEvents {

// The seat without those logins in "leaving" ("leaving" removed when it
// empties); none when none of them was there.
std::optional<GroupJSON> unmarked(const GroupJSON& seat, const std::vector<std::string>& logins);

}  // namespace GroupEvents

}  // namespace qel
