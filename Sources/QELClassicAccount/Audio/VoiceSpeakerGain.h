#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qel {

// The loudspeaker boost of call playback: twice the amplitude with a smooth
// knee up to full scale, blended in and out one step of 1/240 per sample so
// that a change of route never clicks. Works in place on 16-bit samples.
struct VoiceSpeakerGain {
    // How much of the boosted signal is in the output, 0…1.
    float mix = 0.0f;

    // Rewrites `count` samples toward the boosted (or plain) signal. Returns
    // at once, touching nothing, while not boosted and fully faded out.
    // Never allocates or blocks.
    void process(std::int16_t* samples, std::size_t count, bool boosted) noexcept;
};

// The boost state an audio device shares with its playback thread. The
// device writes `wanted` under `lock`; the playback thread takes `lock` only
// with try_lock, copies `wanted` into `seen`, and alone touches `seen` and
// `gain`.
struct VoiceSpeakerBoost {
    std::mutex lock;
    bool wanted = false;
    bool seen = false;
    VoiceSpeakerGain gain;

    // From the playback thread: picks up the wish when the lock is free and
    // processes `count` samples with it.
    void render(std::int16_t* samples, std::size_t count) noexcept {
        if (lock.try_lock()) {
            seen = wanted;
            lock.unlock();
        }
        gain.process(samples, count, seen);
    }
    // From the device's side.
    void want(bool on) {
        std::lock_guard guard(lock);
        wanted = on;
    }
    // Withdraws the boost entirely (wish, seen flag and mix); only while the
    // playback thread is stopped.
    void clear() {
        {
            std::lock_guard guard(lock);
            wanted = false;
        }
        seen = false;
        gain.mix = 0.0f;
    }
};

}  // namespace qel
