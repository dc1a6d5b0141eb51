#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace qel::detail {

// A reply deadline in seconds as whole nanoseconds (halves away from zero, at
// least 1), or nothing when it is not finite or outside 0.001…150 s.
inline std::optional<std::uint64_t> replyNanosecondsWithin(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.001 || seconds > 150.0) return std::nullopt;
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(seconds * 1e9)));
}

}  // namespace qel::detail
