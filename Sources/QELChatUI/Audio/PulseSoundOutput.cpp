/*
 * Plays a WAV through PulseAudio from a feeder thread, one per run started by play(). The caller's
 * thread changes the position, the rate and the run flag; the feeder picks these up between
 * blocks, reads samples as floats, stretches them with SoundTouch and writes them with blocking
 * calls. The position is under a mutex, while the rate and the flags are atomics. A run ends when
 * halt() clears `running_`, when a write fails or when the file is used up.
 */
#include "QELChatUI/Audio/ClassicSoundPlayer.h"

#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace qel {

namespace {

// The decoded file and where its samples lie. They are turned into floats
// a block at a time by the feeder, never all at once: a long sound would
// cost twice its size in floats and freeze the caller's thread meanwhile.
struct Samples {
    Secret wav;
    const std::uint8_t* pcm = nullptr;
    unsigned width = 2;
    unsigned channels = 1;
    unsigned rate = 16000;
    std::size_t frames = 0;

    explicit Samples(Secret file) : wav(std::move(file)) {
        const ClassicVoiceNote::Located found = ClassicVoiceNote::located(wav.view());
        const ClassicVoiceNote::Info& info = found.info;
        width = static_cast<unsigned>(info.width);
        channels = static_cast<unsigned>(info.channels);
        rate = static_cast<unsigned>(info.rate);
        frames = static_cast<std::size_t>(info.frames);
        pcm = wav.view().data() + found.offset;
    }
    // `pcm` points into this object's own `wav`. Deleting the copies also removes the implicit
    // moves, so the pointer cannot end up in another object.
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;

    // Frames from..from+count into `out` (count × channels floats).
    void read(std::size_t from, std::size_t count, float* out) const {
        const std::size_t first = from * channels;
        const std::size_t total = count * channels;
        for (std::size_t k = 0; k < total; ++k) {
            const std::size_t i = first + k;
            if (width == 1) {
                // Eight-bit WAV samples are unsigned with silence at 128: 0 gives -1.0 and 128
                // gives 0.0.
                out[k] = (static_cast<float>(pcm[i]) - 128.0f) / 128.0f;
            } else {
                // Little-endian pair: bytes 0x00 0x80 make 0x8000, which as a signed value is
                // -32768 and gives -1.0.
                const auto sample =
                    static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
                out[k] = static_cast<float>(sample) / 32768.0f;
            }
        }
    }
};

// One loaded sound. A feeder thread runs while it plays: it takes 20 ms of
// the file at a time, stretches it to the rate and writes it to a playback
// stream opened for that run; pause and stop end the run and drop what the
// server still buffers. Members below `lock_` are shared with the feeder.
class PulseSoundPlayer final : public ClassicSoundPlayer {
public:
    PulseSoundPlayer(std::string server, std::string sink, Secret wav)
        : server_(std::move(server)), sink_(std::move(sink)), samples_(std::move(wav)) {}

    // The feeder uses this object's members, so it must be joined before they go.
    ~PulseSoundPlayer() override { halt(); }

    double duration() const override {
        return static_cast<double>(samples_.frames) / static_cast<double>(samples_.rate);
    }

    double currentTime() const override {
        std::lock_guard guard(lock_);
        return static_cast<double>(position_) / static_cast<double>(samples_.rate);
    }

    void setCurrentTime(double seconds) override {
        const double clamped = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, duration());
        std::lock_guard guard(lock_);
        // At 16000 Hz, 1.5 seconds is frame 24000. The cap keeps `position_` within `frames`, on
        // which the feeder's unsigned subtraction relies.
        position_ = std::min(samples_.frames, static_cast<std::size_t>(clamped * samples_.rate));
        skip_ = true;
    }

    bool play() override {
        if (playing()) return true;
        // A run that ended by itself leaves its thread joinable, and assigning over a joinable
        // std::thread terminates the program.
        halt();
        {
            std::lock_guard guard(lock_);
            if (position_ >= samples_.frames) position_ = 0;
        }
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_FLOAT32LE;
        sampleFormat.rate = samples_.rate;
        sampleFormat.channels = static_cast<std::uint8_t>(samples_.channels);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // Asks for about 120 ms of buffer, so a new rate or position is heard soon; at 16000 Hz
        // mono that is 1920 frames of 4 bytes, 7680 bytes.
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(120000, &sampleFormat));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        pa_simple* stream = pa_simple_new(server_.empty() ? nullptr : server_.c_str(), "QEL", PA_STREAM_PLAYBACK,
                                          sink_.empty() ? nullptr : sink_.c_str(), "voice", &sampleFormat, nullptr, &attr,
                                          &error);
        if (stream == nullptr) return false;
        // Both are set before the thread starts: otherwise the feeder could see `running_` false
        // and quit at once, or finish and have its false in `playing_` overwritten.
        running_ = true;
        playing_ = true;
        feeder_ = std::thread([this, stream] { feed(stream); });
        return true;
    }

    void pause() override { halt(); }
    void stop() override { halt(); }
    bool playing() const override { return playing_; }

    float rate() const override { return rate_; }
    void setRate(float rate) override { rate_ = std::clamp(rate, 0.5f, 2.0f); }

private:
    // Blocks until the feeder has left. Must be called without `lock_`, which the feeder takes for
    // each block.
    void halt() {
        running_ = false;
        if (feeder_.joinable()) feeder_.join();
        playing_ = false;
    }

    void feed(pa_simple* stream) {
        soundtouch::SoundTouch stretch;
        stretch.setSampleRate(samples_.rate);
        stretch.setChannels(samples_.channels);
        stretch.setPitch(1.0);
        // 320 frames at 16000 Hz, 882 at 44100 Hz.
        const std::size_t block = std::max<std::size_t>(1, samples_.rate / 50);
        std::vector<float> out(block * samples_.channels * 4);
        std::vector<float> in(block * samples_.channels);
        int error = 0;
        bool ended = false;
        auto drain = [&] {
            for (;;) {
                const unsigned got =
                    stretch.receiveSamples(out.data(), static_cast<unsigned>(out.size() / samples_.channels));
                if (got == 0) return true;
                if (pa_simple_write(stream, out.data(), got * samples_.channels * sizeof(float), &error) < 0) {
                    return false;
                }
            }
        };
        while (running_) {
            std::size_t from = 0;
            std::size_t count = 0;
            {
                std::lock_guard guard(lock_);
                // After a seek, audio from the old position still inside the stretcher is dropped.
                if (skip_) {
                    stretch.clear();
                    skip_ = false;
                }
                from = position_;
                count = std::min(block, samples_.frames - position_);
                // Advanced under the same lock as the read, so a seek is not overwritten.
                // `position_` thus counts frames taken, slightly ahead of what is heard.
                position_ += count;
            }
            stretch.setTempo(rate_.load());
            if (count == 0) {
                // The stretcher holds back its last samples until flushed, and pa_simple_drain
                // waits until the server has played them; only then does `playing_` turn false.
                stretch.flush();
                if (drain()) pa_simple_drain(stream, &error);
                ended = true;
                break;
            }
            samples_.read(from, count, in.data());
            stretch.putSamples(in.data(), static_cast<unsigned>(count));
            if (!drain()) break;
        }
        // After a pause or stop the sound still buffered is dropped instead of playing on; a sound
        // that reached its end skips this.
        if (!ended) pa_simple_flush(stream, &error);
        pa_simple_free(stream);
        qel_crypto_cleanse(out.data(), out.size() * sizeof(float));
        qel_crypto_cleanse(in.data(), in.size() * sizeof(float));
        stretch.clear();
        playing_ = false;
    }

    const std::string server_;
    const std::string sink_;
    Samples samples_;
    std::thread feeder_;
    std::atomic<bool> running_{false};
    std::atomic<bool> playing_{false};
    std::atomic<float> rate_{1.0f};
    mutable std::mutex lock_;
    std::size_t position_ = 0;
    bool skip_ = false;
};

class PulseSoundOutput final : public ClassicSoundOutput {
public:
    PulseSoundOutput(std::string server, std::string sink) : server_(std::move(server)), sink_(std::move(sink)) {}
    std::unique_ptr<ClassicSoundPlayer> make(Secret wav) override {
        // The WAV is located in the player's constructor, so a failure there leaves through
        // make(); the server is first contacted in play().
        return std::make_unique<PulseSoundPlayer>(server_, sink_, std::move(wav));
    }

private:
    const std::string server_;
    const std::string sink_;
};

}  // namespace

std::shared_ptr<ClassicSoundOutput> makePulseSoundOutput(std::string server, std::string sink) {
    return std::make_shared<PulseSoundOutput>(std::move(server), std::move(sink));
}

}  // namespace qel
