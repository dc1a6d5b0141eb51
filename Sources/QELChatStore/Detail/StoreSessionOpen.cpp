/*
 * Opens an encrypted chat store and derives the keys and associated data its rows are sealed with.
 * Opening runs in a fixed order: check the keys, prepare the directory, take the folder lock, load
 * or create the history key, then migrate the database. The account key only unseals the history
 * key; row sealing and the derived row identifiers use the history key. The AAD builders tie a
 * sealed blob to its owner and its place in the database, so reader and writer must build the same
 * string. Closing and erasing shut the database before they give up the lock.
 */
#include "QELChatStore/Detail/StoreSession.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

using Code = ChatStoreError::Code;

[[noreturn]] void fail(Code code) { throw ChatStoreError(code); }

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

// Entry n - 1 takes a store from version n - 1 to version n, so the order is fixed, and an entry
// that stores have already run can't be edited without leaving them with a different schema.
// Records are unique per chat and id, while an id alone may occur in several chats, which is why
// lookups by id alone have their own plain index.
const char* const StoreSchema::migrations[3] = {
    ("CREATE TABLE chats (\n"
    "    chat BLOB PRIMARY KEY NOT NULL,\n"
    "    last_at INTEGER NOT NULL,\n"
    "    unread INTEGER NOT NULL,\n"
    "    key_state INTEGER NOT NULL,\n"
    "    sealed BLOB NOT NULL\n"
    ") WITHOUT ROWID;\n"
    "CREATE TABLE records (\n"
    "    seq INTEGER PRIMARY KEY,\n"
    "    chat BLOB NOT NULL,\n"
    "    id BLOB NOT NULL,\n"
    "    direction INTEGER NOT NULL,\n"
    "    status INTEGER NOT NULL,\n"
    "    at INTEGER NOT NULL,\n"
    "    body BLOB NOT NULL,\n"
    "    UNIQUE (chat, id)\n"
    ");\n"
    "CREATE INDEX records_page ON records (chat, at, seq);\n"
    "CREATE INDEX records_id ON records (id);\n"
    "CREATE TABLE outbox (\n"
    "    id BLOB PRIMARY KEY NOT NULL,\n"
    "    ord INTEGER NOT NULL,\n"
    "    state INTEGER NOT NULL,\n"
    "    next_at INTEGER NOT NULL,\n"
    "    sealed BLOB NOT NULL,\n"
    "    letter BLOB\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX outbox_order ON outbox (ord);\n"
    "CREATE TABLE seen (\n"
    "    mark BLOB PRIMARY KEY NOT NULL,\n"
    "    uid BLOB,\n"
    "    at INTEGER NOT NULL\n"
    ") WITHOUT ROWID;\n"
    "CREATE TABLE receipts (\n"
    "    uid BLOB PRIMARY KEY NOT NULL,\n"
    "    at INTEGER NOT NULL\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX receipts_order ON receipts (at, uid);\n"
    "CREATE TABLE held (\n"
    "    seq INTEGER PRIMARY KEY,\n"
    "    chat BLOB NOT NULL,\n"
    "    uid BLOB NOT NULL UNIQUE,\n"
    "    at INTEGER NOT NULL,\n"
    "    letter BLOB NOT NULL\n"
    ");\n"
    "CREATE INDEX held_chat ON held (chat, seq);\n"
    "CREATE TABLE bundles (\n"
    "    row_key BLOB PRIMARY KEY NOT NULL,\n"
    "    at INTEGER NOT NULL,\n"
    "    sealed BLOB NOT NULL\n"
    ") WITHOUT ROWID;"),
    "CREATE TABLE classic_inbox (seq INTEGER PRIMARY KEY, sealed BLOB NOT NULL)",
    ("CREATE TABLE classic_files (chat BLOB NOT NULL, id BLOB NOT NULL, part INTEGER NOT NULL, sealed BLOB NOT NULL, "
     "PRIMARY KEY (chat, id, part)) WITHOUT ROWID"),
};

// Accepts 3 to 20 bytes of lowercase letters, digits and underscores, starting with a letter:
// "ann_1" passes, "1ann" and "Ann" fail. The length is tested first, so login[0] is never read
// from an empty view.
void StoreCheck::login(std::string_view login) {
    if (login.size() < 3 || login.size() > 20) fail(Code::invalid);
    if (login[0] < 'a' || login[0] > 'z') fail(Code::invalid);
    for (char c : login) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) fail(Code::invalid);
    }
}

void StoreCheck::id(ByteView id) {
    if (id.empty() || id.size() > static_cast<std::size_t>(ChatStoreLimits::maxIDBytes)) fail(Code::invalid);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per character in
// well-formed text. An "é" stored as C3 A9 counts as 1, because A9 & C0 is 80. Malformed text is
// counted, not rejected.
std::size_t StoreCheck::scalars(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Both limits apply, since text of multi-byte characters can reach the byte limit while its scalar
// count is still low. The cheaper byte test comes first and spares the scan for oversized input.
void StoreCheck::draft(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(ChatStoreLimits::maxDraftBytes) ||
        scalars(text) > static_cast<std::size_t>(ChatStoreLimits::maxDraftScalars)) {
        fail(Code::tooLarge);
    }
}

// Expects exactly 32 lowercase hex digits, the text form of 16 bytes. Uppercase digits are
// refused, so one reply has a single spelling.
bool StoreCheck::isReply(std::string_view reply) {
    if (reply.size() != 32) return false;
    for (char c : reply) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The login goes into the associated data, so a key file sealed for one login doesn't open for
// another, even under the same account key. The label must stay identical to the one in open, or
// existing files become unreadable.
Bytes HistoryKeyFile::seal(ByteView historyKey, const KeyBytes& accountKey, std::string_view login, ByteView nonce,
                           StoreCrypto& crypto) {
    if (historyKey.size() != 32) fail(Code::backend);
    Bytes aad = textBytes("qel-ios-history-key-1|");
    append(aad, login);
    Bytes file = crypto.seal(accountKey, nonce, aad, historyKey);
    if (file.size() != length) fail(Code::backend);
    return file;
}

// A wrong length, a failed unsealing and a plaintext of the wrong size all end in the same
// historyKey error, so callers can't tell a wrong account key from a damaged file.
KeyBytes HistoryKeyFile::open(ByteView file, const KeyBytes& accountKey, std::string_view login,
                              StoreCrypto& crypto) {
    if (file.size() != length) fail(Code::historyKey);
    Bytes aad = textBytes("qel-ios-history-key-1|");
    append(aad, login);
    std::optional<Bytes> plain = crypto.open(accountKey, file, aad);
    if (!plain) fail(Code::historyKey);
    if (plain->size() != 32) {
        // The unsealed bytes are wiped before the throw, because this path doesn't hand them on to
        // a KeyBytes.
        Secret::wipe(*plain);
        fail(Code::historyKey);
    }
    return KeyBytes::consume(*plain);
}

namespace {

// The sealed history key as it lies in its file. The size is judged before
// anything is read: whatever is not a regular file of exactly the sealed
// length is refused without reading it.
Bytes readHistoryKeyFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging if the path turns out to be a FIFO with no writer;
    // the type is only tested afterwards.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail(Code::files);
    // Closes the descriptor on every way out, including the throws below.
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    struct stat info {};
    // The test asks the open descriptor, not the path, so it describes the very file that is then
    // read, even if the path is replaced in between.
    if (::fstat(fd, &info) != 0) fail(Code::files);
    if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(HistoryKeyFile::length)) fail(Code::historyKey);
    Bytes file(HistoryKeyFile::length);
    std::size_t got = 0;
    while (got < file.size()) {
        const ssize_t n = ::read(fd, file.data() + got, file.size() - got);
        // A read may be interrupted or return fewer bytes than asked for, so the loop goes on from
        // got until the buffer is full. End of file before that means the file shrank after fstat,
        // and counts as a bad key file instead of an I/O error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(Code::files);
        if (n == 0) fail(Code::historyKey);
        got += static_cast<std::size_t>(n);
    }
    return file;
}

}  // namespace

// Returns the stored history key, or creates one for a new store. The caller holds the folder
// lock, so two openers can't both find the file missing and install different keys.
KeyBytes StoreSession::loadHistoryKey(const ChatStoreFiles& files, const KeyBytes& accountKey,
                                      const std::string& login, StoreCrypto& crypto) {
    const auto keyPath = files.historyKey();
    if (ChatStoreFiles::itemExists(keyPath)) {
        const Bytes file = readHistoryKeyFile(keyPath);
        KeyBytes key = HistoryKeyFile::open(file, accountKey, login, crypto);
        files.applyProtection();
        return key;
    }
    // With no key file, any leftover database file means the store was written under a key that is
    // now gone. Making a new key would leave its rows unreadable, so the open fails and the files
    // stay as they are.
    for (const auto& item : {files.database(), files.wal(), files.shm(), files.journal()}) {
        if (ChatStoreFiles::itemExists(item)) fail(Code::historyKey);
    }
    Bytes key = crypto.random(32);
    // Wipes the plain key when the function is left, whether by return or by throw. The returned
    // KeyBytes is built before this destructor runs.
    struct Scrub {
        Bytes& bytes;
        ~Scrub() { Secret::wipe(bytes); }
    } scrub{key};
    const Bytes nonce = crypto.random(12);
    const Bytes sealed = HistoryKeyFile::seal(key, accountKey, login, nonce, crypto);
    // The sealed key is installed before the function returns, and so before open creates a
    // database, which means no row can exist whose key was never stored.
    files.installHistoryKey(sealed);
    files.applyProtection();
    return KeyBytes(key);
}

void StoreSession::prepareDatabase(SQLiteDatabase& db) {
    const auto version = db.onceInteger("PRAGMA user_version");
    if (!version || *version < 0) fail(Code::corrupt);
    if (*version > StoreSchema::version) throw ChatStoreError::newerVersion(*version);
    // SQLite reports user_version 0 for a fresh database, so 0 is accepted only if the schema is
    // empty. Tables without a version number would otherwise collide with the CREATE statements of
    // the first migration.
    if (*version == 0) {
        const auto objects = db.onceInteger("SELECT count(*) FROM sqlite_master");
        if (!objects || *objects != 0) fail(Code::corrupt);
    }
    if (!db.isOpen()) fail(Code::closed);
    auto mode = db.onceText("PRAGMA journal_mode=WAL");
    if (!mode) throw ChatStoreError::database(1);
    for (char& c : *mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (*mode != "wal") throw ChatStoreError::database(1);
    db.execute("PRAGMA synchronous=FULL; PRAGMA fullfsync=ON; PRAGMA checkpoint_fullfsync=ON; PRAGMA secure_delete=ON");
    db.execute("PRAGMA temp_store=MEMORY");
    const std::pair<const char*, std::int64_t> readBacks[] = {
        {"PRAGMA synchronous", 2}, {"PRAGMA fullfsync", 1}, {"PRAGMA secure_delete", 1}, {"PRAGMA temp_store", 2}};
    for (const auto& [pragma, expected] : readBacks) {
        const auto value = db.onceInteger(pragma);
        if (!value || *value != expected) throw ChatStoreError::database(1);
    }
    // Runs only the missing steps: a store at version 1 starts at n = 2 with migrations[1]. The
    // new user_version is written in the same transaction as the schema change, so an interrupted
    // step leaves the old schema with the old number and is run again at the next open.
    for (std::int64_t n = *version + 1; n <= StoreSchema::version; ++n) {
        db.execute("BEGIN IMMEDIATE");
        try {
            db.execute(StoreSchema::migrations[n - 1]);
            db.execute(("PRAGMA user_version = " + std::to_string(n)).c_str());
            db.execute("COMMIT");
        } catch (...) {
            // Some SQLite errors roll the transaction back by themselves; autocommit is 0 only
            // while one is still open. The rollback goes straight to sqlite3_exec and its result
            // is ignored, so the first error is the one rethrown.
            if (db.handle() != nullptr && sqlite3_get_autocommit(db.handle()) == 0) {
                sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            }
            throw;
        }
        if (db.checkpointOwed()) db.truncateJournal();
    }
    const auto final = db.onceInteger("PRAGMA user_version");
    if (!final || *final != StoreSchema::version) fail(Code::corrupt);
}

StoreSession::StoreSession(ChatStoreFiles files, std::string owner, std::unique_ptr<SQLiteDatabase> db,
                           std::unique_ptr<StoreCrypto> crypto, KeyBytes historyKey, std::unique_ptr<FolderLock> lock,
                           std::shared_ptr<StoreClock> clock)
    : files_(std::move(files)),
      owner_(std::move(owner)),
      db_(std::move(db)),
      crypto_(std::move(crypto)),
      historyKey_(std::move(historyKey)),
      lock_(std::move(lock)),
      clock_(std::move(clock)) {}

StoreSession::~StoreSession() = default;

std::unique_ptr<StoreSession> StoreSession::open(const ChatStoreFiles& files, const ChatStoreKeys& keys,
                                                 std::shared_ptr<StoreClock> clock) {
    StoreCheck::login(keys.login);
    if (keys.accountKey.size() != 32) fail(Code::invalid);
    auto crypto = std::make_unique<StoreCrypto>();
    const KeyBytes accountKey{ByteView(keys.accountKey)};
    files.prepareDirectory();
    // The lock comes before the key and the database are touched, and it then moves into the
    // session, which holds it until close or erase.
    auto lock = FolderLock::acquire(files.directory, files.attributes.get());
    KeyBytes historyKey = loadHistoryKey(files, accountKey, keys.login, *crypto);
    auto db = std::make_unique<SQLiteDatabase>(files.database().string());
    try {
        prepareDatabase(*db);
    } catch (...) {
        db->close();
        throw;
    }
    db->truncateJournal();
    try {
        // Runs after the migrations, when SQLite has created the database files that are to be
        // marked.
        files.markDatabaseFiles();
    } catch (...) {
        db->close();
        throw;
    }
    if (!clock) clock = std::make_shared<SystemStoreClock>();
    std::unique_ptr<StoreSession> session(new StoreSession(files, keys.login, std::move(db), std::move(crypto),
                                                           std::move(historyKey), std::move(lock), std::move(clock)));
    try {
        // The sweep is optional for opening: a ChatStoreError from it is dropped, while any other
        // exception still leaves open.
        session->sweepIncompleteFiles();
    } catch (const ChatStoreError&) {
        // A sweep that fails leaves the parts for the next open.
    }
    return session;
}

// The database is closed before the lock is released, so the next holder doesn't meet this
// connection. The cached chat ids go too, as they were derived from the history key. The result is
// what the database close reported.
bool StoreSession::close() {
    const bool clean = db_->close();
    chatNumbers_.clear();
    if (lock_) lock_->release();
    return clean;
}

void StoreSession::erase() {
    db_->close();
    chatNumbers_.clear();
    // The lock is released on failure as well, so a removal that stops halfway can be tried again,
    // and the error still reaches the caller.
    try {
        files_.removeAll();
    } catch (...) {
        if (lock_) lock_->release();
        throw;
    }
    if (lock_) lock_->release();
}

// Derives a 16-byte id from the history key and the login. The same login gives the same id for as
// long as the store keeps its key, and the tables can refer to a chat without holding its login in
// the clear. Logins enter the cache only after the check, so a hit needs none.
ChatID StoreSession::chatID(const std::string& login) {
    if (auto found = chatNumbers_.find(login); found != chatNumbers_.end()) return found->second;
    StoreCheck::login(login);
    Bytes info = textBytes("qel-ios-chat-1|");
    append(info, login);
    const Bytes derived = crypto_->derive(historyKey_, info, 16);
    auto chat = ChatID::make(derived);
    if (!chat) fail(Code::backend);
    chatNumbers_.emplace(login, *chat);
    return *chat;
}

// Draws a fresh 12-byte nonce for each call, since reusing one under the same key would break the
// encryption.
Bytes StoreSession::sealBytes(ByteView plain, ByteView aad) {
    const Bytes nonce = crypto_->random(12);
    return crypto_->seal(historyKey_, nonce, aad, plain);
}

// Takes the text by value so that it can wipe its own copy, both when the text is too long and
// after sealing. The limit counts bytes, not characters.
Bytes StoreSession::sealText(std::string text, ByteView aad, std::int64_t limit) {
    if (text.size() > static_cast<std::size_t>(limit)) {
        qel_crypto_cleanse(text.data(), text.size());
        fail(Code::tooLarge);
    }
    Bytes sealed = sealBytes(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), aad);
    qel_crypto_cleanse(text.data(), text.size());
    return sealed;
}

Bytes StoreSession::seenKey(ByteView material) {
    Bytes info = textBytes("qel-ios-seen-1|");
    info.insert(info.end(), material.begin(), material.end());
    return crypto_->derive(historyKey_, info, 32);
}

// Binds a record body to owner, chat, id and direction, so a body copied to another row doesn't
// open. The status is left out on purpose of this string, which lets setStatus change it without
// resealing the body.
Bytes StoreSession::recordAAD(const ChatID& chat, ByteView id, RecordDirection direction) const {
    Bytes aad = textBytes("qel-ios-record-1|");
    append(aad, owner_);
    append(aad, "|");
    append(aad, chat.description());
    append(aad, "|");
    append(aad, StoreHex::lower(id));
    append(aad, "|");
    append(aad, label(direction));
    return aad;
}

Bytes StoreSession::chatRowAAD(const ChatID& chat) const {
    Bytes aad = textBytes("qel-ios-chat-row-1|");
    append(aad, owner_);
    append(aad, "|");
    append(aad, chat.description());
    return aad;
}

// Covers only owner and id. The columns state, next_at and letter stay outside, so they can be
// updated without resealing the entry, and the seal says nothing about them.
Bytes StoreSession::outboxAAD(ByteView id) const {
    Bytes aad = textBytes("qel-ios-outbox-1|");
    append(aad, owner_);
    append(aad, "|");
    append(aad, StoreHex::lower(id));
    return aad;
}

// The part number is included, so parts of one file can't be swapped or repeated without failing
// to open. The chat comes as raw bytes and is written as hex.
Bytes StoreSession::fileAAD(ByteView chat, ByteView id, RecordDirection direction, std::int64_t part) const {
    Bytes aad = textBytes("qel-ios-classic-file-1|");
    append(aad, owner_);
    append(aad, "|");
    append(aad, StoreHex::lower(chat));
    append(aad, "|");
    append(aad, StoreHex::lower(id));
    append(aad, "|");
    append(aad, label(direction));
    append(aad, "|");
    append(aad, std::to_string(part));
    return aad;
}

// The two labels keep the two forms apart: a row sealed as named doesn't open as unnamed, so the
// reader has to know, or try, the right one.
Bytes StoreSession::classicAAD(std::int64_t sequence, bool named) const {
    Bytes aad = textBytes(named ? "qel-ios-classic-inbox-2|" : "qel-ios-classic-inbox-1|");
    append(aad, owner_);
    append(aad, "|");
    append(aad, std::to_string(sequence));
    return aad;
}

// The sequence number is part of the string, so it must be settled before sealing, and a row can't
// be renumbered without sealing it again.
Bytes StoreSession::heldAAD(std::int64_t sequence) const {
    Bytes aad = textBytes("qel-ios-classic-held-1|");
    append(aad, owner_);
    append(aad, "|");
    append(aad, std::to_string(sequence));
    return aad;
}

// The row key is derived from the peer's login under the history key, so the same peer finds its
// row again while the table shows no login. bundleAAD then ties the sealed bundle to this key, and
// through it to the peer.
Bytes StoreSession::bundleRowKey(const std::string& peer) {
    StoreCheck::login(peer);
    Bytes info = textBytes("qel-ios-bundle-key-1|");
    append(info, peer);
    return crypto_->derive(historyKey_, info, 16);
}

Bytes StoreSession::bundleAAD(ByteView rowKey) const {
    Bytes aad = textBytes("qel-ios-bundle-1|");
    append(aad, owner_);
    append(aad, "|");
    append(aad, StoreHex::lower(rowKey));
    return aad;
}

// Pads the JSON with spaces to a multiple of 512 bytes, so the sealed size doesn't give away the
// exact length of the row's contents.
Bytes StoreSession::sealChatRow(const ChatID& chat, const ChatRow& row) {
    ChatRow padded = row;
    const WipeChatRowOnExit wipePadded{padded};
    padded.pad.clear();
    std::string bare = encodeJSON(padded);
    const std::int64_t length = static_cast<std::int64_t>(bare.size());
    qel_crypto_cleanse(bare.data(), bare.size());
    // Sizes the row as if its login had the full 20 bytes, so the login's length can't change the
    // padded size. With 500 bytes of JSON and a 5-byte login, b is 515, target is 1024 and the pad
    // is 524 spaces; a 20-byte login makes the JSON 515 bytes and lands on 1024 too.
    const std::int64_t b = length - static_cast<std::int64_t>(row.login.size()) + 20;
    std::int64_t target = 512 * std::max<std::int64_t>(1, (b + 511) / 512);
    // The cap keeps padding from pushing a row over the limit. A row already longer than the cap
    // gets no padding and is refused by sealText.
    target = std::min(target, ChatStoreLimits::maxChatRow);
    padded.pad.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, target - length)), ' ');
    return sealText(encodeJSON(padded), chatRowAAD(chat), ChatStoreLimits::maxChatRow);
}

}  // namespace qel
