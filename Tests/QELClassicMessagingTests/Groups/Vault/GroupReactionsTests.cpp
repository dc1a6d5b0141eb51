/*
 * Pins down which group messages accept reactions, how a new reaction merges into the kept list,
 * how such a list becomes counted chips, and how a login maps to a colour. Merging returns a full
 * new list or nothing at all, and the chips are computed from a list of the same type, so the
 * times stored by the first decide the order in the second.
 */
#include "QELClassicMessaging/Groups/Vault/GroupReactions.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

constexpr std::uint32_t thumbs = 0x1F44D;
constexpr std::uint32_t heart = 0x2764;
constexpr std::uint32_t fire = 0x1F525;
constexpr std::uint64_t now = 1'800'000'000'000;

TEST(GroupReactionsTakes, OnlyShownTextsAndFiles) {
    struct Case {
        const char* kind;
        bool outgoing;
        bool sent;
        bool takes;
    };
    // The sent flag matters only for own messages: a received text is taken with it off, an own
    // one is not.
    const Case cases[] = {
        {"text", false, false, true}, {"file", false, false, true}, {"note", false, false, false},
        {"text", true, true, true},   {"text", true, false, false}, {"file", true, false, false},
        {"poll", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.outgoing ? " own" : " received") + (c.sent ? " sent" : ""));
        EXPECT_EQ(GroupReactions::takes(c.kind, c.outgoing, c.sent), c.takes);
    }
}

TEST(GroupReactionsReacting, TheLatestReactionOfEachAuthorWins) {
    const std::vector<GroupRecordReaction> kept = {{"amy", {heart}, 5, "a"}, {"bob", {thumbs}, 1000, "m"}};
    struct Case {
        const char* name;
        std::uint64_t t;
        const char* id;
        bool taken;
    };
    // bob's kept entry has time 1000 and id m. Time decides first and the id breaks ties. Only a
    // strictly greater pair wins, so the same letter arriving twice changes nothing; m0 beats m
    // because a longer string sorts after its own prefix.
    const Case cases[] = {
        {"older", 999, "z", false},     {"equal time, lower id", 1000, "l", false},
        {"same letter", 1000, "m", false}, {"equal time, longer id", 1000, "m0", true},
        {"equal time, higher id", 1000, "n", true}, {"newer", 1001, "a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = GroupReactions::reacting(kept, "bob", {fire}, c.t, c.id, now);
        ASSERT_EQ(out.has_value(), c.taken);
        if (!c.taken) continue;
        // The winner replaces bob's entry in place, and amy's stays as it was.
        EXPECT_EQ(*out, (std::vector<GroupRecordReaction>{{"amy", {heart}, 5, "a"}, {"bob", {fire}, c.t, c.id}}));
    }
    // A first reaction is appended; an empty one is kept for its time.
    EXPECT_EQ(GroupReactions::reacting({}, "cid", {}, 7, "x", now),
              (std::vector<GroupRecordReaction>{{"cid", {}, 7, "x"}}));
}

TEST(GroupReactionsReacting, ReactionsFarAheadAreRefused) {
    EXPECT_TRUE(GroupReactions::reacting({}, "bob", {thumbs}, now + GroupReactions::aheadMS, "a", now).has_value());
    EXPECT_FALSE(GroupReactions::reacting({}, "bob", {thumbs}, now + GroupReactions::aheadMS + 1, "a", now).has_value());
    // When the limit itself does not fit, nothing is too far ahead.
    const std::uint64_t late = std::numeric_limits<std::uint64_t>::max() - 5;
    // late plus aheadMS would wrap round to a small unsigned number, and a comparison with that
    // would refuse this reaction.
    EXPECT_TRUE(GroupReactions::reacting({}, "bob", {thumbs}, std::numeric_limits<std::uint64_t>::max(), "a", late)
                    .has_value());
}

TEST(GroupReactionsChips, CountsInOrderOfFirstUse) {
    const std::vector<GroupRecordReaction> reactions = {
        {"zed", {thumbs, heart}, 20, "1"},
        {"me", {heart, 0x41, thumbs}, 10, "2"},
        {"amy", {fire}, 20, "3"},
        {"bob", {}, 5, "4"},
        {"cid", {thumbs, thumbs}, 30, "5"},
    };
    // By time, then author: me (10), amy (20), zed (20), cid (30).
    const std::vector<ClassicReactionChip> expected = {{heart, 2, true}, {thumbs, 4, true}, {fire, 1, false}};
    EXPECT_EQ(GroupReactions::chips(reactions, "me"), expected);
    const std::vector<ClassicReactionChip> others = {{heart, 2, false}, {thumbs, 4, false}, {fire, 1, false}};
    EXPECT_EQ(GroupReactions::chips(reactions, "nobody"), others);
    EXPECT_TRUE(GroupReactions::chips({{"bob", {}, 5, "4"}}, "bob").empty());
}

TEST(GroupLook, AuthorColoursFollowTheLowerCasedLogin) {
    EXPECT_EQ(ClassicGroupLook::crc32("abc"), 0x352441C2u);
    EXPECT_EQ(ClassicGroupLook::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(ClassicGroupLook::crc32(""), 0u);
    // The CRC of abc ends in 0xC2, whose remainder by 8 is 2, so both spellings pick the colour at
    // index 2.
    EXPECT_EQ(ClassicGroupLook::authorColour("abc"), 0xF5D76Eu);
    EXPECT_EQ(ClassicGroupLook::authorColour("ABC"), 0xF5D76Eu);
    EXPECT_EQ(ClassicGroupLook::authorColour(""), ClassicGroupLook::colours[0]);
    // Lower-casing has to reach beyond ASCII, or these two spellings would hash differently.
    EXPECT_EQ(ClassicGroupLook::authorColour("ПЁТР"), ClassicGroupLook::authorColour("пётр"));
    EXPECT_EQ(ClassicGroupLook::authorColour("пётр"),
              ClassicGroupLook::colours[ClassicGroupLook::crc32("пётр") % 8]);
}

}  // namespace
}  // namespace qel
