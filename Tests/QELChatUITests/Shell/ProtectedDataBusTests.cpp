// Protected data over a stand-in Secret Service on a private session bus:
// the unlock the service announces is heard even when nothing in the
// process has used QDBusObjectPath before the watch begins.

#include "QELChatUI/Shell/ChatProtectedData.h"

#include "PrivateBus.h"
#include "QtWait.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

namespace qel {
namespace {

const QString collectionPath = QStringLiteral("/org/freedesktop/secrets/collection/login");

// The service's one collection, locked until told.
class FakeCollection : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Collection")
    Q_PROPERTY(bool Locked READ locked)

public:
    bool locked() const { return locked_; }
    std::atomic<bool> locked_ = true;
};

// The service: its default alias names the one collection.
class FakeSecrets : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")

public Q_SLOTS:
    QDBusObjectPath ReadAlias(const QString&) { return QDBusObjectPath(collectionPath); }

Q_SIGNALS:
    void CollectionChanged(const QDBusObjectPath& collection);
};

TEST(SecretServiceProtectedDataBus, HearsTheUnlockItsServiceAnnounces) {
    using namespace std::chrono_literals;
    test::PrivateBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to start";
    const QString clientName = QStringLiteral("qel-test-protected-client");
    const QString serviceName = QStringLiteral("qel-test-protected-service");
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), clientName);
    ASSERT_TRUE(client.isConnected());

    // The service answers on a thread of its own (the object under test
    // asks with blocking calls from this one). It is there, locked, and
    // nothing in the process has yet asked for an object path when the
    // watch begins.
    QThread serviceThread;
    FakeSecrets secrets;
    FakeCollection collection;
    secrets.moveToThread(&serviceThread);
    collection.moveToThread(&serviceThread);
    serviceThread.start();
    // Stopped on every way out, before the objects that lived on it go.
    const std::unique_ptr<QThread, void (*)(QThread*)> stop(&serviceThread, [](QThread* thread) {
        thread->quit();
        thread->wait();
    });
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), serviceName);
    ASSERT_TRUE(service.isConnected());
    // Objects are exported from their own thread.
    bool exported = false;
    QMetaObject::invokeMethod(
        &secrets,
        [&] {
            exported = service.registerObject(QStringLiteral("/org/freedesktop/secrets"), &secrets,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                       service.registerObject(collectionPath, &collection, QDBusConnection::ExportAllProperties);
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(exported);
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.secrets")));
    auto data = std::make_unique<SecretServiceProtectedData>(client);
    EXPECT_FALSE(data->available()) << "the default collection is locked";
    QSignalSpy available(data.get(), &ChatProtectedData::becameAvailable);

    collection.locked_ = false;
    QMetaObject::invokeMethod(&secrets, [&secrets] { Q_EMIT secrets.CollectionChanged(QDBusObjectPath(collectionPath)); });
    EXPECT_TRUE(test::waitUntil([&] { return available.count() > 0; }, 5s)) << "the unlock went unheard";
    EXPECT_EQ(available.count(), 1);
    EXPECT_TRUE(data->available());

    data.reset();
    QMetaObject::invokeMethod(
        &secrets,
        [&] {
            service.unregisterObject(collectionPath);
            service.unregisterObject(QStringLiteral("/org/freedesktop/secrets"));
        },
        Qt::BlockingQueuedConnection);
    QDBusConnection::disconnectFromBus(serviceName);
    QDBusConnection::disconnectFromBus(clientName);
}

}  // namespace
}  // namespace qel

#include "ProtectedDataBusTests.moc"
