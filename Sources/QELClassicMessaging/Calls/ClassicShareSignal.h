#pragma once

#include "QELAccountHello/StrictJSON.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// One screen-share signal of a call, as read from the peer. The sharing
// side sends start, quality and stop; the watching side watch, key, nack
// and report. Only the payload of its kind is meaningful.
struct ClassicShareSignal {
    enum class Kind { start, stop, quality, watch, report, nack, key };

    Kind kind = Kind::key;
    int width = 0;          // start, quality
    int height = 0;         // start, quality
    bool audio = false;     // start
    std::string reason;     // stop
    bool watching = false;  // watch

    static constexpr std::array<std::string_view, 6> steps{"480p15",  "720p30",  "1080p30",
                                                           "1080p60", "1440p30", "2160p30"};
    static constexpr std::array<std::string_view, 7> stopReasons{"ended",    "device",    "codec",      "network",
                                                                 "relay",    "seq_limit", "unsupported"};
    static constexpr std::array<std::string_view, 5> qualityReasons{"manual", "network", "cpu", "relay", "start"};

    // Reads a received "call_share_…" message: `fields` is the whole object,
    // envelope keys included. Throws ClassicMailboxError invalid for a type
    // outside the seven and for every missing, mistyped or out-of-range
    // field; nothing else.
    static ClassicShareSignal parse(std::string_view type, const StrictJSONObject& fields);

    friend bool operator==(const ClassicShareSignal&, const ClassicShareSignal&) = default;
};

}  // namespace qel
