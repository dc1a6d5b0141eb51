/*
 * Holds the wiping JSON reader to the behaviour of the nlohmann parser. The same texts go through
 * both, and they must agree on what is valid and on the value read, for the ordinary JSON type and
 * for one built on wiping strings and allocators. A separate test pins a case where the two differ
 * on purpose: a NUL byte after a complete value.
 */
#include "QELWire/PlainJSONReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace qel {
namespace {

using PlainJSON = nlohmann::basic_json<std::map, std::vector, PlainString, bool, std::int64_t, std::uint64_t, double,
                                       WipingAllocator>;

// The payload readers and the chat store read JSON through the wiping
// reader; it must accept and read exactly what the library's parser does.
TEST(PlainJSONReaderTest, ReadsWhatTheLibraryReads) {
    const std::string cases[] = {
        R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}})",
        R"({"k": 1, "k": 2})",
        "\xEF\xBB\xBF{\"bom\": 1}",
        "\xEF\xBB{}",
        R"("\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\")",
        R"("\ud83d")",
        R"("\udc00")",
        R"("\ud83d\u0041")",
        R"("\x")",
        "\"tab\there\"",
        "\"\xC3\xA9\"",
        "\"\xC3\"",
        "\"\xED\xA0\x80\"",
        "-0", "0", "01", "-", "1.", ".5", "1e", "1e+", "1E-2", "2.50",
        "9223372036854775807", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616",
        "1e308", "1e309", "-1e309", "1e-400", "-1e-400", "4.9e-324", "2e-324",
        "0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "0000000000000001",
        "123456789012345678901234567890e-400",
        "[1, 2,]", "{\"a\" 1}", "{\"a\": 1,}", "{1: 2}", "[", "]", "", " ", "nul", "truex", "[] []", " [1] \r\n",
        "{\"a\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
        "\xFF",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // With exceptions turned off the library marks bad input as discarded, which is matched
        // here against an empty optional.
        const nlohmann::json expected = nlohmann::json::parse(text, nullptr, false);
        const auto read = readPlainJSON<nlohmann::json>(text);
        ASSERT_EQ(read.has_value(), !expected.is_discarded());
        if (!read) continue;
        // Dumped text is compared because the library treats 1 and 1.0 as equal values, while
        // their dumps differ.
        EXPECT_EQ(read->dump(), expected.dump());
        const auto plain = readPlainJSON<PlainJSON>(text);
        ASSERT_TRUE(plain.has_value());
        // A dump escapes control characters, so no NUL can cut the text short at c_str().
        EXPECT_EQ(std::string(plain->dump().c_str()), expected.dump());
    }
}

TEST(PlainJSONReaderTest, RefusesANulByteTheLibraryTakesForTheEnd) {
    // The explicit length keeps the NUL and the stray bracket after it. The library stops at the
    // NUL and sees only "[1]".
    const std::string text("[1]\0[", 5);
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
    EXPECT_FALSE(readPlainJSON<nlohmann::json>(text));
}

}  // namespace
}  // namespace qel
