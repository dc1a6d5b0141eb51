/*
 * Runs createPrivateDirectories inside a fresh temporary folder and reads the resulting modes back
 * with stat. The umask is changed for the calls and put back before the checks.
 */
#include "QELWire/PrivateFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qel {
namespace {

// Gives only the permission bits; the file type bits of st_mode are masked off.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Every folder made is owner-only whatever the umask; one already there
// keeps its mode; a path through a file is refused.
TEST(PrivateFolders, NewFoldersAreOwnerOnly) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-folders-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern itself, so root has to be built after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path root(pattern);
    ::chmod(root.c_str(), 0755);
    // Under umask 022 a plain mkdir with 0777 gives 0755, so 0700 can't come from the umask. The
    // setting belongs to the whole process, hence the restore.
    const mode_t before = ::umask(022);
    const std::filesystem::path deep = root / "a" / "b" / "c";
    createPrivateDirectories(deep);
    createPrivateDirectories(deep);  // already there
    ::umask(before);
    EXPECT_EQ(modeOf(root), 0755u);
    for (const auto& folder : {root / "a", root / "a" / "b", deep}) EXPECT_EQ(modeOf(folder), 0700u) << folder;
    const std::filesystem::path file = root / "file";
    { std::ofstream(file.string()) << "x"; }
    EXPECT_THROW(createPrivateDirectories(file / "below"), std::filesystem::filesystem_error);
    EXPECT_THROW(createPrivateDirectories(file), std::filesystem::filesystem_error);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qel
