/*
 * Checks how the light or dark look is chosen, timed, drawn and remembered. A mode and an hour
 * decide the look, and the look decides the palette's colours, which are measured for contrast.
 * The clock tests run on a time source set by hand: a refresh publishes the local hour and asks
 * for a wake-up, and firing it moves the time on and has the clock publish again. One test follows
 * that path into the pixels of a QML page. The last ones check that the chosen mode survives in a
 * store, first in memory and then in a settings file.
 */
#include "QELChatUI/Shell/ClassicAppearance.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELChatUI/Shell/ClassicThemeClock.h"
#include "QELChatUI/Shell/ClassicThemeMode.h"

#include "ShellFakes.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

#include "TestPaths.h"

namespace qel {
namespace {

// A clock set by hand; wake-ups are kept until the test fires them.
class FakeThemeTime final : public ClassicThemeTime {
public:
    // One requested wake-up. Entries stay in the list after they are cancelled or replaced; the
    // shared flag tells which still count.
    struct Wake {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
        std::shared_ptr<bool> alive;
    };

    // What the clock holds for a pending wake-up: destroying it cancels. It shares only the flag,
    // so it stays valid when the list of wakes grows and moves its entries.
    class Handle final : public ClassicThemeWake {
    public:
        explicit Handle(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
        ~Handle() override { *alive_ = false; }

    private:
        std::shared_ptr<bool> alive_;
    };

    FakeThemeTime(QDateTime now, QTimeZone zone) : instant(std::move(now)), where(std::move(zone)) {}

    QDateTime now() const override { return instant; }
    QTimeZone zone() const override { return where; }
    std::unique_ptr<ClassicThemeWake> wake(std::chrono::milliseconds delay, std::function<void()> fire) override {
        auto alive = std::make_shared<bool>(true);
        wakes.push_back({delay, std::move(fire), alive});
        return std::make_unique<Handle>(alive);
    }

    // The one wake-up still pending, if exactly one is.
    const Wake* pending() const {
        const Wake* found = nullptr;
        for (const Wake& wake : wakes) {
            if (!*wake.alive) continue;
            // Two live wake-ups give null just as none does, so a non-null result proves there is
            // exactly one. The pointer leads into the vector and holds only until the next wake-up
            // is asked for.
            if (found != nullptr) return nullptr;
            found = &wake;
        }
        return found;
    }
    // Moves the clock to the pending wake-up and fires it.
    void firePending() {
        const Wake* wake = pending();
        ASSERT_NE(wake, nullptr);
        // Time moves before the callback runs, so the clock reads the hour of the switch-over:
        // 20:59 plus one minute gives 21.
        instant = instant.addMSecs(wake->delay.count());
        // Run from a copy: the callback may ask for the next wake-up, and the push into the vector
        // could move the entry that holds the function being run.
        std::function<void()> fire = wake->fire;
        fire();
    }

    // Open to the tests, which can move time on without firing anything.
    QDateTime instant;
    QTimeZone where;
    std::vector<Wake> wakes;
};

// Takes wall-clock time in the zone and returns the instant in UTC, so 20:59 in Berlin in June
// becomes 18:59 UTC.
QDateTime local(const QTimeZone& zone, int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), zone).toUTC();
}

// Handed to the clock explicitly, so the results do not depend on the time zone of the machine.
const QTimeZone berlin("Europe/Berlin");

TEST(ThemeMode, TextsAndResolution) {
    EXPECT_EQ(ClassicThemeMode::all.size(), 3u);
    EXPECT_EQ(ClassicThemeMode::text(ClassicThemeMode::all[0]), QStringLiteral("automatic"));
    EXPECT_EQ(ClassicThemeMode::text(ClassicThemeMode::all[1]), QStringLiteral("light"));
    EXPECT_EQ(ClassicThemeMode::text(ClassicThemeMode::all[2]), QStringLiteral("dark"));
    struct Case {
        const char* stored;
        ClassicThemeMode::Value read;
        bool known;
    };
    // Matching is exact, case included: "Dark" is not a known text. fromText then returns nothing,
    // while read falls back to Automatic.
    for (const Case& c : std::vector<Case>{{"automatic", ClassicThemeMode::Automatic, true},
                                           {"light", ClassicThemeMode::Light, true},
                                           {"dark", ClassicThemeMode::Dark, true},
                                           {"Dark", ClassicThemeMode::Automatic, false},
                                           {"", ClassicThemeMode::Automatic, false},
                                           {"night", ClassicThemeMode::Automatic, false}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ClassicThemeMode::read(QString::fromUtf8(c.stored)), c.read);
        EXPECT_EQ(ClassicThemeMode::fromText(QString::fromUtf8(c.stored)).has_value(), c.known);
    }
    struct Scheme {
        ClassicThemeMode::Value mode;
        int hour;
        bool dark;
    };
    // Automatic is light from 7 up to the end of hour 20 and dark otherwise, so both edges are
    // tried from each side: 6 and 7, 20 and 21. Light and Dark ignore the hour.
    for (const Scheme& c : std::vector<Scheme>{{ClassicThemeMode::Automatic, 6, true},
                                               {ClassicThemeMode::Automatic, 7, false},
                                               {ClassicThemeMode::Automatic, 20, false},
                                               {ClassicThemeMode::Automatic, 21, true},
                                               {ClassicThemeMode::Automatic, 0, true},
                                               {ClassicThemeMode::Light, 23, false},
                                               {ClassicThemeMode::Dark, 12, true}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " at " << c.hour);
        EXPECT_EQ(ClassicThemeMode::isDark(c.mode, c.hour), c.dark);
        EXPECT_EQ(ClassicPalette(ClassicThemeMode::isDark(c.mode, c.hour)).page(),
                  c.dark ? QColor(0x0B, 0x14, 0x21) : QColor(0xF8, 0xFA, 0xFC));
    }
}

TEST(Palette, ToneTakesTheMemberOfTheScheme) {
    // The first argument is for the light look, the second for the dark one, each written as
    // 0xRRGGBB.
    EXPECT_EQ(ClassicPalette(false).tone(0x152439, 0xE9EEF7), QColor(0x15, 0x24, 0x39));
    EXPECT_EQ(ClassicPalette(true).tone(0x152439, 0xE9EEF7), QColor(0xE9, 0xEE, 0xF7));
    // Bits above the 24 of the colour do not leak into it.
    EXPECT_EQ(ClassicPalette(false).tone(0xFF0000FF, 0), QColor(0, 0, 0xFF));
    // A colour built from 24 bits must still come out opaque.
    EXPECT_EQ(ClassicPalette(true).warning().alpha(), 255);
}

// A group author's colour (the light name palette) reads at 4.5:1 on the
// light surfaces in the light look, in its own hue; the dark look keeps it as given.
TEST(Palette, AuthorColoursAreMadeLegibleInTheLightLook) {
    const ClassicPalette day(false);
    const ClassicPalette night(true);
    // Contrast ratio as WCAG defines it: 0.05 is added to both luminances and the larger is
    // divided by the smaller, so the order of arguments does not matter. Black on white gives 1.05
    // / 0.05 = 21.
    const auto ratio = [](const QColor& a, const QColor& b) {
        const auto lum = [](const QColor& c) {
            // Undoes the sRGB curve for one channel, since luminance is a weighted sum of linear
            // light, not of stored values.
            const auto ch = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        const double x = lum(a) + 0.05;
        const double y = lum(b) + 0.05;
        return std::max(x, y) / std::min(x, y);
    };
    for (const std::uint32_t given : {0xFF8A80u, 0xFFB86Bu, 0xF5D76Eu, 0x8FE388u, 0x5FD4C4u, 0x7FB8FFu, 0xC39BFFu,
                                      0xFF8CCFu, 0x152439u}) {
        SCOPED_TRACE(given);
        const QColor colour = ClassicPalette::rgb(given);
        const QColor light = day.legible(colour);
        // One adjusted colour has to pass on all three light surfaces, as legible is not told
        // which of them it will be drawn on.
        EXPECT_GE(ratio(light, Qt::white), 4.5) << light.name().toStdString();
        EXPECT_GE(ratio(light, ClassicPalette::rgb(ClassicPalette::Page.light)), 4.5);
        EXPECT_GE(ratio(light, ClassicPalette::rgb(ClassicPalette::Fill.light)), 4.5);
        // The hue runs from 0 to 1 round the colour circle, so 0.02 allows about 7 degrees of
        // drift from rounding to 8-bit channels.
        EXPECT_NEAR(light.hslHueF(), colour.hslHueF(), 0.02) << "the hue is kept";
        EXPECT_EQ(night.legible(colour), colour);
    }
    // A colour that already reads is left as it is.
    EXPECT_EQ(day.legible(ClassicPalette::rgb(0x152439)), ClassicPalette::rgb(0x152439));
}

// A name colour made legible on the card it is drawn on: every author
// colour on the tinted cards of both looks (another's and the user's own,
// tinted more, which is darker than the controls' fill in the light look)
// reads at 4.5:1 in its own hue; a colour that reads already is kept.
TEST(Palette, AuthorColoursAreMadeLegibleOnTheirCard) {
    const auto lum = [](const QColor& c) {
        const auto ch = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const auto ratio = [&](const QColor& a, const QColor& b) {
        const double x = lum(a) + 0.05;
        const double y = lum(b) + 0.05;
        return std::max(x, y) / std::min(x, y);
    };
    // The muted colour at `alpha` over the page, as drawn.
    const auto card = [](const ClassicPalette& p, double alpha) {
        const QColor page = p.page();
        const QColor muted = p.muted();
        const auto mix = [alpha](int over, int under) {
            return static_cast<int>(std::lround(alpha * over + (1 - alpha) * under));
        };
        return QColor(mix(muted.red(), page.red()), mix(muted.green(), page.green()), mix(muted.blue(), page.blue()));
    };
    for (const bool dark : {false, true}) {
        const ClassicPalette p(dark);
        // Alpha 0 is the bare page; the larger the value, the closer the ground comes to the muted
        // colour and the less room is left for contrast.
        for (const double alpha : {0.0, 0.1, 0.18, 0.35}) {
            const QColor ground = card(p, alpha);
            for (const std::uint32_t given : {0xFF8A80u, 0xFFB86Bu, 0xF5D76Eu, 0x8FE388u, 0x5FD4C4u, 0x7FB8FFu,
                                              0xC39BFFu, 0xFF8CCFu}) {
                SCOPED_TRACE(std::to_string(dark) + " " + std::to_string(alpha) + " " + std::to_string(given));
                const QColor colour = ClassicPalette::rgb(given);
                // Unlike legible, legibleOn is given the ground, so it is checked in both looks
                // and on each tint.
                const QColor shown = p.legibleOn(colour, ground);
                EXPECT_GE(ratio(shown, ground), 4.5) << shown.name().toStdString() << " on " << ground.name().toStdString();
                EXPECT_NEAR(shown.hslHueF(), colour.hslHueF(), 0.02) << "the hue is kept";
                // The bar is a little above 4.5, so a colour right at the limit, where rounding
                // could decide either way, is not required to stay untouched.
                if (ratio(colour, ground) >= 4.6) {
                    EXPECT_EQ(shown, colour) << "a legible colour is kept";
                }
            }
        }
    }
    // Light text on a light ground turns darker, dark text on a dark ground lighter.
    const ClassicPalette day(false);
    // Both checks use the light palette: the direction follows from the ground passed in, not from
    // the look.
    EXPECT_LT(day.legibleOn(QColor(0xFF, 0xB8, 0x6B), Qt::white).lightness(), QColor(0xFF, 0xB8, 0x6B).lightness());
    EXPECT_GT(day.legibleOn(QColor(0x30, 0x30, 0x80), QColor(0x10, 0x10, 0x10)).lightness(),
              QColor(0x30, 0x30, 0x80).lightness());
    EXPECT_EQ(day.legibleOn(Qt::black, Qt::white), QColor(Qt::black));
}

TEST(ThemeClock, WakesAtTheSwitchOverAndPublishesTheNewHour) {
    struct Case {
        const char* name;
        int hour, minute;
        int published;
        qint64 delayMinutes;
        int after;
    };
    // Each delay runs to the nearer of the next 07:00 and 21:00. From 00:15 that is 6 h 45 min to
    // 07:00; from 21:00 it is 10 h, across midnight. Starting exactly on a switch-over must wait
    // for the following one, not fire again at once.
    for (const Case& c : std::vector<Case>{{"20:59 wakes at 21:00", 20, 59, 20, 1, 21},
                                           {"06:30 wakes at 07:00", 6, 30, 6, 30, 7},
                                           {"07:00 wakes at 21:00", 7, 0, 7, 14 * 60, 21},
                                           {"21:00 wakes at 07:00 next day", 21, 0, 21, 10 * 60, 7},
                                           {"00:15 wakes at 07:00", 0, 15, 0, 6 * 60 + 45, 7}}) {
        SCOPED_TRACE(c.name);
        auto time = std::make_shared<FakeThemeTime>(local(berlin, 2024, 6, 12, c.hour, c.minute), berlin);
        ClassicThemeClock clock(time);
        // The second argument says whether the app is in the foreground; a wake-up is kept only
        // when it is true and the mode is Automatic.
        clock.refresh(ClassicThemeMode::Automatic, true);
        EXPECT_EQ(clock.hour(), c.published);
        ASSERT_NE(time->pending(), nullptr);
        EXPECT_EQ(time->pending()->delay, std::chrono::minutes(c.delayMinutes));
        time->firePending();
        EXPECT_EQ(clock.hour(), c.after);
        // The hour after a wake-up is 7 or 21, and only 21 is dark.
        EXPECT_EQ(ClassicThemeMode::isDark(ClassicThemeMode::Automatic, clock.hour()), c.after == 21);
        // The next switch-over is pending again, and only that one.
        EXPECT_NE(time->pending(), nullptr);
        EXPECT_TRUE(clock.wakePending());
    }
}

TEST(ThemeClock, OtherModesAndTheBackgroundKeepNoWakeUp) {
    auto time = std::make_shared<FakeThemeTime>(local(berlin, 2024, 6, 12, 20, 59), berlin);
    ClassicThemeClock clock(time);
    clock.refresh(ClassicThemeMode::Automatic, true);
    ASSERT_NE(time->pending(), nullptr);

    // A fixed look has no switch-over to wait for, so the pending wake-up has to be dropped, not
    // left to fire.
    clock.refresh(ClassicThemeMode::Light, true);
    EXPECT_EQ(time->pending(), nullptr);
    EXPECT_FALSE(clock.wakePending());

    clock.refresh(ClassicThemeMode::Automatic, true);
    ASSERT_NE(time->pending(), nullptr);

    // Going to the background cancels the wake-up and keeps the hour.
    clock.refresh(ClassicThemeMode::Automatic, false);
    EXPECT_EQ(time->pending(), nullptr);
    // Time passes with nothing pending to fire, so the published hour stays at 20 although it is
    // now 23:10.
    time->instant = local(berlin, 2024, 6, 12, 23, 10);
    EXPECT_EQ(clock.hour(), 20);

    // Coming back publishes the current hour at once.
    clock.refresh(ClassicThemeMode::Automatic, true);
    EXPECT_EQ(clock.hour(), 23);
    ASSERT_NE(time->pending(), nullptr);
    // From 23:10 to 07:00 is 50 minutes to midnight plus 7 hours.
    EXPECT_EQ(time->pending()->delay, std::chrono::minutes(7 * 60 + 50));
}

TEST(ThemeClock, DestroyingTheClockCancelsItsWakeUp) {
    auto time = std::make_shared<FakeThemeTime>(local(berlin, 2024, 6, 12, 12, 0), berlin);
    {
        ClassicThemeClock clock(time);
        clock.refresh(ClassicThemeMode::Automatic, true);
        ASSERT_NE(time->pending(), nullptr);
    }
    // The test's own reference keeps the time source alive past the clock, so the cancelled entry
    // can still be looked at.
    EXPECT_EQ(time->pending(), nullptr);
}

TEST(ThemeClock, DaylightSavingChanges) {
    struct Case {
        const char* name;
        // The search starts strictly after this instant.
        QDateTime after;
        int hour;
        QDateTime expected;
    };
    // Expected instants are written in UTC because a repeated local hour names two of them. On 27
    // October 02:00 in Berlin comes at 00:00 UTC and again at 01:00 UTC; the first one counts, so
    // a search from 00:30 UTC passes over the second and lands on the next day.
    const QTimeZone utc = QTimeZone::utc();
    // Europe/Berlin skips 02:00-02:59 on 31 March 2024 and repeats it on
    // 27 October 2024.
    const std::vector<Case> cases{
        {"a skipped hour gives the first time after the gap", local(berlin, 2024, 3, 31, 0, 30), 2,
         QDateTime(QDate(2024, 3, 31), QTime(1, 0), utc)},
        {"a repeated hour gives its first occurrence", local(berlin, 2024, 10, 27, 0, 30), 2,
         QDateTime(QDate(2024, 10, 27), QTime(0, 0), utc)},
        {"after the first occurrence the next day's", QDateTime(QDate(2024, 10, 27), QTime(0, 30), utc), 2,
         QDateTime(QDate(2024, 10, 28), QTime(1, 0), utc)},
        {"07:00 after a short night", local(berlin, 2024, 3, 30, 21, 30), 7,
         QDateTime(QDate(2024, 3, 31), QTime(5, 0), utc)},
        {"07:00 after a long night", local(berlin, 2024, 10, 26, 21, 30), 7,
         QDateTime(QDate(2024, 10, 27), QTime(6, 0), utc)},
        {"the hour itself is not after it", local(berlin, 2024, 6, 12, 21, 0), 21,
         local(berlin, 2024, 6, 13, 21, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is optional, so it is checked before use; a missing value ends the test here.
        std::optional<QDateTime> next = ClassicThemeClock::nextHour(c.after, c.hour, berlin);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->toUTC(), c.expected.toUTC()) << next->toUTC().toString(Qt::ISODate).toStdString();
    }

    // The clock's wake-up across the short night: 7 h 30 min, not 8 h 30.
    auto time = std::make_shared<FakeThemeTime>(local(berlin, 2024, 3, 30, 22, 30), berlin);
    ClassicThemeClock clock(time);
    clock.refresh(ClassicThemeMode::Automatic, true);
    ASSERT_NE(time->pending(), nullptr);
    // 22:30 is 21:30 UTC in winter time, and 07:00 the next morning is 05:00 UTC in summer time.
    EXPECT_EQ(time->pending()->delay, std::chrono::minutes(7 * 60 + 30));
    time->firePending();
    EXPECT_EQ(clock.hour(), 7);
}

TEST(ThemeClock, ThePageTurnsDarkAt21OnTheClock) {
    auto time = std::make_shared<FakeThemeTime>(local(berlin, 2024, 6, 12, 20, 59), berlin);
    ClassicThemeClock clock(time);
    // Declared after the clock and so destroyed before it, which keeps the page from outliving the
    // object it is bound to.
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setInitialProperties({{QStringLiteral("clock"), QVariant::fromValue(&clock)}});
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(QEL_SHELL_FIXTURES) + QStringLiteral("/ThemedPage.qml")));
    // A page that failed to load would leave no root object for the lines below to use.
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    clock.refresh(ClassicThemeMode::Automatic, true);

    QImage light = view.grabWindow();
    test::keepScreenshot(light, QStringLiteral("theme-20-59"));
    // A point near the corner is sampled for the page's own background, which has to match the
    // palette's light page colour exactly.
    EXPECT_EQ(light.pixelColor(4, 4), QColor(0xF8, 0xFA, 0xFC));
    EXPECT_TRUE(test::notBlank(light));

    // Nothing touches the page here: the new hour has to reach its colours through the clock
    // alone.
    time->firePending();
    ASSERT_EQ(clock.hour(), 21);
    QImage dark = view.grabWindow();
    test::keepScreenshot(dark, QStringLiteral("theme-21-00"));
    EXPECT_EQ(dark.pixelColor(4, 4), QColor(0x0B, 0x14, 0x21));
    // The text has to turn along with the background, or it would be dark on dark.
    EXPECT_EQ(view.rootObject()->findChild<QQuickItem*>("page-title")->property("color").value<QColor>(),
              QColor(0xE9, 0xEE, 0xF7));
    EXPECT_TRUE(test::notBlank(dark));

    // Light mode stays light at 21:00.
    view.rootObject()->setProperty("mode", static_cast<int>(ClassicThemeMode::Light));
    // The clock still says 21 and the last grab was dark, so a light pixel shows that the mode
    // outranks the hour and takes effect without a reload.
    EXPECT_EQ(view.grabWindow().pixelColor(4, 4), QColor(0xF8, 0xFA, 0xFC));
}

// Keeps the text in memory. An empty optional means nothing was ever stored, which differs from a
// stored text that is not known.
class MemoryAppearanceStore final : public ClassicAppearanceStore {
public:
    std::optional<QString> read() const override { return stored; }
    void write(const QString& text) override {
        stored = text;
        ++writes;
    }
    std::optional<QString> stored;
    int writes = 0;
};

TEST(Appearance, StoredTextAndMode) {
    auto store = std::make_shared<MemoryAppearanceStore>();
    {
        ClassicAppearance appearance(store);
        EXPECT_EQ(appearance.text(), QStringLiteral("automatic"));
        EXPECT_EQ(appearance.mode(), ClassicThemeMode::Automatic);
        // Reading the default must not store it: the store stays empty until a mode is really
        // chosen.
        EXPECT_EQ(store->writes, 0);
        appearance.setMode(ClassicThemeMode::Dark);
        EXPECT_EQ(store->stored, QStringLiteral("dark"));
        // 42 is no mode, so the call leaves the stored "dark" alone.
        appearance.setMode(42);
        EXPECT_EQ(store->stored, QStringLiteral("dark"));
    }
    store->stored = QStringLiteral("sepia");
    ClassicAppearance appearance(store);
    // An unknown text is reported as it was found, while the mode falls back to Automatic.
    EXPECT_EQ(appearance.text(), QStringLiteral("sepia"));
    EXPECT_EQ(appearance.mode(), ClassicThemeMode::Automatic);
    store->stored = QStringLiteral("light");
    // The store was changed behind the object's back; reload is what makes it read the text again.
    appearance.reload();
    EXPECT_EQ(appearance.mode(), ClassicThemeMode::Light);
}

TEST(Appearance, KeptInTheSettingsFileUnderItsKey) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("qel-chat.conf"));
    {
        // The block ends the life of the store and its QSettings, whose destructor writes pending
        // changes out before the file is read below.
        ClassicAppearance appearance(std::make_shared<SettingsAppearanceStore>(
            std::make_unique<QSettings>(file, QSettings::IniFormat)));
        appearance.setMode(ClassicThemeMode::Light);
    }
    QSettings settings(file, QSettings::IniFormat);
    // Reads the key by its literal name, so renaming it, which would lose the choice users have
    // already stored, fails here.
    EXPECT_EQ(settings.value(QStringLiteral("org.qel.appearance")).toString(), QStringLiteral("light"));
    ClassicAppearance again(
        std::make_shared<SettingsAppearanceStore>(std::make_unique<QSettings>(file, QSettings::IniFormat)));
    EXPECT_EQ(again.mode(), ClassicThemeMode::Light);
}

}  // namespace
}  // namespace qel
