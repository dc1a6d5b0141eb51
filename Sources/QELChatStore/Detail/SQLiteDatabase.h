/*
 * Declares the connection and statement wrappers and holds the templates through which queries and
 * transactions run. A query takes its statement from the cache, binds it, steps it to the end and
 * leaves it reset for the next use. Integer and existence lookups are built on that same path. A
 * transaction commits when its body returns and rolls back when it throws, and a commit also
 * triggers any log truncation still owed.
 */
#pragma once

#include "QELChatStore/ChatStoreError.h"
#include "QELWire/Bytes.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel {

// Turns an SQLite result code into the store's error.
[[noreturn]] void throwSQLite(int code);
// Fits only calls that report success as SQLITE_OK. sqlite3_step answers SQLITE_ROW or
// SQLITE_DONE, so its results are compared separately.
inline void checkSQLite(int code) {
    if (code != SQLITE_OK) throwSQLite(code);
}

// One prepared statement while a caller binds and reads it; never kept.
class SQLiteStatement {
public:
    explicit SQLiteStatement(sqlite3_stmt* statement) : statement_(statement) {}
    void bindBlob(int index, ByteView bytes);
    void bindText(int index, std::string_view text);
    void bindInt(int index, std::int64_t value) { checkSQLite(sqlite3_bind_int64(statement_, index, value)); }
    void bindNull(int index) { checkSQLite(sqlite3_bind_null(statement_, index)); }
    // NULL reads as 0, so ask isNull first where the two differ.
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    // A present blob; NULL and zero-length read as empty bytes.
    Bytes blob(int column) const;
    std::optional<Bytes> optionalData(int column) const;
    std::optional<std::string> text(int column) const;
    sqlite3_stmt* raw() const { return statement_; }

private:
    // Borrowed: the wrapper does not finalise it.
    sqlite3_stmt* statement_;
};

// The store's one connection: cached statements, immediate transactions and
// a write-ahead-log truncation retried after later commits until it succeeds.
class SQLiteDatabase {
public:
    explicit SQLiteDatabase(const std::string& path);
    ~SQLiteDatabase() { close(); }
    // A copy would finalise the same statements and close the same handle a second time.
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    void execute(const char* sql);

    // Calls row once per result row. Neither callback may run the same SQL text on this object,
    // because it would get this very statement from the cache and reset it midway.
    template <class Bind, class Row>
    void run(std::string_view sql, Bind&& bind, Row&& row) {
        sqlite3_stmt* statement = cached(sql);
        // Set up before binding, so the statement is also reset when bind, a step or row throws.
        Reset reset{statement};
        SQLiteStatement s(statement);
        bind(s);
        int code;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) row(s);
        if (code != SQLITE_DONE) throwSQLite(code);
    }
    template <class Bind>
    void run(std::string_view sql, Bind&& bind) {
        run(sql, std::forward<Bind>(bind), [](SQLiteStatement&) {});
    }

    // Gives the first column of the first row; later rows are stepped through but ignored. A NULL
    // there counts as 0, not as absent: SELECT MAX(x) on an empty table yields one NULL row and so
    // returns 0.
    template <class Bind>
    std::optional<std::int64_t> integer(std::string_view sql, Bind&& bind) {
        std::optional<std::int64_t> value;
        run(sql, std::forward<Bind>(bind), [&](SQLiteStatement& s) {
            if (!value) value = s.integer(0);
        });
        return value;
    }
    std::optional<std::int64_t> integer(std::string_view sql) {
        return integer(sql, [](SQLiteStatement&) {});
    }
    // Tests for a row, not for its value. A COUNT(*) query returns a row even when the count is 0,
    // so it would give true.
    template <class Bind>
    bool exists(std::string_view sql, Bind&& bind) {
        return integer(sql, std::forward<Bind>(bind)).has_value();
    }

    // Prepared for this one use and finalised at once.
    std::optional<std::int64_t> onceInteger(const char* sql);
    std::optional<std::string> onceText(const char* sql);

    template <class Body>
    auto transaction(Body&& body) -> decltype(body()) {
        // IMMEDIATE takes the write lock now instead of at the first write. Transactions do not
        // nest: a BEGIN inside another fails, and as it stands outside the try, the inner call
        // rolls nothing back itself.
        execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                execute("COMMIT");
                if (checkpointOwed_) truncateJournal();
            } else {
                auto result = body();
                execute("COMMIT");
                // Runs after COMMIT because the log cannot be truncated inside the transaction.
                // The result is ignored, as the work is already committed.
                if (checkpointOwed_) truncateJournal();
                return result;
            }
        } catch (...) {
            // SQLite may already have rolled back by itself after some errors, and the body may
            // have closed the database. The direct call keeps a failing ROLLBACK from replacing
            // the original exception.
            if (handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0) {
                sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            throw;
        }
    }

    bool truncateJournal();
    bool close();
    int changes() const { return handle_ == nullptr ? 0 : sqlite3_changes(handle_); }
    bool checkpointOwed() const { return checkpointOwed_; }
    bool isOpen() const { return handle_ != nullptr; }
    sqlite3* handle() const { return handle_; }

private:
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset() {
            // Resetting ends the statement's hold on the database, and clearing the bindings drops
            // the bound values SQLite kept.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    };
    sqlite3_stmt* cached(std::string_view sql);
    // Prepares sql uncached, hands its first row (if any) to first, steps
    // through the rest and finalizes it.
    void once(const char* sql, const std::function<void(sqlite3_stmt*)>& first);
    bool checkpoint();

    // Null once closed; execute, cached and once then throw closed.
    sqlite3* handle_ = nullptr;
    // std::less<> allows lookup by string_view without building a string.
    std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
    bool checkpointOwed_ = false;
};

}  // namespace qel
