#pragma once

#include "QELChatStore/ChatStoreFiles.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel {

// The one error of the file layer under the transfer.
class LanFileFault : public std::exception {
public:
    enum class Code { io };
    LanFileFault() noexcept = default;
    Code code() const noexcept { return Code::io; }
    const char* what() const noexcept override { return "io"; }
};

// Names a peer may offer and the names received files land under: valid on
// Windows, unique in the folder and within 255 UTF-8 bytes.
namespace LanFileName {

inline constexpr std::size_t chunk = 32768;
inline constexpr std::int64_t maxSize = std::int64_t{1} << 40;
inline constexpr std::size_t nameMax = 240;

// A name valid on Windows: 1...240 UTF-16 units, no control character, none
// of <>:"/\|?*, no trailing space or full stop, no reserved device stem.
bool valid(std::string_view name);
// The literal text of an offer's size: 1...14 ASCII digits, no leading
// zero unless "0", at most 1 TiB.
std::optional<std::int64_t> size(std::string_view text);
// "Файл: NAME (SIZE байт)".
std::string text(std::string_view name, std::int64_t size);
// Candidate `number` (1, 2, ...) of a received file's local name: the name
// itself, then "stem (2).ext" and so on, shortened at the end of the stem
// to under 256 UTF-8 bytes without splitting a scalar.
std::string localName(std::string_view name, int number);

}  // namespace LanFileName

// An owned POSIX file descriptor, closed when released.
class LanFileDescriptor {
public:
    explicit LanFileDescriptor(int fd) noexcept : fd_(fd) {}
    ~LanFileDescriptor();
    LanFileDescriptor(LanFileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LanFileDescriptor& operator=(LanFileDescriptor&& other) noexcept;
    LanFileDescriptor(const LanFileDescriptor&) = delete;
    LanFileDescriptor& operator=(const LanFileDescriptor&) = delete;

    // A new file: write-only, exclusive, close-on-exec, mode 0600.
    static LanFileDescriptor create(const std::filesystem::path& path);
    // An existing file, read-only, close-on-exec.
    static LanFileDescriptor reading(const std::filesystem::path& path);

    int fd() const noexcept { return fd_; }
    // Writes all bytes, across short writes and EINTR.
    void write(ByteView data);
    void close() noexcept;

private:
    int fd_;
};

// The hidden partial file of a transfer, publishing it, free space.
namespace LanFilePlace {

// ".qel-" + fresh lower-case UUID + ".partial" in `folder`, created and
// given the protection `complete`; on a protection failure the file is
// removed again.
std::pair<std::filesystem::path, LanFileDescriptor> partial(const std::filesystem::path& folder,
                                                            ChatFileAttributes& attributes);
std::pair<std::filesystem::path, LanFileDescriptor> partial(const std::filesystem::path& folder);
// Renames the partial file to the first free local name of `name` in
// `folder` (never over an existing file) and returns that local name.
std::string publish(const std::filesystem::path& partial, std::string_view name,
                    const std::filesystem::path& folder);
// Bytes available on the volume of `path`, or none.
std::optional<std::int64_t> freeSpace(const std::filesystem::path& path);
// The larger of two capacity readings, the one present, or none.
std::optional<std::int64_t> larger(std::optional<std::int64_t> important, std::optional<std::int64_t> available);

}  // namespace LanFilePlace

}  // namespace qel
