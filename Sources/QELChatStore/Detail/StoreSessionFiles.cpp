/*
 * Stores file attachments as sealed, numbered parts in classic_files and keeps them in step with
 * message records and outbox entries. Part 0 marks a file as complete: a file held in memory is
 * split and written from part 0 up, while a staged one gets parts 1 and up first and part 0 last.
 * Deletion removes part 0 first, so interrupted staging or deleting leaves a file without part 0,
 * which the sweep finds and clears. Uploads and retries rewrite the outbox entry and the record
 * inside one transaction.
 */
#include "QELChatStore/Detail/StoreSession.h"

namespace qel {

namespace {

using Code = ChatStoreError::Code;

[[noreturn]] void fail(Code code) { throw ChatStoreError(code); }

constexpr std::int64_t partBytes = ChatStoreLimits::filePartBytes;
constexpr std::size_t maxSealedPart = 65564;

void checkFileContent(const MessageContent& content) {
    if (content.kind != "file" || !content.payload) fail(Code::invalid);
    if (content.reply && !StoreCheck::isReply(*content.reply)) fail(Code::invalid);
}

// The four-iterator std::equal also compares lengths, so views of different size are simply
// unequal.
bool same(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

}  // namespace

// The additional data is built from chat, id, direction and part, so filePart must pass the same
// four values to open the box.
void StoreSession::insertFilePart(ByteView plain, const ChatID& chat, ByteView id, RecordDirection direction,
                                  std::int64_t part) {
    const Bytes sealed = sealBytes(plain, fileAAD(chat.bytes(), id, direction, part));
    db_->run("INSERT INTO classic_files (chat, id, part, sealed) VALUES (?1, ?2, ?3, ?4)", [&](SQLiteStatement& s) {
        s.bindBlob(1, chat.bytes());
        s.bindBlob(2, id);
        s.bindInt(3, part);
        s.bindBlob(4, sealed);
    });
}

// Opens no transaction itself; without one from the caller, a failure midway could leave part 0
// without the rest, and the file would look complete.
void StoreSession::writeFileParts(ByteView file, const ChatID& chat, ByteView id, RecordDirection direction) {
    if (file.size() > static_cast<std::size_t>(ChatStoreLimits::maxFileAtOnce)) fail(Code::tooLarge);
    const std::int64_t length = static_cast<std::int64_t>(file.size());
    // Rounds up, with a minimum of one: a length of partBytes + 1 gives 2 parts, the second
    // holding 1 byte, and an empty file still gets an empty part 0, without which hasFile would
    // deny it.
    const std::int64_t count = std::max<std::int64_t>(1, (length + partBytes - 1) / partBytes);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t begin = i * partBytes;
        const std::int64_t end = std::min(begin + partBytes, length);
        insertFilePart(ByteView(file.data() + begin, static_cast<std::size_t>(end - begin)), chat, id, direction, i);
    }
}

bool StoreSession::filePartZeroExists(const ChatID& chat, ByteView id) {
    return db_->exists("SELECT 1 FROM classic_files WHERE chat = ?1 AND id = ?2 AND part = 0",
                       [&](SQLiteStatement& s) {
                           s.bindBlob(1, chat.bytes());
                           s.bindBlob(2, id);
                       });
}

bool StoreSession::hasFile(const ChatID& chat, ByteView id) { return filePartZeroExists(chat, id); }

// Loads the record a file belongs to as content, status and time. An absent or tombstoned row, an
// unknown status, a body that does not open and a message that is not a file all give the same
// empty result.
std::optional<std::tuple<MessageContent, MessageStatus, std::int64_t>> StoreSession::fileSource(
    const ChatID& chat, ByteView id, RecordDirection direction) {
    struct Raw {
        Bytes body;
        std::int64_t status, at;
    };
    std::optional<Raw> raw;
    db_->run(
        "SELECT body, status, at FROM records WHERE chat = ?1 AND id = ?2 AND direction = ?3",
        [&](SQLiteStatement& s) {
            s.bindBlob(1, chat.bytes());
            s.bindBlob(2, id);
            s.bindInt(3, static_cast<std::int64_t>(direction));
        },
        [&](SQLiteStatement& s) {
            // Status 5 is a tombstone; skipping it keeps a file from being attached to a deleted
            // message.
            if (s.integer(1) != 5) raw = Raw{s.blob(0), s.integer(1), s.integer(2)};
        });
    if (!raw) return std::nullopt;
    const auto status = messageStatus(raw->status);
    if (!status) return std::nullopt;
    auto content = openContent(raw->body, chat, id, direction);
    if (!content || content->kind != "file") return std::nullopt;
    return std::make_tuple(std::move(*content), *status, raw->at);
}

std::optional<PlainBytes> StoreSession::filePayload(const ChatID& chat, ByteView id, RecordDirection direction) {
    auto source = fileSource(chat, id, direction);
    if (!source) return std::nullopt;
    return std::get<0>(*source).payload;
}

// A part number out of range gives invalid, while a row that is absent, oversized or does not open
// gives corrupt. Reading past a file's last part therefore ends in corrupt, not in an end marker.
PlainBytes StoreSession::filePart(const ChatID& chat, ByteView id, RecordDirection direction, std::int64_t part) {
    if (part < 0 || part >= ChatStoreLimits::maxFileParts) fail(Code::invalid);
    std::optional<Bytes> sealed;
    db_->run(
        "SELECT sealed FROM classic_files WHERE chat = ?1 AND id = ?2 AND part = ?3",
        [&](SQLiteStatement& s) {
            s.bindBlob(1, chat.bytes());
            s.bindBlob(2, id);
            s.bindInt(3, part);
        },
        [&](SQLiteStatement& s) { sealed = s.blob(0); });
    if (!sealed || sealed->size() > maxSealedPart) fail(Code::corrupt);
    std::optional<Bytes> plain = openBytes(*sealed, fileAAD(chat.bytes(), id, direction, part));
    if (!plain) fail(Code::corrupt);
    PlainBytes out(plain->begin(), plain->end());
    Secret::wipe(*plain);
    return out;
}

OutgoingMessage StoreSession::appendFile(const std::string& to, const MessageContent& content, std::int64_t at,
                                         const PlainBytes& data) {
    checkFileContent(content);
    if (data.size() > static_cast<std::size_t>(ChatStoreLimits::maxFileAtOnce)) fail(Code::tooLarge);
    return appendContent(to, content, at, std::nullopt, SentDraft::matching(), &data, nullptr);
}

// Adds a batch of parts ahead of part 0. Numbers start at 1 because a part 0 written here would
// make an unfinished file look complete, and the last must stay below maxFileParts: first = 1 with
// three parts writes 1, 2 and 3. One empty or oversized part rejects the batch before anything is
// written.
void StoreSession::stageFileParts(const ChatID& chat, ByteView id, RecordDirection direction, std::int64_t first,
                                  const std::vector<Bytes>& parts) {
    if (id.size() != 16 || first < 1 || parts.empty() ||
        parts.size() > static_cast<std::size_t>(ChatStoreLimits::fileBatch) ||
        first + static_cast<std::int64_t>(parts.size()) > ChatStoreLimits::maxFileParts) {
        fail(Code::invalid);
    }
    for (const Bytes& part : parts) {
        if (part.empty() || part.size() > static_cast<std::size_t>(partBytes)) fail(Code::invalid);
    }
    db_->transaction([&] {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            insertFilePart(parts[i], chat, id, direction, first + static_cast<std::int64_t>(i));
        }
    });
}

// Takes the first part separately because stageFileParts refuses part 0. Unlike staged parts it
// may be empty.
OutgoingMessage StoreSession::appendStagedFile(const std::string& to, const MessageContent& content, std::int64_t at,
                                               const Bytes& id, const Bytes& firstPart) {
    checkFileContent(content);
    if (id.size() != 16 || firstPart.size() > static_cast<std::size_t>(partBytes)) fail(Code::invalid);
    return appendContent(to, content, at, id, SentDraft::matching(), nullptr, &firstPart);
}

void StoreSession::keepDownloaded(const ChatID& chat, ByteView id, ByteView payload, const Bytes& bytes) {
    db_->transaction([&] {
        // Checked inside the transaction: the record must still exist and carry the payload this
        // download was made for, or bytes could be stored for a message deleted or changed
        // meanwhile. If part 0 is already there, the call returns quietly and keeps the stored
        // parts.
        auto source = fileSource(chat, id, RecordDirection::incoming);
        if (!source || !std::get<0>(*source).payload || !same(*std::get<0>(*source).payload, payload)) {
            fail(Code::invalid);
        }
        if (filePartZeroExists(chat, id)) return;
        writeFileParts(bytes, chat, id, RecordDirection::incoming);
    });
}

// Completes a download whose later parts went through stageFileParts. Writing part 0 turns hasFile
// true, so the caller must have staged all the others before this call.
void StoreSession::finishStagedDownload(const ChatID& chat, ByteView id, ByteView payload, const Bytes& firstPart) {
    if (firstPart.size() > static_cast<std::size_t>(partBytes)) fail(Code::invalid);
    db_->transaction([&] {
        auto source = fileSource(chat, id, RecordDirection::incoming);
        if (!source || !std::get<0>(*source).payload || !same(*std::get<0>(*source).payload, payload)) {
            fail(Code::invalid);
        }
        if (filePartZeroExists(chat, id)) return;
        insertFilePart(firstPart, chat, id, RecordDirection::incoming, 0);
    });
}

// The additional data is fixed to outgoing while the query matches chat and id alone, so the
// caller must first have loaded the record as outgoing, in the same transaction, as uploaded and
// retryFile do.
void StoreSession::replaceFile(const ChatID& chat, ByteView id, const MessageContent& content, MessageStatus status) {
    const Bytes body = sealJSON(content, recordAAD(chat, id, RecordDirection::outgoing));
    db_->run("UPDATE records SET status = ?3, body = ?4 WHERE chat = ?1 AND id = ?2", [&](SQLiteStatement& s) {
        s.bindBlob(1, chat.bytes());
        s.bindBlob(2, id);
        s.bindInt(3, static_cast<std::int64_t>(status));
        s.bindBlob(4, body);
    });
}

void StoreSession::uploaded(const OutgoingDraft& draft, ByteView payload) {
    const ChatID chat = chatID(draft.peer);
    db_->transaction([&] {
        auto row = preparationRow(draft.id);
        // The draft is a snapshot. If the outbox row no longer equals its source, or the record is
        // no longer queued with the draft's attachment, the new payload belongs to an older state
        // and is refused.
        if (!row || row->first != draft.source || row->second) fail(Code::invalid);
        auto source = fileSource(chat, draft.id, RecordDirection::outgoing);
        if (!source || std::get<1>(*source) != MessageStatus::queued || std::get<0>(*source).payload != draft.attachment) {
            fail(Code::invalid);
        }
        MessageContent content = std::get<0>(*source);
        content.payload.emplace(payload.begin(), payload.end());
        const Bytes sealed =
            sealJSON(OutboxEntry{draft.peer, content, std::get<2>(*source), std::nullopt, std::nullopt},
                     outboxAAD(draft.id));
        db_->run("UPDATE outbox SET sealed = ?2 WHERE id = ?1 AND letter IS NULL", [&](SQLiteStatement& s) {
            s.bindBlob(1, draft.id);
            s.bindBlob(2, sealed);
        });
        replaceFile(chat, draft.id, content, MessageStatus::queued);
    });
}

// Counts a failed attempt in the sealed outbox entry and returns the new count, capped at 3: none
// gives 1, 2 gives 3, and 3 stays 3. The message record is not touched, so reacting to the count
// is up to the caller.
std::int64_t StoreSession::failedFileAttempt(const OutgoingDraft& draft) {
    return db_->transaction([&] {
        auto row = preparationRow(draft.id);
        if (!row || row->second || row->first != draft.source) fail(Code::invalid);
        auto entry = openEntry(row->first, draft.id);
        if (!entry || entry->content.kind != "file") fail(Code::invalid);
        const std::int64_t attempts = std::min<std::int64_t>(entry->fileAttempts.value_or(0) + 1, 3);
        entry->fileAttempts = attempts;
        const Bytes sealed = sealJSON(*entry, outboxAAD(draft.id));
        db_->run("UPDATE outbox SET sealed = ?2 WHERE id = ?1 AND letter IS NULL", [&](SQLiteStatement& s) {
            s.bindBlob(1, draft.id);
            s.bindBlob(2, sealed);
        });
        return attempts;
    });
}

// Queues a failed outgoing file again with a new payload, keeping its original time. The expected
// payload must match the stored one, which catches a record that changed since the caller read it.
void StoreSession::retryFile(const ChatID& chat, ByteView id, ByteView expected, ByteView payload) {
    auto current = details(chat, nullptr);
    if (!current) fail(Code::invalid);
    const std::string recipient = current->second.login;
    std::optional<ChatID> derived;
    // A login that chatID rejects as invalid leaves derived empty and meets the same refusal as a
    // login belonging to another chat; other errors pass through.
    try {
        derived = chatID(recipient);
    } catch (const ChatStoreError& e) {
        if (e.code() != Code::invalid) throw;
    }
    if (!derived || !(*derived == chat)) fail(Code::invalid);
    db_->transaction([&] {
        auto source = fileSource(chat, id, RecordDirection::outgoing);
        if (!source || std::get<1>(*source) != MessageStatus::failed || !std::get<0>(*source).payload ||
            !same(*std::get<0>(*source).payload, expected)) {
            fail(Code::invalid);
        }
        if (!filePartZeroExists(chat, id)) fail(Code::invalid);
        MessageContent content = std::get<0>(*source);
        content.payload.emplace(payload.begin(), payload.end());
        content.failure.reset();
        const std::int64_t at = std::get<2>(*source);
        const Bytes sealed = sealJSON(OutboxEntry{recipient, content, at, std::nullopt, std::nullopt}, outboxAAD(id));
        enqueue(id, at, sealed);
        replaceFile(chat, id, content, MessageStatus::queued);
    });
}

// Deletes in batches to keep each transaction small. Part 0 goes first and alone: from then on
// hasFile is false, and if the process stops midway, sweepIncompleteFiles picks up the remaining
// parts.
void StoreSession::deleteFileParts(ByteView chatBytes, ByteView id) {
    db_->transaction([&] {
        db_->run("DELETE FROM classic_files WHERE chat = ?1 AND id = ?2 AND part = 0", [&](SQLiteStatement& s) {
            s.bindBlob(1, chatBytes);
            s.bindBlob(2, id);
        });
    });
    const auto highest = db_->integer("SELECT part FROM classic_files WHERE chat = ?1 AND id = ?2 ORDER BY part DESC LIMIT 1",
                                      [&](SQLiteStatement& s) {
                                          s.bindBlob(1, chatBytes);
                                          s.bindBlob(2, id);
                                      });
    // Part 0 may have been the only part and is gone by now, so the journal is truncated here too.
    if (!highest) {
        db_->truncateJournal();
        return;
    }
    // Works down from the top in half-open ranges that touch but do not overlap. If fileBatch were
    // 8 and the highest part 19, the ranges would cover 12 to 19, 4 to 11 and 0 to 3.
    std::int64_t upper = *highest + 1;
    while (upper > 0) {
        const std::int64_t lower = std::max<std::int64_t>(upper - ChatStoreLimits::fileBatch, 0);
        db_->transaction([&] {
            db_->run("DELETE FROM classic_files WHERE chat = ?1 AND id = ?2 AND part >= ?3 AND part < ?4",
                     [&](SQLiteStatement& s) {
                         s.bindBlob(1, chatBytes);
                         s.bindBlob(2, id);
                         s.bindInt(3, lower);
                         s.bindInt(4, upper);
                     });
        });
        upper = lower;
    }
    db_->truncateJournal();
}

// Removes files that have parts but no part 0 and returns how many there were. A file still being
// staged looks just the same, so this must not run while staging is under way.
std::int64_t StoreSession::sweepIncompleteFiles() {
    std::vector<std::pair<Bytes, Bytes>> incomplete;
    std::optional<std::tuple<Bytes, Bytes, std::int64_t>> row;
    auto read = [&](SQLiteStatement& s) { row.emplace(s.blob(0), s.blob(1), s.integer(2)); };
    db_->run("SELECT chat, id, part FROM classic_files ORDER BY chat, id, part LIMIT 1", [](SQLiteStatement&) {}, read);
    while (row) {
        const Bytes chat = std::get<0>(*row);
        const Bytes id = std::get<1>(*row);
        const std::int64_t part = std::get<2>(*row);
        row.reset();
        if (part != 0) incomplete.emplace_back(chat, id);
        // Comparing the pair jumps to the next file, and ordering by part yields its lowest part.
        // If file x has parts 0 and 1 and file y has 1 and 2, the walk reads 0 for x and 1 for y,
        // so y alone is listed.
        db_->run(
            "SELECT chat, id, part FROM classic_files WHERE (chat, id) > (?1, ?2) ORDER BY chat, id, part LIMIT 1",
            [&](SQLiteStatement& s) {
                s.bindBlob(1, chat);
                s.bindBlob(2, id);
            },
            read);
    }
    for (const auto& [chat, id] : incomplete) deleteFileParts(chat, id);
    return static_cast<std::int64_t>(incomplete.size());
}

}  // namespace qel
