#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace qel {

// The bookkeeping of the relay proofs: one challenge every 500 ms, and the
// acceptance of an answer only for one of the 8 latest challenges, above the
// last accepted one, within 2 s of its challenge. Times in nanoseconds.
struct ClassicRelayProof {
    static constexpr std::uint64_t challengeBase = 0x800000000000ULL;
    static constexpr std::uint64_t responseBase = 0xC00000000000ULL;
    static constexpr std::uint64_t interval = 500'000'000ULL;
    static constexpr std::uint64_t answerWithin = 2'000'000'000ULL;

    std::uint64_t sent = 0;
    std::uint64_t peer = 0;
    std::uint64_t acknowledged = 0;
    std::array<std::uint64_t, 8> sentAt{};
    std::optional<std::uint64_t> next;
    std::optional<std::uint64_t> confirmed;

    // The next challenge's sequence when one is due.
    std::optional<std::uint64_t> challenge(std::uint64_t now) {
        if (next && now < *next) return std::nullopt;
        if (sent > 0x3FFFFFFFFFFEULL) return std::nullopt;
        next = now + interval;
        ++sent;
        sentAt[sent % 8] = now;
        return challengeBase + sent;
    }

    // Whether the answer `s` counts; a refusal changes nothing.
    bool confirm(std::uint64_t s, std::uint64_t now) {
        if (s <= responseBase) return false;
        const std::uint64_t n = s - responseBase;
        if (n <= acknowledged || n > sent || sent - n >= 8) return false;
        const std::uint64_t t = sentAt[n % 8];
        if (now < t || now - t >= answerWithin) return false;
        acknowledged = n;
        confirmed = now;
        return true;
    }
};

// Restarts a UDP path that hears nothing: due after 5, 10, 20 and then every
// 30 s without a datagram; the elapsed time keeps counting while paused.
struct VoiceDeafWatch {
    static constexpr std::array<std::uint64_t, 4> waits{5'000'000'000ULL, 10'000'000'000ULL, 20'000'000'000ULL,
                                                        30'000'000'000ULL};
    std::uint64_t since = 0;
    int step = 0;

    bool due(std::uint64_t now, bool paused) {
        if (paused || now < since) return false;
        if (now - since < waits[static_cast<std::size_t>(step)]) return false;
        since = now;
        step = std::min(step + 1, 3);
        return true;
    }
};

}  // namespace qel
