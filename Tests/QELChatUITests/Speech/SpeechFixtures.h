#pragma once

// Substitutes for the speech screens' tests: gates that hold an awaited
// step until the test lets it go, a scripted recorder and microphone, a
// scripted sound, and voices.

#include "QELChatUI/Model/ClassicTask.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"
#include "QELClassicAccount/Audio/ClassicNoteRecording.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "QtWait.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {

// Holds an awaiting step until open() (or fail()) is called.
class Gate {
public:
    asio::awaitable<void> wait() {
        // Counts every call and is never lowered, so it tells how many steps came here, not how
        // many still wait.
        ++waiting;
        auto w = task_->wait();
        co_await std::move(w);
        if (failure_) std::rethrow_exception(failure_);
    }
    void open() { task_->finish(); }
    void fail(std::exception_ptr failure) {
        // Stored before the task finishes, so that the woken waiter finds it and rethrows.
        failure_ = std::move(failure);
        task_->finish();
    }
    int waiting = 0;

private:
    // A gate cannot be closed again; to hold another step, make a new one.
    std::shared_ptr<ClassicTask> task_ = ClassicTask::pending();
    std::exception_ptr failure_;
};

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline bool allZero(const Bytes& bytes) {
    // An empty buffer also counts as all zero.
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

class SpeechRecorder final : public ClassicNoteRecording {
public:
    bool failStart = false;
    // Thrown by start when set.
    std::exception_ptr startFailure;
    std::shared_ptr<Gate> startGate;
    std::vector<Bytes> recorded;
    std::vector<std::string> calls;
    Report report;
    Ended ended;
    std::int64_t limit = 0;

    asio::awaitable<void> start(std::int64_t frames, Report onReport, Ended onEnded) override {
        calls.emplace_back("start");
        // The limit and callbacks are kept before the gate, so a test can use them while start is
        // still held.
        limit = frames;
        report = std::move(onReport);
        ended = std::move(onEnded);
        if (startGate) {
            auto w = startGate->wait();
            co_await std::move(w);
        }
        if (failStart) throw std::runtime_error("no device");
        if (startFailure) std::rethrow_exception(startFailure);
    }
    asio::awaitable<std::vector<Bytes>> finish() override {
        calls.emplace_back("finish");
        // The pieces are moved out, so a second finish returns nothing.
        co_return std::exchange(recorded, {});
    }
    asio::awaitable<void> cancel() override {
        calls.emplace_back("cancel");
        ClassicVoiceNote::wipe(recorded);
        co_return;
    }
    // `bytes` bytes of a constant sample.
    void record(std::size_t bytes) { recorded.emplace_back(bytes, std::uint8_t{0x22}); }
};

struct Microphone {
    ClassicNotePermission permission = ClassicNotePermission::granted;
    bool answer = true;
    int asked = 0;

    ClassicNoteMicrophone make() {
        // Both functions read this object when called, so later changes to permission count, and
        // it must outlive them. Asking does not change permission.
        return {[this] { return permission; },
                [this]() -> asio::awaitable<bool> {
                    ++asked;
                    co_return answer;
                }};
    }
};

// A sound the test ends by hand.
class ScriptedSound final : public ClassicSpeakSound {
public:
    // Shared with the test, so it can still be read after the sound itself is gone.
    struct Log {
        std::vector<Bytes> played;
        int stops = 0;
        int made = 0;
        bool refuse = false;
        std::function<void()> ended;
        bool playing = false;
    };
    explicit ScriptedSound(std::shared_ptr<Log> log) : log_(std::move(log)) { ++log_->made; }

    bool play(Secret audio, std::function<void()> ended) override {
        // A refusal leaves the log untouched and drops the ended callback.
        if (log_->refuse) return false;
        log_->played.emplace_back(audio.data(), audio.data() + audio.count());
        log_->ended = std::move(ended);
        log_->playing = true;
        return true;
    }
    void stop() override {
        // Stopping does not call ended; only the test does that.
        ++log_->stops;
        log_->playing = false;
    }

private:
    std::shared_ptr<Log> log_;
};

inline ClassicSpeakVoice voiceOf(std::string id, std::string name, std::optional<std::string> avatar = std::nullopt) {
    ClassicSpeakVoice v;
    v.id = std::move(id);
    v.name = std::move(name);
    v.avatar = std::move(avatar);
    return v;
}

}  // namespace qel::testing
