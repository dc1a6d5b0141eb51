/*
 * Makes a recipient a contact, either quietly after a sent message or at the user's request
 * through addContact. Both ways run through addContactLocked, which checks the request, resolves
 * the keys, updates the vault and then the chat's record. Failures travel as exceptions: befriend
 * swallows them, while addContact passes them on to its caller.
 */
#include "QELClassicMessaging/Contacts/ClassicContactState.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

namespace qel {

// The user's own first message in a chat, once sent, makes its recipient a
// contact; nothing here is reported, and the send is not affected.
asio::awaitable<void> ClassicMailbox::befriend(const std::string& peer, const Bytes& letter) {
    try {
        auto find = session_.store->chatID(peer);
        const ChatID chat = co_await std::move(find);
        auto readFirst = session_.store->firstRecord(chat);
        const std::optional<FirstRecord> first = co_await std::move(readFirst);
        if (!ClassicContactRules::begins(letter, first)) co_return;
        if (activeFileDownload_) co_return;
        auto isListed = [peer](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
            return ClassicContacts::listed(peer, vault);
        };
        auto listed = overVault<bool>(std::move(isListed));
        // A peer already listed ends it here, so a chat's first message to an existing contact
        // resolves no keys and leaves the vault alone.
        if (co_await std::move(listed)) co_return;
        co_await addContactLocked(peer, false);
    } catch (...) {
    }
}

// Takes no turn itself: addContact holds its FifoHold from enter() across the whole call.
asio::awaitable<void> ClassicMailbox::addContactLocked(const std::string& login, bool fresh) {
    auto readChats = session_.store->chats();
    const std::vector<ChatSummary> summaries = co_await std::move(readChats);
    std::vector<ClassicContactRules::Chat> chats;
    for (const ChatSummary& summary : summaries) chats.push_back({summary.peer, summary.keyState});
    const bool call = voice_ && voice_->phase() != ClassicVoicePhase::ended;
    // Its result is not used, so a refusal can only come as an exception; thrown here, it leaves
    // the vault and the chat record untouched.
    ClassicContactRules::checkAdd(login, session_.login, {call, sharedCanvas_ != nullptr}, chats);

    const VerifiedBundle bundle = co_await resolveHere(login, fresh);
    const std::int64_t seconds = nowMS() / 1000;
    const TrustRules::ServerFamily family = family_;
    const TrustRules::Developer developer = developer_;
    auto differs = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        // Built only for comparison. It is a full copy of the vault's bytes, so it is wiped on
        // return and on a throw alike.
        Bytes added = ClassicContacts::added(vault, login, bundle, seconds, family, developer);
        const WipeOnExit wipeAdded{added};
        return !std::equal(added.begin(), added.end(), vault.begin(), vault.end());
    };
    auto compare = overVault<bool>(std::move(differs));
    if (co_await std::move(compare)) {
        ClassicMailboxAccount::VaultChange change = [login, bundle, seconds, family, developer](ByteView vault) {
            return ClassicContacts::added(vault, login, bundle, seconds, family, developer);
        };
        auto update = changeVault(std::move(change));
        co_await std::move(update);
    }
    // Reached only once the vault holds the contact, so a failed vault change never leaves the
    // chat marked normal.
    auto record = session_.store->updateChat(login, std::nullopt, bundle.fingerprint, ChatKeyState::normal);
    co_await std::move(record);
    forgetLookup(login);
}

}  // namespace qel
