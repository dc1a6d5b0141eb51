#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRefusal.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel {

// What taking a received roster into a seat gave.
struct GroupRosterTaken {
    std::optional<GroupRosterRefusal> refusal;
    std::optional<GroupRosterVerdict> verdict;
    bool changed = false;  // the kept roster's digest moved
    std::string title;     // the seat's title, empty when it has none

    friend bool operator==(const GroupRosterTaken&, const GroupRosterTaken&) = default;
};

// The vault after a take, with what it gave. The bytes hold the whole
// vault: they are wiped when the result goes, unless moved out.
struct GroupRosterTake {
    GroupRosterTake(Bytes vault_, std::optional<GroupRosterTaken> taken_)
        : vault(std::move(vault_)), taken(std::move(taken_)) {}
    GroupRosterTake(GroupRosterTake&&) noexcept = default;
    GroupRosterTake(const GroupRosterTake&) = delete;
    GroupRosterTake& operator=(const GroupRosterTake&) = delete;
    GroupRosterTake& operator=(GroupRosterTake&&) = delete;
    ~GroupRosterTake() { Secret::wipe(vault); }

    Bytes vault;
    std::optional<GroupRosterTaken> taken;
};

namespace GroupRosterTaking {

// The vault after a roster signed by `by` (fingerprint `fp`) was offered to
// the group's signed seat: the rules' new state kept, and the seat's
// "behind" mark cleared once the roster caught up with it. A refusal leaves
// the bytes as they were. No result without a signed seat. Throws
// GroupJSONError for a vault that is not an object and the vault's size
// error. Pure.
GroupRosterTake take(ByteView vault, std::string_view group, const GroupJSON& snapshot,
                     const std::optional<std::string>& answer, std::string_view by, std::string_view fp,
                     std::string_view me);

}  // namespace GroupRosterTaking

}  // namespace qel
