// The mailbox's reaction operations: an own tap, sealed and sent at once,
// then stored compare-and-set; and a peer's reaction letter, applied when it
// is newer than what the record holds.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELLetters/Payload.h"
#include "QELWire/Binary.h"

#include <algorithm>

namespace qel {

namespace {

[[noreturn]] void refuse(std::string_view text) { throw ClassicReactionRefusal(text); }

}  // namespace

// An empty toggle means that all the user's own reactions are to be removed. As in edit(), the
// login is normalized before anything is queued, and the work runs on the strand under the mailbox
// lock.
asio::awaitable<void> ClassicMailbox::react(Bytes id, std::string peer, std::optional<std::uint32_t> toggle) {
    const std::string login = AccountLogin::normalize(peer);
    auto self = shared_from_this();
    auto op = onStrandDo([self, id = std::move(id), login, toggle]() -> asio::awaitable<void> {
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        try {
            co_await self->reactLocked(id, login, toggle);
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached after success and failure alike, so the lock is free before the error goes on to
        // the caller.
        locked.release();
        if (failure) std::rethrow_exception(failure);
    });
    co_await std::move(op);
}

// Runs with the lock held.
asio::awaitable<void> ClassicMailbox::reactLocked(const Bytes& id, const std::string& peer,
                                                  std::optional<std::uint32_t> toggle) {
    if (stopped_ || connectionEnded_) refuse(ClassicReactionCopy::serverOffline);
    bool online = true;
    try {
        co_await current();
    } catch (...) {
        online = false;
    }
    if (!online) refuse(ClassicReactionCopy::serverOffline);
    // Comes after the connection check, so offline is the answer even for an emoji outside the
    // set.
    ClassicReactionRules::checkToggle(toggle);

    auto find = session_.store->chatID(peer);
    const ChatID chat = co_await std::move(find);
    std::optional<StoredMessage> record;
    // An id of the wrong length skips the store and leaves the record empty; checkTarget then
    // refuses both cases with one answer. Once it has passed, the record and its content are known
    // to exist, and the code below dereferences them.
    if (id.size() == 16) {
        auto read = session_.store->record(chat, id);
        record = co_await std::move(read);
    }
    ClassicReactionRules::checkTarget(id, record);

    const std::string feature(LetterFeatures::react);
    if (!co_await peerNamesHere(peer, feature)) refuse(ClassicReactionCopy::oldPeer);

    const std::string& ownLogin = session_.login;
    const std::optional<ClassicReactionRules::OwnChange> change =
        ClassicReactionRules::change(*record, ownLogin, toggle, nowMS());
    // A tap that leaves the list as it was ends here, before the peer's keys are resolved or a
    // letter is sealed.
    if (!change) co_return;

    std::optional<VerifiedBundle> bundle;
    try {
        bundle = co_await resolveHere(peer, true);
    } catch (const ChannelError&) {
        refuse(ClassicReactionCopy::serverOffline);
    }

    const std::string re = Hex::encode(id);
    const std::string a = ClassicReactionRules::author(*record, ownLogin, peer);
    const Bytes text = ClassicReactionRules::letter(re, a, change->after);
    const std::vector<std::uint32_t> after = change->after;
    // Lets sealAction have the padded letter read back as the peer would read it, and refuse if
    // the reading differs from what was meant.
    auto check = [&](ByteView padded) { ClassicReactionRules::checkOutgoing(padded, peer, ownLogin, re, a, after); };
    auto sealing = sealAction(peer, *bundle, text, change->t, nullptr, std::move(check));
    const ActionLetter letter = co_await std::move(sealing);

    // Marked before the send, so a letter that reached the server is not left without its mark.
    auto mark = session_.store->markQuietLetter(peer, letter.id, ClassicReactionRules::quietAt(change->t));
    co_await std::move(mark);
    online = true;
    try {
        co_await current();
    } catch (...) {
        online = false;
    }
    if (!online) refuse(ClassicReactionCopy::serverOffline);
    try {
        co_await sendAction(peer, letter);
    } catch (const ChannelError& e) {
        throw ClassicReactionRules::sendRefusal(e);
    }

    // The stored entry carries the time and id of the sent letter.
    const ReactionState state{change->after, change->t, Hex::encode(letter.id)};
    bool stored = false;
    // The letter is sent once; only the local write is repeated. Each try reads the record afresh
    // and replaces just the user's own entry, so a reaction the peer added in between is kept. A
    // record that has vanished or lost its content ends the work quietly.
    for (int attempt = 0; attempt < ClassicReactionRules::storeTries && !stored; ++attempt) {
        auto again = session_.store->record(chat, id);
        const std::optional<StoredMessage> now = co_await std::move(again);
        if (!now || !now->content) co_return;
        std::vector<RecordReaction> list =
            ClassicReactionRules::replacing(now->content->reactions.value_or(std::vector<RecordReaction>{}), ownLogin,
                                            state);
        auto write = recordWrites_->setReactions(*session_.store, chat, id, now->direction, *now->content,
                                                 std::move(list));
        stored = co_await std::move(write);
    }
    // When every try found the record changed, the letter stands and this
    // device keeps the other change: the reaction was sent, so nothing is
    // reported as failed. The next change of the user's own reactions
    // carries the whole list again.
    co_await updateWipeNote();
}

// Runs inside the receiving pipeline, under the lock.
asio::awaitable<void> ClassicMailbox::receiveReaction(const OpenedLetter& opened, const std::string& peer,
                                                      const std::string& fingerprint, std::int64_t now) {
    std::optional<ReactionLetter> letter;
    try {
        // Read with the own login as the reader and the peer as the sender. A malformed letter is
        // dropped without an error.
        letter = ReactionForms::letter(opened.payload, session_.login, peer);
    } catch (const ReactionRefusal&) {
        co_return;
    }
    // letter() fills in the author, but the type leaves it optional because group-free frames have
    // none.
    if (!letter->a) co_return;

    auto exists = session_.store->chatExists(peer);
    if (!co_await std::move(exists)) co_return;

    // Any error while the vault is asked, a locked vault included, counts as a no. The reaction is
    // then dropped, where receiveEdit would let the error through.
    bool counts = false;
    try {
        // The fingerprint tests match those in receiveEdit, but the last one asks only that the
        // peer is not blocked, not that they are acquainted.
        auto judge = [&](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
            const TrustRules::Contact contact = ClassicContacts::contact(peer, vault);
            const bool rejected = std::find(contact.rejected.begin(), contact.rejected.end(), fingerprint) !=
                                  contact.rejected.end();
            return contact.fingerprint && *contact.fingerprint == fingerprint && contact.conflict.empty() &&
                   !rejected && !ClassicContacts::blocked(peer, vault);
        };
        auto op = overVault<bool>(std::move(judge));
        counts = co_await std::move(op);
    } catch (...) {
        counts = false;
    }
    if (!counts) co_return;

    auto pinned = session_.store->chatPinned(peer, fingerprint);
    // A pin that does not match drops the reaction quietly, unlike an edit, which raises a key
    // change.
    if (!co_await std::move(pinned)) co_return;

    // The form check has already required 32 lowercase hex digits, which decode to exactly 16
    // bytes.
    const Bytes id = Hex::decode(letter->re, 16);
    auto find = session_.store->chatID(peer);
    const ChatID chat = co_await std::move(find);
    const std::string i = Hex::encode(opened.messageID);
    const std::uint64_t v = opened.timestampMS;

    // The letter is judged again on every try, because the record may have changed since the last
    // one and the letter may no longer be newer. A list from received() also proves that the
    // record and its content exist, which the write depends on.
    for (int attempt = 0; attempt < ClassicReactionRules::storeTries; ++attempt) {
        auto read = session_.store->record(chat, id);
        const std::optional<StoredMessage> record = co_await std::move(read);
        std::optional<std::vector<RecordReaction>> list =
            ClassicReactionRules::received(record, *letter, peer, session_.login, v, i, now);
        if (!list) co_return;
        auto write =
            recordWrites_->setReactions(*session_.store, chat, id, record->direction, *record->content, std::move(*list));
        if (co_await std::move(write)) break;
    }
    co_await updateWipeNote();
}

}  // namespace qel
