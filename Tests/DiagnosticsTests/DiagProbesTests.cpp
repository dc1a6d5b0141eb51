/*
 * Exercises the protection probe on a keychain entry and a file at each of two levels, comparing
 * the report lines word for word. create() lays the four items down and probe() reads them back,
 * both in one fixed order: content keychain, content file, device keychain, device file. The items
 * live in a temporary folder and an in-memory keychain shared through a pointer, which lets tests
 * damage them between the two calls. The closing test checks the passcode and system-condition
 * texts without any storage.
 */
#include "DiagnosticProbes.h"
#include "MemoryKeychain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qel {
namespace {

namespace fs = std::filesystem;

class DiagProbesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, which is why the path is held in a
        // mutable string; root_ takes the value only after that has succeeded.
        std::string pattern = (fs::temp_directory_path() / "qel-probes-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    std::shared_ptr<test::MemoryKeychain> keychain_ = std::make_shared<test::MemoryKeychain>();
    DiagPaths paths() const { return DiagPaths(root_ / "qel-diag"); }
    // Builds a new object per call over the same folder and keychain, so what one instance creates
    // another can probe.
    DiagProtection protection() const { return DiagProtection(paths(), keychain_); }
};

// A missing file is reported twice on its line, once for its contents and once for its class on
// disk, and a missing item does not stop the remaining probes.
TEST_F(DiagProbesTest, NothingIsAvailableBeforeTheFirstRun) {
    const DiagProtection::Probe probe = protection().probe();
    EXPECT_EQ(probe.available, 0);
    EXPECT_EQ(probe.lines, (std::vector<std::string>{
                               "Keychain «содержимое» (qel-diag.content): записи нет — errSecItemNotFound (-25300)",
                               "файл «содержимое» (protection-content.bin): ошибка файла generic 2; класс на диске "
                               "не прочитан (generic 2)",
                               "Keychain «устройство» (qel-diag.device): записи нет — errSecItemNotFound (-25300)",
                               "файл «устройство» (protection-device.bin): ошибка файла generic 2; класс на диске "
                               "не прочитан (generic 2)",
                           }));
}

TEST_F(DiagProbesTest, CreateThenProbeReadsEverythingBack) {
    DiagProtection diag = protection();
    EXPECT_EQ(diag.create(), (std::vector<std::string>{
                                 "Keychain «содержимое» (qel-diag.content): запись создана",
                                 "файл «содержимое» (protection-content.bin): создан",
                                 "Keychain «устройство» (qel-diag.device): запись создана",
                                 "файл «устройство» (protection-device.bin): создан",
                             }));
    const std::vector<std::string> again = diag.create();
    EXPECT_EQ(again[0], "Keychain «содержимое» (qel-diag.content): прежняя удалена, запись создана");
    EXPECT_EQ(again[2], "Keychain «устройство» (qel-diag.device): прежняя удалена, запись создана");
    const DiagProtection::Probe probe = diag.probe();
    EXPECT_EQ(probe.available, 4);
    EXPECT_EQ(probe.lines, (std::vector<std::string>{
                               "Keychain «содержимое» (qel-diag.content): доступно, совпадает, класс "
                               "WhenUnlockedThisDeviceOnly",
                               "файл «содержимое» (protection-content.bin): доступен, совпадает; класс на диске "
                               "NSFileProtectionComplete",
                               "Keychain «устройство» (qel-diag.device): доступно, совпадает, класс "
                               "AfterFirstUnlockThisDeviceOnly",
                               "файл «устройство» (protection-device.bin): доступен, совпадает; класс на диске "
                               "NSFileProtectionCompleteUntilFirstUserAuthentication",
                           }));
}

TEST_F(DiagProbesTest, ChangedLockedAndFailingItems) {
    DiagProtection diag = protection();
    diag.create();
    // Truncating leaves a readable file with other contents, which must be reported as a mismatch
    // and not as an error.
    std::ofstream(paths().protectionDevice(), std::ios::trunc) << "changed";
    // The lock goes by accessibility class, so it hits the content entry alone; the device entry
    // was created with another class.
    keychain_->locked.insert(std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
    keychain_->items[{"qel-diag.device", "qel-diag"}].accessible = "kSecAttrAccessibleAlways";
    DiagProtection::Probe probe = diag.probe();
    EXPECT_EQ(probe.lines[0], "Keychain «содержимое» (qel-diag.content): недоступно — errSecInteractionNotAllowed (-25308)");
    EXPECT_EQ(probe.lines[2],
              "Keychain «устройство» (qel-diag.device): доступно, совпадает, класс другой (kSecAttrAccessibleAlways)");
    // The text after the semicolon, about the class on disk, is cut off so that only the content
    // check is compared.
    EXPECT_EQ(probe.lines[3].substr(0, probe.lines[3].find(';')),
              "файл «устройство» (protection-device.bin): доступен, НЕ совпадает");
    // A wrong class alone does not take an item out of the count, but a lock or changed contents
    // does.
    EXPECT_EQ(probe.available, 2);  // the content file and the device item

    // The altered class from above still stands, so the line carries both deviations, and the flag
    // in the pair is false because the data differ.
    keychain_->items[{"qel-diag.device", "qel-diag"}].data = Bytes{1, 2, 3};
    EXPECT_EQ(DiagKeychain(keychain_).probe(DiagLevel::device),
              std::pair(std::string("Keychain «устройство» (qel-diag.device): доступно, НЕ совпадает, класс другой "
                                    "(kSecAttrAccessibleAlways)"),
                        false));

    // Set last, since from here on the content entry gives -25291 where the lock gave -25308.
    keychain_->failWith = Keychain::notAvailable;
    EXPECT_EQ(diag.create()[0], "Keychain «содержимое» (qel-diag.content): ошибка добавления OSStatus -25291");
    EXPECT_EQ(diag.probe().lines[0], "Keychain «содержимое» (qel-diag.content): ошибка OSStatus -25291");
}

TEST_F(DiagProbesTest, AFileThatCannotBeWrittenIsReported) {
    fs::create_directories(root_);
    // A plain file takes the name of the diagnostics folder, so nothing can be written beneath it.
    // create() must still go through both levels, with the file errors at 1 and 3.
    std::ofstream(root_ / "qel-diag") << "in the way";
    const std::vector<std::string> lines = protection().create();
    EXPECT_EQ(lines[1], "файл «содержимое» (protection-content.bin): ошибка записи generic 20");
    EXPECT_EQ(lines[3], "файл «устройство» (protection-device.bin): ошибка записи generic 20");
}

class Policy : public OwnerAuthenticationPolicy {
public:
    Policy(bool allowed, std::optional<PlatformError> error) : allowed_(allowed), error_(std::move(error)) {}
    std::pair<bool, std::optional<PlatformError>> canEvaluateDeviceOwnerAuthentication() const override {
        return {allowed_, error_};
    }

private:
    bool allowed_;
    std::optional<PlatformError> error_;
};

TEST(DiagStateTest, PasscodeAndConditionsTexts) {
    // Permission settles the answer at once. Among these refusals only code -5 means that no
    // passcode is set; -6 and a refusal without an error stay unknown.
    EXPECT_EQ(DiagPasscode::state(Policy(true, std::nullopt)), "задан");
    EXPECT_EQ(DiagPasscode::state(Policy(false, PlatformError{"LAErrorDomain", -5})), "НЕ задан");
    EXPECT_EQ(DiagPasscode::state(Policy(false, PlatformError{"LAErrorDomain", -6})), "неизвестно");
    EXPECT_EQ(DiagPasscode::state(Policy(false, std::nullopt)), "неизвестно");

    using Refresh = DiagSystemState::Refresh;
    struct Case {
        Refresh refresh;
        bool lowPower;
        const char* expected;
    };
    const Case cases[] = {
        {Refresh::available, false, "обновление контента: включено; энергосбережение: выключено"},
        {Refresh::denied, false, "обновление контента: выключено; энергосбережение: выключено"},
        {Refresh::restricted, true, "обновление контента: запрещено ограничениями; энергосбережение: включено"},
        {Refresh::unknown, true, "обновление контента: неизвестно; энергосбережение: включено"},
    };
    for (const Case& c : cases) {
        DiagSystemState state;
        state.refreshStatus = c.refresh;
        state.lowPowerMode = c.lowPower;
        EXPECT_EQ(state.conditions(), c.expected);
    }
}

}  // namespace
}  // namespace qel
