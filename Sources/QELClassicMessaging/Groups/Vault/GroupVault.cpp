/*
 * Parses the vault document, changes a group's seat or the tombs, and gives back the bytes to
 * store. The calls that return bytes go through read and written, so an edit that leaves the tree
 * equal causes no new serialisation. putState and keepSecret work on a seat alone and return the
 * changed one, which a change passed to editSeat can carry into the vault. Secrets are keyed by
 * epoch in decimal text, and keepSecret prunes the matching since, offers and offered entries
 * along with them.
 */
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"

#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Vault/GroupVaultText.h"

#include <algorithm>
#include <set>

namespace qel::GroupVault {

namespace {

using GroupVaultText::decimal;
using GroupVaultText::objectOr;

// The object without the members whose key is `key`, and whether any went.
bool dropMembers(GroupJSON& object, std::string_view key) {
    // Every field with the key goes, duplicates included; a value that is not an object is left as
    // it is and reported as unchanged.
    GroupJSON::Fields* fields = object.objectFields();
    if (fields == nullptr) return false;
    const auto before = fields->size();
    std::erase_if(*fields, [&](const GroupJSONField& field) { return field.key == key; });
    return fields->size() != before;
}

// Looks at keys only, so a member whose value is null counts as present.
bool hasMember(const GroupJSON& object, std::string_view key) {
    const GroupJSON::Fields* fields = object.objectFields();
    if (fields == nullptr) return false;
    return std::any_of(fields->begin(), fields->end(), [&](const GroupJSONField& f) { return f.key == key; });
}

GroupJSON strings(const std::vector<std::string>& texts) {
    GroupJSON::Items items;
    items.reserve(texts.size());
    for (const std::string& text : texts) items.push_back(GroupJSON::string(text));
    return GroupJSON::array(std::move(items));
}

}  // namespace

// Throws GroupJSONError when the root is not an object, so the callers below can index and set
// members on the result without testing it.
GroupJSON read(ByteView vault) {
    GroupJSON root = GroupJSON::parse(vault, GroupJSON::depthLimit);
    if (!root.isObject()) throw GroupJSONError();
    return root;
}

Bytes written(const GroupJSON& root, const GroupJSON& original, ByteView vault) {
    // Compares values rather than text, so a vault stored in another layout is not rewritten
    // merely to change its form.
    if (root == original) return GroupVaultText::same(vault);
    return root.textData(GroupJSON::vaultForm);
}

// The result points into root and is valid only while root lives unchanged. A seat that is not an
// object is treated like a missing one.
const GroupJSON* seat(const GroupJSON& root, std::string_view group) noexcept {
    const GroupJSON* groups = root["groups"];
    if (groups == nullptr || !groups->isObject()) return nullptr;
    const GroupJSON* found = (*groups)[group];
    if (found == nullptr || !found->isObject()) return nullptr;
    return found;
}

// Never creates a seat: change runs only when the group already has one, and a result of none from
// it leaves the vault as it was.
Bytes editSeat(ByteView vault, std::string_view group, const SeatChange& change) {
    const GroupJSON root = read(vault);
    const GroupJSON* current = seat(root, group);
    if (current == nullptr) return GroupVaultText::same(vault);
    std::optional<GroupJSON> changed = change(*current);
    if (!changed) return GroupVaultText::same(vault);
    GroupJSON groups = objectOr(root["groups"]).setting(group, std::move(*changed));
    const GroupJSON edited = root.setting("groups", std::move(groups));
    return written(edited, root, vault);
}

GroupJSON putState(GroupJSON seat, const GroupRosterState& state, std::string_view me) {
    if (!seat.isObject()) seat = GroupJSON::object();
    // The ring as it was before this state.
    const GroupJSON* digests = seat["digests"];
    // held copies the strings out while the pointer into seat is still good; the moves of seat
    // below could leave digests dangling.
    const std::vector<std::string> ringed = held(digests, state.roster.digest);

    const GroupJSON stored = state.json();
    // A roster key that the new state does not carry is dropped, so no value from an earlier state
    // survives beside the new ones. Members outside rosterKeys, such as secrets, are left alone.
    for (const std::string_view key : rosterKeys) {
        if (const GroupJSON* value = stored[key]) {
            seat = std::move(seat).setting(key, value->copy());
        } else {
            dropMembers(seat, key);
        }
    }
    const auto member = state.roster.members.find(std::string(me));
    // A user who is not in the roster is still written with the role "member"; role alone
    // therefore does not prove membership.
    const std::string role = member == state.roster.members.end() ? "member" : member->second.role;
    seat = std::move(seat).setting("role", GroupJSON::string(role));
    return std::move(seat).setting("digests", strings(ringed));
}

// Reads the stored digests leniently: anything but a 64-character lower-case hex string is
// skipped, and of duplicates the first place counts. A missing or wrongly typed value gives an
// empty ring.
std::vector<std::string> ring(const GroupJSON* value) {
    std::vector<std::string> kept;
    if (value == nullptr || value->arrayValue() == nullptr) return kept;
    std::set<std::string> seen;
    for (const GroupJSON& element : *value->arrayValue()) {
        const std::string* text = element.stringValue();
        if (text == nullptr || !GroupVaultText::isLowerHex(*text, 64)) continue;
        if (!seen.insert(*text).second) continue;
        kept.push_back(*text);
    }
    // held appends at the end, so the front holds the oldest digests and is what gets cut.
    if (kept.size() > static_cast<std::size_t>(digestsMax)) {
        kept.erase(kept.begin(), kept.end() - digestsMax);
    }
    return kept;
}

std::vector<std::string> held(const GroupJSON* value, std::string_view digest) {
    std::vector<std::string> kept = ring(value);
    // A digest already in the ring moves to the end instead of appearing twice: A, B, C with A
    // held again becomes B, C, A.
    std::erase(kept, std::string(digest));
    // Trims to one below the limit so that the digest added next brings the ring to digestsMax at
    // most.
    if (kept.size() > static_cast<std::size_t>(digestsMax - 1)) {
        kept.erase(kept.begin(), kept.end() - (digestsMax - 1));
    }
    kept.emplace_back(digest);
    return kept;
}

std::vector<std::string> leaving(const GroupJSON& seat) {
    std::vector<std::string> logins;
    const GroupJSON* list = seat["leaving"];
    if (list == nullptr || list->arrayValue() == nullptr) return logins;
    for (const GroupJSON& element : *list->arrayValue()) {
        if (const std::string* login = element.stringValue()) logins.push_back(*login);
    }
    return logins;
}

// Both numbers must be present and integers, otherwise there is no mark at all; the digest is
// optional and its absence does not void the mark.
std::optional<GroupBehind> behind(const GroupJSON& seat) {
    const GroupJSON* mark = seat["behind"];
    if (mark == nullptr || !mark->isObject()) return std::nullopt;
    const GroupJSON* oseq = (*mark)["oseq"];
    const GroupJSON* seq = (*mark)["seq"];
    if (oseq == nullptr || seq == nullptr) return std::nullopt;
    const std::optional<std::int64_t> o = oseq->integerValue();
    const std::optional<std::int64_t> s = seq->integerValue();
    if (!o || !s) return std::nullopt;
    GroupBehind out{*o, *s, std::nullopt};
    const GroupJSON* digest = (*mark)["digest"];
    if (digest != nullptr && digest->stringValue() != nullptr) out.digest = *digest->stringValue();
    return out;
}

// Only the states "member" and "invited" can be old; an unsigned seat in any other state, or with
// none, gives false.
bool isOld(const GroupJSON* seat) noexcept {
    if (seat == nullptr || !seat->isObject()) return false;
    const GroupJSON* state = (*seat)["state"];
    if (state == nullptr || state->stringValue() == nullptr) return false;
    const std::string& text = *state->stringValue();
    if (text != "member" && text != "invited") return false;
    return !GroupReceiving::isSigned(seat);
}

// Judges by the keys alone and ignores those that are not decimal; from 5, the keys 3, 6 and 9
// give 9. The value under the key is not looked at, so a caller must still check that it is a
// usable secret.
std::optional<std::int64_t> newest(const GroupJSON* seat, std::int64_t from) noexcept {
    if (seat == nullptr) return std::nullopt;
    const GroupJSON* secrets = (*seat)["secrets"];
    if (secrets == nullptr || secrets->objectFields() == nullptr) return std::nullopt;
    std::optional<std::int64_t> best;
    for (const GroupJSONField& field : *secrets->objectFields()) {
        const std::optional<std::int64_t> epoch = decimal(field.key);
        if (!epoch || *epoch < from) continue;
        if (!best || *epoch > *best) best = epoch;
    }
    return best;
}

// Gives none only when the epoch already holds a different value that is not null, because a kept
// secret is never replaced. A missing seat starts as an empty object, and keeping the same secret
// again is allowed and still runs the pruning below.
std::optional<GroupJSON> keepSecret(const GroupJSON* seat, std::int64_t epoch, std::string_view secret,
                                    std::int64_t now) {
    const std::string key = GroupVaultText::key(epoch);
    GroupJSON out = objectOr(seat);
    GroupJSON secrets = objectOr(out["secrets"]);
    GroupJSON since = objectOr(out["since"]);

    if (const GroupJSON* held = secrets[key]) {
        const bool equal = held->stringValue() != nullptr && *held->stringValue() == secret;
        if (!equal && !held->isNull()) return std::nullopt;
    }
    secrets = std::move(secrets).setting(key, GroupJSON::string(std::string(secret)));
    // The first time is kept, so receiving a secret again does not restart the clock that retires
    // the one before it.
    if (since[key] == nullptr) since = std::move(since).setting(key, GroupJSON::integer(now));
    // secrets and since stay in use as working copies, so copies are stored here and both members
    // are written again after pruning.
    out = std::move(out).setting("secrets", secrets.copy());
    out = std::move(out).setting("since", since.copy());

    // The highest epoch ever kept never goes down.
    std::int64_t highest = std::max<std::int64_t>(epoch, 1);
    // A missing, non-integral or zero epoch is ignored, leaving the greater of the new epoch and
    // 1. With 7 stored, keeping a late secret for 5 leaves 7.
    if (const GroupJSON* current = out["epoch"]) {
        const std::optional<std::int64_t> value = current->integralValue();
        if (value && *value != 0) highest = std::max(*value, epoch);
    }
    out = std::move(out).setting("epoch", GroupJSON::integer(highest));

    GroupJSON::Fields announced;
    // Announcements up to the epoch now kept are settled and go, as do keys that are not decimal:
    // after keeping 6, those for 5 and 6 are dropped and 7 stays.
    for (const GroupJSONField& field : out.fields("announced")) {
        const std::optional<std::int64_t> number = decimal(field.key);
        if (number && *number > epoch) announced.push_back({field.key, field.value.copy()});
    }
    out = std::move(out).setting("announced", GroupJSON::object(std::move(announced)));

    // An older secret goes once the secret after it has been kept longer
    // than `keepSecret`; the newest one always stays.
    std::vector<std::int64_t> epochs;
    // The epochs are gathered and sorted as numbers first, because secrets loses members in the
    // loop below and text order would put 10 before 9.
    for (const GroupJSONField& field : *secrets.objectFields()) {
        if (const std::optional<std::int64_t> number = decimal(field.key)) epochs.push_back(*number);
    }
    std::sort(epochs.begin(), epochs.end());
    // Each epoch from the second on decides about the one before it. With 3, 4 and 5 held and only
    // the time of 4 long past, 3 goes while 4 and 5 stay. The last epoch has no successor and so
    // is never dropped.
    for (std::size_t i = 1; i < epochs.size(); ++i) {
        const std::string later = GroupVaultText::key(epochs[i]);
        // A later secret without a recorded time counts as kept from now, which gives the one
        // before it the full period.
        if (since[later] == nullptr) {
            since.objectFields()->push_back({later, GroupJSON::integer(now)});
        }
        const double kept = GroupVaultText::time(since[later], now);
        // The comparison is strict, so a secret whose successor is exactly keepSeconds old is
        // still held.
        if (static_cast<double>(now) - kept > static_cast<double>(GroupVault::keepSeconds)) {
            dropMembers(secrets, GroupVaultText::key(epochs[i - 1]));
        }
    }
    // Times whose secret is gone are removed too, so since never lists an epoch that secrets
    // lacks.
    GroupJSON::Fields sinceKept;
    for (GroupJSONField& field : *since.objectFields()) {
        if (hasMember(secrets, field.key)) sinceKept.push_back(std::move(field));
    }
    out = std::move(out).setting("secrets", secrets.copy());
    out = std::move(out).setting("since", GroupJSON::object(std::move(sinceKept)));

    // offered points into out, so out must not be reassigned until both lists have been built from
    // copies.
    const GroupJSON* offered = out["offered"];
    GroupJSON::Fields offersKept;
    GroupJSON::Fields offeredKept;
    for (const GroupJSONField& field : out.fields("offers")) {
        const GroupJSON* first = offered != nullptr && offered->isObject() ? (*offered)[field.key] : nullptr;
        const double at = GroupVaultText::time(first, now);
        const bool fresh = static_cast<double>(now) - at <= static_cast<double>(GroupVault::keepSeconds);
        // An offer survives while its epoch's secret is held, or otherwise until it is older than
        // keepSeconds.
        if (!hasMember(secrets, field.key) && !fresh) continue;
        offersKept.push_back({field.key, field.value.copy()});
        // A kept offer with no recorded time is stamped now so that it can age from here on.
        // Building offered from the offers alone also drops times that have no offer.
        offeredKept.push_back({field.key, first != nullptr ? first->copy() : GroupJSON::integer(now)});
    }
    out = std::move(out).setting("offers", GroupJSON::object(std::move(offersKept)));
    out = std::move(out).setting("offered", GroupJSON::object(std::move(offeredKept)));
    return out;
}

// Promotes the secret that sender offered for the epoch to a kept one. None means that there is no
// such offer, or that keepSecret refused it because the epoch already holds another secret.
std::optional<GroupJSON> take(const GroupJSON* seat, std::int64_t epoch, std::string_view sender, std::int64_t now) {
    if (seat == nullptr || !seat->isObject()) return std::nullopt;
    const GroupJSON* offersValue = (*seat)["offers"];
    if (offersValue == nullptr || !offersValue->isObject()) return std::nullopt;
    const GroupJSON* entry = (*offersValue)[GroupVaultText::key(epoch)];
    if (entry == nullptr || !entry->isObject()) return std::nullopt;
    const GroupJSON* secret = (*entry)[sender];
    if (secret == nullptr || secret->stringValue() == nullptr) return std::nullopt;
    return keepSecret(seat, epoch, *secret->stringValue(), now);
}

// Lists the well-formed offers for one epoch by sender in ascending order, so the result does not
// depend on the order in which they arrived. A malformed offer is skipped without hiding the
// others.
std::vector<std::pair<std::string, Secret>> offers(const GroupJSON& seat, std::uint32_t epoch) {
    std::vector<std::pair<std::string, Secret>> out;
    const GroupJSON* offersValue = seat["offers"];
    if (offersValue == nullptr || offersValue->objectFields() == nullptr) return out;
    const std::string key = GroupVaultText::key(epoch);
    const GroupJSON::Fields& fields = *offersValue->objectFields();
    const auto entry = std::find_if(fields.begin(), fields.end(), [&](const GroupJSONField& f) { return f.key == key; });
    if (entry == fields.end() || entry->value.objectFields() == nullptr) return out;
    std::vector<const GroupJSONField*> senders;
    for (const GroupJSONField& field : *entry->value.objectFields()) senders.push_back(&field);
    // UTF-8 byte order is the order of the scalars.
    std::stable_sort(senders.begin(), senders.end(),
                     [](const GroupJSONField* a, const GroupJSONField* b) { return a->key < b->key; });
    for (const GroupJSONField* field : senders) {
        const std::string* text = field->value.stringValue();
        if (text == nullptr || !GroupVaultText::isLowerHex(*text, 64)) continue;
        // The optional is dereferenced without a test on the strength of the hex check above,
        // which must stay in front of it.
        Bytes bytes = *GroupVaultText::hexBytes(*text);
        out.emplace_back(field->key, Secret::consume(bytes));
    }
    return out;
}

// Removes the seat without leaving a tomb, unlike gone. It tests for the key rather than calling
// seat, so an entry that is not an object is removed as well.
Bytes droppedSeat(ByteView vault, std::string_view group) {
    const GroupJSON root = read(vault);
    const GroupJSON* groups = root["groups"];
    if (groups == nullptr || !hasMember(*groups, group)) return GroupVaultText::same(vault);
    GroupJSON kept = groups->copy();
    dropMembers(kept, group);
    return written(root.setting("groups", std::move(kept)), root, vault);
}

Bytes gone(ByteView vault, std::string_view group) {
    const GroupJSON root = read(vault);
    // Edits go to a copy because written compares the result with the untouched root.
    GroupJSON edited = root.copy();
    const GroupJSON* current = seat(root, group);
    // The tomb is made from the seat in root, and only for a signed seat whose roster state can be
    // read. The seat is dropped below in either case.
    if (current != nullptr && GroupReceiving::isSigned(current)) {
        if (const std::optional<GroupRosterState> state = GroupRosterState::fromJSON(*current)) {
            GroupJSON tombs = bury(root["tombs"], group, tombstone(*state));
            edited = std::move(edited).setting("tombs", std::move(tombs));
        }
    }
    const GroupJSON* groups = root["groups"];
    if (groups != nullptr && hasMember(*groups, group)) {
        GroupJSON kept = groups->copy();
        dropMembers(kept, group);
        edited = std::move(edited).setting("groups", std::move(kept));
    }
    return written(edited, root, vault);
}

GroupJSON tombstone(const GroupRosterState& state) {
    GroupJSON::Fields fields;
    fields.push_back({"owner", strings({state.owner, state.ownerFP})});
    fields.push_back({"oseq", GroupJSON::integer(state.roster.oseq)});
    fields.push_back({"seq", GroupJSON::integer(state.roster.seq)});
    // Written only when the charter came from someone other than the owner, so a tomb without "by"
    // stands for the owner.
    if (state.charter.from != "owner") fields.push_back({"by", GroupJSON::string(state.charter.from)});
    return GroupJSON::object(std::move(fields));
}

// Burying a group again replaces its tomb and moves it to the end, which keeps the list in order
// of burial. Past tombsMax the earliest burials are forgotten first.
GroupJSON bury(const GroupJSON* tombs, std::string_view group, GroupJSON tomb) {
    GroupJSON out = objectOr(tombs);
    dropMembers(out, group);
    GroupJSON::Fields& fields = *out.objectFields();
    fields.push_back({std::string(group), std::move(tomb)});
    if (fields.size() > static_cast<std::size_t>(tombsMax)) {
        fields.erase(fields.begin(), fields.end() - tombsMax);
    }
    return out;
}

}  // namespace qel::GroupVault
