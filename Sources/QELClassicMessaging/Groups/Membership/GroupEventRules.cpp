// How a server group event changes the cached view and a departure the seat.
#include "QELClassicMessaging/Groups/Membership/GroupEventRules.h"

#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"

#include <algorithm>
#include <set>

namespace qel::GroupEvents {

// Turns one group event into new data without keeping any state. The server view comes in by
// value, is edited and handed back, and an event word that matches no branch returns it as it
// came. The seat is never edited in place: a copy collects the changes and is compared with the
// original at the end.
GroupServerInfo follow(GroupServerInfo info, std::string_view what, const std::string& who,
                       const std::optional<std::string>& role) {
    if (what == "invited") {
        info.members.insert_or_assign(who, GroupPlace{"member", "invited"});
    } else if (what == "joined") {
        const auto known = info.members.find(who);
        // An invited login raised to admin keeps that role on joining: {admin, invited} becomes
        // {admin, member}. A login not seen before joins as a plain member.
        std::optional<std::string> kept = known != info.members.end() ? known->second.role : std::nullopt;
        info.members.insert_or_assign(who, GroupPlace{kept.value_or("member"), "member"});
    } else if (what == "declined" || what == "left" || what == "removed") {
        info.members.erase(who);
    } else if (what == "role") {
        const auto known = info.members.find(who);
        // An unknown login, a missing role or any role but these two, "owner" included, changes
        // nothing.
        if (known != info.members.end() && role && (*role == "admin" || *role == "member")) known->second.role = role;
    }
    return info;
}

std::optional<GroupJSON> departed(const GroupJSON& seat, std::string_view login, std::string_view me) {
    if (!GroupReceiving::isSigned(&seat)) return std::nullopt;
    const std::optional<GroupRosterState> state = GroupRosterState::fromJSON(seat);
    if (!state) return std::nullopt;
    const GroupRosterState after = GroupRoster::depart(*state, login);
    GroupJSON next = seat.copy();
    if (!(after == *state)) next = GroupVault::putState(std::move(next), after, me);
    const bool listed = state->roster.members.contains(std::string(login));
    // Membership is read from the state before the departure, since the new one no longer shows
    // it, but leadership from the state after.
    if (listed && login != state->owner && GroupRoster::leader(after, me)) {
        std::set<std::string> leaving;
        for (const std::string& kept : GroupVault::leaving(seat)) leaving.insert(kept);
        // The set keeps the names unique and sorted, so handling the same departure twice gives an
        // equal array.
        leaving.insert(std::string(login));
        GroupJSON::Items items;
        for (const std::string& name : leaving) items.push_back(GroupJSON::string(name));
        next = std::move(next).setting("leaving", GroupJSON::array(std::move(items)));
    }
    if (next == seat) return std::nullopt;
    return next;
}

}  // namespace qel::GroupEvents
