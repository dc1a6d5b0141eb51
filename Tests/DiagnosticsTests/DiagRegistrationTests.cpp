/*
 * Checks the record of background-task registration: what was tried at each launch stage, which
 * identifier was chosen, what the bundle contained and how the last request went. record() feeds
 * it, and the text methods render it, with no scheduler involved. Foreign identifiers appear in
 * these texts by length only, while the built-in ones are quoted.
 */
#include "DiagFakes.h"
#include "DiagnosticBackground.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using Choice = DiagTaskIdentifier::Choice;
using nlohmann::json;
using testing::FakeDiagBundle;

std::shared_ptr<FakeDiagBundle> builtBundle() {
    auto bundle = std::make_shared<FakeDiagBundle>();
    bundle->values["BGTaskSchedulerPermittedIdentifiers"] = json::array({DiagTaskIdentifier::original});
    bundle->values["UIBackgroundModes"] = json::array({"fetch", "audio"});
    return bundle;
}

TEST(DiagRegistrationTest, BeforeAnyAttempt) {
    const DiagRegistration record(builtBundle());
    // Without an attempt the bundle is not described at all; the summary ends with the note that
    // registration has not run.
    EXPECT_EQ(record.summary(),
              "регистрация: App.init=не было, didFinishLaunching=не было; выбранный идентификатор: ещё не выбран; "
              "регистрация ещё не выполнялась");
    EXPECT_EQ(record.screenText(),
              "НЕТ (идентификатор: ещё не выбран; App.init=не было, didFinishLaunching=не было)");
    EXPECT_EQ(record.registeredIdentifier(), std::nullopt);
    EXPECT_EQ(record.lastRequest(), "ещё не подавалась");
}

TEST(DiagRegistrationTest, ASuccessfulLaunchRegistration) {
    DiagRegistration record(builtBundle());
    record.record("App.init", true, Choice::makeOriginal(DiagTaskIdentifier::original));
    EXPECT_EQ(record.attemptsText(), "App.init=да, didFinishLaunching=не было");
    EXPECT_EQ(record.choiceText(), "исходный");
    EXPECT_EQ(record.registeredIdentifier(), "org.qel.ios.qel-diag.refresh");
    EXPECT_EQ(record.summary(),
              "регистрация: App.init=да, didFinishLaunching=не было; выбранный идентификатор: исходный; "
              "bundle id: \"org.qel.ios\" (исходный); разрешённые=[\"org.qel.ios.qel-diag.refresh\" (исходный)]; "
              "UIBackgroundModes=[\"fetch\", \"audio\"]; исходный идентификатор в списке: да; "
              "исходный идентификатор начинается с bundle id и точки: да");
    EXPECT_EQ(record.screenText(),
              "да (идентификатор: исходный; App.init=да, didFinishLaunching=не было)");
}

TEST(DiagRegistrationTest, FailedAttemptsAndChoices) {
    DiagRegistration record(builtBundle());
    // Choosing an identifier is not enough: the failed attempt leaves registeredIdentifier()
    // empty. The choice text gives only the length, 22 characters for com.x.qel-diag.refresh.
    record.record("didFinishLaunching", false, Choice::makeRewritten("com.x.qel-diag.refresh"));
    EXPECT_EQ(record.registeredIdentifier(), std::nullopt);
    EXPECT_EQ(record.attemptsText(), "App.init=не было, didFinishLaunching=нет");
    EXPECT_EQ(record.choiceText(), "изменённый AltStore (длина 22)");
    // A repeat for the same stage replaces the choice but not the attempt's result, and success
    // without a usable identifier still leaves none registered.
    record.record("didFinishLaunching", true, Choice::makeUnusable("список пуст"));
    EXPECT_EQ(record.attemptsText(), "App.init=не было, didFinishLaunching=нет");  // the first attempt counts
    EXPECT_EQ(record.choiceText(), "нет — список пуст");
    EXPECT_EQ(record.registeredIdentifier(), std::nullopt);
    record.setLastRequest("принята в 12:00, не раньше 12:15");
    EXPECT_EQ(record.lastRequest(), "принята в 12:00, не раньше 12:15");
}

TEST(DiagRegistrationTest, TheRuntimeTextIsTakenOnce) {
    auto bundle = builtBundle();
    DiagRegistration record(bundle);
    record.record("App.init", false, Choice::makeUnusable("список пуст"));
    // Clearing the id between the calls shows that the bundle is read at the first record() and
    // not again: the summary still has the old id.
    bundle->id = std::nullopt;
    record.record("didFinishLaunching", false, Choice::makeUnusable("список пуст"));
    EXPECT_NE(record.summary().find("bundle id: \"org.qel.ios\" (исходный)"), std::string::npos);
}

TEST(DiagRegistrationTest, MaskedAndListed) {
    EXPECT_EQ(DiagRegistration::masked("org.qel.ios", "org.qel.ios", "исходный"), "\"org.qel.ios\" (исходный)");
    // A value that starts with the original reveals just the size of its tail, here 5 for ABCDE.
    EXPECT_EQ(DiagRegistration::masked("org.qel.iosABCDE", "org.qel.ios", "исходный"),
              "\"org.qel.ios\" + суффикс 5 симв.");
    // The length counts characters, not bytes: the Latin part gives 4 and the Cyrillic word 6,
    // although the latter takes 12 bytes in UTF-8.
    EXPECT_EQ(DiagRegistration::masked("com.другое", "org.qel.ios", "исходный"), "другой, 10 симв.");
    // A null value stands for a missing key. One element that is not a string rejects the whole
    // list, whereas an empty list is valid.
    EXPECT_EQ(DiagRegistration::list(json()), "нет ключа");
    EXPECT_EQ(DiagRegistration::list(json("fetch")), "не список строк");
    EXPECT_EQ(DiagRegistration::list(json::array({"fetch", 1})), "не список строк");
    EXPECT_EQ(DiagRegistration::list(json::array()), "[]");
}

TEST(DiagRegistrationTest, RuntimeInfoOfOddInfoFiles) {
    struct Case {
        const char* name;
        std::optional<std::string> id;
        json permitted;
        json modes;
        const char* expected;
    };
    // The single string equals the original identifier yet counts as absent from the list, since
    // it is no array. In the last case the suffix XY is enough to make the identifier a different
    // one, and the prefix question has no answer without a bundle id.
    const Case cases[] = {
        {"a single string", "org.qel.ios", json(DiagTaskIdentifier::original), json(),
         "bundle id: \"org.qel.ios\" (исходный); разрешённые=не список строк; UIBackgroundModes=нет ключа; "
         "исходный идентификатор в списке: НЕТ; исходный идентификатор начинается с bundle id и точки: да"},
        {"re-signed", "com.altstore.qel", json::array({"com.altstore.qel.qel-diag.refresh"}), json::array({"fetch"}),
         "bundle id: другой, 16 симв.; разрешённые=[другой, 33 симв.]; UIBackgroundModes=[\"fetch\"]; "
         "исходный идентификатор в списке: НЕТ; исходный идентификатор начинается с bundle id и точки: нет"},
        {"no bundle id", std::nullopt, json::array({"org.qel.ios.qel-diag.refreshXY"}), json::array(),
         "bundle id: нет; разрешённые=[\"org.qel.ios.qel-diag.refresh\" + суффикс 2 симв.]; UIBackgroundModes=[]; "
         "исходный идентификатор в списке: НЕТ; исходный идентификатор начинается с bundle id и точки: нет bundle id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bundle = std::make_shared<FakeDiagBundle>();
        bundle->id = c.id;
        // A null in the table leaves the key out of the bundle, which differs from an empty array:
        // the first reads as a missing key, the second as [].
        if (!c.permitted.is_null()) bundle->values["BGTaskSchedulerPermittedIdentifiers"] = c.permitted;
        if (!c.modes.is_null()) bundle->values["UIBackgroundModes"] = c.modes;
        EXPECT_EQ(DiagRegistration(bundle).runtimeInfo(), c.expected);
    }
}

}  // namespace
}  // namespace qel
