// Preview copies: one private folder per copy, gone with its last holder;
// the root is private, refuses links and other owners, and its first
// preparation removes an earlier run's leftovers without following links;
// running processes of one user each keep a locked folder of their own.

#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Attachments/ChatSystemPreview.h"

#include "PictureFixtures.h"

#include <QTemporaryDir>
#include <QThreadPool>

#include "QtWait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// setuid, setgid and sticky bits beside the permissions, so a comparison with 0700 also fails when
// one of those is set. A failed lstat is recorded and the zeroed status gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PreviewFiles : public ::testing::Test {
protected:
    fs::path base() const { return fs::path(temporary.path().toStdString()); }
    // Neither level exists when a test begins, so a root made here has to create "qel" as well;
    // tests that need leftovers or a link make them first.
    fs::path rootFolder() const { return base() / "qel" / "QELFilePreviews"; }
    QTemporaryDir temporary;
};

TEST_F(PreviewFiles, RootIsPrivateAndStartsEmpty) {
    fs::create_directories(rootFolder() / "old-copy");
    std::ofstream(rootFolder() / "old-copy" / "left.txt") << "left";
    // An earlier run's link to a folder outside must go as a link only.
    fs::create_directories(base() / "outside");
    std::ofstream(base() / "outside" / "keep.txt") << "keep";
    fs::create_directory_symlink(base() / "outside", rootFolder() / "link");
    ::chmod(rootFolder().c_str(), 0755);

    // The constructor does the whole preparation: it has to narrow the 0755 set just above to
    // 0700, tighten the parent "qel" too, and clear both the folder and the link.
    const ChatPreviewRoot root(rootFolder());
    EXPECT_TRUE(fs::is_empty(rootFolder()));
    EXPECT_EQ(modeOf(rootFolder()), 0700u);
    EXPECT_EQ(modeOf(base() / "qel"), 0700u);
    EXPECT_EQ(contentOf(base() / "outside" / "keep.txt"), "keep");
}

// Processes of one user share the root: each keeps a locked folder of its
// own there, and a starting one removes only what no running one holds.
TEST_F(PreviewFiles, RunningProcessesKeepTheirOwnFolders) {
    // Three kinds of leftover: a folder whose lock file nobody holds, a folder without the "p-"
    // prefix, and a "p-" folder with no lock file at all.
    fs::create_directories(rootFolder() / "p-ended");
    std::ofstream(rootFolder() / "p-ended.lock") << "";
    std::ofstream(rootFolder() / "p-ended" / "copy.txt") << "ended";
    fs::create_directories(rootFolder() / "0A1B-old-layout");
    std::ofstream(rootFolder() / "0A1B-old-layout" / "left.txt") << "left";
    fs::create_directories(rootFolder() / "p-unlocked");

    // Unlike the constructor, which takes the given folder itself, running() makes a folder of its
    // own directly under the one it is given.
    const ChatPreviewRoot first = ChatPreviewRoot::running(rootFolder());
    EXPECT_EQ(first.path().parent_path(), rootFolder());
    EXPECT_EQ(modeOf(first.path()), 0700u);
    EXPECT_FALSE(fs::exists(rootFolder() / "p-ended"));
    EXPECT_FALSE(fs::exists(rootFolder() / "p-ended.lock"));
    EXPECT_FALSE(fs::exists(rootFolder() / "0A1B-old-layout"));
    EXPECT_FALSE(fs::exists(rootFolder() / "p-unlocked"));
    // The copy stays held while the second root starts, so its content afterwards shows that the
    // second cleanup passed over a folder in use.
    auto kept = ChatPreviewFile::make(QByteArray("first"), QStringLiteral("a.txt"), first);

    // Both roots live in this one test process, so the first has to count as running even for
    // another root of the same process.
    const ChatPreviewRoot second = ChatPreviewRoot::running(rootFolder());
    EXPECT_NE(second.path(), first.path());
    EXPECT_EQ(contentOf(kept->url()), "first");
    auto other = ChatPreviewFile::make(QByteArray("second"), QStringLiteral("a.txt"), second);
    EXPECT_EQ(contentOf(other->url()), "second");
    std::size_t entries = 0;
    // The iterator does not descend and skips the dot entries, so the copies inside the two
    // folders add nothing, while any leftover at the top would raise the count.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(rootFolder())) ++entries;
    EXPECT_EQ(entries, 4u);  // two folders and their two lock files
}

TEST_F(PreviewFiles, RootRefusesALinkInItsPlace) {
    fs::create_directories(base() / "qel");
    fs::create_directories(base() / "elsewhere");
    std::ofstream(base() / "elsewhere" / "keep.txt") << "keep";
    // Only the last component is a link; "qel" above it is a real folder, so the refusal is about
    // the root itself.
    fs::create_directory_symlink(base() / "elsewhere", rootFolder());
    // The refusal has to come before the cleanup: emptying the folder through the link would
    // delete keep.txt.
    EXPECT_THROW(ChatPreviewRoot{rootFolder()}, std::system_error);
    EXPECT_EQ(contentOf(base() / "elsewhere" / "keep.txt"), "keep");
}

// Sets an environment variable, or removes it for nullptr, for one scope.
class ScopedEnvironment {
public:
    // Keeps the name's pointer without copying the text, so the name must outlive the object, as a
    // string literal does. The old value is copied before the change, because setenv or unsetenv
    // may invalidate what getenv returned.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A second object with the same saved value would restore the variable again at its own end,
    // possibly over a newer setting.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    // Empty means the variable was not set, which differs from being set to an empty string; the
    // destructor unsets it in the first case and puts back the empty string in the second.
    std::optional<std::string> old_;
};

// With no runtime, cache or home folder the root lies in the shared
// temporary folder, whose folder of this user's name anyone could have made
// first: only a real 0700 folder of this user is taken.
TEST_F(PreviewFiles, SharedTemporaryFallbackTakesOnlyAPrivateFolder) {
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    const ScopedEnvironment cache("XDG_CACHE_HOME", nullptr);
    const ScopedEnvironment home("HOME", nullptr);
    const ScopedEnvironment tmp("TMPDIR", base().c_str());
    // The name carries the effective user id, so user 1000 gets "qel-1000".
    const fs::path own = base() / ("qel-" + std::to_string(::geteuid()));
    const auto folder = [&](mode_t mode) {
        // The returned function runs after folder() has ended, so it copies the mode; the path can
        // be held by reference because it lives as long as the test.
        return [&own, mode] {
            // The mode is set by a separate chmod because creation passes through the umask: with
            // 022, a folder asked for as 0777 would come out as 0755.
            fs::create_directory(own);
            ::chmod(own.c_str(), mode);
        };
    };
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool taken;
    } cases[] = {
        {"missing", [] {}, true},
        {"private", folder(0700), true},
        {"open to others", folder(0777), false},
        {"readable by others", folder(0755), false},
        {"a link to a private folder",
         [&] {
             // The target is a 0700 folder of this same user, so the link is the only thing left
             // to refuse.
             fs::create_directory(base() / "theirs");
             ::chmod((base() / "theirs").c_str(), 0700);
             fs::create_directory_symlink(base() / "theirs", own);
         },
         false},
        {"a file", [&] { std::ofstream(own) << "x"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing. Removing a link leaves its target, so "theirs" needs a
        // removal of its own.
        fs::remove_all(own);
        fs::remove_all(base() / "theirs");
        c.prepare();
        if (c.taken) {
            EXPECT_EQ(ChatPreviewRoot::processFolder(), own / "qel" / "QELFilePreviews");
            EXPECT_EQ(modeOf(own), 0700u);
        } else {
            EXPECT_THROW((void)ChatPreviewRoot::processFolder(), std::system_error);
            // Nothing was changed to make it fit.
            if (fs::is_directory(own) && !fs::is_symlink(own)) {
                // Reached by the 0777 and 0755 cases. is_directory follows links, hence the
                // separate link test in the condition, and a plain file has no folder mode to
                // compare.
                EXPECT_NE(modeOf(own), 0700u);
            }
        }
    }
    fs::remove_all(own);
}

TEST_F(PreviewFiles, CopiesOfOneNameNeverCollide) {
    const ChatPreviewRoot root(rootFolder());
    auto first = ChatPreviewFile::make(QByteArray("one"), QStringLiteral("отчёт.pdf"), root);
    auto second = ChatPreviewFile::make(QByteArray("two"), QStringLiteral("отчёт.pdf"), root);
    EXPECT_NE(first->directory(), second->directory());
    EXPECT_EQ(first->url().filename(), second->url().filename());
    EXPECT_EQ(first->url().parent_path(), first->directory());
    EXPECT_EQ(first->directory().parent_path(), rootFolder());
    EXPECT_EQ(first->directory().filename().string().size(), 36u);
    EXPECT_EQ(modeOf(first->directory()), 0700u);
    EXPECT_EQ(modeOf(first->url()), 0600u);
    // The path is taken out first, because after the reset there is no copy left to ask for it.
    const fs::path gone = first->directory();
    first.reset();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(contentOf(second->url()), "two");
}

TEST_F(PreviewFiles, NamesBecomeOneComponent) {
    const ChatPreviewRoot root(rootFolder());
    // Joined as it stands, "../../etc/passwd" would climb from the copy's folder past the root
    // into "qel"; ".." would name the root, and "/" leaves no name at all. Each still has to give
    // a regular file directly in the copy's folder.
    for (const QString& name : {QStringLiteral("../../etc/passwd"), QStringLiteral("a\\b\\c.txt"),
                                QStringLiteral(".."), QStringLiteral("/")}) {
        SCOPED_TRACE(name.toStdString());
        auto copy = ChatPreviewFile::make(QByteArray("x"), name, root);
        EXPECT_EQ(copy->url().parent_path(), copy->directory());
        EXPECT_NE(copy->url().filename(), "..");
        EXPECT_TRUE(fs::is_regular_file(copy->url()));
    }
}

TEST_F(PreviewFiles, EmptyCopyHasAFolderAndNoFile) {
    const ChatPreviewRoot root(rootFolder());
    // Without bytes, make() prepares the folder and settles the path, and the file is left for
    // someone else to write. The folder still goes with the last holder, whether or not a file
    // came.
    auto copy = ChatPreviewFile::make(QStringLiteral("a.txt"), root);
    EXPECT_TRUE(fs::is_directory(copy->directory()));
    EXPECT_FALSE(fs::exists(copy->url()));
    const fs::path folder = copy->directory();
    copy.reset();
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PreviewFiles, FailedWriteLeavesNothing) {
    const ChatPreviewRoot root(rootFolder());
    // Files may not grow past 4 bytes for a moment: the write fails.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // SIGXFSZ ends the process by default; once it is ignored, a write past the limit fails with
    // an error the code can report.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit goes down. The hard limit stays, so an unprivileged process can raise
    // the soft one again afterwards.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The text has 14 bytes, so up to 4 may reach the file before the failure. The check is an
    // EXPECT and not an ASSERT, so the process-wide limit and signal handler are put back even
    // when it fails.
    EXPECT_THROW(ChatPreviewFile::make(QByteArray("more than four"), QStringLiteral("a.txt"), root), std::system_error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    // The copy's own folder has to go as well as the partly written file.
    EXPECT_TRUE(fs::is_empty(rootFolder()));
}

TEST_F(PreviewFiles, SavedCopiesMoveToTheChosenPlace) {
    const ChatPreviewRoot root(rootFolder());
    auto copy = ChatPreviewFile::make(QByteArray("saved bytes"), QStringLiteral("a.txt"), root);
    const fs::path target = base() / "chosen.txt";
    // The target already exists, so the move has to replace it rather than refuse.
    std::ofstream(target) << "older";
    chatMoveSaved(copy->url(), target);
    EXPECT_EQ(contentOf(target), "saved bytes");
    EXPECT_FALSE(fs::exists(copy->url()));
    // The first move took the source away, so a second one has nothing to move and must report
    // that.
    EXPECT_THROW(chatMoveSaved(copy->url(), base() / "again.txt"), std::system_error);
}

// The disk's steps, recorded by the names they touch; `otherVolume` makes
// the first rename find the two on different file systems.
class RecordingSaveDisk final : public ChatSaveDisk {
public:
    void syncFile(const fs::path& file) override {
        // Each step is logged before it is handed to the real disk, so a step that throws still
        // shows in the log.
        log.push_back("sync " + name(file));
        chatSystemSaveDisk().syncFile(file);
    }
    bool rename(const fs::path& from, const fs::path& to) override {
        log.push_back("rename " + name(from) + " " + name(to));
        // Works once: false reports different file systems, and clearing the flag lets the later
        // rename of the part file go through to the real disk.
        if (otherVolume) {
            otherVolume = false;
            return false;
        }
        return chatSystemSaveDisk().rename(from, to);
    }
    void syncFolder(const fs::path& folder) override {
        log.push_back("sync folder " + name(folder));
        chatSystemSaveDisk().syncFolder(folder);
    }
    void copy(const fs::path& from, const fs::path& to) override {
        log.push_back("copy " + name(from) + " " + name(to));
        chatSystemSaveDisk().copy(from, to);
    }
    void remove(const fs::path& file) noexcept override {
        log.push_back("remove " + name(file));
        chatSystemSaveDisk().remove(file);
    }

    bool otherVolume = false;
    std::vector<std::string> log;

private:
    // Any name that begins with a dot and ends in ".part" is logged as "part", so the expected
    // steps need not know what stands between; "a.txt" is logged unchanged.
    static std::string name(const fs::path& path) {
        const std::string n = path.filename().string();
        return n.starts_with(".") && n.ends_with(".part") ? "part" : n;
    }
};

// A saved copy is on the device before it is renamed into place, and the
// folder's new entry after: a power loss leaves the old file or the whole
// new one, never an empty one.
TEST_F(PreviewFiles, SavedCopiesAreFlushedBeforeAndAfterTheirRename) {
    const ChatPreviewRoot root(rootFolder());
    // A folder of its own, so that the count of entries below sees only what the save leaves
    // there.
    const fs::path chosen = base() / "chosen";
    fs::create_directory(chosen);
    const struct {
        const char* name;
        bool otherVolume;
        std::vector<std::string> steps;
    } cases[] = {
        {"one file system", false, {"sync a.txt", "rename a.txt saved.txt", "sync folder chosen"}},
        {"another file system",
         true,
         {"sync a.txt", "rename a.txt saved.txt", "copy a.txt part", "sync part", "rename part saved.txt",
          "sync folder chosen", "remove a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto copy = ChatPreviewFile::make(QByteArray("saved bytes"), QStringLiteral("a.txt"), root);
        RecordingSaveDisk disk;
        disk.otherVolume = c.otherVolume;
        chatMoveSaved(copy->url(), chosen / "saved.txt", disk);
        // In the second case the refused rename is followed by a copy to a part file, which is
        // flushed before it takes the final name. The source is removed last, after the folder is
        // flushed, so a complete copy exists at every step.
        EXPECT_EQ(disk.log, c.steps);
        EXPECT_EQ(contentOf(chosen / "saved.txt"), "saved bytes");
        EXPECT_FALSE(fs::exists(copy->url()));
        // One entry means saved.txt alone: the second case replaces the first one's file and
        // leaves no part file beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(chosen), fs::directory_iterator()), 1);
    }
}

TEST_F(PreviewFiles, SystemPreviewGoesByContentNotName) {
    const ChatPreviewRoot root(rootFolder());
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* file;
        ChatPreviewKind kind;
    } cases[] = {
        {"text named like a picture", "just some words\n", "photo.jpg", ChatPreviewKind::text},
        {"picture named like text", test::encoded(test::gradient(20, 10), "png"), "notes.txt", ChatPreviewKind::picture},
        {"pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n", "a.bin", ChatPreviewKind::pdf},
        {"program", QByteArray::fromHex("7f454c4602010100000000000000000002003e00"), "run.txt", ChatPreviewKind::none},
        {"picture declaring too many pixels", test::monoPNG(30000, 30000, false), "big.png", ChatPreviewKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto copy = ChatPreviewFile::make(c.bytes, QString::fromUtf8(c.file), root);
        EXPECT_EQ(ChatSystemPreview::kindOf(copy->url()), c.kind);
    }
}

// A one-page PDF written by hand (the reader rebuilds the cross-reference).
QByteArray tinyPDF() {
    return QByteArray(
        "%PDF-1.4\n"
        "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >> endobj\n"
        "4 0 obj << /Length 35 >> stream\n0 0 1 rg 20 20 160 60 re f\nendstream endobj\n"
        "trailer << /Root 1 0 R >>\n%%EOF\n");
}

TEST_F(PreviewFiles, FilePreviewLoadsOffTheMainThread) {
    const ChatPreviewRoot root(rootFolder());
    ChatFilePreview text(ChatPreviewFile::make(QByteArray("первая строка\nвторая\n"), QStringLiteral("a.txt"), root));
    ChatFilePreview pdf(ChatPreviewFile::make(tinyPDF(), QStringLiteral("b.pdf"), root));
    EXPECT_EQ(text.kind(), QStringLiteral("text"));
    EXPECT_EQ(pdf.kind(), QStringLiteral("pdf"));
    EXPECT_TRUE(pdf.loading());
    // This waits only for the pool's work; the events drained next bring the results to the
    // objects on this thread. The text and the page are read only after both.
    QThreadPool::globalInstance()->waitForDone();
    test::drainEvents();
    EXPECT_EQ(text.text(), QStringLiteral("первая строка\nвторая\n"));
    EXPECT_FALSE(pdf.loading());
    EXPECT_EQ(pdf.pageCount(), 1);
    // Fatal on failure, since the size and pixel checks below mean nothing on a null picture.
    ASSERT_FALSE(pdf.picture().isNull());
    // 200 × 100 points at 144 dpi; the middle is the filled blue box.
    EXPECT_EQ(pdf.picture().size(), QSize(400, 200));
    // 144 dpi is 2 pixels per point, so pixel (200, 100) is point (100, 50), inside the box that
    // runs from 20 to 180 across and from 20 to 80 up.
    EXPECT_EQ(pdf.picture().pixelColor(200, 100).blue(), 255);
    EXPECT_EQ(pdf.picture().pixelColor(200, 100).red(), 0);
}

}  // namespace
}  // namespace qel
