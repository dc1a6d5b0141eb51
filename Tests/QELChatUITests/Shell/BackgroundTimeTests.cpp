#include "ShellFakes.h"

#include "QELChatUI/Shell/LogindBackgroundTime.h"

#include "PrivateBus.h"
#include "QtWait.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <gtest/gtest.h>

#include <QDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace qel {
namespace {

TEST(BackgroundTime, HoldsASleepDelayNamedForTheClosing) {
    test::FakeInhibitor inhibitor;
    LogindBackgroundTime time(inhibitor);
    int expired = 0;
    std::optional<ChatBackgroundTime::Action> end = time.begin([&] { ++expired; });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(inhibitor.asked, QStringList{QStringLiteral("QEL chat close")});
    EXPECT_EQ(inhibitor.held, 1);

    // The system is about to sleep: the closing is told, and the time stays
    // held until the closing ends it.
    inhibitor.sleep();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(inhibitor.held, 1);

    ChatBackgroundTime::Action copy = *end;
    copy();
    EXPECT_EQ(inhibitor.held, 0);
    // Ended through a copy, the original ends nothing more and no later
    // sleep reaches the closing.
    (*end)();
    inhibitor.sleep();
    EXPECT_EQ(expired, 1);
}

TEST(BackgroundTime, NoneWhenLogindRefuses) {
    test::FakeInhibitor inhibitor;
    inhibitor.refuse = true;
    LogindBackgroundTime time(inhibitor);
    bool expired = false;
    EXPECT_FALSE(time.begin([&] { expired = true; }).has_value());
    inhibitor.sleep();
    EXPECT_FALSE(expired);
}

TEST(BackgroundTime, LeaseEndsItOnce) {
    test::FakeInhibitor inhibitor;
    LogindBackgroundTime time(inhibitor);
    ClassicClosingLease lease;
    lease.end = time.begin([&] { lease.finish(); });
    ASSERT_EQ(inhibitor.held, 1);
    inhibitor.sleep();
    EXPECT_EQ(inhibitor.held, 0);
    lease.finish();
    EXPECT_EQ(inhibitor.held, 0);
}

// logind answers after begin() returned: the time has begun at once, and
// the inhibitor is held from the answer on, or dropped at once when the time
// ended first; a refusal that comes later ends the time as an expiration.
TEST(BackgroundTime, AnAnswerThatComesLater) {
    struct Case {
        const char* name;
        bool refuse;
        bool endFirst;
        int heldAfterAnswer;
        int expiredAfterAnswer;
    };
    const Case cases[] = {
        {"granted", false, false, 1, 0},
        {"granted after the time ended", false, true, 0, 0},
        {"refused", true, false, 0, 1},
        {"refused after the time ended", true, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeInhibitor inhibitor;
        inhibitor.later = true;
        inhibitor.refuse = c.refuse;
        LogindBackgroundTime time(inhibitor);
        int expired = 0;
        std::optional<ChatBackgroundTime::Action> end = time.begin([&] { ++expired; });
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(inhibitor.held, 0);
        if (c.endFirst) (*end)();
        inhibitor.answer();
        EXPECT_EQ(inhibitor.held, c.heldAfterAnswer);
        EXPECT_EQ(expired, c.expiredAfterAnswer);
        (*end)();
        EXPECT_EQ(inhibitor.held, 0);
    }
}

// A stand-in logind on a private bus that answers Inhibit only when the
// test says, with the write end of a pipe as the inhibitor.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    std::vector<QDBusMessage> asked;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        Q_UNUSED(what);
        Q_UNUSED(who);
        Q_UNUSED(why);
        Q_UNUSED(mode);
        setDelayedReply(true);
        asked.push_back(message());
        return {};
    }
};

// The inhibitor is asked for without the main thread waiting on the bus:
// logind here runs on the test's own thread, so a call that blocked would
// never see the answer.
TEST(BackgroundTime, LogindIsAskedWithoutWaiting) {
    test::PrivateBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to start";
    {
        QDBusConnection logindBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("qel-test-logind"));
        ASSERT_TRUE(logindBus.isConnected());
        ASSERT_TRUE(logindBus.registerService(QStringLiteral("org.freedesktop.login1")));
        FakeLogind logind;
        ASSERT_TRUE(logindBus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                             QDBusConnection::ExportAllSlots));
        QDBusConnection clientBus =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("qel-test-logind-client"));
        ASSERT_TRUE(clientBus.isConnected());

        LogindSleepInhibitor inhibitor(clientBus);
        LogindBackgroundTime time(inhibitor);
        std::optional<ChatBackgroundTime::Action> end = time.begin([] {});
        ASSERT_TRUE(end.has_value());
        ASSERT_TRUE(test::waitUntil([&] { return !logind.asked.empty(); }));
        const QList<QVariant> arguments = logind.asked.front().arguments();
        ASSERT_EQ(arguments.size(), 4);
        EXPECT_EQ(arguments[0].toString(), QStringLiteral("sleep"));
        EXPECT_EQ(arguments[2].toString(), LogindBackgroundTime::taskName());
        EXPECT_EQ(arguments[3].toString(), QStringLiteral("delay"));

        int pipeEnds[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        {
            QDBusUnixFileDescriptor given(pipeEnds[1]);
            ::close(pipeEnds[1]);
            ASSERT_TRUE(logindBus.send(logind.asked.front().createReply(QVariant::fromValue(given))));
        }
        // The inhibitor is held while the time lasts: this process holds a copy
        // of the pipe's write end beside its read end until the time ends, and
        // then the read end sees the end of file.
        struct stat pipeStat {};
        ASSERT_EQ(::fstat(pipeEnds[0], &pipeStat), 0);
        const auto pipeEndsHere = [&] {
            int count = 0;
            for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
                struct stat entryStat {};
                const QByteArray name = QByteArrayLiteral("/proc/self/fd/") + entry.toLatin1();
                if (::stat(name.constData(), &entryStat) == 0 && entryStat.st_ino == pipeStat.st_ino &&
                    entryStat.st_dev == pipeStat.st_dev)
                    ++count;
            }
            return count;
        };
        const auto closed = [&] {
            pollfd watch{pipeEnds[0], POLLIN, 0};
            return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP) != 0;
        };
        ASSERT_TRUE(test::waitUntil([&] { return pipeEndsHere() == 2; }));
        (*end)();
        EXPECT_TRUE(test::waitUntil([&] { return pipeEndsHere() == 1 && closed(); }));
        ::close(pipeEnds[0]);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("qel-test-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("qel-test-logind-client"));
}

}  // namespace
}  // namespace qel

#include "BackgroundTimeTests.moc"
