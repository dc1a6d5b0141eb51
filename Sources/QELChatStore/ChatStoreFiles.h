#pragma once

#include "QELWire/Bytes.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace qel {

// Data-protection class of a stored file.
enum class ChatFileProtection : int {
    noProtection = 0,
    complete = 1,
    completeUnlessOpen = 2,
    completeUntilFirstUserAuthentication = 3,
};

namespace ChatFileProtectionClass {
inline constexpr ChatFileProtection content = ChatFileProtection::complete;
inline constexpr ChatFileProtection device = ChatFileProtection::completeUntilFirstUserAuthentication;
}  // namespace ChatFileProtectionClass

// Sets protection and backup exclusion on one item. Throws on failure.
class ChatFileAttributes {
public:
    virtual ~ChatFileAttributes() = default;
    virtual void apply(ChatFileProtection protection, const std::filesystem::path& item) = 0;
    virtual void excludeFromBackup(const std::filesystem::path& item) = 0;
};

// On this platform protection means owner-only permissions (0700 for
// folders, 0600 for files; noProtection leaves them) plus the class kept in
// the "user.qel.protection" attribute; backup exclusion is the
// "user.qel.nobackup" attribute. File systems without user attributes keep
// only the permissions.
class DiskChatFileAttributes : public ChatFileAttributes {
public:
    void apply(ChatFileProtection protection, const std::filesystem::path& item) override;
    void excludeFromBackup(const std::filesystem::path& item) override;
};

// One account's store folder. All operations throw ChatStoreError (files).
struct ChatStoreFiles {
    static constexpr const char* databaseName = "chats.sqlite";
    static constexpr const char* historyKeyName = "history.key";
    static constexpr const char* lockName = "chats.lock";

    std::filesystem::path directory;
    ChatFileProtection protection = ChatFileProtection::complete;
    bool excludeFromBackup = true;
    std::shared_ptr<ChatFileAttributes> attributes = std::make_shared<DiskChatFileAttributes>();

    std::filesystem::path database() const { return directory / "chats.sqlite"; }
    std::filesystem::path wal() const { return directory / "chats.sqlite-wal"; }
    std::filesystem::path shm() const { return directory / "chats.sqlite-shm"; }
    std::filesystem::path journal() const { return directory / "chats.sqlite-journal"; }
    std::filesystem::path historyKey() const { return directory / "history.key"; }
    std::filesystem::path lockFile() const { return directory / "chats.lock"; }
    std::vector<std::filesystem::path> created() const { return {database(), wal(), shm(), historyKey()}; }

    // Whether anything exists at the path (a final link is not followed).
    static bool itemExists(const std::filesystem::path& item);
    void prepareDirectory() const;
    void applyProtection() const;
    void markDatabaseFiles() const;
    // Writes "history.key" only when none exists.
    void installHistoryKey(ByteView sealed) const;
    // Removes the store files; the lock file and the folder stay.
    void removeAll() const;

private:
    void mark(const std::filesystem::path& item) const;
};

// The exclusive advisory lock on "chats.lock", across processes.
class FolderLock {
public:
    // Takes the lock or fails at once: inUse when held elsewhere, files otherwise.
    static std::unique_ptr<FolderLock> acquire(const std::filesystem::path& folder,
                                               ChatFileAttributes* attributes = nullptr);
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    void release();
    int descriptor() const { return descriptor_; }

private:
    explicit FolderLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

}  // namespace qel
