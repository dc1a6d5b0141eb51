/*
 * Works out what a leader's edit changes and prepares the values around it: a fresh secret, a pin
 * from a contact, notices, and a seat with its "leaving" list cut. Each function builds its result
 * from its arguments alone, apart from the random draw for the secret. Nothing is saved or sent
 * here, so an edit or a changed seat takes effect only when the caller stores what it gets back.
 * An empty optional tells the caller that there is nothing to change or nothing known.
 */
#include "QELClassicMessaging/Groups/Leading/GroupLeading.h"

#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "CQELCrypto/qel_crypto.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

namespace qel::GroupLeading {

std::optional<GroupEditPlan> editPlan(const GroupRosterState& state, const std::vector<GroupKeyTarget>& add,
                                      const std::vector<std::string>& drop, const GroupEditing::Roles& role,
                                      bool touch) {
    const GroupRosterMembers& members = state.roster.members;
    GroupEditPlan plan;
    // An addition also serves to change a listed member's fingerprint. If the roster has ann as
    // admin with A, asking for ann with A is skipped, ann with B gives an addition of admin and B,
    // and an unlisted bob is added as member.
    for (const GroupKeyTarget& target : add) {
        const auto known = members.find(target.login);
        if (known != members.end() && known->second.fp == target.fingerprint) continue;
        const std::string kept = known != members.end() ? known->second.role : std::string("member");
        plan.add.emplace_back(target.login, GroupRosterRecord{kept, target.fingerprint});
    }
    for (const auto& [login, wanted] : role) {
        const auto known = members.find(login);
        if (known != members.end() && known->second.role == wanted) continue;
        plan.role.emplace_back(login, wanted);
    }
    // Dropping a login that is not listed is ignored, unlike a role change for one, which throws
    // below.
    for (const std::string& login : drop) {
        if (members.contains(login)) plan.drop.push_back(login);
    }
    // This runs after the additions are settled, so a role may be given to someone added in the
    // same edit. A listed member whose addition was skipped above still passes through the roster
    // check.
    for (const auto& change : plan.role) {
        const bool added = std::any_of(plan.add.begin(), plan.add.end(),
                                       [&](const auto& addition) { return addition.first == change.first; });
        if (!members.contains(change.first) && !added) {
            throw GroupEditRefusal(ClassicGroupLeadCopy::notNamed(change.first));
        }
    }
    if (plan.add.empty() && plan.drop.empty() && plan.role.empty() && !touch) return std::nullopt;
    return plan;
}

PlainString secret() {
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(), &qel_crypto_destroy);
    if (!ctx) throw WireError::backend;
    std::array<std::uint8_t, 32> bytes{};
    // Each pass takes 8 random bytes and keeps the first, so a draw starting 3F 01 gives the
    // digits 3f. The other seven are discarded, and 256 bytes are drawn for the 32 kept.
    for (std::uint8_t& byte : bytes) {
        std::array<std::uint8_t, 8> draw{};
        if (qel_crypto_random(ctx.get(), draw.data(), draw.size()) != 1) throw WireError::backend;
        // The lowest byte of the draw read as a little-endian number.
        byte = draw[0];
        std::fill(draw.begin(), draw.end(), std::uint8_t{0});
    }
    PlainString hex = Hex::encodePlain(ByteView(bytes.data(), bytes.size()));
    // The raw bytes are wiped once the hex form exists, which leaves the returned PlainString as
    // the holder of the secret.
    qel_crypto_cleanse(bytes.data(), bytes.size());
    return hex;
}

std::optional<GroupPin> pin(const TrustRules::Contact& contact) {
    if (!contact.fingerprint) return std::nullopt;
    GroupPin pin;
    pin.fp = contact.fingerprint;
    pin.verified = contact.verified;
    pin.proved = contact.proved;
    pin.confirmed = contact.confirmed;
    pin.conflict = !contact.conflict.empty();
    return pin;
}

std::vector<std::string> withheldNotices(const std::vector<GroupWithheld>& withheld) {
    // The map gives the order by reason: "changed", then "mismatch", then "unconfirmed". Within a
    // reason the logins keep the order of the input.
    std::map<std::string, std::vector<std::string>> byReason;
    for (const auto& [login, reason] : withheld) byReason[reason].push_back(login);
    std::vector<std::string> notices;
    for (auto& [reason, logins] : byReason) {
        notices.push_back(ClassicGroupLeadCopy::withheld(logins, ClassicGroupLeadCopy::reason(reason)));
    }
    return notices;
}

std::string title(const GroupJSON& seat) {
    const GroupJSON* value = seat["title"];
    if (value == nullptr || value->stringValue() == nullptr) return {};
    return *value->stringValue();
}

}  // namespace qel::GroupLeading

namespace qel::GroupEvents {

std::optional<GroupJSON> unmarked(const GroupJSON& seat, const std::vector<std::string>& logins) {
    const GroupJSON* leaving = seat["leaving"];
    if (leaving == nullptr || leaving->arrayValue() == nullptr) return std::nullopt;
    // Items that are not strings are carried over untouched. With "leaving" holding ann and bob,
    // taking out ann leaves bob, and taking out both removes the field. A list that was already
    // empty counts as no change.
    GroupJSON::Items kept;
    bool removed = false;
    for (const GroupJSON& item : *leaving->arrayValue()) {
        const std::string* login = item.stringValue();
        if (login != nullptr && std::find(logins.begin(), logins.end(), *login) != logins.end()) {
            removed = true;
            continue;
        }
        kept.push_back(item.copy());
    }
    if (!removed) return std::nullopt;
    if (kept.empty()) return seat.removing("leaving");
    return seat.setting("leaving", GroupJSON::array(std::move(kept)));
}

}  // namespace qel::GroupEvents
