/*
 * Serves the chat list, history pages, pins and read marks from the chat store, and answers
 * whether a peer's noted features include a given name. Apart from peerNamesHere, the calls pass
 * their work to onStrandDo and await it, with a shared pointer in the lambda that keeps the
 * mailbox alive meanwhile. The bodies that go straight to the store await current() first, so an
 * error there stops them before the store is touched.
 */
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <algorithm>

namespace qel {

asio::awaitable<std::vector<StoredChatPreview>> ClassicMailbox::chats() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<std::vector<StoredChatPreview>> {
        co_await self->current();
        auto read = self->session_.store->chatPreviews();
        co_return co_await std::move(read);
    });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::setPinned(bool pinned, std::string peer) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, pinned, peer = std::move(peer)]() -> asio::awaitable<void> {
        co_await self->current();
        // Normalizing inside the strand body means a bad login surfaces as an error of the awaited
        // operation, after current() has passed and before anything is written.
        const std::string login = AccountLogin::normalize(peer);
        auto write = self->session_.store->setPinned(pinned, login);
        co_await std::move(write);
    });
    co_await std::move(op);
}

asio::awaitable<StoredChatPage> ClassicMailbox::history(std::string peer, std::optional<MessageCursor> before) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer), before]() -> asio::awaitable<StoredChatPage> {
        co_await self->current();
        const std::string login = AccountLogin::normalize(peer);
        // Pages are read by chat and not by login, so the chat is looked up first; an error there
        // ends the call before a page is read.
        auto find = self->session_.store->chatID(login);
        const ChatID chat = co_await std::move(find);
        auto read = self->session_.store->chatPage(chat, before);
        co_return co_await std::move(read);
    });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::markRead(std::string peer) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer)]() -> asio::awaitable<void> {
        co_await self->current();
        const std::string login = AccountLogin::normalize(peer);
        auto find = self->session_.store->chatID(login);
        const ChatID chat = co_await std::move(find);
        auto write = self->session_.store->markRead(chat);
        co_await std::move(write);
    });
    co_await std::move(op);
}

asio::awaitable<bool> ClassicMailbox::peerNames(std::string login, std::string name) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, login = std::move(login), name = std::move(name)]() -> asio::awaitable<bool> {
        co_return co_await self->peerNamesHere(login, name);
    });
    co_return co_await std::move(op);
}

// Does not go through onStrandDo itself; peerNames adds that step. The vault supplies the
// contact's fingerprint, and the store is asked for login and fingerprint together. A contact
// without a fingerprint gives false and the store is not asked.
asio::awaitable<bool> ClassicMailbox::peerNamesHere(const std::string& login, const std::string& name) {
    const TrustRules::Contact contact = co_await vaultContact(login);
    if (!contact.fingerprint) co_return false;
    auto read = session_.store->letterFeatures(login, *contact.fingerprint);
    const std::optional<PeerLetterFeatures> features = co_await std::move(read);
    // Missing features count as no, and the name must equal an entry exactly.
    co_return features && std::find(features->names.begin(), features->names.end(), name) != features->names.end();
}

}  // namespace qel
