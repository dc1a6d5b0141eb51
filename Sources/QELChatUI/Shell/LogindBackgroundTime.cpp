#include "QELChatUI/Shell/LogindBackgroundTime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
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

LogindSleepInhibitor::LogindSleepInhibitor(QObject* parent) : ChatSleepInhibitor(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    watching_ = bus.connect(QLatin1String(service), QLatin1String(path), QLatin1String(manager),
                            QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

LogindSleepInhibitor& LogindSleepInhibitor::shared() {
    static LogindSleepInhibitor* inhibitor = new LogindSleepInhibitor();
    return *inhibitor;
}

std::unique_ptr<ChatSleepLock> LogindSleepInhibitor::delaySleep(const QString& why) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return nullptr;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(manager), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("QEL") << why << QStringLiteral("delay");
    QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 2000);
    if (!reply.isValid() || !reply.value().isValid()) return nullptr;
    return std::make_unique<LogindLock>(reply.value());
}

void LogindSleepInhibitor::prepareForSleep(bool start) {
    if (start) Q_EMIT sleeping();
}

LogindBackgroundTime::LogindBackgroundTime(ChatSleepInhibitor& inhibitor) : inhibitor_(inhibitor) {}

std::optional<ChatBackgroundTime::Action> LogindBackgroundTime::begin(Action expiration) {
    std::unique_ptr<ChatSleepLock> lock = inhibitor_.delaySleep(taskName());
    if (lock == nullptr) return std::nullopt;
    // Shared by every copy of the end action, so that ending through any of
    // them releases the inhibitor and stops expiration reports.
    struct Held {
        std::unique_ptr<ChatSleepLock> lock;
        QMetaObject::Connection expiring;
    };
    auto held = std::make_shared<Held>();
    held->lock = std::move(lock);
    held->expiring = QObject::connect(&inhibitor_, &ChatSleepInhibitor::sleeping, &inhibitor_,
                                      [expiration = std::move(expiration)] {
                                          if (expiration) expiration();
                                      });
    return Action([held] {
        QObject::disconnect(held->expiring);
        held->lock.reset();
    });
}

}  // namespace qel
