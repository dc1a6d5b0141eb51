/*
 * Runs DiagSmoke::chatStore against a real store in a temporary folder, through an opener that can
 * wrap the store with one fault. The check opens a scratch store, writes and reads messages,
 * closes it, looks at the write-ahead log and erases the files. Its report has three lines, for
 * the messages, the closing and the verdict, or two when the store cannot be opened. The tests
 * compare these lines and then look at the disk to see what was left.
 */
#include "DiagnosticSmoke.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <regex>

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::runToEnd;

// The real store with one chosen fault.
class FaultyStore : public DiagStore {
public:
    // newestFirst spoils what is read back and walLeft spoils what is on disk after closing, so
    // each one hits a different line of the report.
    enum class Fault { none, newestFirst, walLeft };
    FaultyStore(std::shared_ptr<DiagStore> real, Fault fault, fs::path wal)
        : real_(std::move(real)), fault_(fault), wal_(std::move(wal)) {}
    asio::awaitable<void> appendOutgoing(std::string to, std::string text, std::int64_t at) override {
        auto op = real_->appendOutgoing(std::move(to), std::move(text), at);
        co_await std::move(op);
    }
    asio::awaitable<bool> storeIncoming(IncomingLetter letter) override {
        auto op = real_->storeIncoming(std::move(letter));
        co_return co_await std::move(op);
    }
    asio::awaitable<std::vector<StoredMessage>> page(std::string peer, std::int64_t limit) override {
        auto op = real_->page(std::move(peer), limit);
        std::vector<StoredMessage> records = co_await std::move(op);
        // All four records are still there, only in the wrong order. The report must therefore say
        // that four were read and that they do not match.
        if (fault_ == Fault::newestFirst) std::reverse(records.begin(), records.end());
        co_return records;
    }
    asio::awaitable<bool> close() override {
        auto op = real_->close();
        const bool checkpoint = co_await std::move(op);
        // Has to come after the real close, which could otherwise change or remove the file. The
        // checkpoint result is passed on as it was, so the fault can be noticed only by looking at
        // the log file itself.
        if (fault_ == Fault::walLeft) std::ofstream(wal_, std::ios::binary) << std::string(100, 'w');
        co_return checkpoint;
    }

private:
    std::shared_ptr<DiagStore> real_;
    Fault fault_;
    fs::path wal_;
};

class FaultyOpener : public DiagStoreOpener {
public:
    // Read at each open, so a test can set another fault between two checks and keep the same
    // opener.
    FaultyStore::Fault fault = FaultyStore::Fault::none;
    asio::awaitable<std::shared_ptr<DiagStore>> open(asio::any_io_executor executor, ChatStoreFiles files,
                                                     ChatStoreKeys keys) override {
        // Taken before files is moved into the real opener, because its paths may not be read
        // after that.
        const fs::path wal = files.wal();
        auto op = real_.open(std::move(executor), std::move(files), std::move(keys));
        std::shared_ptr<DiagStore> store = co_await std::move(op);
        co_return std::make_shared<FaultyStore>(std::move(store), fault, wal);
    }
    // Passed straight to the real opener, so the erasing that the tests check on disk is the real
    // one.
    void erase(const ChatStoreFiles& files) override { real_.erase(files); }

private:
    ChatStoreDiagOpener real_;
};

class DiagStoreSmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel-smoke-test-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs the string's
        // own writable buffer, and pattern holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    // Drives the coroutine on io_ until it ends, so a test gets the finished report as from a
    // plain call.
    DiagSmokeResult check() {
        return runToEnd(io_, DiagSmoke::chatStore(io_.get_executor(), paths(), opener_));
    }
    // A subfolder of the temporary root that SetUp does not create; a test that needs it
    // beforehand prepares it itself.
    DiagPaths paths() const { return DiagPaths(root_ / "qel-diag"); }

    asio::io_context io_;
    fs::path root_;
    std::shared_ptr<FaultyOpener> opener_ = std::make_shared<FaultyOpener>();
};

TEST_F(DiagStoreSmokeTest, ARealStoreWritesReadsAndErases) {
    // An interrupted earlier run left its scratch folder behind.
    fs::create_directories(paths().chatStoreSmoke());
    // This text is no database, so the run can pass only if the check clears the folder before it
    // opens the store.
    std::ofstream(paths().chatStoreSmoke() / "chats.sqlite") << "left over";
    const DiagSmokeResult result = check();
    ASSERT_EQ(result.lines.size(), 3u);
    EXPECT_EQ(result.lines[0], "ChatStore: записано 4, прочитано 4, совпадает; входящее записано: да");
    // A log that is missing and one that is empty both count as closed properly, so the pattern
    // accepts either wording.
    EXPECT_TRUE(std::regex_match(result.lines[1], std::regex("ChatStore: закрыт \\(checkpoint TRUNCATE: да\\); -wal: "
                                                             "(нет файла|пуст); хранилище стёрто")))
        << result.lines[1];
    EXPECT_TRUE(std::regex_match(result.lines[2], std::regex("ChatStore: итог пройден, [0-9]+\\.[0-9]{2} с")));
    EXPECT_TRUE(result.passed);
    EXPECT_FALSE(fs::exists(paths().chatStoreSmoke()));
}

TEST_F(DiagStoreSmokeTest, APageNewestFirstOrALogLeftFails) {
    opener_->fault = FaultyStore::Fault::newestFirst;
    DiagSmokeResult result = check();
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.lines[0], "ChatStore: записано 4, прочитано 4, НЕ совпадает; входящее записано: да");

    opener_->fault = FaultyStore::Fault::walLeft;
    result = check();
    EXPECT_FALSE(result.passed);
    // The size is the 100 bytes written by the fault. The store is erased even though the check
    // fails.
    EXPECT_EQ(result.lines[1], "ChatStore: закрыт (checkpoint TRUNCATE: да); -wal: НЕ пуст (100 байт); хранилище стёрто");
    EXPECT_EQ(result.lines[2].rfind("ChatStore: итог НЕ пройден, ", 0), 0u);
    EXPECT_FALSE(fs::exists(paths().chatStoreSmoke()));
}

TEST_F(DiagStoreSmokeTest, AStoreInUseIsReportedAndLeftAlone) {
    paths().prepareFolder();
    // The same scratch files the check will use, so the two openers really collide.
    const ChatStoreFiles files = DiagSmoke::scratch(paths());
    auto opening = ChatStore::open(io_.get_executor(), files, ChatStoreKeys{"other", Bytes(32, 7)});
    const std::shared_ptr<ChatStore> holder = runToEnd(io_, std::move(opening));
    const DiagSmokeResult result = check();
    EXPECT_FALSE(result.passed);
    // No messages line and no closing line: a failed open goes straight from the error to the
    // verdict.
    ASSERT_EQ(result.lines.size(), 2u);
    EXPECT_EQ(result.lines[0], "ChatStore: ОШИБКА inUse");
    EXPECT_EQ(result.lines[1].rfind("ChatStore: итог НЕ пройден, ", 0), 0u);
    EXPECT_TRUE(fs::exists(files.database()));  // the other opener's store stays
    // The holder is closed while io_ can still run the coroutine and before TearDown removes the
    // folder under it.
    runToEnd(io_, holder->close());
}

}  // namespace
}  // namespace qel
