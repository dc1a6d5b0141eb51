// The mailbox's delete consent: the user's half switched on or off and told
// to the peer in consent letters, a switch-off kept owed until it can be
// told, the owed pass at start, and the peer's consent letters applied in
// time order under the vault borrow.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteRules.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELLetters/Payload.h"
#include "QELWire/WireError.h"

namespace qel {

namespace {

[[noreturn]] void refuse(std::string_view text) { throw ClassicDeleteRefusal(text); }

}  // namespace

// Throws when current() rejects the mailbox, so the caller gets an error and not a consent read on
// behalf of a session that is over. A peer that does not normalize throws as well.
asio::awaitable<ClassicDeleteConsent> ClassicMailbox::deleteConsent(std::string peer) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer)]() -> asio::awaitable<ClassicDeleteConsent> {
        co_await self->current();
        const std::string login = AccountLogin::normalize(peer);
        auto read = self->session_.store->deleteConsent(login);
        const DeleteConsent consent = co_await std::move(read);
        co_return ClassicDeleteConsent::of(consent);
    });
    co_return co_await std::move(op);
}

// Turns the outcomes into a text: a login that does not normalize or a gate that throws gives
// failed, a mailbox that is not current gives directOnly, and an empty optional means the switch
// may be offered. The lock is not taken, so the answer can be out of date by the time the user
// acts; switchDeleteConsentOn runs the gate again.
asio::awaitable<std::optional<std::string>> ClassicMailbox::deleteConsentRefusal(std::string peer) {
    std::string login;
    try {
        login = AccountLogin::normalize(peer);
    } catch (...) {
        co_return std::string(ClassicDeleteCopy::failed);
    }
    auto self = shared_from_this();
    auto op = onStrandDo([self, login]() -> asio::awaitable<std::optional<std::string>> {
        bool current = true;
        try {
            co_await self->current();
        } catch (...) {
            current = false;
        }
        if (!current) co_return std::string(ClassicDeleteCopy::directOnly);
        std::optional<std::string> answer;
        try {
            answer = co_await self->deleteGate(login, true);
        } catch (...) {
            answer = std::string(ClassicDeleteCopy::failed);
        }
        co_return answer;
    });
    co_return co_await std::move(op);
}

// The result says whether the peer was told. Switching on returns true or throws. Switching off
// can return false: the user's half is already stored as off, and the letter stays owed for
// tellOwedHere.
asio::awaitable<bool> ClassicMailbox::setDeleteConsent(std::string peer, bool on) {
    const std::string login = AccountLogin::normalize(peer);
    auto self = shared_from_this();
    auto op = onStrandDo([self, login, on]() -> asio::awaitable<bool> {
        // Being on the strand does not keep two operations apart, since another can run at any
        // co_await. The hold covers the whole read, send and write, so a second switch or the
        // receiving pipeline cannot change the consent in between.
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        bool told = false;
        std::exception_ptr failure;
        try {
            if (on) {
                bool online = true;
                try {
                    co_await self->current();
                } catch (...) {
                    online = false;
                }
                // Switching on needs the link at once, because its letters must go out before the
                // record may change. Switching off below has no such check.
                if (!online) refuse(ClassicDeleteCopy::noLink);
                co_await self->switchDeleteConsentOn(login, true);
                told = true;
            } else {
                // Off is stored before the letter is tried, so it holds on this side even with no
                // link.
                auto update = self->session_.store->updateDeleteConsent(login, ClassicDeleteRules::switchedOff);
                const std::optional<DeleteConsentChange> change = co_await std::move(update);
                if (!change) refuse(ClassicDeleteCopy::directOnly);
                // tellDeleteConsent turns its own failures into false, so a letter that cannot be
                // sent does not make the stored switch-off look failed.
                told = co_await self->tellDeleteConsent(login);
            }
        } catch (...) {
            // The error is kept until the lock has been released, and then rethrown to the caller.
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
        co_return told;
    });
    co_return co_await std::move(op);
}

// Applies the same store rule as switching off, but asks for no link and tries no letter. A letter
// still owed is left to tellOwedHere.
asio::awaitable<void> ClassicMailbox::keepDeleteConsentOff(std::string peer) {
    const std::string login = AccountLogin::normalize(peer);
    auto self = shared_from_this();
    auto op = onStrandDo([self, login]() -> asio::awaitable<void> {
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        try {
            auto update = self->session_.store->updateDeleteConsent(login, ClassicDeleteRules::switchedOff);
            const std::optional<DeleteConsentChange> change = co_await std::move(update);
            if (!change) refuse(ClassicDeleteCopy::directOnly);
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
    });
    co_await std::move(op);
}

// The caller holds the lock.
asio::awaitable<void> ClassicMailbox::sendConsentLetter(const std::string& peer, bool on) {
    const Bytes payload = Payload::deleteConsentBytes(on, LetterFeatures::classic());
    // Both texts are handed down so that a failure speaks of the consent switch; deleteLocked
    // gives the same function its own pair for messages.
    auto sending = sendDeletionLetter(peer, payload, ClassicDeleteCopy::noLink, ClassicDeleteCopy::consentFailed);
    co_await std::move(sending);
}

// The caller holds the lock. A failure leaves the record as it was, even
// when the clearing letter went out.
asio::awaitable<void> ClassicMailbox::switchDeleteConsentOn(const std::string& peer, bool clearingFirst) {
    auto gate = deleteGate(peer, true);
    // A value from the gate is the refusal text, and an empty optional means go on. It runs before
    // the first letter, so a refused peer is sent nothing.
    if (const std::optional<std::string> refused = co_await std::move(gate)) refuse(*refused);
    auto read = session_.store->deleteConsent(peer);
    const DeleteConsent consent = co_await std::move(read);
    // The stored consent and clearingFirst decide which letters go out and in what order. They are
    // awaited one after another, and the first that fails throws past the update below.
    for (const bool on : ClassicDeleteRules::switchOnLetters(consent, clearingFirst)) {
        co_await sendConsentLetter(peer, on);
    }
    // The record turns on after the letters have been sent. In the reverse order, a failed letter
    // would leave a consent switched on here that the peer had not heard of.
    auto update = session_.store->updateDeleteConsent(peer, ClassicDeleteRules::switchedOn);
    const std::optional<DeleteConsentChange> change = co_await std::move(update);
    if (!change) refuse(ClassicDeleteCopy::directOnly);
}

// The caller holds the lock. False leaves the switch owed.
asio::awaitable<bool> ClassicMailbox::tellDeleteConsent(const std::string& peer) {
    // Checked first so that a stopped or cut-off mailbox answers without touching the vault or the
    // store.
    if (stopped_ || connectionEnded_) co_return false;
    try {
        co_await current();
        auto gate = deleteGate(peer, true);
        if (co_await std::move(gate)) co_return false;
        auto read = session_.store->deleteConsent(peer);
        const DeleteConsent consent = co_await std::move(read);
        // The letter carries the value read just now under the lock, not one passed in by the
        // caller.
        co_await sendConsentLetter(peer, consent.mine);
        // Marked as told after the letter has gone out. If this write fails, the answer is false
        // although the peer was told, and a later pass may send the same value again.
        auto update = session_.store->updateDeleteConsent(peer, ClassicDeleteRules::told);
        const std::optional<DeleteConsentChange> change = co_await std::move(update);
        co_return change.has_value();
    } catch (...) {
    }
    co_return false;
}

asio::awaitable<void> ClassicMailbox::tellOwedDeleteConsents() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<void> { co_await self->tellOwedHere(); });
    co_await std::move(op);
}

// Takes the lock itself, once per chat, so call it without holding the lock. Other operations can
// run between two chats, and a failure in one chat does not stop the rest.
asio::awaitable<void> ClassicMailbox::tellOwedHere() {
    std::vector<std::string> peers;
    try {
        co_await current();
        auto list = session_.store->chatPreviews();
        const std::vector<StoredChatPreview> chats = co_await std::move(list);
        // The names are collected without the lock, so they serve as a list of candidates; whether
        // a letter is owed is read again under the lock.
        for (const StoredChatPreview& chat : chats) peers.push_back(chat.summary.peer);
    } catch (...) {
        co_return;
    }
    for (const std::string& peer : peers) {
        if (co_await taskCancelled()) co_return;
        auto entering = enter();
        FifoHold locked = co_await std::move(entering);
        try {
            auto read = session_.store->deleteConsent(peer);
            const DeleteConsent owed = co_await std::move(read);
            // A cheap filter: a chat that owes nothing costs one store read, with no vault borrow
            // and no letter.
            bool due = ClassicDeleteRules::owedLetter(owed).has_value() && !stopped_ && !connectionEnded_;
            if (due) {
                const bool cancelled = co_await taskCancelled();
                due = !cancelled;
            }
            if (due) {
                co_await current();
                auto gate = deleteGate(peer, true);
                // Here an empty answer is the good case. A refused chat is passed over without a
                // mark and so stays owed.
                if (!co_await std::move(gate)) {
                    auto again = session_.store->deleteConsent(peer);
                    const DeleteConsent consent = co_await std::move(again);
                    // The value to send comes from this second read, made after the waits for
                    // current() and the gate. If nothing is owed any more, no letter goes out.
                    if (const std::optional<bool> on = ClassicDeleteRules::owedLetter(consent)) {
                        co_await sendConsentLetter(peer, *on);
                        auto update = session_.store->updateDeleteConsent(peer, ClassicDeleteRules::told);
                        co_await std::move(update);
                    }
                }
            }
        } catch (...) {
            // This chat stays owed; the next start tries again.
        }
        locked.release();
    }
}

// Runs inside the receiving pipeline, under the lock.
asio::awaitable<bool> ClassicMailbox::receiveDeleteConsent(const OpenedLetter& letter, const std::string& peer,
                                                           const std::string& fingerprint,
                                                           std::optional<std::int64_t> serverAt, std::int64_t now) {
    // True means that this letter completed the pair of consents. False covers the letters passed
    // over: not a consent letter, no such chat, a sender that is not trusted, or a store that
    // returned no change.
    const std::optional<bool> on = Payload::deleteConsent(letter.payload);
    if (!on) co_return false;
    auto exists = session_.store->chatExists(peer);
    if (!co_await std::move(exists)) co_return false;
    auto authorize = authorizedSender(peer, fingerprint);
    const std::shared_ptr<VaultBorrow> permit = co_await std::move(authorize);
    if (!permit) co_return false;
    auto pinned = session_.store->chatPinned(peer, fingerprint);
    // A trusted sender whose key is not the one pinned for the chat is an error, not a letter to
    // drop quietly.
    if (!co_await std::move(pinned)) throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);

    const std::int64_t order = ClassicDeleteRules::order(serverAt, now);
    const bool heard = *on;
    // Ties the write to the borrow under which the sender was judged. guard->refused() later tells
    // a vault locked in the meantime from an ordinary store failure.
    const auto guard = std::make_shared<ClassicBorrowGuard>(permit);
    std::optional<DeleteConsentChange> change;
    std::exception_ptr failure;
    try {
        auto update = session_.store->updateDeleteConsent(
            peer, [heard, order](DeleteConsent& consent) { ClassicDeleteRules::hear(consent, heard, order); }, guard);
        change = co_await std::move(update);
    } catch (...) {
        failure = std::current_exception();
    }
    // The vault was locked before the consent could be written.
    if (failure && guard->refused()) throw WireError::locked;
    if (failure) std::rethrow_exception(failure);
    if (!change) co_return false;
    co_return ClassicDeleteRules::completesPair(heard, *change);
}

}  // namespace qel
