// Held group letters: the parking rule at its limits, the cost, and the
// stored list's JSON both ways.

#include "QELClassicMessaging/Groups/Store/GroupParking.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace qel::testing {
namespace {

GroupParkedLetter letter(const std::string& id, const std::string& group, const std::string& why = "roster",
                         std::size_t body = 10) {
    return GroupParkedLetter{id, group, "alice", Bytes(body, 7), why, "d-" + id, 3, 1'767'000'000'000};
}

std::vector<GroupParkedLetter> fill(const std::string& group, int count, const std::string& why = "roster",
                                    const std::string& prefix = "") {
    std::vector<GroupParkedLetter> out;
    for (int i = 0; i < count; ++i) out.push_back(letter(prefix + group + "-" + std::to_string(i), group, why));
    return out;
}

std::vector<std::string> ids(const std::vector<GroupParkedLetter>& list) {
    std::vector<std::string> out;
    for (const GroupParkedLetter& l : list) out.push_back(l.id);
    return out;
}

bool holds(const std::vector<GroupParkedLetter>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const GroupParkedLetter& l) { return l.id == id; });
}

TEST(GroupParkingRule, TheLimitsAndWhoGivesWay) {
    using Result = GroupParking::Result;
    // 31 of a group and 255 in all: appended.
    {
        std::vector<GroupParkedLetter> list = fill("g", 31);
        for (auto& l : fill("o", 224)) list.push_back(l);
        ASSERT_EQ(list.size(), 255u);
        EXPECT_EQ(GroupParking::park(letter("new", "g"), list), (Result{true, 0}));
        EXPECT_EQ(list.back().id, "new");
    }
    // A full group of other reasons: a "key" letter is refused; another pushes out the oldest.
    {
        std::vector<GroupParkedLetter> list = fill("g", 32);
        EXPECT_EQ(GroupParking::park(letter("k", "g", "key"), list), (Result{false, 0}));
        EXPECT_EQ(list.size(), 32u);
        EXPECT_EQ(GroupParking::park(letter("r", "g", "roster"), list), (Result{true, 1}));
        EXPECT_EQ(list.front().id, "g-1");
        EXPECT_EQ(list.back().id, "r");
    }
    // A full group with one "key" letter, not the first: that one goes.
    {
        std::vector<GroupParkedLetter> list = fill("g", 32);
        list[5].why = "key";
        EXPECT_EQ(GroupParking::park(letter("r", "g"), list), (Result{true, 1}));
        EXPECT_FALSE(holds(list, "g-5"));
        EXPECT_EQ(list.front().id, "g-0");
    }
    // 256 in all, the new group not full: the victim among all, "unknown" first.
    {
        std::vector<GroupParkedLetter> list = fill("a", 30);
        for (auto& l : fill("b", 30, "unknown")) list.push_back(l);
        for (int g = 0; g < 7; ++g) {
            for (auto& l : fill("c" + std::to_string(g), 28)) list.push_back(l);
        }
        ASSERT_EQ(list.size(), 256u);
        EXPECT_EQ(GroupParking::park(letter("new", "a"), list), (Result{true, 1}));
        EXPECT_EQ(list.size(), 256u);
        EXPECT_FALSE(holds(list, "b-0"));
    }
    // The byte limit is inclusive, and a letter alone over it is refused.
    {
        std::vector<GroupParkedLetter> list{letter("x", "g", "roster", 0)};
        // 256 + cost(n) = 4,194,304 with cost(n) = 4n/3 + 256.
        const std::size_t n = (4'194'304 - 512) * 3 / 4;
        GroupParkedLetter big = letter("big", "g", "roster", n);
        ASSERT_EQ(list[0].cost() + big.cost(), GroupParking::bytes);
        EXPECT_EQ(GroupParking::park(big, list), (Result{true, 0}));
        std::vector<GroupParkedLetter> none;
        EXPECT_EQ(GroupParking::park(letter("huge", "g", "roster", 3'200'000), none), (Result{false, 0}));
    }
    // Removals made before a refusal stay made.
    {
        std::vector<GroupParkedLetter> list{letter("k", "g", "key", 3'000'000), letter("r", "g", "roster", 100)};
        EXPECT_EQ(GroupParking::park(letter("n", "g", "unknown", 3'200'000), list), (Result{false, 1}));
        EXPECT_EQ(ids(list), std::vector<std::string>{"r"});
    }
    EXPECT_EQ(letter("e", "g", "x", 0).cost(), 256);
    EXPECT_EQ(letter("e", "g", "x", 3).cost(), 260);
}

TEST(GroupParkingList, TheStoredJSONBothWays) {
    std::vector<GroupParkedLetter> list{letter("a", "g"), letter("b", "h", "key", 0)};
    list[1].epoch = 4'294'967'295u;
    list[1].at = -5;
    EXPECT_EQ(GroupParking::decode(GroupParking::encode(list)), list);
    EXPECT_TRUE(GroupParking::decode("[]").empty());

    const std::string good =
        R"({"id":"a","group":"g","sender":"s","body":"AAE=","why":"w","digest":"d","epoch":1,"at":2)";
    EXPECT_EQ(GroupParking::decode("[" + good + R"(,"extra":[1]}])").at(0).body, (Bytes{0, 1}));
    const std::string bad[] = {
        "{", "{}", "[1]",
        R"([{"group":"g","sender":"s","body":"","why":"w","digest":"d","epoch":1,"at":2}])",
        "[" + good + R"(,"epoch":-1}])", "[" + good + R"(,"epoch":4294967296}])", "[" + good + R"(,"epoch":1.5}])",
        "[" + good + R"(,"at":"2"}])", "[" + good + R"(,"body":"AAE"}])", "[" + good + R"(,"id":7}])",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(GroupParking::decode(text), GroupStoreError);
    }
}

}  // namespace
}  // namespace qel::testing
