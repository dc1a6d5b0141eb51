/*
 * Checks recovery phrases from typed text to derived keys. Typed text is normalised into words,
 * the words are looked up in a fixed list of 1024, and twelve of them decode to entropy plus a
 * checksum. From that entropy and the login come the phrase keys and the registration proof, which
 * are recomputed here with literal labels. The word list is shared state that has to be set up
 * before any phrase is generated or read. The last fixture tests the list's loader on altered
 * copies of the file.
 */
#include "QELAccountKeys/Phrase.h"

#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/Detail/FileProtection.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "TestPaths.h"

namespace qel {
namespace {

using test::wireCode;

// The list is loaded once for the suite. valid() generates a single random phrase per process, so
// the tests share it, but it differs from run to run and no test may rely on particular words.
class Phrases : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useSourceWordList(); }
    static const PhraseWords::List& list() { return PhraseWords::words(); }
    static std::vector<std::string> valid() {
        static const std::vector<std::string> words = ClassicPhrase::generate();
        return words;
    }
};

// Works only for words made wholly of the letters in that range. The list has no ё, since its
// words are already normalised and normalising turns ё into е.
std::string upper(const std::string& word) {
    // Cyrillic а...я (U+0430...U+044F) to А...Я, two bytes each.
    std::string out = word;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        auto hi = static_cast<unsigned char>(out[i]);
        auto lo = static_cast<unsigned char>(out[i + 1]);
        // Joins five bits of the first byte and six of the second. For я, D1 8F gives 0x44F; less
        // 0x20 that is 0x42F, written back as D0 AF, which is Я.
        const unsigned code = ((hi & 0x1Fu) << 6) | (lo & 0x3Fu);
        const unsigned up = code - 0x20;
        out[i] = static_cast<char>(0xC0 | (up >> 6));
        out[i + 1] = static_cast<char>(0x80 | (up & 0x3F));
    }
    return out;
}

TEST_F(Phrases, ResourceIsTheHeldList) {
    const auto& words = list().words;
    ASSERT_EQ(words.size(), 1024u);
    // A set drops repeats, so an equal size proves that no word occurs twice. A repeated word
    // would have two indices and could not be decoded.
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), 1024u);
    for (const auto& w : words) {
        SCOPED_TRACE(w);
        // Every word is already in the normal form.
        EXPECT_EQ(Phrase::normalize({w}), std::vector<std::string>{w});
    }
    // Ties the digest constant to the file in the source tree, so neither can be changed without
    // the other.
    const Bytes file = detail::readFile(QEL_PHRASE_WORDS_FILE);
    EXPECT_EQ(Hex::encode(WireHash::sha256(file)), PhraseWords::digestHex);
}

TEST_F(Phrases, TypedFormsDecodeToTheSameEntropy) {
    const auto words = valid();
    const Bytes expected = Phrase::entropy(words);
    // Each of 1024 words carries 10 bits, so the first eleven give 110. Fourteen bytes hold 112,
    // which leaves the two lowest bits of the last byte zero; the twelfth word is the checksum.
    ASSERT_EQ(expected.size(), 14u);
    EXPECT_EQ(expected[13] & 0x03, 0);
    std::string oneText;
    std::string mixed;
    std::vector<std::string> shouted;
    for (std::size_t i = 0; i < words.size(); ++i) {
        oneText += (i ? " " : "") + words[i];
        // The separator rotates between a tab, a newline followed by the control character U+001F,
        // and the ideographic space U+3000. One also follows the last word, so trailing separators
        // are covered.
        mixed += words[i] + (i % 3 == 0 ? "\t" : i % 3 == 1 ? "\n\x1F" : "\xE3\x80\x80");
        shouted.push_back(upper(words[i]));
    }
    struct Case {
        const char* name;
        std::vector<std::string> typed;
    };
    // How the words are spread over the texts must not matter. In the last row the first text
    // holds two words with extra spaces, and the second starts at the third word: the offset skips
    // two words and the two spaces after them.
    const Case cases[] = {
        {"one text", {oneText}},
        {"tabs, line ends, separators", {mixed}},
        {"upper case", shouted},
        {"split inside texts", {"  " + words[0] + "  " + words[1], oneText.substr(words[0].size() + words[1].size() + 2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Phrase::entropy(c.typed), expected);
    }
}

TEST_F(Phrases, YoReadsAsYe) {
    // The input is "Ёж ёж"; both words become "еж", so capital and small ё are covered.
    EXPECT_EQ(Phrase::normalize({"\xD0\x81\xD0\xB6 \xD1\x91\xD0\xB6"}),
              (std::vector<std::string>{"\xD0\xB5\xD0\xB6", "\xD0\xB5\xD0\xB6"}));
    // е followed by a combining diaeresis composes to ё first.
    EXPECT_EQ(Phrase::normalize({"\xD0\xB5\xCC\x88"}), std::vector<std::string>{"\xD0\xB5"});
}

TEST_F(Phrases, Refusals) {
    const auto words = valid();
    // Returns nothing when the phrase is accepted. An exception of another type is not caught here
    // and fails the test.
    auto kindOf = [](const std::vector<std::string>& typed) -> std::optional<PhraseError> {
        try {
            Phrase::entropy(typed);
        } catch (const PhraseError& e) {
            return e;
        }
        return std::nullopt;
    };
    std::vector<std::string> eleven(words.begin(), words.end() - 1);
    std::vector<std::string> thirteen = words;
    thirteen.push_back(words[0]);
    EXPECT_EQ(kindOf(eleven), PhraseError(PhraseError::Kind::count));
    EXPECT_EQ(kindOf(thirteen), PhraseError(PhraseError::Kind::count));
    // Twelve empty or blank texts contain no words, so it is the words found that are counted, not
    // the entries of the vector.
    EXPECT_EQ(kindOf(std::vector<std::string>(12, "")), PhraseError(PhraseError::Kind::count));
    EXPECT_EQ(kindOf(std::vector<std::string>(12, " \t")), PhraseError(PhraseError::Kind::count));

    std::vector<std::string> unknown = words;
    unknown[4] = "qwerty";
    const auto wordError = kindOf(unknown);
    ASSERT_TRUE(wordError.has_value());
    // The index counts from zero and number() from one, so index 4 is shown to the user as word 5.
    EXPECT_EQ(*wordError, PhraseError(PhraseError::Kind::word, 4));
    EXPECT_EQ(wordError->number(), 5);
    EXPECT_EQ(wordError->message(), "Слова нет в списке: слово № 5");
    EXPECT_EQ(wordError->description(), "PhraseError(word, 4)");

    // Some pair of the first eleven swaps to a wrong checksum.
    int checksumRefusals = 0;
    // Stops before the twelfth word, so that only the entropy changes and the checksum word stays
    // in place.
    for (std::size_t i = 0; i + 1 < 11; ++i) {
        // Swapping equal words would leave the phrase valid.
        if (words[i] == words[i + 1]) continue;
        std::vector<std::string> swapped = words;
        std::swap(swapped[i], swapped[i + 1]);
        const auto e = kindOf(swapped);
        // A swap may be accepted by chance, as a 10-bit checksum has only 1024 values. That is why
        // one refusal is enough, while each refusal must be of the checksum kind.
        if (e) {
            EXPECT_EQ(*e, PhraseError(PhraseError::Kind::checksum));
            ++checksumRefusals;
        }
    }
    EXPECT_GT(checksumRefusals, 0);
    std::vector<std::string> wrongLast = words;
    const int last = list().index.at(words[11]);
    // Takes the next word in the list, with index 1023 wrapping to 0. The first eleven words are
    // unchanged, so the expected checksum is too, and a different last word is certain to be
    // refused.
    wrongLast[11] = list().words[static_cast<std::size_t>((last + 1) % 1024)];
    EXPECT_EQ(kindOf(wrongLast), PhraseError(PhraseError::Kind::checksum));
}

// Bytes that are not well-formed UTF-8 are refused as such, before any
// word is looked up, wherever they stand in the phrase.
TEST_F(Phrases, IllFormedTextIsRefused) {
    const auto words = valid();
    // In order: a byte that never occurs in UTF-8, a sequence cut short, an overlong form, a
    // surrogate (U+D800) and a code point above U+10FFFF.
    const std::string bad[] = {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
    for (const std::string& b : bad) {
        // The last word is tried as well as the first, so a reader that checks only the start of
        // the phrase would fail.
        for (const std::size_t at : {std::size_t{0}, std::size_t{11}}) {
            SCOPED_TRACE(at);
            std::vector<std::string> typed = words;
            typed[at] += b;
            EXPECT_EQ(wireCode([&] { Phrase::normalize(typed); }), "format");
            EXPECT_EQ(wireCode([&] { Phrase::entropy(typed); }), "format");
            EXPECT_EQ(wireCode([&] { PhraseKeys::derive("alice", typed); }), "format");
        }
    }
}

TEST(PhraseErrorText, MessagesAndDescriptions) {
    EXPECT_EQ(PhraseError(PhraseError::Kind::checksum).description(), "PhraseError(checksum)");
    EXPECT_EQ(PhraseError(PhraseError::Kind::count).message(), "Фраза восстановления состоит из 12 слов");
    EXPECT_EQ(PhraseError(PhraseError::Kind::checksum).message(), "Фраза не сходится: проверьте слова и их порядок");
    // Without an index the message shows 0 while number() is empty, so callers should ask number()
    // whether a position is known.
    EXPECT_EQ(PhraseError(PhraseError::Kind::word).message(), "Слова нет в списке: слово № 0");
    EXPECT_FALSE(PhraseError(PhraseError::Kind::word).number().has_value());
}

TEST_F(Phrases, GeneratedPhrasesRoundTrip) {
    for (int i = 0; i < 20; ++i) {
        const auto words = ClassicPhrase::generate();
        ASSERT_EQ(words.size(), 12u);
        const Bytes e = Phrase::entropy(words);
        EXPECT_EQ(e[13] & 0x03, 0);
        // The checksum value is itself an index into the list and selects the twelfth word.
        EXPECT_EQ(list().words[static_cast<std::size_t>(Phrase::checksum(e))], words[11]);
    }
}

TEST_F(Phrases, RegistrationMatchesPhraseKeys) {
    const auto words = valid();
    const AccountKey key = AccountKey::generate();
    const auto r1 = ClassicPhrase::registration("alice", words, key);
    const auto r2 = ClassicPhrase::registration("alice", words, key);
    EXPECT_EQ(r1.proof.size(), 32u);
    EXPECT_EQ(r1.proof, r2.proof);
    // The proof has to repeat for the same login and phrase, but two wraps of the same key differ.
    // Wraps are therefore checked by opening them, not by comparing bytes.
    EXPECT_NE(r1.wrap, r2.wrap);
    const PhraseKeys phrase = PhraseKeys::derive("alice", words);
    for (const auto* r : {&r1, &r2}) {
        EXPECT_EQ(KeyWrap::open(r->wrap, phrase, "alice").copyBytes(), key.copyBytes());
    }
    // The wrap is bound to the login: the right phrase keys do not open it under another name.
    EXPECT_EQ(wireCode([&] { KeyWrap::open(r1.wrap, phrase, "bob"); }), "auth");
    EXPECT_NE(ClassicPhrase::registration("bob", words, key).proof, r1.proof);
}

TEST_F(Phrases, PhraseKeysAreDeterministicPerLogin) {
    const auto words = valid();
    PhraseKeys a = PhraseKeys::derive("alice", words);
    const PhraseKeys b = PhraseKeys::derive("alice", words);
    const PhraseKeys other = PhraseKeys::derive("bob", words);
    EXPECT_EQ(a.role(), KeyRole::phrase);
    EXPECT_EQ(a.fingerprint(), b.fingerprint());
    EXPECT_EQ(a.wrapKey(), b.wrapKey());
    EXPECT_NE(a.fingerprint(), other.fingerprint());
    EXPECT_EQ(wireCode([&] { PhraseKeys::derive("", words); }), "format");
    // Wiping removes the secrets: the wrap key becomes empty and signing fails with "locked". The
    // fingerprint remains, so a wiped object can still be identified.
    a.wipe();
    EXPECT_TRUE(a.isWiped());
    EXPECT_TRUE(a.wrapKey().empty());
    EXPECT_EQ(wireCode([&] { a.sign(Bytes{0}, CanonicalValue(CanonicalValue::Object{})); }), "locked");
    EXPECT_EQ(a.fingerprint(), b.fingerprint());
}

// The phrase keys and the registration written out with literal labels over
// the entropy and the account salt.
TEST_F(Phrases, DerivationLabels) {
    const auto words = valid();
    const Bytes e = Phrase::entropy(words);
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end. It is 16 characters, the zero and the 5 of "alice", 22 in all.
    const Bytes salt = WireHash::sha256(test::bytesOf(std::string_view("Yelto-account-v1\0alice", 22)));
    // Entropy and salt are the same for every output, so the label alone keeps the keys apart. A
    // changed label would give existing accounts different keys.
    const auto hkdf = [&](std::string_view label, std::size_t length) {
        return Backend::hkdfSHA256(e, salt, test::bytesOf(label), length);
    };
    const PhraseKeys keys = PhraseKeys::derive("alice", words);
    EXPECT_EQ(keys.wrapKey(), hkdf("yelto-phrase-1|wrap", 32));
    // Asks for 40 bytes, eight more than the 32 of a P-256 scalar.
    const HybridSigner expected(KeyRole::phrase, Backend::p256Scalar(hkdf("yelto-phrase-1|key-ecdsa", 40)),
                                hkdf("yelto-phrase-1|key-mldsa", 32));
    EXPECT_EQ(keys.key(), expected.key());
    EXPECT_EQ(keys.fingerprint(), expected.fingerprint());
    const AccountKey account = AccountKey::generate();
    const PlainBytes proof = ClassicPhrase::registration("alice", words, account).proof;
    EXPECT_EQ(Bytes(proof.begin(), proof.end()), hkdf("yelto-phrase-1|auth", 32));
}

// The loader itself, against copies of the resource.
class WordListFiles : public ::testing::Test {
protected:
    void SetUp() override {
        test::useSourceWordList();
        dir = std::filesystem::temp_directory_path() / ("qel-words-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        original = detail::readFile(QEL_PHRASE_WORDS_FILE);
        digest = WireHash::sha256(original);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Reuses one file name, so each call replaces the previous copy. The stream is closed when the
    // statement ends, before load() opens the path.
    std::filesystem::path write(const Bytes& bytes) {
        const auto path = dir / "words.txt";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // load() returns its failure as a stored exception instead of throwing it, so it is rethrown
    // here to read the code; "none" means that a list was returned.
    static std::string errorOf(const PhraseWords::Result& r) {
        const auto* e = std::get_if<std::exception_ptr>(&r);
        if (!e) return "none";
        try {
            std::rethrow_exception(*e);
        } catch (const WireError& w) {
            return w.reject();
        } catch (...) {
            return "other";
        }
    }

    std::filesystem::path dir;
    Bytes original;
    Bytes digest;
};

TEST_F(WordListFiles, OnlyTheExactFileIsAccepted) {
    EXPECT_EQ(errorOf(PhraseWords::load(write(original), digest)), "none");
    Bytes changed = original;
    // One flipped bit is enough to break the digest.
    changed[5] ^= 0x01;
    EXPECT_EQ(errorOf(PhraseWords::load(write(changed), digest)), "backend");
    EXPECT_EQ(errorOf(PhraseWords::load(dir / "missing.txt", digest)), "backend");
    // A list with a repeated word fails even when its digest is the held one.
    Bytes repeated = original;
    const std::string first = PhraseWords::words().words[0];
    const std::string second = PhraseWords::words().words[1];
    // Cuts out the second word, which begins after the first word and one separator byte, and the
    // next step puts the first word there. The separators stay, so the file keeps its number of
    // lines.
    repeated.erase(repeated.begin() + static_cast<std::ptrdiff_t>(first.size() + 1),
                   repeated.begin() + static_cast<std::ptrdiff_t>(first.size() + 1 + second.size()));
    repeated.insert(repeated.begin() + static_cast<std::ptrdiff_t>(first.size() + 1), first.begin(), first.end());
    // The digest is taken from the altered bytes and therefore matches, which leaves the repeated
    // word as the only reason to refuse.
    EXPECT_EQ(errorOf(PhraseWords::load(write(repeated), WireHash::sha256(repeated))), "backend");
}

}  // namespace
}  // namespace qel
