#pragma once

#include "QELWire/Bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// The reply of "channel_sync": {"channels": [{"name", "latest"}, …]}.
struct ChannelSyncReply {
    // The names whose latest sequence number on the server is above the
    // local cursor, sorted, each once; none for a reply that does not read.
    // Elements that are not objects, or lack a string name or an integer
    // latest, are passed over.
    static std::optional<std::vector<std::string>> behind(
        ByteView data, const std::function<std::int64_t(const std::string&)>& cursor);
};

}  // namespace qel
