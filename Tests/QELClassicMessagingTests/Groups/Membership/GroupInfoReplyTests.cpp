// The reader of the server's view of a group: which replies it accepts and
// what it keeps of them.

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/Groups/Membership/GroupServerInfo.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>

namespace qel {
namespace {

// Builds a reply the way the reader receives it, with owner and epoch in the line and the members
// in a separate body. Without a body the field stays unset, which differs from an empty one.
Reply reply(const std::string& line, std::optional<std::string> body) {
    Reply out;
    out.line = bytesOf(line);
    out.fields = StrictJSON::object(out.line, 32);
    if (body) out.body = bytesOf(*body);
    return out;
}

GroupPlace place(std::optional<std::string> role, std::string state) { return GroupPlace{std::move(role), std::move(state)}; }

// Five entries leave two members. Carol's state "left" and dave's numeric state drop those entries
// without spoiling the reply, and bob's second entry replaces his first, turning an invited member
// without a usable role into a joined admin.
TEST(GroupInfoReplyTest, KeepsInvitedAndJoinedMembersLaterEntriesWinning) {
    const auto info = GroupInfoReply::read(reply(
        R"({"ok":true,"owner":"alice","epoch":3})",
        R"({"members":[{"login":"alice","role":"owner","state":"member"},)"
        R"({"login":"bob","role":7,"state":"invited"},)"
        R"({"login":"carol","role":"member","state":"left"},)"
        R"({"login":"dave","role":"member","state":1},)"
        R"({"login":"bob","role":"admin","state":"member"}]})"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->owner, "alice");
    EXPECT_EQ(info->epoch, 3);
    const std::map<std::string, GroupPlace> expected = {{"alice", place("owner", "member")},
                                                        {"bob", place("admin", "member")}};
    EXPECT_EQ(info->members, expected);

    // A role of the wrong type is kept as nullopt and does not cost the member his entry; a
    // negative epoch is accepted as it stands.
    const auto numberRole = GroupInfoReply::read(
        reply(R"({"owner":"alice","epoch":-3})", R"({"members":[{"login":"bob","role":7,"state":"invited"}]})"));
    ASSERT_TRUE(numberRole);
    EXPECT_EQ(numberRole->epoch, -3);
    EXPECT_EQ(numberRole->members.at("bob"), place(std::nullopt, "invited"));
}

// Each row breaks one rule and the whole reply is refused, not just the bad entry. A missing role
// or state is thus stricter than one of the wrong type, which the test above tolerates. The epoch
// must also be written as an integer: 3.0 and 3e0 equal three and are still refused.
TEST(GroupInfoReplyTest, RefusesEveryBrokenRule) {
    const std::string members = R"({"members":[]})";
    const struct {
        const char* name;
        std::string line;
        std::optional<std::string> body;
    } cases[] = {
        {"epoch as a string", R"({"owner":"a","epoch":"3"})", members},
        {"epoch with a fraction", R"({"owner":"a","epoch":3.0})", members},
        {"epoch with an exponent", R"({"owner":"a","epoch":3e0})", members},
        {"epoch past 64 bits", R"({"owner":"a","epoch":9223372036854775808})", members},
        {"no epoch", R"({"owner":"a"})", members},
        {"owner a number", R"({"owner":1,"epoch":1})", members},
        {"no owner", R"({"epoch":1})", members},
        {"no body", R"({"owner":"a","epoch":1})", std::nullopt},
        {"body not JSON", R"({"owner":"a","epoch":1})", "members"},
        {"body an array", R"({"owner":"a","epoch":1})", "[]"},
        {"members not an array", R"({"owner":"a","epoch":1})", R"({"members":{}})"},
        {"no members", R"({"owner":"a","epoch":1})", R"({"people":[]})"},
        {"an empty entry", R"({"owner":"a","epoch":1})", R"({"members":[{}]})"},
        {"an entry not an object", R"({"owner":"a","epoch":1})", R"({"members":["bob"]})"},
        {"an entry without role", R"({"owner":"a","epoch":1})", R"({"members":[{"login":"b","state":"member"}]})"},
        {"an entry without state", R"({"owner":"a","epoch":1})", R"({"members":[{"login":"b","role":"member"}]})"},
        {"a login not a string", R"({"owner":"a","epoch":1})",
         R"({"members":[{"login":5,"role":"member","state":"member"}]})"},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure, since the expectation itself would not tell which case
        // broke.
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(GroupInfoReply::read(reply(c.line, c.body)));
    }
    // The lowest 64-bit value is still accepted, while the row with 9223372036854775808, one above
    // the highest, is refused.
    const auto extremes = GroupInfoReply::read(reply(R"({"owner":"a","epoch":-9223372036854775808})", members));
    ASSERT_TRUE(extremes);
    EXPECT_EQ(extremes->epoch, std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace qel
