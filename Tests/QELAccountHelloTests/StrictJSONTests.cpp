/*
 * Pins down the grammar, decoding and limits of StrictJSON::object through tables of named texts.
 * One helper returns the parsed members and the other returns the error code of a refusal, and
 * most tests loop over their rows with a trace that names the failing one. Malformed text,
 * repeated keys and a broken depth limit are all expected to give the same code, invalidJSON. The
 * last test checks the error type itself.
 */
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/StrictJSON.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qel {
namespace {

// If the text is accepted, the test is marked as failed and invalidState is returned. No caller
// expects that code, so the caller's comparison fails as well and shows the row's trace.
GreetingError::Code refusal(std::string_view text, int maxDepth = StrictJSON::frameDepth) {
    try {
        StrictJSON::object(bytesOf(text), maxDepth);
    } catch (const GreetingError& error) {
        return error.code();
    }
    ADD_FAILURE() << "accepted";
    return GreetingError::Code::invalidState;
}

StrictJSONObject read(std::string_view text, int maxDepth = StrictJSON::frameDepth) {
    return StrictJSON::object(bytesOf(text), maxDepth);
}

// A count of 2 gives {"a":[[]]}. The enclosing object adds a level, so the text is count + 1
// levels deep.
std::string nestedArrays(int count) {
    return "{\"a\":" + std::string(static_cast<std::size_t>(count), '[') +
           std::string(static_cast<std::size_t>(count), ']') + "}";
}

// The views point at string literals, which live as long as the program. A view with an explicit
// length can also carry a NUL byte, where a plain C string would end.
struct Case {
    const char* name;
    std::string_view text;
};

TEST(StrictJSONObject, AcceptsWellFormedObjects) {
    // These rows mark the outer edge of what is allowed. Bytes 0x7F and U+2028 may stand raw in a
    // string, NUL may appear only as an escape, and a key has to be unique within its own object
    // only, so an "a" inside an "a" is fine.
    const Case cases[] = {
        {"empty", "{}"},
        {"empty with whitespace", " \t\r\n{ \t\r\n} \t\r\n"},
        {"whitespace around every token",
         " \t{ \r\n\"a\" \t:\n [ 1 ,\ttrue\r, null ,\"s\" ] ,\r\n \"b\"\t:\t{ \"c\" : false } } \n"},
        {"literals everywhere", "{\"t\":true,\"f\":false,\"n\":null,\"l\":[true,false,null,[null]]}"},
        {"raw 0x7F in a string", "{\"a\":\"x\x7fy\"}"},
        {"raw U+2028 in a string", "{\"a\":\"\xe2\x80\xa8\"}"},
        {"escaped NUL", "{\"a\":\"\\u0000\"}"},
        {"surrogate pair", "{\"a\":\"\\ud83d\\ude00\"}"},
        {"nested objects and arrays", "{\"a\":{\"b\":[{\"c\":[]},{}]},\"d\":[[],[[]]]}"},
        {"same key in different objects", "{\"a\":{\"a\":1},\"b\":{\"a\":2}}"},
        {"many distinct keys",
         "{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9,\"k10\":10}"},
        {"key prefix of another", "{\"a\":1,\"ab\":2,\"\":3}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(read(c.text));
    }
}

TEST(StrictJSONObject, RefusesMalformedInput) {
    // Space, tab, carriage return and line feed are the only whitespace, so form feed, vertical
    // tab and the no-break space are refused. Keys are compared after unescaping and by canonical
    // equivalence, at every depth. UTF-8 is checked even in strings nobody reads and after the
    // closing brace. The two rows with NUL give their lengths, 3 and 9 bytes, since the text would
    // otherwise be cut at the NUL.
    const Case cases[] = {
        {"empty input", ""},
        {"whitespace only", " \n"},
        {"lone brace", "{"},
        {"top-level array", "[]"},
        {"top-level number", "12"},
        {"top-level string", "\"a\""},
        {"top-level literal", "true"},
        {"text after the object", "{} x"},
        {"second object", "{}{}"},
        {"second object after whitespace", "{} {}"},
        {"form feed between tokens", "{\f}"},
        {"form feed before a value", "{\"a\":\f1}"},
        {"no-break space between tokens", "{\xc2\xa0}"},
        {"vertical tab", "{\v}"},
        {"NUL after the object", std::string_view("{}\0", 3)},
        {"comma only", "{,}"},
        {"comma before closing brace", "{\"a\":1,}"},
        {"missing colon", "{\"a\" 1}"},
        {"missing comma", "{\"a\":1 \"b\":2}"},
        {"bare key", "{a:1}"},
        {"single-quoted key", "{'a':1}"},
        {"number key", "{1:1}"},
        {"missing value", "{\"a\":}"},
        {"unclosed object", "{\"a\":1"},
        {"unclosed nested array", "{\"a\":[1}"},
        {"trailing comma in array", "{\"a\":[1,]}"},
        {"leading comma in array", "{\"a\":[,1]}"},
        {"missing comma in array", "{\"a\":[1 2]}"},
        {"colon in array", "{\"a\":[1:2]}"},
        {"repeated key", "{\"a\":1,\"a\":2}"},
        {"repeated key through an escape", "{\"a\":1,\"\\u0061\":2}"},
        {"repeated key among many", "{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,"
                                    "\"k9\":9,\"k3\":10}"},
        {"repeated key inside a nested object", "{\"a\":{\"b\":1,\"b\":1}}"},
        {"canonically equivalent keys", "{\"\xc3\xa9\":1,\"e\xcc\x81\":2}"},
        {"Kelvin sign beside K", "{\"K\":1,\"\xe2\x84\xaa\":2}"},
        {"canonically equivalent keys deeper", "{\"a\":[{\"\xc3\xa9\":1,\"e\\u0301\":2}]}"},
        {"number with leading zero", "{\"a\":01}"},
        {"number with plus", "{\"a\":+1}"},
        {"number starting with a dot", "{\"a\":.5}"},
        {"number ending with a dot", "{\"a\":1.}"},
        {"exponent without digits", "{\"a\":1e}"},
        {"exponent sign without digits", "{\"a\":1e+}"},
        {"lone minus", "{\"a\":-}"},
        {"minus then letter", "{\"a\":-a}"},
        {"negative leading zero", "{\"a\":-01}"},
        {"hex number", "{\"a\":0x10}"},
        {"NaN", "{\"a\":NaN}"},
        {"Infinity", "{\"a\":Infinity}"},
        {"raw tab in a string", "{\"a\":\"x\ty\"}"},
        {"raw line feed in a string", "{\"a\":\"x\ny\"}"},
        {"raw NUL in a string", std::string_view("{\"a\":\"\0\"}", 9)},
        {"unknown escape", "{\"a\":\"\\x41\"}"},
        {"escaped line feed byte", "{\"a\":\"\\\n\"}"},
        {"backslash as the last byte", "{\"a\":\"\\"},
        {"unterminated string", "{\"a\":\"abc"},
        {"short unicode escape", "{\"a\":\"\\u12\"}"},
        {"non-hex unicode escape", "{\"a\":\"\\u12G4\"}"},
        {"lone high surrogate", "{\"a\":\"\\ud800\"}"},
        {"lone low surrogate", "{\"a\":\"\\udc00\"}"},
        {"high surrogate before a letter", "{\"a\":\"\\ud800\\u0041\"}"},
        {"two high surrogates", "{\"a\":\"\\ud800\\ud800\"}"},
        {"invalid byte in an unused string", "{\"a\":\"\xff\"}"},
        {"invalid byte in a key", "{\"\xfe\":1}"},
        {"overlong NUL", "{\"a\":\"\xc0\x80\"}"},
        {"encoded surrogate", "{\"a\":\"\xed\xa0\x80\"}"},
        {"beyond U+10FFFF", "{\"a\":\"\xf4\x90\x80\x80\"}"},
        {"cut-short sequence at the end", "{\"a\":1}\xe2\x82"},
        {"stray continuation byte outside strings", "{\x80}"},
        {"lone invalid byte after a long ASCII run", "{\"aaaaaaaaaaaaaaaaaaaaaaaa\":\"bbbbbbbbbbbbbbbbbbbbbbbbbbb\xf8\"}"},
        {"truncated literal tru", "{\"a\":tru}"},
        {"truncated literal nul", "{\"a\":nul}"},
        {"capitalised literal", "{\"a\":True}"},
        {"literal with a tail", "{\"a\":truex}"},
        {"literal cut by the end", "{\"a\":fals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exact code matters: a text that ends too early, such as a lone brace, gives
        // invalidJSON and not truncated.
        EXPECT_EQ(refusal(c.text), GreetingError::Code::invalidJSON);
    }
}

TEST(StrictJSONObject, KeepsNumbersAsWritten) {
    // These would change if the reader converted them: 1.50 could lose its zero, -0 its sign and
    // 1E9 its form, and the last has more digits than a double can hold.
    const std::string_view literals[] = {"-0", "0", "0.5", "1E9", "1e-7", "12", "1.50", "2E+3", "-12.25e-03",
                                         "9007199254740993123456789"};
    for (const std::string_view literal : literals) {
        SCOPED_TRACE(std::string(literal));
        // The literal stands once before a comma and once before a closing bracket, so the end of
        // a number is found at both delimiters.
        const StrictJSONObject members = read("{\"n\":" + std::string(literal) + ",\"m\":[" + std::string(literal) + "]}");
        ASSERT_NE(members.find("n"), nullptr);
        const std::string* text = members.find("n")->numberText();
        // numberText gives nullptr for a value that is not a number, so the pointer is checked
        // before it is read. It points into the parsed value, and members stays alive for the
        // whole round.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(*text, literal);
        const StrictJSONValue::Array* list = members.find("m")->arrayValue();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->size(), 1U);
        EXPECT_EQ(*list->front().numberText(), literal);
    }
}

TEST(StrictJSONObject, DecodesStringEscapes) {
    struct Decoding {
        const char* name;
        std::string_view written;
        std::string_view decoded;
    };
    // The surrogate pair shows the arithmetic: 0xD83D gives 0x3D shifted left by 10 bits, or
    // 0xF400, 0xDE00 adds 0x200, and with 0x10000 the scalar is 0x1F600, four bytes in UTF-8. The
    // escaped NUL needs its explicit length 1, as the expected view would otherwise be empty.
    const Decoding cases[] = {
        {"plain", "abc", "abc"},
        {"accent escape", "\\u00e9", "\xc3\xa9"},
        {"upper-case hex", "\\u00C9", "\xc3\x89"},
        {"raw accent", "\xc3\xa9", "\xc3\xa9"},
        {"every short escape", "\\\"\\\\\\/\\b\\f\\n\\r\\t", "\"\\/\b\f\n\r\t"},
        {"escape between text", "a\\nb", "a\nb"},
        {"three-byte scalar", "\\u20ac", "\xe2\x82\xac"},
        {"surrogate pair", "\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
        {"escaped NUL", "\\u0000", std::string_view("\0", 1)},
        {"raw DEL", "\x7f", "\x7f"},
        {"empty", "", ""},
    };
    for (const Decoding& c : cases) {
        SCOPED_TRACE(c.name);
        const StrictJSONObject members = read("{\"s\":\"" + std::string(c.written) + "\"}");
        const std::string* text = members.find("s")->stringValue();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(*text, c.decoded);
    }
}

TEST(StrictJSONObject, ReadsMembersWithTheirKinds) {
    const StrictJSONObject members = read("{\"s\":\"x\",\"n\":-1.5,\"t\":true,\"f\":false,\"z\":null,"
                                          "\"a\":[1,\"2\"],\"o\":{\"k\":\"v\"},\"k\\u00e9y\":1}");
    ASSERT_EQ(members.size(), 8U);
    // Keys come back in the order they were written and already unescaped, so index 7 holds the
    // accented letter and not its escape.
    EXPECT_EQ(members.keys()[0], "s");
    EXPECT_EQ(members.keys()[7], "k\xc3\xa9y");
    EXPECT_EQ(*members.find("s")->stringValue(), "x");
    // An accessor for another kind does not throw: it gives nullptr, or nullopt for a bool. That
    // is how a false member stays distinct from a null one.
    EXPECT_EQ(members.find("s")->numberText(), nullptr);
    EXPECT_EQ(*members.find("n")->numberText(), "-1.5");
    EXPECT_EQ(members.find("t")->boolValue(), true);
    EXPECT_EQ(members.find("f")->boolValue(), false);
    EXPECT_TRUE(members.find("z")->isNull());
    EXPECT_EQ(members.find("z")->boolValue(), std::nullopt);
    EXPECT_EQ(members.find("a")->arrayValue()->size(), 2U);
    EXPECT_EQ(members.find("a")->arrayValue()->at(1).kind(), StrictJSONValue::Kind::string);
    EXPECT_EQ(*members.find("o")->member("k")->stringValue(), "v");
    EXPECT_EQ(members.find("o")->member("missing"), nullptr);
    // Asking a value that is not an object for a member gives nullptr, the same answer as for a
    // missing key.
    EXPECT_EQ(members.find("s")->member("k"), nullptr);
    EXPECT_EQ(members.find("missing"), nullptr);
    // Lookups by an equivalent spelling of a key find it.
    EXPECT_NE(members.find("ke\xcc\x81y"), nullptr);
}

TEST(StrictJSONObject, FindsSpecialBytesAtEveryOffsetOfLongStrings) {
    // The special byte moves through all 24 positions of a 24-byte string, the first and last
    // included. A scan that takes several bytes at a time would thus meet it in every place within
    // a block and in any remainder.
    for (std::size_t offset = 0; offset < 24; ++offset) {
        SCOPED_TRACE(offset);
        const std::string before(offset, 'a');
        const std::string after(23 - offset, 'b');
        EXPECT_EQ(refusal("{\"s\":\"" + before + "\t" + after + "\"}"), GreetingError::Code::invalidJSON);
        EXPECT_EQ(refusal("{\"s\":\"" + before + '\x01' + after + "\"}"), GreetingError::Code::invalidJSON);
        EXPECT_EQ(refusal("{\"s\":\"" + before + "\\q" + after + "\"}"), GreetingError::Code::invalidJSON);
        // The parsed object is a temporary that lives to the end of the full expression, so the
        // pointer from stringValue may be read here but must not be kept.
        EXPECT_EQ(*read("{\"s\":\"" + before + "\\n" + after + "\"}").find("s")->stringValue(),
                  before + "\n" + after);
        EXPECT_EQ(*read("{\"s\":\"" + before + "\\\"" + after + "\"}").find("s")->stringValue(),
                  before + "\"" + after);
        // Here the closing quote is the byte that moves. The first string has to end exactly
        // there, and the second member takes the rest.
        EXPECT_EQ(*read("{\"s\":\"" + before + "\",\"t\":\"" + after + "\"}").find("s")->stringValue(), before);
        // A non-ASCII letter anywhere in a long key still takes part in the
        // canonical comparison of keys.
        EXPECT_EQ(refusal("{\"" + before + "\xc3\xa9" + after + "\":1,\"" + before + "e\xcc\x81" + after + "\":2}"),
                  GreetingError::Code::invalidJSON);
    }
}

TEST(StrictJSONObject, BoundsNesting) {
    struct Depth {
        const char* name;
        // Owns its text, since several rows build theirs at run time and a view of such a
        // temporary would dangle.
        std::string text;
        int maxDepth;
        bool accepted;
    };
    const std::string flat = "{\"a\":1,\"b\":\"x\"}";
    // The outer object counts as level 1, so 31 arrays reach level 32 and one more is refused.
    // Empty containers take a level too, but scalars do not: {"a":[[1]]} fits in 3. The limit
    // itself has to lie in 1 to 64, and otherwise even {} is refused. The row with 100000 brackets
    // expects an ordinary refusal; recursion without a bound could exhaust the stack on it.
    const Depth cases[] = {
        {"31 arrays under the object at 32", nestedArrays(31), 32, true},
        {"32 arrays under the object at 32", nestedArrays(32), 32, false},
        {"63 arrays under the object at 64", nestedArrays(63), 64, true},
        {"64 arrays under the object at 64", nestedArrays(64), 64, false},
        {"flat object at 1", flat, 1, true},
        {"empty array at 1", "{\"a\":[]}", 1, false},
        {"empty object at 1", "{\"a\":{}}", 1, false},
        {"scalar at the deepest level", "{\"a\":[[1]]}", 3, true},
        {"nested objects at their limit", "{\"a\":{\"b\":{\"c\":null}}}", 3, true},
        {"nested objects past their limit", "{\"a\":{\"b\":{\"c\":{}}}}", 3, false},
        {"depth limit 0", "{}", 0, false},
        {"depth limit 65", "{}", 65, false},
        {"negative depth limit", "{}", -1, false},
        {"very deep input", "{\"a\":" + std::string(100000, '['), 64, false},
    };
    for (const Depth& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(read(c.text, c.maxDepth));
        } else {
            EXPECT_EQ(refusal(c.text, c.maxDepth), GreetingError::Code::invalidJSON);
        }
    }
}

TEST(GreetingErrorTest, RawValuesAreCaseNames) {
    const std::pair<GreetingError::Code, std::string_view> cases[] = {
        {GreetingError::Code::invalidState, "invalidState"},
        {GreetingError::Code::truncated, "truncated"},
        {GreetingError::Code::lineTooLong, "lineTooLong"},
        {GreetingError::Code::invalidJSON, "invalidJSON"},
        {GreetingError::Code::unsupportedGreeting, "unsupportedGreeting"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(rawValue(code), name);
        EXPECT_EQ(std::string_view(GreetingError(code).what()), name);
        // Two separately built errors are equal when their codes are, so equality does not depend
        // on the object's identity.
        EXPECT_EQ(GreetingError(code), GreetingError(code));
    }
    EXPECT_FALSE(GreetingError(GreetingError::Code::truncated) == GreetingError(GreetingError::Code::lineTooLong));
}

}  // namespace
}  // namespace qel
