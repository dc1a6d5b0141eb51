#include "StandState.h"

#include <sqlite3.h>

#include <stdexcept>

namespace qel::stand {

namespace {
constexpr int kSchemaVersion = 1;
}

StandState::StandState(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "open";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("state: " + message);
    }
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("CREATE TABLE IF NOT EXISTS stand_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID");
    exec("CREATE TABLE IF NOT EXISTS stand_counters (name TEXT PRIMARY KEY, count INTEGER NOT NULL) WITHOUT ROWID");
    exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
}

StandState::~StandState() { sqlite3_close(db_); }

void StandState::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "exec";
        sqlite3_free(error);
        throw std::runtime_error("state: " + message);
    }
}

std::optional<std::string> StandState::value(const std::string& key) {
    std::lock_guard guard(lock_);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "SELECT value FROM stand_meta WHERE key = ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::optional<std::string> out;
    if (sqlite3_step(stmt) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
}

void StandState::setValue(const std::string& key, const std::string& value) {
    std::lock_guard guard(lock_);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO stand_meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error("state: write");
}

void StandState::noteConnection() {
    std::lock_guard guard(lock_);
    exec("INSERT INTO stand_counters(name, count) VALUES('connections', 1) "
         "ON CONFLICT(name) DO UPDATE SET count = count + 1");
}

}  // namespace qel::stand
