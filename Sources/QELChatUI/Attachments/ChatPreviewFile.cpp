#include "QELChatUI/Attachments/ChatPreviewFile.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"

#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qel {
namespace {

[[noreturn]] void fail(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

// One level of the root's path: made 0700 when missing, else it must be a
// real folder (not a link) of this user, and is brought to 0700.
void ensurePrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "mkdir " + folder.string());
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) fail(errno, "lstat " + folder.string());
    if (!S_ISDIR(status.st_mode)) fail(ENOTDIR, "not a private folder: " + folder.string());
    if (status.st_uid != ::geteuid()) fail(EPERM, "folder of another user: " + folder.string());
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) fail(errno, "chmod " + folder.string());
}

void removeAt(int parent, const std::string& name) noexcept {
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(parent, name.c_str(), 0);
        return;
    }
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string child = entry->d_name;
                if (child != "." && child != "..") names.push_back(child);
            }
            for (const std::string& child : names) removeAt(::dirfd(dir), child);
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "write");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// An open descriptor, closed exactly once: by close(), which answers its
// error, or else when the holder goes. A failed close(2) has let the number
// go all the same, and closing it again could close a file another thread
// has just opened under it.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    // 0, or the errno of the failed close.
    int close() noexcept {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Fills a fresh file beside `target` through `fill` and renames it over the
// target; the partial file is removed on failure.
template <class Fill>
void writeReplacing(const std::filesystem::path& target, mode_t mode, Fill fill) {
    const std::filesystem::path part =
        target.parent_path() / ("." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".part");
    Descriptor file(::open(part.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.get() < 0) fail(errno, "create " + part.string());
    try {
        fill(file.get());
        if (::fsync(file.get()) != 0) fail(errno, "fsync");
        if (const int code = file.close(); code != 0) fail(code, "close");
    } catch (...) {
        static_cast<void>(file.close());
        ::unlink(part.c_str());
        throw;
    }
    if (::rename(part.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(part.c_str());
        fail(code, "rename");
    }
}

// Each running process keeps its copies in a folder "p-<id>" of the shared
// root and holds a lock on "p-<id>.lock" beside it for as long as it runs.
constexpr std::string_view runPrefix = "p-";
constexpr std::string_view lockSuffix = ".lock";

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether the lock file `name` in `parent` is held by a running process.
bool lockHeld(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Removes from the shared root whatever no running process holds: folders
// and lock files of processes that ended, and anything else (copies of an
// older layout, stray files). Folders of running processes stay.
void sweepShared(const std::filesystem::path& shared) {
    const int fd = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(errno, "open " + shared.string());
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int code = errno;
        ::close(fd);
        fail(code, "opendir " + shared.string());
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(child);
    }
    for (const std::string& child : names) {
        std::string lock = child;
        if (!(startsWith(child, runPrefix) && endsWith(child, lockSuffix))) lock += lockSuffix;
        if (startsWith(lock, runPrefix) && lockHeld(::dirfd(dir), lock)) continue;
        removeAt(::dirfd(dir), child);
    }
    ::closedir(dir);
}

}  // namespace

void chatRemoveTree(const std::filesystem::path& path) noexcept {
    const std::filesystem::path parent = path.parent_path().empty() ? "." : path.parent_path();
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    removeAt(fd, path.filename().string());
    ::close(fd);
}

ChatPreviewRoot::ChatPreviewRoot(std::filesystem::path folder) : path_(std::move(folder)) {
    ensurePrivateFolder(path_.parent_path());
    ensurePrivateFolder(path_);
    // What an earlier run left behind goes, links removed as links.
    chatRemoveTree(path_);
    ensurePrivateFolder(path_);
}

ChatPreviewRoot::ChatPreviewRoot(ChatPreviewRoot&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1)) {}

ChatPreviewRoot::~ChatPreviewRoot() {
    if (lock_ >= 0) ::close(lock_);
}

std::filesystem::path ChatPreviewRoot::processFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') return std::filesystem::path(runtime) / "qel" / "QELFilePreviews";
    std::filesystem::path cache;
    if (const char* own = std::getenv("XDG_CACHE_HOME"); own != nullptr && *own == '/') {
        cache = own;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        cache = std::filesystem::path(home) / ".cache";
    } else {
        // The shared temporary folder: anyone may have made this name first,
        // so only a real folder of this user that nobody else may enter is
        // taken, and it is never changed to become one.
        cache = std::filesystem::temp_directory_path() / ("qel-" + std::to_string(::geteuid()));
        if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "mkdir " + cache.string());
        struct stat status {};
        if (::lstat(cache.c_str(), &status) != 0) fail(errno, "lstat " + cache.string());
        if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
            fail(EPERM, "not a private folder: " + cache.string());
        }
        return cache / "qel" / "QELFilePreviews";
    }
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "mkdir " + cache.string());
    return cache / "qel" / "QELFilePreviews";
}

ChatPreviewRoot ChatPreviewRoot::running(const std::filesystem::path& shared) {
    ensurePrivateFolder(shared.parent_path());
    ensurePrivateFolder(shared);
    sweepShared(shared);
    for (int attempt = 0;; ++attempt) {
        const std::string id = std::string(runPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        // The lock is taken on a file of another name and renamed into place,
        // so no sweep ever sees the lock file of a starting process unlocked.
        const std::filesystem::path part = shared / ("." + id + ".part");
        const int fd = ::open(part.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) fail(errno, "create " + part.string());
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::rename(part.c_str(), (shared / (id + std::string(lockSuffix))).c_str()) != 0) {
            // Another process's sweep took the file away first: try again.
            const int code = errno;
            ::close(fd);
            ::unlink(part.c_str());
            if (attempt >= 3) fail(code, "lock " + part.string());
            continue;
        }
        // The descriptor stays open, and the lock held, while the root lives.
        ChatPreviewRoot root;
        root.lock_ = fd;
        root.path_ = shared / id;
        ensurePrivateFolder(root.path_);
        return root;
    }
}

const ChatPreviewRoot& ChatPreviewRoot::process() {
    static const ChatPreviewRoot root = running(processFolder());
    return root;
}

ChatPreviewFile::ChatPreviewFile(std::filesystem::path directory, std::filesystem::path url)
    : directory_(std::move(directory)), url_(std::move(url)) {}

ChatPreviewFile::~ChatPreviewFile() { chatRemoveTree(directory_); }

std::shared_ptr<ChatPreviewFile> ChatPreviewFile::make(const QString& name, const ChatPreviewRoot& root) {
    const std::filesystem::path directory =
        root.path() / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::filesystem::path url = directory / ChatAttachmentMedia::localName(name).toStdString();
    if (::mkdir(directory.c_str(), 0700) != 0) {
        int code = errno;
        if (code == ENOENT) {
            // The root went away under the process (a cleaner): make it again.
            ensurePrivateFolder(root.path().parent_path());
            ensurePrivateFolder(root.path());
            code = ::mkdir(directory.c_str(), 0700) == 0 ? 0 : errno;
        }
        if (code != 0) {
            chatRemoveTree(directory);
            fail(code, "mkdir " + directory.string());
        }
    }
    return std::shared_ptr<ChatPreviewFile>(new ChatPreviewFile(directory, url));
}

std::shared_ptr<ChatPreviewFile> ChatPreviewFile::make(const QByteArray& bytes, const QString& name,
                                                       const ChatPreviewRoot& root) {
    std::shared_ptr<ChatPreviewFile> file = make(name, root);
    // A failed write throws out of here and the copy's folder goes with it.
    writeReplacing(file->url(), 0600, [&](int fd) {
        writeAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    });
    return file;
}

namespace {

class SystemSaveDisk final : public ChatSaveDisk {
public:
    void syncFile(const std::filesystem::path& file) override {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) fail(errno, "open " + file.string());
        flush(fd, file);
    }
    bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        if (errno != EXDEV) fail(errno, "rename");
        return false;
    }
    void syncFolder(const std::filesystem::path& folder) override {
        const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) fail(errno, "open " + folder.string());
        flush(fd, folder);
    }
    void copy(const std::filesystem::path& from, const std::filesystem::path& to) override {
        const Descriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0) fail(errno, "open " + from.string());
        Descriptor out(::open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            const int code = errno;
            fail(code, "create " + to.string());
        }
        try {
            std::vector<char> piece(1 << 16);
            for (;;) {
                const ssize_t n = ::read(in.get(), piece.data(), piece.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    fail(errno, "read");
                }
                if (n == 0) break;
                writeAll(out.get(), piece.data(), static_cast<std::size_t>(n));
            }
            if (const int code = out.close(); code != 0) fail(code, "close");
        } catch (...) {
            static_cast<void>(out.close());
            ::unlink(to.c_str());
            throw;
        }
    }
    void remove(const std::filesystem::path& file) noexcept override { ::unlink(file.c_str()); }

private:
    static void flush(int fd, const std::filesystem::path& what) {
        if (::fsync(fd) != 0) {
            const int code = errno;
            ::close(fd);
            fail(code, "fsync " + what.string());
        }
        ::close(fd);
    }
};

}  // namespace

ChatSaveDisk& chatSystemSaveDisk() {
    static SystemSaveDisk disk;
    return disk;
}

void chatMoveSaved(const std::filesystem::path& from, const std::filesystem::path& to, ChatSaveDisk& disk) {
    disk.syncFile(from);
    if (disk.rename(from, to)) {
        disk.syncFolder(to.parent_path());
        return;
    }
    // Another file system: a copy beside the target, put in place the same way.
    const std::filesystem::path part =
        to.parent_path() / ("." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".part");
    disk.copy(from, part);
    try {
        disk.syncFile(part);
        if (!disk.rename(part, to)) fail(EXDEV, "rename");
    } catch (...) {
        disk.remove(part);
        throw;
    }
    disk.syncFolder(to.parent_path());
    disk.remove(from);
}

void chatCopySaved(const std::filesystem::path& from, const std::filesystem::path& to, ChatSaveDisk& disk) {
    const std::filesystem::path part =
        to.parent_path() / ("." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".part");
    disk.copy(from, part);
    try {
        disk.syncFile(part);
        if (!disk.rename(part, to)) fail(EXDEV, "rename");
    } catch (...) {
        disk.remove(part);
        throw;
    }
    disk.syncFolder(to.parent_path());
}

}  // namespace qel
