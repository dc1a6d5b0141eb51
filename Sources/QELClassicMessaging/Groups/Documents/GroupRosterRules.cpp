/*
 * Decides what happens to a kept roster state when a roster is offered, a leader departs or the
 * owner is asked a question. Each function takes the kept state by const reference and returns a
 * new one, so a refusal thrown midway leaves the caller's state as it was. An offered roster
 * enters through accept, which splits by signer: the owner's may set a new charter, an admin's may
 * only change the members under the current one. New rosters are put in place by change, which
 * also looks after the own version and the list of departed leaders.
 */
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"

#include <algorithm>
#include <utility>

namespace qel {

namespace {

using Code = GroupRosterRefusal::Code;
using Verdict = GroupRosterVerdict;

// Stored in the charter's origin in place of a login when the owner set the charter.
constexpr std::string_view ownerWord = "owner";

[[noreturn]] void refuse(Code code) { throw GroupRosterRefusal(code); }

// -1, 0 or 1 by unsigned bytes; a proper prefix is smaller.
int byteOrder(std::string_view a, std::string_view b) noexcept {
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Login, role and fingerprint must all match, so a known login with another key does not count.
bool isLeader(const GroupRosterMembers& members, std::string_view login, std::string_view role,
              std::string_view fp) {
    const auto found = members.find(std::string(login));
    return found != members.end() && found->second.role == role && found->second.fp == fp;
}

bool isSigner(const GroupRosterMembers& members, std::string_view login, std::string_view fp) {
    return isLeader(members, login, "owner", fp) || isLeader(members, login, "admin", fp);
}

// Compares logins, roles and fingerprints of the leaders, so a new key for an admin counts as a
// change of the leader set.
bool sameLeaders(const GroupRosterMembers& a, const GroupRosterMembers& b) {
    return GroupRoster::leaders(a) == GroupRoster::leaders(b);
}

std::optional<std::int64_t> rosterNumber(const GroupJSON* value) noexcept {
    if (value == nullptr) return std::nullopt;
    const auto number = value->integerValue();
    if (!number || *number < 1 || *number > GroupRoster::numberMax) return std::nullopt;
    return number;
}

// The charter after a roster of the owner, with the floor and ask it keeps
// while its number is below the floor.
GroupRosterCharter ownerCharter(std::int64_t oseq, std::int64_t floor, const std::optional<std::string>& ask) {
    GroupRosterCharter charter{oseq, std::string(ownerWord), std::nullopt, std::nullopt};
    // With a floor of 5, a roster at 3 keeps floor and ask; one at 5 or above drops both.
    if (oseq < floor) {
        charter.floor = floor;
        if (ask && !ask->empty()) charter.ask = ask;
    }
    return charter;
}

}  // namespace

GroupRosterRank GroupRoster::rank(const GroupRosterStored& roster) {
    return {roster.oseq, roster.seq, roster.by, roster.digest};
}

// A positive result means the first ranks higher. The charter number outweighs the seq, so 3/1
// beats 2/9. With equal numbers the owner's version wins, then the greater login, then the greater
// digest, so two versions tie only when all four values are equal.
int GroupRoster::compare(const GroupRosterRank& first, const GroupRosterRank& second, std::string_view owner) {
    if (first.oseq != second.oseq) return first.oseq > second.oseq ? 1 : -1;
    if (first.seq != second.seq) return first.seq > second.seq ? 1 : -1;
    const bool firstOwner = first.by == owner;
    const bool secondOwner = second.by == owner;
    if (firstOwner != secondOwner) return firstOwner ? 1 : -1;
    if (const int order = byteOrder(first.by, second.by); order != 0) return order;
    return byteOrder(first.digest, second.digest);
}

GroupRosterState GroupRoster::change(const GroupRosterState& kept, const GroupRosterStored& roster,
                                     const std::optional<GroupRosterCharter>& charter) {
    GroupRosterState state = kept;
    if (charter) state.charter = *charter;
    state.roster = roster;
    // Resolved against the kept state, not the new one: a reference names the old roster, which
    // the new state no longer holds. If the own version was a reference to 4/4 and 4/5 comes in,
    // it becomes a whole copy here.
    const auto own = ownSnapshot(kept);
    if (!own) {
        state.own.reset();
    } else if (own->oseq == roster.oseq && own->seq == roster.seq && own->members == roster.members) {
        state.own = GroupRosterOwn::reference(roster.oseq, roster.seq, roster.digest);
    } else {
        state.own = GroupRosterOwn::whole(*own);
    }
    // An entry blocks signatures up to and including its number, so it has no more effect once the
    // charter is past it. An entry of 3 stays under charter 3 and goes under charter 4.
    std::erase_if(state.gone, [&](const auto& entry) { return entry.second < state.charter.oseq; });
    return state;
}

// Builds the first state with no earlier one to compare with, so the signer is checked only
// against the roster it signed.
GroupRosterState GroupRoster::start(std::string_view group, const GroupJSON& document, std::string_view by,
                                    std::string_view fpBy) {
    GroupRosterSnapshot snapshot = parse(document);
    const auto owner = std::find_if(snapshot.members.begin(), snapshot.members.end(),
                                    [](const auto& entry) { return entry.second.role == "owner"; });
    if (!isSigner(snapshot.members, by, fpBy)) refuse(Code::author);
    const bool byOwner = owner->first == by;
    // An admin whose login is the word "owner" would make the charter look as if the owner had set
    // it. The owner may have that login, since the stored word is then the same.
    if (!byOwner && by == ownerWord) refuse(Code::author);

    GroupRosterState state;
    state.owner = owner->first;
    state.ownerFP = owner->second.fp;
    state.charter = {snapshot.oseq, byOwner ? std::string(ownerWord) : std::string(by), std::nullopt, std::nullopt};
    // Has to be computed before the members are moved out of the snapshot.
    std::string rosterDigest = digest(group, snapshot, by);
    state.roster = {snapshot.oseq, snapshot.seq, std::move(snapshot.members), std::string(by),
                    std::move(rosterDigest)};
    return state;
}

// The checks run from the document inwards: its form, then the owner, then the signer's place in
// the offered roster. Only after these is the offer compared with the kept roster.
GroupRosterOutcome GroupRoster::accept(const GroupRosterState& kept, const GroupJSON& document, std::string_view by,
                                       std::string_view fpBy, std::string_view group,
                                       const std::optional<std::string>& answer) {
    GroupRosterSnapshot snapshot = parse(document);
    if (!isLeader(snapshot.members, kept.owner, "owner", kept.ownerFP)) refuse(Code::owner);
    if (!isSigner(snapshot.members, by, fpBy)) refuse(Code::author);

    std::string offeredDigest = digest(group, snapshot, by);
    const GroupRosterStored offered{snapshot.oseq, snapshot.seq, std::move(snapshot.members), std::string(by),
                                    std::move(offeredDigest)};
    const std::int64_t floor = kept.charter.floor.value_or(0);

    if (by == kept.owner) {
        // A matching answer is handled first, because it may clear the floor and ask that the
        // other paths keep.
        if (answer && kept.charter.ask && *answer == *kept.charter.ask) return answered(kept, offered);
        if (kept.charter.from == ownerWord) {
            GroupRosterOutcome outcome = ownerSnapshot(kept, offered, floor, kept.charter.ask);
            // While the owner is still below the floor the verdict is to ask, even if the roster
            // was taken, was the same or was stale.
            if (offered.oseq < floor) outcome.verdict = Verdict::ask;
            return outcome;
        }
        // The kept charter came from an admin: the owner's roster is taken
        // even when it ranks below, and a higher claimed number stays a floor.
        const int order = compare(rank(offered), rank(kept.roster), kept.owner);
        // If an admin's charter was at 5 and the owner offers 3, the state moves to 3 with a floor
        // of 5 and the verdict is to ask. An offer at 5 or above leaves no floor.
        const std::int64_t claimed = offered.oseq < kept.charter.oseq ? kept.charter.oseq : 0;
        const GroupRosterCharter charter = ownerCharter(offered.oseq, claimed, kept.charter.ask);
        return {change(kept, offered, charter), order > 0 ? Verdict::current : Verdict::ask};
    }

    if (offered.digest == kept.roster.digest) return {kept, Verdict::same};
    const int order = compare(rank(offered), rank(kept.roster), kept.owner);
    // With an open floor no new roster from an admin is taken, not even one under the kept charter
    // number.
    if (floor != 0) return {kept, offered.oseq >= kept.charter.oseq ? Verdict::future : Verdict::stale};
    if (offered.oseq > kept.charter.oseq) return {kept, Verdict::future};
    if (offered.oseq < kept.charter.oseq) return {kept, Verdict::stale};
    // The signer must be an admin in the kept roster too; the offered one cannot give its own
    // signer that right.
    if (!isLeader(kept.roster.members, by, "admin", fpBy)) refuse(Code::author);
    if (const auto left = kept.gone.find(std::string(by)); left != kept.gone.end()) {
        // An entry of 4 under charter 4 refuses the signature, while an entry of 3 would not.
        if (left->second >= kept.charter.oseq) refuse(Code::gone);
    } else if (kept.charter.oseq <= 0) {
        refuse(Code::gone);
    }
    if (!sameLeaders(offered.members, kept.roster.members)) refuse(Code::rights);
    if (order <= 0) return {kept, Verdict::stale};
    return {change(kept, offered, std::nullopt), Verdict::current};
}

// A higher charter number is taken whatever the seq, a lower one is stale. Under the same number
// and leaders the rank decides, and the charter is kept with its floor and ask.
GroupRosterOutcome GroupRoster::ownerSnapshot(const GroupRosterState& kept, const GroupRosterStored& offered,
                                              std::int64_t floor, const std::optional<std::string>& ask) {
    if (offered.digest == kept.roster.digest) return {kept, Verdict::same};
    if (offered.oseq < kept.charter.oseq) return {kept, Verdict::stale};
    const auto newCharter = [&]() -> GroupRosterOutcome {
        return {change(kept, offered, ownerCharter(offered.oseq, floor, ask)), Verdict::current};
    };
    if (offered.oseq > kept.charter.oseq) return newCharter();
    if (kept.roster.oseq == offered.oseq && sameLeaders(kept.roster.members, offered.members)) {
        if (compare(rank(offered), rank(kept.roster), kept.owner) > 0) {
            return {change(kept, offered, std::nullopt), Verdict::current};
        }
        return {kept, Verdict::stale};
    }
    // The owner signed another leader set under the same charter number:
    // the smaller charter digest wins, on every member alike.
    const std::string offeredCharter = charterDigest({offered.oseq, offered.seq, leaders(offered.members)});
    const std::string keptCharter = charterDigest({kept.roster.oseq, kept.roster.seq, leaders(kept.roster.members)});
    if (offeredCharter < keptCharter) return newCharter();
    return {kept, Verdict::stale};
}

GroupRosterOutcome GroupRoster::answered(const GroupRosterState& kept, const GroupRosterStored& offered) {
    const bool byOwner = kept.charter.from == ownerWord;
    // If an admin's charter stood at 7 and the owner answers with 5, an entry of 7 is lowered to
    // 5. It still blocks under charter 5 but ends at 6, where an uncapped entry would go on
    // blocking until 8.
    const std::int64_t cap = byOwner ? std::max(offered.oseq, kept.charter.oseq) : offered.oseq;
    GroupRosterState working = kept;
    for (auto& entry : working.gone) entry.second = std::min(entry.second, cap);
    working.charter.floor.reset();
    working.charter.ask.reset();

    if (!byOwner) {
        const int order = compare(rank(offered), rank(kept.roster), kept.owner);
        const GroupRosterCharter charter{offered.oseq, std::string(ownerWord), std::nullopt, std::nullopt};
        return {change(working, offered, charter), order > 0 ? Verdict::current : Verdict::ask};
    }
    // Runs on the working copy, so floor and ask are cleared even if the offered roster turns out
    // to be the same or stale.
    GroupRosterOutcome outcome = ownerSnapshot(working, offered, 0, std::nullopt);
    const std::int64_t oseq = outcome.state.charter.oseq;
    std::erase_if(outcome.state.gone, [&](const auto& entry) { return entry.second < oseq; });
    // The kept roster confirmed by an answer comes back as the same, but counts as current here.
    if (outcome.state.roster.digest == offered.digest) outcome.verdict = Verdict::current;
    return outcome;
}

// The nonce is recorded only if an admin set the charter or a floor is open; otherwise the state
// comes back unchanged. A new nonce replaces the earlier one, so only the latest question can be
// answered.
GroupRosterState GroupRoster::asking(const GroupRosterState& kept, std::string_view nonce) {
    if (!isHex(nonce, 32)) refuse(Code::format);
    GroupRosterState state = kept;
    if (kept.charter.from != ownerWord || kept.charter.floor) state.charter.ask = std::string(nonce);
    return state;
}

GroupRosterState GroupRoster::depart(const GroupRosterState& kept, std::string_view login) {
    GroupRosterState state = kept;
    if (login == kept.owner) return state;
    const auto member = kept.roster.members.find(std::string(login));
    const bool admin = member != kept.roster.members.end() && member->second.role == "admin";
    // While a floor is open, a departure is recorded whatever role the kept roster gives the
    // login.
    if (kept.charter.floor || admin) {
        std::int64_t& entry = state.gone[std::string(login)];
        // A new entry starts at 0, and taking the larger number means that a repeated departure
        // never lowers an entry.
        entry = std::max(entry, kept.charter.oseq);
    }
    return state;
}

// Gives the fingerprint of a leader whose signature still counts, by the same test on departures
// that accept applies to admins.
std::optional<std::string> GroupRoster::leader(const GroupRosterState& kept, std::string_view login) {
    const GroupRosterMembers leading = leaders(kept.roster.members);
    const auto found = leading.find(std::string(login));
    if (found == leading.end()) return std::nullopt;
    const auto left = kept.gone.find(std::string(login));
    const bool signs = left != kept.gone.end() ? left->second < kept.charter.oseq : kept.charter.oseq > 0;
    if (!signs) return std::nullopt;
    return found->second.fp;
}

std::optional<GroupRosterBinding> GroupRoster::binding(const GroupJSON* document) {
    if (document == nullptr || !document->isObject()) return std::nullopt;
    const auto oseq = rosterNumber((*document)["oseq"]);
    const auto seq = rosterNumber((*document)["seq"]);
    const GroupJSON* digestValue = (*document)["digest"];
    const std::string* text = digestValue == nullptr ? nullptr : digestValue->stringValue();
    if (!oseq || !seq || text == nullptr || !isHex(*text, 64)) return std::nullopt;
    return GroupRosterBinding{*oseq, *seq, *text};
}

// Numbers decide first: a kept 4/7 lags a binding to 4/8 but not one to 3/9. With equal numbers
// and different digests, a roster signed by an admin counts as lagging.
bool GroupRoster::lags(const GroupRosterState& kept, const GroupRosterBinding& binding) {
    if (kept.roster.oseq != binding.oseq) return kept.roster.oseq < binding.oseq;
    if (kept.roster.seq != binding.seq) return kept.roster.seq < binding.seq;
    if (kept.roster.digest == binding.digest) return false;
    // A version the owner signed never lags another with the same numbers.
    return kept.roster.by != kept.owner;
}

}  // namespace qel
