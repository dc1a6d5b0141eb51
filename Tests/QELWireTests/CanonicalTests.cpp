/*
 * Holds the canonical text format to its central rule: one value has exactly one encoding, and the
 * parser accepts nothing else. Parser tests re-encode what they accept and compare it byte for
 * byte; encoder tests refuse values whose text the parser would not take. The chain builders come
 * in pairs, one for text and one for values, so that both directions meet the same nesting limit.
 * Further tests cover secret members, value equality, the key rule and sorted sets.
 */
#include "QELWire/Canonical.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;
using SecretMembers = Canonical::SecretMembers;

std::string textOfBytes(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Gives depth opening marks and as many closing ones: depth 2 with square brackets is [[]].
std::string nested(std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

// An object chain {"k":{"k":...scalar}} with the scalar at `level`.
std::string objectChain(int level) {
    std::string text;
    for (int i = 0; i < level; ++i) text += "{\"k\":";
    text += "1";
    text += std::string(static_cast<std::size_t>(level), '}');
    return text;
}

// Builds from the inside out, wrapping the scalar once per round. Level 2 gives {"k":{"k":1}}, the
// value that objectChain(2) spells as text.
CanonicalValue objectChainValue(int level) {
    CanonicalValue v = 1;
    for (int i = 0; i < level; ++i) v = Object{{"k", v}};
    return v;
}

// Depth 1 is the empty array itself, so the loop starts at 1 and adds depth - 1 wrappers. The
// result matches nested(depth, '[', ']').
CanonicalValue arrayChainValue(int depth) {
    CanonicalValue v = Array{};
    for (int i = 1; i < depth; ++i) v = Array{v};
    return v;
}

// Only WireError is caught; an exception of another type escapes and fails the test by itself.
void expectFormat(const std::string& text) {
    try {
        (void)Canonical::parse(std::string_view(text));
        ADD_FAILURE() << "accepted: " << text;
    } catch (const WireError& e) {
        EXPECT_EQ(e, WireError::format);
    }
}

TEST(CanonicalParse, AcceptsCanonicalTextAndReencodesIt) {
    // The last two entries sit exactly on the depth limit. Counting the outermost value as level
    // 0, 33 nested arrays put the innermost at level 32, and objectChain(32) puts its scalar there
    // too. Keys go by byte value, so 1 (0x31) comes before _ (0x5f) and a (0x61), and a prefix
    // such as "b" comes before "ba".
    const std::vector<std::string> accepted = {
        "{\"a\":[1,\"x\"],\"b\":true}",
        "true", "false", "null", "0", "9007199254740991", "\"\"", "[]", "{}",
        "[[],{}]",
        "\"\\\"\\\\\"",
        "\"\xc3\xa9\"",              // é, two bytes as they are
        "\"\xe2\x80\xa8\"",          // U+2028 unescaped
        "\"\xf0\x9f\x98\x80\"",      // four-byte scalar
        "\"\xf4\x8f\xbf\xbf\"",      // U+10FFFF
        "\"\xef\xbf\xbf\"",
        "{\"a1\":1,\"a_\":2,\"aa\":3}",
        "{\"b\":1,\"ba\":2}",
        "{\"abcdefghijklmnopqrstuvwxyz012345\":null}",  // 32-byte key
        "[1,2,3,\"a b\"]",
        "{\"x\":{\"y\":[true,false,null]}}",
        nested(33, '[', ']'),
        objectChain(32),
    };
    for (const std::string& text : accepted) {
        SCOPED_TRACE(text);
        const CanonicalValue value = Canonical::parse(std::string_view(text));
        // Parsing alone would not show that the text is canonical; getting the same bytes back
        // does.
        EXPECT_EQ(textOfBytes(Canonical::encode(value)), text);
    }
}

TEST(CanonicalParse, RefusesEverythingElse) {
    // Many entries are valid JSON with a second spelling, such as the escapes for a line feed, a
    // letter or a slash: only the quote and the backslash may be escaped. Among the byte
    // sequences, c0 80 is an overlong NUL, ed a0 80 is the surrogate U+D800 and f4 90 80 80 is
    // U+110000, one past the last code point. The final two entries go one level beyond the
    // accepted depth.
    const std::vector<std::string> refused = {
        "",
        "{\"b\":true,\"a\":[1,\"x\"]}",          // members out of order
        "{\"a\": [1,\"x\"],\"b\":true}",         // space after a colon
        "{\"a\":[1,\"x\"],\"b\":true}\n",        // trailing line feed
        " true", "true ", "\xef\xbb\xbftrue",    // whitespace, byte order mark
        "{\"\":1}",                              // empty key
        "{\"abcdefghijklmnopqrstuvwxyz0123456\":1}",  // 33-byte key
        "{\"Op\":1}", "{\"o-p\":1}", "{\"o.p\":1}",
        "{\"a\":1,\"a\":2}",                     // repeated key
        "{\"a\\\\\":1}",                          // escaped byte in a key
        "9007199254740992", "-1", "01", "00", "1.0", "1e3", "+1",
        "00000000000000001", "12345678901234567",
        "\"\\n\"", "\"\\u0041\"", "\"\\/\"", "\"\\\"",
        "\"\t\"", "\"\x7f\"", "\"\x01\"",
        "\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
        "\"\xc3\"", "\"\xe2\x80\"", "\"\x80\"", "\"\xff\"", "\"\xf5\x80\x80\x80\"",
        "\"\xe0\x80\x80\"", "\"\xf0\x80\x80\x80\"",
        "\"abc",
        "[", "[1,]", "[,1]", "[1", "[1 ]", "[1,,2]",
        "{,}", "{\"a\":1,}", "{\"a\"}", "{\"a\":}", "{\"a\":1", "{", "{1:1}", "{\"a\"1}",
        "truex", "tru", "nul", "True", "NaN", "1]", "[]]", "{}}", "[][]",
        nested(34, '[', ']'),
        objectChain(33),
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        expectFormat(text);
    }
}

TEST(CanonicalParse, ReadsValuesOfEachKind) {
    const CanonicalValue v = Canonical::parse(std::string_view("{\"a\":[1,\"x\"],\"b\":true,\"c\":null,\"d\":\"q\\\"\"}"));
    // Guards the dereference on the next line, as the later pointer checks do for theirs.
    ASSERT_NE(v.objectValue(), nullptr);
    EXPECT_EQ(v.objectValue()->size(), 4u);
    ASSERT_NE(v["a"], nullptr);
    ASSERT_NE(v["a"]->arrayValue(), nullptr);
    // The optional is compared by content, so an empty one would fail here and not pass as zero.
    EXPECT_EQ((*v["a"]->arrayValue())[0].integerValue(), 1);
    EXPECT_EQ(*(*v["a"]->arrayValue())[1].stringValue(), "x");
    EXPECT_EQ(v["b"]->boolValue(), true);
    EXPECT_TRUE(v["c"]->isNull());
    EXPECT_EQ(*v["d"]->stringValue(), "q\"");
    // Lookup gives a null pointer both for an absent member and, on the next line, for a value
    // that is not an object, so it never throws in either case.
    EXPECT_EQ(v["missing"], nullptr);
    EXPECT_EQ((*v["a"])["a"], nullptr);  // not an object
    // Asking for the wrong kind converts nothing: true is not read as 1. The integer reader
    // answers with an empty optional and the string reader with a null pointer.
    EXPECT_FALSE(v["b"]->integerValue().has_value());
    EXPECT_EQ(v["b"]->stringValue(), nullptr);
}

TEST(CanonicalEncode, WritesTheOneEncoding) {
    struct Case {
        const char* name;
        CanonicalValue value;
        std::string text;
    };
    // Members are given out of order on purpose, since the encoder has to write them in byte order
    // of their keys. The two depth rows use the deepest values allowed, matching the limits of the
    // parser.
    const std::vector<Case> cases = {
        {"example", Object{{"b", true}, {"a", Array{1, "x"}}}, "{\"a\":[1,\"x\"],\"b\":true}"},
        {"quote and backslash", "\"\\", "\"\\\"\\\\\""},
        {"two-byte letter", "\xc3\xa9", "\"\xc3\xa9\""},
        {"zero", 0, "0"},
        {"largest", Canonical::maxInteger, "9007199254740991"},
        {"false", false, "false"},
        {"null", nullptr, "null"},
        {"empty array", Array{}, "[]"},
        {"empty object", Object{}, "{}"},
        {"byte order of keys", Object{{"aa", 3}, {"a_", 2}, {"a1", 1}, {"ba", 5}, {"b", 4}},
         "{\"a1\":1,\"a_\":2,\"aa\":3,\"b\":4,\"ba\":5}"},
        {"33 nested arrays", arrayChainValue(33), nested(33, '[', ']')},
        {"scalar at level 32", objectChainValue(32), objectChain(32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOfBytes(Canonical::encode(c.value)), c.text);
    }
    // Spells out the bytes: an opening quote, 5c 22 for the quote, 5c 5c for the backslash, and a
    // closing quote.
    EXPECT_EQ(Canonical::encode(CanonicalValue("\"\\")), (Bytes{0x22, 0x5c, 0x22, 0x5c, 0x5c, 0x22}));
}

TEST(CanonicalEncode, RefusesValuesWithoutAnEncoding) {
    struct Case {
        const char* name;
        CanonicalValue value;
    };
    // maxInteger is 9007199254740991, or 2^53 - 1, so adding one gives the first integer without
    // an encoding. The NUL row passes its length explicitly, because a plain literal would end
    // after the "a" and be valid.
    const std::vector<Case> cases = {
        {"too large", Canonical::maxInteger + 1},
        {"negative", -1},
        {"line feed", "a\nb"},
        {"tab", "\t"},
        {"delete", "\x7f"},
        {"nul", std::string("a\0b", 3)},
        {"empty key", Object{{"", 1}}},
        {"33-byte key", Object{{std::string(33, 'a'), 1}}},
        {"upper-case key", Object{{"Op", 1}}},
        {"dash key", Object{{"o-p", 1}}},
        {"dot key", Object{{"o.p", 1}}},
        {"34 nested arrays", arrayChainValue(34)},
        {"scalar at level 33", objectChainValue(33)},
        {"bad value deep inside", Array{1, Object{{"a", Array{"ok", "\x01"}}}}},
        // Bytes that are not UTF-8 would give a text the reader refuses.
        {"stray continuation byte", "a\x80"},
        {"byte ff", "\xff"},
        {"cut-short sequence", "\xc3"},
        {"overlong form", "\xc0\x80"},
        {"encoded surrogate", "\xed\xa0\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
        {"ill-formed member value", Object{{"a", "ok\xe2\x82"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)Canonical::encode(c.value);
            ADD_FAILURE() << "encoded";
        } catch (const WireError& e) {
            EXPECT_EQ(e, WireError::format);
        }
        // The appending form leaves what was there untouched.
        Bytes out = bytesOf("keep");
        // The deep row is the hard one: the array start, the 1 and the text "ok" all precede the
        // control byte, so an encoder that wrote straight into the buffer would leave a fragment
        // after "keep".
        EXPECT_THROW(Canonical::encode(c.value, out), WireError);
        EXPECT_EQ(out, bytesOf("keep"));
    }
}

// An object with secret members appends exactly what the same object with
// them as plain strings encodes to, and a refusal leaves the buffer as it was.
TEST(CanonicalEncode, WritesSecretMembersAmongTheOthers) {
    // The keys interleave: a, device and z are secret, b and login are not. Writing one group
    // after the other would break the key order.
    const Object members{{"b", CanonicalValue(Array{CanonicalValue(1)})}, {"login", CanonicalValue("alice")}};
    SecretMembers secrets;
    secrets["a"] = PlainString("first");
    secrets["device"] = PlainString("\"quoted\"");
    secrets["z"] = PlainString("");
    // The reference result: the same members in one ordinary object, with every secret copied in
    // as a plain string.
    Object plain = members;
    for (const auto& [key, text] : secrets) plain[key] = CanonicalValue(std::string_view(text));
    const Bytes expected = Canonical::encode(CanonicalValue(plain));
    // The leading x shows that the output is appended and does not replace what the buffer held.
    PlainBytes out{'x'};
    Canonical::encode(members, secrets, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "x" + std::string(textOf(expected)));
    // Spelled out as well, so that an error shared by both encoding forms cannot cancel out in the
    // comparison above.
    EXPECT_EQ(std::string(out.begin(), out.end()),
              R"(x{"a":"first","b":[1],"device":"\"quoted\"","login":"alice","z":""})");

    PlainBytes empty;
    // With no members of either sort the braces are still written.
    Canonical::encode({}, {}, empty);
    EXPECT_EQ(std::string(empty.begin(), empty.end()), "{}");

    struct Case {
        const char* name;
        Object members;
        const char* key;
        const char* text;
    };
    // A key present in both groups would have to appear twice in the text, which the format
    // forbids. Two rows put a member "a" before the secret "k": in one the secret is at fault, in
    // the other the member, so a refusal from either group is covered.
    const Case refused[] = {
        {"key in both", {{"k", CanonicalValue(1)}}, "k", "v"},
        {"secret key outside the rule", {}, "K", "v"},
        {"control byte", {}, "k", "a\x1f"},
        {"not UTF-8", {{"a", CanonicalValue(1)}}, "k", "\xc3"},
        {"member without an encoding", {{"a", CanonicalValue(-1)}}, "k", "v"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        SecretMembers one;
        one[c.key] = PlainString(c.text);
        PlainBytes kept{'x', 'y'};
        EXPECT_THROW(Canonical::encode(c.members, one, kept), WireError);
        // Holds for the secret form too: a refusal must not leave part of a secret in the caller's
        // buffer.
        EXPECT_EQ(kept, (PlainBytes{'x', 'y'}));
    }
}

TEST(CanonicalValueEquality, ComparesKindAndPayload) {
    // Both objects get the same members in opposite order, and insertion order must affect neither
    // equality nor encoding.
    Object first;
    first["b"] = true;
    first["a"] = Array{1, "x"};
    Object second;
    second["a"] = Array{1, "x"};
    second["b"] = true;
    EXPECT_EQ(CanonicalValue(first), CanonicalValue(second));
    EXPECT_EQ(Canonical::encode(first), Canonical::encode(second));

    // The single code point U+00E9 and the letter e followed by the combining accent U+0301 look
    // alike but differ in bytes, so they are different values.
    EXPECT_NE(CanonicalValue("\xc3\xa9"), CanonicalValue("e\xcc\x81"));  // no normalisation
    // Kinds are never converted for a comparison: 1 is not true, and 0 on the next line is not
    // null.
    EXPECT_NE(CanonicalValue(1), CanonicalValue(true));
    EXPECT_NE(CanonicalValue(0), CanonicalValue(nullptr));
    EXPECT_NE(CanonicalValue(Array{1, 2}), CanonicalValue(Array{2, 1}));
    EXPECT_NE(CanonicalValue(Array{1}), CanonicalValue(Array{1, 1}));
    EXPECT_NE(CanonicalValue(Object{{"a", 1}}), CanonicalValue(Object{{"a", 2}}));
    EXPECT_NE(CanonicalValue(Object{{"a", 1}}), CanonicalValue(Object{{"b", 1}}));
    EXPECT_EQ(CanonicalValue(), CanonicalValue(nullptr));
}

TEST(CanonicalKeys, FollowTheKeyRule) {
    struct Case {
        std::string key;
        bool isKey;
    };
    // A key is 1 to 32 bytes of lower-case letters, digits and underscores, and a digit may come
    // first. The last row gives its length explicitly so that the trailing NUL is part of the key.
    const std::vector<Case> cases = {
        {"a", true}, {"0", true}, {"_", true}, {"a1_z", true}, {std::string(32, 'z'), true},
        {"", false}, {std::string(33, 'z'), false}, {"Op", false}, {"o-p", false},
        {"o.p", false}, {"a b", false}, {"\xc3\xa9", false}, {std::string("a\0", 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Canonical::isKey(c.key), c.isKey);
    }
}

TEST(CanonicalSortedSet, IsStrictlyAscendingByBytes) {
    struct Case {
        const char* name;
        std::vector<Bytes> list;
        bool sorted;
    };
    // A repeat counts as unsorted, so a list that passes holds no duplicates. The row with 7f and
    // 80 catches comparison through signed bytes, where 80 would be -128 and come first. Lists of
    // no or one element have no pair to compare and pass.
    const std::vector<Case> cases = {
        {"ascending", {{0x01}, {0x02}}, true},
        {"descending", {{0x02}, {0x01}}, false},
        {"repeat", {{0x01}, {0x01}}, false},
        {"prefix first", {{0x01}, {0x01, 0x00}}, true},
        {"prefix last", {{0x01, 0x00}, {0x01}}, false},
        {"unsigned bytes", {{0x7f}, {0x80}}, true},
        {"empty", {}, true},
        {"one", {{0x05}}, true},
        {"three with a repeat at the end", {{0x01}, {0x02}, {0x02}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Canonical::isSortedSet(c.list), c.sorted);
    }
    // Strings follow the same byte order, which is also the order of object keys in the encoding.
    EXPECT_TRUE(Canonical::isSortedSet(std::vector<std::string>{"a1", "a_", "aa", "b", "ba"}));
    EXPECT_FALSE(Canonical::isSortedSet(std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace qel
