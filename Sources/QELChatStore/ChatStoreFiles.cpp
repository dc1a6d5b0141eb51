/*
 * Keeps a store folder on disk: creates and marks it, installs the history key, wipes the store
 * files and holds the lock that keeps other openers out. Marking goes through the attributes
 * object, and what that object throws is turned into ChatStoreError files. FolderLock shares no
 * state with ChatStoreFiles beyond the lock file's name, so the caller must hold the lock around
 * the other calls.
 */
#include "QELChatStore/ChatStoreFiles.h"

#include "QELChatStore/ChatDraftEdits.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELChatStore/ChatStoreValues.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void filesError() { throw ChatStoreError(ChatStoreError::Code::files); }

bool attributesUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Flags of 0 create the attribute or replace an old value. A file system without user attributes
// counts as success; other failures throw.
void setAttribute(const fs::path& item, const char* name, const std::string& value) {
    if (::lsetxattr(item.c_str(), name, value.data(), value.size(), 0) != 0 && !attributesUnsupported(errno)) {
        throw fs::filesystem_error("setxattr", item, std::error_code(errno, std::generic_category()));
    }
}

std::string randomUUIDText() {
    try {
        return randomUUID().text();
    } catch (const ChatStoreError&) {
        filesError();
    }
}

}  // namespace

// For example, complete on a folder sets mode 0700 and stores "1", and on a file mode 0600 and the
// same "1". The stored text is the enumerator's number, so renumbering ChatFileProtection would
// change the meaning of files already marked.
void DiskChatFileAttributes::apply(ChatFileProtection protection, const fs::path& item) {
    struct stat info {};
    if (::lstat(item.c_str(), &info) != 0) {
        throw fs::filesystem_error("lstat", item, std::error_code(errno, std::generic_category()));
    }
    // chmod follows links, so a link is left out here to keep the mode of its target unchanged.
    if (protection != ChatFileProtection::noProtection && !S_ISLNK(info.st_mode)) {
        const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
        if (::chmod(item.c_str(), mode) != 0) {
            throw fs::filesystem_error("chmod", item, std::error_code(errno, std::generic_category()));
        }
    }
    setAttribute(item, "user.qel.protection", std::to_string(static_cast<int>(protection)));
}

void DiskChatFileAttributes::excludeFromBackup(const fs::path& item) {
    setAttribute(item, "user.qel.nobackup", "1");
}

bool ChatStoreFiles::itemExists(const fs::path& item) {
    struct stat info {};
    if (::lstat(item.c_str(), &info) == 0) return true;
    // Only ENOENT means absent. Other errors, such as a denied search of the folder, throw, so a
    // file that cannot be examined is not taken for a missing one.
    if (errno == ENOENT) return false;
    filesError();
}

void ChatStoreFiles::mark(const fs::path& item) const {
    try {
        attributes->apply(protection, item);
        if (excludeFromBackup) attributes->excludeFromBackup(item);
    } catch (...) {
        filesError();
    }
}

void ChatStoreFiles::prepareDirectory() const {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) filesError();
    applyProtection();
}

void ChatStoreFiles::applyProtection() const {
    if (!itemExists(directory)) return;
    mark(directory);
    for (const fs::path& item : created()) {
        // SQLite creates and removes the wal and shm files as it runs, so a missing one is normal
        // and skipped.
        if (itemExists(item)) mark(item);
    }
}

void ChatStoreFiles::markDatabaseFiles() const {
    for (const fs::path& item : {database(), wal(), shm()}) {
        if (itemExists(item)) mark(item);
    }
}

void ChatStoreFiles::installHistoryKey(ByteView sealed) const {
    const fs::path temporary = directory / (".new-history-key-" + randomUUIDText());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) filesError();
    // Runs on every way out. After a successful rename the temporary name is gone and unlink does
    // nothing; after the link fallback it removes the spare name and history.key keeps the data.
    struct Cleanup {
        int fd;
        const fs::path& path;
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            ::unlink(path.c_str());
        }
    } cleanup{fd, temporary};

    // Marked while still empty, so no key bytes are written before the protection is in place.
    mark(temporary);
    std::size_t written = 0;
    while (written < sealed.size()) {
        const ssize_t n = ::write(fd, sealed.data() + written, sealed.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            filesError();
        }
        written += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an empty or partial file.
    if (::fsync(fd) != 0) filesError();
    const int closing = cleanup.fd;
    // Cleared before close so that Cleanup cannot close the same number again, which might by then
    // belong to another file.
    cleanup.fd = -1;
    if (::close(closing) != 0) filesError();

    const fs::path target = historyKey();
    // An existing key gives EEXIST, which ends as a files error with the old key untouched.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) filesError();
        // File systems without the no-replace rename: a hard link never replaces either.
        if (::link(temporary.c_str(), target.c_str()) != 0) filesError();
    }
    // Syncing the folder makes the new name itself last through a crash.
    const int dirfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
}

void ChatStoreFiles::removeAll() const {
    // The key goes first, so when a later removal fails the key is already gone.
    for (const fs::path& item : {historyKey(), database(), wal(), shm(), journal()}) {
        if (!itemExists(item)) continue;
        std::error_code error;
        fs::remove(item, error);
        if (error) filesError();
    }
}

// A flock belongs to the opened file, and each call opens its own, so a second acquire within one
// process also gets inUse while the first lock is held.
std::unique_ptr<FolderLock> FolderLock::acquire(const fs::path& folder, ChatFileAttributes* attributes) {
    const fs::path path = folder / ChatStoreFiles::lockName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) filesError();
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) throw ChatStoreError(ChatStoreError::Code::inUse);
        filesError();
    }
    if (attributes != nullptr) {
        try {
            attributes->apply(ChatFileProtection::completeUntilFirstUserAuthentication, path);
        } catch (...) {
            // The lock file's own protection does not stop the open.
        }
    }
    return std::unique_ptr<FolderLock>(new FolderLock(fd));
}

// May be called more than once: the descriptor becomes -1, so the destructor does nothing after an
// explicit release.
void FolderLock::release() {
    if (descriptor_ >= 0) {
        ::flock(descriptor_, LOCK_UN);
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

}  // namespace qel
