// What the capture stream's read callback puts into the capture buffer for
// each chunk the sound server hands over, gaps included; no server needed.
#include "QELClassicAccount/Audio/Detail/PulseCaptureFeed.h"
#include "QELClassicAccount/Audio/VoiceSampleFIFO.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace qel {
namespace {

TEST(PulseCaptureFeed, ChunksBecomeSamplesAndGapsCountAsLost) {
    // A chunk of bytes, or a gap (no data) of `gap` bytes.
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::size_t gap = 0;
    };
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        std::vector<std::int16_t> samples;
        std::size_t lost;
    };
    const Case cases[] = {
        {"whole samples, little-endian", {{{0x01, 0x02, 0xFF, 0xFF}}}, {0x0201, -1}, 0},
        {"a sample split between two chunks", {{{0x01, 0x02, 0x34}}, {{0x12, 0x78, 0x56}}}, {0x0201, 0x1234, 0x5678}, 0},
        {"a gap between whole samples", {{{0x01, 0x00}}, {{}, 640}, {{0x02, 0x00}}}, {1, 2}, 320},
        {"a gap takes the half sample before it", {{{0x01, 0x00, 0x07}}, {{}, 2}, {{0x02, 0x00}}}, {1, 2}, 2},
        {"an odd gap counts its last half sample", {{{}, 3}}, {}, 2},
        {"an empty gap is nothing", {{{0x05, 0x00}}, {{}, 0}}, {5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceSampleFIFO ring(64);
        detail::PulseCaptureFeed feed(ring);
        for (const Chunk& chunk : c.chunks) {
            if (chunk.gap > 0 || chunk.bytes.empty()) {
                feed.chunk(nullptr, chunk.gap);
            } else {
                feed.chunk(chunk.bytes.data(), chunk.bytes.size());
            }
        }
        std::vector<std::int16_t> got(ring.count());
        ring.take(got, true);
        EXPECT_EQ(got, c.samples);
        EXPECT_EQ(ring.dropped(), c.lost);
    }
}

}  // namespace
}  // namespace qel
