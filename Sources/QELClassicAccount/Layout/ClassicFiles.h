#pragma once

#include "QELChatStore/ChatStoreFiles.h"
#include "QELWire/Bytes.h"

#include <filesystem>
#include <memory>

namespace qel {

// The file operations of the account directory. Every failure throws
// std::filesystem::filesystem_error with the path, so that the account
// reports a disk failure as storage.
class ClassicFiles {
public:
    virtual ~ClassicFiles() = default;
    // Whether anything exists at the path; a final link is not followed.
    virtual bool exists(const std::filesystem::path& item) = 0;
    virtual Bytes read(const std::filesystem::path& file) = 0;
    // Replaces the file in one step with complete new contents carrying the
    // protection class.
    virtual void write(const std::filesystem::path& file, ByteView bytes, ChatFileProtection protection) = 0;
    // Removes a file; a missing file is an error.
    virtual void remove(const std::filesystem::path& file) = 0;
    // Creates the folder and its missing parents; an existing folder is fine.
    virtual void createDirectories(const std::filesystem::path& folder) = 0;
    virtual void protect(const std::filesystem::path& item, ChatFileProtection protection) = 0;
    virtual void excludeFromBackup(const std::filesystem::path& item) = 0;
    // The attributes the chat store applies to its own files.
    virtual std::shared_ptr<ChatFileAttributes> chatAttributes() = 0;
};

// The disk: writes go to a synced temporary file beside the target that is
// renamed over it; protection is the chat store's marks.
class DiskClassicFiles final : public ClassicFiles {
public:
    bool exists(const std::filesystem::path& item) override;
    Bytes read(const std::filesystem::path& file) override;
    void write(const std::filesystem::path& file, ByteView bytes, ChatFileProtection protection) override;
    void remove(const std::filesystem::path& file) override;
    void createDirectories(const std::filesystem::path& folder) override;
    void protect(const std::filesystem::path& item, ChatFileProtection protection) override;
    void excludeFromBackup(const std::filesystem::path& item) override;
    std::shared_ptr<ChatFileAttributes> chatAttributes() override { return attributes_; }

private:
    std::shared_ptr<DiskChatFileAttributes> attributes_ = std::make_shared<DiskChatFileAttributes>();
};

}  // namespace qel
