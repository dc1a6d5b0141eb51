#pragma once

// A counting stand-in for SQLite's default file system layer: every call
// goes to the layer it replaces, and each sync of a database, journal or
// write-ahead log is counted, so a benchmark can tell how many durable
// flushes its subject made beside the floor it assumed. Every connection
// opened after `countSyncs()` in this process goes through it; connections
// opened before keep the layer they had.
//
// RawStore: a database of its own with a table of blobs and a table of file
// parts, for floors that measure raw SQLite transactions and reads under the
// settings of the store they stand for.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::bench {

inline std::atomic<std::uint64_t>& syncCount() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

// Of those, the syncs of write-ahead logs (the rest are of databases, as
// when a checkpoint has copied pages into one, and of other journals).
inline std::atomic<std::uint64_t>& walSyncCount() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

namespace detail {

struct CountedFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool wal;
};

inline sqlite3_vfs*& innerVFS() {
    static sqlite3_vfs* inner = nullptr;
    return inner;
}

inline sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<CountedFile*>(file)->real; }

inline const sqlite3_io_methods& countedMethods() {
    static const sqlite3_io_methods methods = [] {
        sqlite3_io_methods m{};
        m.iVersion = 3;
        m.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
        m.xRead = [](sqlite3_file* f, void* into, int n, sqlite3_int64 at) {
            return real(f)->pMethods->xRead(real(f), into, n, at);
        };
        m.xWrite = [](sqlite3_file* f, const void* from, int n, sqlite3_int64 at) {
            return real(f)->pMethods->xWrite(real(f), from, n, at);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); };
        m.xSync = [](sqlite3_file* f, int flags) {
            syncCount().fetch_add(1, std::memory_order_relaxed);
            if (reinterpret_cast<CountedFile*>(f)->wal) walSyncCount().fetch_add(1, std::memory_order_relaxed);
            return real(f)->pMethods->xSync(real(f), flags);
        };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); };
        m.xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); };
        m.xUnlock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return real(f)->pMethods->xCheckReservedLock(real(f), out);
        };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return real(f)->pMethods->xFileControl(real(f), op, arg);
        };
        m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
        m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
        m.xShmUnmap = [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); };
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
            return real(f)->pMethods->xFetch(real(f), at, n, out);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) { return real(f)->pMethods->xUnfetch(real(f), at, p); };
        return m;
    }();
    return methods;
}

inline sqlite3_vfs& countedVFS() {
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs* inner = sqlite3_vfs_find(nullptr);
        if (inner == nullptr || inner->iVersion < 3) throw std::runtime_error("no default SQLite file layer");
        innerVFS() = inner;
        sqlite3_vfs v{};
        v.iVersion = 3;
        v.szOsFile = static_cast<int>(sizeof(CountedFile)) + inner->szOsFile;
        v.mxPathname = inner->mxPathname;
        v.zName = "qel-bench-counted";
        v.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
            auto* counted = reinterpret_cast<CountedFile*>(file);
            counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
            counted->wal = (flags & SQLITE_OPEN_WAL) != 0;
            const int rc = innerVFS()->xOpen(innerVFS(), name, counted->real, flags, outFlags);
            file->pMethods = counted->real->pMethods ? &countedMethods() : nullptr;
            return rc;
        };
        v.xDelete = [](sqlite3_vfs*, const char* name, int sync) { return innerVFS()->xDelete(innerVFS(), name, sync); };
        v.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return innerVFS()->xAccess(innerVFS(), name, flags, out);
        };
        v.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
            return innerVFS()->xFullPathname(innerVFS(), name, n, out);
        };
        v.xDlOpen = [](sqlite3_vfs*, const char* name) { return innerVFS()->xDlOpen(innerVFS(), name); };
        v.xDlError = [](sqlite3_vfs*, int n, char* out) { innerVFS()->xDlError(innerVFS(), n, out); };
        v.xDlSym = [](sqlite3_vfs*, void* handle, const char* name) {
            return innerVFS()->xDlSym(innerVFS(), handle, name);
        };
        v.xDlClose = [](sqlite3_vfs*, void* handle) { innerVFS()->xDlClose(innerVFS(), handle); };
        v.xRandomness = [](sqlite3_vfs*, int n, char* out) { return innerVFS()->xRandomness(innerVFS(), n, out); };
        v.xSleep = [](sqlite3_vfs*, int us) { return innerVFS()->xSleep(innerVFS(), us); };
        v.xCurrentTime = [](sqlite3_vfs*, double* out) { return innerVFS()->xCurrentTime(innerVFS(), out); };
        v.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return innerVFS()->xGetLastError(innerVFS(), n, out); };
        v.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
            return innerVFS()->xCurrentTimeInt64(innerVFS(), out);
        };
        v.xSetSystemCall = [](sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
            return innerVFS()->xSetSystemCall(innerVFS(), name, call);
        };
        v.xGetSystemCall = [](sqlite3_vfs*, const char* name) { return innerVFS()->xGetSystemCall(innerVFS(), name); };
        v.xNextSystemCall = [](sqlite3_vfs*, const char* name) { return innerVFS()->xNextSystemCall(innerVFS(), name); };
        return v;
    }();
    return vfs;
}

}  // namespace detail

// Makes the counting layer the default of this process (once).
inline void countSyncs() {
    static const bool registered = sqlite3_vfs_register(&detail::countedVFS(), 1) == SQLITE_OK;
    if (!registered) throw std::runtime_error("the counting SQLite file layer did not register");
}

// A raw database: journal mode WAL with the given pragmas, one table of
// blobs, and a commit of one row of a given size.
class RawStore {
public:
    RawStore(const std::filesystem::path& file, const std::string& pragmas) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("raw store: open");
        }
        exec("PRAGMA journal_mode=WAL");
        exec(pragmas);
        exec("CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY, body BLOB NOT NULL)");
        exec("CREATE TABLE IF NOT EXISTS parts (chat BLOB NOT NULL, id BLOB NOT NULL, part INTEGER NOT NULL,"
             " sealed BLOB NOT NULL, PRIMARY KEY (chat, id, part)) WITHOUT ROWID");
        if (sqlite3_prepare_v2(db_, "INSERT INTO rows (body) VALUES (?1)", -1, &insert_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "INSERT INTO parts (chat, id, part, sealed) VALUES (?1, ?2, ?3, ?4)", -1,
                               &insertPart_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "SELECT sealed FROM parts WHERE chat = ?1 AND id = ?2 AND part = ?3", -1,
                               &selectPart_, nullptr) != SQLITE_OK) {
            throw std::runtime_error("raw store: prepare");
        }
    }
    ~RawStore() {
        sqlite3_finalize(selectPart_);
        sqlite3_finalize(insertPart_);
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    RawStore(const RawStore&) = delete;
    RawStore& operator=(const RawStore&) = delete;

    using Rows = std::vector<const std::vector<std::uint8_t>*>;

    // One transaction inserting each of `rows`.
    bool commit(const Rows& rows) {
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        for (const auto* row : rows) {
            sqlite3_bind_blob(insert_, 1, row->data(), static_cast<int>(row->size()), SQLITE_STATIC);
            const int rc = sqlite3_step(insert_);
            sqlite3_reset(insert_);
            sqlite3_clear_bindings(insert_);
            if (rc != SQLITE_DONE) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                return false;
            }
        }
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    bool commit(const std::vector<std::uint8_t>& row) { return commit(Rows{&row}); }

    // One transaction inserting parts `first` … `first` + `count` - 1 of
    // the file `id` (16 bytes) in `chat` (16 bytes), part i being
    // `parts[i]`, into a table keyed as the store keeps file parts (the row
    // is its key, so each insert's seek compares whole rows), and `rows`
    // beside them.
    bool commitParts(const std::vector<std::uint8_t>& chat, const std::vector<std::uint8_t>& id, std::size_t first,
                     std::size_t count, const std::vector<std::vector<std::uint8_t>>& parts, const Rows& rows = {}) {
        if (first + count > parts.size()) return false;
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        bool ok = true;
        for (std::size_t i = first; i < first + count && ok; ++i) {
            const std::vector<std::uint8_t>& part = parts[i];
            sqlite3_bind_blob(insertPart_, 1, chat.data(), static_cast<int>(chat.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insertPart_, 2, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insertPart_, 3, static_cast<std::int64_t>(i));
            sqlite3_bind_blob(insertPart_, 4, part.data(), static_cast<int>(part.size()), SQLITE_STATIC);
            ok = sqlite3_step(insertPart_) == SQLITE_DONE;
            sqlite3_reset(insertPart_);
            sqlite3_clear_bindings(insertPart_);
        }
        for (const auto* row : rows) {
            if (!ok) break;
            sqlite3_bind_blob(insert_, 1, row->data(), static_cast<int>(row->size()), SQLITE_STATIC);
            ok = sqlite3_step(insert_) == SQLITE_DONE;
            sqlite3_reset(insert_);
            sqlite3_clear_bindings(insert_);
        }
        if (!ok) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Reads part `part` of the file `id` in `chat` into `into`, as the
    // store reads one part back: one row by its key, outside a transaction.
    bool readPart(const std::vector<std::uint8_t>& chat, const std::vector<std::uint8_t>& id, std::int64_t part,
                  std::vector<std::uint8_t>& into) {
        sqlite3_bind_blob(selectPart_, 1, chat.data(), static_cast<int>(chat.size()), SQLITE_STATIC);
        sqlite3_bind_blob(selectPart_, 2, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_int64(selectPart_, 3, part);
        bool found = sqlite3_step(selectPart_) == SQLITE_ROW;
        if (found) {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(selectPart_, 0));
            const int size = sqlite3_column_bytes(selectPart_, 0);
            found = bytes != nullptr && size > 0;
            if (found) into.assign(bytes, bytes + size);
        }
        sqlite3_reset(selectPart_);
        sqlite3_clear_bindings(selectPart_);
        return found;
    }

    // The store's own settings: every commit synced, deleted content overwritten.
    static constexpr const char* storePragmas =
        "PRAGMA synchronous=FULL; PRAGMA fullfsync=ON; PRAGMA checkpoint_fullfsync=ON; PRAGMA secure_delete=ON;"
        "PRAGMA temp_store=MEMORY";
    // The stand's settings.
    static constexpr const char* standPragmas = "PRAGMA synchronous=NORMAL";

private:
    void exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error("raw store: " + sql);
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* insertPart_ = nullptr;
    sqlite3_stmt* selectPart_ = nullptr;
};

}  // namespace qel::bench
