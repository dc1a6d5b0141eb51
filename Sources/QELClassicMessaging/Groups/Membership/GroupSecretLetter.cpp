// The reader of group secret letters and the block list test.
#include "QELClassicMessaging/Groups/Membership/GroupSecretLetter.h"

#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"
#include "QELClassicMessaging/Groups/Vault/GroupKeying.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"

namespace qel {

// Reads a group secret letter and decides what it does to the vault: an invitation is filed, while
// a key goes to the group's seat or to its kept invitations. Control runs from read to early,
// which settles what the vault alone can decide, and then to apply, which repeats early and adds
// the server's members and epoch. The results carry whole vault bytes, changed or not, sometimes
// with a notice for the user. The block list is asked before anything else in the letter counts.
bool GroupSecretLetter::rostered() const noexcept {
    const GroupJSON* features = (*document)["features"];
    const GroupJSON::Items* items = features ? features->arrayValue() : nullptr;
    const GroupJSON* value = roster();
    if (!items || !value || !value->isObject()) return false;
    for (const GroupJSON& item : *items) {
        if (item.stringValue() && *item.stringValue() == GroupRoster::feature) return true;
    }
    return false;
}

std::optional<GroupSecretLetter> GroupSecretLetter::read(ByteView payload) noexcept {
    // The method is noexcept, so an exception that got past this block would end the program.
    // Parse errors and failed allocations become none instead.
    try {
        auto document = std::make_shared<GroupJSON>(GroupJSON::parse(payload, 64));
        if (!document->isObject()) return std::nullopt;
        GroupSecretLetter letter;
        const GroupJSON* kind = (*document)["k"];
        // A missing "k" or any other value does not reject the letter; it is then handled as a key
        // letter.
        letter.invitation = kind && kind->stringValue() && *kind->stringValue() == "group-invite";
        const GroupJSON* group = (*document)["group"];
        const GroupJSON* epoch = (*document)["epoch"];
        const GroupJSON* secret = (*document)["secret"];
        // The lengths count hex digits: 32 for a 16-byte group identifier and 64 for a 32-byte
        // secret.
        if (!group || !group->stringValue() || !GroupRoster::isHex(*group->stringValue(), 32)) return std::nullopt;
        if (!secret || !secret->stringValue() || !GroupRoster::isHex(*secret->stringValue(), 64)) return std::nullopt;
        const std::optional<std::int64_t> number = epoch ? epoch->integerValue() : std::nullopt;
        // A missing epoch, a value that is not an integer and anything below 1 are all rejected
        // here. The epoch comparison in apply relies on this lower bound.
        if (!number || *number < 1) return std::nullopt;
        letter.group = *group->stringValue();
        // The secret is kept as its hex digits and not decoded.
        letter.secret.assign(secret->stringValue()->data(), secret->stringValue()->size());
        letter.epoch = *number;
        letter.document = std::move(document);
        return letter;
    } catch (...) {
        return std::nullopt;
    }
}

namespace GroupSecretPath {

namespace {

// Returns a copy of the input, so the caller can take the vault from the outcome whether or not
// something changed.
Outcome unchanged(ByteView vault, std::optional<std::string> notice = std::nullopt) {
    return Outcome{false, Bytes(vault.begin(), vault.end()), std::move(notice), false};
}

std::string cleanedTitle(const GroupSecretLetter& letter) {
    std::string title = ChannelPostRules::cleanTitle(letter.title());
    // The fallback is chosen after cleaning, so a title that cleans down to nothing still gives
    // the notices a name.
    return title.empty() ? std::string("Группа") : title;
}

// The invitation's roster: its state and snapshot, when a leader with that
// key signed it and it lists the user with the user's own key.
std::optional<std::pair<GroupRosterState, GroupRosterSnapshot>> invitationRoster(const GroupSecretLetter& letter,
                                                                               const Parties& parties) {
    try {
        // The roster is dereferenced unchecked, so rostered() must have held before the call.
        // Whatever start or parse throws ends as none.
        GroupRosterState state = GroupRoster::start(letter.group, *letter.roster(), parties.sender, parties.fingerprint);
        GroupRosterSnapshot snapshot = GroupRoster::parse(*letter.roster());
        const auto mine = snapshot.members.find(parties.me);
        // The login alone is not enough: an invitation made out to the same login with another key
        // is dropped.
        if (mine == snapshot.members.end() || mine->second.fp != parties.myFingerprint) return std::nullopt;
        return std::make_pair(std::move(state), std::move(snapshot));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// None means the letter is still open and needs apply with the server's data; an outcome means it
// is finished. No outcome from here changes the vault.
std::optional<Outcome> early(ByteView vault, const GroupSecretLetter& letter, const Parties& parties) {
    const GroupJSON root = GroupVault::read(vault);
    // Comes first so that a blocked sender causes no notice either.
    if (GroupPins::blocked(parties.sender, root)) return unchanged(vault);
    const GroupJSON* seat = GroupVault::seat(root, letter.group);
    if (letter.invitation) {
        // A group that already has a seat takes no invitation, so an existing seat is never
        // touched by one.
        if (seat) return unchanged(vault);
        // An invitation without a roster or without the roster feature is not filed, but the user
        // is told. A roster that fails its checks on the next line is dropped silently.
        if (!letter.rostered()) return unchanged(vault, ClassicGroupCopy::oldGroup(parties.sender, cleanedTitle(letter)));
        if (!invitationRoster(letter, parties)) return unchanged(vault);
        return std::nullopt;
    }
    // A key letter needs somewhere to go: a seat or at least one kept invitation to this group.
    if (!seat && GroupVault::invites(root, letter.group, std::nullopt, std::nullopt).empty()) return unchanged(vault);
    if (seat && !GroupReceiving::isSigned(seat)) return unchanged(vault);
    return std::nullopt;
}

Outcome apply(ByteView vault, const GroupSecretLetter& letter, const Parties& parties,
              const std::map<std::string, std::string>& members, std::int64_t serverEpoch) {
    // The vault may have moved on since the caller ran early, so its tests are repeated on these
    // bytes. The code below depends on them having passed.
    if (std::optional<Outcome> settled = early(vault, letter, parties)) return std::move(*settled);
    // Even an invitation with a good roster has no effect while the server's member list lacks the
    // user.
    if (!members.contains(parties.me)) return unchanged(vault);
    const GroupJSON root = GroupVault::read(vault);

    if (letter.invitation) {
        // Dereferenced below without a test, because early made the same call with the same letter
        // and parties and would have settled the letter on none.
        auto roster = invitationRoster(letter, parties);
        const std::string title = cleanedTitle(letter);
        const GroupRosterState& state = roster->first;
        const std::string key = GroupInviting::key(letter.group, state, parties.sender);
        const GroupJSON item =
            GroupInviting::item(letter.group, state, parties.sender, title, letter.epoch, letter.secret, roster->second);
        // A trusted contact: pinned, no conflicting key, verified or confirmed
        // (proved alone is not enough); an unreadable contact book trusts no one.
        const GroupVault::LoginTest decided = [vault](const std::string& login) {
            try {
                const TrustRules::Contact contact = ClassicContacts::contact(login, vault);
                return contact.fingerprint.has_value() && contact.conflict.empty() &&
                       (contact.verified || contact.confirmed);
            } catch (...) {
                return false;
            }
        };
        auto [bytes, verdict] = GroupInviting::invited(vault, letter.group, key, item, state, roster->second,
                                                       parties.sender, state.charter.from != "owner", decided);
        // A refusal stays silent, and both crowded cases tell the user but leave the vault alone.
        // Only kept goes on to the new bytes.
        switch (verdict.kind) {
            case GroupInviteVerdict::Kind::refused:
                return unchanged(vault);
            case GroupInviteVerdict::Kind::crowdedBy:
                return unchanged(vault, ClassicGroupCopy::crowdedBy(parties.sender, title, GroupVault::invitesBy));
            case GroupInviteVerdict::Kind::crowded:
                return unchanged(vault, ClassicGroupCopy::crowdedInvites(parties.sender, title));
            case GroupInviteVerdict::Kind::kept:
                break;
        }
        // An outcome has room for one notice, so when an older invitation had to give way, that
        // news replaces the usual one.
        std::string notice = verdict.evicted
                                 ? ClassicGroupCopy::evicted(verdict.evicted->by, verdict.evicted->title, parties.sender)
                                 : ClassicGroupCopy::invited(title, parties.sender);
        return Outcome{true, std::move(bytes), std::move(notice), false};
    }

    // More than one epoch ahead of the server's; the letter's epoch is at
    // least 1, so the subtraction stays in range whatever the server said.
    if (letter.epoch - 1 > serverEpoch) return unchanged(vault);
    // May be none. A key without a binding is still offered to kept invitations, while a seat
    // refuses it.
    const std::optional<GroupJSON> binding = GroupVault::binding(letter.roster());
    const GroupJSON* seat = GroupVault::seat(root, letter.group);
    if (!seat) {
        // Without a seat the key can only join invitations already kept. If none takes it, the
        // vault stays as it was and the notice gives the lack of a binding, or else of a leader,
        // as the reason.
        GroupKeyedInvitations keyed = GroupKeying::toInvitations(vault, letter.group, letter.epoch, parties.sender,
                                                                 letter.secret, parties.fingerprint, binding.has_value());
        if (!keyed.taken) {
            return unchanged(vault, ClassicGroupCopy::keyRefused(keyed.title, parties.sender,
                                                                 binding ? ClassicGroupCopy::notLeader
                                                                         : ClassicGroupCopy::noBinding));
        }
        return Outcome{true, std::move(keyed.vault), std::nullopt, false};
    }
    const GroupJSON* title = (*seat)["title"];
    const std::string seatTitle = title && title->stringValue() ? *title->stringValue() : std::string();
    const std::optional<GroupRosterState> state = GroupRosterState::fromJSON(*seat);
    // Gives the fingerprint the seat's state holds for the sender as leader, or none when the
    // state is unreadable or the sender does not lead.
    const std::optional<std::string> leader = state ? GroupRoster::leader(*state, parties.sender) : std::nullopt;
    std::optional<std::string_view> why;
    // The order matters: the fingerprint may be read only once a leader is known, and the user
    // sees the first reason that applies. Getting past all three guarantees the binding that
    // toSeat receives by address.
    if (!leader) {
        why = ClassicGroupCopy::notLeader;
    } else if (*leader != parties.fingerprint) {
        why = ClassicGroupCopy::badKeys;
    } else if (!binding) {
        why = ClassicGroupCopy::noBinding;
    }
    if (why) return unchanged(vault, ClassicGroupCopy::keyRefused(seatTitle, parties.sender, *why));
    GroupKeyedSeat keyed = GroupKeying::toSeat(*seat, letter.epoch, parties.sender, letter.secret, &*binding, parties.now);
    // Only this group's entry is replaced, in a copy. The root stays as read, because written
    // takes it along with the edited one.
    GroupJSON groups = root.member("groups").copy().setting(letter.group, std::move(keyed.seat));
    const GroupJSON edited = root.setting("groups", std::move(groups));
    return Outcome{true, GroupVault::written(edited, root, vault), std::nullopt, keyed.lag};
}

}  // namespace GroupSecretPath

namespace GroupPins {

// A missing "blocks" or one that is not an array blocks no one, and entries that are not strings
// are skipped. Logins are compared exactly, upper and lower case included.
bool blocked(std::string_view login, const GroupJSON& vault) noexcept {
    const GroupJSON* blocks = vault["blocks"];
    const GroupJSON::Items* items = blocks ? blocks->arrayValue() : nullptr;
    if (!items) return false;
    for (const GroupJSON& item : *items) {
        if (item.stringValue() && *item.stringValue() == login) return true;
    }
    return false;
}

}  // namespace GroupPins

}  // namespace qel
