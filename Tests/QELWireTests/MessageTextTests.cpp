/*
 * Checks when a message text is acceptable: it needs at least one character that is not blank and
 * at most 4000 Unicode scalars. The first test tries hasContent on blanks and near-blanks; the
 * second checks scalarCount and isAcceptable on the same text, so a wrong count and a wrong limit
 * show up separately.
 */
#include "QELWire/MessageText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += unit;
    return s;
}

TEST(MessageText, BlankTextHasNoContent) {
    struct Case {
        const char* name;
        std::string text;
        bool content;
    };
    // Blanks go beyond ASCII: U+00A0, U+3000, U+2028, U+2029 and U+0085 count as such, while a
    // zero-width joiner or an ill-formed byte counts as content. The literal before "b" is split
    // because \x1fb would be read as one hex escape.
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"spaces, tabs, line feeds", " \t\n \r\n\v\f", false},
        {"no-break and ideographic spaces", "\xc2\xa0\xe3\x80\x80\xc2\xa0", false},
        {"information separators", "\x1c\x1d\x1e\x1f", false},
        {"line and paragraph separators, NEL", "\xe2\x80\xa8\xe2\x80\xa9\xc2\x85", false},
        {"one letter", "a", true},
        {"letter between spaces", "  a  ", true},
        {"zero-width joiner", " \xe2\x80\x8d ", true},
        {"Cyrillic", "\xd0\xbf\xd1\x80\xd0\xb8", true},
        {"unit separator then letter", "\x1f" "b", true},
        {"other control", "\x01", true},
        {"ill-formed byte among blanks", " \xff ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageText::hasContent(c.text), c.content);
    }
}

TEST(MessageText, CapCountsScalars) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t scalars;
        bool acceptable;
    };
    const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";  // 5 scalars
    // Byte length does not matter: 4000 four-byte scalars take 16000 bytes and pass. 800 families
    // of 5 scalars make exactly 4000, so one more letter fails. Three spaces are far under the cap
    // yet refused for lack of content.
    const std::vector<Case> cases = {
        {"4000 letters", repeat("a", 4000), 4000, true},
        {"4001 letters", repeat("a", 4001), 4001, false},
        {"4000 Cyrillic letters", repeat("\xd0\xb6", 4000), 4000, true},
        {"4000 four-byte scalars", repeat("\xf0\x9f\x98\x80", 4000), 4000, true},
        {"one family emoji", family, 5, true},
        {"800 family emoji", repeat(family, 800), 4000, true},
        {"800 family emoji and a letter", repeat(family, 800) + "a", 4001, false},
        {"blank", "   ", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageText::scalarCount(c.text), c.scalars);
        EXPECT_EQ(MessageText::isAcceptable(c.text), c.acceptable);
    }
    EXPECT_EQ(MessageText::maxScalars, 4000u);
}

}  // namespace
}  // namespace qel
