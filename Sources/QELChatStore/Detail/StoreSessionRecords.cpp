/*
 * Reads, adds, rewrites and tombstones message rows, and keeps the receipt and outbox queues
 * beside them. Bodies are sealed under data made from the chat, id and direction. appendContent
 * joins the record, outbox entry and file parts in one transaction. Incoming letters are validated
 * and sealed as a batch by prepareIncoming, then passed to write inside one transaction. Edits and
 * reactions share rewriteRecord, which replaces a body only if it still equals what the caller
 * expected. Deletion keeps the row with status 5, which the page queries filter out.
 */
#include "QELChatStore/Detail/StoreSession.h"

#include <limits>

namespace qel {

namespace {

using Code = ChatStoreError::Code;

[[noreturn]] void fail(Code code) { throw ChatStoreError(code); }

// Serves both as the open upper bound of a page without a cursor and as the ceiling when a receive
// time is too large to add to.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Sealed in place of the real body on deletion, so the kept row still has a body bound to its own
// chat, id and direction.
const std::string_view tombstoneStub = R"({"v":1,"k":"deleted"})";

}  // namespace

// The chat, id and direction must be the three values the body was sealed with; a body moved to
// another row, or a row given another direction, no longer matches.
std::optional<MessageContent> StoreSession::openContent(ByteView body, const ChatID& chat, ByteView id,
                                                        RecordDirection direction) {
    return openJSON<MessageContent>(body, recordAAD(chat, id, direction));
}

std::vector<StoredMessage> StoreSession::messages(const ChatID& chat, const std::optional<MessageCursor>& before,
                                                  std::int64_t limit) {
    std::size_t read = 0;
    std::optional<MessageCursor> oldest;
    return pageRows(chat, before, limit, read, oldest);
}

// Rows are fetched newest first so that LIMIT keeps those nearest the cursor, then returned oldest
// first. read and oldest describe the rows as fetched, before unreadable ones are dropped: with 10
// rows fetched and one of unknown status, read is 10 and 9 messages come back.
std::vector<StoredMessage> StoreSession::pageRows(const ChatID& chat, const std::optional<MessageCursor>& before,
                                                  std::int64_t limit, std::size_t& read,
                                                  std::optional<MessageCursor>& oldest) {
    if (limit < 1 || limit > ChatStoreLimits::pageSize) fail(Code::invalid);
    struct Raw {
        std::int64_t seq;
        Bytes id;
        std::int64_t direction, status, at;
        Bytes body;
    };
    std::vector<Raw> rows;
    db_->run(
        "SELECT seq, id, direction, status, at, body FROM records WHERE chat = ?1 AND (at, seq) < (?2, ?3) AND "
        "status <> 5 ORDER BY at DESC, seq DESC LIMIT ?4",
        [&](SQLiteStatement& s) {
            s.bindBlob(1, chat.bytes());
            // The pair comparison is strict and lets seq split rows with equal times: a cursor of
            // (100, 7) admits (100, 6) and (99, 50) but not (100, 7) itself.
            s.bindInt(2, before ? before->at : int64Max);
            s.bindInt(3, before ? before->seq : int64Max);
            s.bindInt(4, limit);
        },
        [&](SQLiteStatement& s) {
            rows.push_back({s.integer(0), s.blob(1), s.integer(2), s.integer(3), s.integer(4), s.blob(5)});
        });
    read = rows.size();
    oldest.reset();
    // The last row fetched is the oldest. Taking it here, ahead of the loop that skips rows, lets
    // paging move past a damaged one.
    if (!rows.empty()) oldest = MessageCursor{rows.back().at, rows.back().seq};
    std::vector<StoredMessage> out;
    out.reserve(rows.size());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const auto direction = recordDirection(it->direction);
        const auto status = messageStatus(it->status);
        // An unknown direction or status drops the row, whereas a row whose body yields no content
        // is still listed with its content empty.
        if (!direction || !status) continue;
        out.push_back(StoredMessage{chat, it->id, *direction, *status, it->at,
                                    openContent(it->body, chat, it->id, *direction), MessageCursor{it->at, it->seq}});
    }
    return out;
}

StoredChatPage StoreSession::presentationPage(const ChatID& chat, const std::optional<MessageCursor>& before) {
    StoredChatPage page;
    std::size_t read = 0;
    std::optional<MessageCursor> oldestRead;
    page.records = pageRows(chat, before, ChatStoreLimits::pageSize, read, oldestRead);
    // A full page decides by the rows read, so a damaged row the page skipped
    // neither ends the history nor hides the rows older than it.
    if (read < static_cast<std::size_t>(ChatStoreLimits::pageSize) || !oldestRead) return page;
    const MessageCursor oldest = *oldestRead;
    // A full page alone does not prove there is more. If the chat holds exactly pageSize live
    // rows, this finds nothing and before stays empty, so the caller is not sent to fetch an empty
    // page. Tombstones are left out here as in pageRows.
    const bool older = db_->exists(
        "SELECT 1 FROM records WHERE chat = ?1 AND (at, seq) < (?2, ?3) AND status <> 5 LIMIT 1",
        [&](SQLiteStatement& s) {
            s.bindBlob(1, chat.bytes());
            s.bindInt(2, oldest.at);
            s.bindInt(3, oldest.seq);
        });
    if (older) page.before = oldest;
    return page;
}

// First means lowest seq, not earliest time, and status is not filtered, so a tombstoned record
// can still be the answer.
std::optional<FirstRecord> StoreSession::firstRecord(const ChatID& chat) {
    std::optional<std::pair<Bytes, std::int64_t>> found;
    db_->run(
        "SELECT id, direction FROM records WHERE chat = ?1 ORDER BY seq LIMIT 1",
        [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); },
        [&](SQLiteStatement& s) { found.emplace(s.blob(0), s.integer(1)); });
    if (!found) return std::nullopt;
    const auto direction = recordDirection(found->second);
    // Here a bad direction is an error rather than a skipped row, because falling through to the
    // next record would give a wrong first one.
    if (!direction) fail(Code::corrupt);
    return FirstRecord{found->first, *direction};
}

std::optional<StoredMessage> StoreSession::record(const ChatID& chat, ByteView id) {
    StoreCheck::id(id);
    struct Raw {
        std::int64_t seq, direction, status, at;
        Bytes body;
    };
    std::optional<Raw> raw;
    db_->run(
        "SELECT seq, direction, status, at, body FROM records WHERE chat = ?1 AND id = ?2",
        [&](SQLiteStatement& s) {
            s.bindBlob(1, chat.bytes());
            s.bindBlob(2, id);
        },
        [&](SQLiteStatement& s) { raw = Raw{s.integer(0), s.integer(1), s.integer(2), s.integer(3), s.blob(4)}; });
    if (!raw) return std::nullopt;
    const auto direction = recordDirection(raw->direction);
    const auto status = messageStatus(raw->status);
    // Callers get the same empty result for a row with an unknown direction or status as for a
    // missing one.
    if (!direction || !status) return std::nullopt;
    const Bytes idBytes(id.begin(), id.end());
    return StoredMessage{chat,     idBytes, *direction, *status, raw->at, openContent(raw->body, chat, id, *direction),
                         MessageCursor{raw->at, raw->seq}};
}

// False covers both a live record and an id that has no row in this chat.
bool StoreSession::recordTombstoned(const std::string& peer, ByteView id) {
    StoreCheck::id(id);
    const ChatID chat = chatID(peer);
    return db_->exists("SELECT 1 FROM records WHERE chat = ?1 AND id = ?2 AND status = 5", [&](SQLiteStatement& s) {
        s.bindBlob(1, chat.bytes());
        s.bindBlob(2, id);
    });
}

// Returns false when the insert was ignored because of a conflicting row, which stays as it was.
// appendContent treats that as an error, while write reports a repeat.
bool StoreSession::insertRecord(const ChatID& chat, ByteView id, RecordDirection direction, std::int64_t status,
                                std::int64_t at, ByteView body) {
    db_->run("INSERT OR IGNORE INTO records (chat, id, direction, status, at, body) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
             [&](SQLiteStatement& s) {
                 s.bindBlob(1, chat.bytes());
                 s.bindBlob(2, id);
                 s.bindInt(3, static_cast<std::int64_t>(direction));
                 s.bindInt(4, status);
                 s.bindInt(5, at);
                 s.bindBlob(6, body);
             });
    // Must directly follow the insert, since the count belongs to the latest statement that
    // changed rows.
    return db_->changes() == 1;
}

// Queueing a uid that conflicts with a waiting receipt is harmless: the existing row and its time
// stay, and so does its place in pendingReceipts.
void StoreSession::queueReceipt(ByteView uid, std::int64_t at) {
    db_->run("INSERT OR IGNORE INTO receipts (uid, at) VALUES (?1, ?2)", [&](SQLiteStatement& s) {
        s.bindBlob(1, uid);
        s.bindInt(2, at);
    });
}

// The count and the insert are separate statements, so the limit holds only if the caller wraps
// them in a transaction, as appendContent does. The new ord is one above the highest present: 1
// for an empty queue, 8 after rows 3 and 7.
void StoreSession::enqueue(ByteView id, std::int64_t at, ByteView sealedEntry) {
    const auto count = db_->integer("SELECT count(*) FROM outbox");
    // A count that cannot be read is treated as a full queue.
    if (!count || *count >= ChatStoreLimits::maxQueue) fail(Code::queueFull);
    db_->run(
        "INSERT INTO outbox (id, ord, state, next_at, sealed, letter) VALUES (?1, (SELECT coalesce(max(ord), 0) + 1 "
        "FROM outbox), 0, ?2, ?3, NULL)",
        [&](SQLiteStatement& s) {
            s.bindBlob(1, id);
            s.bindInt(2, at);
            s.bindBlob(3, sealedEntry);
        });
}

// Stores an outgoing message and queues it in one step. A caller may supply a 16-byte id,
// otherwise a random one is drawn; reusing an id that already has a row in the chat fails with
// invalid instead of overwriting it.
OutgoingMessage StoreSession::appendContent(const std::string& to, const MessageContent& content, std::int64_t at,
                                            const std::optional<Bytes>& id, const SentDraft& draftMatch,
                                            const PlainBytes* file, const Bytes* firstPart) {
    const ChatID chat = chatID(to);
    if (id && id->size() != 16) fail(Code::invalid);
    const Bytes recordID = id ? *id : crypto_->random(16);
    if (file != nullptr && file->size() > static_cast<std::size_t>(ChatStoreLimits::maxFileAtOnce)) {
        fail(Code::tooLarge);
    }
    // The content is sealed twice, once for the history row and once for the outbox entry, each
    // under its own bound data, so neither blob can stand in for the other. Doing this before the
    // transaction means a sealing failure leaves the database untouched.
    const Bytes body = sealJSON(content, recordAAD(chat, recordID, RecordDirection::outgoing));
    const Bytes entry = sealJSON(OutboxEntry{to, content, at, std::nullopt, std::nullopt}, outboxAAD(recordID));
    return db_->transaction([&] {
        touchChat(chat, to, at, 0);
        // Status 0 marks a row that deleteRecord refuses to delete while it is outgoing.
        if (!insertRecord(chat, recordID, RecordDirection::outgoing, 0, at, body)) fail(Code::invalid);
        enqueue(recordID, at, entry);  // queueFull at maxQueue rows
        if (file != nullptr) writeFileParts(*file, chat, recordID, RecordDirection::outgoing);
        if (firstPart != nullptr) insertFilePart(*firstPart, chat, recordID, RecordDirection::outgoing, 0);
        if (content.kind == "text" && content.text) {
            if (auto current = details(chat, &to)) {
                ChatRow& row = current->second;
                // The draft goes only if it equals the text sent. Unless matchingText is set, the
                // revision must agree too: draft "hi" at revision 4 survives sending "hi" with
                // revision 3, as it was saved again in between.
                bool clear = row.draft && *row.draft == *content.text;
                if (clear && !draftMatch.matchingText) clear = draftMatch.revision == row.draftRevision;
                if (clear) {
                    row.draft.reset();
                    row.draftRevision.reset();
                    replaceDetails(chat, row, current->first);
                }
            }
        }
        return OutgoingMessage{recordID, chat, at};
    });
}

// Does the checks and sealing that need no database access, so write can run with the transaction
// open and find every input ready. The result holds its own copy of the letter, which may differ
// from the input in the record's time.
StoreSession::PreparedIncoming StoreSession::prepareIncoming(const IncomingLetter& letter) {
    PreparedIncoming prepared{letter, std::nullopt, {}, std::nullopt};
    if (letter.uid) StoreCheck::id(*letter.uid);
    if (letter.releasesHeld) StoreCheck::id(*letter.releasesHeld);
    // A receipt is keyed by uid, so confirming without one is impossible.
    if (letter.confirm && !letter.uid) fail(Code::invalid);
    if (letter.seen) {
        if (letter.seen->empty() || letter.seen->size() > static_cast<std::size_t>(ChatStoreLimits::maxSeenMaterial)) {
            fail(Code::invalid);
        }
        prepared.seen = seenKey(*letter.seen);
    }
    if (letter.record) {
        IncomingRecord& record = *prepared.letter.record;
        const std::int64_t received = std::max<std::int64_t>(letter.receivedAt, 0);
        // Limits the claimed time to between 0 and 300000 past the receive time, without
        // overflowing near the top of the range. With received at 1000000, a claim of 2000000
        // becomes 1300000 and a claim of -5 becomes 0. This keeps a far-future time from pinning a
        // message to the end of the chat.
        const std::int64_t latest = received > int64Max - 300000 ? int64Max : received + 300000;
        record.at = std::min(std::max<std::int64_t>(record.at, 0), latest);
        if (record.direction == RecordDirection::outgoing) fail(Code::invalid);
        StoreCheck::id(record.id);
        prepared.chat = chatID(record.peer);
        prepared.body = sealJSON(record.content, recordAAD(*prepared.chat, record.id, record.direction));
    }
    return prepared;
}

// Must run inside the caller's transaction, so that the seen mark, record, unread count and
// receipt are kept together. A mark stored without its record would make a later delivery look
// like a repeat and lose the message.
IncomingResult StoreSession::write(const PreparedIncoming& prepared) {
    const IncomingLetter& letter = prepared.letter;
    IncomingResult result;
    if (prepared.seen) {
        const bool known =
            db_->exists("SELECT 1 FROM seen WHERE mark = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, *prepared.seen); });
        if (!known) {
            db_->run("INSERT INTO seen (mark, uid, at) VALUES (?1, ?2, ?3)", [&](SQLiteStatement& s) {
                s.bindBlob(1, *prepared.seen);
                if (letter.uid) s.bindBlob(2, *letter.uid);
                else s.bindNull(2);
                s.bindInt(3, letter.receivedAt);
            });
        } else if (!letter.releasesHeld) {
            result.repeated = true;
            if (letter.confirm && letter.uid) {
                queueReceipt(*letter.uid, letter.receivedAt);
                result.receiptQueued = true;
            }
            return result;
        }
    }
    bool recordPresent = !letter.record;
    if (letter.record) {
        const IncomingRecord& record = *letter.record;
        const ChatID& chat = *prepared.chat;
        // A note does not create a chat, unlike an incoming record, which reaches touchChat below.
        if (record.direction == RecordDirection::note && !chatRowExists(chat)) {
            result.chatMissing = true;
        } else if (insertRecord(chat, record.id, record.direction, 4, record.at, prepared.body)) {
            const std::int64_t unread = record.countsUnread && record.direction == RecordDirection::incoming ? 1 : 0;
            touchChat(chat, record.peer, record.at, unread);
            result.recordStored = true;
            recordPresent = true;
            step(StoreStep::afterRecord);
        } else {
            result.repeated = true;
        }
        if (!recordPresent) {
            // The insert may have been ignored because the record was already there, which is
            // enough to release the held copy. For a note without a chat this normally stays
            // false, so the held row is kept.
            recordPresent = db_->exists("SELECT 1 FROM records WHERE chat = ?1 AND id = ?2", [&](SQLiteStatement& s) {
                s.bindBlob(1, chat.bytes());
                s.bindBlob(2, record.id);
            });
        }
    }
    if (letter.releasesHeld && recordPresent) {
        db_->run("DELETE FROM held WHERE uid = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, *letter.releasesHeld); });
    }
    if (letter.confirm && letter.uid) {
        queueReceipt(*letter.uid, letter.receivedAt);
        result.receiptQueued = true;
    }
    return result;
}

// Every letter is prepared before the transaction opens, so one invalid letter rejects the whole
// batch. Results follow the order of the letters, and a letter repeated within the batch is caught
// by the mark its first copy just wrote.
std::vector<IncomingResult> StoreSession::storeIncoming(const std::vector<IncomingLetter>& letters) {
    if (letters.empty() || letters.size() > static_cast<std::size_t>(ChatStoreLimits::maxBatch)) fail(Code::invalid);
    std::vector<PreparedIncoming> prepared;
    prepared.reserve(letters.size());
    for (const IncomingLetter& letter : letters) prepared.push_back(prepareIncoming(letter));
    return db_->transaction([&] {
        std::vector<IncomingResult> results;
        results.reserve(prepared.size());
        for (const PreparedIncoming& p : prepared) results.push_back(write(p));
        return results;
    });
}

// ---- receipts

std::vector<Bytes> StoreSession::pendingReceipts(std::int64_t limit) {
    if (limit < 1 || limit > ChatStoreLimits::maxReceipts) fail(Code::invalid);
    std::vector<Bytes> out;
    db_->run(
        "SELECT uid FROM receipts ORDER BY at, uid LIMIT ?1", [&](SQLiteStatement& s) { s.bindInt(1, limit); },
        [&](SQLiteStatement& s) { out.push_back(s.blob(0)); });
    return out;
}

// Returns how many rows went, not how many uids were given: a uid listed twice adds 1 and then 0.
// Checking the ids first means a malformed one stops the call before anything is deleted.
std::int64_t StoreSession::receiptsAccepted(const std::vector<Bytes>& uids) {
    if (uids.size() > static_cast<std::size_t>(ChatStoreLimits::maxBatch)) fail(Code::invalid);
    for (const Bytes& uid : uids) StoreCheck::id(uid);
    if (uids.empty()) return 0;
    return db_->transaction([&] {
        std::int64_t deleted = 0;
        for (const Bytes& uid : uids) {
            db_->run("DELETE FROM receipts WHERE uid = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, uid); });
            deleted += db_->changes();
        }
        return deleted;
    });
}

// ---- revisions

void StoreSession::pinCheck(const ChatID& chat, const std::string& pin) {
    auto current = details(chat, nullptr);
    // Called inside the same transaction as the change it guards, so the fingerprint cannot move
    // between check and write.
    if (!current || current->first != 0 || current->second.fingerprint != pin) fail(Code::invalid);
}

// Compares and swaps: a row that is missing, has another direction, cannot be opened or differs
// from expected gives false and is left alone, so an edit based on stale content does not
// overwrite a newer one. Callers hold a transaction around the read and the update. Status, time
// and seq are unchanged, so the message keeps its place.
bool StoreSession::rewriteRecord(const ChatID& chat, ByteView id, RecordDirection direction,
                                 const MessageContent& expected, const std::function<void(MessageContent&)>& revise) {
    auto current = record(chat, id);
    if (!current || current->direction != direction || !current->content || !(*current->content == expected)) {
        return false;
    }
    MessageContent revised = expected;
    revise(revised);
    const Bytes body = sealJSON(revised, recordAAD(chat, id, direction));
    db_->run("UPDATE records SET body = ?4 WHERE chat = ?1 AND id = ?2 AND direction = ?3", [&](SQLiteStatement& s) {
        s.bindBlob(1, chat.bytes());
        s.bindBlob(2, id);
        s.bindInt(3, static_cast<std::int64_t>(direction));
        s.bindBlob(4, body);
    });
    return db_->changes() == 1;
}

bool StoreSession::reviseText(const ChatID& chat, ByteView id, RecordDirection direction,
                              const MessageContent& expected, const std::string& text, std::int64_t edited,
                              std::int64_t editedMS, const std::optional<std::string>& pin) {
    StoreCheck::id(id);
    const std::size_t scalars = StoreCheck::scalars(text);
    // Length is counted in scalars rather than bytes, so the limit does not depend on how many
    // bytes a character takes in UTF-8.
    if (scalars < 1 || scalars > static_cast<std::size_t>(ChatStoreLimits::maxTextScalars)) fail(Code::invalid);
    if (expected.kind != "text" || direction == RecordDirection::note) fail(Code::invalid);
    const bool changed = db_->transaction([&] {
        if (pin) pinCheck(chat, *pin);
        return rewriteRecord(chat, id, direction, expected, [&](MessageContent& revised) {
            revised.text = text;
            revised.edited = edited;
            revised.editedMS = editedMS;
        });
    });
    // Runs after the transaction has ended, and only when a body was replaced, since the journal
    // can still hold pages with the earlier one.
    if (changed) db_->truncateJournal();
    return changed;
}

bool StoreSession::setReactions(const ChatID& chat, ByteView id, RecordDirection direction,
                                const MessageContent& expected, const std::vector<RecordReaction>& reactions) {
    StoreCheck::id(id);
    if (direction == RecordDirection::note || reactions.size() > 256) fail(Code::invalid);
    const bool changed = db_->transaction([&] {
        return rewriteRecord(chat, id, direction, expected, [&](MessageContent& revised) {
            // No reactions is stored as an absent field, not an empty list, which gives that state
            // one form for the equality test in rewriteRecord.
            if (reactions.empty()) revised.reactions.reset();
            else revised.reactions = reactions;
        });
    });
    if (changed) db_->truncateJournal();
    return changed;
}

// Returns false when there is nothing to delete or consent is lacking, and throws for a note, a
// failed pin check or an outgoing record still at status 0. Own consent is needed in either mode;
// both also asks for the other side's.
bool StoreSession::deleteRecord(const ChatID& chat, ByteView id, RecordDirection direction,
                                DeleteConsentRequirement requires_, const std::optional<std::string>& pin) {
    StoreCheck::id(id);
    if (direction == RecordDirection::note) fail(Code::invalid);
    const Bytes tombstone = sealText(std::string(tombstoneStub), recordAAD(chat, id, direction));
    const bool deleted = db_->transaction([&] {
        auto current = details(chat, nullptr);
        if (!current) return false;
        if (pin) pinCheck(chat, *pin);
        const ChatRow& row = current->second;
        if (!row.consentMine) return false;
        if (requires_ == DeleteConsentRequirement::both && !row.consentTheirs) return false;
        struct Raw {
            std::int64_t seq, direction, status;
        };
        std::optional<Raw> raw;
        db_->run(
            "SELECT seq, direction, status, at, body FROM records WHERE chat = ?1 AND id = ?2",
            [&](SQLiteStatement& s) {
                s.bindBlob(1, chat.bytes());
                s.bindBlob(2, id);
            },
            [&](SQLiteStatement& s) { raw = Raw{s.integer(0), s.integer(1), s.integer(2)}; });
        if (!raw || raw->direction != static_cast<std::int64_t>(direction) || raw->status == 5) return false;
        if (direction == RecordDirection::outgoing && raw->status == 0) fail(Code::invalid);
        if (direction == RecordDirection::incoming) {
            // Decides whether the record is among the unread ones by counting live rows from it to
            // the newest. With 3 unread, a count of 2 lowers the counter to 2, while a count of 4
            // means it was already read. This must precede the tombstone update: the row would
            // then leave the count, and 4 would wrongly become 3.
            const auto count = db_->integer(
                "SELECT count(*) FROM records WHERE chat = ?1 AND direction = 0 AND status <> 5 AND seq >= ?2",
                [&](SQLiteStatement& s) {
                    s.bindBlob(1, chat.bytes());
                    s.bindInt(2, raw->seq);
                });
            const auto unread = db_->integer("SELECT unread FROM chats WHERE chat = ?1",
                                             [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); });
            if (count && unread && *count <= *unread) {
                db_->run("UPDATE chats SET unread = unread - 1 WHERE chat = ?1 AND unread > 0",
                         [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); });
            }
        }
        db_->run(
            "UPDATE records SET status = ?4, body = ?5 WHERE chat = ?1 AND id = ?2 AND direction = ?3 AND status <> ?4",
            [&](SQLiteStatement& s) {
                s.bindBlob(1, chat.bytes());
                s.bindBlob(2, id);
                s.bindInt(3, static_cast<std::int64_t>(direction));
                s.bindInt(4, 5);
                s.bindBlob(5, tombstone);
            });
        // The row was read as live in this same transaction, so an update that misses it means the
        // data is inconsistent.
        if (db_->changes() != 1) fail(Code::corrupt);
        step(StoreStep::afterTombstone);
        db_->run("DELETE FROM classic_files WHERE chat = ?1 AND id = ?2 AND part = 0", [&](SQLiteStatement& s) {
            s.bindBlob(1, chat.bytes());
            s.bindBlob(2, id);
        });
        // Frames are sealed, so SQL cannot search them by message id. They are loaded and opened
        // one by one, and the matching rows are deleted after the scan has finished. Frames that
        // name nothing stay.
        std::vector<std::pair<std::int64_t, Bytes>> kept;
        db_->run("SELECT seq, sealed FROM classic_inbox ORDER BY seq", [](SQLiteStatement&) {},
                 [&](SQLiteStatement& s) { kept.emplace_back(s.integer(0), s.blob(1)); });
        std::vector<std::int64_t> naming;
        for (const auto& [seq, sealed] : kept) {
            auto named = openNamedFrame(seq, sealed);
            if (named && std::get<0>(*named) == chat && std::get<1>(*named) == Bytes(id.begin(), id.end())) {
                naming.push_back(seq);
            }
        }
        for (std::int64_t seq : naming) {
            db_->run("DELETE FROM classic_inbox WHERE seq = ?1", [&](SQLiteStatement& s) { s.bindInt(1, seq); });
        }
        deleteHeldNaming(chat, id);
        if (direction == RecordDirection::outgoing) deleteOutbox(id);
        return true;
    });
    if (deleted) {
        // The tombstone is already in place at this point, so a failure to remove file parts does
        // not turn the result into false; the journal is still truncated.
        try {
            deleteFileParts(chat.bytes(), id);
        } catch (const ChatStoreError&) {
            db_->truncateJournal();
        }
    }
    return deleted;
}

}  // namespace qel
