/*
 * Provides the file operations for private data: creating owner-only folders, replacing a file
 * through a temporary sibling, labelling it with a protection class and reading it back.
 * `writeAtomically` puts a new file in place of the old one, so an attribute recorded on the old
 * file is gone afterwards and `protect` has to be called again after each write.
 */
#include "QELAccountKeys/Detail/FileProtection.h"

#include "QELWire/Descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

namespace qel::detail {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

// Walks the path from its first component down, so for "a/b/c" it tries "a", "a/b" and "a/b/c".
// Folders that exist already keep their mode.
void createFolders(const std::filesystem::path& folder) {
    std::filesystem::path current;
    for (const auto& part : folder) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::filesystem::filesystem_error("create folder", current,
                                                    std::error_code(errno, std::generic_category()));
        }
    }
    // `mkdir` reports EEXIST for an ordinary file too, so only this check shows that the final
    // path really is a folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw std::filesystem::filesystem_error("create folder", folder,
                                                std::make_error_code(std::errc::not_a_directory));
    }
}

void writeAtomically(const std::filesystem::path& file, ByteView bytes) {
    // The temporary file sits beside the target because `rename` can't cross file systems.
    const std::filesystem::path temporary = file.string() + ".tmp-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) fail("create file");
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take fewer bytes than offered, so the loop continues from `written`; an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::unlink(temporary.c_str());
            // `unlink` may change errno, and `fail` builds its exception from it, so the original
            // value is put back first.
            errno = saved;
            fail("write file");
        }
        written += static_cast<std::size_t>(n);
    }
    // The data is synced before the rename, as otherwise a crash could leave the target's name on
    // an incomplete file. Errors from `close` count too, since some file systems report failed
    // writes only there.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail("sync file");
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail("replace file");
    }
    Descriptor dir(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncing the folder makes the rename itself durable. Its result is ignored because the target
    // has already been replaced by then.
    if (dir.get() >= 0) ::fsync(dir.get());
}

void protect(const std::filesystem::path& file, std::string_view protectionClass) {
    if (::chmod(file.c_str(), 0600) != 0) fail("protect file");
    if (::setxattr(file.c_str(), protectionAttribute, protectionClass.data(), protectionClass.size(), 0) != 0) {
        fail("record protection");
    }
}

std::optional<std::string> protectionOf(const std::filesystem::path& file) {
    char buffer[128];
    const ssize_t n = ::getxattr(file.c_str(), protectionAttribute, buffer, sizeof buffer);
    // Any error reads as no recorded class, whether the attribute is absent, the file is missing
    // or the value exceeds the buffer.
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

Bytes readFile(const std::filesystem::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("open file");
    Bytes out;
    std::uint8_t buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read file");
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

}  // namespace qel::detail
