#include "DiagFakes.h"
#include "DiagnosticScreen.h"
#include "PanelFakes.h"
#include "RootRender.h"
#include "TrialFakes.h"

#include "QELChatUI/BuildLabel/QELBuildLabel.h"
#include "QELClassicAccount/QELBuild.h"
#include "QELChatUI/Shell/ChatsScene.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "ContrastProbe.h"
#include "TextSizeRender.h"
#include "UnreadTexts.h"

#include <QFile>
#include <QTemporaryDir>

#include <QQmlContext>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::testing {
namespace {

// The tester screen drawn offscreen over a held panel source, checks the
// test scripts and a trial over a WAV device.
class ScreenRenderTest : public ::testing::Test {
protected:
    ScreenRenderTest() {
        copy_ = std::make_shared<DiagJournalCopy>(clipboard_, std::make_unique<HandTimer>(timer_));
        panel_ = std::make_unique<DiagPanelDesk>(source_, copy_);
        auto audio = std::make_shared<VoiceTrialAudio>(session_, [] {
            return VoiceTrialAudio::Input{
                std::make_unique<WaveVoiceDevice>(waveFile(std::vector<std::int16_t>(3200, 7)), 16'000, false), 1,
                16000};
        });
        trial_ = std::make_unique<DiagBackgroundTrial>(DiagBackgroundTrial::Parts{audio, window_, &app_});
        DiagnosticDesk::Parts parts;
        parts.panel = panel_.get();
        parts.trial = trial_.get();
        parts.ios01 = [this] {
            ++ios01Runs_;
            shownDuringCheck_ = textOf(*view_, QStringLiteral("ios01-result"));
            runEnabledDuringCheck_ = enabled(QStringLiteral("ios01-run"));
            if (ios01Failure_) throw std::runtime_error(*ios01Failure_);
        };
        parts.ios02 = [this] {
            ++ios02Runs_;
            shownDuringCheck02_ = textOf(*view_, QStringLiteral("ios02-result"));
            runEnabledDuringCheck02_ = enabled(QStringLiteral("ios02-run"));
            otherShownDuringCheck02_ = textOf(*view_, QStringLiteral("ios01-result"));
            otherEnabledDuringCheck02_ = enabled(QStringLiteral("ios01-run"));
            if (ios02Failure_) throw std::runtime_error(*ios02Failure_);
        };
        desk_ = std::make_unique<DiagnosticDesk>(std::move(parts));
    }
    ~ScreenRenderTest() override { view_.reset(); }

    // A new window whose engine finds the interface's controls, as the
    // app's scene does.
    void makeView() {
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(ChatsScene::moduleImportPath());
    }
    // A new window showing `source`, given the desk, the client and
    // `properties`, its root sized to the window.
    void show(const QUrl& source, QVariantMap properties, QSize size) {
        makeView();
        properties.insert(QStringLiteral("desk"), QVariant::fromValue(desk_.get()));
        properties.insert(QStringLiteral("client"), QVariant::fromValue<QObject*>(&client_));
        view_->setInitialProperties(properties);
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(size);
        view_->setSource(source);
        ASSERT_TRUE(view_->errors().isEmpty()) << view_->errors().first().toString().toStdString();
        view_->show();
    }
    // Builds the screen; its own check has only just started.
    void open() { show(DiagnosticDesk::screenSource, {}, QSize(480, 1700)); }
    // Builds the screen inside a host control, as the app's root view
    // holds it: `lines` give the host what the view would (its look, its
    // font) and `more` their values. Ready once the screen's buttons are
    // built.
    void openHosted(const char* lines, QVariantMap more, QSize size) {
        ASSERT_TRUE(hostFolder_.isValid());
        const QString host = hostFolder_.filePath(QStringLiteral("Host.qml"));
        {
            QFile file(host);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("import QtQuick\n"
                       "import QtQuick.Controls\n"
                       "import QEL.ChatUI\n"
                       "Control {\n"
                       "    required property var desk\n"
                       "    required property var client\n"
                       "    required property url screen\n");
            file.write(lines);
            file.write("    contentItem: Loader {\n"
                       "        Component.onCompleted: setSource(parent.screen, { desk: parent.desk, client: parent.client })\n"
                       "    }\n"
                       "}\n");
        }
        more.insert(QStringLiteral("screen"), DiagnosticDesk::screenSource);
        ASSERT_NO_FATAL_FAILURE(show(QUrl::fromLocalFile(host), std::move(more), size));
        ASSERT_TRUE(test::waitUntil([&] { return itemNamed(*view_, QStringLiteral("diag-wipe")) != nullptr; }));
    }
    bool enabled(const QString& name) {
        QQuickItem* item = itemNamed(*view_, name);
        return item != nullptr && item->isEnabled();
    }
    bool popupShown(const QString& name) {
        QObject* popup = findNamed(*view_, name);
        return popup != nullptr && popup->property("visible").toBool();
    }

    ZoneScope zone_{"UTC0"};
    std::shared_ptr<HeldPanelSource> source_ = std::make_shared<HeldPanelSource>();
    std::shared_ptr<FakeClipboard> clipboard_ = std::make_shared<FakeClipboard>();
    std::shared_ptr<HandTimer::State> timer_ = std::make_shared<HandTimer::State>();
    std::shared_ptr<DiagJournalCopy> copy_;
    std::unique_ptr<DiagPanelDesk> panel_;
    std::shared_ptr<ScriptedAudioSystem> system_ = std::make_shared<ScriptedAudioSystem>();
    ClassicAudioSession session_{system_};
    std::shared_ptr<FakeTrialWindow> window_ = std::make_shared<FakeTrialWindow>();
    FakeTrialApp app_;
    FakeTrialClient client_;
    std::unique_ptr<DiagBackgroundTrial> trial_;
    std::unique_ptr<DiagnosticDesk> desk_;
    std::unique_ptr<QQuickView> view_;
    QTemporaryDir hostFolder_;
    int ios01Runs_ = 0;
    int ios02Runs_ = 0;
    std::optional<std::string> ios01Failure_;
    std::optional<std::string> ios02Failure_;
    QString shownDuringCheck_;
    bool runEnabledDuringCheck_ = true;
    QString shownDuringCheck02_;
    bool runEnabledDuringCheck02_ = true;
    QString otherShownDuringCheck02_;
    bool otherEnabledDuringCheck02_ = false;
};

TEST_F(ScreenRenderTest, OpeningRunsTheFirstCheckAloneAndShowsEachState) {
    open();
    EXPECT_EQ(textOf(*view_, "ios01-result"), QStringLiteral("Выполняется…"));
    EXPECT_FALSE(enabled("ios01-run"));
    EXPECT_EQ(textOf(*view_, "ios02-result"), QStringLiteral("Ещё не выполнена"));
    EXPECT_EQ(ios01Runs_, 0);
    test::drainEvents();
    EXPECT_EQ(ios01Runs_, 1);
    // The running state was on screen before the check held the thread.
    EXPECT_EQ(shownDuringCheck_, QStringLiteral("Выполняется…"));
    EXPECT_EQ(textOf(*view_, "ios01-result"), QStringLiteral("Пройдена"));
    EXPECT_TRUE(enabled("ios01-run"));
    EXPECT_EQ(textOf(*view_, "ios02-result"), QStringLiteral("Ещё не выполнена"));
    EXPECT_EQ(ios02Runs_, 0);
    EXPECT_EQ(textOf(*view_, "diag-build").toStdString(), DiagnosticDesk::buildLine(QELBuild::current()));
    // The trial's client here is no client model: the page reads as offline.
    EXPECT_EQ(textOf(*view_, "diag-connection"), QStringLiteral("⊘ Не подключено"));
    expectDrawn(*view_, "diag-screen");

    EXPECT_FALSE(runEnabledDuringCheck_);

    // The second check: the running state drawn while it runs, the first
    // check's text and button left alone.
    ios02Failure_ = "Подпись не прошла проверку.";
    click(*view_, "ios02-run");
    test::drainEvents();
    EXPECT_EQ(ios02Runs_, 1);
    EXPECT_EQ(shownDuringCheck02_, QStringLiteral("Выполняется…"));
    EXPECT_FALSE(runEnabledDuringCheck02_);
    EXPECT_EQ(otherShownDuringCheck02_, QStringLiteral("Пройдена"));
    EXPECT_TRUE(otherEnabledDuringCheck02_);
    EXPECT_EQ(textOf(*view_, "ios02-result"), QStringLiteral("Ошибка: Подпись не прошла проверку."));
    EXPECT_EQ(textOf(*view_, "ios01-result"), QStringLiteral("Пройдена"));

    // A second request while a run is under way does nothing.
    ios01Failure_ = "Не совпали 23 байта HELLO.";
    QObject* checks = findNamed(*view_, "diag-checks");
    ASSERT_NE(checks, nullptr);
    QMetaObject::invokeMethod(checks, "check");
    QMetaObject::invokeMethod(checks, "check");
    EXPECT_EQ(textOf(*view_, "ios01-result"), QStringLiteral("Выполняется…"));
    test::drainEvents();
    EXPECT_EQ(ios01Runs_, 2);
    EXPECT_EQ(textOf(*view_, "ios01-result"), QStringLiteral("Ошибка: Не совпали 23 байта HELLO."));
    expectDrawn(*view_, "diag-screen-failed");

    // Run again after a failure: the error gives way to the new result.
    ios01Failure_.reset();
    click(*view_, "ios01-run");
    test::drainEvents();
    EXPECT_EQ(ios01Runs_, 3);
    EXPECT_EQ(shownDuringCheck_, QStringLiteral("Выполняется…"));
    EXPECT_EQ(textOf(*view_, "ios01-result"), QStringLiteral("Пройдена"));
}

// The build line says what the build is: a build given no number says so
// in words, one given a number shows the label with it.
TEST(DiagnosticsScreenTexts, TheBuildLineAndTheConnectionSayWhatIsTrue) {
    const struct {
        const char* name;
        std::optional<std::string> build;
        const char* line;
    } builds[] = {
        {"no build number", std::nullopt, "QEL 0.1.1.0_0003, сборка без номера"},
        {"an empty one", std::string(), "QEL 0.1.1.0_0003, сборка без номера"},
        {"a major and a first minor", std::string("57.1"), "QEL 0.1.1.0_0003_57"},
        {"another", std::string("12.5"), "QEL 0.1.1.0_0003_12.5"},
    };
    for (const auto& c : builds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiagnosticDesk::buildLine(c.build), c.line);
    }

    // The connection line follows the client's connection, both ways, and
    // reads as offline without a client or with one that has no `online`.
    QQmlEngine engine;
    QQmlComponent made(&engine);
    made.setData("import QtQml\nQtObject { property bool online: true }", QUrl());
    std::unique_ptr<QObject> client(made.create());
    ASSERT_NE(client, nullptr) << made.errorString().toStdString();
    DiagnosticsScreen checks;
    EXPECT_EQ(checks.connectionText(), QStringLiteral("⊘ Не подключено"));
    EXPECT_EQ(checks.connectionName(), QStringLiteral("Не подключено"));
    checks.setClient(client.get());
    EXPECT_TRUE(checks.online());
    EXPECT_EQ(checks.connectionText(), QStringLiteral("Подключено"));
    EXPECT_EQ(checks.connectionName(), QStringLiteral("Подключено"));
    QSignalSpy changed(&checks, &DiagnosticsScreen::changed);
    client->setProperty("online", false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(checks.connectionText(), QStringLiteral("⊘ Не подключено"));
    client->setProperty("online", true);
    EXPECT_EQ(checks.connectionText(), QStringLiteral("Подключено"));
    QObject plain;
    checks.setClient(&plain);
    EXPECT_FALSE(checks.online());
    // The client it left no longer moves it.
    client->setProperty("online", false);
    client->setProperty("online", true);
    EXPECT_FALSE(checks.online());
}

TEST_F(ScreenRenderTest, ThePanelShowsItsSevenRowsAndItsBusyState) {
    source_->isArmed = true;
    open();
    test::drainEvents();
    EXPECT_EQ(textOf(*view_, "diag-armed"), QStringLiteral("Проверка включена кнопкой: да"));
    EXPECT_EQ(textOf(*view_, "diag-registered"),
              QStringLiteral("Фоновая задача зарегистрирована: да: org.qel.ios.qel-diag.refresh"));
    EXPECT_EQ(textOf(*view_, "diag-request"), QStringLiteral("Последняя заявка (с открытия QEL): ещё не подавалась"));
    EXPECT_EQ(textOf(*view_, "diag-result"), QStringLiteral("Последний запуск: ещё не запускалась"));
    EXPECT_EQ(textOf(*view_, "diag-row-5"), QStringLiteral("Последняя фоновая проверка: ещё не было"));
    EXPECT_EQ(textOf(*view_, "diag-row-6"), QStringLiteral("Код-пароль: НЕ задан"));
    EXPECT_EQ(textOf(*view_, "diag-row-7"),
              QStringLiteral("Обновление контента: включено; энергосбережение: выключено"));
    EXPECT_FALSE(shows(*view_, "diag-busy"));

    click(*view_, "diag-start");
    test::drainEvents();
    EXPECT_EQ(textOf(*view_, "diag-result"), QStringLiteral("Последний запуск: выполняется…"));
    EXPECT_TRUE(shows(*view_, "diag-busy"));
    EXPECT_FALSE(enabled("diag-start"));
    EXPECT_FALSE(enabled("diag-journal"));
    EXPECT_FALSE(enabled("diag-wipe"));
    expectDrawn(*view_, "diag-panel-busy");
    source_->passcodeState = "задан";
    source_->answer("2026-12-27T12:00:00Z: уровни защиты: 4 из 4; хранилище: пройдено; шифрование: пройдено");
    test::drainEvents();
    EXPECT_EQ(textOf(*view_, "diag-result"),
              QStringLiteral("Последний запуск: 2026-12-27T12:00:00Z: уровни защиты: 4 из 4; хранилище: пройдено; "
                             "шифрование: пройдено"));
    EXPECT_EQ(textOf(*view_, "diag-row-6"), QStringLiteral("Код-пароль: задан"));
    EXPECT_FALSE(shows(*view_, "diag-busy"));
    EXPECT_TRUE(enabled("diag-start"));
}

// Every text of the check page is read by a screen reader, the panel's rows
// by their lines: the checks, the panel, the trial with its refusal, and
// the journal sheet with its note on the cut.
TEST_F(ScreenRenderTest, EveryShownTextIsRead) {
    test::accessibilityOn();
    open();
    test::drainEvents();
    client_.live = true;
    click(*view_, "diag-trial-start");
    test::drainEvents();
    ASSERT_TRUE(shows(*view_, "diag-trial-refusal"));
    EXPECT_EQ(test::unreadTexts(*view_), std::vector<std::string>{}) << "the check page";
    EXPECT_TRUE(test::reachableNamed(*view_, QString::fromStdString(BackgroundTrial::busy)));
    EXPECT_TRUE(test::reachableNamed(*view_, textOf(*view_, "ios02-result")));
    // The panel's rows say their lines, not their identifiers.
    for (const char* row : {"diag-armed", "diag-result", "diag-row-6"}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(test::reachableNamed(*view_, textOf(*view_, row)));
        EXPECT_FALSE(test::reachableNamed(*view_, QString::fromUtf8(row)));
    }

    click(*view_, "diag-journal");
    std::string journal;
    for (int i = 0; journal.size() <= 70'000; ++i) journal += "2026-12-27T12:00:00Z строка " + std::to_string(i) + "\n";
    source_->answer(journal);
    test::drainEvents();
    ASSERT_TRUE(shows(*view_, "diag-journal-cut"));
    EXPECT_EQ(test::unreadTexts(*view_), std::vector<std::string>{}) << "the journal";
    EXPECT_TRUE(test::reachableNamed(*view_, QStringLiteral("Здесь показан конец журнала.")));
    EXPECT_TRUE(test::reachableNamed(
        *view_, QStringLiteral("«Скопировать» копирует весь журнал. Вставьте его в сообщение в течение 10 минут.")));
}

TEST_F(ScreenRenderTest, TheWipeAlertCancelsOrWipes) {
    open();
    test::drainEvents();
    click(*view_, "diag-wipe");
    test::drainEvents();
    ASSERT_TRUE(popupShown("diag-wipe-alert"));
    expectDrawn(*view_, "diag-wipe-alert");
    // While the question is open only it is read: the screen is not.
    EXPECT_EQ(test::reachableUnder(*view_, view_->rootObject()), 0);
    EXPECT_TRUE(test::reachable(*view_, itemNamed(*view_, QStringLiteral("diag-wipe-cancel"))));
    click(*view_, "diag-wipe-cancel");
    test::drainEvents();
    EXPECT_FALSE(popupShown("diag-wipe-alert"));
    EXPECT_GT(test::reachableUnder(*view_, view_->rootObject()), 0) << "the screen is read again";
    EXPECT_EQ(source_->wipes, 0);

    click(*view_, "diag-wipe");
    test::drainEvents();
    ASSERT_TRUE(popupShown("diag-wipe-alert"));
    click(*view_, "diag-wipe-confirm");
    test::drainEvents();
    EXPECT_FALSE(popupShown("diag-wipe-alert"));
    EXPECT_EQ(source_->wipes, 1);
    source_->answer("Проверочные данные стёрты");
    test::drainEvents();
    EXPECT_EQ(textOf(*view_, "diag-result"), QStringLiteral("Последний запуск: Проверочные данные стёрты"));
}

TEST_F(ScreenRenderTest, TheJournalSheetShowsTheEndWithItsNoteAndCopiesEverything) {
    open();
    test::drainEvents();
    click(*view_, "diag-journal");
    std::string journal;
    for (int i = 0; journal.size() <= 70'000; ++i) journal += "2026-12-27T12:00:00Z строка " + std::to_string(i) + "\n";
    source_->answer(journal);
    test::drainEvents();
    ASSERT_TRUE(popupShown("diag-journal-popup"));
    EXPECT_TRUE(shows(*view_, "diag-journal-sheet"));
    // The sheet is read, the screen under it is not.
    EXPECT_EQ(test::reachableUnder(*view_, view_->rootObject()), 0);
    EXPECT_GT(test::reachableUnder(*view_, itemNamed(*view_, QStringLiteral("diag-journal-sheet"))), 0);
    EXPECT_TRUE(shows(*view_, "diag-journal-cut"));
    const QString shown = textOf(*view_, "diag-journal-text");
    EXPECT_TRUE(QString::fromStdString(journal).endsWith(shown));
    EXPECT_LT(shown.toUtf8().size(), static_cast<qsizetype>(journal.size()));
    EXPECT_EQ(textOf(*view_, "diag-copy"), QStringLiteral("Скопировать"));
    expectDrawn(*view_, "diag-journal-cut");
    click(*view_, "diag-copy");
    test::drainEvents();
    EXPECT_EQ(clipboard_->contents, journal);
    EXPECT_EQ(textOf(*view_, "diag-copy"), QStringLiteral("Скопировано"));
    ASSERT_TRUE(timer_->delay.has_value());
    EXPECT_EQ(*timer_->delay, std::chrono::seconds(600));
    click(*view_, "diag-journal-close");
    test::drainEvents();
    EXPECT_FALSE(popupShown("diag-journal-popup"));

    // An empty journal: its note, no cut note; the copy mark starts again.
    click(*view_, "diag-journal");
    source_->answer("");
    test::drainEvents();
    ASSERT_TRUE(popupShown("diag-journal-popup"));
    EXPECT_EQ(textOf(*view_, "diag-journal-text"), QString::fromUtf8(DiagModel::emptyJournal));
    EXPECT_FALSE(shows(*view_, "diag-journal-cut"));
    EXPECT_EQ(textOf(*view_, "diag-copy"), QStringLiteral("Скопировать"));
}

TEST_F(ScreenRenderTest, TheTrialPanelStartsStopsAndKeepsItsResult) {
    open();
    test::drainEvents();
    EXPECT_TRUE(shows(*view_, "diag-trial-start"));
    EXPECT_FALSE(shows(*view_, "diag-trial-stop"));
    EXPECT_FALSE(shows(*view_, "diag-trial-result"));
    EXPECT_FALSE(shows(*view_, "diag-trial-refusal"));

    client_.live = true;
    click(*view_, "diag-trial-start");
    test::drainEvents();
    EXPECT_EQ(textOf(*view_, "diag-trial-refusal").toStdString(), BackgroundTrial::busy);
    EXPECT_FALSE(shows(*view_, "diag-trial-result"));

    client_.live = false;
    click(*view_, "diag-trial-start");
    test::drainEvents();
    ASSERT_TRUE(trial_->running());
    EXPECT_TRUE(shows(*view_, "diag-trial-stop"));
    EXPECT_FALSE(shows(*view_, "diag-trial-start"));
    EXPECT_FALSE(shows(*view_, "diag-trial-refusal"));
    EXPECT_TRUE(textOf(*view_, "diag-trial-result").startsWith(QStringLiteral("Шла 0.0 с, тактов 0\n")));
    expectDrawn(*view_, "diag-trial-running");
    click(*view_, "diag-trial-stop");
    test::drainEvents();
    EXPECT_FALSE(trial_->running());
    EXPECT_TRUE(shows(*view_, "diag-trial-start"));
    EXPECT_TRUE(textOf(*view_, "diag-trial-result").endsWith(QStringLiteral("конец: остановлена кнопкой")));
}

// The client view's diagnostics page builds the screen the desk names,
// anew at each visit, and tells it when the app comes back to the front.
TEST_F(ScreenRenderTest, TheDiagnosticsPageLoadsTheScreenItsDeskNames) {
    makeView();
    view_->setInitialProperties({{QStringLiteral("desk"), QVariant::fromValue<QObject*>(desk_.get())},
                                 {QStringLiteral("client"), QVariant::fromValue<QObject*>(&client_)}});
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->resize(480, 1700);
    view_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Root/ClassicDiagnosticsPage.qml")));
    ASSERT_TRUE(view_->errors().isEmpty()) << view_->errors().first().toString().toStdString();
    view_->show();
    QQuickItem* page = view_->rootObject();
    test::drainEvents();
    EXPECT_EQ(findNamed(*view_, "diag-screen"), nullptr);

    page->setProperty("shown", true);
    test::drainEvents();
    ASSERT_TRUE(shows(*view_, "diag-screen"));
    EXPECT_EQ(ios01Runs_, 1);
    EXPECT_EQ(textOf(*view_, "ios01-result"), QStringLiteral("Пройдена"));
    // The trial's start reaches the client the page was given.
    client_.live = true;
    click(*view_, "diag-trial-start");
    test::drainEvents();
    EXPECT_EQ(client_.questions, 1);
    expectDrawn(*view_, "diag-page");

    const int reads = source_->stateReads;
    page->setProperty("sceneActive", false);
    page->setProperty("sceneActive", true);
    test::drainEvents();
    EXPECT_EQ(source_->stateReads, reads + 1);

    page->setProperty("shown", false);
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(findNamed(*view_, "diag-screen"), nullptr);
    page->setProperty("shown", true);
    test::drainEvents();
    ASSERT_TRUE(shows(*view_, "diag-screen"));
    EXPECT_EQ(ios01Runs_, 2);
    // The trial is the process's own: its refusal outlives the page.
    EXPECT_EQ(textOf(*view_, "diag-trial-refusal").toStdString(), BackgroundTrial::busy);
}


// The page builds one screen each time it opens, however its desk and its
// showing come: with the page itself (as the client view makes it), before
// it, after it, or in one turn; a desk that goes while it shows takes the
// screen with it.
TEST_F(ScreenRenderTest, TheDiagnosticsPageBuildsOneScreenPerOpening) {
    // In one turn: the page shown, the desk given (true) or taken (false).
    struct Step {
        std::vector<std::pair<const char*, bool>> turn;
        int builds;
    };
    struct Case {
        const char* name;
        // Whether the page is made shown, with its desk.
        bool made;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"made shown with its desk", true, {{{}, 1}}},
        {"made shown with its desk, then the same desk again", true, {{{}, 1}, {{{"desk", true}}, 1}}},
        {"the desk, then the showing", false, {{{{"desk", true}}, 0}, {{{"shown", true}}, 1}}},
        {"the showing, then the desk", false, {{{{"shown", true}}, 0}, {{{"desk", true}}, 1}}},
        {"both in one turn", false, {{{{"shown", true}, {"desk", true}}, 1}}},
        {"the same desk given again while shown", false, {{{{"shown", true}, {"desk", true}}, 1}, {{{"desk", true}}, 1}}},
        {"the desk goes and comes back while shown", false,
         {{{{"shown", true}, {"desk", true}}, 1}, {{{"desk", false}}, 1}, {{{"desk", true}}, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeView();
        QQmlComponent component(view_->engine(), QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Root/ClassicDiagnosticsPage.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QVariantMap made{{QStringLiteral("client"), QVariant::fromValue<QObject*>(&client_)}};
        if (c.made) {
            made.insert(QStringLiteral("desk"), QVariant::fromValue<QObject*>(desk_.get()));
            made.insert(QStringLiteral("shown"), true);
        }
        // Every build is counted, those while the page is made included.
        QObject* object = component.beginCreate(view_->engine()->rootContext());
        ASSERT_NE(object, nullptr);
        QSignalSpy builds(object, SIGNAL(loaded()));
        component.setInitialProperties(object, made);
        component.completeCreate();
        auto* page = qobject_cast<QQuickItem*>(object);
        ASSERT_NE(page, nullptr);
        view_->setContent(component.url(), &component, object);
        view_->resize(480, 1700);
        view_->show();
        test::drainEvents();
        int at = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++at));
            for (const auto& [name, value] : step.turn) {
                if (std::string_view(name) == "desk") {
                    page->setProperty("desk", QVariant::fromValue<QObject*>(value ? desk_.get() : nullptr));
                } else {
                    page->setProperty(name, value);
                }
            }
            test::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(builds.count(), step.builds);
            const bool wanted = page->property("wanted").toBool();
            EXPECT_EQ(findNamed(*view_, "diag-screen") != nullptr, wanted);
        }
        view_.reset();
        test::drainEvents();
    }
}

// The check page is legible in both looks, drawn as the app draws it
// (under the root view's palette of the look, here a host that sets the
// same): every button's label, the erasing ones' red included, at 4.5:1 on
// what it is drawn on, and every text; so is the erase question over it,
// in the page's own look.
TEST_F(ScreenRenderTest, TheCheckPageIsLegibleInBothLooks) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ASSERT_NO_FATAL_FAILURE(openHosted("    required property bool night\n"
                                           "    readonly property classicPalette colors: ClassicTheme.palette(night)\n"
                                           "    palette.window: colors.page\n"
                                           "    palette.windowText: colors.ink\n"
                                           "    palette.base: colors.surface\n"
                                           "    palette.alternateBase: colors.fill\n"
                                           "    palette.text: colors.ink\n"
                                           "    palette.button: colors.fill\n"
                                           "    palette.buttonText: colors.ink\n"
                                           "    palette.light: colors.surface\n"
                                           "    background: Rectangle { color: parent.colors.page }\n",
                                           {{QStringLiteral("night"), dark}}, QSize(480, 1700)));
        const auto legible = [&](const std::string& where, std::initializer_list<const char*> expected) {
            SCOPED_TRACE(where);
            test::drainEvents();
            const QImage grab = view_->grabWindow();
            std::set<std::string> read;
            for (const ButtonReading& r : readButtons(*view_, grab)) {
                read.insert(r.name);
                EXPECT_GE(r.legibility(), 4.5) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString()
                                               << " on " << r.ground.name().toStdString();
            }
            for (const TextReading& r : readTexts(*view_, grab)) {
                EXPECT_GE(r.glyph, 4.5) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
            }
            for (const char* name : expected) EXPECT_TRUE(read.count(name)) << name << " was not read";
        };
        legible("the page", {"diag-wipe", "diag-journal"});
        QQuickItem* wipe = itemNamed(*view_, QStringLiteral("diag-wipe"));
        ASSERT_NE(wipe, nullptr);
        QMetaObject::invokeMethod(wipe, "clicked");
        ASSERT_TRUE(test::waitUntil([&] { return popupShown(QStringLiteral("diag-wipe-alert")); }));
        legible("the erase question", {"diag-wipe-confirm", "diag-wipe-cancel"});
        // The question is drawn in the page's look, not the light one over
        // the dark page.
        for (const ButtonReading& r : readButtons(*view_, view_->grabWindow())) {
            if (r.name != "diag-wipe-cancel" && r.name != "diag-wipe-confirm") continue;
            EXPECT_EQ(r.ground.lightnessF() < 0.5, dark) << r.name << " on " << r.ground.name().toStdString();
        }
        expectDrawn(*view_, dark ? "diag-legible-dark" : "diag-legible-light");
        view_.reset();
        test::drainEvents();
    }
}

// At twice the user's text size, with the controls' font following it as
// the app's root view gives it, the check page keeps inside a phone's
// width: every button's label and every line of the panel and of the
// checks break inside the window, none widened past it by a long button.
TEST_F(ScreenRenderTest, ThePageKeepsInsideAPhonesWidthAtTwiceTheSize) {
    ASSERT_NO_FATAL_FAILURE(openHosted("    font.pixelSize: 17 * ClassicTextScale.scale\n", {}, QSize(430, 900)));
    test::HandTextSize size(view_.get());
    size.say(2.0);
    (void)view_->grabWindow();
    test::drainEvents();

    // Each text drawn under the named item (the item itself for a line):
    // not elided, its words inside its box and its box inside the window.
    const auto expectInside = [&](const char* name) {
        SCOPED_TRACE(name);
        QQuickItem* item = itemNamed(*view_, QString::fromUtf8(name));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isVisible());
        std::vector<QQuickItem*> under{item};
        int texts = 0;
        while (!under.empty()) {
            QQuickItem* part = under.back();
            under.pop_back();
            for (QQuickItem* child : part->childItems()) under.push_back(child);
            if (!part->inherits("QQuickText") || !part->isVisible()) continue;
            ++texts;
            EXPECT_FALSE(part->property("truncated").toBool()) << "elided";
            EXPECT_LE(part->property("contentWidth").toReal(), part->width() + 0.5) << "its words run past its box";
            const QRectF place = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            EXPECT_GE(place.left(), 0);
            EXPECT_LE(place.right(), view_->width()) << "past the window's edge";
        }
        EXPECT_GT(texts, 0) << "no text drawn";
    };
    for (const char* name : {"diag-name", "diag-panel-title", "diag-panel-note", "diag-armed", "diag-registered",
                             "diag-request", "diag-result", "diag-row-5", "diag-row-7", "diag-start", "diag-journal",
                             "diag-wipe", "diag-trial-start", "ios01-title", "ios01-result", "ios01-run",
                             "ios02-title", "ios02-result", "ios02-run", "diag-memory-note"})
        expectInside(name);
}

// The texts of the check page in named text styles are drawn twice as large
// at twice the user's text size, each scrolled into the window to be
// measured: the screen's, the panel's, the trial's with its refusal and its
// record, and the journal sheet's. At twice the size each text stays inside
// the page's width, breaking its lines rather than running past the edge.
TEST_F(ScreenRenderTest, TheTextsFollowTheUsersTextSize) {
    test::HandTextSize size;
    open();
    size.name(*view_);
    test::drainEvents();
    auto* flick = view_->rootObject()->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flick, nullptr);
    auto* content = flick->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    // The text's ink at the size, the screen scrolled so that the text
    // stands near the window's top (the journal sheet covers the window and
    // needs no scroll).
    const auto drawnAt = [&](const char* name, double scale) {
        size.say(scale);
        // Laid out at the size before the text's place is read.
        (void)view_->grabWindow();
        test::drainEvents();
        QQuickItem* item = itemNamed(*view_, QString::fromUtf8(name));
        if (item == nullptr) return 0.0;
        if (content->isAncestorOf(item)) {
            const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
            const qreal end = std::max(0.0, flick->property("contentHeight").toReal() - flick->height());
            flick->setProperty("contentY", std::clamp(top - 40, 0.0, end));
        }
        (void)view_->grabWindow();
        test::drainEvents();
        return test::drawnInk(*view_, item);
    };
    std::map<std::string, std::vector<double>> drawn;
    const auto measure = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(shows(*view_, QString::fromUtf8(name)));
            for (const double scale : {1.0, 2.0}) drawn[name].push_back(drawnAt(name, scale));
            QQuickItem* item = itemNamed(*view_, QString::fromUtf8(name));
            EXPECT_LE(item->property("contentWidth").toReal(), item->width() + 0.5) << "the text runs past its box";
            EXPECT_LE(item->mapToScene(QPointF(item->width(), 0)).x(), view_->width() + 0.5);
        }
    };

    // Large title, headlines and the footnote of the screen; the panel's
    // headline, footnote note and footnote rows; the trial's headline and
    // footnotes, its refusal in the footnote.
    client_.live = true;
    click(*view_, "diag-trial-start");
    test::drainEvents();
    measure({"diag-name", "ios01-title", "ios02-title", "diag-memory-note", "diag-panel-title", "diag-panel-note",
             "diag-armed", "diag-row-7", "diag-trial-title", "diag-trial-notice", "diag-trial-instructions",
             "diag-trial-refusal"});
    // The trial's record, in the caption style with monospaced glyphs.
    client_.live = false;
    size.say(1.0);
    flick->setProperty("contentY", 0);
    test::drainEvents();
    click(*view_, "diag-trial-start");
    test::drainEvents();
    ASSERT_TRUE(trial_->running());
    test::drainEvents();
    click(*view_, "diag-trial-stop");
    test::drainEvents();
    measure({"diag-trial-result"});
    // The journal sheet's footnotes and the journal in the caption style.
    size.say(1.0);
    flick->setProperty("contentY", 0);
    test::drainEvents();
    click(*view_, "diag-journal");
    std::string journal;
    for (int i = 0; journal.size() <= 70'000; ++i) journal += "2026-12-27T12:00:00Z строка " + std::to_string(i) + "\n";
    source_->answer(journal);
    test::drainEvents();
    ASSERT_TRUE(popupShown("diag-journal-popup"));
    measure({"diag-journal-note", "diag-journal-cut"});
    expectDrawn(*view_, "diag-journal-large-text");
    // A journal short enough to stand whole in the window.
    size.say(1.0);
    click(*view_, "diag-journal-close");
    test::drainEvents();
    click(*view_, "diag-journal");
    source_->answer("2026-12-27T12:00:00Z запуск\n2026-12-27T12:00:01Z конец\n");
    test::drainEvents();
    ASSERT_TRUE(popupShown("diag-journal-popup"));
    measure({"diag-journal-text"});

    for (const auto& [name, ink] : drawn) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ink.size(), 2u);
        ASSERT_GT(ink[0], 0);
        EXPECT_NEAR(test::drawnSizeRatio(ink[0], ink[1]), 2.0, 0.2);
    }
}

}  // namespace
}  // namespace qel::testing
