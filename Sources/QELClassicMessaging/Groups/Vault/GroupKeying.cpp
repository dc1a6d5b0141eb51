/*
 * Holds a group secret sent by a leader as an offer, in the user's seat or in pending invitations,
 * and moves it on to an epoch secret when offer and announcement name the same leader. toSeat runs
 * when the secret arrives and announced when the announcement does; each writes its own half into
 * the seat first and then tries GroupVault::take, so the later arrival completes the pair.
 * toInvitations has no seat to work on and only adds the offer to matching invitation items.
 * Inputs are left untouched, so a change lasts only if the caller stores the returned document.
 */
#include "QELClassicMessaging/Groups/Vault/GroupKeying.h"

#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Groups/Vault/GroupVaultText.h"

namespace qel {

namespace {

using GroupVaultText::objectOr;

// The offers with `sender`'s secret for the epoch key set.
GroupJSON offering(const GroupJSON* offers, const std::string& key, std::string_view sender, std::string_view secret) {
    // Offers nest as epoch key, then leader login, then secret. A second secret from the same
    // sender for that epoch replaces the first, while other leaders' offers stay beside it.
    GroupJSON out = objectOr(offers);
    GroupJSON entry = objectOr(out[key]).setting(sender, GroupJSON::string(std::string(secret)));
    return std::move(out).setting(key, std::move(entry));
}

}  // namespace

namespace GroupVault {

std::optional<GroupJSON> binding(const GroupJSON* value) {
    if (value == nullptr || !value->isObject()) return std::nullopt;
    // Reads a counter that must be a whole number from 1 to numberMax; a missing member and an
    // out-of-range one both give none.
    const auto number = [&](std::string_view key) -> std::optional<std::int64_t> {
        const GroupJSON* member = (*value)[key];
        if (member == nullptr) return std::nullopt;
        const std::optional<std::int64_t> read = member->integerValue();
        if (!read || *read < 1 || *read > GroupRoster::numberMax) return std::nullopt;
        return read;
    };
    const std::optional<std::int64_t> oseq = number("oseq");
    const std::optional<std::int64_t> seq = number("seq");
    const GroupJSON* digest = (*value)["digest"];
    if (!oseq || !seq || digest == nullptr || digest->stringValue() == nullptr ||
        !GroupVaultText::isLowerHex(*digest->stringValue(), 64)) {
        return std::nullopt;
    }
    // Rebuilding from the three checked members drops whatever else the letter carried and fixes
    // their order.
    GroupJSON::Fields fields;
    fields.push_back({"oseq", GroupJSON::integer(*oseq)});
    fields.push_back({"seq", GroupJSON::integer(*seq)});
    fields.push_back({"digest", digest->copy()});
    return GroupJSON::object(std::move(fields));
}

}  // namespace GroupVault

namespace GroupKeying {

GroupKeyedSeat toSeat(const GroupJSON& seat, std::int64_t epoch, std::string_view sender, std::string_view secret,
                      const GroupJSON* binding, std::int64_t now) {
    const std::string key = GroupVaultText::key(epoch);
    GroupJSON out = seat.setting("offers", offering(seat["offers"], key, sender, secret));
    GroupJSON offered = objectOr(out["offered"]);
    // The time of the first offer for an epoch is kept, so a repeated or second leader's letter
    // does not refresh it.
    if (offered[key] == nullptr) {
        out = std::move(out).setting("offered", std::move(offered).setting(key, GroupJSON::integer(now)));
    }

    GroupKeyedSeat result{std::move(out), false, false};
    const GroupJSON* announced = seat.isObject() ? seat["announced"] : nullptr;
    const GroupJSON* announcer = announced != nullptr && announced->isObject() ? (*announced)[key] : nullptr;
    // An announcement already recorded for this epoch must name this very sender; otherwise the
    // secret stays a mere offer.
    if (announcer != nullptr && announcer->stringValue() != nullptr && *announcer->stringValue() == sender) {
        if (std::optional<GroupJSON> taken = GroupVault::take(&result.seat, epoch, sender, now)) {
            result.seat = std::move(*taken);
            result.taken = true;
        }
    }

    // Lag is judged on the seat as it stands after a possible take, and a seat that isSigned
    // rejects returns with lag false.
    if (!GroupReceiving::isSigned(&result.seat)) return result;
    const std::optional<GroupRosterState> state = GroupRosterState::fromJSON(result.seat);
    const std::optional<GroupRosterBinding> bound = GroupRoster::binding(binding);
    if (!state || !bound || !GroupRoster::lags(*state, *bound)) return result;
    result.lag = true;
    const std::optional<GroupBehind> behind = GroupVault::behind(result.seat);
    // "behind" keeps the highest pair seen, oseq first and seq second. With (2, 5) stored, a
    // binding of (2, 4) changes nothing, while (2, 6) or (3, 1) replaces it.
    const bool newer = !behind || bound->oseq > behind->oseq || (bound->oseq == behind->oseq && bound->seq > behind->seq);
    if (newer) result.seat = std::move(result.seat).setting("behind", binding->copy());
    return result;
}

GroupKeyedSeat announced(const GroupJSON& seat, std::int64_t epoch, std::string_view by, std::int64_t now) {
    const std::string key = GroupVaultText::key(epoch);
    GroupJSON::Fields kept;
    for (const GroupJSONField& field : seat.fields("announced")) {
        const std::optional<std::int64_t> number = GroupVaultText::decimal(field.key);
        // Entries older than the previous epoch are dropped, as are keys that are not decimal:
        // announcing epoch 7 keeps "6" and "8" but not "5". The INT64_MIN test comes first because
        // epoch - 1 would overflow there.
        if (number && (epoch == INT64_MIN || *number >= epoch - 1)) kept.push_back({field.key, field.value.copy()});
    }
    GroupJSON map = GroupJSON::object(std::move(kept)).setting(key, GroupJSON::string(std::string(by)));
    GroupJSON out = seat.setting("announced", std::move(map));
    // The announcer is written into the seat before this call. Without a usable offer take gives
    // none, and the announcement alone is returned to wait for the letter.
    if (std::optional<GroupJSON> taken = GroupVault::take(&out, epoch, by, now)) {
        return GroupKeyedSeat{std::move(*taken), false, true};
    }
    return GroupKeyedSeat{std::move(out), false, false};
}

GroupKeyedInvitations toInvitations(ByteView vault, std::string_view group, std::int64_t epoch,
                                    std::string_view sender, std::string_view secret, std::string_view fingerprint,
                                    bool bound) {
    const GroupJSON root = GroupVault::read(vault);
    const std::string key = GroupVaultText::key(epoch);
    GroupJSON invites = objectOr(root["invites"]);
    std::string title;
    bool changed = false;
    // Items are edited in place inside this separate copy, leaving root as it was read for
    // GroupVault::written below.
    for (GroupJSONField& field : *invites.objectFields()) {
        const GroupJSON& item = field.value;
        if (item.objectFields() == nullptr || item.objectFields()->empty()) continue;
        const GroupJSON* itemGroup = item["group"];
        if (itemGroup == nullptr || itemGroup->stringValue() == nullptr || *itemGroup->stringValue() != group) continue;
        if (!GroupVault::inviteState(&item)) continue;
        // The title is picked up before the sender is checked, so a refused letter can still name
        // the group. With several matching invitations the last non-empty title wins.
        const GroupJSON* itemTitle = item["title"];
        if (itemTitle != nullptr && itemTitle->stringValue() != nullptr && !itemTitle->stringValue()->empty()) {
            title = *itemTitle->stringValue();
        }
        if (!bound) continue;
        // The sender is checked against the invitation's own roster, where a record is the pair
        // [role, fingerprint]. It must be an owner or admin listed with exactly the given
        // fingerprint.
        const GroupJSON& members = item.member("roster").member("members");
        const GroupJSON* record = members[sender];
        if (record == nullptr || record->arrayValue() == nullptr || record->arrayValue()->size() != 2) continue;
        const std::string* role = (*record->arrayValue())[0].stringValue();
        const std::string* fp = (*record->arrayValue())[1].stringValue();
        if (role == nullptr || (*role != "owner" && *role != "admin") || fp == nullptr || *fp != fingerprint) continue;
        field.value = item.setting("offers", offering(item["offers"], key, sender, secret));
        changed = true;
    }
    // With no invitation changed, the input vault is handed back instead of being written anew.
    if (!changed) return GroupKeyedInvitations{GroupVaultText::same(vault), false, title};
    const GroupJSON edited = root.setting("invites", std::move(invites));
    return GroupKeyedInvitations{GroupVault::written(edited, root, vault), true, title};
}

}  // namespace GroupKeying

}  // namespace qel
