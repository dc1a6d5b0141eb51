/*
 * Feeds short literal documents to GreetingJSON and checks which ones it accepts and how it tells
 * keys apart. One helper returns the members and the other reduces a refusal to a bool, so a test
 * states only its text and, where it matters, a depth limit. Keys count as equal when their
 * unescaped bytes match, with no Unicode normalisation.
 */
#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/GreetingJSON.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

GreetingJSON::Object readBytes(const std::string& text, int maxDepth = 64) {
    const Bytes input = bytesOf(text);
    GreetingJSON reader(input, maxDepth);
    GreetingJSON::Object members = reader.objectDocument();
    EXPECT_TRUE(reader.input().empty());
    return members;
}

// An acceptance and a GreetingError with another code both give false; an exception of another
// type escapes into the test.
bool refused(const std::string& text, int maxDepth = 64) {
    const Bytes input = bytesOf(text);
    try {
        GreetingJSON(input, maxDepth).objectDocument();
    } catch (const GreetingError& error) {
        return error.code() == GreetingError::Code::invalidJSON;
    }
    return false;
}

TEST(GreetingJSONReader, KeepsCanonicallyEquivalentKeysApart) {
    const GreetingJSON::Object members = readBytes("{\"\xc3\xa9\":1,\"e\xcc\x81\":2,\"\\u212a\":3,\"K\":4}");
    ASSERT_EQ(members.size(), 4U);
    EXPECT_EQ(*members.find("\xc3\xa9")->numberText(), "1");
    EXPECT_EQ(*members.find("e\xcc\x81")->numberText(), "2");
    EXPECT_EQ(*members.find("\xe2\x84\xaa")->numberText(), "3");
    EXPECT_EQ(*members.find("K")->numberText(), "4");
}

TEST(GreetingJSONReader, ComparesKeysAfterUnescaping) {
    EXPECT_TRUE(refused("{\"ab\":1,\"a\\u0062\":2}"));
    EXPECT_TRUE(refused("{\"\\u00e9\":1,\"\xc3\xa9\":2}"));
    const GreetingJSON::Object members = readBytes("{\"st\\u0061tus\":\"ok\"}");
    ASSERT_NE(members.find("status"), nullptr);
    EXPECT_EQ(*members.find("status")->stringValue(), "ok");
}

TEST(GreetingJSONReader, RefusesWhatTheStrictReaderRefuses) {
    const char* cases[] = {"", "[]", "{} {}", "{\"a\":01}", "{\"a\":\"\xff\"}", "{\"a\":1,}", "{\"a\":tru}"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(refused(text));
    }
}

TEST(GreetingJSONReader, RefusesDepthLimitsOutsideTheRange) {
    for (const int depth : {-5, 0, 65, 1000}) {
        SCOPED_TRACE(depth);
        EXPECT_TRUE(refused("{}", depth));
    }
    // The object takes one level and the arrays three: limit 4 fits exactly and 3 refuses.
    EXPECT_NO_THROW(readBytes("{\"a\":[[[]]]}", 4));
    EXPECT_TRUE(refused("{\"a\":[[[]]]}", 3));
}

}  // namespace
}  // namespace qel
