// The foreground run against the real keychain, in the private Secret
// Service session the test script starts.

#include "DiagRunnerFixture.h"

namespace qel {
namespace {

using DiagRunnerSecretServiceTest = testing::DiagRunnerFixture;

TEST_F(DiagRunnerSecretServiceTest, AForegroundRunThenAWipeOnTheRealKeychain) {
    use(std::make_shared<SystemKeychain>());
    const std::string summary = run(runner().runForeground(state_->state));
    testing::expectPassingRun(summary, run(runner().readJournal()));
    EXPECT_EQ(run(runner().wipe()), "Проверочные данные стёрты");
    DiagKeychain keychain(keychain_);
    EXPECT_EQ(keychain.probe(DiagLevel::content).first,
              "Keychain «содержимое» (qel-diag.content): записи нет — errSecItemNotFound (-25300)");
    EXPECT_EQ(keychain.probe(DiagLevel::device).first,
              "Keychain «устройство» (qel-diag.device): записи нет — errSecItemNotFound (-25300)");
}

}  // namespace
}  // namespace qel
