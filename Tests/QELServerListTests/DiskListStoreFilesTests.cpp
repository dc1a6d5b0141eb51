/*
 * Checks a store of named files in one directory against the real file system, with a new
 * temporary directory for each scenario. Most tests build the state they need with plain file
 * calls, run one or more store operations, then look at the result through the store or directly
 * on disk. Failures are turned into plain values, so a table can list an expected error code
 * beside an expected success. The last two tests cover replacement of an existing file, once when
 * the write is cut off and once while another thread reads it.
 */
#include "QELServerList/DiskListStoreFiles.h"
#include "QELServerList/ListStoreFileError.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace fs = std::filesystem;
using Code = ListStoreFileError::Code;

// Owns one new directory and deletes it with its contents at scope end. Declare it before the
// store that works in it, so that the store is destroyed first.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qel-list-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer; path_ can be set only after it has succeeded.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~Folder() {
        // The overload with an error code reports a failed removal without throwing, since an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets up files without going through the store under test. The stream creates no directories, so
// the parent must exist; its destructor flushes and closes the file before the caller goes on.
void put(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The failure a call ends with, or none when it succeeds.
std::optional<Code> failure(const std::function<void()>& call) {
    // Just the store's own error type is turned into a value. Another exception type passes
    // through and fails the test, so a stray filesystem error cannot pass for an expected code.
    try {
        call();
    } catch (const ListStoreFileError& e) {
        return e.code();
    }
    return std::nullopt;
}

// Directory listings come in no fixed order, so names are sorted before they are compared with a
// literal list. The parameter is a copy, which leaves the caller's vector alone.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DiskListStoreFiles, WritesReadsListsAndRemovesWholeFiles) {
    Folder folder;
    // Neither "lists" nor "deep" exists yet: names() has to answer with an empty list, and the
    // first write has to create both levels.
    DiskListStoreFiles files(folder.path() / "lists" / "deep", ListFileProtection::complete);
    EXPECT_TRUE(files.names().empty());

    files.write("index", bytesOf("first"));
    files.write("revoked", bytesOf(""));
    files.write("index", bytesOf("second, longer than the first"));
    EXPECT_EQ(text(files.read("index")), "second, longer than the first");
    // An empty file is a valid value and differs from a missing one: this read returns no bytes,
    // while the read after remove() below ends with Code::missing.
    EXPECT_TRUE(files.read("revoked").empty());
    EXPECT_EQ(sorted(files.names()), (std::vector<std::string>{"index", "revoked"}));

    files.remove("index");
    EXPECT_EQ(failure([&] { files.read("index"); }), Code::missing);
    EXPECT_EQ(files.names(), std::vector<std::string>{"revoked"});
}

// What each operation reports in the situations callers meet.
TEST(DiskListStoreFiles, ReportsOnlyMissingOrUnavailable) {
    // One situation: setUp shapes the disk before the store is constructed, call runs the
    // operation, and expected is empty when the call must succeed.
    struct Case {
        const char* name;
        // Prepares the folder; the store's directory is folder / "store".
        std::function<void(const fs::path& folder)> setUp;
        std::function<void(DiskListStoreFiles&)> call;
        std::optional<Code> expected;
    };
    const auto none = [](const fs::path&) {};
    const auto storeIsAFile = [](const fs::path& folder) { put(folder / "store", "not a folder"); };
    const Case cases[] = {
        {"read of a name never written", none, [](DiskListStoreFiles& f) { f.read("index"); }, Code::missing},
        {"read in a folder that is a file", storeIsAFile, [](DiskListStoreFiles& f) { f.read("index"); },
         Code::unavailable},
        {"read of a directory", [](const fs::path& folder) { fs::create_directories(folder / "store" / "index"); },
         [](DiskListStoreFiles& f) { f.read("index"); }, Code::unavailable},
        {"write where the folder's path is a file", storeIsAFile,
         [](DiskListStoreFiles& f) { f.write("index", bytesOf("x")); }, Code::unavailable},
        {"write over a directory of that name",
         [](const fs::path& folder) { fs::create_directories(folder / "store" / "index" / "inner"); },
         [](DiskListStoreFiles& f) { f.write("index", bytesOf("x")); }, Code::unavailable},
        {"remove of a name that does not exist", none, [](DiskListStoreFiles& f) { f.remove("index"); },
         std::nullopt},
        {"remove twice",
         [](const fs::path& folder) {
             // put() cannot create the store's directory, so it is made first.
             fs::create_directories(folder / "store");
             put(folder / "store" / "index", "x");
         },
         [](DiskListStoreFiles& f) {
             f.remove("index");
             // The second call finds nothing left to delete and must still succeed, so callers may
             // repeat a removal.
             f.remove("index");
         },
         std::nullopt},
        {"remove in a folder that is a file", storeIsAFile, [](DiskListStoreFiles& f) { f.remove("index"); },
         Code::unavailable},
        {"names of a folder that does not exist", none,
         [](DiskListStoreFiles& f) { EXPECT_TRUE(f.names().empty()); }, std::nullopt},
        {"names of a folder that is a file", storeIsAFile, [](DiskListStoreFiles& f) { f.names(); },
         Code::unavailable},
        {"a name with a separator", none, [](DiskListStoreFiles& f) { f.write("../escaped", bytesOf("x")); },
         Code::unavailable},
        {"the parent's name", none, [](DiskListStoreFiles& f) { f.read(".."); }, Code::unavailable},
        {"an empty name", none, [](DiskListStoreFiles& f) { f.remove(""); }, Code::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row keeps what one case leaves behind out of the next.
        Folder folder;
        c.setUp(folder.path());
        DiskListStoreFiles files(folder.path() / "store", ListFileProtection::complete);
        EXPECT_EQ(failure([&] { c.call(files); }), c.expected);
        // From folder / "store", the name "../escaped" would resolve to this path. An error code
        // alone would not show that nothing was written there.
        EXPECT_FALSE(fs::exists(folder.path() / "escaped"));
    }
}

TEST(DiskListStoreFiles, ListsHiddenFilesAndFoldersUnfiltered) {
    Folder folder;
    fs::create_directories(folder.path() / "sub");
    put(folder.path() / ".hidden", "h");
    put(folder.path() / "plain", "p");
    DiskListStoreFiles files(folder.path(), ListFileProtection::noProtection);
    EXPECT_EQ(sorted(files.names()), (std::vector<std::string>{".hidden", "plain", "sub"}));
}

TEST(DiskListStoreFiles, RemovesADirectoryItemToo) {
    Folder folder;
    // The inner folder makes "index" non-empty, so removing it takes a recursive delete; a plain
    // unlink or rmdir would fail.
    fs::create_directories(folder.path() / "index" / "inner");
    DiskListStoreFiles files(folder.path(), ListFileProtection::complete);
    files.remove("index");
    EXPECT_FALSE(fs::exists(folder.path() / "index"));
}

// Every written file is owner-only and carries its class the way the chat
// store records protection.
TEST(DiskListStoreFiles, WrittenFilesAreOwnerOnlyAndCarryTheirClass) {
    struct Case {
        ListFileProtection protection;
        const char* recorded;
    };
    const Case cases[] = {
        {ListFileProtection::noProtection, "0"},
        {ListFileProtection::complete, "1"},
        {ListFileProtection::completeUnlessOpen, "2"},
        {ListFileProtection::completeUntilFirstUserAuthentication, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        Folder folder;
        DiskListStoreFiles files(folder.path(), c.protection);
        files.write("index", bytesOf("x"));
        const fs::path file = folder.path() / "index";
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also holds, leaving the permissions: read
        // and write for the owner, nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        char value[8] = {};
        const ssize_t n = ::getxattr(file.c_str(), "user.qel.protection", value, sizeof value);
        // errno must be read before another call can change it. Without user attributes the rest
        // of this row is skipped, but the permission check above has already run.
        if (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) continue;  // no user attributes here
        ASSERT_GT(n, 0);
        // The attribute is stored without a promise of a closing zero byte, so the string is built
        // from the returned length.
        EXPECT_EQ(std::string(value, static_cast<std::size_t>(n)), c.recorded);
    }
}

// A write that fails half-way (the file-size limit stops it) leaves the old
// bytes in place and no temporary file behind.
TEST(DiskListStoreFiles, AFailedWriteKeepsTheOldContent) {
    Folder folder;
    DiskListStoreFiles files(folder.path(), ListFileProtection::complete);
    files.write("index", bytesOf("old list"));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process. Ignored, it lets the oversized write fail with an
    // error the store can report, so this must come before the limit is lowered.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowering just the soft limit allows it to be raised again without privileges. At 4096 bytes,
    // the 65536-byte write below fails part-way and not at its start.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept and checked after the limit and the handler are restored, because both
    // apply to the whole process, including the test's own output.
    const std::optional<Code> result = failure([&] { files.write("index", Bytes(64 * 1024, 0x42)); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, Code::unavailable);
    EXPECT_EQ(text(files.read("index")), "old list");
    // names() does not filter, so a leftover temporary file would show up here beside "index".
    EXPECT_EQ(files.names(), std::vector<std::string>{"index"});
}

// A reader racing a writer that keeps replacing the file sees one whole
// version or the other, never a mixture or a truncated file.
TEST(DiskListStoreFiles, AReaderNeverSeesAHalfDoneReplacement) {
    Folder folder;
    DiskListStoreFiles files(folder.path(), ListFileProtection::complete);
    // The versions differ in both length and byte value, so a truncated or mixed read equals
    // neither of them.
    const Bytes a(200 * 1024, 'a');
    const Bytes b(300 * 1024, 'b');
    files.write("index", a);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The file starts as a, so round 0 writes b and the rounds alternate from there; each one
        // is a real change of content.
        for (int i = 0; i < 60; ++i) files.write("index", i % 2 == 0 ? b : a);
        done = true;
    });
    int reads = 0;
    int torn = 0;
    // Runs until the writer has finished and at least ten reads are done, so a writer that
    // finishes early still leaves some reads to judge.
    while (!done || reads < 10) {
        const Bytes seen = files.read("index");
        if (seen != a && seen != b) ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace qel
