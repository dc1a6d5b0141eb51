#pragma once

#include "QELChatStore/ChatStoreFiles.h"
#include "QELClassicAccount/Layout/ClassicFiles.h"
#include "QELWire/Bytes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qel {

// The file operations of the group store. Every failure throws; the store
// turns each into its own error.
class GroupFiles {
public:
    virtual ~GroupFiles() = default;
    // Whether anything exists at the path; a final link is not followed.
    virtual bool exists(const std::filesystem::path& item) = 0;
    virtual Bytes read(const std::filesystem::path& file) = 0;
    // Replaces the file whole: a synced temporary file in the same folder,
    // renamed over the old one, then the folder synced. Owner-only.
    virtual void write(const std::filesystem::path& file, ByteView bytes) = 0;
    // The folder and its missing parents; an existing folder is fine.
    virtual void createDirectories(const std::filesystem::path& folder) = 0;
    // Owner-only permissions and the protection class, as the chat store
    // marks its own items.
    virtual void protect(const std::filesystem::path& folder, ChatFileProtection protection) = 0;
    virtual void excludeFromBackup(const std::filesystem::path& folder) = 0;
    // The names of the folder's entries, in no particular order.
    virtual std::vector<std::string> list(const std::filesystem::path& folder) = 0;
};

// The disk, through the account directory's atomic writes and the chat
// store's attributes.
class DiskGroupFiles final : public GroupFiles {
public:
    bool exists(const std::filesystem::path& item) override;
    Bytes read(const std::filesystem::path& file) override;
    void write(const std::filesystem::path& file, ByteView bytes) override;
    void createDirectories(const std::filesystem::path& folder) override;
    void protect(const std::filesystem::path& folder, ChatFileProtection protection) override;
    void excludeFromBackup(const std::filesystem::path& folder) override;
    std::vector<std::string> list(const std::filesystem::path& folder) override;

private:
    DiskClassicFiles disk_;
};

}  // namespace qel
