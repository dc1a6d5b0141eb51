/*
 * Walks up from the wanted folder to the nearest path that exists, then creates the missing
 * folders from the top down, closing each to other users before going deeper.
 */
#include "QELWire/PrivateFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace qel {

namespace fs = std::filesystem;

void createPrivateDirectories(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) break;
        if (errno != ENOENT) throw fs::filesystem_error("stat", at, std::error_code(errno, std::generic_category()));
        missing.push_back(at);
        // The root is its own parent, so without this check the walk would never end there.
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            throw fs::filesystem_error("mkdir", *it, std::error_code(errno, std::generic_category()));
        }
        if (::chmod(it->c_str(), 0700) != 0) {
            throw fs::filesystem_error("chmod", *it, std::error_code(errno, std::generic_category()));
        }
    }
    // The walk stops at anything that exists, even a plain file, so the kind is checked last.
    if (!fs::is_directory(folder)) {
        throw fs::filesystem_error("mkdir", folder, std::make_error_code(std::errc::not_a_directory));
    }
}

}  // namespace qel
