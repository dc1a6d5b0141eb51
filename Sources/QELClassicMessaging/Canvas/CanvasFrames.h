#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qel {

// The bytes received from the room relay and not yet consumed: at most
// 131,072 bytes, taken as the answer line to the join line or as exact
// counts for relay frames. Refusals throw CanvasError (interrupted for a
// chunk the stream may not deliver, malformed for an overlong line) or the
// strict reader's error.
class CanvasReadBuffer {
public:
    static constexpr std::size_t maxChunk = 65536;
    static constexpr std::size_t maxBuffer = 131072;
    static constexpr std::size_t maxLine = 4095;

    // Appends one received chunk.
    void push(ByteView chunk);
    // The next line as an object; nothing while no line feed is buffered
    // and more bytes may still bring one.
    std::optional<StrictJSONObject> line();
    // Exactly `count` bytes from the front; nothing while fewer are buffered.
    std::optional<Bytes> take(std::size_t count);
    std::size_t size() const noexcept { return bytes_.size() - start_; }

private:
    Bytes bytes_;
    std::size_t start_ = 0;
};

// The relay's frames: 6-byte headers towards the client, 5-byte headers
// towards the relay.
namespace CanvasFrames {

inline constexpr std::size_t inHeader = 6;
inline constexpr std::size_t outHeader = 5;
inline constexpr std::uint32_t maxBody = 65536;

enum class Type : std::uint8_t { packet = 1, entered = 2, left = 3 };

struct Header {
    std::uint8_t type = 0;  // examined by the room
    std::uint8_t slot = 0;
    std::uint32_t length = 0;
};

// Reads a received frame header; CanvasError::malformed for slot 0, a slot
// above `slotLimit`, the room's own slot or a body over 65,536 bytes.
Header header(ByteView six, std::uint8_t slotLimit, std::uint8_t ownSlot);

// A frame for the relay: destination 0 is every other member, 1...255 one
// slot.
Bytes outgoing(std::uint8_t destination, ByteView packet);

}  // namespace CanvasFrames

}  // namespace qel
