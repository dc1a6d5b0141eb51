#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoProfile.h"
#include "QELWire/Canonical.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One camera signal of a call, as read from the peer. Only the payload of
// its kind is meaningful; the start and quality fields are checked and
// dropped.
struct ClassicVideoSignal {
    enum class Kind { start, quality, stop, watch, key, nack, report };

    Kind kind = Kind::key;
    std::string reason;           // stop
    bool watching = false;        // watch
    std::int64_t frameID = 0;     // nack
    std::vector<int> frags;       // nack
    std::int64_t received = 0;    // report
    std::int64_t lost = 0;        // report
    double assembleMS = 0;        // report
    double decodedFPS = 0;        // report

    static constexpr std::array<std::string_view, 5> qualityReasons{"manual", "network", "cpu", "relay", "start"};
    static constexpr std::array<std::string_view, 7> stopReasons{"ended",    "device",    "codec",      "network",
                                                                 "relay",    "seq_limit", "unsupported"};

    // Reads a received "call_video_…" message: `fields` is the whole object,
    // envelope keys included. Throws ClassicMailboxError invalid for a type
    // outside the seven and for every missing, mistyped or out-of-range
    // field; nothing else.
    static ClassicVideoSignal parse(std::string_view type, const StrictJSONObject& fields);

    friend bool operator==(const ClassicVideoSignal&, const ClassicVideoSignal&) = default;
};

// The field sets this side writes for the camera signals; the signal
// sender adds "type" and "call_id".
namespace ClassicVideoFields {

CanonicalValue::Object start(ClassicVideoProfile profile);
CanonicalValue::Object quality(ClassicVideoProfile profile, std::string_view reason);
CanonicalValue::Object stop(std::string_view reason);
CanonicalValue::Object watch(bool watching);
// At most the first 64 indexes.
CanonicalValue::Object nack(std::int64_t frameID, const std::vector<int>& frags);
CanonicalValue::Object report(std::int64_t received, std::int64_t lost, std::int64_t late, std::int64_t assembleMS,
                              std::int64_t decodedFPS);

}  // namespace ClassicVideoFields

}  // namespace qel
