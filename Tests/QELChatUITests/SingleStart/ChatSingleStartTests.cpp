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
#include <string>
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

    ChatSingleStart guard(std::chrono::milliseconds bound = ChatSingleStart::answerBound) const {
        fs::create_directories(data_);
        return ChatSingleStart(std::make_unique<FileStartLock>(data_ / ChatSingleStart::lockName),
                               std::make_unique<LocalSocketStartLine>(socket()), bound);
    }
    std::string socket() const { return ChatSingleStart::socketPath(data_, runtime_.c_str()); }

    // A later start on a thread of its own, while this thread's event loop
    // runs; how it ended and how often it was itself asked to raise.
    ChatSingleStart::Outcome laterStart(int& itsRaises, bool serveEvents = true) {
        auto later = std::async(std::launch::async, [this, &itsRaises] {
            ChatSingleStart start = guard(300ms);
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
