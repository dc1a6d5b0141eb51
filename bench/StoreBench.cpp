// Store appends and history pages against raw SQLite doing the same writes
// and reads (same row sizes, same pragmas, same AES-GCM opens).
#include "CQELCrypto/qel_crypto.h"
#include "QELChatStore/Detail/StoreSession.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Creates a new, uniquely named folder in the system's temporary directory, so runs never meet
// each other's databases. Each benchmark removes its folder at the end.
fs::path benchFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string("qel-bench-") + name + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    // Without a folder there is nothing to measure, hence the abort.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

qel::ChatStoreFiles filesIn(const fs::path& folder) {
    qel::ChatStoreFiles files;
    files.directory = folder / "store";
    return files;
}

qel::MessageContent message(std::size_t length) {
    qel::MessageContent content;
    content.kind = "text";
    content.text = std::string(length, 'm');
    return content;
}

// A raw connection with the store's pragmas and tables.
sqlite3* rawDatabase(const fs::path& folder) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((folder / "raw.sqlite").c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        std::abort();
    }
    // With WAL and synchronous=FULL each commit syncs the log, and fullfsync asks for the stronger
    // flush where the system has one. This can dominate the cost of an append, so the comparison
    // holds only while these settings match the store's.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA fullfsync=ON; "
                 "PRAGMA checkpoint_fullfsync=ON; PRAGMA secure_delete=ON; PRAGMA temp_store=MEMORY",
                 nullptr, nullptr, nullptr);
    // Takes the tables from the store's own first migration instead of a copy. The SQL below
    // therefore depends on the columns that this migration creates.
    sqlite3_exec(db, qel::StoreSchema::migrations[0], nullptr, nullptr, nullptr);
    return db;
}

void StoreAppendQel(benchmark::State& state) {
    const fs::path folder = benchFolder("append");
    auto session = qel::StoreSession::open(filesIn(folder), qel::ChatStoreKeys{"owner", qel::Bytes(32, 7)});
    const qel::MessageContent content = message(100);
    // Raised before use, so the first append gets 1. It is both the message time and the counter
    // for clearing the outbox.
    std::int64_t at = 0;
    for (auto _ : state) {
        // Empties the outbox every 900 appends with the clock stopped, so its growth does not
        // distort the result. StoreAppendRaw uses the same interval, which has to stay equal in
        // both.
        if (++at % 900 == 0) {
            state.PauseTiming();
            session->db().execute("DELETE FROM outbox");
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(session->appendContent("peer", content, at, std::nullopt,
                                                        qel::SentDraft::matching(), nullptr, nullptr));
    }
    // The session is closed before its files are deleted.
    session->close();
    fs::remove_all(folder);
}

void StoreAppendRaw(benchmark::State& state) {
    const fs::path folder = benchFolder("append-raw");
    sqlite3* db = rawDatabase(folder);
    // Sizes of what the store writes for a 100-character text.
    const qel::Bytes body(12 + 31 + 100 + 16, 1);
    // The body comes to 159 bytes and this entry to 198. In both sums 12 and 16 are the AES-GCM
    // nonce and tag, as in the rows sealed by StorePageRaw. The bytes are constant filler: this
    // benchmark writes without encrypting.
    const qel::Bytes entry(12 + 70 + 100 + 16, 2);
    const qel::Bytes chat(16, 3);
    sqlite3_stmt* record = nullptr;
    sqlite3_stmt* outbox = nullptr;
    // Both statements are prepared once, so the loop times binding, stepping and committing but no
    // SQL parsing.
    sqlite3_prepare_v2(db, "INSERT INTO records (chat, id, direction, status, at, body) VALUES (?1, ?2, 1, 0, ?3, ?4)",
                       -1, &record, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO outbox (id, ord, state, next_at, sealed, letter) VALUES (?1, ?2, 0, ?3, ?4, NULL)",
                       -1, &outbox, nullptr);
    std::int64_t at = 0;
    for (auto _ : state) {
        if (++at % 900 == 0) {
            state.PauseTiming();
            sqlite3_exec(db, "DELETE FROM outbox", nullptr, nullptr, nullptr);
            state.ResumeTiming();
        }
        // Writes the counter into the first eight bytes, lowest first, so 258 starts with 02 01.
        // Each row thus gets an id of its own.
        qel::Bytes id(16, 0);
        for (int i = 0; i < 8; ++i) id[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(at >> (8 * i));
        // Takes the write lock at once, and puts both inserts into one transaction: they succeed
        // together and cost one commit, not two.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_blob(record, 1, chat.data(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_blob(record, 2, id.data(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_int64(record, 3, at);
        sqlite3_bind_blob(record, 4, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        sqlite3_step(record);
        // A statement that has been stepped must be reset before it accepts new values in the next
        // iteration.
        sqlite3_reset(record);
        sqlite3_bind_blob(outbox, 1, id.data(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_int64(outbox, 2, at);
        sqlite3_bind_int64(outbox, 3, at);
        sqlite3_bind_blob(outbox, 4, entry.data(), static_cast<int>(entry.size()), SQLITE_TRANSIENT);
        sqlite3_step(outbox);
        sqlite3_reset(outbox);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Statements are finalized first, because sqlite3_close refuses to close a connection that
    // still has some.
    sqlite3_finalize(record);
    sqlite3_finalize(outbox);
    sqlite3_close(db);
    fs::remove_all(folder);
}

void StorePageQel(benchmark::State& state) {
    const fs::path folder = benchFolder("page");
    auto session = qel::StoreSession::open(filesIn(folder), qel::ChatStoreKeys{"owner", qel::Bytes(32, 7)});
    std::vector<qel::IncomingLetter> batch;
    // Stores 60 messages, ten more than the 50 that the raw query reads per page. Times and ids
    // both come from i, and the ids stay distinct because i is below 256.
    for (int i = 0; i < 60; ++i) {
        qel::IncomingLetter letter;
        letter.receivedAt = i;
        letter.record = qel::IncomingRecord{"peer", qel::Bytes(16, static_cast<std::uint8_t>(i)),
                                            qel::RecordDirection::incoming, i, message(100), true};
        batch.push_back(letter);
    }
    session->storeIncoming(batch);
    // Looked up once before the loop, so only reading the page is timed.
    const qel::ChatID chat = session->chatID("peer");
    for (auto _ : state) benchmark::DoNotOptimize(session->presentationPage(chat, std::nullopt));
    session->close();
    fs::remove_all(folder);
}

// Seals and stores 60 rows up front, then times one query for the newest 50 together with
// decrypting each body.
void StorePageRaw(benchmark::State& state) {
    const fs::path folder = benchFolder("page-raw");
    sqlite3* db = rawDatabase(folder);
    qel_crypto_ctx* crypto = qel_crypto_create();
    const qel::Bytes key(32, 9);
    const qel::Bytes nonce(12, 4);
    // 105 bytes of associated data. Only the length affects the cost, but opening must use the
    // same bytes as sealing, or the tag check fails.
    const qel::Bytes aad(31 + 5 + 1 + 32 + 1 + 32 + 1 + 2, 'a');
    const std::string plain = qel::encodeJSON(message(100));
    const qel::Bytes chat(16, 3);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records (chat, id, direction, status, at, body) VALUES (?1, ?2, 0, 4, ?3, ?4)",
                       -1, &insert, nullptr);
    for (int i = 0; i < 60; ++i) {
        // Layout of a stored body: 12 bytes of nonce, the ciphertext, which is as long as the
        // plaintext, then the 16-byte tag. The reading loop below relies on these offsets.
        qel::Bytes sealed(12 + plain.size() + 16);
        std::copy(nonce.begin(), nonce.end(), sealed.begin());
        qel_crypto_aes256gcm_seal(crypto, key.data(), nonce.data(), aad.data(), aad.size(),
                                  reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), sealed.data() + 12);
        const qel::Bytes id(16, static_cast<std::uint8_t>(i));
        sqlite3_bind_blob(insert, 1, chat.data(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, id.data(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, i);
        sqlite3_bind_blob(insert, 4, sealed.data(), static_cast<int>(sealed.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_stmt* select = nullptr;
    // The pair comparison looks at the time first and at seq only when times are equal, the same
    // order as the sort, so paging neither skips nor repeats rows with equal times. The rows
    // inserted above have status 4 and pass the filter.
    sqlite3_prepare_v2(db,
                       "SELECT seq, id, direction, status, at, body FROM records WHERE chat = ?1 AND (at, seq) < (?2, ?3) "
                       "AND status <> 5 ORDER BY at DESC, seq DESC LIMIT ?4",
                       -1, &select, nullptr);
    // All rows hold the same plaintext, so one buffer of its size serves each of them.
    std::vector<std::uint8_t> out(plain.size());
    for (auto _ : state) {
        sqlite3_bind_blob(select, 1, chat.data(), 16, SQLITE_TRANSIENT);
        // The largest possible time and seq put the cursor behind the last row, so the page starts
        // at the newest: times 59 down to 10.
        sqlite3_bind_int64(select, 2, INT64_MAX);
        sqlite3_bind_int64(select, 3, INT64_MAX);
        sqlite3_bind_int64(select, 4, 50);
        int opened = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // SQLite's pointer is valid only until the next step or reset, so the body is opened
            // right here, without a copy.
            const auto* body = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, 5));
            const auto length = static_cast<std::size_t>(sqlite3_column_bytes(select, 5));
            // The nonce is read from the front of the body. The remaining length - 12 bytes cover
            // both ciphertext and tag.
            opened += qel_crypto_aes256gcm_open(crypto, key.data(), body, aad.data(), aad.size(), body + 12, length - 12,
                                                out.data());
        }
        // Ends the read and rewinds the query, so the next iteration can bind again and start from
        // the first row.
        sqlite3_reset(select);
        benchmark::DoNotOptimize(opened);
    }
    sqlite3_finalize(select);
    qel_crypto_destroy(crypto);
    sqlite3_close(db);
    fs::remove_all(folder);
}

}  // namespace

// No unit is set for these four, so they report in the library's default, nanoseconds. The part of
// the name before the slash pairs each store benchmark with its raw counterpart.
BENCHMARK(StoreAppendQel)->Name("StoreAppend/qel");
BENCHMARK(StoreAppendRaw)->Name("StoreAppend/raw");
BENCHMARK(StorePageQel)->Name("StorePage/qel");
BENCHMARK(StorePageRaw)->Name("StorePage/raw");
