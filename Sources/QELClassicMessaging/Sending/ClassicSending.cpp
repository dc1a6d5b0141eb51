/*
 * Queues outgoing messages in the store and later sends them over the mailbox's channel. sendHere
 * checks the text, the contact's key and the reply before it appends a row, then calls wake. flush
 * takes a FIFO hold and walks the stored schedule: sendQueued handles each due row, and whatever
 * it throws goes to disposeFailure, which fails, postpones or blocks the row or ends the pass.
 * Rows held back over a key are noted in blocked_, which queueProblemHere reads together with
 * inboxIssue_ and wipeNote_. send, replyField and queueProblem hop to the strand first, and the
 * methods ending in Here do the work there.
 */
#include "QELAccountKeys/AccountLogin.h"
#include "QELActor/WithCleanUp.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELClassicMessaging/Sending/ClassicSendFailure.h"
#include "QELClassicMessaging/Sending/ClassicSendingCopy.h"
#include "QELLetters/Payload.h"
#include "QELOutgoing/OutgoingPreparation.h"
#include "QELWire/Binary.h"
#include "QELWire/MessageText.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <limits>
#include <system_error>

namespace qel {

namespace {

// now + seconds * 1000, cut so that the sum cannot overflow.
std::int64_t later(std::int64_t now, std::int64_t seconds) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    // Dividing the limit instead of multiplying first keeps the test itself from overflowing. With
    // now = 5000 and seconds = 30 the result is 35000. The cuts guard the upper end only, so
    // seconds must not be negative.
    if (seconds > top / 1000) return top;
    const std::int64_t delay = seconds * 1000;
    return now > top - delay ? top : now + delay;
}

// The preparation reads the time from the mailbox's own clock.
class MailboxOutgoingClock final : public OutgoingClock {
public:
    explicit MailboxOutgoingClock(ClassicMailboxClock& clock) : clock_(clock) {}
    std::int64_t nowMS() override { return clock_.nowMS(); }

private:
    // Held by reference, so the adapter must not outlive the mailbox's clock; sendQueued keeps it
    // as a local for one preparation.
    ClassicMailboxClock& clock_;
};

}  // namespace

// ---- queuing a message

asio::awaitable<Bytes> ClassicMailbox::send(std::string text, std::string peer, std::optional<UUID> draftRevision,
                                            std::optional<Bytes> replyTo) {
    // Holding self keeps the mailbox alive while the operation waits for the strand. The closure
    // owns the arguments, and it is mutable so that it can move them on.
    auto self = shared_from_this();
    auto op = onStrandDo([self, text = std::move(text), peer = std::move(peer), draftRevision,
                                   replyTo = std::move(replyTo)]() mutable -> asio::awaitable<Bytes> {
        co_return co_await self->sendHere(std::move(text), std::move(peer), draftRevision, std::move(replyTo));
    });
    co_return co_await std::move(op);
}

asio::awaitable<Bytes> ClassicMailbox::sendHere(std::string text, std::string peer,
                                                std::optional<UUID> draftRevision, std::optional<Bytes> replyTo) {
    co_await current();
    // The steps below use the normalized login, not the peer as typed, so the contact lookup, the
    // developer check and the stored row agree on one name.
    const std::string login = AccountLogin::normalize(peer);
    if (!MessageText::isAcceptable(text)) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    const TrustRules::Contact contact = co_await vaultContact(login);
    // This has to come first, because the checks below dereference the fingerprint.
    if (!contact.fingerprint) throw ClassicMailboxError(ClassicMailboxError::Code::unknownContact);
    // An open conflict is enough to refuse, even when the current fingerprint is not among the
    // rejected ones.
    if (!contact.conflict.empty() ||
        std::find(contact.rejected.begin(), contact.rejected.end(), *contact.fingerprint) != contact.rejected.end()) {
        throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
    }
    // For the developer's login a fingerprint in the contact record is not enough: it must also be
    // in the set held by developer_.
    if (login == developer_.login && !developer_.fingerprints.contains(*contact.fingerprint)) {
        throw TrustRules::Refusal(TrustRules::Refusal::Code::developerMismatch);
    }
    // Resolved before the append, so a bad reply id throws while nothing has been queued yet.
    const std::optional<std::string> reply = co_await replyFieldHere(replyTo, login);
    auto append = session_.store->appendOutgoing(login, text, nowMS(), draftRevision, reply);
    const OutgoingMessage message = co_await std::move(append);
    // Called only once the row is stored. The id returned below means that the message is queued,
    // not that it was delivered.
    wake();
    co_return message.id;
}

asio::awaitable<std::optional<std::string>> ClassicMailbox::replyField(std::optional<Bytes> id, std::string peer) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, id = std::move(id),
                                   peer = std::move(peer)]() -> asio::awaitable<std::optional<std::string>> {
        co_return co_await self->replyFieldHere(id, peer);
    });
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicMailbox::replyFieldHere(const std::optional<Bytes>& id,
                                                                           const std::string& peer) {
    // No id means no reply and is not an error; an id that cannot be answered throws instead.
    if (!id) co_return std::nullopt;
    if (id->size() != 16) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    auto findChat = session_.store->chatID(peer);
    const ChatID chat = co_await std::move(findChat);
    auto findRecord = session_.store->record(chat, *id);
    const std::optional<StoredMessage> record = co_await std::move(findRecord);
    // The lookup is confined to this peer's chat, so an id from another conversation ends here as
    // invalid. Notes, records without content and kinds other than text and file cannot be replied
    // to either.
    if (!record || record->direction == RecordDirection::note || !record->content ||
        (record->content->kind != "text" && record->content->kind != "file")) {
        throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    }
    // The 16 bytes become 32 hex characters, the form in which the row stores its reply.
    co_return Hex::encode(*id);
}

// ---- flushing the outbox

asio::awaitable<void> ClassicMailbox::flush() {
    auto entering = enter();
    FifoHold locked = co_await std::move(entering);
    // The failure is carried out of the try block so that the hold is released on both outcomes
    // before the caller sees the error.
    std::exception_ptr failure;
    try {
        co_await flushRows(locked);
    } catch (...) {
        failure = std::current_exception();
    }
    locked.release();
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> ClassicMailbox::flushRows(FifoHold& locked) {
    co_await current();
    // The store is asked only while a note is showing. A failed query counts as nothing owed, so a
    // problem with this notice cannot stop the sending below.
    if (wipeNote_) {
        bool owed = false;
        try {
            auto ask = session_.store->journalWipeOwed();
            owed = co_await std::move(ask);
        } catch (...) {
            owed = false;
        }
        if (owed) {
            wipeNote_ = std::string(ClassicSendingCopy::journalWipe);
        } else {
            wipeNote_.reset();
        }
    }
    auto read = session_.store->outgoingSchedule();
    const std::vector<std::pair<Bytes, std::int64_t>> schedule = co_await std::move(read);
    // Drops blocks whose row has left the schedule; otherwise queueProblemHere would go on
    // reporting a message that is no longer queued.
    std::erase_if(blocked_, [&](const auto& entry) {
        return std::none_of(schedule.begin(), schedule.end(), [&](const auto& row) { return row.first == entry.first; });
    });
    for (const auto& [id, nextAttempt] : schedule) {
        // Checked anew for each row, since sending the previous one may have suspended for long.
        // These three throws stand outside the try below, so they end the whole pass and are not
        // charged to a row.
        if (co_await taskCancelled()) throw std::system_error(asio::error::operation_aborted);
        if (stopped_) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
        auto ask = account_->currentSession();
        const UUID current = co_await std::move(ask);
        if (!(current == session_.id)) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);

        const std::int64_t now = nowMS();
        // A row that is not yet due asks for a later wake-up and is skipped; the loop goes on
        // because a later entry may be due already.
        if (nextAttempt > now) {
            retry(nextAttempt);
            continue;
        }
        std::optional<std::string> peer;
        std::exception_ptr failure;
        try {
            auto findPeer = session_.store->queuedPeer(id);
            peer = co_await std::move(findPeer);
            // The row left the queue after the schedule was read, so there is nothing to send.
            if (!peer) continue;
            co_await sendQueued(id, *peer, locked);
            blocked_.erase(id);
            continue;
        } catch (...) {
            // A catch handler cannot contain co_await, so the error is kept and dealt with after
            // the block.
            failure = std::current_exception();
        }
        // If this returns, the loop moves on to the next row; if it rethrows, the pass ends and
        // the remaining rows wait for another flush.
        co_await disposeFailure(id, peer, failure);
    }
}

asio::awaitable<void> ClassicMailbox::disposeFailure(const Bytes& id, const std::optional<std::string>& peer,
                                                     std::exception_ptr error) {
    const std::int64_t now = nowMS();
    const SendFailure failure = SendFailure::of(error);
    switch (failure.fate) {
    case SendFailure::Fate::failed: {
        auto mark = session_.store->markFailed(id, failure.reason);
        co_await std::move(mark);
        co_return;
    }
    case SendFailure::Fate::postponed: {
        // The same moment goes to the store and to retry, so the wake-up finds the row due. With
        // now = 1000000 and a delay of 60 seconds, both get 1060000.
        const std::int64_t until = later(now, failure.seconds);
        auto postpone = session_.store->postpone(id, until);
        co_await std::move(postpone);
        retry(until);
        co_return;
    }
    // The row's stored time stays as it is, so it is still due at the next flush. Rethrowing stops
    // the pass, and another try is asked for in 30 seconds.
    case SendFailure::Fate::later:
        retry(later(now, 30));
        std::rethrow_exception(error);
    case SendFailure::Fate::cancelled:
        std::rethrow_exception(error);
    // Only this row is held back, and the rest of the queue goes on. Its schedule is untouched, so
    // each later flush tries it again, and a try that returns normally clears the entry. The peer
    // is empty when its lookup was what failed.
    case SendFailure::Fate::keyChanged:
    case SendFailure::Fate::keyTrouble:
        blocked_[id] = Blocked{peer, std::string(failure.fate == SendFailure::Fate::keyChanged
                                                     ? ClassicSendingCopy::keyChanged
                                                     : ClassicSendingCopy::keyTrouble)};
        retry(later(now, 300));
        co_return;
    }
}

asio::awaitable<void> ClassicMailbox::sendQueued(const Bytes& id, const std::string& peer, FifoHold& locked) {
    auto readDraft = session_.store->queuedDraft(id);
    std::optional<OutgoingDraft> draft = co_await std::move(readDraft);
    if (!draft) co_return;
    std::optional<VerifiedBundle> recipient;
    // A draft with neither text nor attachment is prepared without a recipient bundle.
    if (draft->text || draft->attachment) recipient = co_await resolveHere(peer, false);

    if (draft->attachment) {
        locked.release();
        // A cut connection both fails the upload and stops this sender; the
        // try still counts, or a server that cuts every upload would keep
        // the record queued for ever. So the count (and the failure on the
        // third) is written before the lock is taken again, even when this
        // task is being cancelled.
        bool failedForGood = false;
        // Both closures refer to locals of this coroutine. That holds because the upload is
        // awaited below, before the frame can go away.
        auto upload = [&]() { return uploadIfNeeded(*draft, recipient); };
        auto countTry = [&](std::exception_ptr error) -> asio::awaitable<void> {
            if (!SendFailure::countsAsUploadAttempt(error)) co_return;
            auto count = session_.store->failedFileAttempt(*draft);
            const std::int64_t attempts = co_await std::move(count);
            // The first and second counted failures leave the row queued; the third marks it
            // failed with the reason "upload".
            if (attempts < 3) co_return;
            auto mark = session_.store->markFailed(id, "upload");
            co_await std::move(mark);
            failedForGood = true;
        };
        std::exception_ptr uploadFailure;
        try {
            auto uploading = withCleanUp(std::move(upload), std::move(countTry));
            co_await std::move(uploading);
        } catch (...) {
            uploadFailure = std::current_exception();
        }
        // Cancelled while it waits, the sender leaves without the lock and
        // the flush's hold, knowing that, lets nothing go.
        auto retaking = locked.retake();
        co_await std::move(retaking);
        if (uploadFailure) {
            // The row is already marked failed, so this returns normally; rethrowing would let
            // disposeFailure settle it a second time.
            if (failedForGood) co_return;
            std::rethrow_exception(uploadFailure);
        }
    }
    // Read again: an upload changes it, and resolving has cached the bundle.
    auto again = session_.store->queuedDraft(id);
    draft = co_await std::move(again);
    if (!draft) co_return;

    bool includeReply = false;
    // The reply goes into the letter only when the peer names that feature; otherwise the message
    // is sent without it.
    if (draft->reply) {
        const std::string feature(LetterFeatures::reply);
        includeReply = co_await peerNamesHere(peer, feature);
    }

    using Prepared = std::pair<std::optional<OutgoingPreparation>, std::shared_ptr<VaultBorrow>>;
    MailboxOutgoingClock outgoingClock(*clock_);
    const OutgoingEnvironment environment{&outgoingClock, nullptr, developer_};
    // The borrow is handed out with the preparation because it is needed after overVault returns,
    // by the commit and by the request's write scope.
    auto prepare = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        Prepared prepared;
        prepared.first.emplace(*draft, vault, recipient, family_, std::nullopt, false,
                               std::optional<std::vector<std::string>>(LetterFeatures::classic()), includeReply,
                               environment);
        prepared.second = borrow;
        return prepared;
    };
    auto preparing = overVault<Prepared>(std::move(prepare));
    Prepared prepared = co_await std::move(preparing);
    // The commit comes before the request, and without a letter from it nothing is sent.
    auto commit = commitOutgoing(*session_.store, std::move(*prepared.first), prepared.second);
    const std::optional<Bytes> letter = co_await std::move(commit);
    if (!letter) co_return;

    // The waits above may have outlasted the session, so it is checked once more before anything
    // goes to the channel.
    co_await current();
    CanonicalValue::Object fields;
    fields.emplace("to", CanonicalValue(peer));
    fields.emplace("id", CanonicalValue(Hex::encode(id)));
    const ChannelRequest request =
        ChannelRequest("send", std::move(fields)).authorized(std::make_shared<ClassicWriteScope>(prepared.second));
    auto sending = session_.channel->request(request, *letter, 0, ChannelPriority::letters);
    co_await std::move(sending);

    // Reached only when the request completed without throwing; a failed request leaves the row
    // unmarked for disposeFailure.
    auto mark = session_.store->markSent(id);
    co_await std::move(mark);
    co_await befriend(peer, id);
}

// ---- what the interface shows

asio::awaitable<std::optional<std::string>> ClassicMailbox::queueProblem(std::optional<std::string> peer) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer)]() -> asio::awaitable<std::optional<std::string>> {
        co_return self->queueProblemHere(peer);
    });
    co_return co_await std::move(op);
}

std::optional<std::string> ClassicMailbox::queueProblemHere(const std::optional<std::string>& peer) const {
    // The map keeps its entries in identifier order, so the answer is stable.
    for (const auto& [id, entry] : blocked_) {
        if (!peer || !entry.peer || *entry.peer == *peer) return entry.message;
    }
    if (inboxIssue_) return inboxIssue_;
    return wipeNote_;
}

}  // namespace qel
