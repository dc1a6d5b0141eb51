#include "ChatSingleStart.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace fs = std::filesystem;

namespace {

constexpr char request[] = "raise\n";
constexpr qsizetype requestSize = sizeof request - 1;
constexpr char confirmation[] = "raised\n";
constexpr qsizetype confirmationSize = sizeof confirmation - 1;
// A later start tries to reach a first that took the lock but does not
// listen yet this often.
constexpr std::chrono::milliseconds retryPause{50};

[[noreturn]] void systemError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Whether the process at the other end of a connected Unix socket runs as
// `user`; false when the system does not say.
bool peerIs(qintptr descriptor, uid_t user) {
    if (descriptor < 0) return false;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer) {
        return false;
    }
    return peer.uid == user;
}

}  // namespace

FileStartLock::FileStartLock(fs::path file) : file_(std::move(file)) {}

FileStartLock::~FileStartLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool FileStartLock::tryTake() {
    if (descriptor_ < 0) {
        descriptor_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor_ < 0) systemError("open the start lock");
    }
    int result;
    do {
        result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK) return false;
        systemError("lock the start lock");
    }
    // The pid is for people and for the message of a start that got no
    // answer; the lock itself is the flock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(descriptor_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(descriptor_, pid.data(), pid.size(), 0);
    }
    return true;
}

std::optional<long> FileStartLock::holder() const {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0 || (*end != '\n' && *end != '\0')) return std::nullopt;
    return pid;
}

LocalSocketStartLine::LocalSocketStartLine(std::string path, uid_t peer) : path_(std::move(path)), peer_(peer) {}

LocalSocketStartLine::~LocalSocketStartLine() = default;

bool LocalSocketStartLine::listen(std::function<void()> onRaise) {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(path_);
    // Only the holder of the lock listens, so a socket left there is a
    // crashed start's.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        server_.reset();
        return false;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, peer = peer_, onRaise = std::move(onRaise)] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            // Another user's process is not answered, whatever it sends.
            if (!peerIs(socket->socketDescriptor(), peer)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onRaise] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > requestSize) socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(requestSize + 1);
                if (line == QByteArrayView(request, requestSize)) {
                    socket->write(confirmation, confirmationSize);
                    socket->flush();
                    onRaise();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool LocalSocketStartLine::askRaise(std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    const auto left = [&deadline] { return static_cast<int>(std::max<qint64>(0, deadline.remainingTime())); };
    const QString name = QString::fromStdString(path_);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(left())) {
            // A socket of another user's under this name is not the first
            // start: its answer would end this start having done nothing.
            if (!peerIs(socket.socketDescriptor(), peer_)) return false;
            socket.write(request, requestSize);
            QByteArray answer;
            while (!answer.contains('\n') && answer.size() <= confirmationSize) {
                if (socket.bytesToWrite() > 0) socket.waitForBytesWritten(left());
                if (!socket.waitForReadyRead(left())) break;
                answer += socket.readAll();
            }
            if (answer == QByteArrayView(confirmation, confirmationSize)) return true;
            // Answered otherwise, hung or gone: a first that is just ending
            // may be followed by a start of its own; this one does not wait.
            return false;
        }
        // Not listening yet (the first is starting) or not at all.
        if (deadline.hasExpired()) return false;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(retryPause.count(), left())));
        if (deadline.hasExpired()) return false;
    }
}

ChatSingleStart::ChatSingleStart(std::unique_ptr<StartLock> lock, std::unique_ptr<StartLine> line,
                                 std::chrono::milliseconds bound)
    : lock_(std::move(lock)), line_(std::move(line)), bound_(bound) {}

ChatSingleStart::Outcome ChatSingleStart::claim(std::function<void()> onRaise) {
    bool first = lock_->tryTake();
    if (!first) {
        if (line_->askRaise(bound_)) return Outcome::raised;
        // The holder may have ended meanwhile, leaving the folder free.
        first = lock_->tryTake();
        if (!first) return Outcome::unanswered;
    }
    listening_ = line_->listen(std::move(onRaise));
    return Outcome::first;
}

bool ChatSingleStart::ownRuntimeFolder(const char* runtime) {
    if (runtime == nullptr || runtime[0] != '/') return false;
    struct stat facts {};
    if (::stat(runtime, &facts) != 0) return false;
    return S_ISDIR(facts.st_mode) && facts.st_uid == ::geteuid() && (facts.st_mode & 07777) == 0700;
}

std::string ChatSingleStart::socketPath(const fs::path& data, const char* runtime) {
    const fs::path folder = fs::absolute(data).lexically_normal();
    if (ownRuntimeFolder(runtime)) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(folder.string()), QCryptographicHash::Sha256).toHex();
        return (fs::path(runtime) / ("qel-chat-" + digest.left(16).toStdString() + ".sock")).string();
    }
    return (folder / "qel-chat.sock").string();
}

ChatSingleStart ChatSingleStart::forFolder(const fs::path& data, const char* runtime) {
    if (data.has_parent_path()) fs::create_directories(data.parent_path());
    if (::mkdir(data.c_str(), 0700) != 0 && errno != EEXIST) systemError("make the data folder");
    return ChatSingleStart(std::make_unique<FileStartLock>(data / lockName),
                           std::make_unique<LocalSocketStartLine>(socketPath(data, runtime)));
}

}  // namespace qel
