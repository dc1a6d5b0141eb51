#pragma once

#include <algorithm>
#include <optional>

namespace qel {

// A token bucket of bytes and packets, refilled per minute. A request with
// the reserve leaves the last 24,576 bytes and 30 packets untouched.
struct MeshNodeBudget {
    double byteBurst = 49152;
    double bytePerMinute = 16384;
    double packetBurst = 300;
    double packetsPerMinute = 150;
    double bytes = 49152;
    double packets = 300;
    std::optional<double> last;

    static MeshNodeBudget make(double byteBurst, double bytePerMinute, double packetBurst, double packetsPerMinute) {
        return {byteBurst, bytePerMinute, packetBurst, packetsPerMinute, byteBurst, packetBurst, std::nullopt};
    }

    // Spends when it fits; the refill and `last` stay either way.
    bool take(double byteCount, double packetCount, bool reserve, double now) {
        const double elapsed = last ? std::max(0.0, now - *last) : 0.0;
        last = now;
        bytes = std::min(byteBurst, bytes + elapsed / 60 * bytePerMinute);
        packets = std::min(packetBurst, packets + elapsed / 60 * packetsPerMinute);
        const double needBytes = byteCount + (reserve ? 24576 : 0);
        const double needPackets = packetCount + (reserve ? 30 : 0);
        if (bytes < needBytes || packets < needPackets) return false;
        bytes -= byteCount;
        packets -= packetCount;
        return true;
    }
};

}  // namespace qel
