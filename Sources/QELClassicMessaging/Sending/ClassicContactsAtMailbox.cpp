// The contact facts and the developer contact's state as the interface asks
// the mailbox for them, and adding a contact on the user's request.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

namespace qel {

// Gathers the facts one after another and lets ClassicContactState::of judge them. It reads
// without taking the turn from enter(), so a change made between two reads can show in the later
// one.
asio::awaitable<ClassicContactState> ClassicMailbox::contactState(std::string login) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, login = std::move(login)]() -> asio::awaitable<ClassicContactState> {
        co_await self->current();
        const std::string peer = AccountLogin::normalize(login);
        ClassicContactState::Facts facts;
        auto flags = [peer](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
            // Both flags come from one look at the vault, so they cannot contradict each other
            // through a change in between.
            return std::pair<bool, bool>(ClassicContacts::listed(peer, vault), ClassicContacts::blocked(peer, vault));
        };
        auto read = self->overVault<std::pair<bool, bool>>(std::move(flags));
        std::tie(facts.listed, facts.blocked) = co_await std::move(read);
        auto consent = self->session_.store->deleteConsent(peer);
        facts.consent = co_await std::move(consent);
        auto exists = self->session_.store->chatExists(peer);
        facts.chatExists = co_await std::move(exists);
        // The first record is looked up by chat id, so it is read only for an existing chat;
        // otherwise facts.first keeps its initial value.
        if (facts.chatExists) {
            auto find = self->session_.store->chatID(peer);
            const ChatID chat = co_await std::move(find);
            auto first = self->session_.store->firstRecord(chat);
            facts.first = co_await std::move(first);
        }
        co_return ClassicContactState::of(peer, facts, self->developer_.login);
    });
    co_return co_await std::move(op);
}

// The user's request: normalizes the login, waits for its turn and adds the contact with freshly
// asked keys (fresh is true, where befriend passes false).
asio::awaitable<void> ClassicMailbox::addContact(std::string login) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, login = std::move(login)]() -> asio::awaitable<void> {
        const std::string peer = AccountLogin::normalize(login);
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        try {
            co_await self->current();
            co_await self->addContactLocked(peer, true);
        } catch (...) {
            // Kept rather than thrown at once, so that the turn is given back first and the caller
            // still learns why the contact was not added.
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
    });
    co_await std::move(op);
}

// Judges from the vault's contact, the cached bundle row and developerRefused_, and resolves no
// keys itself. checkDeveloper calls it before and after its key check, so a second call has to
// read everything again.
asio::awaitable<ClassicDeveloperState> ClassicMailbox::developerStateNow() {
    const TrustRules::Contact contact = co_await vaultContact(developer_.login);
    auto read = session_.store->bundle(developer_.login);
    const std::optional<CachedBundleRow> row = co_await std::move(read);
    co_return ClassicDeveloper::stateNow(contact, row, developerRefused_, developer_);
}

asio::awaitable<std::optional<ClassicDeveloperState>> ClassicMailbox::developerState() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<std::optional<ClassicDeveloperState>> {
        // There is no state to tell without a login, or when the account is the developer's own;
        // nullopt is returned before current() is asked.
        if (self->session_.login.empty() || self->session_.login == self->developer_.login) co_return std::nullopt;
        co_await self->current();
        co_return co_await self->developerStateNow();
    });
    co_return co_await std::move(op);
}

// Like developerState, but works on the answer: unless the state is already yes, it has the keys
// checked and judges again. The turn is held throughout, from the first judgement to the second.
asio::awaitable<std::optional<ClassicDeveloperState>> ClassicMailbox::checkDeveloper() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<std::optional<ClassicDeveloperState>> {
        if (self->session_.login.empty() || self->session_.login == self->developer_.login) co_return std::nullopt;
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        // This initial value is never returned: either the try block assigns a state, or the
        // failure is rethrown below.
        ClassicDeveloperState state = ClassicDeveloperState::unknown;
        try {
            co_await self->current();
            state = co_await self->developerStateNow();
            // A settled yes costs no key lookup; every other state goes through checkDeveloperKeys
            // once.
            if (state != ClassicDeveloperState::yes) {
                co_await self->checkDeveloperKeys();
                state = co_await self->developerStateNow();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
        co_return state;
    });
    co_return co_await std::move(op);
}

// Resolves and, while no call or canvas is live, pins the developer's keys;
// a mismatch or a changed key is left for the evaluation to report.
asio::awaitable<void> ClassicMailbox::checkDeveloperKeys() {
    std::exception_ptr failure;
    try {
        const VerifiedBundle bundle = co_await resolveHere(developer_.login, true);
        // The keys are resolved even during a call or canvas; only the pinning is left out then,
        // and a later check can do it.
        if (!callOrCanvasLive()) co_await pinHere(developer_.login, bundle, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    try {
        // Sorts the failure by type. The two codes let through end the function normally, so
        // checkDeveloper goes on to its second judgement; everything else is thrown on and reaches
        // its caller after the turn is released.
        std::rethrow_exception(failure);
    } catch (const TrustRules::Refusal& e) {
        if (e.code() != TrustRules::Refusal::Code::developerMismatch) throw;
    } catch (const ClassicMailboxError& e) {
        if (e.code() != ClassicMailboxError::Code::keyChanged) throw;
    }
}

}  // namespace qel
