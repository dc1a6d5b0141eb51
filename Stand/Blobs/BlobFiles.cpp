/*
 * Keeps each blob as one file in a private folder, and supplies the system clock and random
 * source. Methods that take a name build the path through pathOf, which throws on anything but a
 * blob name. No descriptor or file position is kept between calls, so callers pass absolute
 * offsets and call sync themselves when bytes must be durable.
 */
#include "Blobs/BlobFiles.h"

#include "Accounts/Credentials.h"
#include "QELWire/Descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace qel::stand {

namespace {

// Reads errno, so it belongs straight after the system call that failed.
[[noreturn]] void fail(const char* what, std::string_view name) {
    throw std::runtime_error(std::string(what) + " blob " + std::string(name) + ": " + std::strerror(errno));
}

Descriptor openBlob(const std::filesystem::path& path, int flags, std::string_view name) {
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, and O_CLOEXEC keeps the
    // descriptor out of programs started later. The mode 0600 counts only when O_CREAT is among
    // the flags.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail("cannot open", name);
    return Descriptor(fd);
}

}  // namespace

bool isBlobName(std::string_view name) {
    if (name.size() != 32) return false;
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

DiskBlobFiles::DiskBlobFiles(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    // A folder that already existed may have wider permissions; replace sets them to the owner's
    // alone.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

std::filesystem::path DiskBlobFiles::pathOf(std::string_view name) const {
    if (!isBlobName(name)) throw std::runtime_error("not a blob name");
    return folder_ / std::string(name);
}

void DiskBlobFiles::create(std::string_view name) {
    const Descriptor fd = openBlob(pathOf(name), O_WRONLY | O_CREAT | O_EXCL, name);
    static_cast<void>(fd);
}

void DiskBlobFiles::write(std::string_view name, std::int64_t offset, std::string_view bytes) {
    const Descriptor fd = openBlob(pathOf(name), O_WRONLY, name);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may take fewer bytes than asked. If 100 bytes go to offset 500 and the first call
        // takes 60, the next writes 40 at 560.
        const ssize_t n = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", name);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string DiskBlobFiles::read(std::string_view name, std::int64_t offset, std::size_t count) {
    const Descriptor fd = openBlob(pathOf(name), O_RDONLY, name);
    std::string out(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd.get(), out.data() + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", name);
        }
        // Zero means the end of the file: asking for 100 bytes at 950 of a 1000-byte file returns
        // 50.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

void DiskBlobFiles::sync(std::string_view name) {
    // fsync flushes the file, not just what this descriptor wrote, so a fresh read-only one covers
    // earlier writes.
    const Descriptor fd = openBlob(pathOf(name), O_RDONLY, name);
    if (::fsync(fd.get()) != 0) fail("cannot sync", name);
}

void DiskBlobFiles::remove(std::string_view name) {
    if (::unlink(pathOf(name).c_str()) != 0 && errno != ENOENT) fail("cannot remove", name);
}

std::vector<std::string> DiskBlobFiles::names() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        // symlink_status does not follow links, so a link is left out here just as openBlob
        // refuses it.
        if (isBlobName(name) && std::filesystem::is_regular_file(entry.symlink_status())) out.push_back(name);
    }
    return out;
}

std::int64_t SystemBlobClock::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string SecureBlobRandom::bytes(std::size_t count) { return credentials::randomBytes(count); }

}  // namespace qel::stand
