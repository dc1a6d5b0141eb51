// The device's side of the groups page's files: a chosen file read whole
// (only a regular file), and a save that leaves exactly the bytes at the
// target and no copy behind.

#include "QELChatUI/Groups/GroupFileDisk.h"

#include "QELChatUI/Attachments/ChatPreviewFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace qel {
namespace {

namespace fs = std::filesystem;

class GroupFiles : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("qel-group-files-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    static Bytes contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(GroupFiles, ReadingTakesOnlyARegularFileWhole) {
    SystemGroupFileDisk disk;
    Bytes big(200'000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    {
        std::ofstream out(dir / "big.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    }
    { std::ofstream out(dir / "empty.bin", std::ios::binary); }
    using Outcome = GroupFileRead::Outcome;
    constexpr std::int64_t most = 33'554'432;
    EXPECT_EQ(SystemGroupFileDisk::readNow(dir / "big.bin", most), (GroupFileRead{Outcome::read, big}));
    EXPECT_EQ(SystemGroupFileDisk::readNow(dir / "empty.bin", most), (GroupFileRead{Outcome::read, {}}));
    EXPECT_EQ(SystemGroupFileDisk::readNow(dir / "missing.bin", most).outcome, Outcome::unreadable);
    EXPECT_EQ(SystemGroupFileDisk::readNow(dir, most).outcome, Outcome::unreadable);
    // Exactly at the limit is read; one byte more is refused.
    EXPECT_EQ(SystemGroupFileDisk::readNow(dir / "big.bin", 200'000), (GroupFileRead{Outcome::read, big}));
    EXPECT_EQ(SystemGroupFileDisk::readNow(dir / "big.bin", 199'999), (GroupFileRead{Outcome::tooLarge, {}}));
}

// A file far larger than memory is refused from its size, before anything
// is reserved or read.
TEST_F(GroupFiles, AHugeFileIsRefusedByItsSize) {
    const fs::path huge = dir / "huge.bin";
    { std::ofstream out(huge, std::ios::binary); }
    std::error_code error;
    fs::resize_file(huge, std::uintmax_t{1} << 46, error);  // 64 TiB, sparse
    if (error) fs::resize_file(huge, std::uintmax_t{1} << 36, error);  // 64 GiB where the file system stops sooner
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(SystemGroupFileDisk::readNow(huge, 33'554'432), (GroupFileRead{GroupFileRead::Outcome::tooLarge, {}}));
}

TEST_F(GroupFiles, SavingReplacesTheTargetAndLeavesNoCopy) {
    const ChatPreviewRoot root(dir / "qel" / "previews");
    SystemGroupFileDisk disk(&root);
    const fs::path target = dir / "saved.txt";
    {
        std::ofstream out(target, std::ios::binary);
        out << "older and longer contents";
    }
    ASSERT_TRUE(disk.save(Bytes{'n', 'e', 'w'}, ".bashrc", target));
    EXPECT_EQ(contents(target), (Bytes{'n', 'e', 'w'}));
    EXPECT_TRUE(fs::is_empty(root.path()));
    // Nothing lands beside the preview root under the copy's name.
    EXPECT_FALSE(fs::exists(dir / "qel" / ".bashrc"));
    // A target in a folder that is not there: false, nothing left over.
    EXPECT_FALSE(disk.save(Bytes{1}, "x.bin", dir / "no" / "such" / "x.bin"));
    EXPECT_TRUE(fs::is_empty(root.path()));
}

}  // namespace
}  // namespace qel
