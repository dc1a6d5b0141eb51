#pragma once

// The files the groups page reads and writes: a file the user chose to
// send, read whole, and a downloaded file saved where the user chose.

#include "QELWire/Bytes.h"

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

class GroupFileDisk {
public:
    virtual ~GroupFileDisk() = default;
    // The contents of a regular file; none when it cannot be read or is no
    // regular file.
    virtual std::optional<Bytes> read(const std::filesystem::path& file) = 0;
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

    std::optional<Bytes> read(const std::filesystem::path& file) override;
    bool save(const Bytes& bytes, const std::string& name, const std::filesystem::path& target) override;

private:
    const ChatPreviewRoot* root_;
};

}  // namespace qel
