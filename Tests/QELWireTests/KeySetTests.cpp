#include "QELWire/KeySet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

ByteView view(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Adds every key in turn, numbered by position; the answer of each add.
std::vector<std::size_t> addAll(KeySet& set, const std::vector<std::string>& keys) {
    std::vector<std::size_t> answers;
    const auto keyOf = [&keys](std::size_t n) { return view(keys[n]); };
    for (std::size_t i = 0; i < keys.size(); ++i) answers.push_back(set.add(view(keys[i]), i, keyOf));
    return answers;
}

TEST(KeySet, TellsARepeatedKeyByTheNumberOfItsFirst) {
    constexpr std::size_t npos = KeySet::npos;
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::vector<std::size_t> answers;
    };
    std::vector<std::string> many;
    for (int k = 0; k < 100; ++k) many.push_back("k" + std::to_string(k));
    std::vector<std::size_t> manyAnswers(100, npos);
    many.push_back("k0");
    manyAnswers.push_back(0);
    many.push_back("k99");
    manyAnswers.push_back(99);
    many.push_back("k8");
    manyAnswers.push_back(8);
    const Case cases[] = {
        {"distinct", {"a", "b", "", "ab"}, {npos, npos, npos, npos}},
        {"the empty key twice", {"", "x", ""}, {npos, npos, 0}},
        {"a repeat among the first few", {"a", "b", "a", "b"}, {npos, npos, 0, 1}},
        {"a prefix is another key", {"abc", "ab", "abcd", "ab"}, {npos, npos, npos, 1}},
        {"repeats after the table grew", many, manyAnswers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeySet set;
        EXPECT_EQ(addAll(set, c.keys), c.answers);
        std::size_t distinct = 0;
        for (std::size_t a : c.answers) distinct += a == npos ? 1 : 0;
        EXPECT_EQ(set.size(), distinct);
        const auto keyOf = [&c](std::size_t n) { return view(c.keys[n]); };
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(set.find(view(c.keys[i]), keyOf), c.answers[i] == npos ? i : c.answers[i]);
        }
        EXPECT_EQ(set.find(view("not there"), keyOf), npos);
    }
}

// Keys chosen so that a hash under a fixed, known key puts them all in one
// slot of the table they would fill: under this process's own key they
// spread, and the work stays a small multiple of their number.
TEST(KeySet, KeysChosenToCollideUnderAKnownKeyDoNotCollideHere) {
    constexpr std::size_t kKeys = 2048;
    constexpr std::uint64_t mask = 8192 - 1;  // the table that holds 2048 keys
    std::vector<std::string> keys;
    for (std::uint64_t n = 0; keys.size() < kKeys; ++n) {
        std::string key = std::to_string(n);
        if ((KeySet::hash(view(key), 0, 0) & mask) == 0) keys.push_back(std::move(key));
    }
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(KeySet::hash(view(keys[i]), 0, 0) & mask, KeySet::hash(view(keys[0]), 0, 0) & mask);
    }
    KeySet set;
    for (std::size_t answer : addAll(set, keys)) ASSERT_EQ(answer, KeySet::npos);
    EXPECT_EQ(set.size(), kKeys);
    // All in one slot would take about kKeys² / 2 looks (two million).
    EXPECT_LT(set.probes(), 8 * kKeys);
}

TEST(KeySet, TheProcessKeyIsNotTheKnownOne) {
    for (const std::string text : {"", "a", "group", "0123456789abcdef"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(KeySet::hash(view(text)), KeySet::hash(view(text), 0, 0));
        EXPECT_EQ(KeySet::hash(view(text)), KeySet::hash(view(text)));
    }
    EXPECT_NE(KeySet::hash(view("a"), 0, 0), KeySet::hash(view("b"), 0, 0));
    EXPECT_NE(KeySet::hash(view("a"), 0, 0), KeySet::hash(view("a"), 1, 0));
}

}  // namespace
}  // namespace qel
