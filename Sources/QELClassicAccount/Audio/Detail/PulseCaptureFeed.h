#pragma once

#include "QELClassicAccount/Audio/VoiceSampleFIFO.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qel::detail {

// What the capture stream's read callback does with each chunk the sound
// server hands over: little-endian 16-bit samples into the capture buffer,
// an odd last byte kept for the next chunk. A hole (the server had nothing
// for `count` bytes) is counted as lost samples, never skipped quietly, and
// the half sample kept before it goes with it. Works on the stack only and
// waits for the buffer rather than lose what the server sent (a full buffer
// counts what it drops). Used from the sound server's thread alone.
class PulseCaptureFeed {
public:
    explicit PulseCaptureFeed(VoiceSampleFIFO& capture) : capture_(capture) {}

    // `data` null for a hole.
    void chunk(const void* data, std::size_t count);

private:
    void feed(const std::uint8_t* bytes, std::size_t count);

    VoiceSampleFIFO& capture_;
    std::optional<std::uint8_t> carry_;
};

}  // namespace qel::detail
