#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Membership/GroupServerInfo.h"

#include <optional>
#include <string>
#include <string_view>

namespace qel::GroupEvents {

// The server's view after one of its group events about `who`; the owner
// and the epoch stay.
GroupServerInfo follow(GroupServerInfo info, std::string_view what, const std::string& who,
                       const std::optional<std::string>& role);

// A signed seat after `login` left or was removed: the roster state without
// it and, while the user still leads, the login kept in "leaving" for the
// next roster; none when nothing changes or the seat is not signed.
std::optional<GroupJSON> departed(const GroupJSON& seat, std::string_view login, std::string_view me);

}  // namespace qel::GroupEvents
