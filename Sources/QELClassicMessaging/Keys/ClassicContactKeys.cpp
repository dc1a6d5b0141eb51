/*
 * Finds a contact's key bundle, judges it against what the vault has pinned, and pins it.
 * resolveHere() judges the cached or fetched bundle and leaves the vault alone, so a new contact
 * stays unpinned until pinHere() writes the pin and marks the chat. The public coroutines run
 * these two on the strand. lookup() and confirm() also hold the mailbox lock meanwhile, and they
 * carry a failure past the release of that lock before throwing it on.
 */
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/WireError.h"

#include <algorithm>

namespace qel {

namespace {

// A contact refuses a fingerprint while a conflict is recorded, when the fingerprint is among the
// rejected ones, or when a different one is pinned. With nothing pinned the last test passes, so a
// first key can be accepted.
bool refuses(const TrustRules::Contact& contact, const std::string& fingerprint) {
    return !contact.conflict.empty() ||
           std::find(contact.rejected.begin(), contact.rejected.end(), fingerprint) != contact.rejected.end() ||
           (contact.fingerprint && *contact.fingerprint != fingerprint);
}

}  // namespace

asio::awaitable<VerifiedBundle> ClassicMailbox::resolve(std::string login, bool fresh) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, login = std::move(login), fresh]() -> asio::awaitable<VerifiedBundle> {
        co_return co_await self->resolveHere(login, fresh);
    });
    co_return co_await std::move(op);
}

asio::awaitable<VerifiedBundle> ClassicMailbox::resolveHere(const std::string& login, bool fresh,
                                                            ChannelPriority priority) {
    co_await current();
    const TrustRules::Contact contact = co_await vaultContact(login);
    auto readCache = session_.store->bundle(login);
    const std::optional<CachedBundleRow> row = co_await std::move(readCache);
    TrustRules rules = ClassicContacts::rules(login, contact, row, family_, developer_);

    // The rules count in whole seconds and the clock in milliseconds: 1999 ms gives 1.
    const std::int64_t now = nowMS() / 1000;
    if (std::optional<VerifiedBundle> cached = rules.cached(now, fresh, false, std::nullopt)) co_return *cached;

    CanonicalValue::Object fields;
    fields.emplace("login", CanonicalValue(login));
    const ChannelRequest request("keys_get", std::move(fields));
    auto ask = session_.channel->request(request, std::nullopt, 16384, priority);
    const Reply reply = co_await std::move(ask);
    if (!reply.body) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);

    std::optional<VerifiedBundle> accepted;
    std::optional<TrustRules::Refusal> refusal;
    // The refusal is copied out because a coroutine cannot await inside a handler, and the steps
    // below must store before they throw. Any other exception leaves here at once and stores
    // nothing.
    try {
        accepted = rules.received(*reply.body, now, std::nullopt);
    } catch (const TrustRules::Refusal& e) {
        refusal = e;
    }
    if (accepted) {
        auto save = session_.store->saveBundle(login, ClassicContacts::stored(rules.cache()), rules.cache().fetchedAt);
        co_await std::move(save);
        if (login == developer_.login) developerRefused_ = false;
        co_return *accepted;
    }

    // The rules may have changed their cache even though they refused the bundle. They are built
    // again from the same inputs for comparison, and the row is written only when the two caches
    // differ.
    const TrustRules before = ClassicContacts::rules(login, contact, row, family_, developer_);
    if (!(before.cache() == rules.cache())) {
        auto save = session_.store->saveBundle(login, ClassicContacts::stored(rules.cache()), rules.cache().fetchedAt);
        co_await std::move(save);
    }
    // The chat is marked with the fingerprint from the vault, not the one just received. The
    // caller sees a mailbox error for this case, while other refusals are thrown on as they are.
    if (refusal->code() == TrustRules::Refusal::Code::keyChanged) {
        auto mark = session_.store->updateChat(login, std::nullopt, contact.fingerprint, ChatKeyState::changed);
        co_await std::move(mark);
        throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
    }
    // Remembered until a bundle for the developer's login is accepted above.
    if (refusal->code() == TrustRules::Refusal::Code::developerMismatch) developerRefused_ = true;
    throw *refusal;
}

asio::awaitable<std::string> ClassicMailbox::lookup(std::string login) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, login = std::move(login)]() -> asio::awaitable<std::string> {
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        std::string fingerprint;
        try {
            const std::string normal = AccountLogin::normalize(login);
            // Asks for a fresh answer and hands back its fingerprint without pinning it.
            fingerprint = (co_await self->resolveHere(normal, true)).fingerprint;
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
        co_return fingerprint;
    });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::pin(std::string login, VerifiedBundle bundle, bool confirmed) {
    auto self = shared_from_this();
    auto op = onStrandDo(
        [self, login = std::move(login), bundle = std::move(bundle), confirmed]() -> asio::awaitable<void> {
            co_await self->pinHere(login, bundle, confirmed);
            self->forgetLookup(login);
        });
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::pinHere(const std::string& login, const VerifiedBundle& bundle,
                                              bool confirmed) {
    const TrustRules::Contact contact = co_await vaultContact(login);
    if (refuses(contact, bundle.fingerprint)) throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);

    // Without confirmation the vault is written only for a contact that has no pin yet. With it,
    // the write is skipped only when the contact is pinned, listed and already confirmed; a pinned
    // and listed but unconfirmed one is written again to record the confirmation.
    bool write = !contact.fingerprint;
    if (confirmed) {
        // Through the book's own reader, which wipes what it read of the
        // vault; the whole book was read (and found readable) just above.
        auto isContact = [login](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
            (void)ClassicContacts::book(vault);
            return ClassicContacts::listed(login, vault);
        };
        auto op = overVault<bool>(std::move(isContact));
        const bool listed = co_await std::move(op);
        write = !(contact.fingerprint && listed && contact.confirmed);
    }
    if (write) {
        // The change owns copies, so it does not depend on the references this coroutine was
        // given.
        const std::string peer = login;
        const VerifiedBundle pinned = bundle;
        const TrustRules::ServerFamily family = family_;
        const TrustRules::Developer developer = developer_;
        ClassicMailboxAccount::VaultChange change = [peer, pinned, confirmed, family, developer](ByteView vault) {
            return ClassicContacts::pinned(vault, peer, pinned, confirmed, family, developer);
        };
        auto update = changeVault(std::move(change));
        co_await std::move(update);
    }
    // Runs even when no write was needed, which brings a chat marked as changed back to normal. A
    // failed vault change throws before this point.
    auto mark = session_.store->updateChat(login, std::nullopt, bundle.fingerprint, ChatKeyState::normal);
    co_await std::move(mark);
}

asio::awaitable<void> ClassicMailbox::confirm(std::string login, std::string fingerprint) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, login = std::move(login),
                         fingerprint = std::move(fingerprint)]() -> asio::awaitable<void> {
        const std::string normal = AccountLogin::normalize(login);
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        try {
            const VerifiedBundle bundle = co_await self->resolveHere(normal, true);
            // The caller confirms one exact fingerprint. If the contact's key is another one by
            // now, nothing is pinned.
            if (bundle.fingerprint != fingerprint) throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
            co_await self->pinHere(normal, bundle, true);
            // What the lane found of their key no longer stands.
            self->forgetLookup(normal);
            co_await self->releaseHeldLocked(normal);
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
        // Reached only on success, and with the lock already free for the work that these calls
        // start.
        self->wake();
        self->retakeKept();
    });
    co_await std::move(op);
}

}  // namespace qel
