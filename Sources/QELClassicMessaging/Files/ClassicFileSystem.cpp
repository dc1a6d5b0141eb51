/*
 * Gives file access through POSIX descriptors: measuring free space, opening a picked file for
 * reading and creating a target for writing. Both open functions check the descriptor they have
 * just opened, not the path, so the checks hold for the very file that is then used. The returned
 * object owns the descriptor and closes it when destroyed. Refusals on opening and failed reads
 * are attachment errors, while failed writes and syncs are system errors that keep errno.
 */
#include "QELClassicMessaging/Files/ClassicFileSystem.h"

#include "QELClassicMessaging/Files/ClassicAttachmentError.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace qel {

namespace {

using Code = ClassicAttachmentError::Code;

class DiskPickedFile final : public ClassicPickedFile {
public:
    // The size is the one seen at opening and does not follow later changes to the file.
    DiskPickedFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    ~DiskPickedFile() override { ::close(fd_); }
    std::int64_t size() const override { return size_; }
    std::size_t read(std::span<std::uint8_t> out) override {
        for (;;) {
            // One call may deliver fewer bytes than asked, and 0 means the end of the file. Only
            // an interrupted call is repeated.
            const ssize_t got = ::read(fd_, out.data(), out.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) throw ClassicAttachmentError(Code::unreadable);
        }
    }

private:
    int fd_;
    std::int64_t size_;
};

class DiskTargetFile final : public ClassicTargetFile {
public:
    explicit DiskTargetFile(int fd) : fd_(fd) {}
    ~DiskTargetFile() override { close(); }
    void write(ByteView bytes) override {
        // write may accept just part of the bytes, so the loop goes on from `done` until all are
        // handed over.
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "write");
            }
            done += static_cast<std::size_t>(wrote);
        }
    }
    void sync() override {
        if (::fsync(fd_) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
    }
    void close() noexcept override {
        if (fd_ >= 0) ::close(fd_);
        // Marks the descriptor as gone, so the destructor after an explicit close does not close a
        // number that may by then belong to another file.
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace

std::optional<std::int64_t> DiskClassicFileSystem::freeSpace(const std::filesystem::path& folder) {
    struct statvfs info {};
    // Unknown space is reported as no value, which ClassicFileLimits::roomProblem treats as no
    // room.
    if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    const auto blocks = static_cast<unsigned long long>(info.f_bavail);
    const auto unit = static_cast<unsigned long long>(info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
    const auto top = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // Tested by division before multiplying, so a huge volume saturates instead of wrapping.
    if (unit != 0 && blocks > top / unit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * unit);
}

std::unique_ptr<ClassicPickedFile> DiskClassicFileSystem::openPicked(const std::filesystem::path& file) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before the type check below
    // could refuse it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw ClassicAttachmentError(Code::unreadable);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        throw ClassicAttachmentError(Code::unreadable);
    }
    // A regular file: reads block as usual again.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<DiskPickedFile>(fd, static_cast<std::int64_t>(info.st_size));
}

std::unique_ptr<ClassicTargetFile> DiskClassicFileSystem::createTarget(const std::filesystem::path& file) {
    // Opened without truncating: an existing file is emptied only once it
    // has passed the checks, so a target refused here keeps what it held.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) throw ClassicAttachmentError(Code::unwritable);
    struct stat info {};
    // The order matters: emptying comes last, after the type and mode steps have succeeded. fchmod
    // is needed because the mode given to open applies only to a file it creates.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        throw ClassicAttachmentError(Code::unwritable);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<DiskTargetFile>(fd);
}

void DiskClassicFileSystem::remove(const std::filesystem::path& file) noexcept {
    // Failures are swallowed, so a caller cannot tell a removed file from one that is still there.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace qel
