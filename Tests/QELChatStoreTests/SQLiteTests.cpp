/*
 * Checks the SQLiteDatabase wrapper on a small table in a real file: statement reuse, blobs,
 * transactions, closing, checkpoints and unusable files. SQLiteTest gives each test a new folder
 * and connection, and insert goes through the same bind callback as the other statements. The
 * checkpoint test adds a second, raw connection to get in the wrapper's way.
 */
#include "StoreFixture.h"

#include <fstream>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

class SQLiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = freshFolder();
        db = std::make_unique<SQLiteDatabase>((folder / "t.sqlite").string());
        // The checkpoint test depends on this mode, since without a write-ahead log there is no
        // journal to truncate.
        db->execute("PRAGMA journal_mode=WAL");
        db->execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
    }
    void TearDown() override {
        db.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void insert(std::int64_t k, ByteView v) {
        db->run("INSERT INTO t (k, v) VALUES (?1, ?2)", [&](SQLiteStatement& s) {
            s.bindInt(1, k);
            s.bindBlob(2, v);
        });
    }
    fs::path folder;
    std::unique_ptr<SQLiteDatabase> db;
};

TEST_F(SQLiteTest, IntegerGivesTheFirstRowOrNothing) {
    EXPECT_FALSE(db->integer("SELECT k FROM t ORDER BY k"));
    for (int k : {3, 1, 2}) insert(k, Bytes{1});
    EXPECT_EQ(db->integer("SELECT k FROM t ORDER BY k"), 1);
    EXPECT_EQ(db->integer("SELECT k FROM t ORDER BY k DESC"), 3);
    // The same SQL has run before and stopped at its first row. It must start over, not go on to
    // 2.
    EXPECT_EQ(db->integer("SELECT k FROM t ORDER BY k"), 1);
}

TEST_F(SQLiteTest, ThrowingBindLeavesNoStaleBindings) {
    insert(1, Bytes{9});
    // Row 1 holds the byte 9, so a binding left over from the failed call would make the second
    // count 1 instead of 0.
    const char* sql = "SELECT count(*) FROM t WHERE v IS ?1";
    EXPECT_THROW(db->integer(sql,
                             [](SQLiteStatement& s) {
                                 s.bindBlob(1, Bytes{9});
                                 throw std::runtime_error("bind failed");
                             }),
                 std::runtime_error);
    // Unbound, the parameter is NULL and matches nothing.
    EXPECT_EQ(db->integer(sql), 0);
}

// SQLite binds a null pointer as NULL and also returns one when reading an empty blob, so neither
// direction may rely on the pointer alone to tell the two apart.
TEST_F(SQLiteTest, EmptyBlobIsNotNull) {
    insert(1, Bytes{});
    db->run("INSERT INTO t (k, v) VALUES (2, NULL)", [](SQLiteStatement&) {});
    std::vector<std::optional<Bytes>> read;
    db->run("SELECT v FROM t ORDER BY k", [](SQLiteStatement&) {},
            [&](SQLiteStatement& s) { read.push_back(s.optionalData(0)); });
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], Bytes{});
    EXPECT_FALSE(read[1]);
}

// BodyError is unrelated to ChatStoreError, so catching it shows that the error was not wrapped.
// The second transaction shows that the connection is usable after the rollback and that the
// body's value is passed on.
TEST_F(SQLiteTest, FailedBodyRollsBackAndRethrowsItsOwnError) {
    struct BodyError {};
    EXPECT_THROW(db->transaction([&] {
        insert(1, Bytes{1});
        throw BodyError{};
    }),
                 BodyError);
    EXPECT_EQ(db->integer("SELECT count(*) FROM t"), 0);
    EXPECT_EQ(db->transaction([&] {
        insert(2, Bytes{1});
        return 5;
    }),
              5);
    EXPECT_EQ(db->integer("SELECT count(*) FROM t"), 1);
}

TEST_F(SQLiteTest, TransactionsDoNotNestAndConstraintsMapToDatabase) {
    EXPECT_EQ(codeOf([&] { db->transaction([&] { db->transaction([] {}); }); }), ChatStoreError::Code::database);
    insert(1, Bytes{1});
    try {
        insert(1, Bytes{2});
        FAIL();
    } catch (const ChatStoreError& e) {
        EXPECT_EQ(e.code(), ChatStoreError::Code::database);
        // Extended result codes keep the primary code in the low byte: a primary key conflict is
        // 1555, and 1555 & 0xFF is 19, SQLITE_CONSTRAINT.
        EXPECT_EQ(e.payload() & 0xFF, SQLITE_CONSTRAINT);
    }
}

TEST_F(SQLiteTest, ClosedConnectionRefusesEverything) {
    EXPECT_TRUE(db->close());
    EXPECT_STORE_ERROR(closed, db->execute("SELECT 1"));
    EXPECT_STORE_ERROR(closed, db->integer("SELECT 1"));
    EXPECT_STORE_ERROR(closed, db->onceInteger("SELECT 1"));
    EXPECT_STORE_ERROR(closed, db->transaction([] {}));
    EXPECT_FALSE(db->truncateJournal());
    EXPECT_TRUE(db->close());
}

TEST_F(SQLiteTest, BusyCheckpointStaysOwedUntilACommitTruncates) {
    insert(1, Bytes{1});
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "t.sqlite").c_str(), &reader), SQLITE_OK);
    sqlite3_exec(reader, "BEGIN", nullptr, nullptr, nullptr);
    // A plain BEGIN takes no snapshot until the first read. This query pins one, so the row
    // inserted next cannot be checkpointed and truncated while the reader is open.
    sqlite3_exec(reader, "SELECT count(*) FROM t", nullptr, nullptr, nullptr);
    insert(2, Bytes{1});
    EXPECT_FALSE(db->truncateJournal());
    EXPECT_TRUE(db->checkpointOwed());
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    db->transaction([&] { insert(3, Bytes{1}); });
    EXPECT_FALSE(db->checkpointOwed());
}

TEST(SQLiteOpenTest, DamagedFilesAndMissingFolders) {
    const fs::path folder = freshFolder();
    {
        std::ofstream out(folder / "junk.sqlite", std::ios::binary);
        for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    // The lambda covers both opening and the first read, so the error may come from either.
    EXPECT_EQ(codeOf([&] {
                  SQLiteDatabase db((folder / "junk.sqlite").string());
                  db.onceInteger("PRAGMA user_version");
              }),
              ChatStoreError::Code::corrupt);
    try {
        SQLiteDatabase db((folder / "missing" / "x.sqlite").string());
        FAIL();
    } catch (const ChatStoreError& e) {
        EXPECT_EQ(e, ChatStoreError::database(SQLITE_CANTOPEN));
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace qel::testing
