/*
 * Turns JSON into checked roster values and back, and computes the digests that name a roster
 * version or a leader set. Everything read passes through parse, which throws on a fault; the seat
 * reader wraps it and answers with an empty optional instead. The JSON written for a state has the
 * shape the reader expects, so a valid state can be stored and loaded again. Digests are taken
 * over a JSON text built from the parsed values, not over the bytes received. Nothing here keeps
 * state between calls.
 */
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"

#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <algorithm>
#include <utility>

namespace qel {

namespace {

// Marked noreturn so that parse can go on to use its optionals and pointers after a failed check
// without a further return.
[[noreturn]] void malformed() { throw GroupRosterRefusal(GroupRosterRefusal::Code::format); }

// A roster number: an integer-spelt number from 1 to numberMax.
std::optional<std::int64_t> rosterNumber(const GroupJSON* value) noexcept {
    if (value == nullptr) return std::nullopt;
    const auto number = value->integerValue();
    // Zero is refused along with negatives, so a number that was read never equals the 0 that the
    // rules use to mean there is no floor.
    if (!number || *number < 1 || *number > GroupRoster::numberMax) return std::nullopt;
    return number;
}

// A missing key and a value that is not a string both give null, so callers need one check for
// both.
const std::string* stringMember(const GroupJSON& object, std::string_view key) noexcept {
    const GroupJSON* value = object[key];
    return value == nullptr ? nullptr : value->stringValue();
}

bool isRole(std::string_view text) noexcept {
    return std::find(GroupRoster::roles.begin(), GroupRoster::roles.end(), text) != GroupRoster::roles.end();
}

bool isLeaderRole(std::string_view text) noexcept {
    return std::find(GroupRoster::leaderRoles.begin(), GroupRoster::leaderRoles.end(), text) !=
           GroupRoster::leaderRoles.end();
}

void add(GroupJSON::Fields& fields, std::string key, GroupJSON value) {
    fields.push_back({std::move(key), std::move(value)});
}

GroupJSON pair(const std::string& first, const std::string& second) {
    GroupJSON::Items items;
    items.push_back(GroupJSON::string(first));
    items.push_back(GroupJSON::string(second));
    return GroupJSON::array(std::move(items));
}

// Walks the map in its key order, so equal member sets give the same list of fields however they
// were first received.
GroupJSON membersJSON(const GroupRosterMembers& members) {
    GroupJSON::Fields fields;
    fields.reserve(members.size());
    for (const auto& [login, record] : members) add(fields, login, pair(record.role, record.fp));
    return GroupJSON::object(std::move(fields));
}

// Turns the refusal that parse throws into an empty optional, which lets the seat reader reject a
// bad snapshot like any other bad member.
std::optional<GroupRosterSnapshot> readSnapshot(const GroupJSON& document) noexcept {
    try {
        return GroupRoster::parse(document);
    } catch (const GroupRosterRefusal&) {
        return std::nullopt;
    }
}

// An empty result has two meanings: with fails untouched there is no own version (a JSON null),
// with fails set the value is malformed. The caller must set fails to false beforehand and test it
// before using the result.
std::optional<GroupRosterOwn> readOwn(const GroupJSON& own, bool& fails) {
    if (own.isNull()) return std::nullopt;
    if (!own.isObject()) {
        fails = true;
        return std::nullopt;
    }
    // The presence of "members" alone decides the form. Once it is there the value must parse as a
    // whole snapshot; it is not tried as a reference afterwards.
    if (own["members"] != nullptr) {
        auto snapshot = readSnapshot(own);
        if (!snapshot) {
            fails = true;
            return std::nullopt;
        }
        return GroupRosterOwn::whole(std::move(*snapshot));
    }
    const auto oseq = rosterNumber(own["oseq"]);
    const auto seq = rosterNumber(own["seq"]);
    const std::string* digest = stringMember(own, "digest");
    if (!oseq || !seq || digest == nullptr || !GroupRoster::isHex(*digest, 64)) {
        fails = true;
        return std::nullopt;
    }
    return GroupRosterOwn::reference(*oseq, *seq, *digest);
}

// Reads owner, charter and roster in that order, because the roster is checked against the two
// before it. The first fault gives up the whole state, so a caller never gets a partly filled one.
std::optional<GroupRosterState> readState(const GroupJSON& seat) {
    if (!seat.isObject()) return std::nullopt;
    GroupRosterState state;

    const GroupJSON* owner = seat["owner"];
    const GroupJSON::Items* ownerPair = owner == nullptr ? nullptr : owner->arrayValue();
    if (ownerPair == nullptr || ownerPair->size() != 2) return std::nullopt;
    const std::string* ownerLogin = (*ownerPair)[0].stringValue();
    const std::string* ownerFP = (*ownerPair)[1].stringValue();
    if (ownerLogin == nullptr || ownerFP == nullptr) return std::nullopt;
    if (!GroupRoster::isLogin(*ownerLogin) || !GroupRoster::isHex(*ownerFP, 64)) return std::nullopt;
    state.owner = *ownerLogin;
    state.ownerFP = *ownerFP;

    const GroupJSON* charter = seat["charter"];
    if (charter == nullptr || !charter->isObject()) return std::nullopt;
    const auto charterNumber = rosterNumber((*charter)["oseq"]);
    const std::string* from = stringMember(*charter, "from");
    if (!charterNumber || from == nullptr) return std::nullopt;
    state.charter.oseq = *charterNumber;
    state.charter.from = *from;
    // The floor and the ask may be absent, but one that is present and malformed rejects the state
    // instead of being dropped.
    if (const GroupJSON* floor = (*charter)["floor"]) {
        state.charter.floor = rosterNumber(floor);
        if (!state.charter.floor) return std::nullopt;
    }
    if (const GroupJSON* ask = (*charter)["ask"]) {
        const std::string* nonce = ask->stringValue();
        if (nonce == nullptr || !GroupRoster::isHex(*nonce, 32)) return std::nullopt;
        state.charter.ask = *nonce;
    }

    const GroupJSON* roster = seat["roster"];
    if (roster == nullptr || !roster->isObject()) return std::nullopt;
    const std::string* by = stringMember(*roster, "by");
    const std::string* digest = stringMember(*roster, "digest");
    if (by == nullptr || !GroupRoster::isLogin(*by)) return std::nullopt;
    if (digest == nullptr || !GroupRoster::isHex(*digest, 64)) return std::nullopt;
    // The roster object also holds "by" and "digest"; parse looks only at the three members it
    // knows, so the same object can be passed on.
    auto snapshot = readSnapshot(*roster);
    // The charter number is stored twice, in the charter and in the roster, and the two must
    // agree. A charter at 4 with a roster at 5 is rejected.
    if (!snapshot || snapshot->oseq != state.charter.oseq) return std::nullopt;
    // Parse has made sure that there is exactly one owner; this makes sure that it is the owner
    // named by the seat, with the same fingerprint.
    const auto ownerRecord = snapshot->members.find(state.owner);
    if (ownerRecord == snapshot->members.end() || ownerRecord->second.role != "owner" ||
        ownerRecord->second.fp != state.ownerFP) {
        return std::nullopt;
    }
    state.roster = {state.charter.oseq, snapshot->seq, std::move(snapshot->members), *by, *digest};

    if (const GroupJSON* own = seat["own"]) {
        bool fails = false;
        state.own = readOwn(*own, fails);
        if (fails) return std::nullopt;
    }

    // A seat without "gone" reads as one from which no leader has left.
    if (const GroupJSON* gone = seat["gone"]) {
        const GroupJSON::Fields* entries = gone->objectFields();
        if (entries == nullptr) return std::nullopt;
        for (const GroupJSONField& entry : *entries) {
            const auto number = rosterNumber(&entry.value);
            if (!number) return std::nullopt;
            // A key given twice counts once, with its last value.
            state.gone[entry.key] = *number;
        }
    }
    return state;
}

}  // namespace

// Checks the numbers first, then the member list entry by entry, building the snapshot as it goes.
// Members of the document other than the three read here are ignored.
GroupRosterSnapshot GroupRoster::parse(const GroupJSON& document) {
    if (!document.isObject()) malformed();
    const auto oseq = rosterNumber(document["oseq"]);
    const auto seq = rosterNumber(document["seq"]);
    if (!oseq || !seq) malformed();
    const GroupJSON* members = document["members"];
    const GroupJSON::Fields* entries = members == nullptr ? nullptr : members->objectFields();
    // An empty list is refused here, as is one with more than 100 entries, before any entry is
    // looked at.
    if (entries == nullptr || entries->empty() || entries->size() > maxMembers) malformed();

    GroupRosterSnapshot snapshot{*oseq, *seq, {}};
    std::size_t owners = 0;
    for (const GroupJSONField& entry : *entries) {
        if (!isLogin(entry.key)) malformed();
        const GroupJSON::Items* record = entry.value.arrayValue();
        if (record == nullptr || record->size() != 2) malformed();
        const std::string* role = (*record)[0].stringValue();
        const std::string* fp = (*record)[1].stringValue();
        if (role == nullptr || fp == nullptr || !isRole(*role) || !isHex(*fp, 64)) malformed();
        // The emplace fails when the login is already in the map, so a document that lists a login
        // twice is refused, even if both records are equal.
        if (!snapshot.members.emplace(entry.key, GroupRosterRecord{*role, *fp}).second) malformed();
        if (*role == "owner") ++owners;
    }
    // Exactly one owner is a rule other code builds on: start searches for the owner and uses the
    // result without testing for the end.
    if (owners != 1) malformed();
    return snapshot;
}

// For example "ab_1" passes, while "ab" is too short, "1ab" starts with a digit and "Bob" has a
// capital.
bool GroupRoster::isLogin(std::string_view text) noexcept {
    if (text.size() < 3 || text.size() > 20) return false;
    if (text.front() < 'a' || text.front() > 'z') return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Capitals are refused so that each digest or fingerprint has one spelling and can be compared as
// plain text.
bool GroupRoster::isHex(std::string_view text, std::size_t length) noexcept {
    if (text.size() != length) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

GroupRosterMembers GroupRoster::leaders(const GroupRosterMembers& members) {
    GroupRosterMembers out;
    for (const auto& [login, record] : members) {
        if (isLeaderRole(record.role)) out.emplace(login, record);
    }
    return out;
}

// The group and the signer are part of the text, so the same members and numbers signed by another
// leader, or for another group, get a different digest.
std::string GroupRoster::hashed(std::string_view group, const GroupRosterSnapshot& snapshot, std::string_view by) {
    GroupJSON::Fields fields;
    add(fields, "group", GroupJSON::string(std::string(group)));
    add(fields, "oseq", GroupJSON::integer(snapshot.oseq));
    add(fields, "seq", GroupJSON::integer(snapshot.seq));
    add(fields, "by", GroupJSON::string(std::string(by)));
    add(fields, "members", membersJSON(snapshot.members));
    return GroupJSON::object(std::move(fields)).text(GroupJSON::rosterForm);
}

std::string GroupRoster::digest(std::string_view group, const GroupRosterSnapshot& snapshot, std::string_view by) {
    return sha256Hex(hashed(group, snapshot, by));
}

// The seq and the ordinary members are left out. Versions 4/1 and 4/9 with the same owner and
// admins therefore share one charter digest, even if plain members joined in between.
std::string GroupRoster::charterHashed(const GroupRosterSnapshot& snapshot) {
    GroupJSON::Fields fields;
    add(fields, "leaders", membersJSON(leaders(snapshot.members)));
    add(fields, "oseq", GroupJSON::integer(snapshot.oseq));
    return GroupJSON::object(std::move(fields)).text(GroupJSON::charterForm);
}

std::string GroupRoster::charterDigest(const GroupRosterSnapshot& snapshot) {
    return sha256Hex(charterHashed(snapshot));
}

std::string GroupRoster::sha256Hex(std::string_view text) {
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return Hex::encode(WireHash::sha256(bytes));
}

// A reference can be resolved only while the roster it names is still the kept one, so this has to
// be called on a state before its roster is replaced.
std::optional<GroupRosterSnapshot> GroupRoster::ownSnapshot(const GroupRosterState& state) {
    if (!state.own) return std::nullopt;
    if (const GroupRosterSnapshot* whole = state.own->wholeValue()) return *whole;
    if (state.own->referenceValue()->digest == state.roster.digest) return state.roster.snapshot();
    return std::nullopt;
}

GroupJSON GroupRosterSnapshot::json() const {
    GroupJSON::Fields fields;
    add(fields, "oseq", GroupJSON::integer(oseq));
    add(fields, "seq", GroupJSON::integer(seq));
    add(fields, "members", membersJSON(members));
    return GroupJSON::object(std::move(fields));
}

std::optional<GroupRosterState> GroupRosterState::fromJSON(const GroupJSON& seat) {
    return readState(seat);
}

GroupJSON GroupRosterState::json() const {
    GroupJSON::Fields fields;
    add(fields, "owner", pair(owner, ownerFP));

    GroupJSON::Fields charterFields;
    add(charterFields, "oseq", GroupJSON::integer(charter.oseq));
    add(charterFields, "from", GroupJSON::string(charter.from));
    // An empty floor or ask is left out, as the reader checks each one that is present.
    if (charter.floor) add(charterFields, "floor", GroupJSON::integer(*charter.floor));
    if (charter.ask) add(charterFields, "ask", GroupJSON::string(*charter.ask));
    add(fields, "charter", GroupJSON::object(std::move(charterFields)));

    GroupJSON::Fields rosterFields;
    add(rosterFields, "oseq", GroupJSON::integer(roster.oseq));
    add(rosterFields, "seq", GroupJSON::integer(roster.seq));
    add(rosterFields, "by", GroupJSON::string(roster.by));
    add(rosterFields, "digest", GroupJSON::string(roster.digest));
    add(rosterFields, "members", membersJSON(roster.members));
    add(fields, "roster", GroupJSON::object(std::move(rosterFields)));

    // The map is already in ascending order of the logins' bytes.
    GroupJSON::Fields goneFields;
    for (const auto& [login, number] : gone) add(goneFields, login, GroupJSON::integer(number));
    add(fields, "gone", GroupJSON::object(std::move(goneFields)));

    if (own) {
        // The whole form carries "members" and the reference does not, which is how readOwn tells
        // them apart.
        if (const GroupRosterSnapshot* whole = own->wholeValue()) {
            add(fields, "own", whole->json());
        } else {
            const GroupRosterReference& reference = *own->referenceValue();
            GroupJSON::Fields ownFields;
            add(ownFields, "oseq", GroupJSON::integer(reference.oseq));
            add(ownFields, "seq", GroupJSON::integer(reference.seq));
            add(ownFields, "digest", GroupJSON::string(reference.digest));
            add(fields, "own", GroupJSON::object(std::move(ownFields)));
        }
    }
    return GroupJSON::object(std::move(fields));
}

}  // namespace qel
