/*
 * Reads and changes the rows of the chats table, and keeps marks in the seen table for canvas
 * sessions and quiet letters. A chat row has plain columns for time, unread count and key state,
 * and one sealed body for the rest. A change to the body therefore runs as one transaction:
 * details() opens the row, the method edits the copy, and replaceDetails() seals it again. Methods
 * that find nothing to change return before sealing. Key state 0 is the normal state, and the
 * checks on fingerprints and letter features refuse to vouch for a chat in another state.
 */
#include "QELChatStore/Detail/StoreSession.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace qel {

namespace {

using Code = ChatStoreError::Code;

// Being [[noreturn]], it lets callers write a one-line check and then use the optional without a
// further branch.
[[noreturn]] void fail(Code code) { throw ChatStoreError(code); }

}  // namespace

// No row is an ordinary empty result, but a row that does not open, or that names a login other
// than *peer, throws corrupt. Passing a null peer skips the login check, for callers that know
// only the ChatID.
std::optional<std::pair<std::int64_t, ChatRow>> StoreSession::details(const ChatID& chat, const std::string* peer) {
    std::optional<std::pair<std::int64_t, Bytes>> found;
    db_->run(
        "SELECT key_state, sealed FROM chats WHERE chat = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); },
        [&](SQLiteStatement& s) {
            if (!found) found.emplace(s.integer(0), s.blob(1));
        });
    if (!found) return std::nullopt;
    // The additional data comes from the chat asked for, not from anything inside the row.
    auto row = openJSON<ChatRow>(found->second, chatRowAAD(chat));
    if (!row) fail(Code::corrupt);
    if (peer != nullptr && row->login != *peer) fail(Code::corrupt);
    return std::make_pair(found->first, std::move(*row));
}

// Leaves last_at and unread alone, as they are outside the sealed body. If the chat has no row,
// the UPDATE matches nothing and no error is raised, so callers establish first that the row
// exists.
void StoreSession::replaceDetails(const ChatID& chat, const ChatRow& row, std::int64_t keyState) {
    const Bytes sealed = sealChatRow(chat, row);
    db_->run("UPDATE chats SET key_state = ?2, sealed = ?3 WHERE chat = ?1", [&](SQLiteStatement& s) {
        s.bindBlob(1, chat.bytes());
        s.bindInt(2, keyState);
        s.bindBlob(3, sealed);
    });
}

// Looks only for the key and opens nothing, so a row with a damaged body still counts as existing.
bool StoreSession::chatRowExists(const ChatID& chat) {
    return db_->exists("SELECT 1 FROM chats WHERE chat = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); });
}

// Creates the row if it is missing, with at and unread as its first values; otherwise it updates
// the plain columns without opening or resealing the body.
void StoreSession::touchChat(const ChatID& chat, const std::string& peer, std::int64_t at, std::int64_t unread) {
    if (!chatRowExists(chat)) {
        ChatRow row;
        row.login = peer;
        const Bytes sealed = sealChatRow(chat, row);
        db_->run("INSERT INTO chats (chat, last_at, unread, key_state, sealed) VALUES (?1, ?2, ?3, ?4, ?5)",
                 [&](SQLiteStatement& s) {
                     s.bindBlob(1, chat.bytes());
                     s.bindInt(2, at);
                     s.bindInt(3, unread);
                     s.bindInt(4, 0);
                     s.bindBlob(5, sealed);
                 });
        return;
    }
    // max() keeps an older letter from moving the chat back. With last_at 500 and unread 2, a call
    // with at 300 and unread 1 leaves last_at 500 and makes unread 3.
    db_->run("UPDATE chats SET last_at = max(last_at, ?2), unread = unread + ?3 WHERE chat = ?1",
             [&](SQLiteStatement& s) {
                 s.bindBlob(1, chat.bytes());
                 s.bindInt(2, at);
                 s.bindInt(3, unread);
             });
}

bool StoreSession::chatExists(const std::string& peer) { return chatRowExists(chatID(peer)); }

void StoreSession::ensureChat(const std::string& peer) {
    const ChatID chat = chatID(peer);
    // Time 0 places a chat without messages behind those with a later time, and an existing row is
    // left as it is.
    if (!chatRowExists(chat)) touchChat(chat, peer, 0, 0);
}

void StoreSession::updateChat(const std::string& peer, const std::optional<std::string>& title,
                              const std::optional<std::string>& fingerprint, ChatKeyState keyState) {
    const ChatID chat = chatID(peer);
    const auto state = static_cast<std::int64_t>(keyState);
    db_->transaction([&] {
        // Passing &peer makes a row with another login throw corrupt here, before it could be
        // overwritten.
        if (auto current = details(chat, &peer)) {
            ChatRow row = std::move(current->second);
            // Every received letter confirms its sender's key; a row that
            // already says so is not sealed and synced again.
            if (current->first == state && row.title == title && row.fingerprint == fingerprint) return;
            row.title = title;
            row.fingerprint = fingerprint;
            replaceDetails(chat, row, state);
            return;
        }
        // First contact: the row starts with time 0 and nothing unread, and unlike touchChat it
        // stores the given key state at once.
        ChatRow row;
        row.login = peer;
        row.title = title;
        row.fingerprint = fingerprint;
        const Bytes sealed = sealChatRow(chat, row);
        db_->run("INSERT INTO chats (chat, last_at, unread, key_state, sealed) VALUES (?1, ?2, ?3, ?4, ?5)",
                 [&](SQLiteStatement& s) {
                     s.bindBlob(1, chat.bytes());
                     s.bindInt(2, 0);
                     s.bindInt(3, 0);
                     s.bindInt(4, state);
                     s.bindBlob(5, sealed);
                 });
    });
}

std::vector<std::pair<ChatSummary, ChatRow>> StoreSession::decodedChats() {
    struct Raw {
        Bytes chat;
        std::int64_t lastAt, unread, keyState;
        Bytes sealed;
    };
    // Rows are copied out first and opened afterwards, so the query has finished before any
    // opening or deriving starts.
    std::vector<Raw> rows;
    db_->run("SELECT chat, last_at, unread, key_state, sealed FROM chats ORDER BY last_at DESC, chat",
             [](SQLiteStatement&) {},
             [&](SQLiteStatement& s) {
                 Bytes chat = s.blob(0);
                 // Dropping keys of the wrong length here is what allows ChatID::make to be
                 // dereferenced below without a check.
                 if (chat.size() != ChatID::length) return;
                 rows.push_back({std::move(chat), s.integer(1), s.integer(2), s.integer(3), s.blob(4)});
             });
    std::vector<std::pair<ChatSummary, ChatRow>> out;
    for (Raw& raw : rows) {
        const ChatID chat = *ChatID::make(raw.chat);
        auto row = openJSON<ChatRow>(raw.sealed, chatRowAAD(chat));
        if (!row) continue;
        std::optional<ChatID> derived;
        try {
            derived = chatID(row->login);
        } catch (const ChatStoreError& e) {
            // A stored login that is not acceptable just makes this row unusable. Other errors are
            // not about the row, so they go on to the caller.
            if (e.code() != Code::invalid) throw;
        }
        // The login inside the body must lead back to the key the row is stored under; otherwise
        // the row would be listed under a chat it does not belong to.
        if (!derived || !(*derived == chat)) continue;
        // A key state other than 0 is shown as changed, so an unexpected number is never shown as
        // normal. The summary copies the login, title and fingerprint, which leaves row whole for
        // the move below.
        ChatSummary summary{chat,       row->login,  row->title,
                            row->fingerprint, raw.lastAt, raw.unread,
                            raw.keyState != 0 ? ChatKeyState::changed : ChatKeyState::normal};
        out.emplace_back(std::move(summary), std::move(*row));
    }
    return out;
}

std::vector<ChatSummary> StoreSession::chats() {
    std::vector<ChatSummary> out;
    for (auto& [summary, row] : decodedChats()) out.push_back(std::move(summary));
    return out;
}

std::vector<StoredChatPreview> StoreSession::chatPreviews() {
    // Collected with one query up front, so the loop below needs a set lookup per chat rather than
    // a query.
    std::unordered_set<std::string> queued;
    db_->run(
        "SELECT DISTINCT r.chat FROM outbox o JOIN records r ON r.id = o.id WHERE r.direction = ?1 AND r.status = ?2",
        [](SQLiteStatement& s) {
            s.bindInt(1, 1);
            s.bindInt(2, 0);
        },
        [&](SQLiteStatement& s) {
            Bytes chat = s.blob(0);
            if (chat.size() == ChatID::length) queued.insert(std::string(textOf(chat)));
        });
    std::vector<StoredChatPreview> out;
    for (auto& [summary, row] : decodedChats()) {
        StoredChatPreview preview;
        // A limit of 1 with no cursor asks for the newest message alone. If none comes back, the
        // preview keeps its default time, kind, text and status.
        const auto newest = messages(summary.chat, std::nullopt, 1);
        if (!newest.empty()) {
            const StoredMessage& m = newest.front();
            preview.at = m.at;
            // A message can come without content; its time and status are still used then.
            if (m.content) {
                preview.kind = m.content->kind;
                preview.text = m.content->text;
            }
            if (m.direction == RecordDirection::outgoing) preview.lastStatus = m.status;
        }
        // Must stay above the line that moves summary away, since it still reads summary.chat.
        preview.hasQueued = queued.count(std::string(textOf(summary.chat.bytes()))) != 0;
        preview.isPinned = row.pinned;
        preview.draft = row.draft;
        preview.summary = std::move(summary);
        out.push_back(std::move(preview));
    }
    // Pinned chats come first, then later last_at, then the chat bytes, so equal times still give
    // a fixed order. A pinned chat with last_at 100 stands before an unpinned one with 900. The
    // sort uses the row's last_at, not preview.at.
    std::stable_sort(out.begin(), out.end(), [](const StoredChatPreview& a, const StoredChatPreview& b) {
        if (a.isPinned != b.isPinned) return a.isPinned;
        if (a.summary.lastAt != b.summary.lastAt) return a.summary.lastAt > b.summary.lastAt;
        return a.summary.chat.bytes() < b.summary.chat.bytes();
    });
    return out;
}

void StoreSession::saveDraft(const std::string& text, const std::string& peer, const UUID& revision,
                             bool makeChat) {
    const ChatID chat = chatID(peer);
    db_->transaction([&] {
        auto current = details(chat, &peer);
        // Reading the row back after creating it lets new and old chats take the same path below.
        // Both steps are inside this transaction, so a later failure removes the new row too.
        if (!current && makeChat) {
            touchChat(chat, peer, 0, 0);
            current = details(chat, &peer);
        }
        if (!current) fail(Code::invalid);
        ChatRow& row = current->second;
        // An empty text means no draft, so the revision passed in is dropped along with it.
        const std::optional<UUID> newRevision = text.empty() ? std::nullopt : std::optional<UUID>(revision);
        const std::string stored = row.draft.value_or("");
        // A missing draft compares as an empty text, so clearing a chat that has neither draft nor
        // revision writes nothing. The same text under a new revision is still saved, because the
        // revision identifies the draft.
        if (row.draftRevision == newRevision && stored == text) return;
        row.draft = text.empty() ? std::nullopt : std::optional<std::string>(text);
        row.draftRevision = newRevision;
        replaceDetails(chat, row, current->first);
    });
}

std::optional<StoredChatDraft> StoreSession::draftSnapshot(const std::string& peer) {
    const ChatID chat = chatID(peer);
    auto current = details(chat, &peer);
    if (!current) fail(Code::invalid);
    if (!current->second.draft) return std::nullopt;
    return StoredChatDraft{*current->second.draft, current->second.draftRevision};
}

void StoreSession::setPinned(bool pinned, const std::string& peer) {
    const ChatID chat = chatID(peer);
    db_->transaction([&] {
        auto current = details(chat, &peer);
        if (!current) fail(Code::invalid);
        if (current->second.pinned == pinned) return;
        current->second.pinned = pinned;
        replaceDetails(chat, current->second, current->first);
    });
}

void StoreSession::markRead(const ChatID& chat) {
    db_->transaction([&] {
        // unread is a plain column, so nothing has to be opened, and an unknown chat is simply not
        // matched.
        db_->run("UPDATE chats SET unread = 0 WHERE chat = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); });
    });
}

std::optional<PlainBytes> StoreSession::canvasData(const std::string& peer) {
    const ChatID chat = chatID(peer);
    auto current = details(chat, &peer);
    if (!current) return std::nullopt;
    return current->second.canvas;
}

bool StoreSession::saveCanvasData(ByteView data, const std::string& peer, const std::optional<Bytes>& freshSID,
                                  const std::optional<IncomingRecord>& note) {
    // Size, note and session id are checked before the transaction starts, so refused input does
    // not touch the database.
    if (data.size() > static_cast<std::size_t>(ChatStoreLimits::maxCanvasBytes)) fail(Code::invalid);
    const ChatID chat = chatID(peer);
    std::optional<PreparedIncoming> preparedNote;
    if (note) {
        // The note has to belong to the same peer as the canvas, since both are written in one
        // step.
        if (note->peer != peer || note->direction != RecordDirection::note) fail(Code::invalid);
        IncomingLetter letter;
        letter.receivedAt = note->at;
        letter.record = *note;
        preparedNote = prepareIncoming(letter);
    }
    std::optional<Bytes> mark;
    if (freshSID) {
        if (freshSID->size() != 16) fail(Code::invalid);
        // The text prefix keeps these marks apart from the classic-quiet marks, which share the
        // seen table.
        Bytes material = bytesOf("canvas-room|");
        material.insert(material.end(), freshSID->begin(), freshSID->end());
        mark = seenKey(material);
    }
    return db_->transaction([&] {
        auto current = details(chat, &peer);
        // Checked before the mark is written, so a missing chat does not use up the session id.
        if (!current) fail(Code::invalid);
        if (mark) {
            if (db_->exists("SELECT 1 FROM seen WHERE mark = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, *mark); })) {
                return false;
            }
            // The mark and the canvas are committed together. If sealing or the note throws, the
            // mark is rolled back as well, and the same session id can be tried again.
            db_->run("INSERT INTO seen (mark, uid, at) VALUES (?1, ?2, ?3)", [&](SQLiteStatement& s) {
                s.bindBlob(1, *mark);
                s.bindNull(2);
                s.bindInt(3, clock_->nowMS());
            });
        }
        current->second.canvas.emplace(data.begin(), data.end());
        replaceDetails(chat, current->second, current->first);
        if (preparedNote) write(*preparedNote);
        return true;
    });
}

// ---- key state and letter features

std::optional<PeerLetterFeatures> StoreSession::letterFeatures(const std::string& peer,
                                                               const std::string& fingerprint) {
    const ChatID chat = chatID(peer);
    auto current = details(chat, &peer);
    if (!current || current->first != 0) return std::nullopt;
    const ChatRow& row = current->second;
    // The features must have been noted under the key that is pinned now. After a fingerprint
    // change the old ones stay in the row, but letterFeaturesKey no longer matches and they are
    // not returned.
    if (row.fingerprint != fingerprint || row.letterFeaturesKey != fingerprint || !row.letterFeaturesAt) {
        return std::nullopt;
    }
    return PeerLetterFeatures{row.letterFeatures.value_or(std::vector<std::string>{}), *row.letterFeaturesAt};
}

bool StoreSession::applyLetterFeatures(const ChatID& chat, const std::string& peer, const PeerLetterFeatures& features,
                                       const std::string& fingerprint, std::int64_t now) {
    auto current = details(chat, &peer);
    if (!current || current->first != 0) return false;
    ChatRow& row = current->second;
    if (row.fingerprint != fingerprint) return false;
    // The first test keeps now + 300000 from overflowing, and || makes sure it runs first; a now
    // that close to the maximum counts as too new. With now at 1000000, a features.at of 1300000
    // is accepted and 1300001 refused.
    const bool tooNew = now > std::numeric_limits<std::int64_t>::max() - 300000 || features.at > now + 300000;
    if (tooNew) return false;
    // Times are compared only with features noted under the same key; those from another key are
    // replaced whatever their time. With names [a] stored at 50, an offer at 49 is refused, [a] at
    // 50 is refused as no change, and [b] at 50 or anything later is taken.
    if (row.letterFeaturesKey == fingerprint && row.letterFeaturesAt) {
        const auto stored = row.letterFeatures.value_or(std::vector<std::string>{});
        const bool later = features.at > *row.letterFeaturesAt;
        const bool sameTimeOtherNames = features.at == *row.letterFeaturesAt && features.names != stored;
        if (!later && !sameTimeOtherNames) return false;
    }
    row.letterFeatures = features.names;
    row.letterFeaturesAt = features.at;
    row.letterFeaturesKey = fingerprint;
    // Writing 0 changes nothing here, because another key state has already returned above.
    replaceDetails(chat, row, 0);
    return true;
}

bool StoreSession::observeLetterFeatures(const std::string& peer, const PeerLetterFeatures& features,
                                         const std::string& fingerprint, std::int64_t now) {
    const ChatID chat = chatID(peer);
    return db_->transaction([&] { return applyLetterFeatures(chat, peer, features, fingerprint, now); });
}

bool StoreSession::chatPinned(const std::string& peer, const std::string& fingerprint) {
    const ChatID chat = chatID(peer);
    auto current = details(chat, &peer);
    if (!current || current->first != 0 || !current->second.fingerprint) return false;
    return *current->second.fingerprint == fingerprint;
}

bool StoreSession::chatKeySettled(const std::string& peer, const std::string& fingerprint) {
    const ChatID chat = chatID(peer);
    auto current = details(chat, &peer);
    if (!current) return true;
    if (current->first != 0) return false;
    if (!current->second.fingerprint) return true;
    return *current->second.fingerprint == fingerprint;
}

bool StoreSession::chatKeyNormal(const std::string& peer) {
    const ChatID chat = chatID(peer);
    auto current = details(chat, &peer);
    return !current || current->first == 0;
}

std::optional<std::string> StoreSession::chatPin(const std::string& peer) {
    const ChatID chat = chatID(peer);
    auto current = details(chat, &peer);
    // An empty return already means that no fingerprint is stored, so a missing chat or a changed
    // key has to be thrown to stay distinct from it.
    if (!current || current->first != 0) fail(Code::invalid);
    return current->second.fingerprint;
}

// ---- delete consent and quiet marks

namespace {

// The values are matched by position, so their order must follow the members of DeleteConsent.
// updateDeleteConsent writes the same five fields back, and a new field has to be added in both
// places.
DeleteConsent consentOf(const ChatRow& row) {
    return DeleteConsent{row.consentMine, row.consentTheirs, row.consentAsked, row.consentMS, row.consentOwe};
}

}  // namespace

DeleteConsent StoreSession::deleteConsent(const std::string& peer) {
    const ChatID chat = chatID(peer);
    auto current = details(chat, &peer);
    if (!current) return DeleteConsent::off();
    return consentOf(current->second);
}

std::optional<DeleteConsentChange> StoreSession::updateDeleteConsent(
    const std::string& peer, const std::function<void(DeleteConsent&)>& change) {
    const ChatID chat = chatID(peer);
    return db_->transaction([&]() -> std::optional<DeleteConsentChange> {
        auto current = details(chat, &peer);
        if (!current) return std::nullopt;
        const DeleteConsent before = consentOf(current->second);
        // change gets a copy, so before stays intact for the comparison and for the result. If
        // change throws, the transaction ends without a write.
        DeleteConsent after = before;
        change(after);
        if (after == before) return DeleteConsentChange{before, before};
        ChatRow& row = current->second;
        row.consentMine = after.mine;
        row.consentTheirs = after.theirs;
        row.consentAsked = after.asked;
        row.consentMS = after.consentMS;
        row.consentOwe = after.owe;
        replaceDetails(chat, row, current->first);
        return DeleteConsentChange{before, after};
    });
}

namespace {

// Builds the prefix, the peer, a bar and then the id. As the id is exactly 16 bytes and comes
// last, the end of the peer is always clear and two different pairs cannot give the same material.
Bytes quietMaterial(const std::string& peer, ByteView id) {
    StoreCheck::login(peer);
    if (id.size() != 16) throw ChatStoreError(ChatStoreError::Code::invalid);
    Bytes material = bytesOf("classic-quiet|" + peer + "|");
    material.insert(material.end(), id.begin(), id.end());
    return material;
}

}  // namespace

void StoreSession::markQuietLetter(const std::string& peer, ByteView id, std::int64_t at) {
    const Bytes mark = seenKey(quietMaterial(peer, id));
    db_->transaction([&] {
        // Returning early keeps the time first stored and avoids a second row for the same mark.
        if (db_->exists("SELECT 1 FROM seen WHERE mark = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, mark); })) return;
        db_->run("INSERT INTO seen (mark, uid, at) VALUES (?1, ?2, ?3)", [&](SQLiteStatement& s) {
            s.bindBlob(1, mark);
            s.bindNull(2);
            s.bindInt(3, at);
        });
    });
}

// Must build its mark from the same material as markQuietLetter, or marked letters would not be
// found. A bad login or an id of another length throws rather than giving false.
bool StoreSession::isQuietLetter(const std::string& peer, ByteView id) {
    const Bytes mark = seenKey(quietMaterial(peer, id));
    return db_->exists("SELECT 1 FROM seen WHERE mark = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, mark); });
}

}  // namespace qel
