#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupRecordBody.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qel {

// The epoch and secret a group letter is sealed under.
struct GroupPostKey {
    std::uint32_t epoch = 0;
    Secret secret;
};

// Whether a member may post to a group now, and under which key: the newest
// secret held from the seat's current epoch on, never an older one.
namespace GroupPostGate {

using Pins = std::function<std::optional<GroupPin>(const std::string& login)>;

// The key to seal with, or the refusal to show. `quiet` is set for service
// letters, which keys never block. Never throws.
std::variant<GroupPostKey, ClassicGroupRefusal> check(const GroupJSON* seat, std::string_view me, bool quiet,
                                                      const Pins& pins);
// The other members whose roster key contradicts the user's verified pin,
// unless the user accepted that key; ascending.
std::vector<std::string> mismatched(const GroupJSON* seat, std::string_view me, const Pins& pins);

}  // namespace GroupPostGate

}  // namespace qel
