/*
 * Builds and parses length-prefixed frames, with the same length limits applied in both
 * directions.
 */
#include "QELClassicAccount/Calls/Wire/VoiceWireFraming.h"

#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"

namespace qel::VoiceWireFraming {

Bytes frame(ByteView message) {
    if (message.empty() || message.size() > maxMessage) throw VoiceWireError(VoiceWireError::Code::invalidFrame);
    const auto n = static_cast<std::uint32_t>(message.size());
    // A 300-byte message gets the prefix 0, 0, 1, 44 (256 + 44) and makes a frame of 304 bytes.
    Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
              static_cast<std::uint8_t>(n)};
    out.reserve(message.size() + 4);
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

std::optional<Bytes> take(Bytes& buffered) {
    if (buffered.size() < 4) return std::nullopt;
    const std::size_t n = (std::size_t{buffered[0]} << 24) | (std::size_t{buffered[1]} << 16) |
                          (std::size_t{buffered[2]} << 8) | std::size_t{buffered[3]};
    // Checked before waiting for the body, so a bad length fails on its four bytes instead of
    // growing the buffer.
    if (n < 1 || n > maxMessage) throw VoiceWireError(VoiceWireError::Code::invalidFrame);
    if (buffered.size() < n + 4) return std::nullopt;
    const auto end = buffered.begin() + 4 + static_cast<std::ptrdiff_t>(n);
    Bytes message(buffered.begin() + 4, end);
    // Bytes of the following frame stay at the front for the next call.
    buffered.erase(buffered.begin(), end);
    return message;
}

}  // namespace qel::VoiceWireFraming
