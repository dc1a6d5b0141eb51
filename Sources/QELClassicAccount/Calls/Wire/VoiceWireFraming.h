#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <optional>

namespace qel {

// The message framing inside the call line's TLS session: a 4-byte
// big-endian length of 1...394240, then the message.
namespace VoiceWireFraming {

inline constexpr std::size_t maxMessage = 394240;

// The frame of a message; VoiceWireError invalidFrame when it is empty or
// longer than maxMessage.
Bytes frame(ByteView message);

// Takes the next whole message off the front of `buffered`; nothing while
// it is incomplete. VoiceWireError invalidFrame for a length out of range.
std::optional<Bytes> take(Bytes& buffered);

}  // namespace VoiceWireFraming

}  // namespace qel
