/*
 * Drives one trial record by hand-fed clock values and frame counts, so no test waits or touches
 * audio. Ticks add up time and frames, notes append timed lines, and finishing closes the record
 * with a reason. The results are read back as Russian text lines, where the four summary lines
 * come first and the notes follow. Records also compare by value, which is how the tests show that
 * nothing changed.
 */
#include "QELChatUI/Diagnostics/BackgroundTrial.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using End = BackgroundTrial::End;

TEST(BackgroundTrialTest, ANewRecordShowsOnlyItsFourLines) {
    const BackgroundTrial trial(100);
    EXPECT_EQ(trial.lines(), (std::vector<std::string>{
                                 "Шла 0.0 с, тактов 0",
                                 "В фоне: по часам 0.0 с, процесс шёл 0.0 с, самая длинная остановка 0.0 с",
                                 "Отсчёты микрофона: всего 0, в фоне 0",
                                 "Окошко в фоне: 0.0 с",
                             }));
    EXPECT_EQ(trial.end(), std::nullopt);
    EXPECT_EQ(trial, BackgroundTrial(100));
}

TEST(BackgroundTrialTest, IntervalsCountByWhereTheyTouchTheBackground) {
    BackgroundTrial trial(0);
    trial.tick(0.5, 10, false, false);  // foreground: nothing in the background sums
    // The interval is exactly 2.0 s and still counts as running, while the 2.05 s one below counts
    // as a stop. Frames add 50 - 10 = 40.
    trial.tick(2.5, 50, true, true);    // 2.0 s ending in the background: running, with the window
    trial.tick(4.55, 40, true, true);   // 2.05 s: wall time only; fewer frames add nothing
    // Frames are compared with the last count, 40, not the earlier peak of 50: 40 + 0 + 60 gives
    // the 100 expected below. Wall time is 2.0 + 2.05 + 0.45 = 4.5 s, running time 2.0 + 0.45,
    // shown as 2.5.
    trial.tick(5.0, 100, false, false); // back in front: still a background interval
    trial.tick(5.5, 200, false, false); // and now not
    trial.tick(3.0, 300, false, false); // the clock went back: a tick adding nothing
    const std::vector<std::string> lines = trial.lines();
    EXPECT_EQ(lines[0], "Шла 5.5 с, тактов 6");
    EXPECT_EQ(lines[1], "В фоне: по часам 4.5 с, процесс шёл 2.5 с, самая длинная остановка 2.0 с");
    EXPECT_EQ(lines[2], "Отсчёты микрофона: всего 300, в фоне 100");
    EXPECT_EQ(lines[3], "Окошко в фоне: 2.0 с");
}

TEST(BackgroundTrialTest, TheLimitComesAtThe360thTickOrAfter180Seconds) {
    struct Case {
        const char* name;
        double spacing;
        int expectedTick;
    };
    // Half-second ticks meet both limits together, since 360 * 0.5 = 180. A stalled clock leaves
    // the tick count alone to stop the run. At 7 s spacing, tick 25 is at 175 s and tick 26 at 182
    // s.
    const Case cases[] = {{"half-second ticks", 0.5, 360}, {"a stalled clock", 0, 360}, {"sparse ticks", 7, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundTrial trial(10);
        int limited = 0;
        for (int i = 1; i <= 400 && limited == 0; ++i) {
            if (trial.tick(10 + c.spacing * i, 0, false, false) == End::limit) limited = i;
        }
        EXPECT_EQ(limited, c.expectedTick);
        EXPECT_EQ(trial.end(), std::nullopt);  // the caller finishes the run
    }
}

TEST(BackgroundTrialTest, TheFirstEndWinsAndFreezesTheRecord) {
    BackgroundTrial trial(0);
    trial.note("звук запущен", 1.25);
    trial.finish(End::stopped, 3);
    // The copy is taken after the first finish, so the equality below covers the whole record, not
    // just its end.
    const BackgroundTrial ended = trial;
    trial.finish(End::failure, 4);
    trial.tick(5, 10, true, false);
    trial.note("поздно", 6);
    EXPECT_EQ(trial, ended);
    EXPECT_EQ(trial.end(), End::stopped);
    const std::vector<std::string> lines = trial.lines();
    EXPECT_EQ(lines[4], "+1.2 с · звук запущен");
    EXPECT_EQ(lines.back(), "+3.0 с · конец: остановлена кнопкой");
}

TEST(BackgroundTrialTest, NotesBeyondTwentyFourAreCountedOnly) {
    BackgroundTrial trial(0);
    for (int i = 0; i < 25; ++i) trial.note("отметка " + std::to_string(i), i);
    std::vector<std::string> lines = trial.lines();
    EXPECT_EQ(lines.size(), 4u + 24 + 1);
    // Four summary lines come first, so index 27 is the 24th note, numbered 23.
    EXPECT_EQ(lines[27], "+23.0 с · отметка 23");
    EXPECT_EQ(lines.back(), "Ещё отметок: 1");
    trial.finish(End::limit, 30);  // the end note itself only raises the count
    EXPECT_EQ(trial.lines().back(), "Ещё отметок: 2");
    // The reason is kept even though its note found no room.
    EXPECT_EQ(trial.end(), End::limit);
}

TEST(BackgroundTrialTest, TextsRulesAndErrors) {
    for (const End end : {End::stopped, End::limit, End::call, End::interruption, End::account, End::failure}) {
        // Each reason must survive the trip to text and back, so two reasons sharing one text
        // would fail here.
        EXPECT_EQ(BackgroundTrial::endOf(BackgroundTrial::text(end)), end);
    }
    EXPECT_EQ(BackgroundTrial::text(End::account), "выход или блокировка QEL");
    EXPECT_EQ(BackgroundTrial::endOf("остановлена"), std::nullopt);
    EXPECT_EQ(BackgroundTrial::endOf(""), std::nullopt);
    EXPECT_TRUE(BackgroundTrial::mayStart(true, false, false));
    EXPECT_FALSE(BackgroundTrial::mayStart(false, false, false));
    EXPECT_FALSE(BackgroundTrial::mayStart(true, true, false));
    EXPECT_FALSE(BackgroundTrial::mayStart(true, false, true));
    EXPECT_EQ(BackgroundTrial::error("запуск звука", "pulse", -3), "запуск звука: ошибка pulse -3");
}

}  // namespace
}  // namespace qel
