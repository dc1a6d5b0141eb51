// Group secrets arriving as direct letters: invitations become pending
// invitations in the vault, keys become offers beside an invitation or in a
// member's seat. A sender whose secret was taken is pinned in the contact
// book when it holds no key for that login yet.
#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Membership/GroupSecretLetter.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"
#include "QELClassicMessaging/Groups/Vault/GroupKeying.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

namespace qel {

// The letter's copy of the payload, with the group secret, wipes itself.
asio::awaitable<bool> ClassicMailbox::receiveGroupSecret(PlainBytes payload, std::string sender, std::string fingerprint) {
    // Bytes that do not read as a group secret letter end here with false, before the vault or the
    // server is touched.
    std::optional<GroupSecretLetter> letter = GroupSecretLetter::read(payload);
    if (!letter) co_return false;
    // An invitation that brings its roster takes its own branch. Keys, and invitations without a
    // roster, fall through to the early check below.
    if (letter->invitation && letter->rostered()) {
        // The invitation's own steps, from the same vault rules.
        auto read = groupVault();
        const GroupJSON root = co_await std::move(read);
        // A blocked sender, or a group that already has a seat in the vault, gets false and
        // nothing is stored.
        if (!GroupPins::blocked(sender, root) && !GroupVault::seat(root, letter->group)) {
            auto invited = groupInvited(letter->group, letter->epoch, letter->secret, letter->title(),
                                        *letter->roster(), sender, fingerprint);
            co_return co_await std::move(invited);
        }
        co_return false;
    }
    // The time stays 0 for the early check, and takeGroupSecretLocked fills it in before the
    // letter is applied.
    const GroupSecretPath::Parties parties{sender, fingerprint, session_.login, session_.fingerprint, 0};
    // The letter is moved into shared, constant ownership because the later save closure keeps its
    // own reference. The optional must not be read after this line.
    const std::shared_ptr<const GroupSecretLetter> held = std::make_shared<const GroupSecretLetter>(std::move(*letter));
    auto first = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        return GroupSecretPath::early(vault, *held, parties);
    };
    auto check = overVault<std::optional<GroupSecretPath::Outcome>>(std::move(first));
    // An early outcome settles the letter without asking the server. It still returns false, and
    // an earlier notice is replaced only when this outcome brings one.
    if (const std::optional<GroupSecretPath::Outcome> settled = co_await std::move(check)) {
        if (settled->notice) groupNoticeText_ = settled->notice;
        co_return false;
    }
    auto stored = takeGroupSecretLocked(held, parties);
    co_return co_await std::move(stored);
}

// Rebuilds the invitation as a JSON payload and reads it back through GroupSecretLetter::read, so
// an invitation put together from separate fields meets the same parsing rules as one that arrived
// as bytes. It then takes the same early check and locked step as receiveGroupSecret.
asio::awaitable<bool> ClassicMailbox::groupInvited(std::string group, std::int64_t epoch, PlainString secret,
                                                   const GroupJSON* title, const GroupJSON& roster,
                                                   std::string sender, std::string fingerprint) {
    GroupJSON::Fields fields;
    fields.push_back({"k", GroupJSON::string("group-invite")});
    fields.push_back({"group", GroupJSON::string(group)});
    fields.push_back({"epoch", GroupJSON::integer(epoch)});
    fields.push_back({"secret", GroupJSON::string(std::string(secret.data(), secret.size()))});
    if (title) fields.push_back({"title", title->copy()});
    GroupJSON::Items features;
    features.push_back(GroupJSON::string(std::string(GroupRoster::feature)));
    fields.push_back({"features", GroupJSON::array(std::move(features))});
    fields.push_back({"roster", roster.copy()});
    // The view handed to the reader points into this text, so the text has to stay alive until the
    // read is done.
    const PlainString text = GroupJSON::object(std::move(fields)).plainText(GroupJSON::payloadForm);
    std::optional<GroupSecretLetter> letter =
        GroupSecretLetter::read(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!letter) co_return false;
    const GroupSecretPath::Parties parties{sender, fingerprint, session_.login, session_.fingerprint, 0};
    const std::shared_ptr<const GroupSecretLetter> held = std::make_shared<const GroupSecretLetter>(std::move(*letter));
    auto first = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        return GroupSecretPath::early(vault, *held, parties);
    };
    auto check = overVault<std::optional<GroupSecretPath::Outcome>>(std::move(first));
    if (const std::optional<GroupSecretPath::Outcome> settled = co_await std::move(check)) {
        if (settled->notice) groupNoticeText_ = settled->notice;
        co_return false;
    }
    auto stored = takeGroupSecretLocked(held, parties);
    co_return co_await std::move(stored);
}

// Asks the server for the group's members and epoch, tries the letter against the vault, and saves
// only if the trial says it would be stored. True means the secret was taken.
asio::awaitable<bool> ClassicMailbox::takeGroupSecretLocked(std::shared_ptr<const GroupSecretLetter> letter,
                                                            GroupSecretPath::Parties parties) {
    auto ask = groupInfo(letter->group);
    const GroupInfoAnswer answer = co_await std::move(ask);
    if (answer.refused()) co_return false;
    // Being unreachable is thrown rather than returned as false, so the caller can tell "not now"
    // from a refusal.
    if (answer.unreachable()) throw GroupNotNow();
    std::map<std::string, std::string> members;
    // A member without a state is kept with an empty string, so the login still counts as listed.
    for (const auto& [login, place] : answer.info()->members) members.emplace(login, place.state.value_or(""));
    const std::int64_t serverEpoch = answer.info()->epoch;
    // Milliseconds become whole seconds, for example 5,999 becomes 5. The time is read once, so
    // the trial and the save work from the same value.
    parties.now = nowMS() / 1000;

    // The dry run keeps only the verdict: the vault it wrote is wiped.
    auto dry = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        GroupSecretPath::Outcome outcome = GroupSecretPath::apply(vault, *letter, parties, members, serverEpoch);
        Secret::wipe(outcome.vault);
        return outcome;
    };
    auto check = overVault<GroupSecretPath::Outcome>(std::move(dry));
    const GroupSecretPath::Outcome outcome = co_await std::move(check);
    if (!outcome.stored) {
        if (outcome.notice) groupNoticeText_ = outcome.notice;
        co_return false;
    }
    // Captures by value, since saveGroupsLocked runs this closure once to compare and hands it on
    // for the write. Both runs must give the same vault for the same input.
    auto save = saveGroupsLocked([letter, parties, members, serverEpoch](ByteView vault) {
        return GroupSecretPath::apply(vault, *letter, parties, members, serverEpoch).vault;
    });
    co_await std::move(save);
    // Set after the save, so a write that throws leaves no notice about a secret that was not
    // stored.
    if (outcome.notice) groupNoticeText_ = outcome.notice;
    // A stored invitation only waits in the vault. The group work below is started for keys.
    if (letter->invitation) co_return true;
    if (outcome.lag) requestGroupAsk(letter->group);
    scheduleGroupWork();
    co_return true;
}

// Pins the sender's bundle as a best effort: every failure is swallowed, so the caller learns
// nothing from a pin that did not happen.
asio::awaitable<void> ClassicMailbox::pinGroupSender(std::string login, VerifiedBundle bundle) {
    if (callOrCanvasLive()) co_return;
    try {
        auto read = vaultContact(login);
        const TrustRules::Contact contact = co_await std::move(read);
        // A contact that already has a fingerprint or an open conflict is left as it is, so this
        // path cannot replace a key.
        if (contact.fingerprint || !contact.conflict.empty()) co_return;
        // A fingerprint listed as rejected for this contact is not pinned again.
        for (const std::string& rejected : contact.rejected) {
            if (rejected == bundle.fingerprint) co_return;
        }
        // Local copies keep the comparison and the write on the same values, even if the members
        // change while the coroutine is suspended.
        const TrustRules::ServerFamily family = family_;
        const TrustRules::Developer developer = developer_;
        auto dry = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
            Bytes after = ClassicContacts::pinned(vault, login, bundle, false, family, developer);
            const WipeOnExit wipeAfter{after};
            // If pinning would leave the vault bytes unchanged, the write is skipped.
            return !std::equal(after.begin(), after.end(), vault.begin(), vault.end());
        };
        auto check = overVault<bool>(std::move(dry));
        if (!co_await std::move(check)) co_return;
        auto write = changeVault([login, bundle, family, developer](ByteView vault) {
            return ClassicContacts::pinned(vault, login, bundle, false, family, developer);
        });
        co_await std::move(write);
    } catch (...) {
    }
}

}  // namespace qel
