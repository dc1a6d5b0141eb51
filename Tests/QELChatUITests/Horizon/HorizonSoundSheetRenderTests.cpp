// The sound sheet drawn offscreen over a desk playing the first of two
// sounds: the name, the times, the controls with their spoken labels and
// enabled states, the speeds, play and pause, stepping to the next sound,
// the busy text, and the sheet going away.

#include "AccessibleTree.h"
#include "HorizonSoundSheetFixture.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using namespace play_test;
using testing::expectDrawn;
using testing::expectIcon;
using testing::shows;
using testing::textOf;

TEST(HorizonSoundSheetRender, PlaysStepsAndCloses) {
    Sheet s;
    ASSERT_EQ(s.desk->sounds().size(), 2u);
    s.desk->open(s.desk->sounds()[0]);
    ASSERT_TRUE(test::waitUntil([&] { return !s.desk->opening(); }));
    ASSERT_EQ(s.desk->openedKind(), QStringLiteral("sound"));
    s.show();

    EXPECT_TRUE(s.player->playing());
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-name")), QStringLiteral("Утро.mp3"));
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-position")), QStringLiteral("0:00"));
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-length")), QStringLiteral("1:15"));
    EXPECT_FALSE(s.enabled("horizon-sound-previous"));
    EXPECT_TRUE(s.enabled("horizon-sound-next"));
    EXPECT_TRUE(s.enabled("horizon-sound-back"));
    EXPECT_FALSE(shows(*s.window, QStringLiteral("horizon-sound-problem")));
    EXPECT_FALSE(shows(*s.window, QStringLiteral("horizon-sound-busy")));
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-speed-0")), QStringLiteral("1×"));
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-speed-1")), QStringLiteral("1,25×"));
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-speed-2")), QStringLiteral("1,5×"));
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-speed-3")), QStringLiteral("2×"));
    EXPECT_EQ(s.label("horizon-sound-previous"), QStringLiteral("Предыдущая запись"));
    EXPECT_EQ(s.label("horizon-sound-back"), QStringLiteral("Назад на 15 секунд"));
    EXPECT_EQ(s.label("horizon-sound-play"), QStringLiteral("Пауза"));
    EXPECT_EQ(s.label("horizon-sound-forward"), QStringLiteral("Вперёд на 15 секунд"));
    EXPECT_EQ(s.label("horizon-sound-next"), QStringLiteral("Следующая запись"));
    EXPECT_EQ(s.label("horizon-sound-speed"), QStringLiteral("Скорость"));
    // The marks are the sheet's own icons, never emoji.
    expectIcon(*s.window, testing::itemNamed(*s.window, QStringLiteral("horizon-sound-mark")), "Icons/Horizon/waveform.svg",
               ClassicPalette(false).accent());
    EXPECT_EQ(s.icon("horizon-sound-previous"), QStringLiteral("Icons/Horizon/backward.end.fill.svg"));
    EXPECT_EQ(s.icon("horizon-sound-play"), QStringLiteral("Icons/Horizon/pause.fill.svg"));
    EXPECT_EQ(s.icon("horizon-sound-next"), QStringLiteral("Icons/Horizon/forward.end.fill.svg"));
    expectDrawn(*s.window, "horizon-sound-sheet");

    // 15 s forward, a clock tick, the time shown.
    s.press("horizon-sound-forward");
    s.ticker->fire();
    test::drainEvents();
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-position")), QStringLiteral("0:15"));
    s.press("horizon-sound-back");
    EXPECT_EQ(s.player->position(), 0);

    // Pause, 1,5×, play.
    s.press("horizon-sound-play");
    EXPECT_FALSE(s.player->playing());
    EXPECT_EQ(s.label("horizon-sound-play"), QStringLiteral("Слушать"));
    EXPECT_EQ(s.icon("horizon-sound-play"), QStringLiteral("Icons/Horizon/play.fill.svg"));
    s.press("horizon-sound-speed-2");
    EXPECT_EQ(s.player->speed(), HorizonSpeed::fast);
    s.press("horizon-sound-play");
    EXPECT_TRUE(s.player->playing());
    EXPECT_EQ(s.sound->last().log.back(), "play");

    // The next sound: fetched by the desk, loaded by the sheet.
    s.press("horizon-sound-next");
    ASSERT_TRUE(test::waitUntil([&] { return !s.desk->opening(); }));
    test::drainEvents();
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-name")), QStringLiteral("Вечер.ogg"));
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-length")), QStringLiteral("0:03"));
    EXPECT_TRUE(s.enabled("horizon-sound-previous"));
    EXPECT_FALSE(s.enabled("horizon-sound-next"));
    EXPECT_EQ(s.player->speed(), HorizonSpeed::fast);

    // A call takes the audio: the problem stays empty, the times go to 0.
    s.audio->inCall = true;
    (void)s.audio->accountClosed();
    test::drainEvents();
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-length")), QStringLiteral("0:00"));

    // The sheet goes: the player closes and the desk's sound is cleared.
    s.window.reset();
    test::drainEvents();
    EXPECT_FALSE(s.player->loaded());
    EXPECT_FALSE(s.desk->sound().has_value());
}

TEST(HorizonSoundSheetRender, ABusyAudioShowsItsLine) {
    Sheet s;
    s.desk->open(s.desk->sounds()[1]);
    ASSERT_TRUE(test::waitUntil([&] { return !s.desk->opening(); }));
    ASSERT_TRUE(s.audio->begin(ClassicAudioUse::Use::recording, [](ClassicAudioUse::Cause) { return nullptr; }));
    s.show();
    EXPECT_FALSE(s.player->playing());
    EXPECT_TRUE(shows(*s.window, QStringLiteral("horizon-sound-problem")));
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-problem")),
              QStringLiteral("Сейчас звук занят: идёт звонок или запись."));
    expectDrawn(*s.window, "horizon-sound-sheet-busy");
}

// Dragged while no sound is loaded (the audio is busy), the slider's handle
// goes back to where the player stands: the player took no place.
TEST(HorizonSoundSheetRender, TheSliderShowsThePlaceThePlayerTook) {
    Sheet s;
    s.desk->open(s.desk->sounds()[1]);
    ASSERT_TRUE(test::waitUntil([&] { return !s.desk->opening(); }));
    ASSERT_TRUE(s.audio->begin(ClassicAudioUse::Use::recording, [](ClassicAudioUse::Cause) { return nullptr; }));
    s.show();
    ASSERT_FALSE(s.player->loaded());
    QQuickItem* slider = testing::itemNamed(*s.window, QStringLiteral("horizon-sound-slider"));
    ASSERT_NE(slider, nullptr);
    // A screen reader names the slider by the sound it moves through.
    {
        QString spoken;
        for (QAccessibleInterface* element : test::shownElements(*s.window)) {
            if (element->object() == slider) spoken = element->text(QAccessible::Name);
        }
        EXPECT_FALSE(spoken.isEmpty()) << "the slider has no name";
        EXPECT_EQ(spoken, textOf(*s.window, QStringLiteral("horizon-sound-name")));
    }
    auto* handle = slider->property("handle").value<QQuickItem*>();
    ASSERT_NE(handle, nullptr);
    const double rest = handle->mapToScene(QPointF(0, 0)).x();
    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    const QPoint to = slider->mapToScene(QPointF(slider->width() * 0.7, slider->height() / 2)).toPoint();
    QTest::mousePress(s.window.get(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 8; ++step) {
        QTest::mouseMove(s.window.get(), from + (to - from) * step / 8);
        QTest::qWait(10);
    }
    QTest::mouseRelease(s.window.get(), Qt::LeftButton, Qt::NoModifier, to);
    test::drainEvents();
    static_cast<void>(s.window->grabWindow());
    EXPECT_EQ(s.player->position(), 0);
    EXPECT_EQ(textOf(*s.window, QStringLiteral("horizon-sound-position")), QStringLiteral("0:00"));
    EXPECT_EQ(slider->property("value").toDouble(), 0);
    EXPECT_NEAR(handle->mapToScene(QPointF(0, 0)).x(), rest, 0.5) << "the handle shows the place asked";
}

}  // namespace
}  // namespace qel
