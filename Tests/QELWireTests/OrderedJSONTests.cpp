/*
 * Tests a JSON object type that keeps the order of its members and the exact bytes of their
 * values. A table of inputs drives parse and encode; later tests read members by kind, change them
 * with the set methods and remove, and compare the whole output text. Nested objects are taken out
 * as separate OrderedJSON values, so a change to one reaches the outer document when it is set
 * back. The last test watches memory being released through a hook in Secret, which its fixture
 * installs and clears.
 */
#include "QELWire/OrderedJSON.h"
#include "QELWire/Secret.h"
#include "WireErrorOf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qel {
namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string text(ByteView b) { return std::string(textOf(b)); }

// Puts depth objects inside each other around a 0, so depth 2 gives {"k":{"k":0}}. The tests use
// it to land exactly on a depth limit or one past it.
std::string nestedObjects(int depth) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += "{\"k\":";
    out += "0";
    out += std::string(static_cast<std::size_t>(depth), '}');
    return out;
}

struct ReadCase {
    const char* name;
    std::string input;
    bool accepted;
    std::string encoded;  // when accepted
    // The limit counts objects and arrays alike, the outer object included: {"a":[[1]]} needs 3
    // levels and is refused at 2.
    int depth = OrderedJSON::defaultDepth;
};

class OrderedJSONRead : public testing::TestWithParam<ReadCase> {};

// A refused input must throw WireError::format, and its encoded field is then ignored.
TEST_P(OrderedJSONRead, AcceptsOnlyTheGrammarAndWritesTheCompactForm) {
    const ReadCase& c = GetParam();
    if (!c.accepted) {
        test::expectFormat([&] { (void)OrderedJSON::parse(bytesOf(c.input), c.depth); });
        return;
    }
    const OrderedJSON object = OrderedJSON::parse(bytesOf(c.input), c.depth);
    EXPECT_EQ(text(object.encode()), c.encoded);
    // The compact form reads back to itself.
    EXPECT_EQ(text(OrderedJSON::parse(object.encode(), c.depth).encode()), c.encoded);
}

const ReadCase readCases[] = {
    {"Empty", "{}", true, "{}"},
    {"EmptyWithSpace", " \t\r\n{ }\n", true, "{}"},
    {"KeepsOrder", R"({"z":1,"a":2,"m":3})", true, R"({"z":1,"a":2,"m":3})"},
    {"DropsSpaceBetweenMembers", "{ \"a\" : 1 ,\n \"b\" :true }", true, R"({"a":1,"b":true})"},
    {"KeepsSpaceInsideValues", R"({"a":{ "x" : [ 1 , 2 ] },"b":"s p"})", true,
     R"({"a":{ "x" : [ 1 , 2 ] },"b":"s p"})"},
    {"KeepsNumberSpellings", R"({"a":-0,"b":1.50,"c":2E+3,"d":1e-7})", true, R"({"a":-0,"b":1.50,"c":2E+3,"d":1e-7})"},
    {"KeepsEscapes", R"({"\u0061b":"\/\u00e9\ud83d\ude00\n"})", true, R"({"\u0061b":"\/\u00e9\ud83d\ude00\n"})"},
    {"KeepsRawUnicode", "{\"\xd0\xba\":\"\xf0\x9f\x98\x80\"}", true, "{\"\xd0\xba\":\"\xf0\x9f\x98\x80\"}"},
    {"LiteralsAndNull", R"({"t":true,"f":false,"n":null})", true, R"({"t":true,"f":false,"n":null})"},
    {"DepthAtLimit", nestedObjects(3), true, nestedObjects(3), 3},
    {"DepthOverLimit", nestedObjects(4), false, "", 3},
    {"ArrayDepthOverLimit", R"({"a":[[1]]})", false, "", 2},
    {"DepthZero", "{}", false, "", 0},
    {"DepthOverSixtyFour", "{}", false, "", 65},
    {"NotAnObject", "[1]", false, ""},
    {"Scalar", "1", false, ""},
    {"EmptyInput", "", false, ""},
    {"TrailingText", R"({"a":1}x)", false, ""},
    {"TwoObjects", R"({}{})", false, ""},
    {"TrailingComma", R"({"a":1,})", false, ""},
    {"MissingColon", R"({"a" 1})", false, ""},
    {"BareKey", R"({a:1})", false, ""},
    {"SingleQuotes", R"({'a':1})", false, ""},
    {"Unterminated", R"({"a":1)", false, ""},
    {"UnterminatedString", R"({"a":"x})", false, ""},
    {"LeadingZero", R"({"a":01})", false, ""},
    {"PlusSign", R"({"a":+1})", false, ""},
    {"BareFraction", R"({"a":.5})", false, ""},
    {"EmptyExponent", R"({"a":1e})", false, ""},
    {"NaN", R"({"a":NaN})", false, ""},
    {"Capitalised", R"({"a":True})", false, ""},
    {"RawControlByte", "{\"a\":\"\x01\"}", false, ""},
    {"UnknownEscape", R"({"a":"\x41"})", false, ""},
    {"ShortUnicodeEscape", R"({"a":"\u41"})", false, ""},
    {"LoneHighSurrogate", R"({"a":"\ud83d"})", false, ""},
    {"LoneLowSurrogate", R"({"a":"\ude00"})", false, ""},
    {"BadEscapeInKey", R"({"\q":1})", false, ""},
    {"BadEscapeDeepInside", R"({"a":[{"b":"\q"}]})", false, ""},
    {"InvalidUTF8", "{\"a\":\"\xc3\x28\"}", false, ""},
    {"OverlongUTF8", "{\"a\":\"\xc0\xaf\"}", false, ""},
    {"EncodedSurrogate", "{\"a\":\"\xed\xa0\x80\"}", false, ""},
    {"ByteOrderMark", "\xef\xbb\xbf{}", false, ""},
    {"RepeatedKey", R"({"a":1,"b":2,"a":3})", false, ""},
    {"RepeatedAfterUnescaping", R"({"a":1,"\u0061":2})", false, ""},
    {"RepeatedKeyInANestedObject", R"({"a":[{"x":1,"y":2,"\u0078":2}]})", false, ""},
    {"SameKeyInSiblingObjects", R"({"a":{"x":1},"b":{"x":1}})", true, R"({"a":{"x":1},"b":{"x":1}})"},
};

// The name of a case becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OrderedJSONRead, testing::ValuesIn(readCases),
                         [](const testing::TestParamInfo<ReadCase>& c) { return std::string(c.param.name); });

TEST(OrderedJSON, ReadsMembersAndKinds) {
    const OrderedJSON o = OrderedJSON::parse(
        bytesOf(R"({"s":"a\"b","n":7,"t":true,"f":false,"z":null,"o":{"k":1},"l":[1]})"));
    ASSERT_EQ(o.size(), 7u);
    EXPECT_EQ(o.key(0), "s");
    // value gives the raw JSON bytes of a member, whereas string below gives the unescaped text
    // without its quotes.
    EXPECT_EQ(text(o.value(1)), "7");
    EXPECT_EQ(o.string("s"), "a\"b");
    EXPECT_EQ(o.string("n"), std::nullopt);
    EXPECT_EQ(o.boolean("t"), true);
    EXPECT_EQ(o.boolean("f"), false);
    // A member of another kind reads as no value rather than a default: null is not taken for
    // false.
    EXPECT_EQ(o.boolean("z"), std::nullopt);
    EXPECT_EQ(o.kind("z"), OrderedJSON::Kind::null);
    EXPECT_EQ(o.kind("l"), OrderedJSON::Kind::array);
    EXPECT_EQ(o.kind("n"), OrderedJSON::Kind::number);
    EXPECT_EQ(o.kind("missing"), std::nullopt);
    EXPECT_FALSE(o.object("l").has_value());
    ASSERT_TRUE(o.object("o").has_value());
    EXPECT_EQ(text(o.object("o")->value("k").value()), "1");
}

TEST(OrderedJSON, ReadsArrayElements) {
    const OrderedJSON o = OrderedJSON::parse(bytesOf(R"({"a":[ "x" , 1,{"k":[2]}, [] ,"\u0079"],"e":[ ],"s":"x"})"));
    const auto elements = o.array("a");
    ASSERT_TRUE(elements.has_value());
    std::vector<std::string> texts;
    for (ByteView e : *elements) texts.push_back(text(e));
    // Elements keep their raw bytes, quotes and escapes included; only the space around them is
    // gone. Unescaping is left to stringOf, which turns the last element into y.
    EXPECT_EQ(texts, (std::vector<std::string>{"\"x\"", "1", R"({"k":[2]})", "[]", R"("\u0079")"}));
    EXPECT_EQ(OrderedJSON::stringOf((*elements)[4]), "y");
    EXPECT_EQ(OrderedJSON::stringOf((*elements)[1]), std::nullopt);
    // An empty array is a value without elements, while a member of another kind or a missing one
    // gives no value.
    EXPECT_TRUE(o.array("e").value().empty());
    EXPECT_FALSE(o.array("s").has_value());
    EXPECT_FALSE(o.array("missing").has_value());
}

TEST(OrderedJSON, FindsKeysByTheirUnescapedText) {
    OrderedJSON o = OrderedJSON::parse(bytesOf(R"({"\u0061":1})"));
    EXPECT_TRUE(o.contains("a"));
    // The existing member is found by its unescaped key and keeps the key's spelling, so no second
    // "a" is appended.
    o.setInteger("a", 2);
    EXPECT_EQ(text(o.encode()), R"({"\u0061":2})");
}

TEST(OrderedJSON, SetReplacesInPlaceAndAppendsNewMembers) {
    OrderedJSON o = OrderedJSON::parse(bytesOf(R"({"a": 1 ,"b":[ 2 ],"c":"x"})"));
    o.setString("b", "new");
    o.setBoolean("d", true);
    // set takes ready JSON and keeps the spaces inside it, unlike setString, which does the
    // quoting itself.
    o.set("e", bytesOf(R"({ "kept" : 1 })"));
    EXPECT_EQ(text(o.encode()), R"({"a":1,"b":"new","c":"x","d":true,"e":{ "kept" : 1 }})");
    EXPECT_TRUE(o.remove("a"));
    EXPECT_FALSE(o.remove("a"));
    // Removal gave up the member's place, so setting the key again puts it at the end instead of
    // the front.
    o.setInteger("a", -5);
    EXPECT_EQ(text(o.encode()), R"({"b":"new","c":"x","d":true,"e":{ "kept" : 1 },"a":-5})");
}

TEST(OrderedJSON, QuotesNewKeysAndStrings) {
    OrderedJSON o;
    o.setString("q\"\\\n\x01", "\t\xd0\xba/");
    EXPECT_EQ(text(o.encode()), "{\"q\\\"\\\\\\n\\u0001\":\"\\t\xd0\xba/\"}");
    const OrderedJSON back = OrderedJSON::parse(o.encode());
    EXPECT_EQ(back.string("q\"\\\n\x01"), "\t\xd0\xba/");
}

TEST(OrderedJSON, RefusesBadValuesWithoutChangingAnything) {
    OrderedJSON o = OrderedJSON::parse(bytesOf(R"({"a":1})"), 2);
    // The limit is 2 and the object itself uses one level, so [[1]] and {"x":{}} go one too deep.
    // " 1" and "1 " fail because set wants exactly one value with no space around it.
    const std::vector<std::string> bad = {"", "{\"x\":1,\"x\":2}", " 1", "1 ", "1,2", "[[1]]", "{\"x\":{}}", "\"\\q\"", "tru", "\"\xff\""};
    for (const std::string& value : bad) {
        SCOPED_TRACE(value);
        test::expectFormat([&] { o.set("a", bytesOf(value)); });
    }
    test::expectFormat([&] { o.setString("a", "\xff"); });
    // A key with ill-formed UTF-8 is refused too, and no member is appended for it.
    test::expectFormat([&] { o.setBoolean("\xc0\xaf", true); });
    EXPECT_EQ(text(o.encode()), R"({"a":1})");
}

TEST(OrderedJSON, NestedObjectsAreReadWithTheRemainingDepth) {
    const OrderedJSON o = OrderedJSON::parse(bytesOf(nestedObjects(3)), 3);
    const std::optional<OrderedJSON> inner = o.object("k");
    ASSERT_TRUE(inner.has_value());
    // The outer object takes one of the 3 levels, which leaves 2 for the inner one.
    EXPECT_EQ(inner->maxDepth(), 2);
    OrderedJSON changed = inner->copy();
    // Two more levels inside changed would make 3 against its limit of 2; the single level set
    // next fits exactly.
    test::expectFormat([&] { changed.set("k", bytesOf(nestedObjects(2))); });
    changed.set("k", bytesOf(nestedObjects(1)));
    EXPECT_EQ(text(changed.encode()), nestedObjects(2));
}

// A vault-like document: other parts of the program own "groups", whose
// "tombs" lists are newest last, so their bytes must survive a change of
// another member, and so must the order of the whole document.
TEST(OrderedJSON, AVaultKeepsItsGroupsByteForByteThroughAContactChange) {
    // The spelling 1.0e3, the spaces around "extra", z before a and the unsorted tombs would all
    // give away a value that was decoded and written again.
    const std::string groups =
        R"({"g1":{"tombs":[{"id":"t3","at":30},{"id":"t1","at":10},{"id":"t2","at":20}],"name":"Дом"},)"
        R"("g0":{"tombs":[{"id":"u9","at":1.0e3},{"id":"u1","at":2}], "extra" : {"z":1,"a":2}}})";
    const std::string before = R"({"persona":{"login":"alice","k":"AAAA"},"groups":)" + groups +
                               R"(,"contacts":{"zed":{"fp":"f1","x-other":[3,1,2]},"bob":{"fp":"f2","contact":true}},)"
                               R"("saved_rev":41,"channels":["b","a"]})";
    OrderedJSON vault = OrderedJSON::parse(bytesOf(before));
    // contacts and entry are separate values, so the changes travel outwards: entry goes into
    // contacts first, then contacts into vault.
    OrderedJSON contacts = *vault.object("contacts");
    OrderedJSON entry = *contacts.object("zed");
    entry.setBoolean("contact", true);
    entry.setInteger("added", 1700000000);
    contacts.setObject("zed", entry);
    OrderedJSON fresh;
    fresh.setString("fp", "f3");
    contacts.setObject("carol", fresh);
    vault.setObject("contacts", contacts);

    const std::string after = text(vault.encode());
    const std::string expected = R"({"persona":{"login":"alice","k":"AAAA"},"groups":)" + groups +
                                 R"(,"contacts":{"zed":{"fp":"f1","x-other":[3,1,2],"contact":true,"added":1700000000},)"
                                 R"("bob":{"fp":"f2","contact":true},"carol":{"fp":"f3"}},"saved_rev":41,"channels":["b","a"]})";
    // zed keeps its place and its x-other member, with the new members behind it, and carol
    // follows bob as the newest contact.
    EXPECT_EQ(after, expected);
    EXPECT_NE(after.find(groups), std::string::npos);
    EXPECT_EQ(text(OrderedJSON::parse(bytesOf(after)).value("groups").value()), groups);
}

// Every released member buffer has been overwritten; the hook runs after
// the wipe and before the memory is freed.
class OrderedJSONWipe : public testing::Test {
protected:
    // Holds the length of each released buffer and whether it was all zeros. It is static because
    // the hook is a lambda without captures, which can't reach a fixture object.
    static inline std::vector<std::pair<std::size_t, bool>> released;
    void SetUp() override {
        released.clear();
        Secret::releaseHookForTesting() = [](const std::uint8_t* base, std::size_t length) {
            released.emplace_back(length, std::all_of(base, base + length, [](std::uint8_t b) { return b == 0; }));
        };
    }
    // The hook is not tied to the fixture, so without this it would go on recording during later
    // tests.
    void TearDown() override { Secret::releaseHookForTesting() = nullptr; }
    // True when at least one buffer of this length was released as zeros and no buffer recorded so
    // far held anything else.
    static bool wipedOnce(std::size_t length) {
        return std::count(released.begin(), released.end(), std::make_pair(length, true)) >= 1 &&
               std::none_of(released.begin(), released.end(), [](const auto& r) { return !r.second; });
    }
};

TEST_F(OrderedJSONWipe, WipesValuesWhenDestroyedReplacedOrRemoved) {
    // Each value has its own length, quotes included, so a recorded length tells which one was
    // released: 37 for the replaced, 19 for the removed and 29 for the one destroyed with the
    // object.
    const std::string first = "\"first-secret-value-of-37-bytes-long\"";
    const std::string second = "\"second-secret-of-29-bytes-x\"";
    const std::string third = "\"third-of-19-bytes\"";
    ASSERT_EQ(first.size(), 37u);
    ASSERT_EQ(second.size(), 29u);
    ASSERT_EQ(third.size(), 19u);
    {
        OrderedJSON o = OrderedJSON::parse(bytesOf("{\"a\":" + first + ",\"b\":" + third + "}"));
        o.set("a", bytesOf(second));
        EXPECT_TRUE(wipedOnce(37));
        EXPECT_TRUE(o.remove("b"));
        EXPECT_TRUE(wipedOnce(19));
    }
    // The replacement stays in the object until the block ends, so its final release can be seen
    // only from here.
    EXPECT_TRUE(wipedOnce(29));
}

}  // namespace
}  // namespace qel
