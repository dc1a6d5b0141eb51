// The screen saver hold against a private session bus (a dbus-daemon of
// the test's own) with a stand-in screen saver on it.

#include "QELChatUI/ScreenAwake/ClassicScreenAwake.h"
#include "QELChatUI/ScreenAwake/ScreenSaverAwake.h"

#include "PrivateBus.h"
#include "QtWait.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

// The stand-in screen saver: hands out cookies and notes what it was asked.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // While set, Inhibit answers with an error and records nothing, so both lists stay empty and
    // no cookie is used up.
    bool refuse = false;
    std::vector<QString> holders;
    std::vector<uint> handedOut;
    std::vector<uint> givenBack;

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason) {
        if (refuse) {
            // Sending the error marks the call as answered, so the 0 returned below is not sent as
            // a cookie.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
            return 0;
        }
        holders.push_back(application + QStringLiteral(": ") + reason);
        handedOut.push_back(next_);
        return next_++;
    }
    void UnInhibit(uint cookie) { givenBack.push_back(cookie); }

private:
    // Starts well away from 0, so a default-valued cookie given back would not compare equal to
    // the one handed out.
    uint next_ = 41;
};

class ScreenSaverAwakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs; it copes because
        // resetting an empty pointer does nothing.
        if (bus_.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to start";
        // The saver and the client each get a connection of their own, so calls and answers really
        // cross the bus and arrive later through the event loop.
        saverBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("qel-test-screen-saver")));
        ASSERT_TRUE(saverBus_->isConnected());
        ASSERT_TRUE(saverBus_->registerService(ScreenSaverAwake::service));
        // The slots are exported under the interface name given in the class info, which is the
        // name a caller has to use.
        ASSERT_TRUE(saverBus_->registerObject(ScreenSaverAwake::path, &saver, QDBusConnection::ExportAllSlots));
        clientBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("qel-test-awake-client")));
        ASSERT_TRUE(clientBus_->isConnected());
    }
    void TearDown() override {
        // A QDBusConnection is only a reference to a connection kept by name. The references go
        // first, then the names: a name left behind would make the next test's connectToBus return
        // the old connection instead of reaching its own bus.
        saverBus_.reset();
        clientBus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("qel-test-screen-saver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qel-test-awake-client"));
    }

    // Declared first and so destroyed last, after the connections that use it.
    test::PrivateBus bus_;
    FakeScreenSaver saver;
    std::unique_ptr<QDBusConnection> saverBus_;
    std::unique_ptr<QDBusConnection> clientBus_;
};

TEST_F(ScreenSaverAwakeTest, AHoldIsAnInhibitGivenBackWithItsCookie) {
    ClassicScreenAwake awake(std::make_shared<ScreenSaverAwake>(*clientBus_));
    EXPECT_EQ(awake.systemState(), ClassicScreenAwake::SystemState::Released);
    awake.hold(true);
    // hold only sends the request; Holding shows once the answer with the cookie has been handled,
    // which needs the event loop to run.
    ASSERT_TRUE(test::waitUntil([&] { return awake.systemState() == ClassicScreenAwake::SystemState::Holding; }));
    ASSERT_EQ(saver.handedOut.size(), 1u);
    EXPECT_EQ(saver.holders.front(), QStringLiteral("QEL: QEL не даёт экрану погаснуть"));

    awake.release();
    // The state drops to Released at once, without waiting for the saver. The UnInhibit call gets
    // there later, hence the wait below.
    EXPECT_EQ(awake.systemState(), ClassicScreenAwake::SystemState::Released);
    ASSERT_TRUE(test::waitUntil([&] { return !saver.givenBack.empty(); }));
    EXPECT_EQ(saver.givenBack, saver.handedOut);
}

// The release comes before the screen saver has answered: the cookie that
// arrives afterwards is given back at once.
TEST_F(ScreenSaverAwakeTest, AReleaseBeforeTheAnswerStillGivesTheCookieBack) {
    ClassicScreenAwake awake(std::make_shared<ScreenSaverAwake>(*clientBus_));
    awake.hold(true);
    // No events are handled between the two calls, so the cookie cannot have been received yet
    // when the hold is let go.
    awake.release();
    ASSERT_TRUE(test::waitUntil([&] { return !saver.givenBack.empty(); }));
    EXPECT_EQ(saver.givenBack, saver.handedOut);
    EXPECT_EQ(awake.systemState(), ClassicScreenAwake::SystemState::Released);
}

TEST_F(ScreenSaverAwakeTest, GoingAwayWhileHoldingGivesTheHoldBack) {
    auto awake = std::make_unique<ClassicScreenAwake>(std::make_shared<ScreenSaverAwake>(*clientBus_));
    awake->hold(true);
    ASSERT_TRUE(test::waitUntil([&] { return awake->systemState() == ClassicScreenAwake::SystemState::Holding; }));
    // The test keeps no reference of its own to the ScreenSaverAwake, so the cookie has to be
    // given back on the way out or not at all.
    awake.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !saver.givenBack.empty(); }));
    EXPECT_EQ(saver.givenBack, saver.handedOut);
}

// The hold goes with its view before the screen saver has answered: the
// cookie that arrives afterwards is still given back.
TEST_F(ScreenSaverAwakeTest, GoingAwayBeforeTheAnswerStillGivesTheCookieBack) {
    auto awake = std::make_unique<ClassicScreenAwake>(std::make_shared<ScreenSaverAwake>(*clientBus_));
    awake->hold(true);
    awake.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !saver.givenBack.empty(); }));
    // Exactly one Inhibit was made, so the comparison below is between two lists of one cookie,
    // 41.
    ASSERT_EQ(saver.handedOut.size(), 1u);
    EXPECT_EQ(saver.givenBack, saver.handedOut);
}

TEST_F(ScreenSaverAwakeTest, ARefusalShowsAsFailed) {
    saver.refuse = true;
    ClassicScreenAwake awake(std::make_shared<ScreenSaverAwake>(*clientBus_));
    awake.hold(true);
    ASSERT_TRUE(test::waitUntil([&] { return awake.systemState() == ClassicScreenAwake::SystemState::Failed; }));
    // What was wished for and what the system granted are kept apart: a refusal changes the state,
    // not the wish.
    EXPECT_TRUE(awake.held());
    EXPECT_TRUE(saver.handedOut.empty());
}

TEST(ScreenSaverAwake, WithoutASessionBusItDoesNothingAndSaysSo) {
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/qel-bus"), QStringLiteral("qel-no-bus"));
    ASSERT_FALSE(none.isConnected());
    ClassicScreenAwake awake(std::make_shared<ScreenSaverAwake>(none));
    awake.hold(true);
    // Lets anything posted by hold run first, so the state read below is the settled one.
    test::drainEvents();
    EXPECT_TRUE(awake.held());
    EXPECT_EQ(awake.systemState(), ClassicScreenAwake::SystemState::Unavailable);
    QDBusConnection::disconnectFromBus(QStringLiteral("qel-no-bus"));
}

}  // namespace
}  // namespace qel

#include "ScreenSaverAwakeTests.moc"
