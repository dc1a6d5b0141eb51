/*
 * Checks which chats a typed query finds, given the chat's title, its login and the reader's
 * locale. Every case is one row of a table and goes through a single call to
 * ClassicChatSearch::matches, so a new rule needs only a new row. The cases cover blank queries,
 * the "@" prefix, letter case by locale, accents in both Unicode spellings and broken bytes.
 */
#include "QELChatUI/ChatList/ClassicChatSearch.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace qel {
namespace {

struct SearchCase {
    const char* name;
    std::string query;
    // Without a value only the login can match: "бабу" finds the title "Бабушка", but not the same
    // login with no title.
    std::optional<std::string> title;
    std::string peer;
    std::string locale;
    bool expected;
};

// Prints the case's name on failure, which keeps control characters and broken bytes from the
// queries out of the report.
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class ChatSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ChatSearch, Matches) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(ClassicChatSearch::matches(c.query, c.title, c.peer, c.locale), c.expected);
}

// A leading "@" ties the query to the start of the login: "@al" finds alice and "@li" does not,
// though "lic" without the sign matches inside it. In a title the sign is ordinary text, so "@al"
// also finds "Команда @alpha". Composed and decomposed accents are equal, but an accent is not
// dropped, ё is not е, and a full-width letter is not its plain form. A blank query, or a lone
// "@", matches whatever the chat is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatSearch,
    ::testing::Values(
        SearchCase{"EmptyQueryMatchesEverything", "", std::nullopt, "bob", "ru_RU", true},
        SearchCase{"BlankQueryMatchesEverything", " \t\n\r\u2028\u3000 ", std::nullopt, "bob", "ru_RU", true},
        SearchCase{"AtSignMatchesEveryLogin", "@", std::nullopt, "bob", "ru_RU", true},
        SearchCase{"AtSignWithSpacesMatchesEveryLogin", "  @ ", std::string("Мама"), "mom", "ru_RU", true},
        SearchCase{"LoginPrefixWithAt", "@al", std::nullopt, "alice", "ru_RU", true},
        SearchCase{"LoginInnerTextWithAtDoesNotMatch", "@li", std::nullopt, "alice", "ru_RU", false},
        SearchCase{"LoginInnerTextWithoutAtMatches", "lic", std::nullopt, "alice", "ru_RU", true},
        SearchCase{"AtPrefixAlsoFoundInTitle", "@al", std::string("Команда @alpha"), "zed", "ru_RU", true},
        SearchCase{"QueryIsTrimmed", "  ali \n", std::nullopt, "alice", "ru_RU", true},
        SearchCase{"LatinCapitalsMatchLowerCaseLogin", "ALI", std::nullopt, "alice", "ru_RU", true},
        SearchCase{"CyrillicCapitalsMatchTitle", "АЛИС", std::string("алиса"), "zed", "ru_RU", true},
        SearchCase{"LowerCaseQueryMatchesCapitalTitle", "мама", std::string("МАМА"), "zed", "ru_RU", true},
        SearchCase{"TitleOnlyMatch", "бабу", std::string("Бабушка"), "gran", "ru_RU", true},
        SearchCase{"NoTitleOnlyTheLogin", "бабу", std::nullopt, "gran", "ru_RU", false},
        SearchCase{"AccentedQueryDoesNotMatchPlainLetter", "é", std::string("cafe"), "zed", "fr_FR", false},
        SearchCase{"PlainQueryDoesNotMatchAccentedLetter", "cafe", std::string("café"), "zed", "fr_FR", false},
        SearchCase{"YoDoesNotFoldToYe", "ёлка", std::string("елка"), "zed", "ru_RU", false},
        SearchCase{"DecomposedQueryMatchesComposedTitle", "cafe\u0301", std::string("Caf\u00e9"), "zed", "fr_FR", true},
        SearchCase{"ComposedQueryMatchesDecomposedTitle", "CAF\u00c9", std::string("cafe\u0301"), "zed", "fr_FR", true},
        SearchCase{"WidthIsNotFolded", "\uff41", std::nullopt, "alice", "en_US", false},
        SearchCase{"TurkishDotlessILowerCase", "I", std::string("ılık"), "zed", "tr_TR", true},
        SearchCase{"EnglishCapitalIIsNotDotless", "I", std::string("ılık"), "zed", "en_US", false},
        SearchCase{"TurkishDottedCapitalMatchesI", "İz", std::string("iz"), "zed", "tr_TR", true},
        SearchCase{"EnglishDottedCapitalKeepsItsDot", "İz", std::string("iz"), "zed", "en_US", false},
        SearchCase{"DeveloperTitleAnyPart", "РАЗРАБ", std::string("Разработчик QEL"), "qel_developer", "ru_RU",
                   true},
        SearchCase{"DeveloperLoginWithAt", "@qel_dev", std::string("Разработчик QEL"), "qel_developer", "ru_RU",
                   true},
        SearchCase{"NothingInCommon", "zzz", std::string("Мама"), "mom", "ru_RU", false},
        SearchCase{"IllFormedBytesAreNotAnything", "\xff", std::string("alice"), "alice", "ru_RU", false}),
    [](const ::testing::TestParamInfo<SearchCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qel
