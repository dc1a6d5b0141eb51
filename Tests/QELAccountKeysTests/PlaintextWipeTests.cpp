#include "FreedMemory.h"
#include "TestSupport.h"

#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/ClassicPassword.h"
#include "QELAccountKeys/Phrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::FreedMemoryWatch;

class PlaintextWipe : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useSourceWordList(); }
};

// A recovery phrase is read, while freed memory is watched for the phrase
// as one text and for its longest word: what the readers hand out is kept
// until the watch ends, so any block seen holding either is a copy the
// reader released without wiping.
TEST_F(PlaintextWipe, PhraseReadersLeaveNoCopyBehind) {
    // A phrase with a word long enough to live on the heap in any string.
    const auto longestOf = [](const std::vector<std::string>& list) {
        return *std::max_element(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    };
    std::vector<std::string> words = ClassicPhrase::generate();
    for (int attempt = 0; attempt < 200 && longestOf(words).size() < 16; ++attempt) words = ClassicPhrase::generate();
    const std::string longest = longestOf(words);
    ASSERT_GE(longest.size(), 16u);
    std::string joined;
    for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
    const std::vector<std::string> typed = {joined};
    std::vector<std::vector<std::string>> normalized;
    std::vector<Bytes> entropies;
    const struct {
        const char* name;
        std::string pattern;
        std::function<void()> run;
    } cases[] = {
        {"normalising, whole phrase", joined, [&] { normalized.push_back(Phrase::normalize(typed)); }},
        {"entropy, whole phrase", joined, [&] { entropies.push_back(Phrase::entropy(typed)); }},
        {"entropy, one word", longest, [&] { entropies.push_back(Phrase::entropy(typed)); }},
        {"entropy of words, one word", longest, [&] { entropies.push_back(Phrase::entropy(words)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreedMemoryWatch watch(c.pattern);
        c.run();
        EXPECT_EQ(watch.stop(), 0u);
    }
    EXPECT_EQ(normalized.at(0), words);
    for (const Bytes& e : entropies) EXPECT_EQ(e, entropies.front());
    for (Bytes& e : entropies) Secret::wipe(e);
}

// The same for a password on its way to the key derivations.
TEST_F(PlaintextWipe, PasswordDerivationsLeaveNoCopyBehind) {
    const std::string password = "correct horse battery staple \xC3\xA9t\xC3\xA9";
    std::optional<PasswordKeys> keys;
    std::optional<ClassicPassword> classic;
    {
        FreedMemoryWatch watch(password);
        keys.emplace(PasswordKeys::derive("alice", password));
        EXPECT_EQ(watch.stop(), 0u);
    }
    {
        FreedMemoryWatch watch(password);
        classic.emplace("alice", password);
        EXPECT_EQ(watch.stop(), 0u);
    }
}

}  // namespace
}  // namespace qel
