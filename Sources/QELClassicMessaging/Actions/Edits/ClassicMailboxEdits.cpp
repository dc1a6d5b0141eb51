// The mailbox's edit operations: an own sent text replaced and carried to
// the peer at once, the check the screen asks before it offers editing, and
// a peer's edit letter applied to the stored copy under the vault borrow.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELLetters/Payload.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <limits>

namespace qel {

namespace {

[[noreturn]] void refuse(std::string_view text) { throw ClassicEditRefusal(text); }

}  // namespace

// Normalizes the login on the caller's side, so a bad one throws before any work is queued. The
// edit itself runs on the strand under the mailbox lock, and the closure holds a shared pointer so
// the mailbox outlives the wait.
asio::awaitable<void> ClassicMailbox::edit(Bytes id, std::string peer, std::string text) {
    const std::string login = AccountLogin::normalize(peer);
    auto self = shared_from_this();
    auto op = onStrandDo([self, id = std::move(id), login, text = std::move(text)]() -> asio::awaitable<void> {
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        // The exception is kept rather than left to escape, so success and failure both pass the
        // one release below. The lock is therefore free before the caller sees the error.
        try {
            co_await self->editLocked(id, login, text);
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
    });
    co_await std::move(op);
}

// Runs with the lock held.
asio::awaitable<void> ClassicMailbox::editLocked(const Bytes& id, const std::string& peer, const std::string& text) {
    // Order of the edit: checks, seal, mark, send, and only then the stored copy. A refusal or
    // failure up to and including the send leaves the stored text as it was.
    if (stopped_ || connectionEnded_) refuse(ClassicEditCopy::serverOffline);
    bool online = true;
    // Whatever current() throws is reported to the user as being offline; the exception itself is
    // not passed on.
    try {
        co_await current();
    } catch (...) {
        online = false;
    }
    if (!online) refuse(ClassicEditCopy::serverOffline);

    auto find = session_.store->chatID(peer);
    const ChatID chat = co_await std::move(find);
    // An id of another length cannot name a record here, so it gets the same answer as a missing
    // one and the store is not asked.
    if (id.size() != 16) refuse(ClassicEditCopy::notMine);
    auto read = session_.store->record(chat, id);
    const std::optional<StoredMessage> record = co_await std::move(read);
    if (!record) refuse(ClassicEditCopy::notMine);
    // Runs the check the screen asked for earlier once more, now under the lock, because the
    // record, the contact or the connection may have changed since the menu was shown.
    auto check = refusal(*record, peer);
    if (const std::optional<std::string> refused = co_await std::move(check)) refuse(*refused);
    if (const std::optional<std::string_view> refused = ClassicEditRules::textRefusal(text)) refuse(*refused);
    // The content is dereferenced below for the edit time and the revision, so a record without
    // any must stop here.
    if (!record->content) refuse(ClassicEditCopy::textOnly);

    std::optional<VerifiedBundle> bundle;
    std::exception_ptr failure;
    try {
        bundle = co_await resolveHere(peer, true);
    } catch (...) {
        failure = std::current_exception();
    }
    // The bundle is dereferenced further down, which relies on throwResolveFailure not returning.
    if (failure) ClassicEditRules::throwResolveFailure(failure);

    const std::int64_t now = nowMS();
    // This one time is used for the sealed letter, the quiet mark and the stored revision, so the
    // three agree with each other.
    const std::int64_t t = ClassicEditRules::editTime(*record->content, now);
    const Bytes payload = Payload::editBytes(Hex::encode(id), text, LetterFeatures::classic());
    const std::string owner = session_.login;
    // Hands sealAction its own acquaintance check against the vault. The one made in refusal()
    // came before the bundle was resolved, and the contact may have changed during those awaits.
    // The captured references stay valid because sealing is awaited in this same frame.
    auto admit = [&](ByteView vault) {
        if (!ClassicEditRules::acquainted(peer, vault, owner)) refuse(ClassicEditCopy::notFriend);
    };
    // The clamp matters because the cast is to unsigned: a time of -1 would become
    // 18446744073709551615, while here it becomes 0.
    auto sealing = sealAction(peer, *bundle, payload, static_cast<std::uint64_t>(std::max<std::int64_t>(t, 0)),
                              std::move(admit), nullptr);
    const ActionLetter letter = co_await std::move(sealing);

    // The mark is written before the letter leaves, so no letter goes out unmarked. If sending
    // then fails, nothing here takes the mark back.
    auto mark = session_.store->markQuietLetter(peer, letter.id, t);
    co_await std::move(mark);
    // Sealing and the store write both suspend, so the connection is asked for again right before
    // the send.
    online = true;
    try {
        co_await current();
    } catch (...) {
        online = false;
    }
    if (!online) refuse(ClassicEditCopy::serverOffline);
    // failure is still null at this point, since a resolve failure has already thrown, and can be
    // used again.
    try {
        co_await sendAction(peer, letter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) ClassicEditRules::throwSendFailure(failure);

    // Passes the content read before the send together with the new text. The store takes whole
    // seconds beside the millisecond time: 1700000000999 becomes 1700000000. The last two
    // arguments are empty because the fingerprint and the borrow guard belong to a peer's edit, as
    // in receiveEdit.
    auto revise = recordWrites_->reviseText(*session_.store, chat, id, RecordDirection::outgoing, *record->content,
                                            text, now / 1000, t, std::nullopt, nullptr);
    const bool wrote = co_await std::move(revise);
    // Runs whether or not the revision was written, and so must stay ahead of the refusal below.
    co_await updateWipeNote();
    // The peer may already hold the edit.
    if (!wrote) refuse(ClassicEditCopy::failed);
}

// Answers nothing when editing may be offered, otherwise the text to show. Errors from normalizing
// or from the check become the general failed text, so the screen gets an answer instead of an
// exception. It does not enter the lock and so does not queue behind an edit in progress.
asio::awaitable<std::optional<std::string>> ClassicMailbox::editRefusal(StoredMessage record, std::string peer) {
    std::string login;
    try {
        login = AccountLogin::normalize(peer);
    } catch (...) {
        co_return std::string(ClassicEditCopy::failed);
    }
    auto self = shared_from_this();
    auto op = onStrandDo([self, record = std::move(record),
                          login]() -> asio::awaitable<std::optional<std::string>> {
        std::optional<std::string> answer;
        try {
            answer = co_await self->refusal(record, login);
        } catch (...) {
            answer = std::string(ClassicEditCopy::failed);
        }
        co_return answer;
    });
    co_return co_await std::move(op);
}

// Takes no lock: it only reads.
asio::awaitable<std::optional<std::string>> ClassicMailbox::refusal(const StoredMessage& record,
                                                                    const std::string& peer) {
    // Called by editLocked, which already holds the lock, and by editRefusal, which does not. The
    // direction comes first because it needs no connection: a received message answers notMine
    // even when offline.
    if (record.direction != RecordDirection::outgoing) co_return std::string(ClassicEditCopy::notMine);
    if (stopped_ || connectionEnded_) co_return std::string(ClassicEditCopy::serverOffline);
    bool online = true;
    try {
        co_await current();
    } catch (...) {
        online = false;
    }
    if (!online) co_return std::string(ClassicEditCopy::serverOffline);
    auto find = session_.store->chatID(peer);
    const ChatID chat = co_await std::move(find);
    // The record comes from the caller, so it must belong to the chat with this peer; otherwise
    // the peer's features and contact state would be judged for a message of another chat.
    if (!(chat == record.chat)) co_return std::string(ClassicEditCopy::notMine);
    const std::string feature(LetterFeatures::edit);
    const bool peerEdits = co_await peerNamesHere(peer, feature);
    const std::string owner = session_.login;
    // Only the yes or no leaves the closure; the vault bytes are not kept.
    auto read = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        return ClassicEditRules::acquainted(peer, vault, owner);
    };
    auto ask = overVault<bool>(std::move(read));
    const bool contact = co_await std::move(ask);
    // The clock is read here, after the awaits, so time spent waiting counts towards the rules.
    const std::optional<std::string_view> refused =
        ClassicEditRules::senderRefusal(record, true, peerEdits, contact, nowMS());
    if (!refused) co_return std::nullopt;
    co_return std::string(*refused);
}

// Runs inside the receiving pipeline, under the lock.
asio::awaitable<void> ClassicMailbox::receiveEdit(const OpenedLetter& letter, const std::string& peer,
                                                  const std::string& fingerprint,
                                                  std::optional<std::int64_t> serverAt, std::int64_t now) {
    // A payload that is no edit, or one for a chat that does not exist, is dropped without an
    // error.
    const std::optional<Payload::Edit> edit = Payload::edit(letter.payload);
    if (!edit) co_return;
    auto exists = session_.store->chatExists(peer);
    if (!co_await std::move(exists)) co_return;

    const std::string owner = session_.login;
    // Gives back the borrow itself as the permit, so it can still guard the write after this
    // closure ends. The letter's fingerprint must be the contact's accepted one, with no open
    // conflict and no earlier rejection, and the peer must be acquainted; otherwise the permit is
    // null and the edit is dropped.
    auto judge = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) -> std::shared_ptr<VaultBorrow> {
        const TrustRules::Contact contact = ClassicContacts::contact(peer, vault);
        const bool rejected =
            std::find(contact.rejected.begin(), contact.rejected.end(), fingerprint) != contact.rejected.end();
        if (!contact.fingerprint || *contact.fingerprint != fingerprint || !contact.conflict.empty() || rejected ||
            !ClassicEditRules::acquainted(peer, vault, owner)) {
            return nullptr;
        }
        return borrow;
    };
    auto op = overVault<std::shared_ptr<VaultBorrow>>(std::move(judge));
    const std::shared_ptr<VaultBorrow> permit = co_await std::move(op);
    if (!permit) co_return;

    auto pinned = session_.store->chatPinned(peer, fingerprint);
    // Here the vault has already accepted the fingerprint, so a chat pinned to another one is
    // raised as a key change rather than dropped.
    if (!co_await std::move(pinned)) throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
    const Bytes id = Hex::decode(edit->reply, 16);

    auto find = session_.store->chatID(peer);
    const ChatID chat = co_await std::move(find);
    // The letter's time is unsigned and the store's is signed. A value of 2^63 is capped to 2^63 -
    // 1; a plain cast would make it negative.
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const auto signedMS = static_cast<std::int64_t>(std::min(letter.timestampMS, top));
    auto read = session_.store->record(chat, id);
    const std::optional<StoredMessage> record = co_await std::move(read);
    if (!record || !record->content) co_return;
    if (!ClassicEditRules::accepts(*record, serverAt, now, signedMS)) co_return;

    // Ties the write to the permit. After a failure the guard tells whether it was the one that
    // refused, which separates a locked vault from other errors.
    const auto guard = std::make_shared<ClassicBorrowGuard>(permit);
    std::exception_ptr failure;
    try {
        auto revise = recordWrites_->reviseText(*session_.store, chat, id, RecordDirection::incoming,
                                                *record->content, edit->text, now / 1000, signedMS, fingerprint,
                                                guard);
        co_await std::move(revise);
    } catch (...) {
        failure = std::current_exception();
    }
    // The vault was locked before the revision could run.
    if (failure && guard->refused()) throw WireError::locked;
    if (failure) std::rethrow_exception(failure);
    co_await updateWipeNote();
}

}  // namespace qel
