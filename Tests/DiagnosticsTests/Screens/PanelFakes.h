/*
 * Lets a test decide when a panel's slow work finishes and when its timer fires. The source
 * answers plain questions at once from public fields, but holds the callbacks of a run, a journal
 * read and a wipe until answer() gives them a text, and counts the requests. The timer puts its
 * delay and callback into a state shared with the test.
 */
#pragma once

// A panel source whose answers wait for the test, a clipboard and a timer
// the test moves by hand.

#include "DiagnosticPanel.h"
#include "FakeChatClipboard.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing {

class HeldPanelSource final : public DiagPanelSource {
public:
    bool isArmed = false;
    std::string registration = "да: org.qel.ios.qel-diag.refresh";
    std::string request = "ещё не подавалась";
    std::string passcodeState = "НЕ задан";
    DiagSystemState state{true, 1e9, DiagSystemState::Refresh::available, false};
    std::optional<double> lastRun;
    int runs = 0;
    int reads = 0;
    int wipes = 0;
    int stateReads = 0;
    std::vector<Done> waiting;

    bool armed() override { return isArmed; }
    std::string registered() override { return registration; }
    std::string lastRequest() override { return request; }
    std::string passcode() override { return passcodeState; }
    DiagSystemState systemState() override {
        ++stateReads;
        return state;
    }
    std::optional<double> lastBackgroundRun() override { return lastRun; }
    void runForeground(DiagSystemState, Done done) override {
        ++runs;
        waiting.push_back(std::move(done));
    }
    void readJournal(Done done) override {
        ++reads;
        waiting.push_back(std::move(done));
    }
    void wipe(Done done) override {
        ++wipes;
        waiting.push_back(std::move(done));
    }
    void answer(const std::string& text) {
        // Moved out first, so a callback that starts more work adds to an empty list and waits for
        // the next answer(), instead of changing the list being walked.
        auto now = std::move(waiting);
        waiting.clear();
        for (auto& done : now) done(text);
    }
};

using FakeClipboard = FakeChatClipboard;

class HandTimer final : public ChatClipboardTimer {
public:
    struct State {
        std::optional<std::chrono::milliseconds> delay;
        std::function<void()> run;
    };
    // Shared ownership keeps the state alive after the timer is gone, so the test can still read
    // it.
    explicit HandTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void start(std::chrono::milliseconds delay, std::function<void()> run) override {
        // A new start replaces the pending one, and nothing fires until the test calls run.
        state_->delay = delay;
        state_->run = std::move(run);
    }
    void cancel() override {
        state_->delay.reset();
        state_->run = nullptr;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace qel::testing
