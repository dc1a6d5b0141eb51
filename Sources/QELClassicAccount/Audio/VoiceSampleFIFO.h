#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace qel {

// The capture buffer of an audio device: 16 kHz mono signed 16-bit samples
// in a ring of fixed capacity. The device's audio thread puts, the reader
// takes, each under the buffer's own lock. A full buffer refuses what does
// not fit, so what is taken is always in capture order.
class VoiceSampleFIFO {
public:
    // Holds at most `capacity` samples (at least 1).
    explicit VoiceSampleFIFO(std::size_t capacity);
    ~VoiceSampleFIFO();
    VoiceSampleFIFO(const VoiceSampleFIFO&) = delete;
    VoiceSampleFIFO& operator=(const VoiceSampleFIFO&) = delete;

    // Adds samples; returns how many fitted.
    std::size_t put(std::span<const std::int16_t> samples);
    // Takes up to out.size() samples into `out`, oldest first; with `exact`
    // it takes exactly out.size() samples or none. Returns how many it took.
    std::size_t take(std::span<std::int16_t> out, bool exact);
    // Samples waiting.
    std::size_t count() const;
    std::size_t capacity() const { return ring_.size(); }
    // Zeroes the whole ring and empties it.
    void clear();

private:
    mutable std::mutex lock_;
    // Guarded by lock_.
    std::vector<std::int16_t> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace qel
