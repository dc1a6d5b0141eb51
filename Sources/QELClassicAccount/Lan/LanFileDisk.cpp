/*
 * Supplies the one-argument partial, handing the two-argument one a DiskChatFileAttributes that
 * lives for that call.
 */
#include "QELClassicAccount/Lan/LanFileNames.h"

namespace qel {

namespace LanFilePlace {

std::pair<std::filesystem::path, LanFileDescriptor> partial(const std::filesystem::path& folder) {
    DiskChatFileAttributes attributes;
    return partial(folder, attributes);
}

}  // namespace LanFilePlace

}  // namespace qel
