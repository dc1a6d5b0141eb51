/*
 * Keeps received data until it has been dealt with, and caches peers' key bundles. Raw frames
 * enter classic_inbox by sequence number, are read back in pages, and leave once finished or
 * dropped. The held table carries both letters and sealed frames, told apart by a reserved uid
 * prefix, and refuses new rows when full. Bundles have a table of their own, with a small
 * in-memory map that saves opening the same one repeatedly. Journal truncation comes after the
 * transaction that deleted something, not inside it.
 */
#include "QELChatStore/Detail/StoreSession.h"
#include "QELWire/Secret.h"

namespace qel {

namespace {

using Code = ChatStoreError::Code;

[[noreturn]] void fail(Code code) { throw ChatStoreError(code); }

constexpr std::size_t maxLine = 4096;
constexpr std::size_t maxFrameBody = 65536;
// Peers whose opened bundles are kept at once.
constexpr std::size_t maxOpenedBundles = 64;

// Accepts sequences from 1, a line of 1 to 4096 bytes and a body of up to 65536. The line must not
// contain a line feed because plainFrame puts one between line and body and readers split at the
// first; the body may contain them freely.
void checkFrame(std::int64_t sequence, ByteView line, ByteView body) {
    if (sequence < 1 || line.empty() || line.size() > maxLine) fail(Code::invalid);
    if (std::find(line.begin(), line.end(), std::uint8_t{0x0A}) != line.end()) fail(Code::invalid);
    if (body.size() > maxFrameBody) fail(Code::invalid);
}

Bytes plainFrame(ByteView line, ByteView body) {
    Bytes frame(line.begin(), line.end());
    frame.push_back(0x0A);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

bool startsWithHeldPrefix(ByteView uid) {
    return uid.size() >= classicHeldPrefix.size() &&
           std::equal(classicHeldPrefix.begin(), classicHeldPrefix.end(), uid.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// Appends the sequence as eight bytes, highest first: 258 becomes six zero bytes, then 0x01 0x02.
// One sequence gives one uid, which is how holdClassic recognises a repeat.
Bytes classicHeldUID(std::int64_t sequence) {
    Bytes uid = bytesOf(classicHeldPrefix);
    const auto value = static_cast<std::uint64_t>(sequence);
    for (int shift = 56; shift >= 0; shift -= 8) uid.push_back(static_cast<std::uint8_t>(value >> shift));
    return uid;
}

}  // namespace

// ---- classic inbox

std::optional<std::tuple<ChatID, Bytes, Bytes>> StoreSession::openNamedFrame(std::int64_t seq, ByteView box) {
    auto plain = openBytes(box, classicAAD(seq, true));
    if (!plain) return std::nullopt;
    const WipeOnExit wipePlain{*plain};
    // The layout is 16 chat bytes, a length byte n, n record bytes, then the frame. At least 18
    // bytes are needed for the length byte and the shortest record; with n = 16 the record fills
    // bytes 17 to 32 and the frame starts at 33.
    if (plain->size() < 18) return std::nullopt;
    const std::size_t n = (*plain)[16];
    if (n < 1 || n > 64 || plain->size() < 17 + n) return std::nullopt;
    auto chat = ChatID::make(ByteView(plain->data(), 16));
    Bytes record(plain->begin() + 17, plain->begin() + static_cast<std::ptrdiff_t>(17 + n));
    Bytes frame(plain->begin() + static_cast<std::ptrdiff_t>(17 + n), plain->end());
    return std::make_tuple(*chat, std::move(record), std::move(frame));
}

// Tries the unnamed form, then the named one, and returns the bare frame for both, so callers can
// compare frames without knowing which form is stored.
std::optional<Bytes> StoreSession::openRetainedFrame(std::int64_t seq, ByteView box) {
    if (auto plain = openBytes(box, classicAAD(seq, false))) return plain;
    if (auto named = openNamedFrame(seq, box)) return std::get<2>(*named);
    return std::nullopt;
}

// Stores a frame under its sequence, optionally with the peer and id of the record it belongs to.
// Returns false when that record is tombstoned: the frame is then not kept, and an earlier copy is
// deleted. Repeating a call with the same frame adds no second row.
bool StoreSession::retainClassic(std::int64_t sequence, ByteView line, ByteView body,
                                 const std::optional<std::pair<std::string, Bytes>>& record) {
    checkFrame(sequence, line, body);
    Bytes prefix;
    std::optional<ChatID> chat;
    if (record) {
        StoreCheck::id(record->second);
        chat = chatID(record->first);
        prefix = chat->bytes();
        prefix.push_back(static_cast<std::uint8_t>(record->second.size()));
        prefix.insert(prefix.end(), record->second.begin(), record->second.end());
    }
    const Bytes aad = classicAAD(sequence, record.has_value());
    Bytes frame = plainFrame(line, body);
    const WipeOnExit wipeFrame{frame};
    Bytes plain = prefix;
    const WipeOnExit wipePlain{plain};
    plain.insert(plain.end(), frame.begin(), frame.end());
    bool deleted = false;
    const bool kept = db_->transaction([&] {
        std::optional<Bytes> stored;
        db_->run(
            "SELECT sealed FROM classic_inbox WHERE seq = ?1", [&](SQLiteStatement& s) { s.bindInt(1, sequence); },
            [&](SQLiteStatement& s) { stored = s.blob(0); });
        // A sequence is bound to one frame. A stored box that does not open or holds other bytes
        // counts as corruption and is not overwritten.
        if (stored) {
            auto opened = openRetainedFrame(sequence, *stored);
            if (!opened || *opened != frame) fail(Code::corrupt);
        }
        if (record) {
            const bool tombstoned =
                db_->exists("SELECT 1 FROM records WHERE chat = ?1 AND id = ?2 AND status = 5", [&](SQLiteStatement& s) {
                    s.bindBlob(1, chat->bytes());
                    s.bindBlob(2, record->second);
                });
            if (tombstoned) {
                if (stored) {
                    db_->run("DELETE FROM classic_inbox WHERE seq = ?1",
                             [&](SQLiteStatement& s) { s.bindInt(1, sequence); });
                    deleted = true;
                }
                return false;
            }
        }
        // An existing row is exempt from the limits below. If it was first kept without a record
        // and one is known now, it is sealed again in the named form; a row already named stays as
        // it is.
        if (stored) {
            if (record && openBytes(*stored, classicAAD(sequence, false))) {
                const Bytes sealed = sealBytes(plain, aad);
                db_->run("UPDATE classic_inbox SET sealed = ?2 WHERE seq = ?1", [&](SQLiteStatement& s) {
                    s.bindInt(1, sequence);
                    s.bindBlob(2, sealed);
                });
            }
            return true;
        }
        // Measures sealed sizes, not plaintext; coalesce covers the empty table, where sum yields
        // null.
        std::int64_t count = 0, bytes = 0;
        db_->run("SELECT count(*), coalesce(sum(length(sealed)), 0) FROM classic_inbox", [](SQLiteStatement&) {},
                 [&](SQLiteStatement& s) {
                     count = s.integer(0);
                     bytes = s.integer(1);
                 });
        const Bytes sealed = sealBytes(plain, aad);
        if (count >= ChatStoreLimits::maxClassicInboxFrames ||
            bytes + static_cast<std::int64_t>(sealed.size()) > ChatStoreLimits::maxClassicInboxBytes) {
            fail(Code::queueFull);
        }
        db_->run("INSERT INTO classic_inbox (seq, sealed) VALUES (?1, ?2)", [&](SQLiteStatement& s) {
            s.bindInt(1, sequence);
            s.bindBlob(2, sealed);
        });
        return true;
    });
    if (deleted) db_->truncateJournal();
    return kept;
}

// Deletes a retained frame if the stored line and body are the same. A frame that is absent, does
// not open or differs causes no error here, unlike in retainClassic.
void StoreSession::dropClassic(std::int64_t sequence, ByteView line, ByteView body) {
    Bytes frame = plainFrame(line, body);
    const WipeOnExit wipeFrame{frame};
    const bool deleted = db_->transaction([&] {
        std::optional<Bytes> stored;
        db_->run(
            "SELECT sealed FROM classic_inbox WHERE seq = ?1", [&](SQLiteStatement& s) { s.bindInt(1, sequence); },
            [&](SQLiteStatement& s) { stored = s.blob(0); });
        if (!stored) return false;
        auto opened = openRetainedFrame(sequence, *stored);
        if (!opened || *opened != frame) return false;
        db_->run("DELETE FROM classic_inbox WHERE seq = ?1", [&](SQLiteStatement& s) { s.bindInt(1, sequence); });
        return true;
    });
    if (deleted) db_->truncateJournal();
}

// Returns up to 16 frames above the given sequence, in order; passing the last sequence returned
// fetches the next page. A single frame that does not open or breaks the size rules fails the
// whole page.
std::vector<ClassicInboxFrame> StoreSession::classicInbox(std::int64_t after) {
    std::vector<std::pair<std::int64_t, Bytes>> rows;
    db_->run(
        "SELECT seq, sealed FROM classic_inbox WHERE seq > ?1 ORDER BY seq LIMIT 16",
        [&](SQLiteStatement& s) { s.bindInt(1, after); },
        [&](SQLiteStatement& s) { rows.emplace_back(s.integer(0), s.blob(1)); });
    std::vector<ClassicInboxFrame> out;
    for (auto& [seq, sealed] : rows) {
        auto frame = openRetainedFrame(seq, sealed);
        if (!frame) fail(Code::corrupt);
        const auto feed = std::find(frame->begin(), frame->end(), std::uint8_t{0x0A});
        const auto index = static_cast<std::size_t>(feed - frame->begin());
        // The missing line feed is tested first, as the unsigned body size would otherwise wrap
        // around. In a 6-byte frame with the line feed at index 2, the line has 2 bytes and the
        // body 6 - 2 - 1 = 3.
        if (feed == frame->end() || index < 1 || index > maxLine || frame->size() - index - 1 > maxFrameBody) {
            fail(Code::corrupt);
        }
        out.push_back(ClassicInboxFrame{seq, Bytes(frame->begin(), feed), Bytes(feed + 1, frame->end()), sealed});
    }
    return out;
}

// Matches the sealed bytes as well as the sequence. If retainClassic has sealed the row again with
// a record name since it was read, nothing is deleted and classicInbox returns the frame once
// more.
void StoreSession::finishClassic(const ClassicInboxFrame& frame) {
    db_->run("DELETE FROM classic_inbox WHERE seq = ?1 AND sealed = ?2", [&](SQLiteStatement& s) {
        s.bindInt(1, frame.sequence);
        s.bindBlob(2, frame.seal);
    });
}

// Stores an incoming letter and checks or sets the peer's pinned fingerprint in one transaction.
// The letter is written before the pin is compared, so refusing a mismatch depends on the
// transaction undoing that write when the error is thrown.
IncomingResult StoreSession::keepClassicIncoming(const IncomingLetter& letter, const std::string& fingerprint,
                                                 const std::optional<PeerLetterFeatures>& features, std::int64_t now) {
    if (!letter.record || letter.record->direction != RecordDirection::incoming) fail(Code::invalid);
    const PreparedIncoming prepared = prepareIncoming(letter);
    const std::string& peer = letter.record->peer;
    const ChatID chat = *prepared.chat;
    return db_->transaction([&] {
        const IncomingResult result = write(prepared);
        const auto pin = chatPin(peer);
        if (pin && *pin != fingerprint) fail(Code::invalid);
        // A peer without a pin gets one from the first letter that really stores a record. The
        // details are read after the write so that they reflect it.
        if (!pin) {
            if (!result.recordStored) fail(Code::invalid);
            auto current = details(chat, &peer);
            if (!current) fail(Code::corrupt);
            current->second.fingerprint = fingerprint;
            replaceDetails(chat, current->second, 0);
        }
        if (result.recordStored && features) applyLetterFeatures(chat, peer, *features, fingerprint, now);
        return result;
    });
}

// ---- held letters and held frames

HoldResult StoreSession::hold(const std::string& peer, ByteView uid, ByteView letter, std::int64_t at,
                              const std::optional<Bytes>& seen, const std::optional<Bytes>& receipt) {
    const ChatID chat = chatID(peer);
    StoreCheck::id(uid);
    // Held frames own the identifiers with their prefix.
    if (startsWithHeldPrefix(uid)) fail(Code::invalid);
    if (receipt) StoreCheck::id(*receipt);
    if (letter.empty()) fail(Code::invalid);
    if (letter.size() > static_cast<std::size_t>(ChatStoreLimits::maxLetter)) fail(Code::tooLarge);
    std::optional<Bytes> mark;
    if (seen) {
        if (seen->empty() || seen->size() > static_cast<std::size_t>(ChatStoreLimits::maxSeenMaterial)) {
            fail(Code::invalid);
        }
        mark = seenKey(*seen);
    }
    // The held row, the seen mark and the receipt belong to one transaction. A full table throws
    // before the mark is written, so the same letter can be offered again later.
    return db_->transaction([&] {
        HoldResult result;
        const bool known = mark && db_->exists("SELECT 1 FROM seen WHERE mark = ?1",
                                               [&](SQLiteStatement& s) { s.bindBlob(1, *mark); });
        // A known mark skips both inserts and leaves held false, yet a receipt is still queued
        // below.
        if (!known) {
            const bool alreadyHeld = heldExists(uid);
            if (!alreadyHeld) {
                // A taken letter is acknowledged to the server, so nothing may
                // make room by dropping another: a full table refuses instead.
                const auto count = db_->integer("SELECT count(*) FROM held");
                if (count && *count >= ChatStoreLimits::maxHeld) fail(Code::queueFull);
                db_->run("INSERT OR IGNORE INTO held (chat, uid, at, letter) VALUES (?1, ?2, ?3, ?4)",
                         [&](SQLiteStatement& s) {
                             s.bindBlob(1, chat.bytes());
                             s.bindBlob(2, uid);
                             s.bindInt(3, at);
                             s.bindBlob(4, letter);
                         });
                result.held = db_->changes() == 1;
                if (result.held) step(StoreStep::afterHeld);
            }
            // Written even if the uid was already held, so that the same material is recognised
            // after the held row is gone.
            if (mark) {
                db_->run("INSERT INTO seen (mark, uid, at) VALUES (?1, ?2, ?3)", [&](SQLiteStatement& s) {
                    s.bindBlob(1, *mark);
                    s.bindBlob(2, uid);
                    s.bindInt(3, at);
                });
            }
        }
        if (receipt) queueReceipt(*receipt, at);
        return result;
    });
}

// Rows from holdClassic share this table and are returned too, with their sequence as the time and
// a sealed box as the letter; the uid prefix tells them apart.
std::vector<HeldLetter> StoreSession::heldLetters(const std::string& peer) {
    const ChatID chat = chatID(peer);
    std::vector<HeldLetter> out;
    db_->run(
        "SELECT uid, at, letter FROM held WHERE chat = ?1 ORDER BY seq",
        [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); },
        [&](SQLiteStatement& s) { out.push_back(HeldLetter{s.blob(0), s.integer(1), s.blob(2)}); });
    return out;
}

// Counts letters and frames together, the same total that hold and holdClassic test against
// maxHeld.
std::int64_t StoreSession::heldCount() { return db_->integer("SELECT count(*) FROM held").value_or(0); }

// Checks all uids before deleting the first. The result counts rows, not uids: for the list a, a,
// b, with one row for a and none for b, it is 1.
std::int64_t StoreSession::removeHeld(const std::vector<Bytes>& uids) {
    if (uids.size() > static_cast<std::size_t>(ChatStoreLimits::maxBatch)) fail(Code::invalid);
    for (const Bytes& uid : uids) StoreCheck::id(uid);
    if (uids.empty()) return 0;
    const std::int64_t total = db_->transaction([&] {
        std::int64_t removed = 0;
        for (const Bytes& uid : uids) {
            db_->run("DELETE FROM held WHERE uid = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, uid); });
            removed += db_->changes();
        }
        return removed;
    });
    if (total >= 1) db_->truncateJournal();
    return total;
}

bool StoreSession::heldExists(ByteView uid) {
    return db_->exists("SELECT 1 FROM held WHERE uid = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, uid); });
}

bool StoreSession::heldExistsForPeer(const std::string& peer) {
    const ChatID chat = chatID(peer);
    return db_->exists("SELECT 1 FROM held WHERE chat = ?1 LIMIT 1",
                       [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); });
}

// Seals a frame into the held table along with its peer, record id and key. Repeating a sequence
// that is already held changes nothing and still returns true, without comparing contents.
bool StoreSession::holdClassic(std::int64_t sequence, const std::string& peer, const std::optional<Bytes>& record,
                               const std::optional<std::string>& key, ByteView line, ByteView body) {
    checkFrame(sequence, line, body);
    if (record) StoreCheck::id(*record);
    const ChatID chat = chatID(peer);
    if (peer.empty() || peer.size() > 64) fail(Code::invalid);
    if (key && key->size() > 128) fail(Code::invalid);
    Bytes plain;
    const WipeOnExit wipePlain{plain};
    // Peer, record and key each follow a length byte, and the frame comes last. Zero means absent,
    // so an empty key reads back as none. A 5-byte peer, a 16-byte record and no key put the frame
    // at offset 24.
    plain.push_back(static_cast<std::uint8_t>(peer.size()));
    plain.insert(plain.end(), peer.begin(), peer.end());
    plain.push_back(static_cast<std::uint8_t>(record ? record->size() : 0));
    if (record) plain.insert(plain.end(), record->begin(), record->end());
    plain.push_back(static_cast<std::uint8_t>(key ? key->size() : 0));
    if (key) plain.insert(plain.end(), key->begin(), key->end());
    Bytes frame = plainFrame(line, body);
    const WipeOnExit wipeFrame{frame};
    plain.insert(plain.end(), frame.begin(), frame.end());
    const Bytes sealed = sealBytes(plain, heldAAD(sequence));
    const Bytes uid = classicHeldUID(sequence);
    db_->transaction([&] {
        if (heldExists(uid)) return;
        // As for held letters: a full table refuses rather than drops a taken frame.
        const auto count = db_->integer("SELECT count(*) FROM held");
        if (count && *count >= ChatStoreLimits::maxHeld) fail(Code::queueFull);
        db_->run("INSERT OR IGNORE INTO held (chat, uid, at, letter) VALUES (?1, ?2, ?3, ?4)", [&](SQLiteStatement& s) {
            s.bindBlob(1, chat.bytes());
            s.bindBlob(2, uid);
            // The at column carries the sequence for frames: openClassicHeld needs it to rebuild
            // the additional data, and classicHeld sorts by it.
            s.bindInt(3, sequence);
            s.bindBlob(4, sealed);
        });
        if (db_->changes() == 1) step(StoreStep::afterHeld);
    });
    return true;
}

// Gives nothing for a uid that is not a held frame's, so callers can pass in ordinary letters, but
// throws corrupt when a frame does not open or parse.
std::optional<ClassicHeldFrame> StoreSession::openClassicHeld(ByteView uid, std::int64_t sequence, ByteView box) {
    if (uid.size() != 24 || !startsWithHeldPrefix(uid)) return std::nullopt;
    auto opened = openBytes(box, heldAAD(sequence));
    if (!opened) fail(Code::corrupt);
    const WipeOnExit wipeOpened{*opened};
    const Bytes& plain = *opened;
    auto text = [&](std::size_t from, std::size_t count) {
        return std::string(reinterpret_cast<const char*>(plain.data() + from), count);
    };
    // Here p, r and k are the lengths of peer, record and key. The size is checked before each
    // length byte is read, so the order of these tests matters. The key length sits at p + 2 + r,
    // which is 23 for p = 5 and r = 16.
    const std::size_t p = plain.empty() ? 0 : plain[0];
    if (p < 1 || plain.size() <= p + 2) fail(Code::corrupt);
    ClassicHeldFrame frame;
    frame.uid = Bytes(uid.begin(), uid.end());
    frame.sequence = sequence;
    frame.peer = text(1, p);
    const std::size_t r = plain[p + 1];
    if (r > 64 || plain.size() <= p + 2 + r) fail(Code::corrupt);
    if (r > 0) frame.record = Bytes(plain.begin() + static_cast<std::ptrdiff_t>(p + 2),
                                    plain.begin() + static_cast<std::ptrdiff_t>(p + 2 + r));
    const std::size_t k = plain[p + 2 + r];
    if (plain.size() <= p + 3 + r + k) fail(Code::corrupt);
    if (k > 0) frame.key = text(p + 3 + r, k);
    const auto rest = plain.begin() + static_cast<std::ptrdiff_t>(p + 3 + r + k);
    const auto feed = std::find(rest, plain.end(), std::uint8_t{0x0A});
    if (feed == plain.end()) fail(Code::corrupt);
    frame.line = Bytes(rest, feed);
    frame.body = Bytes(feed + 1, plain.end());
    return frame;
}

// Reads the whole table and lets openClassicHeld filter out the letters. One corrupt frame fails
// the call.
std::vector<ClassicHeldFrame> StoreSession::classicHeld() {
    std::vector<std::tuple<Bytes, std::int64_t, Bytes>> rows;
    db_->run("SELECT uid, at, letter FROM held ORDER BY at, seq", [](SQLiteStatement&) {},
             [&](SQLiteStatement& s) { rows.emplace_back(s.blob(0), s.integer(1), s.blob(2)); });
    std::vector<ClassicHeldFrame> out;
    for (const auto& [uid, at, letter] : rows) {
        if (auto frame = openClassicHeld(uid, at, letter)) out.push_back(std::move(*frame));
    }
    return out;
}

// The record id lies inside the sealed box, so the chat's frames must be opened to find it;
// letters and frames without a record are kept. Opening finishes before the first delete, so a
// corrupt frame leaves the table as it was. Grouping in a transaction and truncating the journal
// are left to the caller.
void StoreSession::deleteHeldNaming(const ChatID& chat, ByteView id) {
    std::vector<std::tuple<Bytes, std::int64_t, Bytes>> rows;
    db_->run(
        "SELECT uid, at, letter FROM held WHERE chat = ?1 ORDER BY seq",
        [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); },
        [&](SQLiteStatement& s) { rows.emplace_back(s.blob(0), s.integer(1), s.blob(2)); });
    std::vector<Bytes> naming;
    for (const auto& [uid, at, letter] : rows) {
        auto frame = openClassicHeld(uid, at, letter);
        if (frame && frame->record && std::equal(frame->record->begin(), frame->record->end(), id.begin(), id.end())) {
            naming.push_back(uid);
        }
    }
    for (const Bytes& uid : naming) {
        db_->run("DELETE FROM held WHERE uid = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, uid); });
    }
}

// ---- cached key bundles

void StoreSession::saveBundle(const std::string& peer, const CachedBundle& entry, std::int64_t at) {
    const Bytes rowKey = bundleRowKey(peer);
    const Bytes sealed = sealJSON(entry, bundleAAD(rowKey));
    db_->transaction([&] {
        // The map of opened bundles needs no update here, because bundle ignores a copy whose
        // sealed bytes differ from the row.
        db_->run("INSERT OR REPLACE INTO bundles (row_key, at, sealed) VALUES (?1, ?2, ?3)", [&](SQLiteStatement& s) {
            s.bindBlob(1, rowKey);
            s.bindInt(2, at);
            s.bindBlob(3, sealed);
        });
    });
}

// Reads the row on each call and uses the map just to avoid opening it again; the time is taken
// from the row even on a hit. No row gives an empty result, while one that does not open is
// corrupt.
std::optional<CachedBundleRow> StoreSession::bundle(const std::string& peer) {
    const Bytes rowKey = bundleRowKey(peer);
    std::optional<std::pair<std::int64_t, Bytes>> row;
    db_->run(
        "SELECT at, sealed FROM bundles WHERE row_key = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, rowKey); },
        [&](SQLiteStatement& s) { row.emplace(s.integer(0), s.blob(1)); });
    if (!row) return std::nullopt;
    // Sending and receiving read a peer's bundle several times per letter.
    const auto opened = openedBundles_.find(rowKey);
    if (opened != openedBundles_.end() && opened->second.first == row->second) {
        return CachedBundleRow{opened->second.second, row->first};
    }
    auto entry = openJSON<CachedBundle>(row->second, bundleAAD(rowKey));
    if (!entry) fail(Code::corrupt);
    // A full map is emptied rather than trimmed: with 64 entries, the next miss leaves one. The
    // loss costs only another opening.
    if (openedBundles_.size() >= maxOpenedBundles) openedBundles_.clear();
    openedBundles_.insert_or_assign(rowKey, std::make_pair(std::move(row->second), *entry));
    return CachedBundleRow{std::move(*entry), row->first};
}

// Returns whether a stored row was deleted. The opened copy is erased even if there is none, so it
// does not stay in memory after the row has gone.
bool StoreSession::removeBundle(const std::string& peer) {
    const Bytes rowKey = bundleRowKey(peer);
    openedBundles_.erase(rowKey);
    return db_->transaction([&] {
        db_->run("DELETE FROM bundles WHERE row_key = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, rowKey); });
        return db_->changes() > 0;
    });
}

}  // namespace qel
