/*
 * Checks the stand's SQLite state through its public calls: migrations, the separation of owners,
 * and transactions. Each test opens a StandState on a file in a temporary directory, migrates an
 * owner's tables and then works through the Tables handle for that owner. An owner has to be
 * migrated before its tables can be used. Where persistence matters, the state is closed and
 * opened again on the same file. Expected errors are compared by their code, not by their text.
 */
#include "StandState.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qel::stand {
namespace {

using Code = StandStateError::Code;

class StandStateTest : public ::testing::Test {
protected:
    // The same path throughout one test, so a second StandState opens what the first one left.
    // GoogleTest builds a new fixture, and with it a new directory, for each test.
    std::filesystem::path file() const { return directory.path() / "stand.sqlite"; }

    // Runs through the owner's own handle and is therefore bound by the same access rules as the
    // statements under test. count(*) gives one row even for an empty table.
    static std::int64_t count(Tables& tables, const std::string& table) {
        auto select = tables.prepare("SELECT count(*) FROM " + table);
        EXPECT_TRUE(select.step());
        return select.integer(0);
    }

    // Gives an empty optional when `f` succeeds, which equals no code and so fails the comparison.
    // Exceptions of other types pass through and fail the test.
    template <class F>
    static std::optional<Code> failure(F f) {
        try {
            f();
        } catch (const StandStateError& e) {
            return e.code();
        }
        return std::nullopt;
    }

    TempDirectory directory;
};

TEST_F(StandStateTest, EachStepRunsOnceAndANewerRecordIsRefused) {
    const std::string first = "CREATE TABLE mail_letters (n INTEGER NOT NULL)";
    {
        // The inner scope closes the state, so the next one must learn from the file which steps
        // have run.
        StandState state(file());
        state.migrate("mail", {first});
        state.tablesOf("mail").exec("INSERT INTO mail_letters(n) VALUES (1)");
    }
    {
        // Step one is not run again (it would fail: the table exists); step two is.
        StandState state(file());
        // The list holds the owner's whole history, with new steps added at the end.
        state.migrate("mail", {first, "ALTER TABLE mail_letters ADD COLUMN body TEXT"});
        Tables mail = state.tablesOf("mail");
        // Works only if step two has added the column.
        mail.prepare("INSERT INTO mail_letters(n, body) VALUES (2, 'b')").run();
        // The row from the first opening and this one.
        EXPECT_EQ(count(mail, "mail_letters"), 2);
    }
    {
        StandState state(file());
        // The file records two steps but only one is offered, as when an older program opens a
        // newer file.
        EXPECT_EQ(failure([&] { state.migrate("mail", {first}); }), Code::schema);
        // Another owner's record is its own.
        state.migrate("accounts", {"CREATE TABLE accounts_users (login TEXT PRIMARY KEY)"});
    }
}

TEST_F(StandStateTest, AFailingStepLeavesNeitherItsTablesNorItsRecord) {
    {
        StandState state(file());
        // The first statement is valid and the second lacks its closing bracket, so the step fails
        // when part of it could already have taken effect.
        EXPECT_EQ(failure([&] {
                      state.migrate("mail", {"CREATE TABLE mail_a (n INTEGER); CREATE TABLE mail_b (n INTEGER"});
                  }),
                  Code::statement);
    }
    StandState state(file());
    // Were mail_a kept, the step would fail again; were the step recorded, mail_b would be missing.
    state.migrate("mail", {"CREATE TABLE mail_a (n INTEGER); CREATE TABLE mail_b (n INTEGER)"});
    Tables mail = state.tablesOf("mail");
    EXPECT_EQ(count(mail, "mail_a"), 0);
    EXPECT_EQ(count(mail, "mail_b"), 0);
}

TEST_F(StandStateTest, AnOwnerReachesOnlyItsOwnTables) {
    StandState state(file());
    state.migrate("accounts", {"CREATE TABLE accounts_users (login TEXT PRIMARY KEY)"});
    state.migrate("mail", {"CREATE TABLE mail_letters (login TEXT, n INTEGER)"});
    Tables accounts = state.tablesOf("accounts");
    accounts.exec("INSERT INTO accounts_users VALUES ('alice')");
    Tables mail = state.tablesOf("mail");

    const struct {
        const char* name;
        const char* sql;
    } cases[] = {
        {"read", "SELECT login FROM accounts_users"},
        {"read_in_join", "SELECT * FROM mail_letters JOIN accounts_users USING (login)"},
        {"read_in_insert", "INSERT INTO mail_letters(login, n) SELECT login, 1 FROM accounts_users"},
        {"write", "INSERT INTO accounts_users VALUES ('mallory')"},
        {"update", "UPDATE accounts_users SET login = 'x'"},
        {"delete", "DELETE FROM accounts_users"},
        {"drop", "DROP TABLE accounts_users"},
        {"alter", "ALTER TABLE accounts_users ADD COLUMN x TEXT"},
        {"index_on_other", "CREATE INDEX mail_by_login ON accounts_users(login)"},
        {"unprefixed_table", "CREATE TABLE letters (n INTEGER)"},
        {"unprefixed_index", "CREATE INDEX by_n ON mail_letters(n)"},
        {"stand_table", "SELECT * FROM stand_migrations"},
        {"pragma", "PRAGMA table_info(accounts_users)"},
        {"attach", "ATTACH DATABASE ':memory:' AS other"},
        {"trigger", "CREATE TRIGGER mail_wipe AFTER INSERT ON mail_letters BEGIN DELETE FROM accounts_users; END"},
        {"view", "CREATE VIEW mail_users AS SELECT login FROM accounts_users"},
        {"table_valued_pragma", "SELECT * FROM pragma_table_info('accounts_users')"},
    };
    // Each statement goes through both ways of running SQL, since a rule enforced in only one of
    // them would leave the other open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { mail.prepare(c.sql).run(); }), Code::refused);
        EXPECT_EQ(failure([&] { mail.exec(c.sql); }), Code::refused);
    }
    // The owner's own table still works after all the refusals, and the counts show that none of
    // them took effect: "alice" is still there, and neither "mallory" nor a copied letter was
    // added.
    mail.exec("INSERT INTO mail_letters VALUES ('alice', 1)");
    EXPECT_EQ(count(accounts, "accounts_users"), 1);
    EXPECT_EQ(count(mail, "mail_letters"), 1);

    // "sqlite" is refused although it is all lower-case letters, so the form of a name alone
    // doesn't decide.
    for (const char* owner : {"", "Mail", "mail_x", "sqlite", "m4il"}) {
        SCOPED_TRACE(owner);
        EXPECT_EQ(failure([&] { state.tablesOf(owner); }), Code::refused);
    }
}

TEST_F(StandStateTest, ATransactionIsUndoneWhenItsWorkThrows) {
    StandState state(file());
    state.migrate("mail", {"CREATE TABLE mail_letters (n INTEGER)"});
    Tables mail = state.tablesOf("mail");
    EXPECT_THROW(mail.transaction([&] {
        mail.exec("INSERT INTO mail_letters VALUES (1)");
        // This inner transaction succeeds, yet its row must go as well when the outer one fails.
        mail.transaction([&] { mail.exec("INSERT INTO mail_letters VALUES (2)"); });
        throw std::runtime_error("late failure");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(mail, "mail_letters"), 0);
    const auto kept = mail.transaction([&] {
        mail.exec("INSERT INTO mail_letters VALUES (3)");
        // The inner failure is caught inside the outer work, so only row 4 is undone and row 3
        // stays: the count is 1, and the outer call hands it back as its result.
        EXPECT_THROW(mail.transaction([&] {
            mail.exec("INSERT INTO mail_letters VALUES (4)");
            throw std::runtime_error("inner");
        }),
                     std::runtime_error);
        return count(mail, "mail_letters");
    });
    EXPECT_EQ(kept, 1);
    // Counted again after the outer transaction has ended, to show that row 3 was kept.
    EXPECT_EQ(count(mail, "mail_letters"), 1);
}

}  // namespace
}  // namespace qel::stand
