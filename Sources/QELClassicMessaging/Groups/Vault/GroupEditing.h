#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRefusal.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// The result of a leader's roster edit: the new state (with this leader's
// own version as the accepted one), the new roster version, and the record
// of the edit kept under "mine".
struct GroupEdited {
    GroupRosterState state;
    GroupRosterSnapshot snapshot;
    GroupJSON mine;

    GroupEdited copy() const { return GroupEdited{state, snapshot, mine.copy()}; }

    friend bool operator==(const GroupEdited& a, const GroupEdited& b) {
        return a.state == b.state && a.snapshot == b.snapshot && a.mine == b.mine;
    }
};

// A refused edit with its ready text; equal when the texts are.
class GroupEditRefusal : public std::exception {
public:
    explicit GroupEditRefusal(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    friend bool operator==(const GroupEditRefusal& a, const GroupEditRefusal& b) noexcept {
        return a.message_ == b.message_;
    }

private:
    std::string message_;
};

// A leader's changes of the signed roster, checked and numbered on this
// device and run through the acceptance rules as a received roster would be.
namespace GroupEditing {

using Additions = std::vector<std::pair<std::string, GroupRosterRecord>>;
using Roles = std::vector<std::pair<std::string, std::string>>;

// Throws GroupRosterRefusal; the kept state is never changed.
GroupEdited edit(const GroupRosterState& kept, std::string_view group, std::string_view by, std::string_view fp,
                 const Additions& add, const std::vector<std::string>& drop, const Roles& role);
// The text shown for a refused edit; `role` when the edit changes roles.
std::string_view words(const GroupRosterRefusal& refusal, bool role) noexcept;
// The seat with the edit's state stored and its record merged into "mine".
GroupJSON issued(const GroupJSON& seat, const GroupEdited& edited, std::string_view me);
// The earlier record of edits merged with a new one; none when empty.
std::optional<GroupJSON> merged(const GroupJSON* earlier, const GroupJSON& next);

}  // namespace GroupEditing

}  // namespace qel
