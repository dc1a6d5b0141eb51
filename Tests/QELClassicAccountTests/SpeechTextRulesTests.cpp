/*
 * Checks the rules that text must pass before it is spoken: clipping a message to a limit, the
 * size of one request, the splitting of long text into parts, and the form of voice names. A
 * rejection arrives as a thrown ClassicSpeakProblem, which a small helper turns into an optional
 * reason so that it can be compared in one line. Tables of cases run under a trace, so a failure
 * names its row. Cyrillic and flag inputs tell a count of scalars from a count of bytes, because
 * their UTF-8 forms are longer than one byte each.
 */
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakingText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace speaking = ClassicSpeaking;
using SpeakReason = ClassicSpeakProblem::Reason;

// An empty result means that nothing was thrown, so comparing it with a reason also fails when the
// expected rejection is absent. Exceptions of other types pass through and fail the test by
// themselves.
std::optional<SpeakReason> failureOf(auto work) {
    try {
        work();
    } catch (const ClassicSpeakProblem& problem) {
        return problem.reason();
    }
    return std::nullopt;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(SpeechTextRules, ClipsToTheLimit) {
    struct Case {
        const char* name;
        std::string text;
        long long limit;
        speaking::ClippedText expected;
    };
    const std::string five = repeated("ж", 5000);
    // Trimming happens before the cut and again after it: "ab cd" at limit 3 becomes "ab " and
    // then "ab". The rows with `five` show limits outside 1 to 100000 falling back to 5000: with
    // 5001 scalars, the added "z" is lost at 0, -1 and 100001 but survives at 100000.
    const std::vector<Case> cases = {
        {"cut", "  hello  ", 3, {"hel", true}},
        {"kept", "  hello  ", 10, {"hello", false}},
        {"trimmed again after the cut", "ab cd", 3, {"ab", true}},
        {"no-break space and ideographic space are blanks", "\u00A0\u3000x\u2028", 10, {"x", false}},
        {"limit 0 means 5000", five + "z", 0, {five, true}},
        {"limit -1 means 5000", five + "z", -1, {five, true}},
        {"limit 100001 means 5000", five + "z", 100001, {five, true}},
        {"limit 100000 is kept", five + "z", 100000, {five + "z", false}},
        {"scalars, not bytes", "жжж", 2, {"жж", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const speaking::ClippedText got = speaking::clippedMessage(c.text, c.limit);
        EXPECT_EQ(got.text, c.expected.text);
        EXPECT_EQ(got.truncated, c.expected.truncated);
    }
    // Text that trims to nothing is a thrown problem, not an empty result. The control character
    // \x1F counts as a blank here.
    EXPECT_EQ(failureOf([] { speaking::clippedMessage(" \n\r\t\x1F ", 10); }), SpeakReason::empty);
    EXPECT_EQ(failureOf([] { speaking::clippedMessage("", 10); }), SpeakReason::empty);
}

TEST(SpeechTextRules, OneRequestHoldsAThousandScalars) {
    const std::string thousand = repeated("я", 1000);
    // The blanks at both ends are trimmed before counting, so 1002 scalars pass here. The thousand
    // letters take 2000 bytes, which a byte limit of 1000 would refuse.
    EXPECT_EQ(speaking::spokenText("\n" + thousand + " "), thousand);
    // Unlike clippedMessage, spokenText refuses text over its limit instead of cutting it.
    EXPECT_EQ(failureOf([&] { speaking::spokenText(thousand + "я"); }), SpeakReason::tooLong);
    EXPECT_EQ(failureOf([] { speaking::spokenText("  "); }), SpeakReason::empty);
}

TEST(SpeechTextRules, Parts) {
    // Filling with ASCII keeps byte positions equal to scalar positions, so a mark's index and a
    // part's size() can be compared directly with the rules.
    const auto at = [](std::size_t length, std::vector<std::pair<std::size_t, char>> marks) {
        std::string text(length, 'a');
        for (const auto& [position, mark] : marks) text[position] = mark;
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> sizes;
    };
    // A sentence end stays with the part before it: a mark at index 700 gives 701, leaving 499 of
    // 1200. A blank is dropped at the cut: index 800 gives 800, leaving 399. Cut points count from
    // index 500 on, so the mark at 499 is passed over and the part runs to the full 1000.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"blank", " \n \x1C", {}},
        {"exactly a thousand", std::string(1000, 'a'), {1000}},
        {"a thousand and one without cut points", std::string(1001, 'a'), {1000, 1}},
        {"after the sentence end at 700", at(1200, {{700, '.'}}), {701, 499}},
        {"a sentence end at 499 is too early", at(1200, {{499, '.'}}), {1000, 200}},
        {"a sentence end at 500 is in the window", at(1200, {{500, '?'}}), {501, 699}},
        {"the sentence end wins over a later blank", at(1200, {{600, '!'}, {900, ' '}}), {601, 599}},
        {"before a blank, which is dropped", at(1200, {{800, ' '}}), {800, 399}},
        {"a blank at 500 keeps 500", at(1200, {{500, ' '}}), {500, 699}},
        {"three parts", std::string(2500, 'a'), {1000, 1000, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = speaking::parts(c.text);
        std::vector<std::size_t> sizes;
        for (const std::string& part : got) sizes.push_back(part.size());
        EXPECT_EQ(sizes, c.sizes);
        // Nothing but blanks is lost or repeated.
        const auto unblanked = [](std::string_view text) {
            std::string kept;
            for (const char ch : text) {
                if (ch != ' ' && ch != '\n' && ch != '\x1C') kept += ch;
            }
            return kept;
        };
        std::string joined;
        for (const std::string& part : got) joined += part;
        EXPECT_EQ(unblanked(joined), unblanked(c.text));
    }
    // A flag is two scalars and may fall apart between two parts.
    const std::string flag = "\U0001F1F7\U0001F1FA";
    // 999 letters and two scalars make 1001, one too many for a part. The cut falls between the
    // two scalars, so each half of the flag keeps its four UTF-8 bytes whole.
    const std::vector<std::string> split = speaking::parts(std::string(999, 'b') + flag);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0], std::string(999, 'b') + "\U0001F1F7");
    EXPECT_EQ(split[1], "\U0001F1FA");
}

TEST(SpeechTextRules, VoiceNames) {
    // The length limit is inclusive: 64 characters pass and 65 do not. Capitals, spaces and
    // Cyrillic letters are refused, not converted.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ru-irina_2.x", true},  {"ru-Irina_2.x", false}, {"ru irina", false}, {"ru-ирина", false},
        {"", false},             {std::string(64, 'v'), true}, {std::string(65, 'v'), false},
    };
    for (const auto& [voice, valid] : cases) {
        SCOPED_TRACE(voice);
        EXPECT_EQ(speaking::validVoice(voice), valid);
    }
}

}  // namespace
}  // namespace qel
