#pragma once

// Background time while the account locks after the app left the
// foreground: a systemd-logind "delay" inhibitor of sleep, held until the
// closing ends. logind's PrepareForSleep (the system is about to sleep) is
// the expiration: the closing is told, and ends the time itself. Without a
// system bus, or when logind refuses at once, there is no background time.
// logind is asked without waiting for it, so the main thread never waits on
// the system bus: the time begins at once, the inhibitor is held when the
// answer comes, and a refusal that comes later ends the time as an
// expiration does.

#include "QELChatUI/Model/ChatBackgroundTime.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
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
    // Called with the lock, or with none when it cannot be had.
    using Granted = std::function<void(std::unique_ptr<ChatSleepLock>)>;

    using QObject::QObject;
    // Asks for a delay inhibitor of sleep for `why`, without waiting for the
    // answer: `granted` is called on this object's thread when it comes
    // (possibly before this returns). False when it cannot be asked at all;
    // `granted` is then never called.
    virtual bool delaySleep(const QString& why, Granted granted) = 0;

Q_SIGNALS:
    // The system is about to sleep.
    void sleeping();
};

// org.freedesktop.login1 on the system bus.
class LogindSleepInhibitor final : public ChatSleepInhibitor {
    Q_OBJECT

public:
    // On the system bus.
    explicit LogindSleepInhibitor(QObject* parent = nullptr);
    explicit LogindSleepInhibitor(QDBusConnection bus, QObject* parent = nullptr);
    // The process's one inhibitor.
    static LogindSleepInhibitor& shared();
    bool delaySleep(const QString& why, Granted granted) override;

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    QDBusConnection bus_;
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
