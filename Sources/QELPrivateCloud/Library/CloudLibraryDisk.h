#pragma once

// The file operations of the local cloud library. Every failure throws
// std::filesystem::filesystem_error.

#include "QELWire/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class CloudLibraryDisk {
public:
    virtual ~CloudLibraryDisk() = default;

    virtual bool exists(const std::filesystem::path& item) = 0;
    // The size of a file; nothing when it cannot be told (not a regular file).
    virtual std::optional<std::uintmax_t> size(const std::filesystem::path& file) = 0;
    virtual Bytes read(const std::filesystem::path& file) = 0;
    // Names of the entries of a folder, hidden ones included.
    virtual std::vector<std::string> list(const std::filesystem::path& folder) = 0;
    // Creates the folder and any missing parents, owner-only.
    virtual void createFolder(const std::filesystem::path& folder) = 0;
    virtual void excludeFromBackup(const std::filesystem::path& folder) = 0;
    // Replaces the file whole: a reader sees the old bytes or the new ones.
    virtual void writeAtomically(const std::filesystem::path& file, ByteView bytes) = 0;
    // Deletes a file; a missing one is no error.
    virtual void remove(const std::filesystem::path& file) = 0;
};

// On this platform: folders 0700 and files 0600 with the "user.qel.protection"
// attribute of complete protection, backup exclusion as "user.qel.nobackup"
// (file systems without user attributes keep only the permissions); a write
// goes to a temporary file in the same folder that is synced, renamed over
// the target, and then the folder is synced.
class PosixCloudLibraryDisk : public CloudLibraryDisk {
public:
    bool exists(const std::filesystem::path& item) override;
    std::optional<std::uintmax_t> size(const std::filesystem::path& file) override;
    Bytes read(const std::filesystem::path& file) override;
    std::vector<std::string> list(const std::filesystem::path& folder) override;
    void createFolder(const std::filesystem::path& folder) override;
    void excludeFromBackup(const std::filesystem::path& folder) override;
    void writeAtomically(const std::filesystem::path& file, ByteView bytes) override;
    void remove(const std::filesystem::path& file) override;

    static std::shared_ptr<CloudLibraryDisk> shared();
};

}  // namespace qel
