#pragma once

#include "QELWire/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace qel {

// A file the user picked, open for reading.
class ClassicPickedFile {
public:
    virtual ~ClassicPickedFile() = default;
    // Its size when it was opened.
    virtual std::int64_t size() const = 0;
    // At most out.size() bytes into out; 0 at the end. ClassicAttachmentError
    // unreadable when a read fails.
    virtual std::size_t read(std::span<std::uint8_t> out) = 0;
};

// An export target, open for writing.
class ClassicTargetFile {
public:
    virtual ~ClassicTargetFile() = default;
    // Writes all of `bytes`; std::system_error when the file system fails.
    virtual void write(ByteView bytes) = 0;
    // Flushes what was written to the device (fsync), so a copy that is
    // renamed into place afterwards is never found empty after a power
    // loss; std::system_error when it fails.
    virtual void sync() = 0;
    // Closes it; errors of the close are dropped.
    virtual void close() noexcept = 0;
};

// The files attachments touch outside the chat store.
class ClassicFileSystem {
public:
    virtual ~ClassicFileSystem() = default;
    // Bytes available to this user on the volume of `folder`; none when
    // it cannot be measured.
    virtual std::optional<std::int64_t> freeSpace(const std::filesystem::path& folder) = 0;
    // Opens a picked file without ever blocking (a FIFO or a device does
    // not hang); ClassicAttachmentError unreadable when it cannot be opened
    // or is not a regular file.
    virtual std::unique_ptr<ClassicPickedFile> openPicked(const std::filesystem::path& file) = 0;
    // Creates (or empties) a target readable by this user alone;
    // ClassicAttachmentError unwritable when it cannot be created, and then
    // an existing file there is left as it was.
    virtual std::unique_ptr<ClassicTargetFile> createTarget(const std::filesystem::path& file) = 0;
    // Removes a file; errors are dropped.
    virtual void remove(const std::filesystem::path& file) noexcept = 0;
};

// The disk: statvfs, open(2) with O_NONBLOCK then fstat, files of mode 0600.
class DiskClassicFileSystem final : public ClassicFileSystem {
public:
    std::optional<std::int64_t> freeSpace(const std::filesystem::path& folder) override;
    std::unique_ptr<ClassicPickedFile> openPicked(const std::filesystem::path& file) override;
    std::unique_ptr<ClassicTargetFile> createTarget(const std::filesystem::path& file) override;
    void remove(const std::filesystem::path& file) noexcept override;
};

}  // namespace qel
