#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qel {

// The relay's UDP grant for one call: the relay's address (always an IPv4 or
// IPv6 literal), its UDP port, the largest payload it passes and the 16-byte
// token that opens every datagram. The token lives until close() or release,
// when it is wiped; the route never reopens. Safe from any thread.
class ClassicVoiceRelayRoute {
public:
    static constexpr std::size_t tokenLength = 16;
    static constexpr std::int64_t defaultMaxPacket = 1000;
    static constexpr std::int64_t smallestMaxPacket = 576;
    static constexpr std::int64_t largestMaxPacket = 1400;

    // The grant of a pairing line's members over the relay address `host`,
    // or nothing when the host is missing or not an IP address, or the
    // "udp_port" or "udp_token" member is missing or invalid.
    static std::shared_ptr<ClassicVoiceRelayRoute> make(const std::optional<std::string>& host,
                                                        const StrictJSONObject& fields);

    ClassicVoiceRelayRoute(std::string host, std::uint16_t port, std::int64_t maxPacket, Bytes token);
    ~ClassicVoiceRelayRoute();
    ClassicVoiceRelayRoute(const ClassicVoiceRelayRoute&) = delete;
    ClassicVoiceRelayRoute& operator=(const ClassicVoiceRelayRoute&) = delete;

    const std::string& host() const noexcept { return host_; }
    std::uint16_t port() const noexcept { return port_; }
    std::int64_t maxPacket() const noexcept { return maxPacket_; }

    // The token followed by `payload`, or nothing after close() or for a
    // payload longer than maxPacket().
    std::optional<Bytes> datagram(ByteView payload) const;
    // Wipes the token; every later datagram() gives nothing.
    void close();

private:
    std::string host_;
    std::uint16_t port_;
    std::int64_t maxPacket_;
    mutable std::mutex lock_;
    Bytes token_;
};

}  // namespace qel
