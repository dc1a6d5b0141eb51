#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qel::stand {

// A failure of the state database.
class StandStateError : public std::exception {
public:
    enum class Code {
        open,       // the file cannot be opened
        statement,  // a statement failed to prepare or to run
        refused,    // an owner's statement touched a table that is not its own
        schema,     // the recorded schema is newer than this stand knows
    };
    StandStateError(Code code, std::string message) : code_(code), message_(std::move(message)) {}
    Code code() const { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Code code_;
    std::string message_;
};

class StandState;

// One prepared statement of one owner. Parameters count from 1, columns from 0.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);
    // Runs to the next row: true when there is one, false when done.
    bool step();
    // Runs to the end, for a statement that returns no rows.
    void run();
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    friend class Tables;
    Statement(StandState& state, std::string owner, sqlite3_stmt* statement);
    void check(int rc, const char* what) const;
    StandState* state_;
    std::string owner_;
    sqlite3_stmt* statement_;
};

// The tables of one owner: every statement made here may touch only tables
// named "<owner>_…" (the database refuses anything else).
class Tables {
public:
    const std::string& owner() const { return owner_; }
    Statement prepare(std::string_view sql);
    // Runs one or more statements that return no rows.
    void exec(std::string_view sql);
    // Runs `work` inside a savepoint: kept when it returns, undone when it
    // throws. Savepoints nest.
    template <class F>
    decltype(auto) transaction(F&& work);

private:
    friend class StandState;
    Tables(StandState& state, std::string owner) : state_(&state), owner_(std::move(owner)) {}
    StandState* state_;
    std::string owner_;
};

// The stand's state database in its state directory. It is not safe for
// concurrent use: while the stand runs, every use happens on the hub's
// strand (see Hub.h); before that, on the starting thread.
//
// Each owner (the stand itself, each party) brings its own migration steps:
// step k (counting from 1) runs once, in a savepoint together with the
// record that it ran, under that owner's table rule.
class StandState {
public:
    explicit StandState(const std::filesystem::path& file);
    ~StandState();
    StandState(const StandState&) = delete;
    StandState& operator=(const StandState&) = delete;

    // Runs the steps of `owner` that have not run yet; throws
    // StandStateError::Code::schema when more steps are recorded than given.
    void migrate(const std::string& owner, const std::vector<std::string>& steps);
    // The handle for the tables of `owner` (lowercase letters, not "sqlite").
    Tables tablesOf(const std::string& owner);

    // The stand's own settings, kept in its table stand_meta.
    std::optional<std::string> value(const std::string& key);
    void setValue(const std::string& key, const std::string& value);
    // Counts one accepted connection.
    void noteConnection();

private:
    friend class Statement;
    friend class Tables;
    // Sets whose rule the database applies while a statement is prepared or run.
    class Acting {
    public:
        Acting(StandState& state, const std::string& owner) : state_(state), previous_(state.acting_) {
            state.acting_ = &owner;
        }
        ~Acting() { state_.acting_ = previous_; }
        Acting(const Acting&) = delete;
        Acting& operator=(const Acting&) = delete;

    private:
        StandState& state_;
        const std::string* previous_;
    };
    static int authorize(void* self, int action, const char* a, const char* b, const char* database, const char* trigger);
    // Prepares the first statement of `sql` under owner's rule and moves
    // `sql` past it; null when nothing but blanks and comments is left.
    sqlite3_stmt* compile(const std::string& owner, std::string_view& sql);
    void checkReach(const std::string& owner, sqlite3_stmt* statement);
    std::string failure(const char* what) const;

    sqlite3* db_ = nullptr;
    Tables stand_;
    // The owner whose statement is being prepared or run; null while the
    // stand itself works outside any owner's tables (opening, pragmas).
    const std::string* acting_ = nullptr;
    bool refused_ = false;
    // Statements (owner and text) whose reach was checked.
    std::unordered_set<std::string> reachChecked_;
};

template <class F>
decltype(auto) Tables::transaction(F&& work) {
    exec("SAVEPOINT work");
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            exec("RELEASE work");
        } else {
            decltype(auto) result = work();
            exec("RELEASE work");
            return result;
        }
    } catch (...) {
        try {
            exec("ROLLBACK TO work");
            exec("RELEASE work");
        } catch (...) {
        }
        throw;
    }
}

}  // namespace qel::stand
