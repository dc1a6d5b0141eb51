#pragma once

#include "QELWire/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace qel {

// The envelopes a router has already handled: a keyed Bloom filter cut into
// segments of at most an hour or 66,100 adds, of which the 25 newest remain.
// The key lives only in memory, so positions differ per device and per start.
class MeshNodeSeen {
public:
    static constexpr std::size_t bitCount = 2220032;
    static constexpr std::size_t byteCount = 0x43C00;
    static constexpr std::size_t positionCount = 23;
    static constexpr std::size_t maxEntries = 66100;
    static constexpr double hourSeconds = 3600;
    static constexpr std::size_t maxHours = 25;

    using Positions = std::array<std::uint32_t, positionCount>;

    struct Hour {
        double start = 0;
        std::size_t entries = 0;
        std::vector<std::uint8_t> bits = std::vector<std::uint8_t>(byteCount, 0);
    };

    // A fresh random key.
    MeshNodeSeen();
    explicit MeshNodeSeen(Bytes key);

    Positions positions(ByteView digest) const;
    void add(const Positions& positions, double now);
    void add(ByteView digest, double now) { add(positions(digest), now); }
    // Newest segment first: seen when one segment has every position set.
    bool contains(const Positions& positions) const;
    bool contains(ByteView digest) const { return contains(positions(digest)); }

    const std::deque<Hour>& hours() const noexcept { return hours_; }

private:
    Bytes key_;
    std::deque<Hour> hours_;
};

}  // namespace qel
