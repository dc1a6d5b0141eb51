/*
 * Gives runner tests a complete diagnostics setup with fake scheduling, clock and app state, plus
 * the shared expectation for a run that passes. runner() assembles the background object and the
 * runner once, on first use, from parts the members hold; run() then takes the runner's coroutines
 * to their end with the fixture's io_context and returns plain results. A test that wants another
 * keychain must call use() before the first runner().
 */
#pragma once

#include "DiagFakes.h"
#include "DiagnosticSmoke.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <filesystem>

namespace qel::testing {

// A runner over a fresh diagnostics folder, the real store and crypto and
// the keychain the test chooses.
class DiagRunnerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-runner-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        bundle_->values["BGTaskSchedulerPermittedIdentifiers"] = nlohmann::json::array({DiagTaskIdentifier::original});
        bundle_->values["UIBackgroundModes"] = nlohmann::json::array({"fetch"});
        journal_ = std::make_shared<DiagJournal>(DiagPaths(root_ / "qel-diag"), bundle_, system_);
    }
    // The runner also holds the background object, so it goes first; the folder is deleted after
    // both are released.
    void TearDown() override {
        runner_.reset();
        background_.reset();
        std::filesystem::remove_all(root_);
    }
    // Has an effect on the run only before the first runner(): later calls do not rebuild the
    // objects that were given the earlier pointer.
    void use(std::shared_ptr<KeychainItems> keychain) { keychain_ = std::move(keychain); }
    DiagRunner& runner() {
        if (!runner_) {
            background_ = std::make_shared<DiagBackground>(DiagBackground::Parts{
                journal_, registration_, bundle_, system_, state_, scheduler_, keychain_, passcode_});
            // Registration comes before the runner is built so that its run finds a registered
            // task; otherwise the follow-up request would not be submitted.
            background_->registerFrom("App.init");
            runner_ = std::make_unique<DiagRunner>(DiagRunner::Parts{
                background_, journal_, registration_, bundle_, system_, keychain_, passcode_,
                std::make_shared<ChatStoreDiagOpener>(), std::make_shared<LibraryDiagCrypto>()});
        }
        return *runner_;
    }
    template <class T>
    T run(asio::awaitable<T> work) {
        return runToEnd(io_, std::move(work));
    }
    std::filesystem::path folder() const { return root_ / "qel-diag"; }

    ZoneScope zone_{"UTC0"};
    asio::io_context io_;
    std::filesystem::path root_;
    std::shared_ptr<FakeDiagBundle> bundle_ = std::make_shared<FakeDiagBundle>();
    std::shared_ptr<FakeDiagSystem> system_ = std::make_shared<FakeDiagSystem>();
    std::shared_ptr<DiagJournal> journal_;
    std::shared_ptr<DiagRegistration> registration_ = std::make_shared<DiagRegistration>(bundle_);
    std::shared_ptr<FakeState> state_ = std::make_shared<FakeState>();
    std::shared_ptr<FakeScheduler> scheduler_ = std::make_shared<FakeScheduler>();
    // Held by its interface type so that use() can put the system keychain in its place.
    std::shared_ptr<KeychainItems> keychain_ = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<const OwnerAuthenticationPolicy> passcode_ = std::make_shared<NoPasscode>();
    std::shared_ptr<DiagBackground> background_;
    std::unique_ptr<DiagRunner> runner_;
};

// What every passing foreground run returns and writes.
inline void expectPassingRun(const std::string& summary, const std::string& journal) {
    EXPECT_EQ(summary, "2026-12-27T12:00:00Z: уровни защиты: 4 из 4; хранилище: пройдено; шифрование: пройдено");
    // Comparing the two positions ties the long text to the first foreground heading; finding it
    // somewhere later is not enough.
    EXPECT_EQ(journal.find("2026-12-27T12:00:00Z [на экране] «Запустить»\n  … начинаю: уровни защиты\n"
                           "  проверка включена кнопкой (отметка записана)\n  сборка 7; регистрация: App.init=да"),
              journal.find("2026-12-27T12:00:00Z [на экране]"));
    EXPECT_NE(journal.find("  уровни защиты: доступно 4 из 4\n  … начинаю: хранилище ChatStore\n"
                           "  ChatStore: записано 4, прочитано 4, совпадает; входящее записано: да\n"),
              std::string::npos)
        << journal;
    // 4 threads with 16 rounds each make the 64 passes.
    EXPECT_NE(journal.find("  … начинаю: qel_crypto на 4 потоках\n  qel_crypto: 4 потока одновременно, по 16 "
                           "кругов; пройдено 64 из 64\n"),
              std::string::npos);
    // The next request is made before the summary and the end line; the length is 0.00 because the
    // fake clock does not move.
    EXPECT_NE(journal.find("  2026-12-27T12:00:00Z [заявка] после «Запустить»: принята, не раньше "
                           "2026-12-27T12:15:00Z; обновление контента: включено; энергосбережение: выключено\n"
                           "  итог: уровни защиты: 4 из 4; хранилище: пройдено; шифрование: пройдено\n"
                           "  конец: длилось 0.00 с\n"),
              std::string::npos)
        << journal;
}

}  // namespace qel::testing
