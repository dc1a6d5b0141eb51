/*
 * Keeps named files in one directory and replaces them whole, so a reader sees the old contents or
 * the new. Names pass through `path` before they touch the disk, and system errors become
 * `ListStoreFileError`. Absence is treated differently by each operation: `read` reports it as
 * missing, `remove` counts it as done, and `names` returns an empty list when the directory does
 * not exist.
 */
#include "QELServerList/DiskListStoreFiles.h"

#include "QELServerList/ListStoreFileError.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

namespace qel {

namespace fs = std::filesystem;

namespace {

using Code = ListStoreFileError::Code;

[[noreturn]] void unavailable() { throw ListStoreFileError(Code::unavailable); }

// "No such file or directory" is the one system error that means missing.
[[noreturn]] void failed(int error) {
    throw ListStoreFileError(error == ENOENT ? Code::missing : Code::unavailable);
}

bool plainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A slash would lead out of the directory, and a NUL byte would cut the name short in the C
    // calls, so that "a\0b" would open "a".
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Closes a descriptor and removes a temporary file unless released.
struct Pending {
    int fd = -1;
    std::string temporary;
    ~Pending() {
        if (fd >= 0) ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }
};

void writeAll(int fd, ByteView data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            unavailable();
        }
        // `write` may take fewer bytes than offered, so the loop goes on from the first byte not
        // yet taken.
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

fs::path DiskListStoreFiles::path(const std::string& name) const {
    if (!plainName(name)) unavailable();
    return directory_ / name;
}

Bytes DiskListStoreFiles::read(const std::string& name) {
    const fs::path file = path(name);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failed(errno);
    // With an empty `temporary` the destructor only closes the descriptor, also when an insert
    // below throws.
    Pending closing{fd, {}};
    Bytes out;
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed(errno);
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void DiskListStoreFiles::write(const std::string& name, ByteView data) {
    const fs::path file = path(name);
    std::error_code error;
    fs::create_directories(directory_, error);
    if (error) unavailable();

    // The temporary name begins with the target's so that leftovers of a
    // crash are recognisable; mkostemp creates it 0600.
    std::string pattern = (directory_ / ("." + name + ".new-XXXXXX")).string();
    Pending pending;
    pending.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (pending.fd < 0) unavailable();
    // `mkostemp` has put the real name into `pattern`; from here on a throw removes the file.
    pending.temporary = pattern;
    try {
        // Applied while the file is still empty, so the data is written only once the protection
        // is in place.
        DiskChatFileAttributes().apply(protection_.chatProtection(), pending.temporary);
    } catch (...) {
        unavailable();
    }
    writeAll(pending.fd, data);
    // The data must reach the disk before the rename; otherwise a crash could leave the target
    // name on an incomplete file.
    if (::fsync(pending.fd) != 0) unavailable();
    const int closing = pending.fd;
    // Given up before closing, so that the destructor cannot close the same number again after it
    // was reused.
    pending.fd = -1;
    if (::close(closing) != 0) unavailable();
    if (::rename(pending.temporary.c_str(), file.c_str()) != 0) unavailable();
    // The temporary name is gone after the rename, so there is nothing left to unlink.
    pending.temporary.clear();

    // The rename itself is made durable with the directory.
    const int dirfd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
}

void DiskListStoreFiles::remove(const std::string& name) {
    const fs::path item = path(name);
    struct stat info {};
    // `lstat` looks at the entry itself, so a symbolic link with no target is still found and
    // removed.
    if (::lstat(item.c_str(), &info) != 0) {
        if (errno == ENOENT) return;
        unavailable();
    }
    std::error_code error;
    fs::remove_all(item, error);
    // An entry that vanished since the `lstat` counts as removed.
    if (error && error != std::errc::no_such_file_or_directory) unavailable();
}

std::vector<std::string> DiskListStoreFiles::names() {
    DIR* folder = ::opendir(directory_.c_str());
    if (folder == nullptr) {
        if (errno == ENOENT) return {};
        unavailable();
    }
    std::vector<std::string> out;
    for (;;) {
        // `readdir` returns null both at the end and on failure; only `errno`, cleared beforehand,
        // tells them apart. It is saved below before `closedir` can change it.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) break;
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        out.emplace_back(entryName);
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0) unavailable();
    return out;
}

}  // namespace qel
