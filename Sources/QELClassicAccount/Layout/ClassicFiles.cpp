/*
 * Carries out the account directory's file operations with POSIX calls and turns a failed call on
 * a file into a filesystem_error holding its path and errno value. A write builds the complete new
 * file under a temporary name in the target's folder and renames it over the target, so a reader
 * finds either the old contents or the new. Protection and backup exclusion go through the same
 * attributes object that chatAttributes() hands to the chat store.
 */
#include "QELClassicAccount/Layout/ClassicFiles.h"

#include "QELAccountKeys/Backend.h"
#include "QELWire/Binary.h"
#include "QELWire/Descriptor.h"
#include "QELWire/PrivateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qel {

namespace {

// The account's file failures are filesystem errors, so the account maps them to a storage failure.
[[noreturn]] void fail(const char* what, const std::filesystem::path& item, int error = errno) {
    // The default for error is evaluated at each call, so a plain fail() reports the system call
    // that just failed; callers that clean up first pass a saved value.
    throw std::filesystem::filesystem_error(what, item, std::error_code(error, std::generic_category()));
}

}  // namespace

bool DiskClassicFiles::exists(const std::filesystem::path& item) {
    return ChatStoreFiles::itemExists(item);
}

Bytes DiskClassicFiles::read(const std::filesystem::path& file) {
    Descriptor d(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (d.get() < 0) fail("open", file);
    Bytes out;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(d.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal can interrupt the call before any data moves; the same read is then
            // repeated.
            if (errno == EINTR) continue;
            fail("read", file);
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void DiskClassicFiles::write(const std::filesystem::path& file, ByteView bytes, ChatFileProtection protection) {
    const std::filesystem::path temporary =
        file.parent_path() / ("." + file.filename().string() + "." + Hex::encode(Backend::random(8)) + ".tmp");
    {
        Descriptor d(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (d.get() < 0) fail("open", temporary);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(d.get(), bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved first because unlink may overwrite errno.
                const int saved = errno;
                ::unlink(temporary.c_str());
                fail("write", temporary, saved);
            }
            written += static_cast<std::size_t>(n);
        }
        if (::fsync(d.get()) != 0) {
            const int saved = errno;
            ::unlink(temporary.c_str());
            fail("fsync", temporary, saved);
        }
    }
    try {
        // Applied before the rename, so the new contents don't appear under the target's name
        // without their protection.
        attributes_->apply(protection, temporary);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        fail("rename", file, saved);
    }
    // Syncing the folder makes the rename itself durable. The new contents are already in place,
    // so a failure here is not reported.
    Descriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) (void)::fsync(folder.get());
}

void DiskClassicFiles::remove(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) != 0) fail("unlink", file);
}

void DiskClassicFiles::createDirectories(const std::filesystem::path& folder) {
    createPrivateDirectories(folder);
}

void DiskClassicFiles::protect(const std::filesystem::path& item, ChatFileProtection protection) {
    attributes_->apply(protection, item);
}

void DiskClassicFiles::excludeFromBackup(const std::filesystem::path& item) { attributes_->excludeFromBackup(item); }

}  // namespace qel
