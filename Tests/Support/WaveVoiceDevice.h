#pragma once

// An audio device over WAV files for tests that run real engines: capture
// feeds a 16 kHz mono 16-bit WAV into the capture buffer in real time, 320
// samples every 20 ms, and playback keeps every sample the device plays, so
// that the test can write what was heard as a WAV of its own. Without the
// real-time thread (`realTime` false) the test moves time itself with step().

#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/VoiceDevice.h"
#include "QELWire/Bytes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qel::testing {

// The samples of a 16 kHz mono 16-bit PCM WAV file; throws for any other.
inline std::vector<std::int16_t> waveSamples(ByteView file) {
    auto u32 = [&file](std::size_t at) {
        return static_cast<std::uint32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
                                          (static_cast<std::uint32_t>(file[at + 3]) << 24));
    };
    auto u16 = [&file](std::size_t at) { return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8)); };
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        throw std::invalid_argument("not a WAV file");
    }
    bool format = false;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t length = u32(at + 4);
        const std::size_t body = at + 8;
        if (body + length > file.size()) break;
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && length >= 16) {
            format = u16(body) == 1 && u16(body + 2) == 1 && u32(body + 4) == 16000 && u16(body + 14) == 16;
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            if (!format) break;
            std::vector<std::int16_t> samples(length / 2);
            for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(u16(body + 2 * i));
            return samples;
        }
        at = body + length + (length & 1U);
    }
    throw std::invalid_argument("not a 16 kHz mono 16-bit WAV file");
}

// A 16 kHz mono 16-bit PCM WAV file of `samples`.
inline Bytes waveFile(const std::vector<std::int16_t>& samples) {
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    Bytes out(44 + bytes, 0);
    std::size_t at = 0;
    auto put32 = [&out, &at](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&out, &at](std::uint16_t v) {
        out[at++] = static_cast<std::uint8_t>(v & 0xFF);
        out[at++] = static_cast<std::uint8_t>(v >> 8);
    };
    auto tag = [&out, &at](const char* t) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(t[i]);
    };
    tag("RIFF");
    put32(36 + bytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    tag("data");
    put32(bytes);
    for (std::int16_t s : samples) put16(static_cast<std::uint16_t>(s));
    return out;
}

class WaveVoiceDevice : public VoiceDevice {
public:
    static constexpr std::size_t outputSamples = 1600;

    // Captures `file` (a 16 kHz mono WAV) once through, then silence; with
    // `realTime` a thread of the device moves one 20 ms step at a time.
    WaveVoiceDevice(ByteView file, std::size_t captureSamples, bool realTime = true)
        : source_(waveSamples(file)), capture_(captureSamples), output_(outputSamples), realTime_(realTime) {}
    ~WaveVoiceDevice() override { close(); }
    WaveVoiceDevice(const WaveVoiceDevice&) = delete;
    WaveVoiceDevice& operator=(const WaveVoiceDevice&) = delete;

    void open(bool microphone, bool speaker, EventHandler event) override {
        std::lock_guard guard(lock_);
        if (open_) throw ClassicVoiceError(ClassicVoiceError::Code::alreadyStarted);
        open_ = true;
        suspended_ = false;
        microphone_ = microphone;
        speaker_ = speaker;
        handler_ = std::move(event);
        if (realTime_) {
            stop_ = false;
            thread_ = std::thread([this] { run(); });
        }
    }
    void close() override {
        std::thread thread;
        {
            std::lock_guard guard(lock_);
            open_ = false;
            stop_ = true;
            handler_ = nullptr;
            thread = std::move(thread_);
        }
        wake_.notify_all();
        if (thread.joinable()) thread.join();
        capture_.clear();
        output_.clear();
    }
    VoiceSampleFIFO& capture() override { return capture_; }
    bool play(ByteView frame) override {
        if (frame.size() != frameBytes) return false;
        std::vector<std::int16_t> samples(frameSamples);
        for (std::size_t i = 0; i < frameSamples; ++i) {
            samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(frame[2 * i] | (frame[2 * i + 1] << 8)));
        }
        return output_.put(samples) == frameSamples;
    }
    void setSpeaker(bool on) override {
        std::lock_guard guard(lock_);
        if (speakerPort_ || !on) speaker_ = on;
    }
    std::optional<bool> playingOnSpeaker() override {
        std::lock_guard guard(lock_);
        if (!open_ || suspended_ || !outputs_) return std::nullopt;
        return speaker_;
    }
    void suspend() override {
        {
            std::lock_guard guard(lock_);
            suspended_ = true;
        }
        capture_.clear();
        output_.clear();
    }

    // One 20 ms period: the next 320 samples of the file into the capture
    // buffer (when open with the microphone and not suspended), and 320
    // samples out of the output buffer into what was played (silence when
    // it ran dry).
    void step() {
        std::lock_guard guard(lock_);
        stepLocked();
    }
    // Everything played so far, as samples and as a WAV file.
    std::vector<std::int16_t> played() const {
        std::lock_guard guard(lock_);
        return played_;
    }
    Bytes playedWave() const { return waveFile(played()); }
    // How many source samples went into the capture buffer.
    std::size_t captured() const {
        std::lock_guard guard(lock_);
        return position_;
    }
    // Without outputs the device stands for a sound server that has no
    // output ports: it opens and plays, takes a loudspeaker switch, and can
    // never say where it plays.
    void setOutputs(bool present) {
        std::lock_guard guard(lock_);
        outputs_ = present;
    }
    // Without a loudspeaker port the device stands for a sink that has none:
    // it takes a loudspeaker switch and goes on playing where it did.
    void setSpeakerPort(bool present) {
        std::lock_guard guard(lock_);
        speakerPort_ = present;
    }
    // Hands an event to the open device's handler, as the sound system would.
    void raise(VoiceDeviceEvent event) {
        EventHandler handler;
        {
            std::lock_guard guard(lock_);
            handler = handler_;
        }
        if (handler) handler(event);
    }

private:
    void stepLocked() {
        if (!open_ || suspended_) return;
        if (microphone_) {
            std::vector<std::int16_t> next(frameSamples, 0);
            const std::size_t n = std::min(frameSamples, source_.size() - std::min(position_, source_.size()));
            std::copy_n(source_.begin() + static_cast<std::ptrdiff_t>(std::min(position_, source_.size())), n,
                        next.begin());
            position_ += n;
            capture_.put(next);
        }
        std::vector<std::int16_t> out(frameSamples, 0);
        output_.take(out, false);
        played_.insert(played_.end(), out.begin(), out.end());
    }

    void run() {
        auto deadline = std::chrono::steady_clock::now();
        std::unique_lock guard(lock_);
        while (!stop_) {
            deadline += std::chrono::milliseconds(20);
            wake_.wait_until(guard, deadline, [this] { return stop_; });
            if (stop_) break;
            stepLocked();
        }
    }

    const std::vector<std::int16_t> source_;
    VoiceSampleFIFO capture_;
    VoiceSampleFIFO output_;
    const bool realTime_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    bool open_ = false;
    bool stop_ = false;
    bool suspended_ = false;
    bool microphone_ = false;
    bool speaker_ = false;
    bool outputs_ = true;
    bool speakerPort_ = true;
    std::size_t position_ = 0;
    std::vector<std::int16_t> played_;
    EventHandler handler_;
};

}  // namespace qel::testing
