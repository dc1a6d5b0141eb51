#include "QELMessaging/NotificationLoginPreference.h"
#include "QELServerList/ListStoreFileError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qel {
namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qel-pref-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records the directory marks and can refuse one of them.
class Attributes final : public ChatFileAttributes {
public:
    enum class Refuse { nothing, protection, backup };
    explicit Attributes(Refuse refuse = Refuse::nothing) : refuse_(refuse) {}
    void apply(ChatFileProtection protection, const fs::path& item) override {
        if (refuse_ == Refuse::protection) throw std::runtime_error("protection refused");
        protected_.emplace_back(item, protection);
    }
    void excludeFromBackup(const fs::path& item) override {
        if (refuse_ == Refuse::backup) throw std::runtime_error("backup refused");
        excluded_.push_back(item);
    }
    std::vector<std::pair<fs::path, ChatFileProtection>> protected_;
    std::vector<fs::path> excluded_;

private:
    Refuse refuse_;
};

TEST(NotificationLoginPreference, ReadsOnOnlyForALoneOne) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        bool on;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty file", "", false},
        {"one", "1", true},
        {"zero", "0", false},
        {"one and a line feed", "1\n", false},
        {"one and more", "1111", false},
        {"another byte", "y", false},
        {"a nul byte", std::string(1, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const fs::path directory = folder.path() / NotificationLoginPreference::directoryName;
        if (c.file) put(directory / NotificationLoginPreference::fileName, *c.file);
        EXPECT_EQ(NotificationLoginPreference(directory).read(), c.on);
    }
}

TEST(NotificationLoginPreference, AFolderWhereTheFileShouldBeReadsOff) {
    Folder folder;
    fs::create_directories(folder.path() / NotificationLoginPreference::fileName);
    EXPECT_FALSE(NotificationLoginPreference(folder.path()).read());
}

// A named pipe in the file's place answers off at once, with or without a
// writer, and through a link too: nothing waits for somebody to write. The
// read runs on a thread of its own so that one that waits fails here
// instead of hanging the tests; the pipe's writer side is opened only after
// the answer was checked, to let such a read go.
TEST(NotificationLoginPreference, APipeWhereTheFileShouldBeReadsOffAtOnce) {
    struct Case {
        const char* name;
        bool linked;     // the file is a link to the pipe
        bool writerOne;  // a writer holds the pipe open with a "1" in it
    };
    const Case cases[] = {
        {"a pipe nobody writes", false, false},
        {"a pipe holding a one", false, true},
        {"a link to a pipe", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const fs::path pipe = folder.path() / (c.linked ? "elsewhere" : NotificationLoginPreference::fileName);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        if (c.linked) fs::create_symlink(pipe, folder.path() / NotificationLoginPreference::fileName);
        int writer = -1;
        if (c.writerOne) {
            // Read and write at once: opening so never waits for the other side.
            writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, "1", 1), 1);
        }
        std::promise<bool> answered;
        std::future<bool> answer = answered.get_future();
        std::thread reading([&] { answered.set_value(NotificationLoginPreference(folder.path()).read()); });
        const bool returned = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the read waits for a writer";
        // Lets a waiting read go: its writer comes and leaves.
        if (writer >= 0) ::close(writer);
        const int late = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (late >= 0) ::close(late);
        reading.join();
        EXPECT_FALSE(answer.get());
    }
}

TEST(NotificationLoginPreference, SavesOneByteAndReadsItBack) {
    Folder folder;
    const fs::path directory = NotificationLoginPreference::folder(folder.path() / "support");
    EXPECT_EQ(directory, folder.path() / "support" / "qel-notifications");
    const fs::path file = directory / "show-login";
    auto attributes = std::make_shared<Attributes>();
    NotificationLoginPreference preference(directory, attributes);
    EXPECT_FALSE(preference.read());

    preference.set(true);
    EXPECT_EQ(contents(file), "1");
    EXPECT_TRUE(preference.read());
    preference.set(true);
    EXPECT_EQ(contents(file), "1") << "saving the same value twice leaves one byte";
    preference.set(false);
    EXPECT_EQ(contents(file), "0");
    EXPECT_FALSE(preference.read());

    ASSERT_FALSE(attributes->protected_.empty());
    EXPECT_EQ(attributes->protected_.front(),
              std::make_pair(directory, ChatFileProtection::completeUntilFirstUserAuthentication));
    ASSERT_FALSE(attributes->excluded_.empty());
    EXPECT_EQ(attributes->excluded_.front(), directory);
}

// On the disk the folder is owner-only and marked; the file carries the
// same class.
TEST(NotificationLoginPreference, TheDiskMarksFolderAndFile) {
    Folder folder;
    const fs::path directory = folder.path() / "qel-notifications";
    NotificationLoginPreference(directory).set(true);
    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((directory / "show-login").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    char value[8] = {};
    const ssize_t n = ::getxattr(directory.c_str(), "user.qel.nobackup", value, sizeof value);
    if (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) GTEST_SKIP() << "no user attributes here";
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "1");
    const ssize_t m = ::getxattr((directory / "show-login").c_str(), "user.qel.protection", value, sizeof value);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(m, 0))), "3");
}

// The first failing step ends the save with its own error, and the file
// keeps what it held.
TEST(NotificationLoginPreference, AFailedSaveThrowsAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        Attributes::Refuse refuse;
        bool blockFolder;  // the folder's path is taken by a file
    };
    const Case cases[] = {
        {"the folder cannot be made", Attributes::Refuse::nothing, true},
        {"the folder cannot be protected", Attributes::Refuse::protection, false},
        {"the folder cannot be excluded from backups", Attributes::Refuse::backup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const fs::path directory = folder.path() / "qel-notifications";
        if (c.blockFolder) {
            put(folder.path() / "qel-notifications", "a file");
        } else {
            put(directory / "show-login", "1");
        }
        NotificationLoginPreference preference(directory, std::make_shared<Attributes>(c.refuse));
        EXPECT_ANY_THROW(preference.set(false));
        if (c.blockFolder) {
            EXPECT_EQ(contents(folder.path() / "qel-notifications"), "a file");
        } else {
            EXPECT_EQ(contents(directory / "show-login"), "1");
            EXPECT_TRUE(preference.read());
        }
    }
}

// The last step's failure is the store's: a folder in place of the file.
TEST(NotificationLoginPreference, AFailedWriteIsUnavailable) {
    Folder folder;
    fs::create_directories(folder.path() / "show-login" / "inner");
    NotificationLoginPreference preference(folder.path(), std::make_shared<Attributes>());
    try {
        preference.set(true);
        ADD_FAILURE() << "saved over a folder";
    } catch (const ListStoreFileError& e) {
        EXPECT_EQ(e.code(), ListStoreFileError::Code::unavailable);
    }
    EXPECT_FALSE(preference.read());
}

}  // namespace
}  // namespace qel
