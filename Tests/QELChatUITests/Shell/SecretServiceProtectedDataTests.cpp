// Protected data over a real Secret Service: the default collection of a
// private gnome-keyring, locked and unlocked through D-Bus.

#include "QtWait.h"

#include "QELChatUI/Shell/ChatProtectedData.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The Secret Service's secret: (session, parameters, value, content type).
struct PlainSecret {
    // The path OpenSession returned; the service uses it to tell how the value was encoded.
    QDBusObjectPath session;
    QByteArray parameters;
    // The keyring's password as raw bytes, not as a D-Bus string.
    QByteArray value;
    QString contentType;
};

// The order of the fields is the wire format, signature (oayays), and has to be the same in both
// operators. Without beginStructure and endStructure the four values would go out as separate ones
// instead of as one struct.
QDBusArgument& operator<<(QDBusArgument& out, const PlainSecret& secret) {
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

// QtDBus needs both directions to register the type, though this test just sends secrets.
const QDBusArgument& operator>>(const QDBusArgument& in, PlainSecret& secret) {
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

}  // namespace

// Has to stand outside any named namespace and before the first QVariant::fromValue of the type,
// which is why PlainSecret is declared apart from the rest of the test.
Q_DECLARE_METATYPE(PlainSecret)

namespace qel {
namespace {

const QString service = QStringLiteral("org.freedesktop.secrets");
const QString root = QStringLiteral("/org/freedesktop/secrets");

// Waits up to 5 seconds for the answer. A failure or a timeout comes back as an error message
// rather than an exception, so each caller has to look at the reply's type before using its
// arguments.
QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

// Two answers mean there is no collection: an empty string when the call failed, and "/" when the
// service has no collection under that alias. The test rules out both.
QString defaultCollection() {
    QDBusMessage reply = call(root, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"),
                              {QStringLiteral("default")});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusObjectPath>().path();
}

// Lock takes an array of paths, hence the list of one. True means that the service answered, not
// that the collection is locked; the test checks that through available().
bool lock(const QString& collection) {
    QDBusMessage reply = call(root, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                              {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// gnome-keyring's own unlock with the keyring's password (no prompt).
bool unlock(const QString& collection, const QByteArray& password) {
    // The reply holds the algorithm's output first and the session's path second, so the path is
    // argument 1. A plain session does not encrypt, so the secret's parameters stay empty and its
    // value is the password itself.
    QDBusMessage opened = call(root, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                               {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.type() != QDBusMessage::ReplyMessage) return false;
    PlainSecret secret{opened.arguments().value(1).value<QDBusObjectPath>(), {}, password, QStringLiteral("text/plain")};
    QDBusMessage reply = call(root, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                              QStringLiteral("UnlockWithMasterPassword"),
                              {QVariant::fromValue(QDBusObjectPath(collection)), QVariant::fromValue(secret)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

TEST(SecretServiceProtectedData, FollowsTheDefaultCollection) {
    // Has to come before unlock(): QtDBus cannot put a custom type into a message until its
    // operators are registered at run time.
    qDBusRegisterMetaType<PlainSecret>();
    const char* password = std::getenv("QEL_TEST_KEYRING_PASSWORD");
    ASSERT_NE(password, nullptr) << "run through run-secret-service-tests.sh";
    const QString collection = defaultCollection();
    ASSERT_FALSE(collection.isEmpty());
    ASSERT_NE(collection, QStringLiteral("/"));

    SecretServiceProtectedData data;
    EXPECT_TRUE(data.available());
    // Watching starts before the lock, so the single signal expected at the end covers both
    // changes: locking must not announce anything.
    QSignalSpy available(&data, &ChatProtectedData::becameAvailable);

    ASSERT_TRUE(lock(collection));
    // Checked with no wait in between, so available() has to give the new state as soon as the
    // lock call has returned.
    EXPECT_FALSE(data.available());

    ASSERT_TRUE(unlock(collection, QByteArray(password)));
    // The service announces the change on the bus, in its own time.
    EXPECT_TRUE(test::waitUntil([&] { return available.count() > 0; }));
    // The wait ends at one or more signals; this makes sure that one unlock was not announced
    // twice.
    EXPECT_EQ(available.count(), 1);
    EXPECT_TRUE(data.available());
}

}  // namespace
}  // namespace qel
