/*
 * Performs foreground runs and checks what they leave behind: the summary, the journal, the marker
 * file, the scheduled request and, after a wipe, an empty keychain and no folder. A marker that
 * cannot be written or a locked keychain entry is reported while the later stages go on.
 */
#include "DiagRunnerFixture.h"
#include "DiagnosticText.h"

#include <fstream>

namespace qel {
namespace {

namespace fs = std::filesystem;
using DiagRunnerTest = testing::DiagRunnerFixture;

TEST_F(DiagRunnerTest, AForegroundRunArmsProbesChecksAndSchedules) {
    // Reading before the first run gives empty text, not a failure.
    EXPECT_EQ(run(runner().readJournal()), "");
    const std::string summary = run(runner().runForeground(state_->state));
    const std::string journal = run(runner().readJournal());
    testing::expectPassingRun(summary, journal);
    std::ifstream marker(folder() / "armed");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "armed\n");
    EXPECT_EQ(scheduler_->submitted.size(), 1u);
    EXPECT_TRUE(background_->armed());
    // The run is the journal's first foreground block.
    const std::optional<std::pair<std::size_t, std::size_t>> block = DiagJournalText::firstRunBlock(
        ByteView(reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size()));
    ASSERT_TRUE(block);
    // Taking everything from the start of the end line to the end of the journal shows that the
    // block's end offset is also the journal's end.
    EXPECT_EQ(journal.substr(block->second - std::string("  конец: длилось 0.00 с\n").size(), std::string::npos),
              "  конец: длилось 0.00 с\n");
}

TEST_F(DiagRunnerTest, StagesGoOnAfterFailures) {
    // A folder where the marker should be: it cannot be written.
    fs::create_directories(folder() / "armed" / "inside");
    auto keychain = std::make_shared<test::MemoryKeychain>();
    // Locks the content entry alone, which costs one of the four items and turns the protection
    // part of the summary into one with errors.
    keychain->locked.insert(std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
    use(keychain);
    const std::string summary = run(runner().runForeground(state_->state));
    EXPECT_EQ(summary, "2026-12-27T12:00:00Z: уровни защиты: есть ошибки; хранилище: пройдено; шифрование: пройдено");
    const std::string journal = run(runner().readJournal());
    EXPECT_NE(journal.find("  проверка НЕ включена (отметка не записана): generic 21\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("  уровни защиты: доступно 3 из 4\n"), std::string::npos) << journal;
}

TEST_F(DiagRunnerTest, WipeRemovesEverythingAndSaysWhatRemains) {
    run(runner().runForeground(state_->state));
    EXPECT_EQ(run(runner().wipe()), "Проверочные данные стёрты");
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(scheduler_->cancels, 1);
    EXPECT_EQ(registration_->lastRequest(), "отозвана при стирании (12:00)");
    // The cast holds because this test does not call use(), so the fixture's in-memory keychain is
    // still in place.
    auto& keychain = static_cast<test::MemoryKeychain&>(*keychain_);
    EXPECT_TRUE(keychain.items.empty());
    EXPECT_EQ(run(runner().wipe()), "Проверочные данные стёрты");  // missing pieces count as removed
    EXPECT_EQ(run(runner().readJournal()), "");

    // A failing keychain, unlike a missing entry, cannot count as removed, so both entries are
    // named as remaining.
    keychain.failWith = Keychain::notAvailable;
    EXPECT_EQ(run(runner().wipe()), "Стёрто не всё: запись Keychain «содержимое», запись Keychain «устройство»");
}

}  // namespace
}  // namespace qel
