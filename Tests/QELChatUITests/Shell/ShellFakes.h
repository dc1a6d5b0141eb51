/*
 * Lets a test play the platform's part for the shell. The drivable fakes store the new state first
 * and emit the signal after it, so a slot that asks back sees the state it was told about; the
 * recorders keep what the shell called, in order, for the test to compare. Windows are held as
 * plain pointers and not owned, so a test has to keep them alive while a fake still lists them.
 * Two helpers at the end save and check grabbed images.
 */
#pragma once

// Substitutes for the platform sources of the shell: scenes driven by hand,
// protected data set by hand, logind's inhibitor and the client model
// recorded.

#include "QELChatUI/Shell/ChatCaptureMonitor.h"
#include "QELChatUI/Shell/ChatProtectedData.h"
#include "QELChatUI/Shell/ChatSceneEvents.h"
#include "QELChatUI/Shell/ChatSceneSession.h"
#include "QELChatUI/Shell/LogindBackgroundTime.h"

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace qel::test {

class FakeSceneEvents final : public ChatSceneEvents {
public:
    QList<QQuickWindow*> scenes() const override { return order; }
    // A window that was never connected, or was disconnected since, is Unattached.
    ChatSceneState state(QQuickWindow* scene) const override {
        auto found = states.find(scene);
        return found == states.end() ? ChatSceneState::Unattached : found->second;
    }
    QList<QQuickWindow*> windows(QQuickWindow* scene) const override {
        auto found = extra.find(scene);
        // The scene's own window always comes first, even for a scene without further windows.
        QList<QQuickWindow*> all{scene};
        if (found != extra.end()) all += found->second;
        return all;
    }
    QQuickWindow* sceneOf(QQuickWindow* window) const override {
        // A scene is its own answer; a further window leads to the scene it was added to, and an
        // unknown window to null.
        if (states.count(window) != 0) return window;
        for (const auto& [scene, windows] : extra) {
            if (windows.contains(window)) return scene;
        }
        return nullptr;
    }

    // Emits nothing, so a test can set up scenes quietly. Call it once per scene, since a second
    // call would list the scene twice.
    void connectScene(QQuickWindow* scene, ChatSceneState initial = ChatSceneState::ForegroundInactive) {
        order.append(scene);
        states[scene] = initial;
    }
    void addWindow(QQuickWindow* scene, QQuickWindow* window) {
        // Added before the signal, so that sceneOf(window) already finds the scene inside a
        // windowVisible slot.
        extra[scene].append(window);
        Q_EMIT windowVisible(window);
    }
    // The transitions the production source reports.
    void activate(QQuickWindow* scene) {
        states[scene] = ChatSceneState::ForegroundActive;
        Q_EMIT activated(scene);
    }
    void deactivate(QQuickWindow* scene) {
        states[scene] = ChatSceneState::ForegroundInactive;
        Q_EMIT willDeactivate(scene);
    }
    void background(QQuickWindow* scene) {
        // An active scene does not jump to the background: it first reports willDeactivate and
        // then enteredBackground. From ForegroundInactive the second signal comes alone.
        if (states[scene] == ChatSceneState::ForegroundActive) deactivate(scene);
        states[scene] = ChatSceneState::Background;
        Q_EMIT enteredBackground(scene);
    }
    // All traces are removed before the signal, so during disconnected the scene is already
    // Unattached and missing from scenes().
    void disconnect(QQuickWindow* scene) {
        order.removeAll(scene);
        states.erase(scene);
        extra.erase(scene);
        Q_EMIT disconnected(scene);
    }

    QList<QQuickWindow*> order;
    std::map<QQuickWindow*, ChatSceneState> states;
    // Holds the further windows by scene; the scene's own window is not repeated here.
    std::map<QQuickWindow*, QList<QQuickWindow*>> extra;
};

class RecordingSession final : public ChatSceneSession {
public:
    void becameActive() override { calls.push_back("becameActive"); }
    void protectedDataBecameAvailable() override { calls.push_back("protectedDataBecameAvailable"); }
    void enteredBackground(std::shared_ptr<ChatBackgroundTime> time) override {
        calls.push_back("enteredBackground");
        // Keeping the pointer keeps the background time alive after the call, until the test drops
        // it from `times`.
        times.push_back(std::move(time));
    }

    std::vector<std::string> calls;
    std::vector<std::shared_ptr<ChatBackgroundTime>> times;
};

class FakeInhibitor final : public ChatSleepInhibitor {
public:
    // Counts itself in the inhibitor's `held` for as long as it lives. It refers to that counter
    // directly, so the inhibitor has to outlive its locks.
    class Lock final : public ChatSleepLock {
    public:
        explicit Lock(int& held) : held_(held) { ++held_; }
        ~Lock() override { --held_; }

    private:
        int& held_;
    };

    // Answers at once unless `later`; then answer() gives the answers.
    bool delaySleep(const QString& why, Granted granted) override {
        asked.append(why);
        if (later) {
            waiting.push_back(std::move(granted));
            return true;
        }
        granted(refuse ? nullptr : std::make_unique<Lock>(held));
        return true;
    }
    void answer() {
        // The callbacks are moved out first, because one of them may call delaySleep again and add
        // to `waiting` during the loop. Such a new request then waits for the next answer().
        std::vector<Granted> answering = std::move(waiting);
        waiting.clear();
        for (Granted& granted : answering) granted(refuse ? nullptr : std::make_unique<Lock>(held));
    }
    void sleep() { Q_EMIT sleeping(); }

    bool refuse = false;
    bool later = false;
    QStringList asked;
    std::vector<Granted> waiting;
    // The number of locks alive now; back at 0, each lock granted has been released.
    int held = 0;
};

class FakeProtectedData final : public ChatProtectedData {
public:
    bool available() override { return open; }
    // Setting `open` directly changes the state with no signal; this also announces it.
    void unlock() {
        open = true;
        Q_EMIT becameAvailable();
    }
    bool open = true;
};

class FakeCaptureSignals final : public ChatCaptureSignals {
public:
    bool captured() const override { return recording; }
    // Emits even if the value stays the same, so a test can send a repeated notice.
    void setRecording(bool on) {
        recording = on;
        Q_EMIT capturedChanged();
    }
    void screenshot() { Q_EMIT screenshotTaken(); }
    bool recording = false;
};

// Saves a checked grab when QEL_SCREENSHOTS names a folder.
inline void keepScreenshot(const QImage& image, const QString& name) {
    const QByteArray folder = qgetenv("QEL_SCREENSHOTS");
    // Unset and empty both mean that no picture is kept, so ordinary runs write nothing.
    if (folder.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The image holds more than one colour.
inline bool notBlank(const QImage& image) {
    // A null image has no pixel at 0, 0 to compare with, so it is ruled out first.
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    // Samples every third pixel both ways: a 390 by 640 grab takes at most 130 × 214 = 27820 reads
    // instead of 249600. The first one that differs from the top left corner ends the search.
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

}  // namespace qel::test
