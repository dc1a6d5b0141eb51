/*
 * Reads, lists, accepts, stores and drops group invitations held under "invites" in the vault, and
 * turns an accepted one into a seat under "groups". Reading goes through inviteState, which
 * rebuilds a roster state from an item and rejects items that do not hold together. An arriving
 * invitation passes through invited, which consults the seat, the tomb of the group, the older
 * invitation with the same key and the space limits before writing. The functions that change the
 * vault take its bytes and return bytes, handing back the same content when nothing is to change.
 */
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"

#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Groups/Vault/GroupVaultText.h"

#include <algorithm>
#include <map>

namespace qel {

namespace {

using GroupVaultText::isLowerHex;
using GroupVaultText::objectOr;

constexpr std::string_view defaultTitle = "Группа";

// Null covers both a missing key and a value that is not a string, so callers need one test for
// both.
const std::string* stringAt(const GroupJSON& object, std::string_view key) {
    const GroupJSON* value = object[key];
    return value != nullptr ? value->stringValue() : nullptr;
}

// The "group" of an item that is an object, or nothing.
bool ofGroup(const GroupJSON& item, std::string_view group) {
    if (!item.isObject()) return false;
    const std::string* text = stringAt(item, "group");
    return text != nullptr && *text == group;
}

// Owner identities are stored in this form, login first; tombForeign compares a whole pair built
// here with the recorded one.
GroupJSON pair(const std::string& first, const std::string& second) {
    GroupJSON::Items items;
    items.push_back(GroupJSON::string(first));
    items.push_back(GroupJSON::string(second));
    return GroupJSON::array(std::move(items));
}

// A missing, empty or non-string title falls back to the default, so a new seat and the notice of
// an evicted invitation both have a name to show.
std::string titleOf(const GroupJSON& item) {
    const std::string* title = item.isObject() ? stringAt(item, "title") : nullptr;
    return title != nullptr && !title->empty() ? *title : std::string(defaultTitle);
}

// The member of `fields` with `key`, first or appended.
GroupJSON& slot(GroupJSON::Fields& fields, const std::string& key) {
    for (GroupJSONField& field : fields) {
        if (field.key == key) return field.value;
    }
    fields.push_back({key, GroupJSON()});
    return fields.back().value;
}

}  // namespace

namespace GroupVault {

// Every field is checked before the roster is started, since GroupRoster::start needs the
// inviter's fp, which is found only inside the item's own member list. An invitation whose inviter
// is not listed there is therefore unreadable.
std::optional<GroupRosterState> inviteState(const GroupJSON* item) {
    if (item == nullptr || !item->isObject()) return std::nullopt;
    const std::string* group = stringAt(*item, "group");
    if (group == nullptr || !isLowerHex(*group, 32)) return std::nullopt;
    const GroupJSON* epoch = (*item)["epoch"];
    if (epoch == nullptr || !epoch->integerValue()) return std::nullopt;
    const std::string* secret = stringAt(*item, "secret");
    if (secret == nullptr || !isLowerHex(*secret, 64)) return std::nullopt;
    const std::string* by = stringAt(*item, "by");
    if (by == nullptr) return std::nullopt;
    const GroupJSON* roster = (*item)["roster"];
    if (roster == nullptr || !roster->isObject()) return std::nullopt;
    const GroupJSON* members = (*roster)["members"];
    if (members == nullptr || !members->isObject()) return std::nullopt;
    const GroupJSON* record = (*members)[*by];
    if (record == nullptr || record->arrayValue() == nullptr || record->arrayValue()->size() < 2) return std::nullopt;
    const std::string* fpBy = (*record->arrayValue())[1].stringValue();
    if (fpBy == nullptr) return std::nullopt;
    const GroupJSON* owner = (*item)["owner"];
    if (owner == nullptr || owner->arrayValue() == nullptr || owner->arrayValue()->size() != 2) return std::nullopt;

    std::optional<GroupRosterState> state;
    // A roster that breaks the rules makes the item unreadable instead of failing the whole
    // listing; other exceptions still pass through.
    try {
        state = GroupRoster::start(*group, *roster, *by, *fpBy);
    } catch (const GroupRosterRefusal&) {
        return std::nullopt;
    }
    // The item names its owner separately from the roster. Both the login and the fp must agree
    // with the state built from the roster, so a mismatched label cannot be shown as the owner.
    const std::string* ownerLogin = (*owner->arrayValue())[0].stringValue();
    const std::string* ownerFP = (*owner->arrayValue())[1].stringValue();
    if (ownerLogin == nullptr || *ownerLogin != state->owner) return std::nullopt;
    if (ownerFP == nullptr || *ownerFP != state->ownerFP) return std::nullopt;
    return state;
}

std::vector<Invite> invites(const GroupJSON& root) {
    std::vector<Invite> out;
    const GroupJSON* all = root.isObject() ? root["invites"] : nullptr;
    if (all == nullptr || all->objectFields() == nullptr) return out;
    // Pointers are sorted instead of the fields, leaving `root` untouched. The key order matters
    // to joined, where a later invitation overrides an earlier one.
    std::vector<const GroupJSONField*> members;
    for (const GroupJSONField& field : *all->objectFields()) members.push_back(&field);
    std::stable_sort(members.begin(), members.end(),
                     [](const GroupJSONField* a, const GroupJSONField* b) { return a->key < b->key; });
    for (const GroupJSONField* field : members) {
        // Unreadable items are skipped here but stay in the vault.
        if (std::optional<GroupRosterState> state = inviteState(&field->value)) {
            out.push_back(Invite{field->key, field->value.copy(), std::move(*state)});
        }
    }
    return out;
}

std::vector<Invite> invites(const GroupJSON& root, std::string_view group, const std::optional<std::string>& owner,
                            const std::optional<std::string>& by) {
    std::vector<Invite> out;
    for (Invite& invite : invites(root)) {
        if (!ofGroup(invite.item, group)) continue;
        // `owner` may be either the login or the fp; a match on one is enough. joined passes the
        // fp.
        if (owner && invite.state.owner != *owner && invite.state.ownerFP != *owner) continue;
        if (by) {
            const std::string* inviter = stringAt(invite.item, "by");
            if (inviter == nullptr || *inviter != *by) continue;
        }
        out.push_back(std::move(invite));
    }
    return out;
}

std::vector<ClassicGroupInvitation> invitations(const GroupJSON& root, const LoginTest& vouched) {
    std::vector<ClassicGroupInvitation> rows;
    const GroupJSON& tombs = root.member("tombs");
    for (const Invite& invite : invites(root)) {
        ClassicGroupInvitation row;
        row.key = invite.key;
        // A missing text becomes an empty string, and the title is passed on as stored, without
        // the default that titleOf would give.
        const auto text = [&](std::string_view name) {
            const std::string* value = stringAt(invite.item, name);
            return value != nullptr ? *value : std::string();
        };
        row.group = text("group");
        row.title = text("title");
        row.by = text("by");
        row.owner = invite.state.owner;
        row.ownerFP = invite.state.ownerFP;
        const auto member = invite.state.roster.members.find(row.by);
        if (member != invite.state.roster.members.end()) row.byFP = member->second.fp;
        row.foreign = tombForeign(tombs[row.group], row.owner, row.ownerFP);
        // An empty inviter is never vouched for, and the test is not even asked.
        row.vouched = !row.by.empty() && vouched(row.by);
        rows.push_back(std::move(row));
    }
    return rows;
}

Bytes joined(ByteView vault, std::string_view group, const Invite& invite, std::string_view me, std::int64_t now) {
    const GroupJSON root = read(vault);
    const GroupJSON& item = invite.item;
    // A missing or non-integer epoch counts as 1, and the same number then keys both "secrets" and
    // "since" in the seat.
    std::int64_t epoch = 1;
    if (item.isObject()) {
        if (const GroupJSON* value = item["epoch"]) epoch = value->integerValue().value_or(1);
    }
    // Only leaders in the roster of the invitation being accepted count as sources of offers, even
    // when the offers come from other invitations.
    const GroupRosterMembers leaders = GroupRoster::leaders(invite.state.roster.members);

    // Offers of the group's leaders gathered from every invitation of the
    // same owner identity; a later invitation in key order wins.
    GroupJSON::Fields gathered;
    for (const Invite& other : invites(root, group, invite.state.ownerFP, std::nullopt)) {
        for (const GroupJSONField& entry : other.item.fields("offers")) {
            // The explicit empty test is needed because all_of is true for an empty key.
            const bool digits = !entry.key.empty() && std::all_of(entry.key.begin(), entry.key.end(),
                                                                  [](char c) { return c >= '0' && c <= '9'; });
            if (!digits) continue;
            const GroupJSON::Fields* senders = entry.value.objectFields();
            if (senders == nullptr) continue;
            for (const GroupJSONField& sender : *senders) {
                const std::string* secret = sender.value.stringValue();
                // Offers are filtered one by one, so a bad secret or a sender who is not a leader
                // loses that entry and leaves the others of the same epoch in place.
                if (!leaders.contains(sender.key) || secret == nullptr || !isLowerHex(*secret, 64)) continue;
                GroupJSON& epochEntry = slot(gathered, entry.key);
                if (!epochEntry.isObject()) epochEntry = GroupJSON::object();
                // The result is nested as epoch, then sender, then secret. If two invitations hold
                // an offer from the same sender for epoch 3, the one with the greater key stays.
                epochEntry = std::move(epochEntry).setting(sender.key, GroupJSON::string(*secret));
            }
        }
    }

    const std::string key = GroupVaultText::key(epoch);
    const GroupJSON* secret = item.isObject() ? item["secret"] : nullptr;
    const GroupJSON* by = item.isObject() ? item["by"] : nullptr;
    GroupJSON::Fields seatFields;
    seatFields.push_back({"title", GroupJSON::string(titleOf(item))});
    seatFields.push_back({"epoch", GroupJSON::integer(epoch)});
    GroupJSON::Fields secrets;
    secrets.push_back({key, secret != nullptr ? secret->copy() : GroupJSON::null()});
    seatFields.push_back({"secrets", GroupJSON::object(std::move(secrets))});
    GroupJSON::Fields since;
    since.push_back({key, GroupJSON::integer(now)});
    seatFields.push_back({"since", GroupJSON::object(std::move(since))});
    seatFields.push_back({"state", GroupJSON::string("member")});
    seatFields.push_back({"by", by != nullptr ? by->copy() : GroupJSON::null()});
    GroupJSON::Items features;
    features.push_back(GroupJSON::string(std::string(GroupRoster::feature)));
    seatFields.push_back({"features", GroupJSON::array(std::move(features))});
    GroupJSON seat = GroupJSON::object(std::move(seatFields));
    if (!gathered.empty()) {
        // Each gathered epoch gets the time of joining under "offered", so the keys of "offers"
        // and "offered" match.
        GroupJSON::Fields offered;
        for (const GroupJSONField& entry : gathered) offered.push_back({entry.key, GroupJSON::integer(now)});
        seat = std::move(seat).setting("offers", GroupJSON::object(std::move(gathered)));
        seat = std::move(seat).setting("offered", GroupJSON::object(std::move(offered)));
    }
    seat = putState(std::move(seat), invite.state, me);

    GroupJSON groups = objectOr(root["groups"]).setting(group, std::move(seat));
    GroupJSON pending = objectOr(root["invites"]);
    // All invitations to this group go, including those from other inviters or naming another
    // owner, since the seat now stands for the group. The seat and the removal are written in one
    // step.
    std::erase_if(*pending.objectFields(), [&](const GroupJSONField& f) { return ofGroup(f.value, group); });
    GroupJSON edited = root.setting("groups", std::move(groups));
    edited = std::move(edited).setting("invites", std::move(pending));
    return written(edited, root, vault);
}

// Without `keys` every invitation to the group is dropped; with them, only those that match both
// the group and a listed key. An empty set therefore drops nothing.
Bytes droppedInvites(ByteView vault, std::string_view group, const std::optional<std::set<std::string>>& keys) {
    const GroupJSON root = read(vault);
    const GroupJSON* pending = root["invites"];
    if (pending == nullptr || !pending->isObject()) return GroupVaultText::same(vault);
    GroupJSON kept = pending->copy();
    GroupJSON::Fields& fields = *kept.objectFields();
    const auto before = fields.size();
    std::erase_if(fields, [&](const GroupJSONField& f) {
        return ofGroup(f.value, group) && (!keys || keys->contains(f.key));
    });
    // Comparing the counts is enough to detect a change, as erasing is the only edit made.
    if (fields.size() == before) return GroupVaultText::same(vault);
    return written(root.setting("invites", std::move(kept)), root, vault);
}

// An absent or empty tomb is never foreign, while a filled one is foreign unless its "owner" is
// exactly this login and fp. A tomb without an owner is thus foreign to everyone.
bool tombForeign(const GroupJSON* tomb, std::string_view owner, std::string_view ownerFP) {
    if (tomb == nullptr || tomb->objectFields() == nullptr || tomb->objectFields()->empty()) return false;
    const GroupJSON* recorded = (*tomb)["owner"];
    return recorded == nullptr || !(*recorded == pair(std::string(owner), std::string(ownerFP)));
}

// Decides whether a tomb lets an invitation through. A tomb blocks only the same owner identity,
// and if it names an admin under "by", only when `by` is that login; a null or absent "by" goes
// straight to the numbers.
bool tombAllows(const GroupJSON* tomb, std::string_view owner, std::string_view ownerFP,
                const GroupRosterSnapshot& snapshot, const std::optional<std::string>& by) {
    if (tomb == nullptr || tomb->objectFields() == nullptr || tomb->objectFields()->empty()) return true;
    if (tombForeign(tomb, owner, ownerFP)) return true;
    if (const GroupJSON* admin = (*tomb)["by"]) {
        if (const std::string* login = admin->stringValue()) {
            if (!by || *by != *login) return true;
        } else if (!admin->isNull()) {
            return true;
        }
    }
    const auto number = [&](std::string_view key) -> std::int64_t {
        const GroupJSON* value = (*tomb)[key];
        return value != nullptr ? value->integerValue().value_or(0) : 0;
    };
    // Missing numbers count as 0, and the snapshot must be strictly newer, oseq first. A tomb at
    // (3, 5) blocks (3, 5) and (2, 9) but allows (3, 6) and (4, 1).
    const std::int64_t oseq = number("oseq");
    const std::int64_t seq = number("seq");
    return oseq < snapshot.oseq || (oseq == snapshot.oseq && seq < snapshot.seq);
}

}  // namespace GroupVault

namespace GroupInviting {

// One inviter has one key per group and owner identity, so a repeated invitation meets its
// predecessor in invited, while another inviter's stands beside it.
std::string key(std::string_view group, const GroupRosterState& state, std::string_view by) {
    std::string out(group);
    out.append("|").append(state.owner).append("|").append(state.ownerFP).append("|").append(by);
    return out;
}

// Writes the fields inviteState reads back. The owner comes from `state` and the members from
// `snapshot`, so the two must agree or the stored item will be unreadable.
GroupJSON item(std::string_view group, const GroupRosterState& state, std::string_view by, std::string_view title,
               std::int64_t epoch, std::string_view secret, const GroupRosterSnapshot& snapshot) {
    GroupJSON::Fields fields;
    fields.push_back({"group", GroupJSON::string(std::string(group))});
    fields.push_back({"owner", pair(state.owner, state.ownerFP)});
    fields.push_back({"by", GroupJSON::string(std::string(by))});
    fields.push_back({"title", GroupJSON::string(std::string(title))});
    fields.push_back({"epoch", GroupJSON::integer(epoch)});
    fields.push_back({"secret", GroupJSON::string(std::string(secret))});
    fields.push_back({"roster", snapshot.json()});
    return GroupJSON::object(std::move(fields));
}

std::pair<Bytes, GroupInviteVerdict> invited(ByteView vault, std::string_view group, std::string_view key,
                                             const GroupJSON& item, const GroupRosterState& state,
                                             const GroupRosterSnapshot& snapshot, std::string_view sender,
                                             bool provisional, const GroupVault::LoginTest& decided) {
    using Kind = GroupInviteVerdict::Kind;
    const GroupJSON root = GroupVault::read(vault);
    const auto unchanged = [&](Kind kind) { return std::pair(GroupVaultText::same(vault), GroupInviteVerdict::of(kind)); };
    // A group that already has a seat takes no invitations.
    if (GroupVault::seat(root, group) != nullptr) return unchanged(Kind::refused);

    const GroupJSON& tombs = root.member("tombs");
    // The sender is passed only for a provisional invitation; otherwise a tomb that names an admin
    // does not block it, as tombAllows finds no login to match.
    const std::optional<std::string> inviter = provisional ? std::optional<std::string>(sender) : std::nullopt;
    if (!GroupVault::tombAllows(tombs[group], state.owner, state.ownerFP, snapshot, inviter)) {
        return unchanged(Kind::refused);
    }

    // All changes below are made to this copy, so an eviction made before a later refusal never
    // reaches the vault.
    GroupJSON::Fields list;
    for (const GroupJSONField& field : root.fields("invites")) list.push_back({field.key, field.value.copy()});

    GroupJSON newItem = item.copy();
    std::optional<GroupInviteGone> gone;
    bool replacing = false;
    const auto same = std::find_if(list.begin(), list.end(), [&](const GroupJSONField& f) { return f.key == key; });
    if (same != list.end()) {
        // An entry with the same key gives way only to a strictly newer roster: kept (2, 4)
        // refuses (2, 4) and yields to (2, 5). The offers already collected move to the new item.
        // An unreadable entry has no numbers to compare, so it goes through makeRoom and is then
        // overwritten.
        if (const std::optional<GroupRosterState> kept = GroupVault::inviteState(&same->value)) {
            const bool older = kept->roster.oseq < snapshot.oseq ||
                               (kept->roster.oseq == snapshot.oseq && kept->roster.seq < snapshot.seq);
            if (!older) return unchanged(Kind::refused);
            newItem = std::move(newItem).setting("offers", same->value.member("offers").copy());
            replacing = true;
        }
    }
    // Replacing does not raise the number of invitations, so no room has to be made.
    if (!replacing) {
        const Room room = makeRoom(list, sender, decided);
        if (room.crowded) return unchanged(*room.crowded == "by" ? Kind::crowdedBy : Kind::crowded);
        if (room.evict) {
            const auto first = std::find_if(list.begin(), list.end(),
                                            [&](const GroupJSONField& f) { return f.key == *room.evict; });
            if (first != list.end()) {
                const std::string* by = first->value.isObject() ? stringAt(first->value, "by") : nullptr;
                // The inviter and title are taken before the entry is erased, for the verdict that
                // reports what was given up.
                gone = GroupInviteGone{by != nullptr ? *by : std::string(), titleOf(first->value)};
                std::erase_if(list, [&](const GroupJSONField& f) { return f.key == *room.evict; });
            }
        }
    }

    // The new item is measured together with its key, wrapped in an object. The trial vault does
    // not hold it yet, so its members and bytes are handed to fits separately.
    GroupJSON::Fields one;
    one.push_back({std::string(key), newItem.copy()});
    const std::int64_t bytes = size(GroupJSON::object(std::move(one)));
    GroupJSON::Fields trialList;
    for (const GroupJSONField& field : list) trialList.push_back({field.key, field.value.copy()});
    const GroupJSON trial = root.setting("invites", GroupJSON::object(std::move(trialList)));
    if (fits(trial, static_cast<std::int64_t>(snapshot.members.size()), bytes)) return unchanged(Kind::crowded);

    slot(list, std::string(key)) = std::move(newItem);
    const GroupJSON edited = root.setting("invites", GroupJSON::object(std::move(list)));
    return {GroupVault::written(edited, root, vault), GroupInviteVerdict::kept(std::move(gone))};
}

// Says whether one more invitation can be listed: an empty Room means yes, `crowded` names the
// limit hit, and `evict` names the entry to give up first. Nothing is removed here; invited does
// that.
Room makeRoom(const GroupJSON::Fields& invites, std::string_view sender, const GroupVault::LoginTest& decided) {
    std::vector<const GroupJSONField*> entries;
    for (const GroupJSONField& field : invites) {
        if (field.value.isObject()) entries.push_back(&field);
    }
    const auto inviterOf = [](const GroupJSONField* entry) {
        const std::string* by = stringAt(entry->value, "by");
        return by != nullptr ? *by : std::string();
    };
    const auto fromSender = std::count_if(entries.begin(), entries.end(), [&](const GroupJSONField* entry) {
        const std::string* by = stringAt(entry->value, "by");
        return by != nullptr && *by == sender;
    });
    // The limit per sender comes first, so one sender cannot go past it even while the list has
    // space.
    if (fromSender >= GroupVault::invitesBy) return Room{"by", std::nullopt};
    if (static_cast<std::int64_t>(entries.size()) < GroupVault::invitesMax) return Room{};
    // Only a sender that passes `decided` can push out another invitation when the list is full.
    if (!decided(std::string(sender))) return Room{"invites", std::nullopt};

    std::vector<const GroupJSONField*> candidates;
    std::map<std::string, int> counts;
    for (const GroupJSONField* entry : entries) {
        const std::string inviter = inviterOf(entry);
        // Invitations from decided inviters are never given up. Items without a "by" are tested
        // and counted under an empty inviter.
        if (decided(inviter)) continue;
        candidates.push_back(entry);
        ++counts[inviter];
    }
    if (candidates.empty()) return Room{"invites", std::nullopt};
    // The inviter with the most undecided invitations loses one, and a tie goes to the smallest
    // key. If one holds three and another one, the smallest key among the three goes. The result
    // depends on counts and keys, not on the order in the list.
    const GroupJSONField* chosen = candidates.front();
    int chosenCount = counts[inviterOf(chosen)];
    for (const GroupJSONField* candidate : candidates) {
        const int count = counts[inviterOf(candidate)];
        if (count > chosenCount || (count == chosenCount && candidate->key < chosen->key)) {
            chosen = candidate;
            chosenCount = count;
        }
    }
    return Room{std::nullopt, chosen->key};
}

// Counted without writing the text: the vault holds keys.
std::int64_t size(const GroupJSON& value) { return static_cast<std::int64_t>(value.length(GroupJSON::vaultForm)); }

// Returns the name of the first limit exceeded, or nothing when all is within bounds. `seats` and
// `bytes` stand for an item not yet in `root`; a total exactly at a limit still fits.
std::optional<std::string> fits(const GroupJSON& root, std::int64_t seats, std::int64_t bytes) {
    std::int64_t entries = 0;
    std::int64_t members = 0;
    const GroupJSON* all = root.isObject() ? root["invites"] : nullptr;
    if (all != nullptr && all->objectFields() != nullptr) {
        for (const GroupJSONField& field : *all->objectFields()) {
            // Non-object entries are not counted, as in makeRoom, though their text still adds to
            // the byte total.
            if (!field.value.isObject()) continue;
            ++entries;
            const GroupJSON* roster = field.value["roster"];
            if (roster == nullptr || !roster->isObject()) continue;
            const GroupJSON* listed = (*roster)["members"];
            if (listed != nullptr && listed->objectFields() != nullptr) {
                members += static_cast<std::int64_t>(listed->objectFields()->size());
            }
        }
    }
    if (entries > GroupVault::invitesMax) return "invites";
    if (members + seats > GroupVault::inviteSeatsMax) return "invite_seats";
    // The sealed form is what the limit is for, so the sealing overhead is added to the plain
    // length.
    if (size(root) + GroupVault::sealOverhead + bytes > GroupVault::vaultLimit) return "bytes";
    return std::nullopt;
}

}  // namespace GroupInviting

}  // namespace qel
