/*
 * Passes the group store's file operations to the account's disk layer, adding only a fixed
 * protection class for writes and a folder listing of its own.
 */
#include "QELClassicMessaging/Groups/Store/GroupFiles.h"

namespace qel {

bool DiskGroupFiles::exists(const std::filesystem::path& item) { return disk_.exists(item); }

Bytes DiskGroupFiles::read(const std::filesystem::path& file) { return disk_.read(file); }

void DiskGroupFiles::write(const std::filesystem::path& file, ByteView bytes) {
    // The caller cannot choose the class, so each file written here gets the same one.
    disk_.write(file, bytes, ChatFileProtectionClass::device);
}

void DiskGroupFiles::createDirectories(const std::filesystem::path& folder) { disk_.createDirectories(folder); }

void DiskGroupFiles::protect(const std::filesystem::path& folder, ChatFileProtection protection) {
    disk_.protect(folder, protection);
}

void DiskGroupFiles::excludeFromBackup(const std::filesystem::path& folder) { disk_.excludeFromBackup(folder); }

std::vector<std::string> DiskGroupFiles::list(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    // Goes one level deep, subfolders included as names, and throws when the folder is missing or
    // cannot be read.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        out.push_back(entry.path().filename().string());
    }
    return out;
}

}  // namespace qel
