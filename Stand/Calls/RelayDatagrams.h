#pragma once

// How the UDP relay sorts what reaches it, as plain functions: every
// datagram opens with the 16-byte token of one side of a meeting; the token
// followed by the one byte 0x00 registers (binds) that side's address, the
// token followed by anything else is a payload for the other side, which
// gets it without the token.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel::stand {

struct RelayDatagram {
    enum class Kind { refused, registration, payload };
    static constexpr std::size_t tokenSize = 16;
    // The largest payload any grant allows.
    static constexpr std::size_t maxPayload = 1400;

    Kind kind = Kind::refused;
    // Views into the datagram; empty when refused.
    std::string_view token;
    std::string_view payload;
};

// Too short for a token and one byte, or longer than a token and the
// largest payload: refused.
RelayDatagram sortRelayDatagram(std::string_view datagram);

// Which payloads a lossy relay drops: exactly `percent` of every hundred,
// spread evenly (the same pattern on every run).
class LossPattern {
public:
    explicit LossPattern(int percent = 0) : percent_(percent < 0 ? 0 : percent > 100 ? 100 : percent) {}
    // Whether the next payload is dropped.
    bool drop() {
        const bool dropped = (count_ + 1) * percent_ / 100 != count_ * percent_ / 100;
        count_ = (count_ + 1) % 100;
        return dropped;
    }

private:
    std::uint64_t percent_;
    std::uint64_t count_ = 0;
};

}  // namespace qel::stand
