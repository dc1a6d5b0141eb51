// The state folder of a real qel-stand process is its user's alone: the
// folder 0700 and no file in it open to the group or to others, whether the
// stand made it under an open umask or found it left open by an older run.

#include "StandProcess.h"
#include "TempDirectory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace qel::stand {
namespace {

using testing::StandProcess;

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "cannot stat " << path;
    return st.st_mode & 07777;
}

// The usual open umask while the stand starts (it inherits it), then the
// test's own again.
class OpenUmask {
public:
    OpenUmask() : saved_(::umask(022)) {}
    ~OpenUmask() { ::umask(saved_); }
    OpenUmask(const OpenUmask&) = delete;
    OpenUmask& operator=(const OpenUmask&) = delete;

private:
    mode_t saved_;
};

// Every file and folder under the state, with the folder itself, is the
// owner's only; the files the stand always writes are among them.
void expectPrivate(const std::filesystem::path& state) {
    EXPECT_EQ(modeOf(state), 0700u);
    std::vector<std::string> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state)) {
        if (entry.is_symlink()) continue;
        seen.push_back(entry.path().filename().string());
        EXPECT_EQ(modeOf(entry.path()) & 077, 0u) << entry.path() << " mode " << std::oct << modeOf(entry.path());
    }
    for (const char* name : {"stand.sqlite", "ca.pem", "ca.key", "leaf.pem", "leaf.key", "pin.txt"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
    }
}

TEST(StandStateFolder, AFolderTheStandMakesIsItsUsersAlone) {
    TempDirectory temp;
    const auto state = temp.path() / "qel-stand";
    OpenUmask open;
    StandProcess stand({"--speech-listen", "127.0.0.1:0"}, "127.0.0.1", state);
    ASSERT_GT(stand.port(), 0);
    expectPrivate(state);
}

TEST(StandStateFolder, AFolderLeftOpenByAnOlderRunIsClosed) {
    TempDirectory temp;
    const auto state = temp.path() / "qel-stand";
    std::filesystem::create_directories(state / "blobs");
    // What an older stand and its launcher left: an open folder, an open
    // database and log, and an open folder inside.
    for (const char* name : {"stand.sqlite", "stand.log"}) std::ofstream(state / name) << "";
    std::filesystem::permissions(state, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    std::filesystem::permissions(state / "blobs", std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    for (const char* name : {"stand.sqlite", "stand.log"}) {
        std::filesystem::permissions(state / name, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
    }
    OpenUmask open;
    StandProcess stand({}, "127.0.0.1", state);
    ASSERT_GT(stand.port(), 0);
    expectPrivate(state);
    EXPECT_EQ(modeOf(state / "stand.log"), 0600u);
    EXPECT_EQ(modeOf(state / "blobs"), 0700u);
}

// The empty folder a launcher made for it under an open umask.
TEST(StandStateFolder, AnEmptyFolderMadeForItIsClosed) {
    TempDirectory temp;
    const auto state = temp.path() / "qel-stand";
    std::filesystem::create_directories(state);
    std::filesystem::permissions(state, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    OpenUmask open;
    StandProcess stand({}, "127.0.0.1", state);
    ASSERT_GT(stand.port(), 0);
    expectPrivate(state);
}

// A --state naming a folder that is not the stand's (a home folder, say):
// the stand's own files in it are closed, everything else keeps its mode,
// the folder included.
TEST(StandStateFolder, AForeignFolderKeepsWhatIsNotTheStands) {
    TempDirectory temp;
    const auto home = temp.path() / "home";
    std::filesystem::create_directories(home / "Documents");
    std::ofstream(home / "notes.txt") << "mine";
    std::ofstream(home / "Documents" / "plan.txt") << "mine too";
    std::ofstream(home / "stand.log") << "";
    for (const auto& item : {home, home / "Documents"}) {
        std::filesystem::permissions(item, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    }
    for (const auto& item : {home / "notes.txt", home / "Documents" / "plan.txt", home / "stand.log"}) {
        std::filesystem::permissions(item, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
    }
    OpenUmask open;
    StandProcess stand({}, "127.0.0.1", home);
    ASSERT_GT(stand.port(), 0);
    EXPECT_EQ(modeOf(home), 0755u);
    EXPECT_EQ(modeOf(home / "Documents"), 0755u);
    EXPECT_EQ(modeOf(home / "notes.txt"), 0644u);
    EXPECT_EQ(modeOf(home / "Documents" / "plan.txt"), 0644u);
    EXPECT_EQ(modeOf(home / "stand.log"), 0600u);
    for (const char* name : {"stand.sqlite", "ca.key", "leaf.key", "pin.txt"}) {
        EXPECT_EQ(modeOf(home / name) & 077, 0u) << name;
    }
}

}  // namespace
}  // namespace qel::stand
