/*
 * Checks GroupJSON by parsing or building values and comparing what it writes, looks up, converts
 * or compares with literal expectations. Most checks are tables of rows run by one test body, so a
 * new case is usually a new row. The reading table feeds a parameterised test, giving each row its
 * own test; the number, edit and equality tables are looped over inside one test and name the row
 * through SCOPED_TRACE. Results are mostly compared as text in vaultForm, which keeps member order
 * and number spelling, so a reordered key or a rewritten number fails too.
 */
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace qel {
namespace {

using namespace std::string_literals;

// Repeats `open` and `close` around `inner` to build a text of known depth: nested(2, "[", "",
// "]") gives [[]]. When `inner` is itself a container it adds one level, so 63 wrapping objects
// around {} make 64 in all.
std::string nested(int depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// An object of twenty members k0...k19 whose k3 comes again at the end, so
// the repeated key is found through the hashed index of a large object.
std::string largeRepeated() {
    std::string text = "{";
    for (int i = 0; i < 20; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The loop leaves a comma after k19, so the repeated member follows directly. Its value is a
    // string where the first k3 held the number 3, which shows which of the two was kept.
    return text + "\"k3\":\"again\"}";
}

// The expected reading of largeRepeated(): k3 stays in its first place, between k2 and k4, but
// carries the later value, and nothing is added after k19.
std::string largeRepeatedRead() {
    std::string text = "{";
    for (int i = 0; i < 20; ++i) {
        if (i != 0) text += ",";
        text += "\"k" + std::to_string(i) + "\":" + (i == 3 ? "\"again\""s : std::to_string(i));
    }
    return text + "}";
}

// One parse and its outcome. The last two members have defaults, so a row states them only when it
// changes the depth limit or checks decoded bytes.
struct ReadCase {
    // Becomes the last part of the gtest name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    std::string name;
    std::string input;
    // The value read, written unsorted and compact; nothing for a refusal.
    std::optional<std::string> read;
    // Counts open containers, not values: a bare 5 passes at 0, [] needs 1 and [[]] needs 2.
    int limit = GroupJSON::depthLimit;
    // For a top-level string: its exact bytes.
    std::optional<std::string> bytes = std::nullopt;
};

// An empty optional in the `read` column means that parse must throw; it does not stand for a JSON
// null, which would be written as the text null.
const std::optional<std::string> fails = std::nullopt;

const ReadCase readCases[] = {
    // Input edges and the byte-order mark.
    {"Empty", "", fails},
    {"OnlySpace", " \t\r\n", fails},
    {"MarkAlone", "\xEF\xBB\xBF", fails},
    {"MarkThenObject", "\xEF\xBB\xBF{}", "{}"},
    {"MarkThenSpace", "\xEF\xBB\xBF \"x\"", "\"x\""},
    {"MarkAfterSpace", " \xEF\xBB\xBF{}", fails},
    {"MarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBF{}", fails},
    {"MarkCut", "\xEF\xBB{}", fails},
    // Objects, arrays and repeated keys.
    {"RepeatedKey", R"({"a":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
    {"RepeatedKeyEscaped", R"({"a":1,"b":2,"\u0061":[3]})", R"({"a":[3],"b":2})"},
    {"RepeatedKeyLarge", largeRepeated(), largeRepeatedRead()},
    {"KeysByBytesNotNormalised", "{\"\xC3\xA9\":1,\"e\xCC\x81\":2}", "{\"\xC3\xA9\":1,\"e\xCC\x81\":2}"},
    {"ArrayTrailingComma", "[1,]", fails},
    {"ObjectTrailingComma", R"({"a":1,})", fails},
    {"ObjectOnlyComma", "{,}", fails},
    {"ArrayLeadingComma", "[,1]", fails},
    {"MissingColon", R"({"a" 1})", fails},
    {"KeyNotString", "{a:1}", fails},
    {"UnclosedArray", "[1,2", fails},
    {"UnclosedObject", R"({"a":1)", fails},
    {"EmptyArraySpaced", "[ ]", "[]"},
    {"EmptyObjectSpaced", "{ }", "{}"},
    {"SpacesEverywhere", " { \"a\" : [ 1 , { } ] , \"b\" : null } ", R"({"a":[1,{}],"b":null})"},
    {"MismatchedClose", "[1}", fails},
    // Numbers keep their text.
    {"MinusZero", "-0", "-0"},
    {"Exponent", "1E+2", "1E+2"},
    {"TrailingZero", "1.50", "1.50"},
    {"ZeroFractionExponent", "0.0e0", "0.0e0"},
    {"NegativeExponent", "[-12.5E-3]", "[-12.5E-3]"},
    {"NaN", "[NaN]", "[NaN]"},
    {"Infinity", "Infinity", "Infinity"},
    {"MinusInfinity", R"({"x":-Infinity})", R"({"x":-Infinity})"},
    {"LowerNan", "nan", fails},
    {"LowerInf", "inf", fails},
    {"MinusNaN", "-NaN", fails},
    {"PlusInfinity", "+Infinity", fails},
    {"CutInfinity", "Infinit", fails},
    {"MinusInfinityCut", "-Inf", fails},
    {"LeadingZero", "01", fails},
    {"DotWithoutDigit", "1.", fails},
    {"DotInArray", "[1.]", fails},
    {"LeadingDot", ".5", fails},
    {"BareExponent", "1e", fails},
    {"SignedBareExponent", "1e+", fails},
    {"NumberThenLetter", "2x", fails},
    {"LoneMinus", "-", fails},
    {"PlusOne", "+1", fails},
    {"LeadingZeroInArray", "[00]", fails},
    // Strings and escapes.
    {"SurrogatePair", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\"", GroupJSON::depthLimit, "\xF0\x9F\x98\x80"},
    {"SurrogatePairUpperHex", R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
    {"LoneHigh", R"("\ud83d")", "\" \"", GroupJSON::depthLimit, " "},
    {"LoneLowThenText", R"("\ude00x")", "\" x\"", GroupJSON::depthLimit, " x"},
    {"HighThenOtherEscape", R"("\ud83d\u0041")", "\" A\"", GroupJSON::depthLimit, " A"},
    {"HighThenHighPair", R"("\ud83d\ud83d\ude00")", "\" \xF0\x9F\x98\x80\"", GroupJSON::depthLimit,
     " \xF0\x9F\x98\x80"},
    {"HighThenShortEscape", R"("\ud83d\u12")", fails},
    {"HighThenBadHex", R"("\ud83d\uzzzz")", fails},
    {"HighThenNewline", R"("\ud83d\n")", "\" \\n\"", GroupJSON::depthLimit, " \n"},
    {"RawTab", "\"a\tb\"", fails},
    {"RawLineFeed", "\"a\nb\"", fails},
    {"RawDelete", "\"\x7F\"", "\"\x7F\"", GroupJSON::depthLimit, "\x7F"},
    {"EscapedTab", R"("\t")", R"("\t")", GroupJSON::depthLimit, "\t"},
    {"EscapedNul", R"("a\u0000b")", R"("a\u0000b")", GroupJSON::depthLimit, "a\0b"s},
    {"SimpleEscapes", R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")", GroupJSON::depthLimit, "\"\\/\b\f\n\r\t"},
    {"NonASCIIEscape", R"("\u00e9\u0413")", "\"\xC3\xA9\xD0\x93\"", GroupJSON::depthLimit, "\xC3\xA9\xD0\x93"},
    {"UnknownEscape", R"("\x")", fails},
    {"ShortEscapeAtEnd", R"("\u12)", fails},
    {"Unterminated", "\"abc", fails},
    {"BackslashAtEnd", "\"abc\\", fails},
    {"SingleQuotes", "'a'", fails},
    // Bytes that are not UTF-8, anywhere.
    {"OverlongNulInString", "\"\xC0\x80\"", fails},
    {"OverlongNulOutside", "[1,\xC0\x80]", fails},
    {"EncodedSurrogateInString", "\"\xED\xA0\x80\"", fails},
    {"EncodedSurrogateInKey", "{\"\xED\xA0\x80\":1}", fails},
    {"AboveLastScalar", "\"\xF4\x90\x80\x80\"", fails},
    {"CutSequence", "\"\xE2\x82\"", fails},
    {"ValidMultibyte", "\"\xE2\x82\xAC\"", "\"\xE2\x82\xAC\""},
    // Depth.
    {"ArraysAtLimit", nested(64, "[", "", "]"), nested(64, "[", "", "]")},
    {"ArraysPastLimit", nested(65, "[", "", "]"), fails},
    {"ObjectsAtLimit", nested(63, R"({"a":)", "{}", "}"), nested(63, R"({"a":)", "{}", "}")},
    {"ObjectsPastLimit", nested(64, R"({"a":)", "{}", "}"), fails},
    {"ScalarAtZero", "5", "5", 0},
    {"ArrayAtZero", "[]", fails, 0},
    {"ArrayAtOne", "[]", "[]", 1},
    {"NestedAtOne", "[[]]", fails, 1},
    // Literals and white space.
    {"TwoValues", "true false", fails},
    {"SpacedTrue", " \r\n true \n", "true"},
    {"FormFeedSpace", "\ftrue", fails},
    {"ShortTrue", "tru", fails},
    {"CapitalTrue", "True", fails},
    {"NullThenLetter", "nullx", fails},
    {"TopString", R"("x")", R"("x")"},
    {"TopFalse", "false", "false"},
};

// Has no state of its own; it only ties the ReadCase parameter to the suite name.
class GroupJSONReading : public testing::TestWithParam<ReadCase> {};

TEST_P(GroupJSONReading, Reads) {
    const ReadCase& c = GetParam();
    // Refusals end here, because the lines below dereference `read`, which is empty for them.
    if (!c.read) {
        EXPECT_THROW(GroupJSON::parse(c.input, c.limit), GroupJSONError);
        return;
    }
    const GroupJSON value = GroupJSON::parse(c.input, c.limit);
    EXPECT_EQ(value.text(GroupJSON::vaultForm), *c.read);
    if (c.bytes) {
        // ASSERT rather than EXPECT, so that a value that is no string ends the test before the
        // null pointer is dereferenced.
        ASSERT_NE(value.stringValue(), nullptr);
        EXPECT_EQ(*value.stringValue(), *c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, GroupJSONReading, testing::ValuesIn(readCases),
                         [](const testing::TestParamInfo<ReadCase>& param) { return param.param.name; });

// The number 12 and the string "12" hold the same characters, so only the kind tells them apart.
// Infinity counts as a number, and a missing key gives a null pointer, unlike a key that is
// present with the value null.
TEST(GroupJSONReaderKinds, KeepsNumbersAndStringsApart) {
    const GroupJSON value = GroupJSON::parse(R"({"n":12,"s":"12","i":Infinity,"t":true,"z":null})");
    EXPECT_EQ(value["n"]->kind(), GroupJSON::Kind::number);
    EXPECT_EQ(*value["n"]->numberText(), "12");
    EXPECT_EQ(value["s"]->kind(), GroupJSON::Kind::string);
    EXPECT_EQ(value["i"]->kind(), GroupJSON::Kind::number);
    EXPECT_EQ(value["t"]->boolValue(), true);
    EXPECT_TRUE(value["z"]->isNull());
    EXPECT_EQ(value["missing"], nullptr);
}

// Numbers read back as integers and doubles.

struct NumberCase {
    // Handed to GroupJSON::number as it stands, without going through the parser.
    const char* text;
    // What integerValue gives: only texts of plain digits with an optional minus convert, so 1.0
    // and 1e3 give nothing.
    std::optional<std::int64_t> integer;
    // What integralValue gives: it also takes a fraction or exponent when the value is whole, so
    // 1e3 gives 1000 while 2.5 gives nothing.
    std::optional<std::int64_t> integral;
};

// Plain digits convert over the whole int64 range, and one past INT64_MAX gives nothing rather
// than wrapping or clamping. Texts with a fraction or exponent have a tighter bound:
// 8999999999999998.0 still converts, 9e15 does not.
const NumberCase numberCases[] = {
    {"12", 12, 12},
    {"-0", 0, 0},
    {"007", 7, 7},
    {"1.0", std::nullopt, 1},
    {"1e3", std::nullopt, 1000},
    {"-0.0", std::nullopt, 0},
    {"2.5", std::nullopt, std::nullopt},
    {"9e15", std::nullopt, std::nullopt},
    {"8999999999999999", 8999999999999999, 8999999999999999},
    {"8999999999999998.0", std::nullopt, 8999999999999998},
    {"9223372036854775807", INT64_MAX, INT64_MAX},
    {"-9223372036854775808", INT64_MIN, INT64_MIN},
    {"9223372036854775808", std::nullopt, std::nullopt},
    {"NaN", std::nullopt, std::nullopt},
    {"Infinity", std::nullopt, std::nullopt},
    {"-Infinity", std::nullopt, std::nullopt},
    {"1e400", std::nullopt, std::nullopt},
};

TEST(GroupJSONNumbers, IntegerAndIntegralValues) {
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(c.text);
        // 007 is no JSON text, but a number built by code may hold it.
        const GroupJSON value = GroupJSON::number(c.text);
        EXPECT_EQ(value.integerValue(), c.integer);
        EXPECT_EQ(value.integralValue(), c.integral);
    }
    // A string of digits is never coerced: all three conversions give nothing.
    const GroupJSON text = GroupJSON::parse(R"("12")");
    EXPECT_EQ(text.integerValue(), std::nullopt);
    EXPECT_EQ(text.integralValue(), std::nullopt);
    EXPECT_EQ(text.doubleValue(), std::nullopt);
}

TEST(GroupJSONNumbers, DoubleValues) {
    EXPECT_EQ(GroupJSON::parse("1.50").doubleValue(), 1.5);
    EXPECT_EQ(GroupJSON::parse("-12.5E-3").doubleValue(), -0.0125);
    // NaN compares unequal even to itself, so EXPECT_EQ could not pass here.
    EXPECT_TRUE(std::isnan(*GroupJSON::parse("NaN").doubleValue()));
    EXPECT_EQ(GroupJSON::parse("-Infinity").doubleValue(), -INFINITY);
    // Overflow gives infinity, not an empty result, while the integer conversions of the same text
    // give nothing.
    EXPECT_EQ(GroupJSON::parse("1e400").doubleValue(), INFINITY);
    // Underflow gives zero. Since -0.0 == 0.0, this does not pin down the sign.
    EXPECT_EQ(GroupJSON::parse("-1e-400").doubleValue(), 0.0);
    // Texts built by code convert only as a whole.
    EXPECT_EQ(GroupJSON::number(" 1").doubleValue(), std::nullopt);
    EXPECT_EQ(GroupJSON::number("1x").doubleValue(), std::nullopt);
    EXPECT_EQ(GroupJSON::number("").doubleValue(), std::nullopt);
    // C's strtod would read this as hexadecimal 16; only decimal notation may convert.
    EXPECT_EQ(GroupJSON::number("0x10").doubleValue(), std::nullopt);
    EXPECT_EQ(GroupJSON::integer(-42).integerValue(), -42);
}

// Lookups and edits.

TEST(GroupJSONAccess, LookupsTakeTheLastMember) {
    // Built by hand because parse folds repeated keys into one. object() keeps both "k" members,
    // and the lookup must find the later one, 2.
    GroupJSON::Fields fields;
    fields.push_back({"k", GroupJSON::integer(1)});
    fields.push_back({"o", GroupJSON::parse(R"({"x":1})")});
    fields.push_back({"k", GroupJSON::integer(2)});
    fields.push_back({"s", GroupJSON::string("text")});
    const GroupJSON value = GroupJSON::object(std::move(fields));
    EXPECT_EQ(value["k"]->integerValue(), 2);
    EXPECT_EQ(value.fields("o").size(), 1u);
    // member() of a string, of a missing key, and of a value that is no object.
    EXPECT_TRUE(value.member("s").isObject());
    EXPECT_TRUE(value.fields("s").empty());
    EXPECT_TRUE(value.fields("none").empty());
    const GroupJSON array = GroupJSON::parse(R"([{"o":{"x":1}}])");
    // A key lookup on an array gives null and does not search the objects inside it, though the
    // first element has an "o".
    EXPECT_EQ(array["o"], nullptr);
    EXPECT_TRUE(array.fields("o").empty());
    EXPECT_EQ(array.objectFields(), nullptr);
    EXPECT_EQ(array.arrayValue()->size(), 1u);
}

struct EditCase {
    const char* name;
    const char* input;
    bool set;  // setting "a" to 9, else removing "a"
    const char* result;
};

// A value that is no object is treated as an empty one by both edits: setting on [1,2] gives
// {"a":9}, and removing from the string "a" gives {}.
const EditCase editCases[] = {
    {"SetExistingKeepsPlace", R"({"b":1,"a":2,"c":3})", true, R"({"b":1,"a":9,"c":3})"},
    {"SetNewAppends", R"({"b":1})", true, R"({"b":1,"a":9})"},
    {"SetOnArray", "[1,2]", true, R"({"a":9})"},
    {"SetOnNull", "null", true, R"({"a":9})"},
    {"RemoveKeepsOrder", R"({"c":0,"a":1,"b":2})", false, R"({"c":0,"b":2})"},
    {"RemoveMissing", R"({"b":2})", false, R"({"b":2})"},
    {"RemoveOnString", R"("a")", false, "{}"},
};

TEST(GroupJSONAccess, SettingAndRemoving) {
    for (const EditCase& c : editCases) {
        SCOPED_TRACE(c.name);
        const GroupJSON value = GroupJSON::parse(c.input);
        // On an lvalue: a changed copy, the value itself untouched.
        const GroupJSON copied = c.set ? value.setting("a", GroupJSON::integer(9)) : value.removing("a");
        EXPECT_EQ(copied.text(GroupJSON::vaultForm), c.result);
        // Compared with a fresh parse of the input, so an edit that leaked from the copy into
        // `value` would show.
        EXPECT_EQ(value.text(GroupJSON::vaultForm), GroupJSON::parse(c.input).text(GroupJSON::vaultForm));
        // On an rvalue: the same result, edited in place.
        GroupJSON moved = GroupJSON::parse(c.input);
        // The result must be assigned back, since the edit may take the contents out of `moved`.
        moved = c.set ? std::move(moved).setting("a", GroupJSON::integer(9)) : std::move(moved).removing("a");
        EXPECT_EQ(moved.text(GroupJSON::vaultForm), c.result);
    }
}

// The object holds "a" twice, which only code can build, so the two edits can be told apart by how
// many members they touch.
TEST(GroupJSONAccess, EditsReachEveryMemberOfAKey) {
    GroupJSON::Fields fields;
    fields.push_back({"a", GroupJSON::integer(1)});
    fields.push_back({"b", GroupJSON::integer(2)});
    fields.push_back({"a", GroupJSON::integer(3)});
    const GroupJSON value = GroupJSON::object(std::move(fields));
    // setting changes the first, removing drops all.
    EXPECT_EQ(value.setting("a", GroupJSON::null()).text(GroupJSON::vaultForm), R"({"a":null,"b":2,"a":3})");
    EXPECT_EQ(value.removing("a").text(GroupJSON::vaultForm), R"({"b":2})");
    // The copy must keep both "a" members in their places and not fold them as parsing would.
    const GroupJSON copied = value.copy();
    EXPECT_EQ(copied.text(GroupJSON::vaultForm), value.text(GroupJSON::vaultForm));
}

// Equality.

struct EqualityCase {
    const char* name;
    std::string left;
    std::string right;
    // Expected of same(): member order is ignored at every depth, but strings and keys must match
    // byte for byte.
    bool same;
    // Expected of ==: member order counts, but canonically equivalent Unicode strings and keys are
    // equal.
    bool equal;
};

// Neither comparison implies the other: MemberOrder is same but not equal, while the composed and
// decomposed é are equal but not same. Both compare numbers by their text, so 1 and 1.0 differ,
// and both respect array order.
const EqualityCase equalityCases[] = {
    {"MemberOrder", R"({"a":1,"b":2})", R"({"b":2,"a":1})", true, false},
    {"ArrayOrder", "[1,2]", "[2,1]", false, false},
    {"OneAndOnePointZero", "1", "1.0", false, false},
    {"NumberAndString", "1", R"("1")", false, false},
    {"NestedMemberOrder", R"({"x":[{"a":1,"b":[true]}]})", R"({"x":[{"b":[true],"a":1}]})", true, false},
    {"MemberCount", R"({"a":1})", R"({"a":1,"b":2})", false, false},
    {"SameKeyDifferentValue", R"({"a":1,"b":2})", R"({"b":2,"a":3})", false, false},
    {"Identical", R"({"a":[null,false,"é"]})", R"({"a":[null,false,"é"]})", true, true},
    {"ComposedAndDecomposedString", "\"\xC3\xA9\"", "\"e\xCC\x81\"", false, true},
    {"ComposedAndDecomposedKey", "{\"\xC3\xA9\":1}", "{\"e\xCC\x81\":1}", false, true},
    {"SingletonToASCII", "\"\xCD\xBE\"", "\";\"", false, true},
    {"DifferentLetters", "\"\xC3\xA9\"", "\"\xC3\xA8\"", false, false},
    {"NullAndFalse", "null", "false", false, false},
};

// Each pair is compared in both directions, so a check that walks only the left side's members
// cannot pass by luck, as with MemberCount, where every left member is found on the right.
TEST(GroupJSONEquality, SameAndEqual) {
    for (const EqualityCase& c : equalityCases) {
        SCOPED_TRACE(c.name);
        const GroupJSON left = GroupJSON::parse(c.left);
        const GroupJSON right = GroupJSON::parse(c.right);
        EXPECT_EQ(left.same(right), c.same);
        EXPECT_EQ(right.same(left), c.same);
        EXPECT_EQ(left == right, c.equal);
        EXPECT_EQ(right == left, c.equal);
        EXPECT_TRUE(left.same(left));
        EXPECT_TRUE(left == left);
    }
}

// Forty members written as k0 to k39 and as k39 to k0, so almost no member can be matched by its
// position.
TEST(GroupJSONEquality, LargeObjectsIgnoreOrder) {
    std::string forward = "{";
    std::string backward = "{";
    for (int i = 0; i < 40; ++i) {
        forward += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        backward += (i ? ",\"k" : "\"k") + std::to_string(39 - i) + "\":" + std::to_string(39 - i);
    }
    const GroupJSON a = GroupJSON::parse(forward + "}");
    GroupJSON b = GroupJSON::parse(backward + "}");
    EXPECT_TRUE(a.same(b));
    EXPECT_FALSE(a == b);
    // Changes one value, k17 from 17 to 0, with the key set unchanged, so a comparison of keys or
    // counts alone would miss it. It comes last because it moves from `b`.
    EXPECT_FALSE(a.same(std::move(b).setting("k17", GroupJSON::integer(0))));
}

}  // namespace
}  // namespace qel
