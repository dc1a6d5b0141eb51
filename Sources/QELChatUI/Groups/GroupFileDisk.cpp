#include "QELChatUI/Groups/GroupFileDisk.h"

#include "QELChatUI/Attachments/ChatPreviewFile.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace qel {

std::optional<Bytes> SystemGroupFileDisk::read(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<Bytes> out;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        Bytes bytes;
        bytes.reserve(static_cast<std::size_t>(status.st_size));
        std::uint8_t chunk[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                bytes.clear();
                break;
            }
            if (n == 0) {
                out = std::move(bytes);
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    ::close(fd);
    return out;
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
