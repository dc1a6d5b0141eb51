/*
 * Keeps the stand's SQLite database and confines each owner's SQL to tables under that owner's
 * prefix. SQL enters through Tables, goes to compile, which prepares it while acting_ names the
 * owner, and comes back as a Statement to bind, step and read. Two checks apply the rule: SQLite
 * calls authorize during a prepare, and checkReach then reads the prepared program. The
 * constructor opens the file, installs the authorizer and runs the stand's own migration, so the
 * settings and counter tables exist before anything uses them.
 */
#include "StandState.h"

#include <sqlite3.h>

#include <utility>

namespace qel::stand {

namespace {

// The stand's own tables: its settings and its counters.
const std::vector<std::string> kStandSteps = {
    "CREATE TABLE IF NOT EXISTS stand_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS stand_counters (name TEXT PRIMARY KEY, count INTEGER NOT NULL) WITHOUT ROWID;",
};

// A null name does not match: SQLite passes null to the authorizer for arguments an action does
// not use. substr clamps to the name's length, so "sta" against "stand_" is simply unequal.
bool startsWith(const char* name, std::string_view prefix) {
    return name != nullptr && std::string_view(name).substr(0, prefix.size()) == prefix;
}

// A statement of the stand's own, finalized when it goes.
struct Raw {
    // Prepares directly instead of through compile, which would call checkReach again. A failed
    // prepare leaves statement null, so test it before stepping.
    Raw(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
    }
    ~Raw() { sqlite3_finalize(statement); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    sqlite3_stmt* statement = nullptr;
};

// OPFLAG_P2ISREG: an Open… instruction whose P2 names a register, not a page.
constexpr std::int64_t kRootInRegister = 0x10;

// The name becomes the table prefix, and letters alone keep prefixes apart: if "a_b" were allowed,
// its table "a_b_x" would also match owner "a" with prefix "a_". "sqlite" is barred because SQLite
// reserves names that begin with "sqlite_".
bool validOwner(const std::string& owner) {
    if (owner.empty() || owner == "sqlite") return false;
    for (const char c : owner) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

}  // namespace

// --- Statement

Statement::Statement(StandState& state, std::string owner, sqlite3_stmt* statement)
    : state_(&state), owner_(std::move(owner)), statement_(statement) {}

Statement::Statement(Statement&& other) noexcept
    : state_(other.state_), owner_(std::move(other.owner_)), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        state_ = other.state_;
        owner_ = std::move(other.owner_);
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::check(int rc, const char* what) const {
    if (rc != SQLITE_OK) throw StandStateError(StandStateError::Code::statement, state_->failure(what));
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // before step runs.
    check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    check(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT), "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

bool Statement::step() {
    // A statement may be prepared again inside a step (after a schema
    // change), so its owner's rule holds here too.
    StandState::Acting acting(*state_, owner_);
    // Cleared first so that an earlier statement's refusal is not reported for this one; authorize
    // sets it again if a re-prepare is denied.
    state_->refused_ = false;
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const auto code = state_->refused_ ? StandStateError::Code::refused : StandStateError::Code::statement;
    // The message is read before the reset, which is another call on the same connection. The
    // reset ends the failed run but keeps the bindings.
    const std::string message = state_->failure("step");
    sqlite3_reset(statement_);
    throw StandStateError(code, message);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(statement_, column);
    // The length is asked after the text, since reading an integer as text converts the value and
    // the count must be of the converted bytes. NULL gives an empty string; isNull tells the two
    // apart.
    const int n = sqlite3_column_bytes(statement_, column);
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n)) : std::string();
}

std::string Statement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int n = sqlite3_column_bytes(statement_, column);
    return data ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// --- Tables

Statement Tables::prepare(std::string_view sql) {
    std::string_view rest = sql;
    sqlite3_stmt* statement = state_->compile(owner_, rest);
    if (statement == nullptr) throw StandStateError(StandStateError::Code::statement, "state: no statement");
    Statement prepared(*state_, owner_, statement);
    // Only blanks and semicolons may follow: "SELECT 1;" passes, while "SELECT 1; SELECT 2"
    // throws, and so does a comment after the semicolon.
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
        throw StandStateError(StandStateError::Code::statement, "state: more than one statement");
    }
    return prepared;
}

void Tables::exec(std::string_view sql) {
    std::string_view rest = sql;
    // Each statement is compiled after the one before it has run, so a later one may use a table
    // an earlier one created. If one throws, those before it stay done unless the caller wraps
    // exec in transaction.
    while (sqlite3_stmt* statement = state_->compile(owner_, rest)) {
        Statement(*state_, owner_, statement).run();
    }
}

// --- StandState

StandState::StandState(const std::filesystem::path& file) : stand_(*this, "stand") {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite may hand back a handle even when the open fails, so it is closed here once its
        // message is copied.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "open";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StandStateError(StandStateError::Code::open, "state: " + message);
    }
    sqlite3_set_authorizer(db_, &StandState::authorize, this);
    try {
        sqlite3_busy_timeout(db_, 5000);
        char* error = nullptr;
        const char* setup =
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            "CREATE TABLE IF NOT EXISTS stand_migrations (owner TEXT PRIMARY KEY, steps INTEGER NOT NULL) WITHOUT ROWID;";
        if (sqlite3_exec(db_, setup, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "setup";
            sqlite3_free(error);
            throw StandStateError(StandStateError::Code::open, "state: " + message);
        }
        migrate("stand", kStandSteps);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// Statements must be gone by now: sqlite3_close will not close a connection that has unfinalized
// ones.
StandState::~StandState() { sqlite3_close(db_); }

std::string StandState::failure(const char* what) const { return std::string("state: ") + what + ": " + sqlite3_errmsg(db_); }

sqlite3_stmt* StandState::compile(const std::string& owner, std::string_view& sql) {
    sqlite3_stmt* statement = nullptr;
    // Blanks, comments and lone semicolons prepare to a null statement without an error; the loop
    // moves past them to the next real statement.
    while (statement == nullptr && !sql.empty()) {
        const char* tail = nullptr;
        int rc = SQLITE_OK;
        {
            Acting acting(*this, owner);
            refused_ = false;
            rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                                    &tail);
        }
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw StandStateError(refused_ ? StandStateError::Code::refused : StandStateError::Code::statement,
                                  failure("prepare"));
        }
        sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
    }
    if (statement == nullptr) return nullptr;
    try {
        checkReach(owner, statement);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    return statement;
}

// The authorizer sees the columns a statement names, but not every table it
// opens (the columns that join a USING or NATURAL join pass it by); the
// statement's program shows each b-tree it opens, so look them up.
void StandState::checkReach(const std::string& owner, sqlite3_stmt* statement) {
    const std::string text = sqlite3_sql(statement);
    const std::string key = owner + '\n' + text;
    // An owner name holds no line feed, so the key splits in one way only. It is recorded once the
    // whole program has passed, so a refused statement is checked again next time.
    if (reachChecked_.count(key) > 0) return;
    const std::string prefix = owner + "_";
    // The stand's own look: outside any owner's rule.
    struct Outside {
        StandState& state;
        const std::string* saved;
        ~Outside() { state.acting_ = saved; }
    } outside{*this, std::exchange(acting_, nullptr)};
    // EXPLAIN returns the program as rows without running it, so checking an INSERT changes
    // nothing. Outside is declared first and thus destroyed last, after these three statements are
    // finalized.
    Raw program(db_, "EXPLAIN " + text);
    Raw mainSchema(db_, "SELECT tbl_name FROM sqlite_schema WHERE rootpage = ?1");
    Raw tempSchema(db_, "SELECT tbl_name FROM sqlite_temp_schema WHERE rootpage = ?1");
    if (!program.statement || !mainSchema.statement || !tempSchema.statement) {
        throw StandStateError(StandStateError::Code::statement, failure("explain"));
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(program.statement)) == SQLITE_ROW) {
        const auto* opcode = reinterpret_cast<const char*>(sqlite3_column_text(program.statement, 1));
        const std::string_view op = opcode ? opcode : "";
        if (op != "OpenRead" && op != "OpenWrite" && op != "ReopenIdx") continue;
        // For these opcodes EXPLAIN's p2 (column 3) is the root page, p3 (column 4) the database,
        // 0 for main and 1 for temp, and p5 (column 6) the flags. If an OpenRead names page 4 of
        // database 0 and the schema lists page 4 under stand_meta, owner "stand" passes and an
        // owner "abc" is refused.
        const std::int64_t page = sqlite3_column_int64(program.statement, 3);
        const std::int64_t database = sqlite3_column_int64(program.statement, 4);
        const std::int64_t flags = sqlite3_column_int64(program.statement, 6);
        // The root page of a b-tree being made is in a register (its name
        // the authorizer checked); page 1 is the schema itself.
        if ((flags & kRootInRegister) != 0 || (database == 0 && page == 1)) continue;
        std::string table;
        if (database == 0 || database == 1) {
            // tbl_name is the owning table even when the page belongs to an index, so an index is
            // judged by its table.
            sqlite3_stmt* owning = database == 0 ? mainSchema.statement : tempSchema.statement;
            sqlite3_reset(owning);
            sqlite3_bind_int64(owning, 1, page);
            if (sqlite3_step(owning) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(owning, 0));
                table = name ? name : "";
            }
        }
        // An empty name, from a page the schema does not list or from another database, matches
        // neither prefix and is refused.
        if (!startsWith(table.c_str(), prefix) && !startsWith(table.c_str(), "sqlite_")) {
            throw StandStateError(StandStateError::Code::refused,
                                  "state: " + owner + " may not reach " + (table.empty() ? "an unknown table" : table));
        }
    }
    if (rc != SQLITE_DONE) throw StandStateError(StandStateError::Code::statement, failure("explain"));
    reachChecked_.insert(key);
}

Tables StandState::tablesOf(const std::string& owner) {
    if (!validOwner(owner)) throw StandStateError(StandStateError::Code::refused, "state: owner name " + owner);
    return Tables(*this, owner);
}

void StandState::migrate(const std::string& owner, const std::vector<std::string>& steps) {
    Tables tables = tablesOf(owner);
    auto recorded = stand_.prepare("SELECT steps FROM stand_migrations WHERE owner = ?1");
    recorded.bind(1, owner);
    const std::int64_t done = recorded.step() ? recorded.integer(0) : 0;
    if (done < 0 || static_cast<std::uint64_t>(done) > steps.size()) {
        throw StandStateError(StandStateError::Code::schema,
                              "state: " + owner + " has " + std::to_string(done) + " schema steps, this stand knows " +
                                  std::to_string(steps.size()));
    }
    // With 1 step recorded and 3 given, k takes 1 and 2, and the record goes to 2 and then 3.
    for (auto k = static_cast<std::size_t>(done); k < steps.size(); ++k) {
        // The step runs under the owner's rule but the note under the stand's, because
        // stand_migrations lies outside a party's prefix. A failure in either undoes both, and the
        // next migrate starts again at this step.
        stand_.transaction([&] {
            tables.exec(steps[k]);
            auto note = stand_.prepare(
                "INSERT INTO stand_migrations(owner, steps) VALUES(?1, ?2) ON CONFLICT(owner) DO UPDATE SET steps = ?2");
            note.bind(1, owner).bind(2, static_cast<std::int64_t>(k + 1)).run();
        });
    }
}

std::optional<std::string> StandState::value(const std::string& key) {
    auto select = stand_.prepare("SELECT value FROM stand_meta WHERE key = ?1");
    select.bind(1, key);
    // No value means the key has no row; a stored empty string comes back as an empty string.
    if (!select.step()) return std::nullopt;
    return select.text(0);
}

void StandState::setValue(const std::string& key, const std::string& value) {
    auto upsert = stand_.prepare("INSERT INTO stand_meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2");
    upsert.bind(1, key).bind(2, value).run();
}

void StandState::noteConnection() {
    // One upsert covers both cases: the first call makes the row with 1, and the third leaves 3.
    stand_.exec("INSERT INTO stand_counters(name, count) VALUES('connections', 1) "
                "ON CONFLICT(name) DO UPDATE SET count = count + 1");
}

// SQLite calls this for each action it meets while preparing, and the meaning of a and b depends
// on the action. SQLITE_DENY makes the prepare fail, and refused_ lets compile and step tell that
// from a plain SQL error.
int StandState::authorize(void* self, int action, const char* a, const char* b, const char*, const char*) {
    auto& state = *static_cast<StandState*>(self);
    if (state.acting_ == nullptr) return SQLITE_OK;
    const std::string prefix = *state.acting_ + "_";
    // The schema tables are read and written by every CREATE, and a key
    // makes an index named "sqlite_autoindex_…"; sqlite itself refuses such
    // names and direct writes to the schema from any statement.
    auto own = [&](const char* name) { return startsWith(name, prefix) || startsWith(name, "sqlite_"); };
    bool allowed = false;
    switch (action) {
    // These carry no table to judge; the columns a SELECT reads arrive as separate SQLITE_READ
    // calls. Tables::transaction relies on SQLITE_SAVEPOINT.
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: allowed = true; break;
    case SQLITE_READ:
    case SQLITE_UPDATE:
    case SQLITE_INSERT:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_ANALYZE:
    case SQLITE_REINDEX: allowed = own(a); break;  // CREATE INDEX ends with a REINDEX of the new index
    // Here a is the index and b its table. Both must match, or an owner could put an index of its
    // own on another's table.
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX: allowed = own(a) && own(b); break;
    case SQLITE_ALTER_TABLE: allowed = own(b); break;
    // Views and triggers are left out (their bodies are checked only when
    // they are used): a party keeps tables and indexes.
    default: allowed = false; break;  // pragmas, attaching files, virtual tables
    }
    if (!allowed) state.refused_ = true;
    return allowed ? SQLITE_OK : SQLITE_DENY;
}

}  // namespace qel::stand
