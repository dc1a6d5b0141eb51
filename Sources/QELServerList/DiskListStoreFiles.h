#pragma once

#include "QELServerList/ListFileProtection.h"
#include "QELServerList/ListStoreFiles.h"

#include <filesystem>

namespace qel {

// The store on disk. The directory need not exist: the first write creates
// it with its parents. A write goes to a synced temporary file beside the
// target (owner-only, carrying `protection`) that is renamed over it.
class DiskListStoreFiles final : public ListStoreFiles {
public:
    DiskListStoreFiles(std::filesystem::path directory, ListFileProtection protection)
        : directory_(std::move(directory)), protection_(protection) {}

    const std::filesystem::path& directory() const noexcept { return directory_; }
    ListFileProtection protection() const noexcept { return protection_; }

    Bytes read(const std::string& name) override;
    void write(const std::string& name, ByteView data) override;
    void remove(const std::string& name) override;
    std::vector<std::string> names() override;

private:
    // The file's path; unavailable for a name that is not one plain file name.
    std::filesystem::path path(const std::string& name) const;

    const std::filesystem::path directory_;
    const ListFileProtection protection_;
};

}  // namespace qel
