// Reduced motion: the app's own setting over the desktop's, the desktop's
// changes followed, the portal's values and the settings file read, and a
// stand-in portal on a private session bus (a dbus-daemon of the test's own).

#include "QELChatUI/Shell/ClassicReduceMotion.h"
#include "QELChatUI/Shell/PortalDesktopMotion.h"

#include "PrivateBus.h"
#include "QtWait.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

class HandDesktop final : public ClassicDesktopMotion {
public:
    void watch(std::function<void(bool)> changed) override { said = std::move(changed); }
    std::function<void(bool)> said;
};

class FixedSetting final : public ClassicMotionSetting {
public:
    // An empty optional means the app has no say and the desktop decides; true or false overrides
    // the desktop.
    explicit FixedSetting(std::optional<bool> value) : value_(value) {}
    std::optional<bool> read() const override { return value_; }

private:
    std::optional<bool> value_;
};

TEST(ReduceMotion, TheDesktopUnlessTheAppSays) {
    struct Row {
        const char* name;
        std::optional<bool> setting;
        std::vector<bool> desktop;  // what the desktop says, in order
        bool reduced;
        // Counts signals, not calls: with no app setting, {true, true} goes from false to true
        // once and then repeats itself, so 1 is expected. With the app's false, the same two calls
        // leave the result at false, so 0.
        int changes;
    };
    for (const Row& row : std::vector<Row>{
             {"nothing said", std::nullopt, {}, false, 0},
             {"the desktop reduces", std::nullopt, {true}, true, 1},
             {"the desktop reduces, then not", std::nullopt, {true, false}, false, 2},
             {"the desktop says the same twice", std::nullopt, {true, true}, true, 1},
             {"the app keeps still", true, {false}, true, 0},
             {"the app moves over a reducing desktop", false, {true, true}, false, 0},
         }) {
        SCOPED_TRACE(row.name);
        auto desktop = std::make_unique<HandDesktop>();
        // The raw pointer is taken before the move because motion owns the desktop afterwards; it
        // is good only while motion lives.
        HandDesktop* hand = desktop.get();
        ClassicReduceMotion motion(std::make_shared<FixedSetting>(row.setting), std::move(desktop));
        // The constructor must already have called watch, since calling an empty std::function
        // below would throw.
        ASSERT_TRUE(hand->said);
        QSignalSpy changes(&motion, &ClassicReduceMotion::changed);
        for (const bool said : row.desktop) hand->said(said);
        EXPECT_EQ(motion.reduced(), row.reduced);
        EXPECT_EQ(changes.size(), row.changes);
    }
    // Neither source: full motion.
    ClassicReduceMotion none(nullptr, nullptr);
    EXPECT_FALSE(none.reduced());
}

TEST(ReduceMotion, PortalValues) {
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString interface = QStringLiteral("org.gnome.desktop.interface");
    const QString reduced = QStringLiteral("reduced-motion");
    const QString animations = QStringLiteral("enable-animations");
    struct Row {
        const char* name;
        QString space;
        QString key;
        QVariant value;
        // Empty means the value says nothing about motion, which differs from false, a clear
        // answer for full motion.
        std::optional<bool> reading;
    };
    // An unsigned 1 two QDBusVariant layers deep, so peeling off a single layer would still leave
    // a variant and not a number.
    const QVariant wrapped = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
    for (const Row& row : std::vector<Row>{
             {"reduced", appearance, reduced, QVariant(1u), true},
             {"no preference", appearance, reduced, QVariant(0u), false},
             {"an unknown value is no preference", appearance, reduced, QVariant(7u), false},
             {"inside the variants Read answers", appearance, reduced, wrapped, true},
             {"a value of another type", appearance, reduced, QVariant(QStringLiteral("1")), std::nullopt},
             {"animations off", interface, animations, QVariant(false), true},
             {"animations on", interface, animations, QVariant(true), false},
             {"animations as a number", interface, animations, QVariant(0u), std::nullopt},
             {"another key", appearance, QStringLiteral("color-scheme"), QVariant(1u), std::nullopt},
             {"the key in another namespace", interface, reduced, QVariant(1u), std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PortalDesktopMotion::reading(row.space, row.key, row.value), row.reading);
    }
}

TEST(ReduceMotion, TheAppsSettingInItsFile) {
    // Case and surrounding blanks do not count, so " OFF " gives false. A word other than on or
    // off gives no value, as does a null string, which leaves the choice to the desktop.
    for (const auto& [text, value] : std::vector<std::pair<QString, std::optional<bool>>>{
             {QStringLiteral("on"), true},
             {QStringLiteral(" OFF "), false},
             {QStringLiteral("On"), true},
             {QStringLiteral("yes"), std::nullopt},
             {QString(), std::nullopt}}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(SettingsMotionSetting::parse(text), value);
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("qel-chat.conf"));
    // Nothing has been written at this path yet, so this is the reading of an absent key.
    EXPECT_EQ(SettingsMotionSetting(std::make_unique<QSettings>(file, QSettings::IniFormat)).read(), std::nullopt);
    {
        // The block ends the writer's life before the reader is built; the QSettings destructor
        // writes out what is still pending.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QLatin1String(ClassicReduceMotion::key), QStringLiteral("on"));
    }
    auto setting = std::make_shared<SettingsMotionSetting>(std::make_unique<QSettings>(file, QSettings::IniFormat));
    EXPECT_EQ(setting->read(), true);
    auto desktop = std::make_unique<HandDesktop>();
    HandDesktop* hand = desktop.get();
    ClassicReduceMotion motion(setting, std::move(desktop));
    // The desktop says the opposite of the file, so a true result can only come from the app's
    // setting.
    hand->said(false);
    EXPECT_TRUE(motion.reduced());
}

// The stand-in portal: the settings it holds, read as the real one answers
// (a variant in a variant), and an error for any other.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Keyed by namespace and key; a pair that is absent here is answered with an error.
    std::map<std::pair<QString, QString>, QVariant> values;
    // Counts failed lookups too, so a test can wait for 2, one for each key, even when the portal
    // holds one or neither.
    int reads = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString& space, const QString& key) {
        ++reads;
        const auto found = values.find({space, key});
        if (found == values.end()) {
            // sendErrorReply sends the reply itself and marks the call as answered, so the empty
            // value returned next does not go out.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return {};
        }
        // The return type is one variant on the wire and the inner QDBusVariant adds the second. A
        // stored 1u arrives as a variant holding a variant holding 1.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(found->second)));
    }

Q_SIGNALS:
    // Carries the value in a single variant, unlike Read, so the client has to cope with both
    // depths.
    void SettingChanged(const QString& space, const QString& key, const QDBusVariant& value);
};

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs, with both
        // connection pointers null.
        if (bus_.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to start";
        portalBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("qel-test-portal")));
        ASSERT_TRUE(portalBus_->isConnected());
        clientBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("qel-test-motion-client")));
        ASSERT_TRUE(clientBus_->isConnected());
    }
    void TearDown() override {
        // The handles go before the names are disconnected, because a connection stays open while
        // a QDBusConnection still refers to it.
        portalBus_.reset();
        clientBus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("qel-test-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qel-test-motion-client"));
    }
    void startPortal() {
        ASSERT_TRUE(portalBus_->registerService(QString::fromLatin1(PortalDesktopMotion::service)));
        ASSERT_TRUE(portalBus_->registerObject(QString::fromLatin1(PortalDesktopMotion::path), &portal,
                                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    }
    // A motion source over the client's bus, with what it said.
    std::unique_ptr<PortalDesktopMotion> watch(std::vector<bool>& said) {
        auto motion = std::make_unique<PortalDesktopMotion>(*clientBus_);
        motion->watch([&said](bool reduced) { said.push_back(reduced); });
        return motion;
    }

    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString interface = QStringLiteral("org.gnome.desktop.interface");
    const QString reducedKey = QStringLiteral("reduced-motion");
    const QString animationsKey = QStringLiteral("enable-animations");
    // Declared before the connections, so it is destroyed after them.
    test::PrivateBus bus_;
    FakePortal portal;
    std::unique_ptr<QDBusConnection> portalBus_;
    std::unique_ptr<QDBusConnection> clientBus_;
};

TEST_F(PortalTest, TheAppearanceKeyThenItsChanges) {
    portal.values[{appearance, reducedKey}] = QVariant(1u);
    startPortal();
    std::vector<bool> said;
    const auto motion = watch(said);
    // Both keys are asked for although the portal holds one. Draining afterwards gives a late
    // error reply the chance to add a wrong second entry.
    ASSERT_TRUE(test::waitUntil([&] { return portal.reads == 2 && !said.empty(); }));
    test::drainEvents();
    EXPECT_EQ(said, std::vector<bool>{true});

    Q_EMIT portal.SettingChanged(appearance, reducedKey, QDBusVariant(QVariant(0u)));
    ASSERT_TRUE(test::waitUntil([&] { return said.size() == 2; }));
    EXPECT_FALSE(said.back());
    // Other settings change nothing.
    Q_EMIT portal.SettingChanged(appearance, QStringLiteral("color-scheme"), QDBusVariant(QVariant(1u)));
    Q_EMIT portal.SettingChanged(appearance, reducedKey, QDBusVariant(QVariant(1u)));
    ASSERT_TRUE(test::waitUntil([&] { return said.size() == 3; }));
    EXPECT_TRUE(said.back());
}

TEST_F(PortalTest, AnimationsOffCountOnlyWithoutTheAppearanceKey) {
    portal.values[{interface, animationsKey}] = QVariant(false);
    startPortal();
    std::vector<bool> said;
    const auto motion = watch(said);
    ASSERT_TRUE(test::waitUntil([&] { return !said.empty(); }));
    EXPECT_TRUE(said.back());
    // The appearance key, once the portal has it, wins.
    Q_EMIT portal.SettingChanged(appearance, reducedKey, QDBusVariant(QVariant(0u)));
    ASSERT_TRUE(test::waitUntil([&] { return said.size() == 2; }));
    EXPECT_FALSE(said.back());
    // Animations off would mean reduced, but the appearance key's 0 still decides, so false is
    // reported again. The source repeats an unchanged result; ClassicReduceMotion is what drops
    // repeats.
    Q_EMIT portal.SettingChanged(interface, animationsKey, QDBusVariant(QVariant(false)));
    ASSERT_TRUE(test::waitUntil([&] { return said.size() == 3; }));
    EXPECT_FALSE(said.back());
}

// A portal without either key answers errors: the desktop says nothing.
TEST_F(PortalTest, APortalWithoutTheKeysSaysNothing) {
    startPortal();
    std::vector<bool> said;
    const auto motion = watch(said);
    ASSERT_TRUE(test::waitUntil([&] { return portal.reads == 2; }));
    // reads goes up when the portal handles a call, before the client has the reply, so the errors
    // must be let through before said is checked.
    test::drainEvents();
    EXPECT_TRUE(said.empty());
    // The failed reads do not end the watch: a later signal alone is enough to make the desktop
    // speak.
    Q_EMIT portal.SettingChanged(interface, animationsKey, QDBusVariant(QVariant(false)));
    ASSERT_TRUE(test::waitUntil([&] { return !said.empty(); }));
    EXPECT_TRUE(said.back());
}

}  // namespace
}  // namespace qel

#include "MotionTests.moc"
