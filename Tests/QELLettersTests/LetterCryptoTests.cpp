/*
 * Checks the length-prefixed field writer, the secret buffer that is zeroed on release, and
 * LetterCrypto's sealing, key derivation and random draws. Refusals are compared as reject codes:
 * wireCode runs an action and returns the code of the WireError it threw, so "format" marks input
 * of a refused size and "auth" marks bytes that fail authentication. The release test works
 * through a static hook and a shared record, which it clears and resets itself. The fixture tests
 * share nothing, since GoogleTest builds a new crypto object, key and header for each one.
 */
#include "LetterTestSupport.h"

#include "QELLetters/LetterCrypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qel::testing {
namespace {

// The prefix is two bytes, high byte first: 300 is 0x012C, so 0x01 then 0x2C. 65535 is the largest
// length that fits, and 65536 must be refused before the buffer is touched.
TEST(LetterFieldTest, PrefixIsBigEndianLengthAndOversizeAppendsNothing) {
    struct Case {
        std::size_t length;
        bool accepted;
        std::uint8_t hi, lo;
    } cases[] = {{0, true, 0, 0}, {1, true, 0, 1}, {300, true, 0x01, 0x2C}, {65535, true, 0xFF, 0xFF}, {65536, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The buffer starts with one byte so that appending can be told from overwriting: 1 + 2
        // prefix bytes + the field gives 3 + length.
        Bytes out{0xAA};
        const Bytes field(c.length, 0x5A);
        if (c.accepted) {
            appendLetterField(out, field);
            ASSERT_EQ(out.size(), 3 + c.length);
            EXPECT_EQ(out[1], c.hi);
            EXPECT_EQ(out[2], c.lo);
            EXPECT_TRUE(std::all_of(out.begin() + 3, out.end(), [](std::uint8_t b) { return b == 0x5A; }));
        } else {
            EXPECT_EQ(wireCode([&] { appendLetterField(out, field); }), "format");
            EXPECT_EQ(out, Bytes{0xAA});
        }
    }
}

// The hook lambda captures nothing, so it reaches its record through this function's static, which
// outlives the secrets being destroyed.
std::vector<std::vector<std::uint8_t>>& released() {
    static std::vector<std::vector<std::uint8_t>> seen;
    return seen;
}

TEST(LetterSecretTest, ReleaseOverwritesEveryByteEvenForAnEmptySecret) {
    released().clear();
    LetterSecret::releaseHookForTesting() = [](const std::uint8_t* p, std::size_t n) {
        released().emplace_back(p, p + n);
    };
    {
        // A secret of count 0 still owns one readable zero byte, which is why its release is
        // reported with one byte and not none.
        LetterSecret empty(0);
        EXPECT_EQ(empty.count(), 0u);
        EXPECT_EQ(empty.pointer()[0], 0);
        LetterSecret filled = LetterSecret::of(Bytes(5, 0xEE));
        LetterSecret moved = std::move(filled);
        EXPECT_EQ(moved.count(), 5u);
    }
    // Cleared before the first assertion that can return early, so that secrets destroyed in later
    // tests are not recorded.
    LetterSecret::releaseHookForTesting() = nullptr;
    ASSERT_EQ(released().size(), 2u);  // the moved-from secret owns nothing
    // Locals are destroyed in reverse order, so the five bytes held by moved come first and the
    // single byte of empty second. The hook sees zeros instead of 0xEE because it runs after the
    // overwrite.
    EXPECT_EQ(released()[0], Bytes(5, 0));
    EXPECT_EQ(released()[1], Bytes(1, 0));
}

class LetterCryptoTest : public ::testing::Test {
protected:
    LetterCrypto crypto;
    LetterSecret key = LetterSecret::of(Bytes(32, 0x11));
    Bytes header = bytesOf("header bytes");
};

// The last argument of aead picks the direction: true seals, false opens. Sealing adds a 16-byte
// tag, so an empty plaintext gives 16 bytes and 15 bytes cannot hold a tag, which is a "format"
// refusal rather than an "auth" one.
TEST_F(LetterCryptoTest, SealOpensAndShortInputIsFormat) {
    const Bytes empty = crypto.aead({}, header, key, true);
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_TRUE(crypto.aead(empty, header, key, false).empty());
    EXPECT_EQ(wireCode([&] { crypto.aead(Bytes(15, 0), header, key, false); }), "format");
    const Bytes plain = bytesOf("a letter body");
    const Bytes sealed = crypto.aead(plain, header, key, true);
    EXPECT_EQ(sealed.size(), plain.size() + 16);
    EXPECT_EQ(crypto.aead(sealed, header, key, false), plain);
}

TEST_F(LetterCryptoTest, EveryChangedByteOfHeaderCiphertextOrTagIsAuth) {
    const Bytes sealed = crypto.aead(bytesOf("twelve bytes"), header, key, true);
    // Twelve plaintext bytes seal to 28, so the loop flips one bit in each ciphertext byte and
    // each tag byte.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes damaged = sealed;
        damaged[i] ^= 0x01;
        EXPECT_EQ(wireCode([&] { crypto.aead(damaged, header, key, false); }), "auth");
    }
    for (std::size_t i = 0; i < header.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes other = header;
        other[i] ^= 0x80;
        EXPECT_EQ(wireCode([&] { crypto.aead(sealed, other, key, false); }), "auth");
    }
    // An extra byte leaves the input long enough to pass the size check, so it has to fail as
    // "auth" and not be ignored.
    Bytes longer = sealed;
    longer.push_back(0);
    EXPECT_EQ(wireCode([&] { crypto.aead(longer, header, key, false); }), "auth");
}

// Each changed input must change the key. In the last check the two names joined are still 64 a's
// and 64 b's, exactly as in the base; only the place of the split has moved by one character.
TEST_F(LetterCryptoTest, LetterKeyBindsBothPartiesInOrderAndTheHeaderHash) {
    const LetterSecret shared = LetterSecret::of(Bytes(64, 0x42));
    const Bytes hash(32, 0x07);
    const std::string a(64, 'a'), b(64, 'b');
    const auto keyOf = [&](const LetterSecret& s, ByteView h, const std::string& x, const std::string& y) {
        // The secret is released when the lambda returns, so its bytes are copied out for
        // comparison first.
        const LetterSecret k = crypto.letterKey(s, h, x, y);
        return Bytes(k.view().begin(), k.view().end());
    };
    const Bytes base = keyOf(shared, hash, a, b);
    EXPECT_EQ(base.size(), 32u);
    EXPECT_EQ(keyOf(shared, hash, a, b), base);
    EXPECT_NE(keyOf(shared, hash, b, a), base);
    EXPECT_NE(keyOf(shared, Bytes(32, 0x08), a, b), base);
    EXPECT_NE(keyOf(LetterSecret::of(Bytes(64, 0x43)), hash, a, b), base);
    // The "|" separator keeps the split between the parties.
    EXPECT_NE(keyOf(shared, hash, a + "b", std::string(63, 'b')), base);
}

// Two sources with the same seed give the same bytes, so equal output shows that the draw comes
// from the injected source. The accepted range is 1 to 1024 bytes.
TEST_F(LetterCryptoTest, RandomDrawsFromTheInjectedSourceWithinItsBounds) {
    SeededRandom source(9);
    LetterCrypto seeded(source);
    const LetterSecret first = seeded.random(16);
    // Exactly 16 also shows that building LetterCrypto drew nothing from the source.
    EXPECT_EQ(source.drawn, 16u);
    SeededRandom again(9);
    LetterCrypto replay(again);
    EXPECT_TRUE(std::equal(first.view().begin(), first.view().end(), replay.random(16).view().begin()));
    EXPECT_EQ(wireCode([&] { seeded.random(0); }), "format");
    EXPECT_EQ(wireCode([&] { seeded.random(1025); }), "format");
    EXPECT_EQ(seeded.random(1024).count(), 1024u);
}

}  // namespace
}  // namespace qel::testing
