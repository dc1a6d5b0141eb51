/*
 * Checks ReactionSet's constant tables and its lookups against literal values. One helper counts
 * unbroken runs, so that a table's shape is pinned along with its size; the other builds UTF-8
 * from code points, so that the cases can spell out a 0xFE0F that would be invisible in a literal.
 * The looped cases trace their name or value, so a failure points to its row; traced values print
 * in decimal, 0x1F44D as 128077. The tests share no changing state and need no order.
 */
#include "QELClassicMessaging/Actions/Reactions/ReactionSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace qel {
namespace {

// Runs of consecutive values in an ascending table.
std::size_t runs(const auto& table) {
    // The first value starts a run, and so does each value that is not one more than its
    // neighbour: {5, 6, 9} gives 2, an empty table 0. A repeated value would count as a new run
    // too.
    std::size_t n = 0;
    for (std::size_t k = 0; k < table.size(); ++k)
        if (k == 0 || table[k] != table[k - 1] + 1) ++n;
    return n;
}

// The size of each scalar picks one to four bytes: 0x2764 becomes E2 9D A4, 0x1F44D becomes F0 9F
// 91 8D. Surrogates and values above 0x10FFFF are not rejected here, so pass only real scalars.
std::string utf8(std::initializer_list<char32_t> scalars) {
    std::string out;
    for (char32_t c : scalars) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(ReactionSet, TablesHaveTheirCountsAndShapes) {
    const auto& points = ReactionSet::points;
    const auto& textDefault = ReactionSet::textDefault;
    EXPECT_EQ(points.size(), 1122u);
    // This count and the next split the table at 0x10000 and must add up to its size: 139 + 983 =
    // 1122.
    EXPECT_EQ(std::count_if(points.begin(), points.end(), [](std::uint32_t c) { return c < 0x10000; }), 139);
    EXPECT_EQ(std::count_if(points.begin(), points.end(), [](std::uint32_t c) { return c >= 0x10000; }), 983);
    EXPECT_EQ(runs(points), 141u);
    EXPECT_EQ(textDefault.size(), 164u);
    EXPECT_EQ(runs(textDefault), 97u);
    // Sorting alone lets equal neighbours pass; with the duplicate check below, the table is
    // strictly ascending.
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end()));
    EXPECT_EQ(std::adjacent_find(points.begin(), points.end()), points.end());
    EXPECT_EQ(points.front(), 0x231Au);
    EXPECT_EQ(points.back(), 0x1F9FFu);
    for (std::uint32_t c : textDefault) EXPECT_TRUE(ReactionSet::contains(c)) << std::hex << c;
    for (std::uint32_t c : ReactionSet::quick) EXPECT_TRUE(ReactionSet::contains(c)) << std::hex << c;
    for (std::uint32_t c : points) {
        EXPECT_NE(c, 0xFE0Fu);
        EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF);
        EXPECT_LE(c, 0x10FFFFu);
    }
}

TEST(ReactionSet, QuickKeepsItsOrder) {
    const std::array<std::uint32_t, 6> expected = {0x1F44D, 0x2764, 0x1F602, 0x1F62E, 0x1F622, 0x1F525};
    EXPECT_EQ(ReactionSet::quick, expected);
    EXPECT_FALSE(std::is_sorted(ReactionSet::quick.begin(), ReactionSet::quick.end()));
}

TEST(ReactionSet, Contains) {
    struct Case {
        std::uint32_t value;
        bool in;
    };
    // Several rows sit on edges: 0x2319 and 0x1FA00 lie just outside the first and last entries,
    // and 0x1F3CE just before a member.
    const Case cases[] = {
        {0x1F44D, true},  {0x2764, true},   {0x1F9FF, true},  {0x231A, true},    {0x231B, true},
        {0x1F3CF, true},  {0x1F3CE, false}, {0x263A, false},  {0xFE0F, false},   {0x1F3FB, false},
        {0x2319, false},  {0x1FA00, false}, {0x110000, false}, {0xFFFFFFFF, false}, {0x41, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ReactionSet::contains(c.value), c.in);
    }
}

TEST(ReactionSet, Typed) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::uint32_t> expected;
    };
    // Selectors are dropped on either side, then exactly one scalar of the set must remain.
    // IllFormed is 0x1F44D without its last byte.
    const Case cases[] = {
        {"HeartWithSelector", utf8({0x2764, 0xFE0F}), 0x2764},
        {"HeartAlone", utf8({0x2764}), 0x2764},
        {"SelectorBefore", utf8({0xFE0F, 0x1F44D, 0xFE0F}), 0x1F44D},
        {"SkinTone", utf8({0x1F44D, 0x1F3FB}), std::nullopt},
        {"TwoHearts", utf8({0x2764, 0x2764}), std::nullopt},
        {"Joined", utf8({0x1F468, 0x200D, 0x1F469}), std::nullopt},
        {"Empty", "", std::nullopt},
        {"LoneSelector", utf8({0xFE0F}), std::nullopt},
        {"OutsideTheSet", utf8({0x263A}), std::nullopt},
        {"Letter", "a", std::nullopt},
        {"IllFormed", "\xF0\x9F\x91", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReactionSet::typed(c.text), c.expected);
    }
}

TEST(ReactionSet, Shown) {
    struct Case {
        std::uint32_t value;
        std::string expected;
    };
    // Only some values gain a selector; the last two are no Unicode scalars and give empty text.
    const Case cases[] = {
        {0x2764, utf8({0x2764, 0xFE0F})},
        {0x1F44D, utf8({0x1F44D})},
        {0x1F6F3, utf8({0x1F6F3, 0xFE0F})},
        {0x263A, utf8({0x263A})},  // shown as it is, though no reaction
        {0x110000, ""},
        {0xD83D, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ReactionSet::shown(c.value), c.expected);
    }
}

}  // namespace
}  // namespace qel
