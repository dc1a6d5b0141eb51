/*
 * Feeds JSON text as bytes to ReactionReader and checks what comes out: a list of members for an
 * object that is accepted, a ReactionRefusal with a fixed reason otherwise. Refusals go through
 * reasonOf, which turns the outcome into a string that a table row can name. Accepted text is
 * compared with trees that m, num and str build by hand. The depth argument counts open
 * containers, the outermost object being the first, so the same text can pass under one limit and
 * fail under the next smaller one.
 */
#include "QELClassicMessaging/Actions/Reactions/ReactionReader.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using namespace std::string_literals;
using Kind = ReactionValue::Kind;

// Copies by length and not up to a terminator, so a NUL inside the text reaches the reader as a
// byte like the others.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

ReactionScalars s(std::string_view ascii) { return ReactionReader::scalarsOf(ascii); }

// A text that is read gives "accepted", which equals no reason in the table, so one comparison
// covers both outcomes. Only ReactionRefusal is caught; an exception of another type leaves the
// function and fails the test.
std::string reasonOf(const std::string& text, std::size_t depth) {
    try {
        ReactionReader::document(bytes(text), depth);
    } catch (const ReactionRefusal& refusal) {
        return refusal.reason();
    }
    return "accepted";
}

struct RefusalCase {
    const char* name;
    // The row with a raw NUL needs the s suffix on its literal. Made from a plain literal, the
    // string would end at the NUL and test an unclosed string instead.
    std::string input;
    // Compared letter for letter, so the order of the reader's checks shows. \xE2 announces three
    // bytes: followed by \x41 alone it counts as cut by the end, while \xE2\x82\x41 has its three
    // bytes and is refused for the last one. In the same way 01 is not a faulty number: 0 ends the
    // number, and 1 stands where a comma or a bracket is due.
    std::string reason;
    // Rows that leave it out get 3. In TooDeep two objects and the first array use up the three
    // levels, and the second array is the fourth. With 0 even {} is refused.
    std::size_t depth = 3;
};

// Every reason of the reader, each from an input of its own.
const RefusalCase refusals[] = {
    {"OverlongLead", "\xC0\x80", "a byte that begins no UTF-8 sequence"},
    {"ContinuationAsLead", "{\"a\":\"\x80\"}", "a byte that begins no UTF-8 sequence"},
    {"LeadAboveF4", "\xF5\x80\x80\x80", "a byte that begins no UTF-8 sequence"},
    {"CutAtTheEnd", "{\"a\":\"\xE2\x82", "a UTF-8 sequence cut by the end"},
    {"CutBeforeBadContinuation", "\xE2\x41", "a UTF-8 sequence cut by the end"},
    {"EncodedSurrogate", "\xED\xA0\x80", "a byte that does not continue its UTF-8 sequence"},
    {"OverlongThree", "\xE0\x80\x80", "a byte that does not continue its UTF-8 sequence"},
    {"AboveMaxScalar", "\xF4\x90\x80\x80", "a byte that does not continue its UTF-8 sequence"},
    {"BadThirdByte", "\xE2\x82\x41", "a byte that does not continue its UTF-8 sequence"},
    {"Empty", "", "the input ends where a value is due"},
    {"OnlyWhite", " \t\r\n", "the input ends where a value is due"},
    {"EndAfterColon", "{\"a\":", "the input ends where a value is due"},
    {"EndAfterOpenArray", "{\"a\":[", "the input ends where a value is due"},
    {"EndAfterCommaInArray", "{\"a\":[1,", "the input ends where a value is due"},
    {"TooDeep", "{\"a\":{\"b\":[[1]]}}", "nested deeper than 3"},
    {"TooDeepEmpty", "{\"a\":{\"b\":[[]]}}", "nested deeper than 3"},
    {"DepthOne", "{\"a\":[]}", "nested deeper than 1", 1},
    {"DepthZero", "{}", "nested deeper than 0", 0},
    {"EndAfterValue", "{\"a\":1", "the input ends inside an object or an array"},
    {"EndAfterItem", "{\"a\":[1 ", "the input ends inside an object or an array"},
    {"WrongBracket", "{\"a\":1]", "neither a comma nor a closing bracket"},
    {"TwoValues", "{\"a\":1 2}", "neither a comma nor a closing bracket"},
    {"LeadingZero", "{\"a\":01}", "neither a comma nor a closing bracket"},
    {"KeyNotString", "{1:2}", "a key is due"},
    {"CommaBeforeBrace", "{\"a\":1,}", "a key is due"},
    {"BraceAtEnd", "{", "a key is due"},
    {"RepeatedKey", "{\"a\":1,\"a\":2}", "a key is repeated"},
    {"RepeatedEscapedKey", "{\"a\":1,\"\\u0061\":2}", "a key is repeated"},
    {"NoColon", "{\"a\" 1}", "a colon is due"},
    {"EndAfterKey", "{\"a\"", "a colon is due"},
    {"OpenString", "{\"a\":\"abc", "a string is not closed"},
    {"QuoteAtEnd", "{\"a\":\"", "a string is not closed"},
    {"BackslashAtEnd", "{\"a\":\"\\", "a backslash at the end of the input"},
    {"UnknownEscape", "{\"a\":\"\\x\"}", "no escape of JSON"},
    {"ShortHex", "{\"a\":\"\\u12\"}", "\\u wants four hex digits"},
    {"BadHex", "{\"a\":\"\\u12G4\"}", "\\u wants four hex digits"},
    {"BadHexOfLowHalf", "{\"a\":\"\\uD83D\\uDC4G\"}", "\\u wants four hex digits"},
    {"LowHalfAlone", "{\"a\":\"\\uDC4D\"}", "a low surrogate half alone"},
    {"HighHalfAlone", "{\"a\":\"\\uD83D\"}", "a high surrogate half without a low one"},
    {"HighHalfThenLetter", "{\"a\":\"\\uD83Dxxxxxx\"}", "a high surrogate half without a low one"},
    {"HighHalfThenNoHalf", "{\"a\":\"\\uD83D\\u0041\"}", "a high surrogate half without a low one"},
    {"HighHalfThenHigh", "{\"a\":\"\\uD83D\\uD83D\"}", "a high surrogate half without a low one"},
    {"RawTab", "{\"a\":\"\t\"}", "a raw control character in a string"},
    {"RawNul", "{\"a\":\"\0\"}"s, "a raw control character in a string"},
    {"LoneMinus", "{\"a\":-}", "a number without digits"},
    {"MinusLetter", "{\"a\":-x}", "a number without digits"},
    {"NoFraction", "{\"a\":1.}", "a fraction without digits"},
    {"NoExponent", "{\"a\":1e+}", "an exponent without digits"},
    {"NoExponentAtEnd", "{\"a\":1E", "an exponent without digits"},
    {"ThreeLettersOfTrue", "{\"a\":tru}", "a character that begins no value"},
    {"ThreeLettersOfNull", "{\"a\":nul", "a character that begins no value"},
    {"CommaBeforeBracket", "{\"a\":[1,]}", "a character that begins no value"},
    {"ByteOrderMark", "\xEF\xBB\xBF{}", "a character that begins no value"},
    {"Single", "{\"a\":'x'}", "a character that begins no value"},
    {"LetterAfterObject", "{} x", "something follows the object"},
    {"LetterAfterArray", "[]a", "something follows the object"},
    {"TwoObjects", "{}{}", "something follows the object"},
    {"Array", "[]", "the document is not an object"},
    {"String", "\"s\"", "the document is not an object"},
    {"Number", "1", "the document is not an object"},
    {"Literal", " true ", "the document is not an object"},
};

TEST(ReactionReader, RefusesWithItsReason) {
    for (const RefusalCase& c : refusals) {
        // The rows share one EXPECT line, so the trace is what tells which of them failed; the
        // loop goes on after a failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasonOf(c.input, c.depth), c.reason);
    }
}

// An object of thousands of keys is read whole, and a repeated key is
// found wherever it stands among them, also nested and spelled with an
// escape.
TEST(ReactionReader, ManyKeysAreReadAndARepeatAmongThemIsRefused) {
    // The keys are the numbers 0 to 6999 as text. The row that repeats "6999" relies on this
    // count: with fewer keys that name would be new and its text accepted.
    constexpr int kKeys = 7000;
    // Left without its closing brace, so that a use can append one more member, or nest the
    // object, before closing it.
    std::string many = "{";
    for (int k = 0; k < kKeys; ++k) many += (k ? ",\"" : "\"") + std::to_string(k) + "\":1";
    EXPECT_EQ(ReactionReader::document(bytes(many + "}"), 3).size(), static_cast<std::size_t>(kKeys));
    const struct {
        const char* name;
        std::string input;
    } repeats[] = {
        {"the first again at the end", many + ",\"0\":2}"},
        {"the last again at once", many + ",\"6999\":2}"},
        {"escaped", many + ",\"\\u0035\":2}"},
        {"in a nested object", "{\"n\":" + many + ",\"17\":[]}}"},
    };
    for (const auto& c : repeats) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasonOf(c.input, 3), "a key is repeated");
    }
    // The same keys in sibling objects are no repeat.
    EXPECT_EQ(reasonOf("{\"a\":" + many + "},\"b\":" + many + "}}", 3), "accepted");
}

ReactionMember m(std::string_view key, ReactionValue value) { return ReactionMember{s(key), std::move(value)}; }
// Built from the spelling and not from a computed value: -1.50e+3 is expected back with its sign,
// its trailing zero and its exponent.
ReactionValue num(std::string_view lexeme) { return ReactionValue::number(s(lexeme)); }
// Takes scalars instead of text, so a row can expect U+1F44D or a zero scalar directly.
ReactionValue str(ReactionScalars scalars) { return ReactionValue::string(std::move(scalars)); }

struct TreeCase {
    const char* name;
    std::string input;
    // A vector, so the comparison checks the order too: for {"z":1,"a":2} the member z has to come
    // first.
    std::vector<ReactionMember> expected;
};

TEST(ReactionReader, ReadsTrees) {
    const TreeCase cases[] = {
        {"Empty", "{}", {}},
        {"TrailingWhite", "{ }\n\n  \r\t", {}},
        {"DepthThree", "{\"a\":{\"b\":[1,2]}}",
         {m("a", ReactionValue::object({m("b", ReactionValue::array({num("1"), num("2")}))}))}},
        {"SameKeyInnerAndOuter", "{\"a\":{\"a\":1},\"b\":2}",
         {m("a", ReactionValue::object({m("a", num("1"))})), m("b", num("2"))}},
        {"SurrogatePair", "{\"e\":\"\\uD83D\\uDC4D\"}", {m("e", str({0x1F44D}))}},
        {"EscapedAndRawAlike", "{\"x\":\"\\u00e9\",\"y\":\"\xC3\xA9\"}", {m("x", str({0xE9})), m("y", str({0xE9}))}},
        {"Escapes", "{\"t\":\"\\t\\\"\\\\\\/\\b\\f\\n\\r\\u0000\"}",
         {m("t", str({0x09, 0x22, 0x5C, 0x2F, 0x08, 0x0C, 0x0A, 0x0D, 0x00}))}},
        {"NumbersKeepTheirText", "{\"a\":-0,\"b\":-1.50e+3,\"c\":12,\"d\":0E-0}",
         {m("a", num("-0")), m("b", num("-1.50e+3")), m("c", num("12")), m("d", num("0E-0"))}},
        {"Literals", "{\"a\":true,\"b\":false,\"c\":null}",
         {m("a", ReactionValue::named("true")), m("b", ReactionValue::named("false")),
          m("c", ReactionValue::named("null"))}},
        {"EmptyContainers", "{\"a\":[ ],\"b\":{ }}", {m("a", ReactionValue::array({})), m("b", ReactionValue::object({}))}},
        {"WhiteEverywhere", " {\t\"a\" :\r[ 1 , \"\" ]\n} ", {m("a", ReactionValue::array({num("1"), str({})}))}},
        {"MemberOrderKept", "{\"z\":1,\"a\":2}", {m("z", num("1")), m("a", num("2"))}},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReactionMember> read;
        // ASSERT ends the test at a refusal. Going on would compare a list that is still empty,
        // which is just what the rows for {} expect.
        ASSERT_NO_THROW(read = ReactionReader::document(bytes(c.input), 3));
        EXPECT_EQ(read, c.expected);
    }
}

TEST(ReactionReader, DepthIsBoundedOnTheHeap) {
    // Open containers sit on the reader's own stack, so a limit far deeper
    // than any call stack could recurse is still refused at its bound.
    const std::size_t levels = 200000;
    // The object around the arrays counts as well, so this text is 200001 levels deep, one more
    // than the limit it is given.
    const std::string deep = "{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
    EXPECT_EQ(reasonOf(deep, levels), "nested deeper than " + std::to_string(levels));
    // 2000 arrays and the object make 2001 levels: accepted at that limit, refused at one less.
    const std::string fits = "{\"a\":" + std::string(2000, '[') + std::string(2000, ']') + "}";
    EXPECT_EQ(reasonOf(fits, 2001), "accepted");
    EXPECT_EQ(reasonOf(fits, 2000), "nested deeper than 2000");
}

TEST(ReactionReader, DecodesUTF8) {
    // Decoding alone takes empty input as an empty list; it is document that refuses it, because a
    // value is due there.
    EXPECT_EQ(ReactionReader::scalars({}), ReactionScalars{});
    // Sequences of one, two, three and four bytes in a row, then F4 8F BF BF, the last scalar
    // there is. The next one up, F4 90 80 80, stands among the refusals.
    EXPECT_EQ(ReactionReader::scalars(bytes("a\xC3\xA9\xE2\x9D\xA4\xF0\x9F\x91\x8D\xF4\x8F\xBF\xBF")),
              (ReactionScalars{0x61, 0xE9, 0x2764, 0x1F44D, 0x10FFFF}));
}

}  // namespace
}  // namespace qel
