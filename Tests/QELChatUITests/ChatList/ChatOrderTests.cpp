/*
 * Splits lists of stored chats with ClassicChatOrder::arranged and checks the two parts that come
 * back: an optional lead for the developer and the remaining rows. The tests build rows that carry
 * little more than a peer, then compare the peers in rest with what went in. The developer state
 * decides whether there is a lead at all, and the rows decide whether that lead holds a chat.
 */
#include "QELChatUI/ChatList/ClassicChatOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

constexpr std::string_view developer = "qel_developer";

StoredChatPreview chat(const std::string& peer) {
    StoredChatPreview row;
    row.summary.peer = peer;
    return row;
}

std::vector<std::string> peers(const std::vector<StoredChatPreview>& rows) {
    std::vector<std::string> out;
    for (const StoredChatPreview& row : rows) out.push_back(row.summary.peer);
    return out;
}

TEST(ChatOrder, WithoutDeveloperStateTheDeveloperChatStaysInPlace) {
    // The developer's chat sits in the middle, so both a lift and a reordering would show in the
    // compared peers.
    const std::vector<StoredChatPreview> rows{chat("ann"), chat("qel_developer"), chat("bob")};
    const ClassicChatOrder::Arranged out = ClassicChatOrder::arranged(rows, std::nullopt, developer);
    EXPECT_FALSE(out.lead.has_value());
    EXPECT_EQ(peers(out.rest), peers(rows));
}

TEST(ChatOrder, KnownStateWithoutChatGivesALeadWithoutChat) {
    const std::vector<StoredChatPreview> rows{chat("ann"), chat("bob")};
    const ClassicChatOrder::Arranged out = ClassicChatOrder::arranged(rows, ClassicDeveloperState::unknown, developer);
    ASSERT_TRUE(out.lead.has_value());
    EXPECT_EQ(out.lead->state, ClassicDeveloperState::unknown);
    EXPECT_FALSE(out.lead->chat.has_value());
    EXPECT_EQ(peers(out.rest), peers(rows));
}

TEST(ChatOrder, DeveloperChatIsLiftedAndTheOthersKeepTheirOrder) {
    std::vector<StoredChatPreview> rows{chat("ann"), chat("bob"), chat("qel_developer"), chat("cid")};
    // The count is set on the row before the call and read back from the lead, which proves that
    // the lead carries more of the row than its login.
    rows[2].summary.unread = 4;
    const ClassicChatOrder::Arranged out = ClassicChatOrder::arranged(rows, ClassicDeveloperState::yes, developer);
    ASSERT_TRUE(out.lead && out.lead->chat);
    EXPECT_EQ(out.lead->state, ClassicDeveloperState::yes);
    EXPECT_EQ(out.lead->chat->summary.peer, "qel_developer");
    EXPECT_EQ(out.lead->chat->summary.unread, 4);
    EXPECT_EQ(peers(out.rest), (std::vector<std::string>{"ann", "bob", "cid"}));
}

TEST(ChatOrder, OnlyTheExactLoginIsTheDeveloper) {
    // One login is a character longer than the developer's and the other a character shorter, so a
    // prefix comparison in either direction would wrongly lift one of them.
    const std::vector<StoredChatPreview> rows{chat("qel_developer2"), chat("qel_develope")};
    const ClassicChatOrder::Arranged out = ClassicChatOrder::arranged(rows, ClassicDeveloperState::mismatch, developer);
    ASSERT_TRUE(out.lead.has_value());
    EXPECT_FALSE(out.lead->chat.has_value());
    EXPECT_EQ(peers(out.rest), peers(rows));
}

}  // namespace
}  // namespace qel
