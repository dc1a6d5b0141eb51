/*
 * Tests the panel's model, journal sheet and clipboard copy without drawing anything. Most tests
 * use a held source: a request stays open until the test calls answer(), which makes the busy
 * state between the two visible. Models and sheets reach the source and the copier through a
 * DiagPanelDesk that they hold by plain pointer. The last test replaces the held source with the
 * real runner and waits for its answers.
 */
#include "DiagFakes.h"
#include "DiagRunnerFixture.h"
#include "DiagnosticPanel.h"
#include "PanelFakes.h"
#include "QtWait.h"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

// Takes the rows in the order the model gives them, so comparing the lists also checks their
// order. A row without a text would show up as an empty string.
QStringList rowTexts(const DiagModel& model) {
    QStringList texts;
    for (const QVariant& row : model.rows()) texts << row.toMap().value(QStringLiteral("text")).toString();
    return texts;
}

class PanelTest : public ::testing::Test {
protected:
    PanelTest() {
        // Built in the body, after clipboard_ and timer_ have been initialized. The timer shares
        // its state with the fixture, so a test can read the delay and fire the timer by hand.
        copy_ = std::make_shared<DiagJournalCopy>(clipboard_, std::make_unique<HandTimer>(timer_));
        desk_ = std::make_unique<DiagPanelDesk>(source_, copy_);
    }
    // Fixes the time zone, so the expected times do not depend on the machine.
    ZoneScope zone_{"UTC0"};
    std::shared_ptr<HeldPanelSource> source_ = std::make_shared<HeldPanelSource>();
    std::shared_ptr<FakeClipboard> clipboard_ = std::make_shared<FakeClipboard>();
    std::shared_ptr<HandTimer::State> timer_ = std::make_shared<HandTimer::State>();
    std::shared_ptr<DiagJournalCopy> copy_;
    // Tests pass desk_.get() to local models, which are gone before the fixture destroys the desk.
    std::unique_ptr<DiagPanelDesk> desk_;
};

TEST_F(PanelTest, RowsStartFromTheirFirstTextsAndRefreshToTheRealValues) {
    source_->isArmed = true;
    DiagModel model;
    model.setDesk(desk_.get());
    // Before the first refresh only the armed row has its real value. Rows that need a status read
    // show a dash, and the last run already says that there was none.
    EXPECT_EQ(rowTexts(model), (QStringList{
                                   "Проверка включена кнопкой: да",
                                   "Фоновая задача зарегистрирована: —",
                                   "Последняя заявка (с открытия QEL): —",
                                   "Последний запуск: ещё не запускалась",
                                   "Последняя фоновая проверка: —",
                                   "Код-пароль: —",
                                   "Обновление контента: —",
                               }));
    source_->lastRun = 1'798'372'800.0;  // 2026-12-27 12:00:00 UTC
    model.refreshStatus();
    EXPECT_EQ(rowTexts(model), (QStringList{
                                   "Проверка включена кнопкой: да",
                                   "Фоновая задача зарегистрирована: да: org.qel.ios.qel-diag.refresh",
                                   "Последняя заявка (с открытия QEL): ещё не подавалась",
                                   "Последний запуск: ещё не запускалась",
                                   "Последняя фоновая проверка: 2026-12-27T12:00:00Z",
                                   "Код-пароль: НЕ задан",
                                   "Обновление контента: включено; энергосбережение: выключено",
                               }));
    source_->lastRun.reset();
    source_->isArmed = false;
    model.refreshStatus();
    EXPECT_EQ(model.lastBackground(), QStringLiteral("ещё не было"));
    EXPECT_FALSE(model.armed());
    const QVariantList rows = model.rows();
    QStringList ids;
    for (const QVariant& row : rows) ids << row.toMap().value(QStringLiteral("id")).toString();
    // Only the first four rows carry an identifier; the last three have an empty one.
    EXPECT_EQ(ids, (QStringList{"diag-armed", "diag-registered", "diag-request", "diag-result", "", "", ""}));
}

TEST(DiagPanelWords, RefreshStatusAndLowPower) {
    using R = DiagSystemState::Refresh;
    const struct {
        R refresh;
        bool low;
        const char* text;
    } cases[] = {
        {R::restricted, false, "запрещено ограничениями; энергосбережение: выключено"},
        {R::denied, true, "выключено; энергосбережение: включено"},
        {R::available, false, "включено; энергосбережение: выключено"},
        {R::unknown, true, "неизвестно; энергосбережение: включено"},
    };
    for (const auto& c : cases) {
        DiagSystemState state;
        state.refreshStatus = c.refresh;
        state.lowPowerMode = c.low;
        // Reads nothing but the given state, so the wording can be checked without a model or a
        // desk.
        EXPECT_EQ(DiagModel::refreshText(state), c.text);
    }
}

TEST_F(PanelTest, ARunIsBusyUntilTheRunnerAnswersAndKeepsTheOtherActionsOut) {
    DiagModel model;
    model.setDesk(desk_.get());
    model.start();
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.lastResult(), QStringLiteral("выполняется…"));
    EXPECT_EQ(source_->stateReads, 1);
    // These three calls arrive while the run is open and must be dropped, not queued. The counters
    // below show one run, no journal read and no wipe.
    model.start();
    model.openJournal();
    model.wipe();
    EXPECT_EQ(source_->runs, 1);
    EXPECT_EQ(source_->reads, 0);
    EXPECT_EQ(source_->wipes, 0);
    // Changed while the run is open, so the model can learn of it only by reading the rows again
    // after the answer.
    source_->isArmed = true;
    source_->answer("2026-12-27T12:00:00Z: уровни защиты: 4 из 4");
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.lastResult(), QStringLiteral("2026-12-27T12:00:00Z: уровни защиты: 4 из 4"));
    // The rows were read again.
    EXPECT_TRUE(model.armed());
    EXPECT_EQ(model.passcode(), QStringLiteral("НЕ задан"));
}

TEST_F(PanelTest, TheJournalOpensWithItsTextOrTheEmptyNote) {
    DiagModel model;
    model.setDesk(desk_.get());
    model.openJournal();
    EXPECT_TRUE(model.busy());
    // The journal is not shown at the request but once its text has arrived, so an empty sheet
    // does not flash up first.
    EXPECT_FALSE(model.showJournal());
    source_->answer("");
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.showJournal());
    // An empty journal is replaced by a note, so the user does not face a blank sheet.
    EXPECT_EQ(model.journalText(), QString::fromUtf8(DiagModel::emptyJournal));
    model.setShowJournal(false);
    model.openJournal();
    source_->answer("строка\n");
    EXPECT_EQ(model.journalText(), QStringLiteral("строка\n"));
}

TEST_F(PanelTest, AWipeEmptiesTheJournalShowsItsTextAndRefreshes) {
    DiagModel model;
    model.setDesk(desk_.get());
    model.openJournal();
    source_->answer("старый журнал\n");
    model.setConfirmWipe(true);
    model.wipe();
    EXPECT_TRUE(model.busy());
    // Set while the wipe is open: the new value appears at the end only if the answer triggers a
    // refresh.
    source_->passcodeState = "задан";
    source_->answer("Проверочные данные стёрты");
    EXPECT_EQ(model.lastResult(), QStringLiteral("Проверочные данные стёрты"));
    // The old journal must not stay in the model once the data behind it has been erased.
    EXPECT_EQ(model.journalText(), QString());
    EXPECT_EQ(model.passcode(), QStringLiteral("задан"));
}

TEST_F(PanelTest, AnAnswerAfterThePanelIsGoneIsDropped) {
    auto model = std::make_unique<DiagModel>();
    model->setDesk(desk_.get());
    model->start();
    // Destroys the model while its run is still open. The late answer has to be taken off the
    // waiting list without touching the destroyed object.
    model.reset();
    source_->answer("поздно");
    EXPECT_TRUE(source_->waiting.empty());
}

TEST_F(PanelTest, TheSheetShowsTheEndOfALongJournalAndCopiesAllOfIt) {
    std::string journal;
    // size() counts bytes, and each Cyrillic letter takes two in UTF-8, so the loop stops just
    // past 70,000 bytes, not characters.
    for (int i = 0; journal.size() <= 70'000; ++i) journal += "строка " + std::to_string(i) + "\n";
    DiagJournalSheet sheet;
    sheet.setDesk(desk_.get());
    sheet.setText(QString::fromStdString(journal));
    EXPECT_TRUE(sheet.cut());
    const std::string shown = sheet.shown().toStdString();
    EXPECT_LE(shown.size(), DiagModel::shownJournal);
    // The shown part may fall a little short of the limit, as when a cut avoids a broken line. A
    // line here is at most 18 bytes (13 for the word and space, 4 digits, a newline), so 40 leaves
    // room for that.
    EXPECT_GT(shown.size(), DiagModel::shownJournal - 40);
    // The shown text must be the exact end of the journal, byte for byte, with no half character
    // at the cut.
    EXPECT_EQ(journal.substr(journal.size() - shown.size()), shown);
    EXPECT_EQ(sheet.copyTitle(), QStringLiteral("Скопировать"));
    sheet.copy();
    EXPECT_TRUE(sheet.copied());
    EXPECT_EQ(sheet.copyTitle(), QStringLiteral("Скопировано"));
    // The clipboard gets the whole journal although the sheet shows only its end.
    EXPECT_EQ(clipboard_->contents, journal);
    EXPECT_EQ(clipboard_->secretPuts, 1);
    ASSERT_TRUE(timer_->delay.has_value());
    EXPECT_EQ(*timer_->delay, std::chrono::seconds(600));
    // Fires the ten-minute expiry by hand. The clipboard still holds the journal, so it is
    // emptied.
    timer_->run();
    EXPECT_EQ(clipboard_->contents, std::nullopt);
    // Opened again: the mark is reset.
    sheet.setText(QStringLiteral("короткий\n"));
    EXPECT_FALSE(sheet.copied());
    EXPECT_FALSE(sheet.cut());
    EXPECT_EQ(sheet.shown(), QStringLiteral("короткий\n"));
}

TEST_F(PanelTest, TheExpiryLeavesWhatSomeoneCopiedSince) {
    copy_->copy("журнал");
    // The clipboard now holds something else, so the expiry has to compare before it clears and
    // leave this text alone.
    clipboard_->copyElsewhere("чужое");
    timer_->run();
    EXPECT_EQ(clipboard_->contents, "чужое");
    // A second copy restarts the expiry for itself.
    copy_->copy("журнал 2");
    copy_->copy("журнал 3");
    // One firing after two copies clears the later text, so the expiry belongs to the latest copy
    // and not to the first.
    timer_->run();
    EXPECT_EQ(clipboard_->contents, std::nullopt);
}

// The panel over the real runner, store, crypto and journal in a fresh
// folder: run, read the journal, wipe.
class PanelRunnerTest : public DiagRunnerFixture {};

TEST_F(PanelRunnerTest, RunReadAndWipeThroughTheRunner) {
    runner();
    // runner_ is moved into the source, so the fixture no longer owns the runner and must not use
    // it after this line.
    auto source = std::make_shared<RunnerDiagPanelSource>(RunnerDiagPanelSource::Parts{
        std::shared_ptr<DiagRunner>(std::move(runner_)), DiagPaths(folder()), registration_, passcode_, state_,
        system_});
    // No copier is given, because this test does not copy the journal.
    DiagPanelDesk desk(source, nullptr);
    DiagModel model;
    model.setDesk(&desk);
    model.refreshStatus();
    EXPECT_FALSE(model.armed());
    EXPECT_EQ(model.lastBackground(), QStringLiteral("ещё не было"));
    model.start();
    // The run does real storage and encryption work, so it gets up to 60 seconds; the shorter
    // steps below use the default wait.
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(model.lastResult().toStdString(),
              "2026-12-27T12:00:00Z: уровни защиты: 4 из 4; хранилище: пройдено; шифрование: пройдено");
    EXPECT_TRUE(model.armed());
    model.openJournal();
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }));
    EXPECT_TRUE(model.showJournal());
    // Looks for one entry instead of comparing the whole text: the run started from the screen
    // must have left its mark in the journal.
    EXPECT_NE(model.journalText().indexOf(QStringLiteral("[на экране] «Запустить»")), -1);
    model.wipe();
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }));
    EXPECT_EQ(model.lastResult(), QStringLiteral("Проверочные данные стёрты"));
    EXPECT_FALSE(model.armed());
    // A wipe removes the folder itself, not just the files in it.
    EXPECT_FALSE(std::filesystem::exists(folder()));
    source.reset();
}

}  // namespace
}  // namespace qel::testing
