// The single-start guard over real lock files and Unix sockets in a temporary
// folder. A later start blocks while it asks, so it runs on a thread of its
// own while this thread's event loop plays the first start.
#include "QELChatUI/Shell/ChatSingleStart.h"

#include "QtWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class SingleStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        data_ = fs::path(root_.path().toStdString()) / "share" / "qel";
        runtime_ = root_.path().toStdString() + "/run";
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    }

    // `peer`: the user the start talks to over its socket.
    ChatSingleStart guard(std::chrono::milliseconds bound = ChatSingleStart::answerBound,
                          uid_t peer = ::geteuid()) const {
        fs::create_directories(data_);
        return ChatSingleStart(std::make_unique<FileStartLock>(data_ / ChatSingleStart::lockName),
                               std::make_unique<LocalSocketStartLine>(socket(), peer), bound);
    }
    std::string socket() const { return ChatSingleStart::socketPath(data_, runtime_.c_str()); }

    // A later start on a thread of its own, while this thread's event loop
    // runs; how it ended and how often it was itself asked to raise.
    ChatSingleStart::Outcome laterStart(int& itsRaises, bool serveEvents = true, uid_t peer = ::geteuid()) {
        auto later = std::async(std::launch::async, [this, &itsRaises, peer] {
            ChatSingleStart start = guard(300ms, peer);
            return start.claim([&itsRaises] { ++itsRaises; });
        });
        if (serveEvents) {
            EXPECT_TRUE(test::waitUntil([&later] { return later.wait_for(0s) == std::future_status::ready; }));
        }
        return later.get();
    }

    QTemporaryDir root_;
    fs::path data_;
    std::string runtime_;
};

mode_t modeOf(const std::string& path) {
    struct stat facts {};
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
    return facts.st_mode;
}

}  // namespace

TEST_F(SingleStartTest, TheFirstTakesTheFolderAndEachLaterStartRaisesIt) {
    int raises = 0;
    ChatSingleStart first = guard();
    ASSERT_EQ(first.claim([&raises] { ++raises; }), ChatSingleStart::Outcome::first);
    EXPECT_TRUE(first.listening());
    EXPECT_EQ(first.lock().holder(), ::getpid());
    // The lock and the socket are the user's alone.
    EXPECT_EQ(modeOf((data_ / ChatSingleStart::lockName).string()) & 0777, 0600u);
    EXPECT_TRUE(S_ISSOCK(modeOf(socket())));
    EXPECT_EQ(modeOf(socket()) & 077, 0u);

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        int itsRaises = 0;
        EXPECT_EQ(laterStart(itsRaises), ChatSingleStart::Outcome::raised);
        test::drainEvents();
        EXPECT_EQ(raises, start);
        EXPECT_EQ(itsRaises, 0);
    }
    // The lock keeps the first's pid: no later start wrote its own.
    EXPECT_EQ(first.lock().holder(), ::getpid());
}

TEST_F(SingleStartTest, AnEndedFirstLeavesTheFolderToTheNextStart) {
    {
        ChatSingleStart first = guard();
        ASSERT_EQ(first.claim([] {}), ChatSingleStart::Outcome::first);
    }
    int raises = 0;
    ChatSingleStart next = guard();
    EXPECT_EQ(next.claim([&raises] { ++raises; }), ChatSingleStart::Outcome::first);
    EXPECT_TRUE(next.listening());
    int itsRaises = 0;
    EXPECT_EQ(laterStart(itsRaises), ChatSingleStart::Outcome::raised);
    test::drainEvents();
    EXPECT_EQ(raises, 1);
}

TEST_F(SingleStartTest, ACrashedFirstsLockAndSocketDoNotBlock) {
    fs::create_directories(data_);
    const std::string lockFile = (data_ / ChatSingleStart::lockName).string();
    const std::string socketFile = socket();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketFile.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketFile.c_str(), socketFile.size() + 1);
    // A child takes the lock, listens and dies without cleaning up (only
    // system calls after the fork).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(2);
        if (::write(fd, "1\n", 2) != 2) ::_exit(3);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(fs::exists(lockFile));
    ASSERT_TRUE(S_ISSOCK(modeOf(socketFile)));

    int raises = 0;
    ChatSingleStart next = guard();
    ASSERT_EQ(next.claim([&raises] { ++raises; }), ChatSingleStart::Outcome::first);
    EXPECT_TRUE(next.listening());
    EXPECT_EQ(next.lock().holder(), ::getpid());
    int itsRaises = 0;
    EXPECT_EQ(laterStart(itsRaises), ChatSingleStart::Outcome::raised);
    test::drainEvents();
    EXPECT_EQ(raises, 1);
}

TEST_F(SingleStartTest, AHolderThatDoesNotAnswerEndsTheLaterStartWithinItsBound) {
    const struct {
        const char* name;
        bool listens;
    } cases[] = {
        // Its event loop is stuck: the system takes the connection and the
        // request, but no answer comes.
        {"a hung first", true},
        // It holds the lock and has no socket at all.
        {"a first that never listens", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(data_);
        int raises = 0;
        std::optional<ChatSingleStart> first;
        std::optional<FileStartLock> held;
        if (c.listens) {
            first.emplace(guard());
            ASSERT_EQ(first->claim([&raises] { ++raises; }), ChatSingleStart::Outcome::first);
        } else {
            held.emplace(data_ / ChatSingleStart::lockName);
            ASSERT_TRUE(held->tryTake());
            ASSERT_FALSE(fs::exists(socket()));
        }
        int itsRaises = 0;
        EXPECT_EQ(laterStart(itsRaises, false), ChatSingleStart::Outcome::unanswered);
        EXPECT_EQ(itsRaises, 0);
        EXPECT_EQ(raises, 0);
        // The holder's pid stays readable for the later start's message.
        EXPECT_EQ(FileStartLock(data_ / ChatSingleStart::lockName).holder(), ::getpid());
    }
}

// Each end reads the other's user from the socket: a start pretending that
// the other end runs as another user stands for another user's process in a
// shared folder, which holds the socket's name or asks the first.
TEST_F(SingleStartTest, EachEndTalksOnlyToAProcessOfItsOwnUser) {
    const uid_t me = ::geteuid();
    const uid_t other = me + 1;
    const struct {
        const char* name;
        uid_t firstTalksTo;
        uid_t laterTalksTo;
    } cases[] = {
        // Another user's start asks the first to raise its window.
        {"the first is asked by another user", other, me},
        // Another user's socket answers "raised" to the user's start.
        {"the later start reaches another user's socket", me, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int raises = 0;
        {
            ChatSingleStart first = guard(ChatSingleStart::answerBound, c.firstTalksTo);
            ASSERT_EQ(first.claim([&raises] { ++raises; }), ChatSingleStart::Outcome::first);
            ASSERT_TRUE(first.listening());
            int itsRaises = 0;
            // Not told "raised": the later start ends with the holder named
            // instead of ending quietly having done nothing.
            EXPECT_EQ(laterStart(itsRaises, true, c.laterTalksTo), ChatSingleStart::Outcome::unanswered);
            test::drainEvents();
            EXPECT_EQ(raises, 0);
            EXPECT_EQ(itsRaises, 0);
        }
    }
}

// The socket goes into the runtime folder only when that folder is the
// user's alone; in any other (a shared one such as /tmp, another user's, or
// one the group may enter) it goes beside the lock in the data folder.
TEST_F(SingleStartTest, TheSocketGoesIntoTheRuntimeFolderOnlyWhenItIsTheUsersAlone) {
    const std::string base = root_.path().toStdString();
    const std::string beside = (fs::absolute(data_).lexically_normal() / "qel-chat.sock").string();
    const struct {
        const char* name;
        const char* folder;  // under the test's root; none for no folder at all
        mode_t mode;         // 0 for a plain file in its place
        bool anotherUsers;   // given to another user (only when this runs as root)
        bool taken;
    } cases[] = {
        {"the user's, 0700", "own", 0700, false, true},
        {"open to everyone to read", "readable", 0755, false, false},
        {"open to the group", "grouped", 0770, false, false},
        {"shared with the sticky bit", "shared", 01777, false, false},
        {"the user's, with the sticky bit", "sticky", 01700, false, false},
        {"missing", "missing", 0, false, false},
        {"a file", "file", 0, false, false},
        {"another user's, 0700", "theirs", 0700, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.anotherUsers && ::geteuid() != 0) continue;
        const std::string folder = base + "/" + c.folder;
        if (std::string_view(c.folder) == "file") {
            std::FILE* made = std::fopen(folder.c_str(), "w");
            ASSERT_NE(made, nullptr);
            std::fclose(made);
        } else if (c.mode != 0) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
            if (c.anotherUsers) {
                ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            }
        }
        EXPECT_EQ(ChatSingleStart::ownRuntimeFolder(folder.c_str()), c.taken);
        const std::string path = ChatSingleStart::socketPath(data_, folder.c_str());
        if (c.taken) {
            EXPECT_EQ(fs::path(path).parent_path().string(), folder);
        } else {
            EXPECT_EQ(path, beside);
        }
    }
    // A relative path or none is never taken.
    EXPECT_EQ(ChatSingleStart::socketPath(data_, "run"), beside);
    EXPECT_EQ(ChatSingleStart::socketPath(data_, nullptr), beside);
}

namespace {

// A lock whose takes answer in turn, and a line that answers as told.
struct ScriptedLock final : StartLock {
    std::vector<bool> takes;
    std::size_t tried = 0;
    bool tryTake() override { return tried < takes.size() && takes[tried++]; }
    std::optional<long> holder() const override { return std::nullopt; }
};
struct ScriptedLine final : StartLine {
    bool listens = true;
    bool answers = false;
    int listened = 0;
    std::vector<std::chrono::milliseconds> asked;
    bool listen(std::function<void()>) override {
        ++listened;
        return listens;
    }
    bool askRaise(std::chrono::milliseconds bound) override {
        asked.push_back(bound);
        return answers;
    }
};

}  // namespace

TEST(SingleStartClaim, WhoAsksWhoListensAndWhatTheStartDoes) {
    const struct {
        const char* name;
        std::vector<bool> takes;
        bool listens;
        bool answers;
        ChatSingleStart::Outcome outcome;
        std::size_t tried;
        std::size_t asked;
        int listened;
        bool listening;
    } cases[] = {
        {"the folder is free", {true}, true, false, ChatSingleStart::Outcome::first, 1, 0, 1, true},
        {"free, but the socket cannot be made", {true}, false, false, ChatSingleStart::Outcome::first, 1, 0, 1, false},
        {"held, and the holder raised its window", {false}, true, true, ChatSingleStart::Outcome::raised, 1, 1, 0, false},
        {"held by a holder that does not answer", {false, false}, true, false, ChatSingleStart::Outcome::unanswered, 2,
         1, 0, false},
        {"held by a holder that ended while asked", {false, true}, true, false, ChatSingleStart::Outcome::first, 2, 1, 1,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lock = std::make_unique<ScriptedLock>();
        lock->takes = c.takes;
        auto line = std::make_unique<ScriptedLine>();
        line->listens = c.listens;
        line->answers = c.answers;
        ScriptedLock& locked = *lock;
        ScriptedLine& lined = *line;
        ChatSingleStart start(std::move(lock), std::move(line), 1234ms);
        EXPECT_EQ(start.claim([] {}), c.outcome);
        EXPECT_EQ(locked.tried, c.tried);
        EXPECT_EQ(lined.asked.size(), c.asked);
        for (const auto bound : lined.asked) EXPECT_EQ(bound, 1234ms);
        EXPECT_EQ(lined.listened, c.listened);
        EXPECT_EQ(start.listening(), c.listening);
    }
}
