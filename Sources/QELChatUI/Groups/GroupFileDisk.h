#pragma once

// The files the groups page reads and writes: a file the user chose to
// send, read whole, and a downloaded file saved where the user chose.

#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qel {

class ChatPreviewRoot;

// A downloaded group file waiting for the saver: its bytes, nothing else.
struct GroupExportDocument {
    Bytes bytes;
    friend bool operator==(const GroupExportDocument&, const GroupExportDocument&) = default;
};

// What reading a chosen file gave: its bytes, or why there are none.
struct GroupFileRead {
    enum class Outcome { read, unreadable, tooLarge };
    Outcome outcome = Outcome::unreadable;
    Bytes bytes;  // only when read
    friend bool operator==(const GroupFileRead&, const GroupFileRead&) = default;
};

class GroupFileDisk {
public:
    virtual ~GroupFileDisk() = default;
    // The contents of a regular file of at most `most` bytes, read away from
    // the main thread; unreadable when it cannot be read or is no regular
    // file, tooLarge (before anything is held) when it is longer.
    virtual asio::awaitable<GroupFileRead> read(std::filesystem::path file, std::int64_t most) = 0;
    // Writes `bytes` as the one regular file `target`, replacing what was
    // there; `name` is the clean file name the copy is made under first.
    // False when it failed (nothing is left at the target then).
    virtual bool save(const Bytes& bytes, const std::string& name, const std::filesystem::path& target) = 0;
};

// The device's files. A save goes as the attachment export goes: a private
// copy under the preview root, moved over the target.
class SystemGroupFileDisk final : public GroupFileDisk {
public:
    // The process's preview root unless one is given (it must outlive this).
    explicit SystemGroupFileDisk(const ChatPreviewRoot* root = nullptr) : root_(root) {}

    // Reads on Qt's global thread pool and resumes the caller on the main thread.
    asio::awaitable<GroupFileRead> read(std::filesystem::path file, std::int64_t most) override;
    bool save(const Bytes& bytes, const std::string& name, const std::filesystem::path& target) override;

    // The read itself, on the calling thread: the size is checked before
    // any byte is held, and again while reading (the file may grow).
    static GroupFileRead readNow(const std::filesystem::path& file, std::int64_t most);

private:
    const ChatPreviewRoot* root_;
};

}  // namespace qel
