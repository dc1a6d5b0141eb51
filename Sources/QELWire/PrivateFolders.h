#pragma once

#include <filesystem>

namespace qel {

// Creates `folder` and whatever is missing above it, each new folder
// owner-only (0700) whatever the umask; folders already there are left as
// they are. Throws std::filesystem::filesystem_error.
void createPrivateDirectories(const std::filesystem::path& folder);

}  // namespace qel
