/*
 * Checks how DiagTaskIdentifier picks a background task identifier from the app's permitted list
 * and its bundle identifier. The choose function returns a Choice that is original, rewritten or
 * unusable, the last with a reason in Russian. One table drives choose through well-formed and
 * malformed lists, and a second test covers the accessors and equality of Choice, on which the
 * table's comparisons rest.
 */
#include "QELDiagSupport/DiagTaskIdentifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qel {
namespace {

using Choice = DiagTaskIdentifier::Choice;
using nlohmann::json;

// A std::string copy, so that it can go into JSON values and be compared with what identifier()
// returns.
const std::string original = DiagTaskIdentifier::original;

// The original identifier wins even among look-alikes. Without it, a lone entry ending in
// ".qel-diag.refresh" is taken whatever the bundle is. Among several, the bundle decides: "me.app"
// selects "me.app.qel-diag.refresh". If none fits, the choice is unusable and the reason gives the
// count, in which repeated entries count separately. The dot belongs to the suffix, so a bare
// "qel-diag.refresh" doesn't match.
TEST(DiagTaskIdentifierTest, ChoosesByTheListAndTheBundle) {
    struct Case {
        const char* name;
        json permitted;
        std::optional<std::string> bundleID;
        Choice expected;
    };
    // A default json() is null and stands for the absent key, which has its own reason, apart from
    // a value of the wrong type and an empty list.
    const Case cases[] = {
        {"absent key", json(), "org.qel.ios", Choice::makeUnusable("нет ключа BGTaskSchedulerPermittedIdentifiers")},
        {"numbers", json::array({1, 2}), "org.qel.ios", Choice::makeUnusable("ключ не список строк")},
        {"a single string", json(original), "org.qel.ios", Choice::makeUnusable("ключ не список строк")},
        {"strings and a number", json::array({original, 3}), "org.qel.ios",
         Choice::makeUnusable("ключ не список строк")},
        {"empty", json::array(), "org.qel.ios", Choice::makeUnusable("список пуст")},
        {"original among look-alikes", json::array({"x.qel-diag.refresh", original, "y.qel-diag.refresh"}), std::nullopt,
         Choice::makeOriginal(original)},
        {"one rewritten, other bundle", json::array({"com.other.qel-diag.refresh"}), "com.unrelated",
         Choice::makeRewritten("com.other.qel-diag.refresh")},
        {"one rewritten, no bundle", json::array({"a.qel-diag.refresh", "b.fetch"}), std::nullopt,
         Choice::makeRewritten("a.qel-diag.refresh")},
        {"two, one is the bundle's", json::array({"a.qel-diag.refresh", "me.app.qel-diag.refresh"}), "me.app",
         Choice::makeRewritten("me.app.qel-diag.refresh")},
        {"two, empty bundle", json::array({"a.qel-diag.refresh", "b.qel-diag.refresh"}), "",
         Choice::makeUnusable("неоднозначно: 2 элемента оканчиваются на .qel-diag.refresh")},
        {"two, no bundle", json::array({"a.qel-diag.refresh", "b.qel-diag.refresh"}), std::nullopt,
         Choice::makeUnusable("неоднозначно: 2 элемента оканчиваются на .qel-diag.refresh")},
        {"duplicates count", json::array({"a.qel-diag.refresh", "a.qel-diag.refresh", "a.qel-diag.refresh"}), "b",
         Choice::makeUnusable("неоднозначно: 3 элемента оканчиваются на .qel-diag.refresh")},
        {"nothing ends so", json::array({"org.qel.ios.other-task", "qel-diag.refresh"}), "org.qel.ios",
         Choice::makeUnusable("в списке нет элемента, оканчивающегося на .qel-diag.refresh")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiagTaskIdentifier::choose(c.permitted, c.bundleID), c.expected);
    }
}

TEST(DiagTaskIdentifierTest, IdentifierAndEquality) {
    EXPECT_EQ(Choice::makeOriginal(original).identifier(), original);
    EXPECT_EQ(Choice::makeRewritten("a.qel-diag.refresh").identifier(), "a.qel-diag.refresh");
    // An unusable choice has no identifier at all, not an empty string, so a caller can tell it
    // from a usable one; its reason is empty in the opposite case.
    EXPECT_EQ(Choice::makeUnusable("список пуст").identifier(), std::nullopt);
    EXPECT_EQ(Choice::makeUnusable("список пуст").reason(), "список пуст");
    EXPECT_EQ(Choice::makeOriginal(original).reason(), "");
    // Equal only in case and payload.
    EXPECT_NE(Choice::makeOriginal(original), Choice::makeRewritten(original));
    EXPECT_NE(Choice::makeRewritten("a"), Choice::makeRewritten("b"));
    // The same text is a reason on one side and an identifier on the other, so comparing the text
    // alone would wrongly make them equal.
    EXPECT_NE(Choice::makeUnusable("a"), Choice::makeRewritten("a"));
}

}  // namespace
}  // namespace qel
