#pragma once

// Background time while the account locks after the app left the
// foreground: a systemd-logind "delay" inhibitor of sleep, held until the
// closing ends. logind's PrepareForSleep (the system is about to sleep) is
// the expiration: the closing is told, and ends the time itself. Without a
// system bus, or when logind refuses, there is no background time.

#include "QELChatUI/Model/ChatBackgroundTime.h"

#include <QObject>
#include <QString>

#include <memory>

namespace qel {

// A held inhibitor; destroying it releases the inhibitor.
class ChatSleepLock {
public:
    virtual ~ChatSleepLock() = default;
};

// logind's sleep inhibitors, as the background time uses them.
class ChatSleepInhibitor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // A delay inhibitor of sleep for `why`; none when it cannot be had.
    virtual std::unique_ptr<ChatSleepLock> delaySleep(const QString& why) = 0;

Q_SIGNALS:
    // The system is about to sleep.
    void sleeping();
};

// org.freedesktop.login1 on the system bus.
class LogindSleepInhibitor final : public ChatSleepInhibitor {
    Q_OBJECT

public:
    explicit LogindSleepInhibitor(QObject* parent = nullptr);
    // The process's one inhibitor.
    static LogindSleepInhibitor& shared();
    std::unique_ptr<ChatSleepLock> delaySleep(const QString& why) override;

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    bool watching_ = false;
};

class LogindBackgroundTime final : public ChatBackgroundTime {
public:
    // The name the inhibitor is held under.
    static QString taskName() { return QStringLiteral("QEL chat close"); }

    explicit LogindBackgroundTime(ChatSleepInhibitor& inhibitor);
    std::optional<Action> begin(Action expiration) override;

private:
    ChatSleepInhibitor& inhibitor_;
};

}  // namespace qel
