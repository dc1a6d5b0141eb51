#include "QELChatUI/Shell/ChatProtectedData.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace qel {
namespace {

constexpr const char* service = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";
constexpr const char* collectionInterface = "org.freedesktop.Secret.Collection";
constexpr int timeoutMs = 1500;

}  // namespace

SecretServiceProtectedData::SecretServiceProtectedData(QObject* parent) : ChatProtectedData(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    for (const char* signal : {"CollectionChanged", "CollectionCreated"}) {
        bus.connect(QLatin1String(service), QLatin1String(servicePath), QLatin1String(serviceInterface),
                    QLatin1String(signal), this, SLOT(collectionChanged(QDBusObjectPath)));
    }
    lastAvailable_ = defaultLocked() != 1;
}

bool SecretServiceProtectedData::available() {
    lastAvailable_ = defaultLocked() != 1;
    return lastAvailable_;
}

int SecretServiceProtectedData::defaultLocked() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return -1;
    QDBusMessage alias = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(servicePath),
                                                        QLatin1String(serviceInterface), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    QDBusReply<QDBusObjectPath> collection = bus.call(alias, QDBus::Block, timeoutMs);
    if (!collection.isValid() || collection.value().path() == QLatin1String("/")) return -1;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(service), collection.value().path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(collectionInterface) << QStringLiteral("Locked");
    QDBusReply<QDBusVariant> locked = bus.call(get, QDBus::Block, timeoutMs);
    if (!locked.isValid()) return -1;
    return locked.value().variant().toBool() ? 1 : 0;
}

void SecretServiceProtectedData::collectionChanged(const QDBusObjectPath&) { check(); }

void SecretServiceProtectedData::check() {
    const bool before = lastAvailable_;
    lastAvailable_ = defaultLocked() != 1;
    if (!before && lastAvailable_) Q_EMIT becameAvailable();
}

}  // namespace qel
