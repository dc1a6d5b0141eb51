#pragma once

// The session's screen saver (org.freedesktop.ScreenSaver on the session
// bus): a hold is an Inhibit whose cookie is given back with UnInhibit.
// Calls never block the main thread: a release asked for while the Inhibit
// is still unanswered gives the cookie back as soon as it arrives. Without
// a session bus it does nothing and stays `unavailable`. Destroying it
// while holding gives the hold back, and so does
// going away before the screen saver answered.

#include "QELChatUI/ScreenAwake/ClassicAwakeSystem.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

namespace qel {

class ScreenSaverAwake final : public QObject, public ClassicAwakeSystem {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.ScreenSaver";
    static constexpr const char* path = "/org/freedesktop/ScreenSaver";
    static constexpr const char* interface = "org.freedesktop.ScreenSaver";

    // The session bus.
    ScreenSaverAwake();
    explicit ScreenSaverAwake(QDBusConnection connection);
    ~ScreenSaverAwake() override;

    void apply(bool on) override;
    State state() const override { return state_; }

private:
    void setState(State state);
    void inhibit();
    static void uninhibit(QDBusConnection connection, std::uint32_t cookie);

    QDBusConnection connection_;
    State state_;
    bool wanted_ = false;
    bool asking_ = false;
    std::optional<std::uint32_t> cookie_;
    // The Inhibit still unanswered, if any.
    QPointer<QDBusPendingCallWatcher> pending_;
};

}  // namespace qel
