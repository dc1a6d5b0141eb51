#pragma once

// Substitutes for the voice-note tests: a hand-fired ticker, a scripted
// sound system under a private audio session, a scripted recorder and
// microphone, and 16 kHz notes of a given length.

#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELChatUI/Notes/ClassicNoteTicker.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {

class ManualTicker final : public ClassicNoteTicker {
public:
    void start(int milliseconds, std::function<void()> tick) override {
        period = milliseconds;
        tick_ = std::move(tick);
    }
    void stop() override { tick_ = nullptr; }
    bool running() const { return static_cast<bool>(tick_); }
    // One period passes.
    void fire() {
        const std::function<void()> tick = tick_;
        if (tick) tick();
    }
    int period = 0;

private:
    std::function<void()> tick_;
};

class ScriptedAudioSystem final : public ClassicAudioSystem {
public:
    Permission permission = Permission::granted;
    bool refuseCategory = false;
    bool refuseActive = false;
    std::vector<std::string> steps;

    Permission recordPermission() override { return permission; }
    bool requestRecordPermission() override { return permission == Permission::granted; }
    bool applyCategory(int category, int, std::uint32_t options) override {
        steps.push_back("category " + std::to_string(category) + " " + std::to_string(options));
        return !refuseCategory;
    }
    bool applyActive(bool active, bool notifyOthers) override {
        steps.push_back(std::string(active ? "active" : "inactive") + (notifyOthers ? " notify" : ""));
        return !refuseActive;
    }
    bool applyOverride(bool) override { return true; }
};

// A 16 kHz mono note of `frames` frames whose samples are all `value`.
inline Bytes noteOf(std::int64_t frames, std::uint8_t value = 0x11) {
    std::vector<Bytes> pieces{Bytes(static_cast<std::size_t>(frames) * 2, value)};
    return ClassicVoiceNote::wav(pieces);
}

inline Bytes idOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A recorder the test drives: start() and finish() wait for the test to
// let them go when `holdStart` / `holdFinish` are set.
class ScriptedRecorder final : public ClassicNoteRecording {
public:
    bool failStart = false;
    // Thrown by start when set.
    std::exception_ptr startFailure;
    bool holdStart = false;
    bool holdFinish = false;
    std::vector<Bytes> recorded;
    std::vector<std::string> calls;
    Report report;
    Ended ended;
    std::shared_ptr<ClassicTask> startGate = ClassicTask::pending();
    std::shared_ptr<ClassicTask> finishGate = ClassicTask::pending();
    std::int64_t limit = 0;

    // Lets every held start and finish go on, so no step is left waiting
    // (and holding what it captured) when a test ends.
    void release() {
        startGate->finish();
        finishGate->finish();
    }

    asio::awaitable<void> start(std::int64_t frames, Report onReport, Ended onEnded) override {
        calls.emplace_back("start");
        limit = frames;
        report = std::move(onReport);
        ended = std::move(onEnded);
        if (holdStart) {
            auto waiting = startGate->wait();
            co_await std::move(waiting);
        }
        if (failStart) throw std::runtime_error("no device");
        if (startFailure) std::rethrow_exception(startFailure);
    }
    asio::awaitable<std::vector<Bytes>> finish() override {
        calls.emplace_back("finish");
        if (holdFinish) {
            auto waiting = finishGate->wait();
            co_await std::move(waiting);
        }
        co_return std::exchange(recorded, {});
    }
    asio::awaitable<void> cancel() override {
        calls.emplace_back("cancel");
        ClassicVoiceNote::wipe(recorded);
        co_return;
    }
    // Records `frames` frames of a constant sample in one-second pieces.
    void record(std::int64_t frames) {
        while (frames > 0) {
            const std::int64_t now = std::min<std::int64_t>(frames, 16000);
            recorded.emplace_back(static_cast<std::size_t>(now) * 2, std::uint8_t{0x22});
            frames -= now;
        }
    }
};

}  // namespace qel::testing
