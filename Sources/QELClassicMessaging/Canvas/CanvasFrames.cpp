/*
 * Splits a room's byte stream into JSON lines and counted blocks, and codes the binary frame
 * headers. Received chunks are appended to one buffer, and reads advance a start offset instead of
 * erasing bytes each time. A read that lacks data returns nothing and consumes nothing, so the
 * caller can push more and try again.
 */
#include "QELClassicMessaging/Canvas/CanvasFrames.h"

#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"

#include <algorithm>

namespace qel {

void CanvasReadBuffer::push(ByteView chunk) {
    if (chunk.empty() || chunk.size() > maxChunk) throw CanvasError(CanvasError::Code::interrupted);
    // Both limits are checked before the buffer is touched, so a refused chunk leaves it
    // unchanged.
    if (size() + chunk.size() > maxBuffer) throw CanvasError(CanvasError::Code::interrupted);
    // Consumed bytes are dropped before the buffer grows.
    if (start_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
}

std::optional<StrictJSONObject> CanvasReadBuffer::line() {
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(start_);
    const auto feed = std::find(begin, bytes_.end(), std::uint8_t{'\n'});
    if (feed == bytes_.end()) {
        // Without a line feed the data may still be incomplete, but once it exceeds the line limit
        // no valid line can follow.
        if (size() <= maxLine) return std::nullopt;
        throw CanvasError(CanvasError::Code::malformed);
    }
    const auto length = static_cast<std::size_t>(feed - begin);
    const ByteView text(bytes_.data() + start_, length);
    // The line and its feed are consumed before the checks, so a refused line is not read twice.
    // The view stays valid because only the offset moves.
    start_ += length + 1;
    if (length > maxLine) throw CanvasError(CanvasError::Code::malformed);
    return StrictJSON::object(text, CanvasWire::depth);
}

std::optional<Bytes> CanvasReadBuffer::take(std::size_t count) {
    if (size() < count) return std::nullopt;
    Bytes out(bytes_.begin() + static_cast<std::ptrdiff_t>(start_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(start_ + count));
    start_ += count;
    if (start_ == bytes_.size()) {
        bytes_.clear();
        start_ = 0;
    }
    return out;
}

namespace CanvasFrames {

// Reads type, slot and a big-endian length; length bytes 0, 0, 1, 2 give 258. Slot 0, slots above
// the limit, the receiver's own slot and oversized bodies are refused before a body is awaited.
Header header(ByteView six, std::uint8_t slotLimit, std::uint8_t ownSlot) {
    if (six.size() != inHeader) throw CanvasError(CanvasError::Code::malformed);
    Header h;
    h.type = six[0];
    h.slot = six[1];
    h.length = std::uint32_t{six[2]} << 24 | std::uint32_t{six[3]} << 16 | std::uint32_t{six[4]} << 8 | six[5];
    if (h.slot == 0 || h.slot > slotLimit || h.slot == ownSlot || h.length > maxBody) {
        throw CanvasError(CanvasError::Code::malformed);
    }
    return h;
}

Bytes outgoing(std::uint8_t destination, ByteView packet) {
    Bytes out;
    out.reserve(outHeader + packet.size());
    out.push_back(destination);
    const auto length = static_cast<std::uint32_t>(packet.size());
    // Writes the length high byte first, in the order header() reads it.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

}  // namespace CanvasFrames

}  // namespace qel
