#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace qel {

// A ring of 16 kHz mono signed 16-bit samples with a fixed capacity, between
// an audio thread and the device's owner: the capture buffer (the audio
// thread puts, the owner takes) and the output buffer (the other way round).
// put() and take() only ever try the lock and give 0 when it is busy, so the
// audio thread never waits; a full ring drops its oldest samples rather than
// refuse new ones. Allocates only when made.
class VoiceSampleFIFO {
public:
    // Holds at most `capacity` samples (at least 1), zero-filled.
    explicit VoiceSampleFIFO(std::size_t capacity);
    ~VoiceSampleFIFO();
    VoiceSampleFIFO(const VoiceSampleFIFO&) = delete;
    VoiceSampleFIFO& operator=(const VoiceSampleFIFO&) = delete;

    // Adds the last min(capacity, n) samples, dropping the oldest queued
    // ones as needed; returns how many it stored (0 when the ring is busy).
    std::size_t put(std::span<const std::int16_t> samples) noexcept;
    // Takes up to out.size() samples into `out`, oldest first, and zeroes
    // their slots; with `exact` it takes exactly out.size() samples or none.
    // Returns how many it took (0 when the ring is busy).
    std::size_t take(std::span<std::int16_t> out, bool exact) noexcept;
    // Samples waiting; from the owner's side (waits for the lock).
    std::size_t count() const;
    std::size_t capacity() const { return ring_.size(); }
    // Zeroes the whole ring and empties it; from the owner's side.
    void clear();

private:
    mutable std::mutex lock_;
    // Guarded by lock_.
    std::vector<std::int16_t> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace qel
