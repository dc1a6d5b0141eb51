#pragma once

// One running app per user and data folder. The first start holds an
// exclusive lock on a file in the data folder (the kernel drops it when that
// process ends, so a crashed app never blocks the next start) and listens on
// a local socket only its user may reach. A later start that finds the lock
// held asks the first, over that socket, to bring its window to the front
// and then ends, having opened none of the account's data. Both ends of
// that socket talk only to a process of the same user.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>
#include <unistd.h>

class QLocalServer;

namespace qel {

// The exclusive hold on one data folder, kept until the object is destroyed.
class StartLock {
public:
    virtual ~StartLock() = default;
    // Takes the lock without waiting; false when another process holds it.
    // Throws std::system_error when the lock file cannot be opened.
    virtual bool tryTake() = 0;
    // The process id the holder wrote into the lock, when one can be read.
    virtual std::optional<long> holder() const = 0;
};

// The line from a later start to the first.
class StartLine {
public:
    virtual ~StartLine() = default;
    // The first start: answers every later start's request on the calling
    // thread's event loop, calling onRaise for each. False when it cannot
    // listen (later starts then end with the unanswered failure).
    virtual bool listen(std::function<void()> onRaise) = 0;
    // A later start: asks the first to raise its window; true once the first
    // confirmed, false when no confirmation came within `bound`.
    virtual bool askRaise(std::chrono::milliseconds bound) = 0;
};

// The lock file: "qel-chat.lock" in the data folder, made 0600, holding the
// pid of the start that took it.
class FileStartLock final : public StartLock {
public:
    explicit FileStartLock(std::filesystem::path file);
    ~FileStartLock() override;
    FileStartLock(const FileStartLock&) = delete;
    FileStartLock& operator=(const FileStartLock&) = delete;
    bool tryTake() override;
    std::optional<long> holder() const override;

private:
    std::filesystem::path file_;
    int descriptor_ = -1;
};

// A Unix socket at a path (QLocalServer with user-only access). The request
// is the line "raise", the confirmation the line "raised". Each end reads
// the other's user from the socket (SO_PEERCRED) and talks only to `peer`,
// this process's own user unless told: in a folder other users may write,
// another user's socket under the same name never answers for the app.
class LocalSocketStartLine final : public StartLine {
public:
    explicit LocalSocketStartLine(std::string path, uid_t peer = ::geteuid());
    ~LocalSocketStartLine() override;
    bool listen(std::function<void()> onRaise) override;
    bool askRaise(std::chrono::milliseconds bound) override;

private:
    std::string path_;
    uid_t peer_;
    std::unique_ptr<QLocalServer> server_;
};

class ChatSingleStart {
public:
    enum class Outcome {
        first,       // this start holds the data folder and runs the app
        raised,      // the first start raised its window: end with status 0
        unanswered,  // the lock is held but its holder did not answer in time
    };

    // How long a later start waits for the first's confirmation.
    static constexpr std::chrono::milliseconds answerBound{5000};
    static constexpr const char* lockName = "qel-chat.lock";

    ChatSingleStart(std::unique_ptr<StartLock> lock, std::unique_ptr<StartLine> line,
                    std::chrono::milliseconds bound = answerBound);

    // Takes the data folder or asks its holder to raise its window. The first
    // start listens afterwards and calls onRaise for each later start.
    Outcome claim(std::function<void()> onRaise);
    // Whether the first start could listen for later starts.
    bool listening() const noexcept { return listening_; }
    const StartLock& lock() const noexcept { return *lock_; }

    // The guard of a data folder (made 0700 when missing): the lock in it and
    // the socket in the user's runtime folder when that is the user's own
    // (see `socketPath`), else beside the lock.
    static ChatSingleStart forFolder(const std::filesystem::path& data, const char* runtime);
    // Where the socket of a data folder lies: "qel-chat-<hash of the folder>.sock"
    // in the runtime folder when it is an absolute path to a folder of this
    // process's user with mode 0700, else "qel-chat.sock" in the data folder.
    static std::string socketPath(const std::filesystem::path& data, const char* runtime);
    // Whether `runtime` is such a folder.
    static bool ownRuntimeFolder(const char* runtime);

private:
    std::unique_ptr<StartLock> lock_;
    std::unique_ptr<StartLine> line_;
    std::chrono::milliseconds bound_;
    bool listening_ = false;
};

}  // namespace qel
