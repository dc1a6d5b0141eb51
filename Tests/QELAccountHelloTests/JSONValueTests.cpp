/*
 * Contrasts the two kinds of JSON value. The strict kind compares strings and keys by canonical
 * equivalence, while the greeting kind compares their bytes. The same two spellings of one
 * accented letter go through equality, insertion and lookup, and the expected results differ by
 * kind.
 */
#include "QELAccountHello/GreetingJSON.h"
#include "QELAccountHello/StrictJSON.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

constexpr const char* composedE = "\xc3\xa9";    // U+00E9
constexpr const char* decomposedE = "e\xcc\x81";  // e, U+0301

// A document must be an object at its top level, so the value is wrapped as member v and then
// taken out. The result is returned by value because members ends with this call.
StrictJSONValue parsed(const std::string& valueText) {
    const StrictJSONObject members = StrictJSON::object(bytesOf("{\"v\":" + valueText + "}"), 64);
    return *members.find("v");
}

TEST(StrictJSONValueEquality, FollowsCanonicalEquivalence) {
    struct Pair {
        const char* name;
        std::string left;
        std::string right;
        bool equal;
    };
    // Numbers are equal only when their texts are, so 1.0 differs from 1. Member order does not
    // count, but array order does.
    const Pair cases[] = {
        {"composed and decomposed strings", "\"" + std::string(composedE) + "\"",
         "\"" + std::string(decomposedE) + "\"", true},
        {"escaped and raw accent", "\"\\u00e9\"", "\"" + std::string(composedE) + "\"", true},
        {"Kelvin sign and K", "\"\\u212a\"", "\"K\"", true},
        {"different letters", "\"a\"", "\"b\"", false},
        {"accent and bare letter", "\"" + std::string(composedE) + "\"", "\"e\"", false},
        {"string and number", "\"1\"", "1", false},
        {"number texts differ", "1.0", "1", false},
        {"same number text", "-0", "-0", true},
        {"true and false", "true", "false", false},
        {"null and null", "null", "null", true},
        {"null and false", "null", "false", false},
        {"objects in other member order", "{\"a\":1,\"b\":[true]}", "{\"b\":[true],\"a\":1}", true},
        {"objects with equivalent keys", "{\"" + std::string(composedE) + "\":1}",
         "{\"" + std::string(decomposedE) + "\":1}", true},
        {"object with one more member", "{\"a\":1}", "{\"a\":1,\"b\":2}", false},
        {"objects with other values", "{\"a\":1}", "{\"a\":2}", false},
        {"arrays in other order", "[1,2]", "[2,1]", false},
        {"arrays of other length", "[1]", "[1,1]", false},
        {"empty array and empty object", "[]", "{}", false},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions are compared so that a one-sided check would show: with {"a":1} on the
        // left, each of its members is also in {"a":1,"b":2}, and only the size or the reverse
        // lookup tells them apart.
        EXPECT_EQ(parsed(c.left) == parsed(c.right), c.equal);
        EXPECT_EQ(parsed(c.right) == parsed(c.left), c.equal);
    }
}

TEST(GreetingJSONValueEquality, ComparesBytes) {
    using Value = GreetingJSON::Value;
    EXPECT_FALSE(Value::makeString(composedE) == Value::makeString(decomposedE));
    EXPECT_TRUE(Value::makeString(composedE) == Value::makeString(composedE));
    // Both objects hold a single null, so the spelling of the key is all that can make them
    // unequal.
    GreetingJSON::Object left;
    GreetingJSON::Object right;
    ASSERT_TRUE(left.insert(composedE, Value::makeNull()));
    ASSERT_TRUE(right.insert(decomposedE, Value::makeNull()));
    EXPECT_FALSE(left == right);
}

TEST(JSONObjectInsert, RefusesMatchingKeys) {
    StrictJSONObject strict;
    EXPECT_TRUE(strict.insert(composedE, StrictJSONValue::makeBool(true)));
    EXPECT_FALSE(strict.insert(decomposedE, StrictJSONValue::makeBool(false)));
    EXPECT_FALSE(strict.insert(composedE, StrictJSONValue::makeBool(false)));
    EXPECT_TRUE(strict.insert("e", StrictJSONValue::makeNull()));
    // Two of the four insertions were refused, which leaves the accented key and the bare e.
    ASSERT_EQ(strict.size(), 2U);
    // A refused insertion must not overwrite: the value is still the first one, true, even when
    // looked up by the other spelling.
    EXPECT_EQ(strict.find(decomposedE)->boolValue(), true);

    StrictJSONObject kelvin;
    EXPECT_TRUE(kelvin.insert("K", StrictJSONValue::makeNull()));
    EXPECT_FALSE(kelvin.insert("\xe2\x84\xaa", StrictJSONValue::makeNull()));

    GreetingJSON::Object bytes;
    EXPECT_TRUE(bytes.insert(composedE, GreetingJSON::Value::makeNull()));
    EXPECT_TRUE(bytes.insert(decomposedE, GreetingJSON::Value::makeNull()));
    // An exact repeat of the bytes is refused here too; only the canonical match is missing from
    // this kind.
    EXPECT_FALSE(bytes.insert(composedE, GreetingJSON::Value::makeNull()));
    EXPECT_EQ(bytes.size(), 2U);
}

}  // namespace
}  // namespace qel
