// The leader's pure rules: the edit plan against a signed roster, the
// withheld notices, clearing leaving marks and fresh epoch secrets.

#include "QELClassicMessaging/Groups/Leading/GroupLeading.h"
#include "QELClassicMessaging/Groups/Vault/GroupEditing.h"

#include <gtest/gtest.h>

#include <set>

namespace qel {
namespace {

// One repeated letter per person makes a swapped fingerprint obvious in a failed comparison.
const std::string fpA(64, 'a');
const std::string fpB(64, 'b');
const std::string fpC(64, 'c');

// Three listed people, one per role. Logins such as dave and zed are absent on purpose, so the
// cases can use them as newcomers or unknown names.
GroupRosterState state() {
    GroupRosterState s;
    s.owner = "alice";
    s.ownerFP = fpA;
    s.roster.members = {{"alice", {"owner", fpA}}, {"bob", {"admin", fpB}}, {"carol", {"member", fpC}}};
    return s;
}

TEST(GroupEditPlanTest, KeepsOnlyWhatChangesTheRoster) {
    struct Case {
        const char* name;
        std::vector<GroupKeyTarget> add;
        std::vector<std::string> drop;
        GroupEditing::Roles role;
        // With touch set, an edit that changes nothing still yields a plan, an empty one, instead
        // of nullopt.
        bool touch;
        std::optional<GroupEditPlan> expected;
    };
    const std::string fresh(64, 'd');
    // Expected plans hold what differs from state(). Carol with fpC is already listed, so nothing
    // remains and the result is nullopt; bob with a new key gives {"admin", fresh}, his role
    // coming from the roster. An unknown login in drop is skipped, so carol, zed, bob becomes
    // carol, bob in the given order.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, false, std::nullopt},
        {"nothing but touched", {}, {}, {}, true, GroupEditPlan{}},
        {"known member, same key", {{"carol", fpC}}, {}, {}, false, std::nullopt},
        {"known admin, new key keeps its role", {{"bob", fresh}}, {}, {}, false,
         GroupEditPlan{{{"bob", {"admin", fresh}}}, {}, {}}},
        {"newcomer is a member", {{"dave", fresh}}, {}, {}, false, GroupEditPlan{{{"dave", {"member", fresh}}}, {}, {}}},
        {"same role", {}, {}, {{"bob", "admin"}}, false, std::nullopt},
        {"role of a newcomer being added", {{"dave", fresh}}, {}, {{"dave", "admin"}}, false,
         GroupEditPlan{{{"dave", {"member", fresh}}}, {}, {{"dave", "admin"}}}},
        {"drop of an absent login", {}, {"zed"}, {}, false, std::nullopt},
        {"drops in given order", {}, {"carol", "zed", "bob"}, {}, false, GroupEditPlan{{}, {"carol", "bob"}, {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GroupLeading::editPlan(state(), c.add, c.drop, c.role, c.touch), c.expected) << c.name;
    }
}

TEST(GroupEditPlanTest, RoleForALoginOutsideTheRosterIsRefused) {
    try {
        (void)GroupLeading::editPlan(state(), {}, {}, {{"dave", "admin"}}, false);
        // Reached when editPlan returns normally, so a missing refusal fails the test instead of
        // passing unnoticed.
        ADD_FAILURE() << "a role for an unlisted login was planned";
    } catch (const GroupEditRefusal& refusal) {
        EXPECT_EQ(refusal.message(), "@dave нет в подписанном составе — сначала подтвердите ключи");
    }
}

TEST(GroupWithheldNoticeTest, OneNoticePerReasonAndTheLastOneStays) {
    // Three withheld logins give two notices, since amy and zoe share a reason. Their names come
    // out sorted although zoe was given first, and the notice for "changed" precedes the one for
    // "unconfirmed".
    const std::vector<std::string> notices =
        GroupLeading::withheldNotices({{"zoe", "unconfirmed"}, {"bob", "changed"}, {"amy", "unconfirmed"}});
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[0], "Ключ группы не отправлен @bob: ключи сменились — сверьте их");
    EXPECT_EQ(notices[1], "Ключ группы не отправлен @amy, @zoe: ключи не подтверждены");
    EXPECT_EQ(GroupLeading::withheldNotices({{"bob", "mismatch"}}).back(),
              "Ключ группы не отправлен @bob: ключи в составе не совпадают со сверенными вами");
    EXPECT_TRUE(GroupLeading::withheldNotices({}).empty());
}

TEST(GroupLeavingMarksTest, UnmarkedRemovesOnlyTheGivenLogins) {
    // The 7 is not a login; it must survive the edit in its place, so foreign entries in the list
    // are not lost.
    const GroupJSON seat = GroupJSON::parse(R"({"title":"t","leaving":["bob",7,"carol"]})");
    const std::optional<GroupJSON> some = GroupEvents::unmarked(seat, {"bob"});
    ASSERT_TRUE(some);
    EXPECT_EQ(some->text(GroupJSON::vaultForm), R"({"title":"t","leaving":[7,"carol"]})");
    // Nullopt tells the caller that there is nothing to write back.
    EXPECT_FALSE(GroupEvents::unmarked(seat, {"dave"}));
    const GroupJSON two = GroupJSON::parse(R"({"leaving":["bob","carol"],"x":1})");
    // Once the last login is gone the "leaving" key goes too, rather than staying as an empty
    // array, while the unrelated "x" is kept.
    const std::optional<GroupJSON> none = GroupEvents::unmarked(two, {"carol", "bob"});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(GroupJSON::vaultForm), R"({"x":1})");
    EXPECT_FALSE(GroupEvents::unmarked(GroupJSON::parse(R"({"x":1})"), {"bob"}));
}

TEST(GroupSecretTest, SixtyFourLowerHexDigitsFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const PlainString secret = GroupLeading::secret();
        EXPECT_TRUE(GroupRoster::isHex(secret, 64)) << std::string_view(secret);
        seen.emplace(secret.data(), secret.size());
    }
    // A set drops duplicates, so one repeated secret among the eight would leave seven or fewer
    // entries.
    EXPECT_EQ(seen.size(), 8U);
}

}  // namespace
}  // namespace qel
