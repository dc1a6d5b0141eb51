#include "QELMessaging/NotificationLoginPreference.h"

#include "QELServerList/DiskListStoreFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace qel {

namespace fs = std::filesystem;

NotificationLoginPreference::NotificationLoginPreference(fs::path directory,
                                                         std::shared_ptr<ChatFileAttributes> attributes)
    : directory_(std::move(directory)),
      attributes_(attributes ? std::move(attributes) : std::make_shared<DiskChatFileAttributes>()) {}

bool NotificationLoginPreference::read() const {
    const fs::path file = directory_ / fileName;
    // Opened without blocking and read only when it is a regular file: a
    // named pipe or a device in its place would otherwise hold the caller
    // (the main thread) until somebody writes to it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // Two bytes at most: enough to tell a lone "1" from anything longer.
    std::uint8_t bytes[2] = {0, 0};
    std::size_t got = 0;
    bool failed = false;
    while (got < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return !failed && got == 1 && bytes[0] == 0x31;
}

void NotificationLoginPreference::set(bool on) const {
    fs::create_directories(directory_);
    attributes_->apply(ChatFileProtection::completeUntilFirstUserAuthentication, directory_);
    attributes_->excludeFromBackup(directory_);
    DiskListStoreFiles files(directory_, ListFileProtection::completeUntilFirstUserAuthentication);
    const std::uint8_t byte = on ? 0x31 : 0x30;
    files.write(fileName, ByteView(&byte, 1));
}

}  // namespace qel
