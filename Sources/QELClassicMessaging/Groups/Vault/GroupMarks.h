#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// The marks in a leader's seat that carry a key renewal between its steps
// ("rekey", "rekey_after", "next", "yields"), the leader's own offer, and
// the members whose letters are withheld ("withheld"). Pure rules; a result
// of none means that nothing is to be written. Times are whole seconds.
namespace GroupMarks {

// The seat marked for renewal; none unless this user is a leader of a
// signed group.
std::optional<GroupJSON> renewal(const GroupJSON& seat, std::optional<std::int64_t> epoch, std::int64_t now);
// The seat with the renewal put off until `now` + `wait`.
GroupJSON putOff(const GroupJSON& seat, std::int64_t now, std::int64_t wait = 5);
// The seat without the renewal marks; none when its mark is not `mark`.
std::optional<GroupJSON> renewed(const GroupJSON& seat, std::int64_t mark);
// The seat with its plan for `epoch` kept while every login it reached is
// still among `seats`, else a fresh plan.
GroupJSON plan(const GroupJSON& seat, std::int64_t epoch, const std::set<std::string>& seats, std::string_view secret);
// The seat with `logins` added to the plan's recipients; none when the plan
// is not for `secret`.
std::optional<GroupJSON> sent(const GroupJSON& seat, std::string_view secret, const std::vector<std::string>& logins);
// The seat with the leader's own offer recorded like a received one.
GroupJSON ownOffer(const GroupJSON& seat, std::int64_t epoch, std::string_view me, std::string_view secret,
                   std::int64_t now);
// The seat after the server accepted the leader's epoch: own offer gone,
// secret kept, plan dropped.
GroupJSON announcedByMe(const GroupJSON& seat, std::int64_t epoch, std::string_view me, std::string_view secret,
                        std::int64_t now);
// The seat with the (login, reason) pairs recorded; none when nothing changed.
std::optional<GroupJSON> withheld(const GroupJSON& seat, const std::vector<std::pair<std::string, std::string>>& reasons);
// The seat without those logins' withheld marks; none when none was there.
std::optional<GroupJSON> released(const GroupJSON& seat, const std::vector<std::string>& logins);
// The number written for a time: integer text when whole and below 9e15 in
// magnitude, else the shortest text of the double.
GroupJSON number(double value);

}  // namespace GroupMarks

}  // namespace qel
