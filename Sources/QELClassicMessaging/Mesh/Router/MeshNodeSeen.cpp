/*
 * Remembers digests in a keyed Bloom filter split into time slices. A digest is turned into bit
 * positions by HMAC, add sets them in the newest slice, and contains searches the slices from
 * newest to oldest.
 */
#include "QELClassicMessaging/Mesh/Router/MeshNodeSeen.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Router/MeshHmac512.h"

#include <algorithm>

namespace qel {

MeshNodeSeen::MeshNodeSeen() : MeshNodeSeen(MeshBytes::random(32)) {}

MeshNodeSeen::MeshNodeSeen(Bytes key) : key_(std::move(key)) {}

MeshNodeSeen::Positions MeshNodeSeen::positions(ByteView digest) const {
    Positions out{};
    std::size_t count = 0;
    static constexpr std::string_view label = "qel-seen-1";
    for (std::uint8_t round = 0; round < 3; ++round) {
        Bytes message(label.begin(), label.end());
        message.push_back(round);
        message.insert(message.end(), digest.begin(), digest.end());
        const auto block = MeshHmac512::mac(key_, message);
        // Each round's 64-byte MAC gives eight big-endian numbers, and the round byte makes the
        // MACs differ.
        for (std::size_t g = 0; g < 8 && count < positionCount; ++g) {
            std::uint64_t v = 0;
            for (std::size_t j = 0; j < 8; ++j) v = (v << 8) | block[8 * g + j];
            out[count++] = static_cast<std::uint32_t>(v % bitCount);
        }
    }
    return out;
}

void MeshNodeSeen::add(const Positions& positions, double now) {
    // A slice is closed when it is full or its time is up; beyond maxHours the oldest is dropped
    // with all its entries.
    const bool keep = !hours_.empty() && hours_.back().entries < maxEntries && now - hours_.back().start < hourSeconds;
    if (!keep) {
        hours_.emplace_back();
        hours_.back().start = now;
        if (hours_.size() > maxHours) hours_.pop_front();
    }
    Hour& hour = hours_.back();
    for (std::uint32_t p : positions) hour.bits[p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
    ++hour.entries;
}

bool MeshNodeSeen::contains(const Positions& positions) const {
    // All positions must be set within one slice. A false match is possible, but an added digest
    // is found until its slice is dropped.
    return std::any_of(hours_.rbegin(), hours_.rend(), [&](const Hour& hour) {
        return std::all_of(positions.begin(), positions.end(),
                           [&](std::uint32_t p) { return (hour.bits[p / 8] & (1u << (p % 8))) != 0; });
    });
}

}  // namespace qel
