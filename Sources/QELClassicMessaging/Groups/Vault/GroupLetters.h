#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// The first roster and the seat of a new group.
namespace GroupCreating {

// The creator as owner, then each given (login, fingerprint) as a member; a
// later pair for a login already present replaces its record.
GroupRosterSnapshot snapshot(std::string_view me, std::string_view fingerprint,
                             const std::vector<std::pair<std::string, std::string>>& given);
// Throws GroupRosterRefusal format or author.
GroupJSON seat(std::string_view group, std::string_view title, std::string_view me, std::string_view fingerprint,
               std::string_view secret, const GroupRosterSnapshot& snapshot);

}  // namespace GroupCreating

// The payloads leaders send: the direct "group-invite" and "group-key"
// letters, and the group's service letters, file posts and reactions. The
// builders check nothing and never fail.
namespace GroupLetters {

GroupJSON invitation(std::string_view group, std::int64_t epoch, std::string_view secret, std::string_view title,
                     const GroupRosterSnapshot& snapshot);
GroupJSON key(std::string_view group, std::int64_t epoch, std::string_view secret, const GroupRosterStored& roster);
GroupJSON roster(const GroupRosterSnapshot& snapshot, const std::vector<std::string>& left,
                 const std::optional<std::string>& answer);
GroupJSON title(std::string_view title);
// The document with "title" and then "renamed": true set in place.
GroupJSON titled(const GroupJSON& document, std::string_view title);
GroupJSON file(std::string_view name, std::int64_t size, std::string_view sha256, std::string_view key,
               std::string_view kind, std::string_view blob);
// Values that are not Unicode scalars are left out of "e".
GroupJSON reaction(std::string_view re, std::string_view a, const std::vector<std::uint32_t>& e);

}  // namespace GroupLetters

namespace GroupAnswering {

// A leader's roster letter for a member's question, or none.
std::optional<GroupJSON> answer(const GroupRosterState& kept, std::string_view me, const GroupJSON& ask);

}  // namespace GroupAnswering

}  // namespace qel
