/*
 * Runs DiskBlobFiles against a real temporary folder. One test offers it names that isBlobName
 * accepts or refuses; the other follows a blob from create through write, sync and read to remove,
 * with stray entries placed beside it. Refusals arrive as std::runtime_error, so callers have to
 * expect exceptions.
 */
#include "Blobs/BlobFiles.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace qel::stand {
namespace {

const std::string kName = "0123456789abcdef0123456789abcdef";

TEST(BlobFilesTest, OnlyBlobNamesMakePaths) {
    // The names with dots or a slash are 32 characters long, so it is their characters, not their
    // length, that must get them refused.
    const struct {
        const char* name;
        bool blob;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"../3456789abcdef0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde/", false},
        {"", false},
    };
    TempDirectory directory;
    DiskBlobFiles files(directory.path() / "blobs");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isBlobName(c.name), c.blob);
        if (!c.blob) {
            EXPECT_THROW(files.create(c.name), std::runtime_error);
            EXPECT_THROW(files.remove(c.name), std::runtime_error);
        }
    }
    EXPECT_TRUE(files.names().empty());
}

TEST(BlobFilesTest, BytesLandAtTheirOffsetsAndReadsStopAtTheEnd) {
    TempDirectory directory;
    const auto folder = directory.path() / "blobs";
    DiskBlobFiles files(folder);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // The constructor makes the folder, open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    files.create(kName);
    EXPECT_THROW(files.create(kName), std::runtime_error);
    files.write(kName, 0, "hello ");
    files.write(kName, 6, "world");
    files.sync(kName);
    EXPECT_EQ(files.read(kName, 0, 11), "hello world");
    EXPECT_EQ(files.read(kName, 6, 100), "world");
    // Eleven bytes are written, so offset 11 is the end: a read there gives nothing rather than
    // throwing.
    EXPECT_EQ(files.read(kName, 11, 5), "");
    // Written again over bytes past a stop, as a repeated write does.
    files.write(kName, 6, "there");
    EXPECT_EQ(files.read(kName, 0, 11), "hello there");

    // Other files, links and folders there are not blobs.
    const std::string other = "fedcba9876543210fedcba9876543210";
    std::ofstream(folder / "notes.txt") << "x";
    // The link has a valid blob name and a real blob behind it, so the kind of entry is what must
    // keep it out.
    std::filesystem::create_symlink(folder / kName, folder / other);
    std::filesystem::create_directory(folder / "00000000000000000000000000000000");
    EXPECT_EQ(files.names(), std::vector<std::string>{kName});
    EXPECT_THROW(files.read(other, 0, 1), std::runtime_error);  // never through a link

    files.remove(kName);
    // Removing twice is allowed, while reading a removed blob is an error.
    EXPECT_NO_THROW(files.remove(kName));
    EXPECT_THROW(files.read(kName, 0, 1), std::runtime_error);
    EXPECT_TRUE(files.names().empty());
}

}  // namespace
}  // namespace qel::stand
