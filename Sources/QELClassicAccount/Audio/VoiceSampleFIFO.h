#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace qel {

// A ring of 16 kHz mono signed 16-bit samples between an audio thread and
// the device's owner: the capture buffer (the audio thread puts, the owner
// takes) and the output buffer (the other way round). put() and take() only
// ever try the lock and give 0 when it is busy, so the audio thread never
// waits on the output buffer; the capture side puts with putWaiting(), which
// waits for the lock (the owner holds it only for a copy), so no captured
// sample is lost to a busy ring. A full ring drops its oldest samples rather
// than refuse new ones, and counts every sample it drops. Allocates only when
// made or grown.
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
    // The same, waiting for the lock instead of giving up.
    std::size_t putWaiting(std::span<const std::int16_t> samples) noexcept;
    // Counts `samples` lost before they reached the ring (a gap the sound
    // server reported in what it sent) as dropped; waits for the lock.
    void countLost(std::size_t samples) noexcept;
    // Takes up to out.size() samples into `out`, oldest first, and zeroes
    // their slots; with `exact` it takes exactly out.size() samples or none.
    // Returns how many it took (0 when the ring is busy).
    std::size_t take(std::span<std::int16_t> out, bool exact) noexcept;
    // Samples waiting; from the owner's side (waits for the lock).
    std::size_t count() const;
    std::size_t capacity() const;
    // How many samples the ring dropped since it was made or cleared: pushed
    // out by newer ones, more at once than it holds, or counted as lost.
    std::size_t dropped() const;
    // Makes room for at least `capacity` samples, keeping what is queued in
    // order and wiping the old storage; from the owner's side (allocates
    // under the lock).
    void grow(std::size_t capacity);
    // Zeroes the whole ring, empties it and forgets what it dropped; from the
    // owner's side.
    void clear();

private:
    std::size_t putLocked(std::span<const std::int16_t> samples) noexcept;

    mutable std::mutex lock_;
    // Guarded by lock_.
    std::vector<std::int16_t> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t dropped_ = 0;
};

}  // namespace qel
