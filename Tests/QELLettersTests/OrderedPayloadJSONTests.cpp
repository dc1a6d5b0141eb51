/*
 * Checks the JSON reader and writer as a pair: text is read into an ordered object and written
 * back with one space after each colon and comma, keeping member order. The remaining tests cover
 * input the reader must refuse and the escapes the writer must use.
 */
#include "QELLetters/OrderedPayloadJSON.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

std::string reencoded(std::string_view text) {
    OrderedPayloadJSON reader(bytesOf(text));
    return std::string(textOf(OrderedPayloadJSON::encode(reader.object())));
}

TEST(OrderedPayloadJSONTest, ReadsAndWritesBackInTheHouseForm) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"compact", R"({"k":"file","name":"a","size":12})", R"({"k": "file", "name": "a", "size": 12})"},
        {"repeated key keeps first place, last value", R"({"a":1,"b":2,"a":3})", R"({"a": 3, "b": 2})"},
        {"escaped key is the same key", R"({"k":1,"\u006b":2})", R"({"k": 2})"},
        {"escaped solidus", R"({"s":"a\/b"})", R"({"s": "a/b"})"},
        {"unicode escape", R"({"s":"\u00e9"})", "{\"s\": \"\xC3\xA9\"}"},
        {"numbers", R"({"a":2.50,"b":1e2,"c":-0,"d":12,"e":null})", R"({"a": 2.5, "b": 100.0, "c": 0, "d": 12, "e": null})"},
        {"words", R"({"t":true,"f":false})", R"({"t": true, "f": false})"},
        {"nested", "{\"o\" : { \"x\"  :  1 ,\"y\":[1,2 , [ ] ,{}]}}", R"({"o": {"x": 1, "y": [1, 2, [], {}]}})"},
        {"white space", " \t\n{ \"a\" : \"b\" }\r\n", R"({"a": "b"})"},
        {"text after the object", R"({"a":1} trailing)", R"({"a": 1})"},
        {"empty", "{}", "{}"},
        {"control escapes", R"({"s":"\t\u0001\""})", R"({"s": "\t\u0001\""})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reencoded(c.input), c.expected);
    }
}

TEST(OrderedPayloadJSONTest, GrammarFaultsAreRefused) {
    const char* cases[] = {
        R"({"a":1,})",     R"({"a":[1,]})", R"({"a" 1})",     R"({"a":[1 2]})", R"({"a":1)", R"({"a":"x)",
        R"({"a":})",       R"([1])",        "",               R"({"a":1e400})", R"({1:2})",  R"({"a":[1,2})",
        R"({"a":1 "b":2})", R"({,"a":1})",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        // Construction stands outside the expectation: the fault must be raised by object(), not
        // by the constructor. The list includes a number too large for a double, 1e400, and a root
        // that is an array.
        OrderedPayloadJSON reader(bytesOf(c));
        EXPECT_ANY_THROW(reader.object());
    }
    // The loop accepts any exception; this pins the type for a plain grammar fault.
    OrderedPayloadJSON trailingComma(bytesOf(R"({"a":1,})"));
    EXPECT_THROW(trailingComma.object(), OrderedPayloadJSON::ParseError);
}

TEST(OrderedPayloadJSONTest, QuotingEscapesOnlyWhatItMust) {
    EXPECT_EQ(textOf(OrderedPayloadJSON::quoted("\"\\\t\x01\xC3\xA9/\x7F")),
              "\"\\\"\\\\\\t\\u0001\xC3\xA9/\x7F\"");
    EXPECT_EQ(textOf(OrderedPayloadJSON::quoted(std::string("\b\f\n\r\x1f", 5))), "\"\\b\\f\\n\\r\\u001f\"");
    EXPECT_EQ(textOf(OrderedPayloadJSON::encode({})), "{}");
}

}  // namespace
}  // namespace qel
