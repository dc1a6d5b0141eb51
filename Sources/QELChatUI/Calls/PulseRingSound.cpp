// The ring's sound over PulseAudio: a playback stream of its own at the
// WAV's own rate, fed in 100 ms pieces from a thread of its own until
// stopped.

#include "QELChatUI/Calls/ClassicForegroundRing.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace qel {

namespace {

// Least significant byte first: 44 AC 00 00 gives 0xAC44, or 44100. The bounds are not checked
// here, so the caller must know that at + size fits.
std::uint32_t readLE(const Bytes& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

class PulseRingPlayer final : public ClassicRingPlayer {
public:
    PulseRingPlayer(std::vector<std::int16_t> samples, std::uint32_t rate)
        : samples_(std::move(samples)), rate_(rate) {}
    // A std::thread destroyed while joinable ends the program, so the worker is joined first.
    ~PulseRingPlayer() override { stop(); }

    bool play(double volume) override {
        // A second play() before stop() starts no second stream and leaves the volume as it was.
        if (worker_.joinable()) return true;
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_S16LE;
        sampleFormat.channels = 1;
        sampleFormat.rate = rate_;
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "QEL", PA_STREAM_PLAYBACK, nullptr, "call ring", &sampleFormat, nullptr,
                                          nullptr, &error);
        if (stream == nullptr) return false;
        std::vector<std::int16_t> scaled(samples_.size());
        // Needs a volume from 0 to 1: a larger one could carry the product out of the 16-bit
        // range, where the conversion is undefined.
        std::transform(samples_.begin(), samples_.end(), scaled.begin(),
                       [volume](std::int16_t s) { return static_cast<std::int16_t>(s * volume); });
        // Set before the thread starts, or the loop could see false and end at once.
        running_ = true;
        // The thread takes over the stream and frees it; play() must not touch it after this.
        worker_ = std::thread([this, stream, scaled = std::move(scaled), rate = rate_] {
            const std::size_t piece = std::max<std::size_t>(rate / 10, 1);
            std::size_t at = 0;
            int err = 0;
            while (running_) {
                // The last piece of a round is shorter and the next starts at 0: 10000 samples at
                // 44100 Hz go out as 4410, 4410 and 1180.
                const std::size_t count = std::min(piece, scaled.size() - at);
                if (pa_simple_write(stream, scaled.data() + at, count * sizeof(std::int16_t), &err) < 0) break;
                at = (at + count) % scaled.size();
            }
            // Drops what is buffered but not yet heard, so the ring ends promptly.
            pa_simple_flush(stream, &err);
            pa_simple_free(stream);
        });
        return true;
    }

    void stop() override {
        // Cleared before the join, which would otherwise wait on an endless loop.
        running_ = false;
        if (worker_.joinable()) worker_.join();
    }

private:
    std::vector<std::int16_t> samples_;
    std::uint32_t rate_;
    std::atomic<bool> running_{false};
    std::thread worker_;
};

class PulseRingSound final : public ClassicRingSound {
public:
    std::unique_ptr<ClassicRingPlayer> make(const Bytes& wav) override {
        // Integer PCM, one channel, 16 bits, the data chunk at 36.
        if (wav.size() < 46 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0 ||
            readLE(wav, 20, 2) != 1 || readLE(wav, 22, 2) != 1 || readLE(wav, 34, 2) != 16 ||
            std::memcmp(wav.data() + 36, "data", 4) != 0) {
            return nullptr;
        }
        const std::uint32_t rate = readLE(wav, 24, 4);
        // Takes the smaller of the declared size and the bytes present, so a cut file is not read
        // past its end: 1000 declared with 500 present gives 250 samples. An odd last byte is
        // dropped.
        const std::size_t length = std::min<std::size_t>(readLE(wav, 40, 4), wav.size() - 44) / 2;
        // An empty sound must not get through, as the player's loop divides by the sample count.
        if (rate < 1000 || rate > 192000 || length == 0) return nullptr;
        std::vector<std::int16_t> samples(length);
        for (std::size_t i = 0; i < length; ++i) {
            samples[i] = static_cast<std::int16_t>(readLE(wav, 44 + 2 * i, 2));
        }
        return std::make_unique<PulseRingPlayer>(std::move(samples), rate);
    }
};

}  // namespace

std::shared_ptr<ClassicRingSound> makePulseRingSound() { return std::make_shared<PulseRingSound>(); }

}  // namespace qel
