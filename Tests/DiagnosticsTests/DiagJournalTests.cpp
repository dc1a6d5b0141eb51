/*
 * Runs the diagnostic journal against real files in a temporary folder, with a fake clock and
 * bundle and UTC as the zone, so the expected text can be compared byte for byte. The tests append
 * lines, then look at the outcome through the journal's own read or straight from the disk after a
 * flush. They cover the header, trimming, error reporting, concurrent appends, the marker of the
 * last background run and the choice of folder.
 */
#include "DiagFakes.h"
#include "DiagnosticJournal.h"
#include "DiagnosticText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::FakeDiagBundle;
using testing::FakeDiagSystem;
using testing::ZoneScope;

// Fails the chosen steps of marking items.
class FailingAttributes : public ChatFileAttributes {
public:
    bool failApply = false;
    int applied = 0;
    int excluded = 0;
    // The error is thrown before counting, so applied counts only the calls passed on to the disk
    // version.
    void apply(ChatFileProtection protection, const fs::path& item) override {
        if (failApply) throw std::system_error(EACCES, std::generic_category(), "apply");
        ++applied;
        DiskChatFileAttributes().apply(protection, item);
    }
    void excludeFromBackup(const fs::path& item) override {
        ++excluded;
        DiskChatFileAttributes().excludeFromBackup(item);
    }
};

class DiagJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel-diag-test-XXXXXX").string();
        // mkdtemp replaces the X letters inside the string itself, so root_ may be taken from it
        // only afterwards. Neither level of folder_ is created here; that is left to the code
        // under test.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "data" / "qel-diag";
    }
    void TearDown() override {
        // The journal goes first, so that it is gone before its files are deleted.
        journal_.reset();
        fs::remove_all(root_);
    }
    // Built on first use, so a test can put something in the folder's place beforehand. The
    // journal shares the fake objects, and later changes to the clock or to failApply reach it.
    DiagJournal& journal() {
        if (!journal_) journal_ = std::make_unique<DiagJournal>(DiagPaths(folder_, attributes_), bundle_, system_);
        return *journal_;
    }
    // Bypasses the journal and reads the disk, so tests call flush first. A missing file reads as
    // an empty string.
    std::string file() const {
        std::ifstream in(folder_ / "journal.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Computed from the clock's present value: after a test moves system_->at, this no longer
    // equals a header written earlier.
    std::string header() const {
        return "QEL 0.1.1.0 (проверочная) — журнал проверки\nверсия 0.1.1.0, сборка 7\n"
               "модель x86_64, система: Debian 12\nзаголовок записан " +
               DiagTime::stamp(system_->at) + "\n";
    }

    // Declared first, so the zone is set before the other members are built and restored after
    // they are destroyed.
    ZoneScope zone_{"UTC0"};
    fs::path root_, folder_;
    std::shared_ptr<FailingAttributes> attributes_ = std::make_shared<FailingAttributes>();
    std::shared_ptr<FakeDiagBundle> bundle_ = std::make_shared<FakeDiagBundle>();
    std::shared_ptr<FakeDiagSystem> system_ = std::make_shared<FakeDiagSystem>();
    std::unique_ptr<DiagJournal> journal_;
};

TEST_F(DiagJournalTest, FirstAppendWritesTheHeaderThenTheLines) {
    // An append without lines still creates the file with its header.
    journal().append({});
    journal().flush();
    const std::string first = header();
    EXPECT_EQ(file(), first);
    EXPECT_EQ(first.substr(first.rfind("записан ")), "записан 2026-12-27T12:00:00Z\n");

    system_->at += 60;  // a later append does not write the header again
    // Each element gets one line feed: the empty one becomes a blank line, and the one with an
    // inner line feed becomes two lines.
    journal().append({"", "2026-12-27T12:01:00Z [фон] начало фонового запуска", "  два\n  три"});
    EXPECT_EQ(journal().read(), first + "\n2026-12-27T12:01:00Z [фон] начало фонового запуска\n  два\n  три\n");
    EXPECT_EQ(journal().lastFailure(), std::nullopt);

    struct stat info {};
    ASSERT_EQ(::stat((folder_ / "journal.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_GE(attributes_->excluded, 2);  // the folder and the new file
}

TEST_F(DiagJournalTest, TrimsOnlyPastTheLimit) {
    const std::size_t head = header().size();
    const std::string line = std::string(1023, 'a') + "\n";
    std::vector<std::string> lines;
    std::size_t size = head;
    while (size + line.size() <= DiagJournalText::limit) {
        lines.push_back(line.substr(0, line.size() - 1));
        size += line.size();
    }
    // Fills the gap up to the limit: with 300 bytes left, 299 letters and the line feed bring the
    // file to exactly the limit.
    lines.push_back(std::string(DiagJournalText::limit - size - 1, 'b'));
    journal().append(lines);
    journal().flush();
    ASSERT_EQ(file().size(), DiagJournalText::limit);  // exactly at the limit: untouched
    EXPECT_EQ(file().substr(0, head), header());

    system_->at += 3600;
    // An empty line adds just its line feed, which is enough to pass the limit and cause a trim.
    journal().append({""});  // one byte more
    journal().flush();
    const std::string trimmed = file();
    EXPECT_LT(trimmed.size(), DiagJournalText::limit);
    EXPECT_EQ(trimmed.substr(0, header().size()), header());  // the header shows the time of the trim
    EXPECT_NE(trimmed.find("заголовок записан 2026-12-27T13:00:00Z\n"), std::string::npos);
    EXPECT_NE(trimmed.find(DiagJournalText::cutHeading), std::string::npos);
    EXPECT_EQ(journal().lastFailure(), std::nullopt);
}

TEST_F(DiagJournalTest, TheFirstForegroundRunSurvivesEveryTrim) {
    // This is the run to be preserved: it has both the marker of a foreground start and an end
    // line.
    journal().append({"", "2026-12-27T12:00:00Z [на экране] «Запустить»", "  шаг", "  конец: длилось 2.00 с"});
    const std::string filler = std::string(999, 'f');
    for (int round = 0; round < 3; ++round) {
        // Each append adds 999 letters and a line feed, so the three rounds bring 900,000 bytes of
        // filler.
        for (int i = 0; i < 300; ++i) journal().append({filler});
    }
    journal().flush();
    const std::string text = file();
    // The block heading is not among the appended lines, so finding it shows that a trim took
    // place.
    const std::size_t block = text.find(DiagJournalText::blockHeading);
    ASSERT_NE(block, std::string::npos);
    EXPECT_EQ(block, header().size());
    // The first and last match coincide, so repeated trims did not duplicate the run.
    EXPECT_EQ(text.find(DiagJournalText::runStart), text.rfind(DiagJournalText::runStart));
    EXPECT_NE(text.find("  шаг\n  конец: длилось 2.00 с\n" + std::string(DiagJournalText::cutHeading)), std::string::npos);
}

TEST_F(DiagJournalTest, WriteErrorsAreKeptUntilAGoodWrite) {
    fs::create_directories(folder_.parent_path());
    // A plain file takes the folder's name, so the journal can neither create nor open its folder.
    std::ofstream(folder_) << "not a folder";
    journal().append({"потеряно"});
    EXPECT_EQ(journal().lastFailure(), "generic 20");  // ENOTDIR
    EXPECT_EQ(journal().read(), std::nullopt);

    fs::remove(folder_);
    // Once the obstacle is gone, the next append creates folder, header and file and clears the
    // error. The lines of the failed append do not come back.
    journal().append({"записано"});
    EXPECT_EQ(journal().lastFailure(), std::nullopt);
    EXPECT_EQ(journal().read(), header() + "записано\n");

    attributes_->failApply = true;
    // With the file gone, the next append has to create a new one, and marking it fails with
    // EACCES, code 13.
    fs::remove(folder_ / "journal.txt");
    journal().append({"снова"});
    EXPECT_EQ(journal().lastFailure(), "generic 13");
}

TEST_F(DiagJournalTest, AppendsFromManyThreadsStayWhole) {
    // The journal is created before the threads start, because the lazy creation in journal() is
    // not synchronised.
    DiagJournal& shared = journal();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&shared, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string mark = std::to_string(t) + "-" + std::to_string(i);
                shared.append({"a " + mark, "b " + mark, "c " + mark});
            }
        });
    }
    for (auto& t : threads) t.join();
    const std::string text = shared.read().value();
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 50; ++i) {
            const std::string mark = std::to_string(t) + "-" + std::to_string(i);
            // The order between threads is free, but each triple must stay together. The line feed
            // after the mark keeps 1-1 from matching 1-10.
            EXPECT_NE(text.find("a " + mark + "\nb " + mark + "\nc " + mark + "\n"), std::string::npos) << mark;
        }
    }
}

TEST_F(DiagJournalTest, LastBackgroundRunMarker) {
    const DiagPaths paths(folder_, attributes_);
    const double now = system_->at;
    EXPECT_EQ(paths.lastBackgroundRunDate(now), std::nullopt);
    // Writing returns the time stored before, so the first call gives nothing. The file then holds
    // 1798372800 - 90.5 with three decimals.
    EXPECT_EQ(paths.replaceLastBackgroundRun(now - 90.5, now), std::nullopt);
    std::ifstream in(paths.lastRunFile());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1798372709.500\n");
    EXPECT_EQ(paths.replaceLastBackgroundRun(now, now), now - 90.5);

    // A damaged marker reads as no previous run and is overwritten.
    std::ofstream(paths.lastRunFile(), std::ios::trunc) << "1e300";
    EXPECT_EQ(paths.replaceLastBackgroundRun(now, now), std::nullopt);
    EXPECT_EQ(paths.lastBackgroundRunDate(now), now);
}

// An absolute XDG_DATA_HOME wins; a relative one is ignored in favour of HOME. Without either, the
// runtime folder is used, with no qel level in between, and with none of the three the path is
// empty.
TEST(DiagPathsTest, TheFolderComesFromTheUsersDataHome) {
    struct Case {
        const char* data;
        const char* home;
        const char* runtime;
        const char* expected;
    };
    const Case cases[] = {
        {"/d", "/h", "/r", "/d/qel/qel-diag"},
        {nullptr, "/h", "/r", "/h/.local/share/qel/qel-diag"},
        {"relative", "/h", "/r", "/h/.local/share/qel/qel-diag"},
        {nullptr, nullptr, "/run/user/7", "/run/user/7/qel-diag"},
        {nullptr, nullptr, nullptr, ""},
    };
    // Returns a copy, since the pointer from getenv may not survive the setenv calls below.
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto put = [](const char* name, const std::optional<std::string>& v) {
        if (v) ::setenv(name, v->c_str(), 1);
        else ::unsetenv(name);
    };
    const auto data = keep("XDG_DATA_HOME"), home = keep("HOME"), runtime = keep("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        put("XDG_DATA_HOME", c.data ? std::optional<std::string>(c.data) : std::nullopt);
        put("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
        put("XDG_RUNTIME_DIR", c.runtime ? std::optional<std::string>(c.runtime) : std::nullopt);
        EXPECT_EQ(DiagPaths::defaultFolder(), fs::path(c.expected));
    }
    // The environment is shared by the whole process, so the old values go back for the tests that
    // follow.
    put("XDG_DATA_HOME", data);
    put("HOME", home);
    put("XDG_RUNTIME_DIR", runtime);
}

TEST_F(DiagJournalTest, ALinkInTheFoldersPlaceIsRefused) {
    fs::create_directories(folder_.parent_path());
    fs::create_directory(root_ / "elsewhere");
    // The link leads to a real directory, so following it would work. The journal is expected to
    // refuse with ENOTDIR, code 20, and to leave the target untouched.
    fs::create_directory_symlink(root_ / "elsewhere", folder_);
    journal().append({"x"});
    EXPECT_EQ(journal().lastFailure(), "generic 20");
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "journal.txt"));
}

}  // namespace
}  // namespace qel
