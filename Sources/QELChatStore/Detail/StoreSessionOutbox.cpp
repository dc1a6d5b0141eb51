/*
 * Keeps the queue of outgoing messages and moves their records from queued to sent, delivered or
 * failed. An outbox row holds a sealed entry with the message and, once prepared, the letter to
 * transmit; the matching record holds what the history shows. A sender reads the queue, takes a
 * draft, offers a letter through prepareQueuedLetter and later reports the outcome. The status
 * methods change record and outbox row in one transaction, so the two don't drift apart.
 */
#include "QELChatStore/ChatStore.h"
#include "QELChatStore/Detail/StoreSession.h"

namespace qel {

namespace {

using Code = ChatStoreError::Code;

[[noreturn]] void fail(Code code) { throw ChatStoreError(code); }

void checkID16(ByteView id) {
    if (id.size() != 16) fail(Code::invalid);
}

}  // namespace

// Empty if the entry doesn't open under this id. Most callers turn that into a corrupt error,
// while unreadableQueue collects it as its result.
std::optional<OutboxEntry> StoreSession::openEntry(ByteView sealed, ByteView id) {
    return openJSON<OutboxEntry>(sealed, outboxAAD(id));
}

// The outer optional is empty when no row has this id; the inner one is empty when the row exists
// but has no letter yet. Callers treat the first as a normal answer, since the message may have
// left the queue.
std::optional<std::pair<Bytes, std::optional<Bytes>>> StoreSession::preparationRow(ByteView id) {
    std::optional<std::pair<Bytes, std::optional<Bytes>>> row;
    db_->run(
        "SELECT sealed, letter FROM outbox WHERE id = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, id); },
        [&](SQLiteStatement& s) { row.emplace(s.blob(0), s.optionalData(1)); });
    return row;
}

// An id is unique only within a chat, so the outgoing record with the lowest seq is taken. A row
// whose chat or status can't be converted is reported as not found, and callers then ask
// missingRecordAnswer.
std::optional<StoreSession::OutgoingRecordRow> StoreSession::outgoingRecord(ByteView id) {
    std::optional<OutgoingRecordRow> found;
    db_->run(
        "SELECT chat, status, body FROM records WHERE id = ?1 AND direction = 1 ORDER BY seq LIMIT 1",
        [&](SQLiteStatement& s) { s.bindBlob(1, id); },
        [&](SQLiteStatement& s) {
            auto chat = ChatID::make(s.blob(0));
            auto status = messageStatus(s.integer(1));
            if (chat && status) found = OutgoingRecordRow{*chat, *status, s.blob(2)};
        });
    return found;
}

// Reads the status as a plain number, because a row that outgoingRecord turned down also ends up
// here. A stored 5 answers unchanged; no row, or another number, answers unknown.
StatusChange StoreSession::missingRecordAnswer(ByteView id) {
    const auto status = db_->integer("SELECT status FROM records WHERE id = ?1 AND direction = 1 ORDER BY seq LIMIT 1",
                                     [&](SQLiteStatement& s) { s.bindBlob(1, id); });
    return status && *status == 5 ? StatusChange::unchanged : StatusChange::unknown;
}

// Chat and id together are unique in records, so this touches one row at most. The sealed body
// stays valid because its associated data doesn't include the status.
void StoreSession::setStatus(const ChatID& chat, ByteView id, MessageStatus status) {
    db_->run("UPDATE records SET status = ?3 WHERE chat = ?1 AND id = ?2", [&](SQLiteStatement& s) {
        s.bindBlob(1, chat.bytes());
        s.bindBlob(2, id);
        s.bindInt(3, static_cast<std::int64_t>(status));
    });
}

void StoreSession::deleteOutbox(ByteView id) {
    db_->run("DELETE FROM outbox WHERE id = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, id); });
}

// Reads only plain columns, so an entry that no longer opens still appears here. At most the first
// 1000 rows in queue order are returned, whatever their next_at says.
std::vector<std::pair<Bytes, std::int64_t>> StoreSession::outgoingSchedule() {
    std::vector<std::pair<Bytes, std::int64_t>> out;
    db_->run("SELECT id, next_at FROM outbox ORDER BY ord LIMIT 1000", [](SQLiteStatement&) {},
             [&](SQLiteStatement& s) { out.emplace_back(s.blob(0), s.integer(1)); });
    return out;
}

std::optional<std::string> StoreSession::queuedPeer(ByteView id) {
    checkID16(id);
    auto row = preparationRow(id);
    if (!row) return std::nullopt;
    auto entry = openEntry(row->first, id);
    if (!entry) fail(Code::corrupt);
    return entry->to;
}

// Collects what is needed to build a letter for a queued message. An unknown id gives an empty
// result, while an entry that can't be sent or contradicts its row is an error.
std::optional<OutgoingDraft> StoreSession::queuedDraft(ByteView id) {
    checkID16(id);
    auto row = preparationRow(id);
    if (!row) return std::nullopt;
    auto entry = openEntry(row->first, id);
    if (!entry) fail(Code::corrupt);
    const MessageContent& content = entry->content;
    const bool sendable = entry->at >= 0 && ((content.kind == "text" && content.text) ||
                                             (content.kind == "file" && content.payload));
    if (!sendable) fail(Code::corrupt);
    const bool hasLetter = row->second.has_value();
    // A letter and its binding in the sealed entry belong together. A letter alone is what
    // markSealed leaves behind and has its own error; a binding alone can't come from
    // prepareQueuedLetter, which writes both in one update, so it counts as corrupt.
    if (hasLetter && !entry->prepared) fail(Code::unboundLetter);
    if (!hasLetter && entry->prepared) fail(Code::corrupt);
    const auto pin = chatPin(entry->to);
    const auto cached = bundle(entry->to);
    // While the peer's bundle is marked pending, no draft is handed out; prepareQueuedLetter
    // refuses in the same case.
    if (cached && cached->entry.pending) fail(Code::invalid);
    OutgoingDraft draft;
    draft.id = Bytes(id.begin(), id.end());
    draft.owner = owner_;
    draft.peer = entry->to;
    draft.chatPin = pin;
    draft.at = entry->at;
    // Content is included only while there is no letter. Once one is stored, the draft carries the
    // metadata but neither text nor attachment, as there is nothing left to build.
    if (!hasLetter && content.kind == "text") draft.text = content.text;
    if (!hasLetter && content.kind == "file") draft.attachment = content.payload;
    // The sealed entry itself serves as a version stamp: the caller passes it back as source, and
    // prepareQueuedLetter refuses a new letter if the row has changed since.
    draft.source = row->first;
    if (cached) draft.cache = CachedBundle{cached->entry.bundle, std::nullopt, cached->entry.epochs};
    draft.reply = content.reply;
    return draft;
}

// Stores the proposed letter for a queued message, or returns the one already stored. The first
// letter wins, so a repeated call after an interruption sends the same bytes again instead of a
// second encryption. An empty result means the message is no longer queued.
std::optional<Bytes> StoreSession::prepareQueuedLetter(ByteView id, const std::string& senderLogin,
                                                       const std::string& senderPin, const std::string& peer,
                                                       const std::string& recipientPin,
                                                       std::optional<std::uint32_t> epoch,
                                                       const std::optional<Bytes>& rawBundle, ByteView source,
                                                       const std::optional<Bytes>& proposal,
                                                       ChatStoreWriteGuard* guard) {
    if (senderLogin != owner_) fail(Code::invalid);
    checkID16(id);
    // Runs on the strand, inside the guard when there is one.
    const auto commit = [&]() -> std::optional<Bytes> {
        auto row = preparationRow(id);
        if (!row) return std::nullopt;
        auto entry = openEntry(row->first, id);
        if (!entry) fail(Code::corrupt);
        if (entry->to != peer) fail(Code::invalid);
        // The pin is compared only if the chat has one; a chat without a pin accepts the recipient
        // pin it is given.
        const auto pin = chatPin(peer);
        if (pin && *pin != recipientPin) fail(Code::invalid);
        const auto cached = bundle(peer);
        if (cached && cached->entry.pending) fail(Code::invalid);
        // With a letter in place, proposal, source, epoch and rawBundle are ignored. The stored
        // letter is returned only if both pins match its binding and its SHA-256 matches the
        // digest in the sealed entry, which is how a changed letter column is noticed.
        if (row->second) {
            const Bytes& stored = *row->second;
            if (!entry->prepared) fail(Code::unboundLetter);
            if (entry->prepared->sender != senderPin || entry->prepared->recipient != recipientPin) {
                fail(Code::invalid);
            }
            if (stored.empty() || stored.size() > static_cast<std::size_t>(ChatStoreLimits::maxLetter)) {
                fail(Code::corrupt);
            }
            if (crypto_->sha256(stored) != entry->prepared->digest) fail(Code::corrupt);
            return stored;
        }
        if (entry->prepared) fail(Code::corrupt);
        // The four-iterator form of equal also compares lengths, so a shorter or empty source
        // doesn't pass as a prefix.
        if (!std::equal(row->first.begin(), row->first.end(), source.begin(), source.end()) || !proposal) {
            fail(Code::invalid);
        }
        if (!epoch || !rawBundle) fail(Code::invalid);
        // The letter must have been built from the bundle that is cached now, and for the epoch
        // the cache lists under the recipient's pin. If either moved on while the letter was being
        // made, the caller has to start again from a new draft.
        if (!cached || !cached->entry.bundle || *cached->entry.bundle != *rawBundle) fail(Code::invalid);
        const auto cachedEpoch = cached->entry.epochs.find(recipientPin);
        if (cachedEpoch == cached->entry.epochs.end() || cachedEpoch->second != static_cast<std::int64_t>(*epoch)) {
            fail(Code::invalid);
        }
        if (proposal->empty() || proposal->size() > static_cast<std::size_t>(ChatStoreLimits::maxLetter)) {
            fail(Code::tooLarge);
        }
        // Both pins and the digest go into the sealed entry before the update, so letter and
        // binding are written by the same statement. The associated data is unchanged, as it
        // depends only on owner and id.
        entry->prepared = OutboxBinding{senderPin, recipientPin, crypto_->sha256(*proposal)};
        const Bytes sealed = sealJSON(*entry, outboxAAD(id));
        db_->run("UPDATE outbox SET letter = ?2, state = 1, sealed = ?3 WHERE id = ?1 AND letter IS NULL",
                 [&](SQLiteStatement& s) {
                     s.bindBlob(1, id);
                     s.bindBlob(2, *proposal);
                     s.bindBlob(3, sealed);
                 });
        // The row was read without a letter in this same transaction, so exactly one row must
        // change; anything else means the table doesn't match what was read.
        if (db_->changes() != 1) fail(Code::corrupt);
        return *proposal;
    };
    const auto write = [&] { return db_->transaction(commit); };
    // Without a guard the transaction runs directly. With one it runs inside the guard, and a
    // refusal is reported as closed, which keeps it distinct from the empty result for a missing
    // row.
    if (!guard) return write();
    std::optional<Bytes> result;
    if (!guard->run([&]() { result = write(); })) fail(Code::closed);
    return result;
}

// Stores a letter without touching the sealed entry, so no binding is written and queuedDraft and
// prepareQueuedLetter answer such a row with unboundLetter. An existing letter is kept and
// returned in place of the new one, so the caller must send the returned bytes, not its own.
std::optional<Bytes> StoreSession::markSealed(ByteView id, ByteView letter) {
    StoreCheck::id(id);
    if (letter.empty()) fail(Code::invalid);
    if (letter.size() > static_cast<std::size_t>(ChatStoreLimits::maxLetter)) fail(Code::tooLarge);
    return db_->transaction([&]() -> std::optional<Bytes> {
        auto row = preparationRow(id);
        if (!row) return std::nullopt;
        if (row->second) return row->second;
        db_->run("UPDATE outbox SET letter = ?2, state = 1 WHERE id = ?1 AND letter IS NULL", [&](SQLiteStatement& s) {
            s.bindBlob(1, id);
            s.bindBlob(2, letter);
        });
        return Bytes(letter.begin(), letter.end());
    });
}

// Moves only the next attempt; the place in the queue is given by ord and stays. False means that
// no row has this id.
bool StoreSession::postpone(ByteView id, std::int64_t until) {
    StoreCheck::id(id);
    return db_->transaction([&] {
        db_->run("UPDATE outbox SET next_at = ?2 WHERE id = ?1", [&](SQLiteStatement& s) {
            s.bindBlob(1, id);
            s.bindInt(2, until);
        });
        return db_->changes() > 0;
    });
}

// The outbox row is removed even if there is no record, because a sent message must not go out
// again. Only a queued record changes, so a late report can't turn delivered back into sent, and a
// second call answers unchanged.
StatusChange StoreSession::markSent(ByteView id) {
    StoreCheck::id(id);
    return db_->transaction([&] {
        auto found = outgoingRecord(id);
        deleteOutbox(id);
        if (!found) return missingRecordAnswer(id);
        if (found->status != MessageStatus::queued) return StatusChange::unchanged;
        setStatus(found->chat, id, MessageStatus::sent);
        step(StoreStep::afterStatus);
        return StatusChange::changed;
    });
}

// Looks in the chat of the named peer only, so a confirmation from someone else with the same id
// finds no record and leaves the outbox alone.
StatusChange StoreSession::markDelivered(const std::string& peer, ByteView id, const std::optional<Bytes>& receipt,
                                         std::int64_t receivedAt) {
    const ChatID chat = chatID(peer);
    StoreCheck::id(id);
    if (receipt) StoreCheck::id(*receipt);
    return db_->transaction([&] {
        const auto status = db_->integer("SELECT status FROM records WHERE chat = ?1 AND id = ?2 AND direction = 1",
                                         [&](SQLiteStatement& s) {
                                             s.bindBlob(1, chat.bytes());
                                             s.bindBlob(2, id);
                                         });
        StatusChange result = StatusChange::unknown;
        if (status) {
            deleteOutbox(id);
            result = StatusChange::unchanged;
            // Only stored statuses 0 and 1 advance to delivered. Any other status is kept and
            // answers unchanged, though the outbox row is gone by then.
            if (*status == 0 || *status == 1) {
                setStatus(chat, id, MessageStatus::delivered);
                step(StoreStep::afterStatus);
                result = StatusChange::changed;
            }
        }
        // The receipt is queued whatever happened to the record, even for an unknown id, and in
        // the same transaction as the status change.
        if (receipt) queueReceipt(*receipt, receivedAt);
        return result;
    });
}

// Puts the reason, 1 to 64 bytes, into the sealed body, so the body must be opened and sealed
// again under the same associated data. Status and body change in one statement. If the record is
// no longer queued, nothing changes and the outbox row stays, unlike in markSent.
StatusChange StoreSession::markFailed(ByteView id, const std::string& reason) {
    StoreCheck::id(id);
    if (reason.empty() || reason.size() > 64) fail(Code::invalid);
    return db_->transaction([&] {
        auto found = outgoingRecord(id);
        if (!found) return missingRecordAnswer(id);
        if (found->status != MessageStatus::queued) return StatusChange::unchanged;
        auto content = openContent(found->body, found->chat, id, RecordDirection::outgoing);
        if (!content) fail(Code::corrupt);
        content->failure = reason;
        const Bytes body = sealJSON(*content, recordAAD(found->chat, id, RecordDirection::outgoing));
        db_->run("UPDATE records SET status = ?3, body = ?4 WHERE chat = ?1 AND id = ?2", [&](SQLiteStatement& s) {
            s.bindBlob(1, found->chat.bytes());
            s.bindBlob(2, id);
            s.bindInt(3, static_cast<std::int64_t>(MessageStatus::failed));
            s.bindBlob(4, body);
        });
        deleteOutbox(id);
        return StatusChange::changed;
    });
}

// Removes the row without opening its entry, so it also works for the ids unreadableQueue returns.
// A record still queued becomes failed, with no reason stored.
StatusChange StoreSession::dropQueued(ByteView id) {
    StoreCheck::id(id);
    return db_->transaction([&] {
        deleteOutbox(id);
        auto found = outgoingRecord(id);
        if (!found) return missingRecordAnswer(id);
        if (found->status != MessageStatus::queued) return StatusChange::unchanged;
        setStatus(found->chat, id, MessageStatus::failed);
        return StatusChange::changed;
    });
}

// Returns the first rows in queue order, including those whose next_at is still ahead; that value
// is passed on for the caller to judge. The rows are read first and opened once the statement is
// done. A single entry that doesn't open fails the whole call.
std::vector<QueuedLetter> StoreSession::outgoingQueue(std::int64_t limit) {
    if (limit < 1 || limit > ChatStoreLimits::maxBatch) fail(Code::invalid);
    struct Raw {
        Bytes id;
        std::int64_t nextAt;
        Bytes sealed;
        std::optional<Bytes> letter;
    };
    std::vector<Raw> rows;
    db_->run(
        "SELECT id, next_at, sealed, letter FROM outbox ORDER BY ord LIMIT ?1",
        [&](SQLiteStatement& s) { s.bindInt(1, limit); },
        [&](SQLiteStatement& s) { rows.push_back({s.blob(0), s.integer(1), s.blob(2), s.optionalData(3)}); });
    std::vector<QueuedLetter> out;
    for (Raw& raw : rows) {
        auto entry = openEntry(raw.sealed, raw.id);
        if (!entry) fail(Code::corrupt);
        out.push_back(QueuedLetter{raw.id, entry->to, entry->content, entry->at, raw.letter, raw.nextAt});
    }
    return out;
}

// Finds the entries that would make outgoingQueue fail, so that they can be dropped by id. It has
// no limit and opens the whole outbox, so its cost grows with the queue.
std::vector<Bytes> StoreSession::unreadableQueue() {
    std::vector<std::pair<Bytes, Bytes>> rows;
    db_->run("SELECT id, sealed FROM outbox ORDER BY ord", [](SQLiteStatement&) {},
             [&](SQLiteStatement& s) { rows.emplace_back(s.blob(0), s.blob(1)); });
    std::vector<Bytes> out;
    for (auto& [id, sealed] : rows) {
        if (!openEntry(sealed, id)) out.push_back(id);
    }
    return out;
}

}  // namespace qel
