/*
 * Reads a chosen file whole under a byte limit and writes downloaded bytes to a chosen target. The
 * awaitable read does its blocking work through readNow on a pool thread, leaves the result in a
 * slot shared with the waiting coroutine, and resumes that coroutine through the application's
 * event loop. Saving goes through a private preview copy that is then moved to the target, and a
 * standard exception on the way becomes false.
 */
#include "QELChatUI/Groups/GroupFileDisk.h"

#include "QELChatUI/Attachments/ChatPreviewFile.h"

#include "QELActor/Actor.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

namespace qel {

GroupFileRead SystemGroupFileDisk::readNow(const std::filesystem::path& file, std::int64_t most) {
    using Outcome = GroupFileRead::Outcome;
    GroupFileRead out;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat status {};
    // Type and size are asked of the open descriptor, not of the path, so a file swapped in under
    // the same name afterwards is not the one being read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return out;
    }
    if (status.st_size > most) {
        ::close(fd);
        out.outcome = Outcome::tooLarge;
        return out;
    }
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal may interrupt the read before any byte arrives, and that is simply retried.
        // Another error leaves the outcome unreadable and drops the bytes gathered so far.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // Only end of file counts as success, so a partly read file is never handed out.
        if (n == 0) {
            out.outcome = Outcome::read;
            out.bytes = std::move(bytes);
            break;
        }
        // The limit itself is allowed: with most = 100 and 80 bytes held, a chunk of 20 is kept
        // and one of 21 gives tooLarge.
        if (static_cast<std::int64_t>(bytes.size()) + n > most) {
            out.outcome = Outcome::tooLarge;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return out;
}

asio::awaitable<GroupFileRead> SystemGroupFileDisk::read(std::filesystem::path file, std::int64_t most) {
    // Owned by both the coroutine and the pool job. The job writes it before queueing the resume
    // and the coroutine reads it after, so no lock is needed.
    auto result = std::make_shared<GroupFileRead>();
    auto install = [file = std::move(file), most, result](Continuation<bool> done) mutable {
        QThreadPool::globalInstance()->start([file = std::move(file), most, result, done]() mutable {
            *result = readNow(file, most);
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) return;
            // Resumed from the main thread's event loop, not from the pool.
            QMetaObject::invokeMethod(application, [done]() mutable { done.resume(true); }, Qt::QueuedConnection);
        });
    };
    co_await suspend<bool>(std::move(install));
    co_return std::move(*result);
}

bool SystemGroupFileDisk::save(const Bytes& bytes, const std::string& name, const std::filesystem::path& target) {
    try {
        const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        const QString named = QString::fromStdString(name);
        std::shared_ptr<ChatPreviewFile> copy =
            root_ ? ChatPreviewFile::make(data, named, *root_) : ChatPreviewFile::make(data, named);
        chatMoveSaved(copy->url(), target);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qel
