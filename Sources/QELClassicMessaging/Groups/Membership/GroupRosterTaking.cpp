// Taking a leader's signed roster into the user's seat.
#include "QELClassicMessaging/Groups/Membership/GroupRosterTaking.h"

#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"

namespace qel::GroupRosterTaking {

namespace {

// Offers a received roster to the seat kept in the vault and returns whole vault bytes with a
// report of what happened. GroupRoster::accept judges the snapshot; its state goes into a copy of
// the seat, the "behind" mark is weighed against it, and the seat is then set back into the vault.
// Ranks compare by oseq first and seq second, so (2, 1) is above (1, 9).
bool rankAbove(std::int64_t oseq, std::int64_t seq, const GroupBehind& mark) {
    return oseq > mark.oseq || (oseq == mark.oseq && seq > mark.seq);
}

}  // namespace

GroupRosterTake take(ByteView vault, std::string_view group, const GroupJSON& snapshot,
                     const std::optional<std::string>& answer, std::string_view by, std::string_view fp,
                     std::string_view me) {
    const GroupJSON root = GroupVault::read(vault);
    const GroupJSON* seat = GroupVault::seat(root, group);
    Bytes unchanged(vault.begin(), vault.end());
    const WipeOnExit wipeUnchanged{unchanged};  // when it is not the answer
    if (!seat || !GroupReceiving::isSigned(seat)) return {std::move(unchanged), std::nullopt};
    const std::optional<GroupRosterState> kept = GroupRosterState::fromJSON(*seat);
    if (!kept) return {std::move(unchanged), std::nullopt};

    GroupRosterTaken taken;
    if (const GroupJSON* title = (*seat)["title"]; title && title->stringValue()) taken.title = *title->stringValue();

    std::optional<GroupRosterOutcome> outcome;
    try {
        outcome = GroupRoster::accept(*kept, snapshot, by, fp, group, answer);
    } catch (const GroupRosterRefusal& refusal) {
        taken.refusal = refusal;
    } catch (...) {
        // Any other exception is reported as a format refusal, so a malformed snapshot ends as a
        // result and not as an error for the caller.
        taken.refusal = GroupRosterRefusal(GroupRosterRefusal::Code::format);
    }
    if (taken.refusal) return {std::move(unchanged), std::move(taken)};

    GroupJSON next = seat->copy();
    if (!(outcome->state == *kept)) next = GroupVault::putState(std::move(next), outcome->state, me);

    if (const std::optional<GroupBehind> mark = GroupVault::behind(next)) {
        const GroupRosterVerdict verdict = outcome->verdict;
        std::optional<std::string> received;
        try {
            // This is the digest of the roster as offered, which can differ from the one the seat
            // keeps after a stale verdict. If it can't be computed, the digest match below simply
            // fails.
            received = GroupRoster::digest(group, GroupRoster::parse(snapshot), by);
        } catch (...) {
        }
        const bool matched = mark->digest && received && *received == *mark->digest &&
                             (verdict == GroupRosterVerdict::current || verdict == GroupRosterVerdict::same ||
                              verdict == GroupRosterVerdict::stale);
        const GroupRosterStored& accepted = outcome->state.roster;
        // Matters only at equal rank: either the owner, being someone else, signed the accepted
        // roster, or the mark names no digest to compare with.
        const bool trusted = (accepted.by == outcome->state.owner && outcome->state.owner != me) || !mark->digest ||
                             mark->digest->empty();
        const bool current = verdict == GroupRosterVerdict::current;
        const bool above = rankAbove(accepted.oseq, accepted.seq, *mark);
        const bool level = accepted.oseq == mark->oseq && accepted.seq == mark->seq;
        // With a mark at (2, 5), a current roster at (2, 6) clears it, one at (2, 5) does so only
        // when trusted, and one at (2, 4) only when its digest is the marked one.
        if (matched || (current && above) || (current && level && trusted)) next = std::move(next).removing("behind");
    }
    taken.verdict = outcome->verdict;
    // Compares roster digests only, so a state that differs elsewhere is still written but not
    // reported as changed.
    taken.changed = outcome->state.roster.digest != kept->roster.digest;

    GroupJSON groups = root.member("groups").copy();
    groups = std::move(groups).setting(group, std::move(next));
    const GroupJSON edited = root.setting("groups", std::move(groups));
    return {GroupVault::written(edited, root, vault), std::move(taken)};
}

}  // namespace qel::GroupRosterTaking
