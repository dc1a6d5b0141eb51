/*
 * Carries out the library's file operations with POSIX calls and turns their failures into
 * filesystem_error through one helper. The class holds no state, so one shared instance serves all
 * callers; ordering between operations on the same file is left to them. Writing has the strictest
 * sequence: fill a temporary file, sync it, set its attribute, rename it, then sync the folder.
 */
#include "QELPrivateCloud/Library/CloudLibraryDisk.h"

#include "QELWire/Descriptor.h"

#include <cerrno>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qel {

namespace fs = std::filesystem;

namespace {

// The chat store's value for complete protection.
constexpr std::string_view completeProtection = "1";

// Takes the error number by value, so callers hand over errno before building the exception can
// change it.
[[noreturn]] void fail(const char* what, const fs::path& item, int error) {
    throw fs::filesystem_error(what, item, std::error_code(error, std::generic_category()));
}

// Flags of 0 create the attribute or replace it. Lack of support is tolerated; other errors, such
// as a missing item, still throw.
void setAttribute(const fs::path& item, const char* name, std::string_view value) {
    if (::setxattr(item.c_str(), name, value.data(), value.size(), 0) != 0 && errno != ENOTSUP &&
        errno != EOPNOTSUPP) {
        fail("setxattr", item, errno);
    }
}

void syncFolder(const fs::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) fail("open", folder, errno);
    if (::fsync(fd.get()) != 0) fail("fsync", folder, errno);
}

}  // namespace

bool PosixCloudLibraryDisk::exists(const fs::path& item) {
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link counts as existing. size uses stat
    // and would throw for it.
    if (::lstat(item.c_str(), &info) == 0) return true;
    // ENOTDIR means that a parent in the path is a file, so the item cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    fail("lstat", item, errno);
}

std::optional<std::uintmax_t> PosixCloudLibraryDisk::size(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) fail("stat", file, errno);
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uintmax_t>(info.st_size);
}

Bytes PosixCloudLibraryDisk::read(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("open", file, errno);
    Bytes out;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before any data arrived; nothing is lost by trying
            // again.
            if (errno == EINTR) continue;
            fail("read", file, errno);
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

std::vector<std::string> PosixCloudLibraryDisk::list(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // The loop also ends on an error, so this test tells a finished listing from a broken one, and
    // partial names are never returned.
    if (error) throw fs::filesystem_error("list", folder, error);
    return names;
}

void PosixCloudLibraryDisk::createFolder(const fs::path& folder) {
    fs::path partial;
    for (const fs::path& piece : folder) {
        // Builds the path piece by piece: "/a/b" skips "/", then makes "/a" and "/a/b".
        partial /= piece;
        if (partial == partial.root_path() || partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) fail("mkdir", partial, errno);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) fail("stat", folder, errno);
    // mkdir also reports EEXIST when a plain file has that name, so the type is checked here. Only
    // the last folder has its mode corrected; parents that already existed keep theirs.
    if (!S_ISDIR(info.st_mode)) fail("mkdir", folder, ENOTDIR);
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) fail("chmod", folder, errno);
}

void PosixCloudLibraryDisk::excludeFromBackup(const fs::path& folder) { setAttribute(folder, "user.qel.nobackup", "1"); }

void PosixCloudLibraryDisk::writeAtomically(const fs::path& file, ByteView bytes) {
    const fs::path folder = file.parent_path();
    // The temporary file sits beside the target because rename replaces atomically only within one
    // file system. mkostemp writes the chosen name into this string, so the path is taken from it
    // afterwards.
    std::string pattern = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) fail("mkstemp", file, errno);
    const fs::path temporary(pattern);
    try {
        if (::fchmod(fd.get(), 0600) != 0) fail("fchmod", temporary, errno);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("write", temporary, errno);
            }
            // write may accept fewer bytes than offered, so the loop continues from the count
            // reached.
            written += static_cast<std::size_t>(n);
        }
        // Synced before the rename; otherwise a crash could leave the final name pointing at
        // incomplete data.
        if (::fsync(fd.get()) != 0) fail("fsync", temporary, errno);
        // release gives up ownership first, so the destructor does not close the same number
        // again.
        if (::close(fd.release()) != 0) fail("close", temporary, errno);
        setAttribute(temporary, "user.qel.protection", completeProtection);
        if (::rename(temporary.c_str(), file.c_str()) != 0) fail("rename", file, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Makes the rename itself durable. If this throws, the new bytes are already in place under
    // the target name.
    syncFolder(folder);
}

void PosixCloudLibraryDisk::remove(const fs::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) fail("unlink", file, errno);
}

std::shared_ptr<CloudLibraryDisk> PosixCloudLibraryDisk::shared() {
    static const std::shared_ptr<CloudLibraryDisk> disk = std::make_shared<PosixCloudLibraryDisk>();
    return disk;
}

}  // namespace qel
