/*
 * Decides whether a seat may post and hands back the epoch and secret to seal with. check runs its
 * tests in a fixed order (old seat, contradicted pins, membership, key), so the first one to fail
 * picks the refusal shown. mismatched supplies the pin test and can also be called alone. Both
 * only read the seat and keep nothing between calls.
 */
#include "QELClassicMessaging/Groups/Vault/GroupPostGate.h"

#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Groups/Vault/GroupVaultText.h"

#include <algorithm>

namespace qel::GroupPostGate {

namespace {

const std::string* stateOf(const GroupJSON* seat) {
    if (seat == nullptr || !seat->isObject()) return nullptr;
    const GroupJSON* state = (*seat)["state"];
    return state != nullptr ? state->stringValue() : nullptr;
}

ClassicGroupRefusal refusal(std::string_view text) { return ClassicGroupRefusal(std::string(text)); }

}  // namespace

std::variant<GroupPostKey, ClassicGroupRefusal> check(const GroupJSON* seat, std::string_view me, bool quiet,
                                                      const Pins& pins) {
    const std::string* state = stateOf(seat);
    // Tested before quiet is looked at, so an unsigned seat stops service letters too; quiet skips
    // the pin test alone.
    if (state != nullptr && (*state == "member" || *state == "invited") && !GroupReceiving::isSigned(seat)) {
        return refusal(ClassicGroupCopy::oldSeat);
    }
    if (!quiet) {
        std::vector<std::string> blocked = mismatched(seat, me, pins);
        if (!blocked.empty()) return ClassicGroupRefusal(ClassicGroupCopy::paused(std::move(blocked)));
    }
    if (state == nullptr || *state != "member") return refusal(ClassicGroupCopy::notMember);

    const GroupJSON* epochValue = (*seat)["epoch"];
    const std::optional<std::int64_t> epoch = epochValue != nullptr ? epochValue->integerValue() : std::nullopt;
    if (!epoch) return refusal(ClassicGroupCopy::noKey);
    // The search starts at the seat's epoch: at epoch 5, secrets for 4 and 7 give 7, while a lone
    // 4 gives a refusal. The upper bound keeps the cast to 32 bits below exact.
    const std::optional<std::int64_t> newest = GroupVault::newest(seat, *epoch);
    if (!newest || *newest < 0 || *newest >= (std::int64_t{1} << 32)) return refusal(ClassicGroupCopy::noKey);

    const GroupJSON* secret = seat->member("secrets")[GroupVaultText::key(*newest)];
    if (secret == nullptr || secret->stringValue() == nullptr) return refusal(ClassicGroupCopy::noKey);
    // Works on a lower-cased copy, so upper-case hex in the seat is accepted too; the copy is
    // wiped once decoded, before either return.
    std::string lower = *secret->stringValue();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::optional<Bytes> bytes = GroupVaultText::isLowerHex(lower, 64) ? GroupVaultText::hexBytes(lower) : std::nullopt;
    Secret::wipe(lower);
    if (!bytes) return refusal(ClassicGroupCopy::noKey);
    return GroupPostKey{static_cast<std::uint32_t>(*newest), Secret::consume(*bytes)};
}

std::vector<std::string> mismatched(const GroupJSON* seat, std::string_view me, const Pins& pins) {
    std::vector<std::string> out;
    const std::optional<GroupRosterState> state = GroupReceiving::state(seat);
    if (!state) return out;
    const GroupJSON& accepted = seat->member("accepted");
    for (const auto& [login, record] : state->roster.members) {
        if (login == me) continue;
        const std::optional<GroupPin> pin = pins(login);
        // Only a verified, non-empty pin can contradict the roster; an unknown or unverified
        // member never blocks posting.
        if (!pin || !pin->verified || !pin->fp || pin->fp->empty() || *pin->fp == record.fp) continue;
        const GroupJSON* taken = accepted[login];
        // Acceptance is tied to one exact fp, so a later change of the roster key blocks the login
        // again.
        if (taken != nullptr && taken->stringValue() != nullptr && *taken->stringValue() == record.fp) continue;
        out.push_back(login);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qel::GroupPostGate
