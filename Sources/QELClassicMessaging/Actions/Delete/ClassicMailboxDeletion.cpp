// The mailbox's deletion operations: the admission of a peer, the deletion
// letter sealed and sent at once, deleting a message only here or for
// everyone, and a trusted peer's delete letter applied under the borrow.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteRules.h"
#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELLetters/Payload.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <asio/error.hpp>

#include <algorithm>
#include <system_error>

namespace qel {

namespace {

[[noreturn]] void refuse(std::string_view text) { throw ClassicDeleteRefusal(text); }

// Copies the text into a string of its own, so the coroutines can return it without depending on
// what the view points to.
std::optional<std::string> textOf(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

}  // namespace

// Gathers the facts step by step and stops at the first that settles the answer; an empty result
// means the peer is admitted. The early returns pass a partly filled facts, so the rule must judge
// the chat, then acquaintance, then key doubt, then the announced feature. Keep both orders in
// step when adding a fact.
asio::awaitable<std::optional<std::string>> ClassicMailbox::deleteGate(const std::string& peer, bool keyMatters) {
    ClassicDeleteRules::GateFacts facts;
    auto exists = session_.store->chatExists(peer);
    facts.chat = co_await std::move(exists);
    if (!facts.chat) co_return textOf(ClassicDeleteRules::gate(facts, keyMatters));

    const std::string owner = session_.login;
    using Read = std::pair<bool, TrustRules::Contact>;
    // Both answers come from one borrow, so they describe the same state of the contact book. The
    // captures by reference hold because the operation is awaited while this frame is alive.
    auto read = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        return Read{ClassicEditRules::acquainted(peer, vault, owner), ClassicContacts::contact(peer, vault)};
    };
    auto op = overVault<Read>(std::move(read));
    const Read found = co_await std::move(op);
    facts.acquainted = found.first;
    if (!facts.acquainted) co_return textOf(ClassicDeleteRules::gate(facts, keyMatters));

    // A deletion only here passes false: no letter will be sealed, so doubt about the peer's key
    // does not stand in its way.
    if (keyMatters) {
        auto list = session_.store->chats();
        const std::vector<ChatSummary> chats = co_await std::move(list);
        facts.keyDoubt = ClassicDeleteRules::keyDoubt(found.second, chats, peer);
        if (facts.keyDoubt) co_return textOf(ClassicDeleteRules::gate(facts, keyMatters));
    }
    const std::string feature(LetterFeatures::remove);
    facts.announced = co_await peerNamesHere(peer, feature);
    co_return textOf(ClassicDeleteRules::gate(facts, keyMatters));
}

// Returns normally once sendAction has finished; the other ways out are exceptions. Both callers
// in the deletion and consent code hold the mailbox lock around it, so the letter and the record
// change that follows stay together.
asio::awaitable<void> ClassicMailbox::sendDeletionLetter(const std::string& peer, const Bytes& payload,
                                                         std::string_view offline, std::string_view failed) {
    if (stopped_ || connectionEnded_) refuse(offline);
    bool online = true;
    try {
        co_await current();
    } catch (...) {
        online = false;
    }
    if (!online) refuse(offline);

    std::optional<VerifiedBundle> bundle;
    std::exception_ptr failure;
    try {
        bundle = co_await resolveHere(peer, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) ClassicDeleteRules::throwResolveFailure(failure, offline);

    const std::int64_t now = nowMS();
    const std::string owner = session_.login;
    // Handed to the sealing so that the contact is judged again on the vault given there. The peer
    // may have been removed or blocked since the gate ran.
    auto admit = [&](ByteView vault) {
        if (!ClassicEditRules::acquainted(peer, vault, owner)) refuse(ClassicDeleteCopy::notFriend);
    };
    // The letter's time is unsigned, so a clock before 1970 is raised to 0. Without that, a now of
    // -5 would turn into 18446744073709551611.
    auto sealing = sealAction(peer, *bundle, payload, static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)),
                              std::move(admit), nullptr);
    const ActionLetter letter = co_await std::move(sealing);
    // The letter's id is noted before sending, so the mark is in place before anything about the
    // letter can come back. If the mark cannot be written, the letter is not sent.
    auto mark = session_.store->markQuietLetter(peer, letter.id, now);
    co_await std::move(mark);

    online = true;
    try {
        // The link is tested a second time because resolving, sealing and marking all suspend, and
        // the session may have ended meanwhile.
        co_await current();
    } catch (...) {
        online = false;
    }
    if (!online) refuse(offline);
    try {
        co_await sendAction(peer, letter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) ClassicDeleteRules::throwLetterFailure(failure, offline, failed);
}

// Hands back the borrow itself instead of a bool. The caller builds a ClassicBorrowGuard from it,
// which binds the later write to the same opening of the vault; null means the sender is not
// trusted.
asio::awaitable<std::shared_ptr<VaultBorrow>> ClassicMailbox::authorizedSender(const std::string& peer,
                                                                               const std::string& fingerprint) {
    const std::string owner = session_.login;
    auto judge = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) -> std::shared_ptr<VaultBorrow> {
        const bool trusted = ClassicDeleteRules::trustedSender(ClassicContacts::contact(peer, vault), fingerprint,
                                                               ClassicEditRules::acquainted(peer, vault, owner));
        return trusted ? borrow : nullptr;
    };
    auto op = overVault<std::shared_ptr<VaultBorrow>>(std::move(judge));
    co_return co_await std::move(op);
}

// Returns the refusal as text, while failures of the store or vault pass through as exceptions for
// the caller to turn into a text or a refusal. It is used both for the early question and again
// under the lock.
asio::awaitable<std::optional<std::string>> ClassicMailbox::deletionRefusal(const Bytes& id, const std::string& peer,
                                                                            bool everyone) {
    if (everyone && (stopped_ || connectionEnded_)) co_return std::string(ClassicDeleteCopy::serverOffline);
    // everyone doubles as keyMatters, since a letter sealed to the peer's key is needed just for
    // that kind of deletion.
    auto gate = deleteGate(peer, everyone);
    if (std::optional<std::string> refused = co_await std::move(gate)) co_return refused;
    auto find = session_.store->chatID(peer);
    const ChatID chat = co_await std::move(find);
    std::optional<StoredMessage> record;
    // An id of another length is not looked up. The record then stays empty, and the rules judge
    // it as they would a message that was not found.
    if (id.size() == 16) {
        auto read = session_.store->record(chat, id);
        record = co_await std::move(read);
    }
    auto consentRead = session_.store->deleteConsent(peer);
    const DeleteConsent consent = co_await std::move(consentRead);
    co_return textOf(ClassicDeleteRules::refusal(record, consent, everyone));
}

// The check for deleting only here, which needs the store but no link. It throws when the task is
// cancelled or when the account's session is no longer the one this mailbox was made for, so a
// mailbox left over from an earlier session cannot go on deleting.
asio::awaitable<void> ClassicMailbox::storeOpen() {
    if (co_await taskCancelled()) throw std::system_error(asio::error::operation_aborted);
    auto op = account_->currentSession();
    const UUID id = co_await std::move(op);
    if (!(id == session_.id)) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
}

// Tells in advance whether a deletion would be refused, without taking the lock. deleteLocked
// repeats the checks, so an empty answer here is no promise.
asio::awaitable<std::optional<std::string>> ClassicMailbox::deleteRefusal(StoredMessage record, std::string peer,
                                                                          bool everyone) {
    std::string login;
    try {
        login = AccountLogin::normalize(peer);
    } catch (...) {
        co_return std::string(ClassicDeleteCopy::failed);
    }
    auto self = shared_from_this();
    // Of the caller's record just the id is kept. The message is read from the store again, since
    // the copy on hand may be out of date.
    auto op = onStrandDo([self, id = record.id, login, everyone]() -> asio::awaitable<std::optional<std::string>> {
        if (everyone) {
            bool online = true;
            try {
                co_await self->current();
            } catch (...) {
                online = false;
            }
            if (!online) co_return std::string(ClassicDeleteCopy::serverOffline);
        } else {
            bool open = true;
            try {
                co_await self->storeOpen();
            } catch (...) {
                open = false;
            }
            if (!open) co_return std::string(ClassicDeleteCopy::failed);
        }
        std::optional<std::string> answer;
        try {
            answer = co_await self->deletionRefusal(id, login, everyone);
        } catch (...) {
            answer = std::string(ClassicDeleteCopy::failed);
        }
        co_return answer;
    });
    co_return co_await std::move(op);
}

asio::awaitable<ClassicDeletionCount> ClassicMailbox::deletionCount(std::string peer) {
    auto self = shared_from_this();
    // The counts are read on the strand, where deleteLocked and receiveDelete change them, so no
    // further locking is needed.
    auto op = onStrandDo([self, peer = std::move(peer)]() -> asio::awaitable<ClassicDeletionCount> {
        co_return ClassicDeleteRules::countOf(self->deletionCounts_, peer);
    });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::deleteMessage(Bytes id, std::string peer, bool everyone) {
    // Normalized before the lock is asked for, so a malformed login throws without waiting in the
    // queue.
    const std::string login = AccountLogin::normalize(peer);
    auto self = shared_from_this();
    auto op = onStrandDo([self, id = std::move(id), login, everyone]() -> asio::awaitable<void> {
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        try {
            co_await self->deleteLocked(id, login, everyone);
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
    });
    co_await std::move(op);
}

// Runs with the lock held.
asio::awaitable<void> ClassicMailbox::deleteLocked(const Bytes& id, const std::string& peer, bool everyone) {
    // The two kinds of deletion ask for different things: for everyone needs a working link, only
    // here an open store under the same session. Each has its own refusal text.
    if (everyone) {
        bool online = true;
        try {
            co_await current();
        } catch (...) {
            online = false;
        }
        if (!online) refuse(ClassicDeleteCopy::serverOffline);
    } else {
        bool open = true;
        try {
            co_await storeOpen();
        } catch (...) {
            open = false;
        }
        if (!open) refuse(ClassicDeleteCopy::failed);
    }
    auto check = deletionRefusal(id, peer, everyone);
    if (const std::optional<std::string> refused = co_await std::move(check)) refuse(*refused);

    auto find = session_.store->chatID(peer);
    const ChatID chat = co_await std::move(find);
    auto read = session_.store->record(chat, id);
    const std::optional<StoredMessage> record = co_await std::move(read);
    // deletionRefusal returns a text and not the record, so the record is read again; it may have
    // disappeared between the two reads.
    if (!record) refuse(ClassicDeleteCopy::gone);

    // The letter goes before the own copy. If it fails, the exception skips the removal, so the
    // message is still there and the user can try again.
    if (everyone) {
        // The id travels as hex, 16 bytes as 32 digits, and receiveDelete decodes it back to 16
        // bytes.
        const Bytes payload = Payload::deleteBytes(Hex::encode(id), LetterFeatures::classic());
        auto sending = sendDeletionLetter(peer, payload, ClassicDeleteCopy::serverOffline, ClassicDeleteCopy::failed);
        co_await std::move(sending);
    }
    // The direction and the consent requirement go along with the removal itself, so it does not
    // rest on the earlier reads alone.
    auto remove = session_.store->deleteRecord(chat, id, ClassicDeleteRules::deletedDirection(*record, everyone),
                                               DeleteConsentRequirement::both, std::nullopt);
    const bool deleted = co_await std::move(remove);
    if (deleted) ClassicDeleteRules::count(deletionCounts_, peer, true);
    // Runs whether or not a record was removed, and before the refusal below can throw.
    co_await updateWipeNote();
    if (!deleted) refuse(ClassicDeleteRules::notDeleted(everyone));
}

// Runs inside the receiving pipeline, under the lock.
asio::awaitable<void> ClassicMailbox::receiveDelete(const OpenedLetter& letter, const std::string& peer,
                                                    const std::string& fingerprint) {
    // A letter that is no deletion, names no known chat, comes from an untrusted sender or meets a
    // user who has not consented is dropped without an error. A changed key or a locked vault
    // throws instead.
    const std::optional<std::string> re = Payload::deleted(letter.payload);
    if (!re) co_return;
    auto exists = session_.store->chatExists(peer);
    if (!co_await std::move(exists)) co_return;
    auto authorize = authorizedSender(peer, fingerprint);
    const std::shared_ptr<VaultBorrow> permit = co_await std::move(authorize);
    if (!permit) co_return;
    auto consentRead = session_.store->deleteConsent(peer);
    const DeleteConsent consent = co_await std::move(consentRead);
    // The sender showed its consent by sending; only the user's own counts here.
    if (!consent.mine) co_return;
    auto pinned = session_.store->chatPinned(peer, fingerprint);
    if (!co_await std::move(pinned)) throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
    const Bytes id = Hex::decode(*re, 16);

    auto find = session_.store->chatID(peer);
    const ChatID chat = co_await std::move(find);
    auto read = session_.store->record(chat, id);
    const std::optional<StoredMessage> record = co_await std::move(read);
    // The rule is given the optional itself, so a message that is not in the store is judged here
    // too.
    if (!ClassicDeleteRules::deletableByPeer(record)) co_return;

    const auto guard = std::make_shared<ClassicBorrowGuard>(permit);
    bool deleted = false;
    std::exception_ptr failure;
    try {
        // The earlier answers may have aged over the awaits, so the store is given the direction,
        // the user's own consent, the sender's key and the vault guard together with the removal.
        auto remove = session_.store->deleteRecord(chat, id, RecordDirection::incoming, DeleteConsentRequirement::mine,
                                                   fingerprint, guard);
        deleted = co_await std::move(remove);
    } catch (...) {
        failure = std::current_exception();
    }
    // The vault was locked before the deletion could run.
    if (failure && guard->refused()) throw WireError::locked;
    if (failure) std::rethrow_exception(failure);
    // The last argument tells the peer's deletions from the user's own, for which deleteLocked
    // passes true.
    if (deleted) ClassicDeleteRules::count(deletionCounts_, peer, false);
    co_await updateWipeNote();
}

}  // namespace qel
