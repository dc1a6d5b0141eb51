/*
 * Drives the background refresh run through a fake scheduler, clock and app state, while the
 * journal is real and lives in a temporary folder. registerFrom() picks the identifier and gives
 * the scheduler a handler; a launch calls that handler, and drain() waits for the run's work
 * before results are checked. A marker file named armed decides whether the run writes its block
 * and submits the next request. With the clock and time zone pinned, the journal text can be
 * compared to the second.
 */
#include "DiagFakes.h"
#include "DiagnosticRefresh.h"
#include "DiagnosticText.h"
#include "MemoryKeychain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::FakeDiagBundle;
using testing::FakeDiagSystem;
using testing::FakeScheduler;
using testing::FakeState;
using testing::FakeTask;
using testing::NoPasscode;
using testing::ZoneScope;

class DiagRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel-refresh-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        journal_ = std::make_shared<DiagJournal>(DiagPaths(root_ / "qel-diag"), bundle_, system_);
        bundle_->values["BGTaskSchedulerPermittedIdentifiers"] = nlohmann::json::array({DiagTaskIdentifier::original});
        bundle_->values["UIBackgroundModes"] = nlohmann::json::array({"fetch", "audio"});
        // Lets the fake scheduler note how many keychain calls had been made when a request came
        // in.
        scheduler_->keychain = keychain_;
    }
    void TearDown() override {
        // The background object is dropped before the folder its journal writes to is deleted.
        background_.reset();
        fs::remove_all(root_);
    }
    // Built on first use and then reused, since the journal it takes exists only after SetUp.
    DiagBackground& background() {
        if (!background_) {
            background_ = std::make_unique<DiagBackground>(DiagBackground::Parts{
                journal_, registration_, bundle_, system_, state_, scheduler_, keychain_,
                std::make_shared<NoPasscode>()});
        }
        return *background_;
    }
    // Writes the marker by hand, without a foreground run; a test that skips this runs disarmed.
    void arm() {
        fs::create_directories(folder());
        std::ofstream(folder() / "armed") << "armed\n";
    }
    fs::path folder() const { return root_ / "qel-diag"; }
    // Draining first matters: without it the read could miss lines that a launched run has yet to
    // write. If there is no journal to read, the result is empty text.
    std::string journalText() {
        background().drain();
        return journal_->read().value_or("");
    }

    // Short texts such as 12:15 carry no zone mark, so a fixed zone keeps them equal on every
    // machine.
    ZoneScope zone_{"UTC0"};
    fs::path root_;
    std::shared_ptr<FakeDiagBundle> bundle_ = std::make_shared<FakeDiagBundle>();
    std::shared_ptr<FakeDiagSystem> system_ = std::make_shared<FakeDiagSystem>();
    std::shared_ptr<DiagJournal> journal_;
    std::shared_ptr<DiagRegistration> registration_ = std::make_shared<DiagRegistration>(bundle_);
    std::shared_ptr<FakeState> state_ = std::make_shared<FakeState>();
    std::shared_ptr<FakeScheduler> scheduler_ = std::make_shared<FakeScheduler>();
    std::shared_ptr<test::MemoryKeychain> keychain_ = std::make_shared<test::MemoryKeychain>();
    std::unique_ptr<DiagBackground> background_;
};

TEST_F(DiagRefreshTest, DisarmedLaunchesWriteNothing) {
    background().registerFrom("App.init");
    background().registerFrom("didFinishLaunching");  // later calls leave the record alone
    EXPECT_EQ(scheduler_->registered, std::vector<std::string>{DiagTaskIdentifier::original});
    EXPECT_EQ(registration_->attemptsText(), "App.init=да, didFinishLaunching=не было");
    background().logLaunch();
    background().sceneDidEnterBackground();
    // Even a disarmed launch has to complete its task, with success, though it leaves no journal
    // file and asks for no further launch.
    const auto task = scheduler_->launch();
    background().drain();
    EXPECT_EQ(task->done(), std::vector<bool>{true});
    EXPECT_FALSE(fs::exists(folder() / "journal.txt"));
    EXPECT_TRUE(scheduler_->submitted.empty());
}

TEST_F(DiagRefreshTest, ArmedRunsWriteTheirBlockAndKeepTheChain) {
    arm();
    background().registerFrom("App.init");
    const auto first = scheduler_->launch();
    background().drain();
    EXPECT_EQ(first->done(), std::vector<bool>{true});
    ASSERT_EQ(scheduler_->submitted.size(), 1u);
    // 900 seconds after 12:00 is the 12:15 seen in the journal.
    EXPECT_EQ(scheduler_->submitted[0], std::pair(std::string(DiagTaskIdentifier::original), system_->at + 900));
    EXPECT_EQ(scheduler_->keychainCallsAtSubmit, 0);  // the next request goes before the probes
    const std::string expected =
        "\n2026-12-27T12:00:00Z [фон] начало фонового запуска\n"
        "  с прошлого фонового запуска: это первый\n"
        "  система дала: без ограничения (программа на экране)\n"
        "  данные под защитой доступны (isProtectedDataAvailable): да\n"
        "  2026-12-27T12:00:00Z [заявка] следующая: принята, не раньше 2026-12-27T12:15:00Z; "
        "обновление контента: включено; энергосбережение: выключено\n"
        "  код-пароль: НЕ задан\n"
        "  Keychain «содержимое» (qel-diag.content): записи нет — errSecItemNotFound (-25300)\n";
    const std::string text = journalText();
    ASSERT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_NE(text.find("\n  конец: длилось 0.00 с; время истекло: нет\n"), std::string::npos);
    EXPECT_EQ(registration_->lastRequest(), "принята в 12:00, не раньше 12:15");

    // 1000.4 seconds is shown as 1000 and as 0 h 16 min: 16 whole minutes are 960 seconds, and the
    // remaining 40 are dropped. The budget of 25.04 below prints as 25.0.
    system_->at += 1000.4;
    system_->up += 0;
    state_->state.backgroundTimeRemaining = 25.04;
    state_->state.protectedDataAvailable = false;
    scheduler_->launch();
    const std::string later = journalText();
    EXPECT_NE(later.find("  с прошлого фонового запуска: 1000 с (0 ч 16 мин)\n  система дала: 25.0 с\n"
                         "  данные под защитой доступны (isProtectedDataAvailable): нет\n"),
              std::string::npos)
        << later;
}

TEST_F(DiagRefreshTest, AnExpiryMidRunReportsTheTaskOnceWithFailure) {
    arm();
    background().registerFrom("App.init");
    std::shared_ptr<FakeTask> task;
    // Expires the task from inside the run, at the moment the run reads the app state. The lambda
    // refers to a local, so the run must be drained before this test returns.
    state_->duringRead = [&] {
        // Only the elapsed-time clock moves, so the end line shows 30.00 seconds while the
        // timestamps stay at 12:00:00.
        system_->up += 30;
        task->expire();
    };
    auto launched = std::make_shared<FakeTask>();
    // The hook needs the task before the run starts, so the handler is called directly and not
    // through launch(), which hands its task back only on return.
    task = launched;
    scheduler_->handler(launched);
    background().drain();
    // A single entry means the run's own ending did not complete the task again after the expiry
    // had failed it.
    EXPECT_EQ(launched->done(), std::vector<bool>{false});
    const std::string text = journalText();
    const std::size_t expiry = text.find("  2026-12-27T12:00:00Z [фон] система прервала запуск: время истекло\n");
    const std::size_t start = text.find("[фон] начало фонового запуска");
    ASSERT_NE(expiry, std::string::npos);
    EXPECT_LT(expiry, start);  // written while the run still waited for the state
    EXPECT_NE(text.find("  конец: длилось 30.00 с; время истекло: да\n"), std::string::npos) << text;
}

TEST_F(DiagRefreshTest, WithoutAUsableIdentifierNothingIsRegisteredOrSubmitted) {
    // Must come before registerFrom(), which makes the choice of identifier. The 14 in the
    // expected text is the length of org.other.task, shown in place of the name.
    bundle_->values["BGTaskSchedulerPermittedIdentifiers"] = nlohmann::json::array({"org.other.task"});
    arm();
    background().registerFrom("App.init");
    EXPECT_TRUE(scheduler_->registered.empty());
    background().sceneDidEnterBackground();
    const std::string text = journalText();
    EXPECT_NE(text.find("2026-12-27T12:00:00Z [заявка] уход в фон: не подана — фоновая задача не зарегистрирована; "
                        "регистрация: App.init=нет, didFinishLaunching=не было; выбранный идентификатор: нет — в "
                        "списке нет элемента, оканчивающегося на .qel-diag.refresh; bundle id: \"org.qel.ios\" "
                        "(исходный); разрешённые=[другой, 14 симв.]; UIBackgroundModes=[\"fetch\", \"audio\"]; "
                        "исходный идентификатор в списке: НЕТ; исходный идентификатор начинается с bundle id и "
                        "точки: да; обновление контента: включено; энергосбережение: выключено\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(scheduler_->submitted.empty());
    EXPECT_EQ(registration_->lastRequest(), "не подана — не зарегистрирована (12:00)");
    // With nothing registered, cancel() still updates the request text, but only to say there was
    // nothing to withdraw.
    background().cancel();
    EXPECT_EQ(registration_->lastRequest(), "нечего отзывать — не зарегистрирована (12:00)");
}

TEST_F(DiagRefreshTest, RefusedRequestsLaunchLinesAndCancellation) {
    arm();
    background().registerFrom("App.init");
    scheduler_->refusal = DiagScheduler::Refusal{"BGTaskSchedulerErrorDomain", 1};
    // A refusal comes back as text: schedule() returns the line with the error spelled out, while
    // lastRequest() keeps just the code and the time.
    const std::string line = background().schedule("после «Запустить»", state_->state);
    EXPECT_EQ(line, "2026-12-27T12:00:00Z [заявка] после «Запустить»: ОШИБКА unavailable (обновление контента "
                    "выключено или недоступно), BGTaskSchedulerErrorDomain 1; обновление контента: включено; "
                    "энергосбережение: выключено");
    EXPECT_EQ(registration_->lastRequest(), "ОШИБКА 1 (12:00)");

    background().logLaunch();
    EXPECT_NE(journalText().find("2026-12-27T12:00:00Z [процесс] запуск QEL, сборка 7, система: Debian 12; фоновая "
                                 "задача зарегистрирована: да; регистрация: App.init=да"),
              std::string::npos);
    // The earlier refusal does not keep cancel() from reaching the scheduler.
    background().cancel();
    EXPECT_EQ(scheduler_->cancels, 1);
    EXPECT_EQ(registration_->lastRequest(), "отозвана при стирании (12:00)");
}

TEST(DiagSubmitErrorTest, Texts) {
    struct Case {
        DiagScheduler::Refusal refusal;
        const char* expected;
    };
    // Codes are translated only within the scheduler's own domain: code 1 from generic is just
    // another error, although the same number from the scheduler means unavailable. An unlisted
    // code such as 9 still keeps its domain and number in the text.
    const Case cases[] = {
        {{"BGTaskSchedulerErrorDomain", 2}, "tooManyPendingTaskRequests, BGTaskSchedulerErrorDomain 2"},
        {{"BGTaskSchedulerErrorDomain", 3},
         "notPermitted (идентификатор или режим fetch не разрешены), BGTaskSchedulerErrorDomain 3"},
        {{"BGTaskSchedulerErrorDomain", 9}, "другая, BGTaskSchedulerErrorDomain 9"},
        {{"generic", 1}, "другая, generic 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(DiagBackground::submitError(c.refusal), c.expected);
}

}  // namespace
}  // namespace qel
