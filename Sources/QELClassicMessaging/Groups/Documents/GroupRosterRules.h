#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// A rule's new state and how the offered roster compared.
struct GroupRosterOutcome {
    GroupRosterState state;
    GroupRosterVerdict verdict = GroupRosterVerdict::stale;

    friend bool operator==(const GroupRosterOutcome&, const GroupRosterOutcome&) = default;
};

// Which signed roster a member takes, and how its kept state changes. Every
// rule is pure; a refusal leaves nothing changed.
namespace GroupRoster {

// The rank of a stored roster.
GroupRosterRank rank(const GroupRosterStored& roster);

// 1 when `first` ranks above `second`, -1 below, 0 when equal: charter
// number, then version, then the owner's signature above an admin's, then
// the signers' bytes, then the digests' bytes.
int compare(const GroupRosterRank& first, const GroupRosterRank& second, std::string_view owner);

// The kept state with `roster` kept and `charter` in force (the kept one
// when none); the own version follows the new roster and departures under
// older charters are dropped.
GroupRosterState change(const GroupRosterState& kept, const GroupRosterStored& roster,
                        const std::optional<GroupRosterCharter>& charter);

// The first state, from a roster that a leader of it signed. Throws
// GroupRosterRefusal format or author.
GroupRosterState start(std::string_view group, const GroupJSON& snapshot, std::string_view by,
                       std::string_view fpBy);

// Runs an offered roster, signed by `by` with the key `fpBy`, against the
// kept state. `answer` is the nonce the roster letter answers, if any.
// Throws GroupRosterRefusal format, owner, author, rights or gone.
GroupRosterOutcome accept(const GroupRosterState& kept, const GroupJSON& snapshot, std::string_view by,
                          std::string_view fpBy, std::string_view group,
                          const std::optional<std::string>& answer = std::nullopt);

// Takes a roster the owner signed; `floor` 0 is none.
GroupRosterOutcome ownerSnapshot(const GroupRosterState& kept, const GroupRosterStored& offered,
                                 std::int64_t floor, const std::optional<std::string>& ask);

// Takes the owner's roster that answers the kept ask: the result has no
// floor and no ask, and its departures are capped.
GroupRosterOutcome answered(const GroupRosterState& kept, const GroupRosterStored& offered);

// The state with the charter's ask set to `nonce` when there is something
// to ask the owner; throws GroupRosterRefusal format unless the nonce is 32
// lower-case hex digits.
GroupRosterState asking(const GroupRosterState& kept, std::string_view nonce);

// The state after `login` left the group.
GroupRosterState depart(const GroupRosterState& kept, std::string_view login);

// The login's fingerprint when it may sign as a leader now, else none.
std::optional<std::string> leader(const GroupRosterState& kept, std::string_view login);

// The binding a key letter carries, or none.
std::optional<GroupRosterBinding> binding(const GroupJSON* document);

// True when the kept roster is behind the binding.
bool lags(const GroupRosterState& kept, const GroupRosterBinding& binding);

}  // namespace GroupRoster

}  // namespace qel
