#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace qel {

// How far the peer's audio lags behind its own pace: every accepted packet
// adds half the time since the previous one and takes off the time its
// sequence gap stands for (20 ms a frame, 50 ms while the peer sends no
// audio); the measure never goes below zero. Times in nanoseconds.
struct ClassicVoiceLag {
    static constexpr std::uint64_t limit = 5'000'000'000ULL;

    std::optional<std::uint64_t> latest;
    std::uint64_t lastAt = 0;
    std::uint64_t lag = 0;
    std::optional<std::uint64_t> aboveSince;

    void accepted(std::uint64_t sequence, bool muted, std::uint64_t at) {
        if (latest) {
            if (sequence <= *latest || at < lastAt) return;
            const std::uint64_t gap = std::min<std::uint64_t>(sequence - *latest, 1'048'576);
            const std::uint64_t expected = gap * (muted ? 50'000'000ULL : 20'000'000ULL);
            // Compared before subtracting: a burst after a pause drains the
            // measure to zero rather than wrapping it.
            const std::uint64_t grown = lag + (at - lastAt) / 2;
            lag = grown > expected ? grown - expected : 0;
        }
        latest = sequence;
        lastAt = at;
        if (lag <= limit) {
            aboveSince.reset();
        } else if (!aboveSince) {
            aboveSince = at;
        }
    }

    // The lag has stayed above the limit for the limit's length.
    bool backlogged(std::uint64_t now) const {
        return aboveSince && now >= *aboveSince && now - *aboveSince >= limit;
    }
};

}  // namespace qel
