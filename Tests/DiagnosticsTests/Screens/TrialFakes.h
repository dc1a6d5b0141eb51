/*
 * Stands in for the system around a trial, so that a test can script the answers and cause the
 * events. Public fields set what the fakes reply and show what was asked of them, while helpers
 * such as toBackground(), closedByUser() and send() play the outside world. Nothing here runs on a
 * timer or a thread: signals, window events and answers come only from within a call.
 */
#pragma once

// Substitutes for what the background trial drives: the sound server's
// answers, the application, the small window and the client model.

#include "DiagnosticTrial.h"
#include "WaveVoiceDevice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::testing {

class ScriptedAudioSystem final : public ClassicAudioSystem {
public:
    Permission permission = Permission::granted;
    bool grants = true;
    int requests = 0;
    bool refuseCategory = false;
    bool refuseActivation = false;
    bool refuseDeactivation = false;
    bool active = false;

    Permission recordPermission() override { return permission; }
    bool requestRecordPermission() override {
        ++requests;
        // The answer sticks: recordPermission() reports granted or denied from then on.
        permission = grants ? Permission::granted : Permission::denied;
        return grants;
    }
    bool applyCategory(int, int, std::uint32_t) override { return !refuseCategory; }
    bool applyActive(bool on, bool) override {
        // Switching on and off can be refused separately. A refused call leaves active as it was,
        // so after a failed release the system still counts as active.
        if (on ? refuseActivation : refuseDeactivation) return false;
        active = on;
        return true;
    }
    bool applyOverride(bool) override { return true; }
};

class FakeTrialApp final : public DiagTrialApp {
public:
    State now_state = State::active;
    double clock = 10'000;
    bool camera = false;

    State state() override { return now_state; }
    double now() override { return clock; }
    bool multitaskingCamera() override { return camera; }

    void toBackground() {
        // The state changes before the signal here but after it in toForeground(), so a direct
        // handler sees background both times.
        now_state = State::background;
        Q_EMIT enteredBackground();
    }
    void toForeground() {
        Q_EMIT enteringForeground();
        now_state = State::active;
    }
    void lock() { Q_EMIT locking(); }
    void unlock() { Q_EMIT unlocked(); }
};

class FakeTrialWindow final : public DiagTrialWindow {
public:
    bool isSupported = true;
    bool hasFront = true;
    bool prepared = false;
    bool shown = false;
    int starts = 0;
    QString counter;
    Events events;

    bool supported() override { return isSupported; }
    bool open(Events given) override {
        // A refusal keeps nothing: prepared stays false and the callbacks are not stored.
        if (!hasFront) return false;
        events = std::move(given);
        prepared = true;
        return true;
    }
    bool possible() override { return prepared && !shown; }
    void start() override {
        ++starts;
        shown = true;
        if (events.started) events.started();
    }
    bool active() override { return shown; }
    void setCounter(const QString& text) override { counter = text; }
    void close() override {
        prepared = false;
        shown = false;
        // Dropped without calling stopped, because the trial closed the window itself.
        // closedByUser() keeps both the callbacks and prepared, so possible() turns true again.
        events = {};
    }
    // The tester closes the window.
    void closedByUser() {
        shown = false;
        if (events.stopped) events.stopped();
    }
};

class FakeTrialClient final : public DiagTrialClient {
public:
    std::shared_ptr<ClassicAudioUse> arbiter = std::make_shared<ClassicAudioUse>();
    bool live = false;
    // Answers wait for answerAll().
    bool holds = false;
    int questions = 0;
    std::vector<std::function<void(bool)>> waiting;

    std::shared_ptr<ClassicAudioUse> audio() override { return arbiter; }
    void callOrCanvasLive(std::function<void(bool)> answer) override {
        ++questions;
        if (holds) {
            waiting.push_back(std::move(answer));
        } else {
            answer(live);
        }
    }
    void answerAll() {
        // An answer can make the trial ask again at once; the new question lands in the emptied
        // list and waits for the next answerAll().
        auto now = std::move(waiting);
        waiting.clear();
        // live is read now, not when the question was asked.
        for (auto& answer : now) answer(live);
    }
    void send(BackgroundTrialStop why) { Q_EMIT stop(why); }
};

}  // namespace qel::testing
