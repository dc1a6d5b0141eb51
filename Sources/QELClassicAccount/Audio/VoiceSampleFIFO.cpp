/*
 * Passes samples between two threads through a ring guarded by one mutex. The queued samples fill
 * count_ slots from head_ on, wrapping at the end of the storage, and new ones go in right behind
 * them. Samples do not linger in memory: taking zeroes each slot, while clearing, growing and
 * destruction wipe the whole storage.
 */
#include "QELClassicAccount/Audio/VoiceSampleFIFO.h"

#include "QELWire/Secret.h"

#include <algorithm>

namespace qel {

// A capacity of 0 becomes 1, so the remainders taken by the ring's size never divide by zero.
VoiceSampleFIFO::VoiceSampleFIFO(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1), 0) {}

VoiceSampleFIFO::~VoiceSampleFIFO() { clear(); }

std::size_t VoiceSampleFIFO::put(std::span<const std::int16_t> samples) noexcept {
    if (samples.empty()) return 0;
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return 0;
    return putLocked(samples);
}

std::size_t VoiceSampleFIFO::putWaiting(std::span<const std::int16_t> samples) noexcept {
    if (samples.empty()) return 0;
    std::lock_guard guard(lock_);
    return putLocked(samples);
}

void VoiceSampleFIFO::countLost(std::size_t samples) noexcept {
    std::lock_guard guard(lock_);
    dropped_ += samples;
}

// The caller must hold lock_. With a ring of 4 holding 3, a put of 6 keeps the last 4 and counts 2
// as dropped; the excess is then 3, so the 3 queued ones go too, dropped_ has risen by 5 and the 4
// new samples fill the ring.
std::size_t VoiceSampleFIFO::putLocked(std::span<const std::int16_t> samples) noexcept {
    const std::size_t size = ring_.size();
    const std::size_t m = std::min(samples.size(), size);
    dropped_ += samples.size() - m;
    samples = samples.last(m);
    if (count_ + m > size) {
        const std::size_t excess = count_ + m - size;
        // The oldest queued go; their slots are overwritten below.
        head_ = (head_ + excess) % size;
        count_ -= excess;
        dropped_ += excess;
    }
    std::size_t tail = (head_ + count_) % size;
    for (std::size_t i = 0; i < m; ++i) {
        ring_[tail] = samples[i];
        tail = tail + 1 == size ? 0 : tail + 1;
    }
    count_ += m;
    return m;
}

std::size_t VoiceSampleFIFO::take(std::span<std::int16_t> out, bool exact) noexcept {
    if (out.empty()) return 0;
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return 0;
    if (exact && count_ < out.size()) return 0;
    const std::size_t size = ring_.size();
    const std::size_t n = std::min(out.size(), count_);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = ring_[head_];
        ring_[head_] = 0;
        head_ = head_ + 1 == size ? 0 : head_ + 1;
    }
    count_ -= n;
    if (count_ == 0) head_ = 0;
    return n;
}

std::size_t VoiceSampleFIFO::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

std::size_t VoiceSampleFIFO::capacity() const {
    std::lock_guard guard(lock_);
    return ring_.size();
}

std::size_t VoiceSampleFIFO::dropped() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

void VoiceSampleFIFO::grow(std::size_t capacity) {
    std::lock_guard guard(lock_);
    const std::size_t size = ring_.size();
    if (capacity <= size) return;
    std::vector<std::int16_t> larger(capacity, 0);
    // Unrolls the ring so that the oldest sample lands in slot 0, which is why head_ restarts at 0
    // while count_ stays.
    for (std::size_t i = 0; i < count_; ++i) larger[i] = ring_[(head_ + i) % size];
    qel_crypto_cleanse(ring_.data(), size * sizeof(std::int16_t));
    ring_.swap(larger);
    head_ = 0;
}

void VoiceSampleFIFO::clear() {
    std::lock_guard guard(lock_);
    qel_crypto_cleanse(ring_.data(), ring_.size() * sizeof(std::int16_t));
    head_ = 0;
    count_ = 0;
    dropped_ = 0;
}

}  // namespace qel
