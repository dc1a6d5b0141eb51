#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace qel {

// The identifier of one neighbour link: 16 bytes the radio draws when the
// link opens. Links are keyed by it everywhere above the radio.
struct MeshLinkID {
    std::array<std::uint8_t, 16> bytes{};

    static MeshLinkID of(std::uint64_t value) {
        MeshLinkID id;
        for (int i = 0; i < 8; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(value >> (8 * i));
        return id;
    }
    std::string text() const {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        for (std::uint8_t b : bytes) {
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
        return out;
    }
    friend auto operator<=>(const MeshLinkID&, const MeshLinkID&) = default;
};

}  // namespace qel
