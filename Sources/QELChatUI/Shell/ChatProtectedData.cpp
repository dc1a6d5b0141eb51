/*
 * Asks the Secret Service over D-Bus whether its default collection is locked, and reports the
 * change from locked to unlocked. defaultLocked() does the asking, with blocking calls.
 * available() and check() both store its answer in lastAvailable_; the service's signals lead to
 * check(), which compares the new answer with the stored one.
 */
#include "QELChatUI/Shell/ChatProtectedData.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMetaType>

#include <utility>

namespace qel {
namespace {

constexpr const char* service = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";
constexpr const char* collectionInterface = "org.freedesktop.Secret.Collection";
// Applies to each call. defaultLocked() makes up to two, so it can hold its thread for about 3
// seconds.
constexpr int timeoutMs = 1500;

}  // namespace

SecretServiceProtectedData::SecretServiceProtectedData(QObject* parent)
    : SecretServiceProtectedData(QDBusConnection::sessionBus(), parent) {}

SecretServiceProtectedData::SecretServiceProtectedData(QDBusConnection bus, QObject* parent)
    : ChatProtectedData(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // The bus finds the slot's argument type by name, and a type is known by
    // name only once registered: until something else has used
    // QDBusObjectPath, the connections would fail without a word and an
    // unlock go unheard.
    qRegisterMetaType<QDBusObjectPath>();
    for (const char* signal : {"CollectionChanged", "CollectionCreated"}) {
        if (!bus_.connect(QLatin1String(service), QLatin1String(servicePath), QLatin1String(serviceInterface),
                          QLatin1String(signal), this, SLOT(collectionChanged(QDBusObjectPath)))) {
            qWarning("The keyring's unlocking cannot be followed; it is checked when asked.");
        }
    }
    // Gives check() a state to compare with. Just 1 (locked) counts as unavailable; 0 and -1
    // (unknown) both count as available.
    lastAvailable_ = defaultLocked() != 1;
}

bool SecretServiceProtectedData::available() {
    lastAvailable_ = defaultLocked() != 1;
    return lastAvailable_;
}

int SecretServiceProtectedData::defaultLocked() const {
    if (!bus_.isConnected()) return -1;
    QDBusMessage alias = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(servicePath),
                                                        QLatin1String(serviceInterface), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    QDBusReply<QDBusObjectPath> collection = bus_.call(alias, QDBus::Block, timeoutMs);
    // ReadAlias answers "/" when no collection has the alias, which is a valid reply but not a
    // collection to query.
    if (!collection.isValid() || collection.value().path() == QLatin1String("/")) return -1;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(service), collection.value().path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(collectionInterface) << QStringLiteral("Locked");
    QDBusReply<QDBusVariant> locked = bus_.call(get, QDBus::Block, timeoutMs);
    if (!locked.isValid()) return -1;
    return locked.value().variant().toBool() ? 1 : 0;
}

// The signal may concern another collection, so its argument is ignored and the default one is
// asked again.
void SecretServiceProtectedData::collectionChanged(const QDBusObjectPath&) { check(); }

void SecretServiceProtectedData::check() {
    const bool before = lastAvailable_;
    lastAvailable_ = defaultLocked() != 1;
    // Emits on the step from locked to available, so repeated signals while unlocked stay silent.
    // The new state is stored first, for slots that ask again.
    if (!before && lastAvailable_) Q_EMIT becameAvailable();
}

}  // namespace qel
