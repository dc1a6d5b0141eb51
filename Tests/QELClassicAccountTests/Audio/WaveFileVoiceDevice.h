#pragma once

#include "AudioTestSupport.h"

#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/VoiceDevice.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <stdexcept>

namespace qel::testing {

// An audio device that plays a 16 kHz mono WAV file into its capture buffer
// at a scripted pace: each step() delivers the next step's samples, as the
// audio thread would between two ticks, or sends its event to the handler.
// Nothing flows while the device is closed.
class WaveFileVoiceDevice : public VoiceDevice {
public:
    struct Step {
        std::size_t samples = 0;
        std::optional<VoiceDeviceEvent> event;
    };
    static Step samples(std::size_t n) { return Step{n, std::nullopt}; }
    static Step event(VoiceDeviceEvent e) { return Step{0, e}; }

    WaveFileVoiceDevice(ByteView file, std::size_t captureSamples, std::deque<Step> script = {})
        : capture_(captureSamples), script_(std::move(script)) {
        Wave wave = readWave(file);
        if (wave.rate != 16000 || wave.channels != 1) throw std::invalid_argument("not a 16 kHz mono file");
        samples_ = std::move(wave.samples);
    }

    // The next open fails with `error` (after taking its flags).
    void failOpenWith(ClassicVoiceError error) { failure_ = error; }
    void then(Step step) { script_.push_back(step); }

    void open(bool microphone, bool speaker, EventHandler event) override {
        ++opens;
        openedMicrophone = microphone;
        openedSpeaker = speaker;
        if (open_) throw ClassicVoiceError(ClassicVoiceError::Code::alreadyStarted);
        if (failure_) throw *failure_;
        open_ = true;
        handler_ = std::move(event);
    }
    void close() override {
        ++closes;
        open_ = false;
        capture_.clear();
    }
    VoiceSampleFIFO& capture() override { return capture_; }
    bool play(ByteView frame) override {
        played.insert(played.end(), frame.begin(), frame.end());
        return frame.size() == frameBytes;
    }
    void setSpeaker(bool on) override { onSpeaker = on; }
    std::optional<bool> playingOnSpeaker() override {
        if (!open_) return std::nullopt;
        return onSpeaker;
    }
    void suspend() override {
        ++suspends;
        capture_.clear();
    }

    // Runs the next step of the script; false when the script is spent.
    bool step() {
        if (script_.empty()) return false;
        const Step next = script_.front();
        script_.pop_front();
        deliver(next.samples);
        if (next.event && open_ && handler_) handler_(*next.event);
        return true;
    }
    // Moves up to `n` more samples of the file into the capture buffer while
    // open; gives how many the buffer took.
    std::size_t deliver(std::size_t n) {
        if (!open_) return 0;
        n = std::min(n, samples_.size() - position_);
        const std::size_t taken = capture_.put(std::span<const std::int16_t>(samples_.data() + position_, n));
        position_ += taken;
        return taken;
    }
    // Sends an event to the last handler even after close, as one already on
    // its way when the device closed would arrive.
    void raiseLate(VoiceDeviceEvent e) {
        if (handler_) handler_(e);
    }

    bool isOpen() const { return open_; }
    std::size_t delivered() const { return position_; }

    int opens = 0;
    int closes = 0;
    bool openedMicrophone = false;
    bool openedSpeaker = true;
    bool onSpeaker = false;
    int suspends = 0;
    Bytes played;

private:
    VoiceSampleFIFO capture_;
    std::deque<Step> script_;
    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;
    bool open_ = false;
    std::optional<ClassicVoiceError> failure_;
    EventHandler handler_;
};

}  // namespace qel::testing
