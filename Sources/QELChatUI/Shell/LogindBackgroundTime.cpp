/*
 * Delays system sleep through logind while closing work runs, and reports when that time is up.
 * LogindBackgroundTime::begin asks for a lock without waiting for the bus and hands back an end
 * action; the answer, the sleep signal and that action all work on one shared record. A late
 * refusal or an approaching sleep calls the expiration, and a lock that was granted stays held
 * until the end action runs.
 */
#include "QELChatUI/Shell/LogindBackgroundTime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace qel {
namespace {

constexpr const char* service = "org.freedesktop.login1";
constexpr const char* path = "/org/freedesktop/login1";
constexpr const char* manager = "org.freedesktop.login1.Manager";

class LogindLock final : public ChatSleepLock {
public:
    explicit LogindLock(QDBusUnixFileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

private:
    // Closing the last copy of the descriptor releases the inhibitor.
    QDBusUnixFileDescriptor descriptor_;
};

}  // namespace

LogindSleepInhibitor::LogindSleepInhibitor(QObject* parent)
    : LogindSleepInhibitor(QDBusConnection::systemBus(), parent) {}

LogindSleepInhibitor::LogindSleepInhibitor(QDBusConnection bus, QObject* parent)
    : ChatSleepInhibitor(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    watching_ = bus_.connect(QLatin1String(service), QLatin1String(path), QLatin1String(manager),
                             QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

LogindSleepInhibitor& LogindSleepInhibitor::shared() {
    // Made on first use and not deleted, so the reference stays valid through static destruction
    // at exit.
    static LogindSleepInhibitor* inhibitor = new LogindSleepInhibitor();
    return *inhibitor;
}

bool LogindSleepInhibitor::delaySleep(const QString& why, Granted granted) {
    if (!bus_.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(manager), QStringLiteral("Inhibit"));
    // The arguments are what, who, why and mode. A "delay" inhibitor postpones sleep for no longer
    // than logind's own limit, where "block" would prevent it.
    call << QStringLiteral("sleep") << QStringLiteral("QEL") << why << QStringLiteral("delay");
    // An answer that takes longer than 2000 ms counts as an error, and granted then gets no lock.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [granted = std::move(granted)](QDBusPendingCallWatcher* done) {
                         done->deleteLater();
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
                         if (reply.isError() || !reply.value().isValid()) {
                             granted(nullptr);
                             return;
                         }
                         // The lock's copy keeps the descriptor open after the reply and the
                         // watcher are gone.
                         granted(std::make_unique<LogindLock>(reply.value()));
                     });
    return true;
}

void LogindSleepInhibitor::prepareForSleep(bool start) {
    // logind sends the signal with false after the system resumes; that one is not reported.
    if (start) Q_EMIT sleeping();
}

LogindBackgroundTime::LogindBackgroundTime(ChatSleepInhibitor& inhibitor) : inhibitor_(inhibitor) {}

std::optional<ChatBackgroundTime::Action> LogindBackgroundTime::begin(Action expiration) {
    // Shared by every copy of the end action and by the answer still to
    // come, so that ending through any of them releases the inhibitor (or
    // drops it as soon as it arrives) and stops expiration reports.
    struct Held {
        Action expiration;
        std::unique_ptr<ChatSleepLock> lock;
        QMetaObject::Connection expiring;
        bool beginning = true;
        bool refusedAtOnce = false;
        bool ended = false;
    };
    auto held = std::make_shared<Held>();
    held->expiration = std::move(expiration);
    const bool asked = inhibitor_.delaySleep(taskName(), [held](std::unique_ptr<ChatSleepLock> lock) {
        // The time ended before the answer came: returning destroys the lock just received, which
        // releases the inhibitor.
        if (held->ended) return;
        if (lock != nullptr) {
            held->lock = std::move(lock);
            return;
        }
        // A refusal that arrives while delaySleep is still running is only noted, so begin can
        // return none instead of expiring a time the caller has not received yet.
        if (held->beginning) {
            held->refusedAtOnce = true;
            return;
        }
        // Refused after the time began: it is over, as when it expires.
        QObject::disconnect(held->expiring);
        // The sleep connection is already cut, so a later sleep signal cannot call the expiration
        // again.
        if (held->expiration) held->expiration();
    });
    held->beginning = false;
    if (!asked || held->refusedAtOnce) return std::nullopt;
    // Connected without waiting for the lock: a sleep announced before logind has answered still
    // expires the time.
    held->expiring = QObject::connect(&inhibitor_, &ChatSleepInhibitor::sleeping, &inhibitor_, [held] {
        if (!held->ended && held->expiration) held->expiration();
    });
    return Action([held] {
        // Set for an answer still on its way, when there is no lock to reset yet. A second call
        // finds nothing left to undo.
        held->ended = true;
        QObject::disconnect(held->expiring);
        held->lock.reset();
    });
}

}  // namespace qel
