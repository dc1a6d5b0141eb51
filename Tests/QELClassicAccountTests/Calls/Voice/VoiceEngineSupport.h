#pragma once

#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"
#include "QELClassicAccount/Audio/VoiceDevice.h"
#include "QELClassicAccount/Calls/UDP/VoiceDatagramEndpoint.h"

#include <asio/io_context.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

// A device the test feeds: capture frames are queued by the test, played
// frames are kept, events are raised by the test. Every call that may wait
// on a sound server is noted in `calls`; `inOpen` runs inside open(), after
// the device has taken its arguments, as if the server were still answering.
class ScriptedVoiceDevice : public VoiceDevice {
public:
    void open(bool microphone, bool speaker, EventHandler event) override {
        calls.emplace_back("open");
        ++opens;
        if (open_) throw ClassicVoiceError(ClassicVoiceError::Code::alreadyStarted);
        if (failure) throw *failure;
        open_ = true;
        openedMicrophone = microphone;
        onSpeaker = speaker;
        handler_ = std::move(event);
        if (inOpen) std::exchange(inOpen, nullptr)();
    }
    void close() override {
        calls.emplace_back("close");
        open_ = false;
        capture_.clear();
    }
    VoiceSampleFIFO& capture() override { return capture_; }
    bool play(ByteView frame) override {
        played.emplace_back(frame.begin(), frame.end());
        return true;
    }
    void setSpeaker(bool on) override {
        calls.emplace_back("setSpeaker");
        if (reflectSpeaker) onSpeaker = on;
    }
    std::optional<bool> playingOnSpeaker() override {
        calls.emplace_back("playingOnSpeaker");
        if (!open_) return std::nullopt;
        return onSpeaker;
    }
    void suspend() override {
        calls.emplace_back("suspend");
        ++suspends;
        if (suspendFailure) throw *suspendFailure;
        capture_.clear();
    }

    // Queues one frame of capture whose samples all read `value`.
    void speak(std::int16_t value) {
        std::vector<std::int16_t> samples(frameSamples, value);
        capture_.put(samples);
    }
    void raise(VoiceDeviceEvent e) {
        if (handler_) handler_(e);
    }
    bool isOpen() const { return open_; }

    std::optional<ClassicVoiceError> failure;
    // Thrown by suspend(), as by a sound server that fails to cork.
    std::optional<ClassicVoiceError> suspendFailure;
    std::function<void()> inOpen;
    std::vector<std::string> calls;
    bool reflectSpeaker = true;
    bool onSpeaker = false;
    bool openedMicrophone = false;
    int opens = 0;
    int suspends = 0;
    std::vector<Bytes> played;

private:
    VoiceSampleFIFO capture_{1600};
    bool open_ = false;
    EventHandler handler_;
};

// One side of a UDP path the test controls: what is sent waits until the
// test pumps it to the other side (so no engine is entered from inside
// another), a link that is down drops it, and restarts are recorded on the
// shared clock.
class LoopEndpoint : public VoiceDatagramEndpoint {
public:
    explicit LoopEndpoint(std::shared_ptr<std::uint64_t> clock) : clock_(std::move(clock)) {}

    void send(ByteView packet, bool proof) override {
        (proof ? proofsSent : audioSent).emplace_back(packet.begin(), packet.end());
        if (up && peer && !closed) peer->inbox_.emplace_back(packet.begin(), packet.end());
    }
    void listenForPackets(PacketListener packet, DownListener down) override {
        packet_ = std::move(packet);
        down_ = std::move(down);
        if (!ready && down_) down_();
    }
    void restart() override {
        restarts.push_back(*clock_);
        if (down_) down_();
    }
    void close() override {
        closed = true;
        packet_ = nullptr;
        down_ = nullptr;
    }
    // Hands everything waiting to the listener; gives how many.
    std::size_t pump() {
        std::size_t n = 0;
        while (!inbox_.empty()) {
            Bytes next = std::move(inbox_.front());
            inbox_.pop_front();
            if (packet_) packet_(next);
            ++n;
        }
        return n;
    }
    void inject(Bytes datagram) { inbox_.push_back(std::move(datagram)); }
    void goDown() {
        if (down_) down_();
    }

    LoopEndpoint* peer = nullptr;
    bool up = true;
    bool ready = true;
    bool closed = false;
    std::vector<Bytes> audioSent;
    std::vector<Bytes> proofsSent;
    std::vector<std::uint64_t> restarts;

private:
    std::shared_ptr<std::uint64_t> clock_;
    std::deque<Bytes> inbox_;
    PacketListener packet_;
    DownListener down_;
};

}  // namespace qel::testing
