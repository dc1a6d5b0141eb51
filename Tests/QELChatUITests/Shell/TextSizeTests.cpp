// The text size: the app's own scale over the desktop's, the desktop's
// changes followed, the accessibility sizes from 1.6 up, the portal's values
// and the settings file read, and a stand-in portal on a private session
// bus.

#include "QELChatUI/Shell/ClassicTextSize.h"
#include "QELChatUI/Shell/PortalDesktopTextScale.h"

#include "PortalBus.h"
#include "QtWait.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qel {
namespace {

using testing::FakePortal;
using testing::PrivateBus;

// Plays the desktop by hand: watch() only stores the callback it is given, and the test then calls
// said(value) as the desktop would. Until watch() has run, said is empty, and calling an empty
// std::function throws.
class HandDesktop final : public ClassicDesktopTextScale {
public:
    void watch(std::function<void(double)> changed) override { said = std::move(changed); }
    std::function<void(double)> said;
};

// Answers every read with the value given at construction; nullopt stands for an app setting that
// was never made.
class FixedSetting final : public ClassicTextScaleSetting {
public:
    explicit FixedSetting(std::optional<double> value) : value_(value) {}
    std::optional<double> read() const override { return value_; }

private:
    std::optional<double> value_;
};

TEST(TextSize, TheDesktopUnlessTheAppSays) {
    struct Row {
        const char* name;
        std::optional<double> setting;
        std::vector<double> desktop;  // what the desktop says, in order
        double scale;
        bool accessibility;
        // How often changed is emitted, which is not the number of desktop reports: {2, 2} reports
        // twice but moves the scale once, from 1 to 2.
        int changes;
    };
    // The app's setting wins outright and is not multiplied in: setting 1 with desktop reports 2.5
    // and 3 stays at 1 and emits nothing. The threshold belongs to the accessibility sizes, so 1.6
    // counts and 1.59 does not. {2, 1} goes up and back, giving two changes and the flag off
    // again.
    for (const Row& row : std::vector<Row>{
             {"nothing said", std::nullopt, {}, 1, false, 0},
             {"the desktop's large text is not yet an accessibility size", std::nullopt, {1.25}, 1.25, false, 1},
             {"just under the threshold", std::nullopt, {1.59}, 1.59, false, 1},
             {"the threshold itself", std::nullopt, {1.6}, 1.6, true, 1},
             {"the desktop grows, then shrinks back", std::nullopt, {2, 1}, 1, false, 2},
             {"the desktop says the same twice", std::nullopt, {2, 2}, 2, true, 1},
             {"the app's large size over a plain desktop", 2, {1}, 2, true, 0},
             {"the app's plain size over a large desktop", 1, {2.5, 3}, 1, false, 0},
         }) {
        SCOPED_TRACE(row.name);
        auto desktop = std::make_unique<HandDesktop>();
        // Taken before the move, which leaves desktop null. The pointer is good only while the new
        // owner keeps the object, so it is used no later than size.
        HandDesktop* hand = desktop.get();
        ClassicTextSize size(std::make_shared<FixedSetting>(row.setting), std::move(desktop));
        // The constructor itself has to register the callback. The assertion ends the test here
        // rather than letting the loop below call an empty function.
        ASSERT_TRUE(hand->said);
        // Attached after construction, so it counts only what the reports in the loop cause.
        QSignalSpy changes(&size, &ClassicTextSize::changed);
        for (const double said : row.desktop) hand->said(said);
        EXPECT_DOUBLE_EQ(size.scale(), row.scale);
        EXPECT_EQ(size.accessibility(), row.accessibility);
        EXPECT_EQ(changes.size(), row.changes);
    }
    // Neither source: the default size.
    ClassicTextSize none(nullptr, nullptr);
    // Both sources may be null; the scale is then 1, which is below the accessibility sizes.
    EXPECT_DOUBLE_EQ(none.scale(), 1);
    EXPECT_FALSE(none.accessibility());
}

TEST(TextSize, PortalValues) {
    const QString interface = QStringLiteral("org.gnome.desktop.interface");
    const QString key = QStringLiteral("text-scaling-factor");
    struct Row {
        const char* name;
        QString space;
        QString key;
        QVariant value;
        std::optional<double> reading;
    };
    // Two D-Bus variants around one double. The reading has to unwrap until it reaches the plain
    // value, here 1.75, since taking off a single layer would still leave a variant.
    const QVariant wrapped = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1.75)))));
    // A nullopt row is a value to ignore, not one to replace by a default. The type is checked,
    // not converted: QVariant(2.0) holds a double and passes, QVariant(2) holds an int and is
    // refused. NaN has a row of its own because every ordered comparison with it is false, so a
    // test for "too small or too large" alone would let it through.
    for (const Row& row : std::vector<Row>{
             {"the default", interface, key, QVariant(1.0), 1.0},
             {"large", interface, key, QVariant(2.0), 2.0},
             {"inside the variants Read answers", interface, key, wrapped, 1.75},
             {"an integer is not the factor's type", interface, key, QVariant(2), std::nullopt},
             {"a text", interface, key, QVariant(QStringLiteral("2.0")), std::nullopt},
             {"zero", interface, key, QVariant(0.0), std::nullopt},
             {"negative", interface, key, QVariant(-1.5), std::nullopt},
             {"absurdly large", interface, key, QVariant(40.0), std::nullopt},
             {"not a number", interface, key, QVariant(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
             {"another key", interface, QStringLiteral("cursor-size"), QVariant(2.0), std::nullopt},
             {"the key in another namespace", QStringLiteral("org.freedesktop.appearance"), key, QVariant(2.0),
              std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        // Namespace and key must both match. The optionals are compared exactly, which works
        // because 1.0, 1.75 and 2.0 have exact binary forms.
        EXPECT_EQ(PortalDesktopTextScale::reading(row.space, row.key, row.value), row.reading);
    }
}

TEST(TextSize, TheAppsSettingInItsFile) {
    // Both ends of the range are accepted, 0.5 and 5, while 0.4 and 6 are refused, not clamped to
    // the nearest end. Surrounding spaces are dropped, the decimal sign is a point whatever the
    // locale, and an empty text means no setting.
    for (const auto& [text, value] : std::vector<std::pair<QString, std::optional<double>>>{
             {QStringLiteral("2"), 2.0},
             {QStringLiteral(" 1.6 "), 1.6},
             {QStringLiteral("0.5"), 0.5},
             {QStringLiteral("5"), 5.0},
             {QStringLiteral("0.4"), std::nullopt},
             {QStringLiteral("6"), std::nullopt},
             {QStringLiteral("large"), std::nullopt},
             {QStringLiteral("1,6"), std::nullopt},
             {QStringLiteral("nan"), std::nullopt},
             {QString(), std::nullopt}}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(SettingsTextScaleSetting::parse(text), value);
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("qel-chat.conf"));
    // Nothing has been written to this path yet: a missing file reads as no setting, not as an
    // error.
    EXPECT_EQ(SettingsTextScaleSetting(std::make_unique<QSettings>(file, QSettings::IniFormat)).read(), std::nullopt);
    {
        // The inner block matters: the QSettings destructor writes pending changes out, so the
        // value is in the file before the next reader opens it.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QLatin1String(ClassicTextSize::key), QStringLiteral("1.8"));
    }
    auto setting = std::make_shared<SettingsTextScaleSetting>(std::make_unique<QSettings>(file, QSettings::IniFormat));
    EXPECT_EQ(setting->read(), 1.8);
    auto desktop = std::make_unique<HandDesktop>();
    HandDesktop* hand = desktop.get();
    ClassicTextSize size(setting, std::move(desktop));
    // The desktop asks for the plain size, yet the 1.8 from the file wins, and 1.8 is at or over
    // 1.6.
    hand->said(1);
    EXPECT_TRUE(size.accessibility());
}

// Keeps the portal and its client on two connections to one private bus, so that calls and signals
// really cross the bus and arrive through the event loop. Tests must therefore wait for each
// result.
class TextScalePortal : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs; it copes
        // with the connections being null.
        if (bus_.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to start";
        portalBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("qel-test-text-portal")));
        ASSERT_TRUE(portalBus_->isConnected());
        clientBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("qel-test-text-client")));
        ASSERT_TRUE(clientBus_->isConnected());
    }
    void TearDown() override {
        portalBus_.reset();
        clientBus_.reset();
        // Qt keeps connections by name for the whole process. Were a name left in place, the next
        // test's connectToBus would get this old connection back instead of one to its own new
        // bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("qel-test-text-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qel-test-text-client"));
    }
    // Separate from SetUp so that a test can fill portal.values before the client can ask.
    // Exporting the signals is what sends an emitted SettingChanged out on the bus.
    void startPortal() {
        ASSERT_TRUE(portalBus_->registerService(QString::fromLatin1(PortalDesktopTextScale::service)));
        ASSERT_TRUE(portalBus_->registerObject(QString::fromLatin1(PortalDesktopTextScale::path), &portal,
                                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    }
    // The callback holds a reference to said, so said must outlive the returned object: declare it
    // first in the test. Dropping the returned object ends the watching.
    std::unique_ptr<PortalDesktopTextScale> watch(std::vector<double>& said) {
        auto scale = std::make_unique<PortalDesktopTextScale>(*clientBus_);
        scale->watch([&said](double value) { said.push_back(value); });
        return scale;
    }

    const QString interface = QStringLiteral("org.gnome.desktop.interface");
    const QString key = QStringLiteral("text-scaling-factor");
    PrivateBus bus_;
    FakePortal portal;
    std::unique_ptr<QDBusConnection> portalBus_;
    std::unique_ptr<QDBusConnection> clientBus_;
};

// The factor as first read, then each change the portal announces; the
// other settings change nothing.
TEST_F(TextScalePortal, TheFactorThenItsChanges) {
    portal.values[{interface, key}] = QVariant(1.25);
    startPortal();
    std::vector<double> said;
    const auto scale = watch(said);
    ASSERT_TRUE(test::waitUntil([&] { return !said.empty(); }));
    // One read gives the starting value; later values come from the signal.
    EXPECT_EQ(portal.reads, 1);
    EXPECT_EQ(said, std::vector<double>{1.25});

    Q_EMIT portal.SettingChanged(interface, key, QDBusVariant(QVariant(2.0)));
    ASSERT_TRUE(test::waitUntil([&] { return said.size() == 2; }));
    EXPECT_DOUBLE_EQ(said.back(), 2.0);
    // Sent ahead of a real change on purpose. Messages from one connection arrive in order, so
    // once 1.0 is there the 3.0 has been handled too; a third entry equal to 1.0 shows that it was
    // ignored.
    Q_EMIT portal.SettingChanged(interface, QStringLiteral("cursor-size"), QDBusVariant(QVariant(3.0)));
    Q_EMIT portal.SettingChanged(interface, key, QDBusVariant(QVariant(1.0)));
    ASSERT_TRUE(test::waitUntil([&] { return said.size() == 3; }));
    EXPECT_DOUBLE_EQ(said.back(), 1.0);
}

// Through the text size the app reads: an accessibility size from the
// desktop's change, heard live.
TEST_F(TextScalePortal, TheTextSizeFollowsTheDesktop) {
    startPortal();
    ClassicTextSize size(nullptr, std::make_unique<PortalDesktopTextScale>(*clientBus_));
    // The count shows that the portal was asked, not that its answer was handled, so the events
    // are drained before the starting state is checked and the spy attached. No factor is in
    // portal.values here.
    ASSERT_TRUE(test::waitUntil([&] { return portal.reads == 1; }));
    test::drainEvents();
    EXPECT_FALSE(size.accessibility());
    QSignalSpy changes(&size, &ClassicTextSize::changed);
    Q_EMIT portal.SettingChanged(interface, key, QDBusVariant(QVariant(1.8)));
    ASSERT_TRUE(test::waitUntil([&] { return changes.size() == 1; }));
    EXPECT_TRUE(size.accessibility());
    EXPECT_DOUBLE_EQ(size.scale(), 1.8);
}

}  // namespace
}  // namespace qel
