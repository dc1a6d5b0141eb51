/*
 * Wraps an SQLite connection and its statements so that failures surface as the store's own
 * errors. Statements reach callers either from a cache that lives as long as the connection or as
 * one-off statements finalised straight after use. Truncating the write-ahead log reports failure
 * by its result instead of throwing, which lets closing and committing go on regardless. Closing
 * finalises the cached statements first, then rolls back, checkpoints and releases the handle.
 */
#include "QELChatStore/Detail/SQLiteDatabase.h"

#include <climits>

namespace qel {

void throwSQLite(int code) {
    // The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB is 267, and
    // 267 & 0xFF is 11, SQLITE_CORRUPT. The full code is kept for the database error.
    const int primary = code & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) throw ChatStoreError(ChatStoreError::Code::corrupt);
    throw ChatStoreError::database(code);
}

void SQLiteStatement::bindBlob(int index, ByteView bytes) {
    // SQLite binds NULL when given a null data pointer, which an empty view may have. A
    // zero-length zeroblob keeps empty bytes distinct from NULL, and optionalData relies on that
    // difference.
    if (bytes.empty()) {
        checkSQLite(sqlite3_bind_zeroblob(statement_, index, 0));
        return;
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw ChatStoreError(ChatStoreError::Code::tooLarge);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's buffer may go away before
    // the statement is stepped.
    checkSQLite(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
}

void SQLiteStatement::bindText(int index, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw ChatStoreError(ChatStoreError::Code::tooLarge);
    checkSQLite(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

Bytes SQLiteStatement::blob(int column) const {
    // The blob is asked for before its size, so that any type conversion has happened when the
    // size is read. The bytes are copied out because SQLite's pointer lasts only until the next
    // step, reset or conversion.
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr || size <= 0) return {};
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return Bytes(begin, begin + size);
}

std::optional<Bytes> SQLiteStatement::optionalData(int column) const {
    if (isNull(column)) return std::nullopt;
    return blob(column);
}

std::optional<std::string> SQLiteStatement::text(int column) const {
    const unsigned char* data = sqlite3_column_text(statement_, column);
    if (data == nullptr) return std::nullopt;
    // Taking the length from SQLite keeps text with embedded zero bytes whole.
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

SQLiteDatabase::SQLiteDatabase(const std::string& path) {
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                               nullptr);
    if (code == SQLITE_OK && handle != nullptr) {
        handle_ = handle;
        return;
    }
    // A failed open can still hand back a handle that must be closed. The destructor does not run
    // when the constructor throws, so it is released here.
    if (handle != nullptr) sqlite3_close(handle);
    if (code == SQLITE_OK) code = SQLITE_CANTOPEN;
    throwSQLite(code);
}

void SQLiteDatabase::execute(const char* sql) {
    if (handle_ == nullptr) throw ChatStoreError(ChatStoreError::Code::closed);
    checkSQLite(sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr));
}

sqlite3_stmt* SQLiteDatabase::cached(std::string_view sql) {
    if (handle_ == nullptr) throw ChatStoreError(ChatStoreError::Code::closed);
    // The key is the exact SQL text, so statements that differ only in spacing are prepared
    // separately. Cached statements stay alive until close().
    if (auto found = cache_.find(sql); found != cache_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        throwSQLite(code);
    }
    // SQL that is empty or only a comment prepares without error but yields no statement.
    if (statement == nullptr) throw ChatStoreError::database(SQLITE_MISUSE);
    cache_.emplace(std::string(sql), statement);
    return statement;
}

void SQLiteDatabase::once(const char* sql, const std::function<void(sqlite3_stmt*)>& first) {
    if (handle_ == nullptr) throw ChatStoreError(ChatStoreError::Code::closed);
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(handle_, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        throwSQLite(code);
    }
    if (statement == nullptr) throw ChatStoreError::database(SQLITE_MISUSE);
    bool atFirst = true;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        if (atFirst) first(statement);
        atFirst = false;
    }
    // The statement is finalised before the step result is examined, so a failed step does not
    // leave it open.
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE) throwSQLite(code);
}

std::optional<std::int64_t> SQLiteDatabase::onceInteger(const char* sql) {
    std::optional<std::int64_t> value;
    // The value stays absent when there is no row, whereas a NULL in the first column reads as 0.
    once(sql, [&](sqlite3_stmt* statement) { value = sqlite3_column_int64(statement, 0); });
    return value;
}

std::optional<std::string> SQLiteDatabase::onceText(const char* sql) {
    std::optional<std::string> value;
    once(sql, [&](sqlite3_stmt* statement) {
        const unsigned char* data = sqlite3_column_text(statement, 0);
        if (data != nullptr) value = std::string(reinterpret_cast<const char*>(data));
    });
    return value;
}

// Reports failure by its result and does not test handle_, so callers do that first. It bypasses
// the cache because close() calls it after emptying the cache.
bool SQLiteDatabase::checkpoint() {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &statement, nullptr) != SQLITE_OK ||
        statement == nullptr) {
        sqlite3_finalize(statement);
        return false;
    }
    bool ok = false;
    int code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
        const std::int64_t busy = sqlite3_column_int64(statement, 0);
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        ok = busy == 0 && code == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
    return ok;
}

bool SQLiteDatabase::truncateJournal() {
    if (handle_ == nullptr) return false;
    const bool ok = checkpoint();
    // A failure is remembered here so that transaction() tries again after its next commit; a
    // success clears the debt.
    checkpointOwed_ = !ok;
    return ok;
}

// The result tells whether the log was truncated, not whether the handle closed. Closing twice is
// harmless and returns true.
bool SQLiteDatabase::close() {
    if (handle_ == nullptr) return true;
    // Statements go first because sqlite3_close refuses a connection that still has some. An open
    // transaction must then end, since a checkpoint cannot run inside it.
    for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
    cache_.clear();
    if (sqlite3_get_autocommit(handle_) == 0) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    const bool ok = checkpoint();
    if (sqlite3_close(handle_) != SQLITE_OK) sqlite3_close_v2(handle_);
    handle_ = nullptr;
    return ok;
}

}  // namespace qel
