/*
 * Turns a leader's additions, removals and role changes into the next numbered roster and keeps a
 * running record of them in the group's seat. edit checks the editor's rights against the kept
 * state, changes a copy of the members, numbers it and passes it through the GroupRoster rules.
 * issued then stores the resulting state in a seat and folds the edit's record into "mine" through
 * merged. Both edit and merged apply additions first, removals second and roles last, so the
 * record ends the same way as the roster.
 */
#include "QELClassicMessaging/Groups/Vault/GroupEditing.h"

#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"

#include <algorithm>
#include <map>
#include <set>

namespace qel::GroupEditing {

namespace {

using Code = GroupRosterRefusal::Code;

// The only roles an edit may hand out; any other, "owner" included, is refused as a format error.
bool plainRole(std::string_view role) { return role == "admin" || role == "member"; }

// The role must stay at index 0 and the fp at index 1: merged overwrites element 0 when a role
// change lands on a recorded addition.
GroupJSON recordJSON(const GroupRosterRecord& record) {
    GroupJSON::Items items;
    items.push_back(GroupJSON::string(record.role));
    items.push_back(GroupJSON::string(record.fp));
    return GroupJSON::array(std::move(items));
}

using Entries = std::vector<std::pair<std::string, GroupJSON>>;

// Values are copied so merged can move and erase them without touching the stored record. An
// absent or misshapen record gives an empty list, so the first edit, which has no earlier "mine",
// needs no case of its own.
Entries entries(const GroupJSON* record, std::string_view key) {
    Entries out;
    if (record == nullptr || !record->isObject()) return out;
    const GroupJSON* value = (*record)[key];
    if (value == nullptr || value->objectFields() == nullptr) return out;
    for (const GroupJSONField& field : *value->objectFields()) out.emplace_back(field.key, field.value.copy());
    return out;
}

std::vector<std::string> dropList(const GroupJSON* record) {
    std::vector<std::string> out;
    if (record == nullptr || !record->isObject()) return out;
    const GroupJSON* value = (*record)["drop"];
    if (value == nullptr || value->arrayValue() == nullptr) return out;
    for (const GroupJSON& element : *value->arrayValue()) {
        if (const std::string* login = element.stringValue()) out.push_back(*login);
    }
    return out;
}

Entries::iterator firstOf(Entries& list, const std::string& login) {
    return std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == login; });
}

GroupJSON objectOf(Entries list) {
    GroupJSON::Fields fields;
    for (auto& [key, value] : list) fields.push_back({key, std::move(value)});
    return GroupJSON::object(std::move(fields));
}

GroupJSON stringArray(const std::vector<std::string>& texts) {
    GroupJSON::Items items;
    for (const std::string& text : texts) items.push_back(GroupJSON::string(text));
    return GroupJSON::array(std::move(items));
}

}  // namespace

GroupEdited edit(const GroupRosterState& kept, std::string_view group, std::string_view by, std::string_view fp,
                 const Additions& add, const std::vector<std::string>& drop, const Roles& role) {
    if (kept.charter.from != "owner") throw GroupRosterRefusal(Code::charter);
    const std::string editor(by);
    const GroupRosterMembers keptLeaders = GroupRoster::leaders(kept.roster.members);
    const auto leader = keptLeaders.find(editor);
    // Being a leader by login is not enough: the fp must equal the one in that leader's record.
    if (leader == keptLeaders.end() || leader->second.fp != fp) throw GroupRosterRefusal(Code::author);
    const auto departed = kept.gone.find(editor);
    // No recorded departure counts as 0. With a charter oseq of 4, a departure at 4 or later
    // refuses the editor, while one at 3 is outdated by the charter and passes.
    const std::int64_t departure = departed != kept.gone.end() ? departed->second : 0;
    if (departure >= kept.charter.oseq) throw GroupRosterRefusal(Code::gone);
    const bool byOwner = editor == kept.owner;
    if (!byOwner && kept.charter.floor) throw GroupRosterRefusal(Code::rights);

    // Repeated logins are kept once, in order of first appearance: b, a, b becomes b, a. This list
    // also goes into the edit's record.
    std::vector<std::string> dropped;
    for (const std::string& login : drop) {
        if (std::find(dropped.begin(), dropped.end(), login) == dropped.end()) dropped.push_back(login);
    }
    std::set<std::string> touched(dropped.begin(), dropped.end());
    for (const auto& [login, record] : add) touched.insert(login);
    for (const auto& [login, newRole] : role) touched.insert(login);
    // The owner's own entry is out of reach of every edit, the owner's edits included.
    if (touched.contains(kept.owner)) throw GroupRosterRefusal(Code::owner);

    // Taken from the kept roster before anything changes; an empty value means the login was not a
    // member. The rights check below and the "base" part of the record both need these earlier
    // values.
    std::map<std::string, std::optional<GroupRosterRecord>> base;
    for (const std::string& login : touched) {
        const auto found = kept.roster.members.find(login);
        base[login] = found != kept.roster.members.end() ? std::optional(found->second) : std::nullopt;
    }

    // Order matters here: a login both added and dropped ends up absent, a login added in this
    // edit can also get a role, and a role for a dropped or unknown login is refused.
    GroupRosterMembers members = kept.roster.members;
    for (const auto& [login, record] : add) {
        if (!plainRole(record.role)) throw GroupRosterRefusal(Code::format);
        members[login] = record;
    }
    for (const std::string& login : dropped) members.erase(login);
    for (const auto& [login, newRole] : role) {
        const auto found = members.find(login);
        if (found == members.end() || !plainRole(newRole)) throw GroupRosterRefusal(Code::format);
        found->second.role = newRole;
    }
    // An editor other than the owner may touch only plain members, before and after the edit.
    // Dropping or demoting an admin fails on the earlier role, and adding or promoting one fails
    // on the new role; an absent login counts as plain.
    if (!byOwner) {
        for (const std::string& login : touched) {
            const bool wasPlain = !base[login] || base[login]->role == "member";
            const auto now = members.find(login);
            const bool isPlain = now == members.end() || now->second.role == "member";
            if (!wasPlain || !isPlain) throw GroupRosterRefusal(Code::rights);
        }
    }
    if (members.size() > GroupRoster::maxMembers) throw GroupRosterRefusal(Code::limit);

    GroupRosterSnapshot numbered{kept.roster.oseq, kept.roster.seq, members};
    // An unchanged leader set only raises seq: (3, 7) becomes (3, 8). A changed one, or a seq
    // already at its maximum, opens a new oseq and restarts seq: (3, 7) becomes (4, 1). Only the
    // owner may do the latter.
    if (GroupRoster::leaders(members) == keptLeaders && kept.roster.seq < GroupRoster::numberMax) {
        numbered.seq = kept.roster.seq + 1;
    } else {
        if (!byOwner || kept.roster.oseq >= GroupRoster::numberMax) throw GroupRosterRefusal(Code::limit);
        numbered.oseq = kept.roster.oseq + 1;
        numbered.seq = 1;
    }
    // Parsing the written form puts the new roster through the same reading as any roster
    // document, and the parsed snapshot, not the hand-built one, is what gets digested and
    // returned.
    const GroupJSON document = numbered.json();
    const GroupRosterSnapshot snapshot = GroupRoster::parse(document);

    GroupRosterOutcome outcome;
    // The owner's version is stored directly as an answered roster, while another leader's goes
    // through accept with the editor as its author. Either way, any verdict but current refuses
    // the edit.
    if (byOwner) {
        GroupRosterStored stored{snapshot.oseq, snapshot.seq, snapshot.members, editor,
                                 GroupRoster::digest(group, snapshot, editor)};
        outcome = GroupRoster::answered(kept, stored);
    } else {
        outcome = GroupRoster::accept(kept, document, editor, fp, group, std::nullopt);
    }
    if (outcome.verdict != GroupRosterVerdict::current) throw GroupRosterRefusal(Code::format);
    GroupRosterState state = std::move(outcome.state);
    state.own = GroupRosterOwn::reference(state.roster.oseq, state.roster.seq, state.roster.digest);

    GroupJSON::Fields addFields;
    for (const auto& [login, record] : add) addFields.push_back({login, recordJSON(record)});
    GroupJSON::Fields roleFields;
    for (const auto& [login, newRole] : role) roleFields.push_back({login, GroupJSON::string(newRole)});
    GroupJSON::Fields baseFields;
    for (const auto& [login, record] : base) {
        baseFields.push_back({login, record ? recordJSON(*record) : GroupJSON::null()});
    }
    GroupJSON::Fields mine;
    mine.push_back({"add", GroupJSON::object(std::move(addFields))});
    mine.push_back({"drop", stringArray(dropped)});
    mine.push_back({"role", GroupJSON::object(std::move(roleFields))});
    mine.push_back({"base", GroupJSON::object(std::move(baseFields))});
    return GroupEdited{std::move(state), snapshot, GroupJSON::object(std::move(mine))};
}

// With `role` set, the two refusals about who is editing get the text on roles belonging to the
// owner; a charter refusal has its own text whatever `role` is.
std::string_view words(const GroupRosterRefusal& refusal, bool role) noexcept {
    switch (refusal.code()) {
    case Code::author:
    case Code::rights:
        return role ? ClassicGroupLeadCopy::rolesOwner : ClassicGroupCopy::roster(refusal.code());
    case Code::charter: return ClassicGroupLeadCopy::unconfirmed;
    default: return ClassicGroupCopy::roster(refusal.code());
    }
}

GroupJSON issued(const GroupJSON& seat, const GroupEdited& edited, std::string_view me) {
    GroupJSON stored = GroupVault::putState(seat.copy(), edited.state, me);
    // `earlier` points into `seat`, which stays intact because putState was given a copy.
    const GroupJSON* earlier = seat.isObject() ? seat["mine"] : nullptr;
    if (std::optional<GroupJSON> record = merged(earlier, edited.mine)) {
        return std::move(stored).setting("mine", std::move(*record));
    }
    return std::move(stored).removing("mine");
}

std::optional<GroupJSON> merged(const GroupJSON* earlier, const GroupJSON& next) {
    Entries add = entries(earlier, "add");
    Entries role = entries(earlier, "role");
    Entries base = entries(earlier, "base");
    std::vector<std::string> drop = dropList(earlier);

    // The oldest base wins: if an earlier edit already recorded a login, its value from before
    // that first edit is kept, so "base" describes the roster before the whole run of edits.
    for (auto& [login, value] : entries(&next, "base")) {
        if (firstOf(base, login) == base.end()) base.emplace_back(login, std::move(value));
    }
    for (auto& [login, value] : entries(&next, "add")) {
        const auto found = firstOf(add, login);
        if (found != add.end()) {
            found->second = std::move(value);
        } else {
            add.emplace_back(login, std::move(value));
        }
        // An addition carries its own role, so it replaces any pending role change or removal of
        // the same login.
        std::erase_if(role, [&](const auto& entry) { return entry.first == login; });
        std::erase(drop, login);
    }
    // A removal cancels a pending addition or role change, yet is still listed even when the login
    // was only added by an earlier edit.
    for (const std::string& login : dropList(&next)) {
        std::erase_if(add, [&](const auto& entry) { return entry.first == login; });
        std::erase_if(role, [&](const auto& entry) { return entry.first == login; });
        if (std::find(drop.begin(), drop.end(), login) == drop.end()) drop.push_back(login);
    }
    for (auto& [login, value] : entries(&next, "role")) {
        const auto added = firstOf(add, login);
        if (added != add.end()) {
            // A role change for a login already in "add" is folded into that record: an addition
            // of ["member", fp] followed by the role admin becomes ["admin", fp], with no entry
            // under "role".
            GroupJSON::Items* items = added->second.arrayValue();
            if (items != nullptr && !items->empty()) {
                (*items)[0] = std::move(value);
                continue;
            }
        }
        const auto found = firstOf(role, login);
        if (found != role.end()) {
            found->second = std::move(value);
        } else {
            role.emplace_back(login, std::move(value));
        }
    }
    if (add.empty() && drop.empty() && role.empty()) return std::nullopt;

    // "base" is rebuilt for exactly the logins still mentioned, in sorted order, with null where
    // no earlier record is known.
    std::set<std::string> logins(drop.begin(), drop.end());
    for (const auto& entry : add) logins.insert(entry.first);
    for (const auto& entry : role) logins.insert(entry.first);
    Entries baseOut;
    for (const std::string& login : logins) {
        const auto found = firstOf(base, login);
        baseOut.emplace_back(login, found != base.end() ? found->second.copy() : GroupJSON::null());
    }
    GroupJSON::Fields fields;
    fields.push_back({"add", objectOf(std::move(add))});
    fields.push_back({"drop", stringArray(drop)});
    fields.push_back({"role", objectOf(std::move(role))});
    fields.push_back({"base", objectOf(std::move(baseOut))});
    return GroupJSON::object(std::move(fields));
}

}  // namespace qel::GroupEditing
