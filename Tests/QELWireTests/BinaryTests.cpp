/*
 * Pins down the text forms of binary values: hex, Base64 and the pin text built on Base64. Each
 * decoder has to accept exactly the text its encoder writes, so the tables pair good text with
 * near misses that a lenient decoder would take. Refusals go through expectFormat, and round trips
 * cover every byte value and a run of lengths.
 */
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include "WireErrorOf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

// Steps by 7 and wraps at 256: from start 0, index 36 gives 252 and index 37 gives 3.
Bytes sequence(std::size_t count, std::uint8_t start = 0) {
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(start + i * 7);
    return b;
}

using test::expectFormat;

TEST(Hex, EncodesLowerCaseHighNibbleFirst) {
    EXPECT_EQ(Hex::encode(Bytes{0x00, 0xff, 0x1a}), "00ff1a");
    EXPECT_EQ(Hex::encode(Bytes{}), "");
    EXPECT_EQ(Hex::encode(Bytes{0xab, 0xcd, 0xef, 0x09}), "abcdef09");
}

TEST(Hex, DecodesOnlyItsOwnText) {
    struct Case {
        std::string text;
        // The required decoded length in bytes; nothing means any length.
        std::optional<std::size_t> bytes;
        std::optional<Bytes> expected;  // nothing: "format"
    };
    // hex32 counts digits in its name but bytes in its value: 32 digits decode to 16 bytes and
    // pass, while 64 digits make 32 bytes and are refused.
    const std::vector<Case> cases = {
        {"00ff1a", std::nullopt, Bytes{0x00, 0xff, 0x1a}},
        {"00ff1a", 3, Bytes{0x00, 0xff, 0x1a}},
        {"", std::nullopt, Bytes{}},
        {"", 0, Bytes{}},
        {"00FF1A", std::nullopt, std::nullopt},
        {"00ff1", std::nullopt, std::nullopt},
        {std::string(64, 'a'), Hex::hex32, std::nullopt},
        {std::string(32, 'a'), Hex::hex32, Bytes(16, 0xaa)},
        {"00ff1a", 2, std::nullopt},
        {"", 1, std::nullopt},
        {"0g", std::nullopt, std::nullopt},
        {" 0", std::nullopt, std::nullopt},
        {"0x", std::nullopt, std::nullopt},
        {"\xc3\xa9", std::nullopt, std::nullopt},   // a two-byte character
        {std::string("0\0", 2), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.expected) {
            EXPECT_EQ(Hex::decode(c.text, c.bytes), *c.expected);
        } else {
            expectFormat([&] { (void)Hex::decode(c.text, c.bytes); });
        }
    }
}

TEST(Hex, RoundTripsEveryByte) {
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Hex::decode(Hex::encode(all), all.size()), all);
    EXPECT_EQ(Hex::hex16, 8u);
    EXPECT_EQ(Hex::hex64, 32u);
    EXPECT_EQ(Hex::hex120, 60u);
}

TEST(Base64, EncodesStandardPadded) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The last row reaches both special characters: fb ff bf splits into the six-bit values 62,
    // 63, 62, 63, which are + / + /.
    const std::vector<Case> cases = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64::encode(bytesOf(c.bytes)), c.text);
        EXPECT_EQ(Base64::decode(c.text), bytesOf(c.bytes));
    }
}

TEST(Base64, RefusesEveryOtherText) {
    // In "YR==" the R is 17, binary 010001, and its low four bits belong to no byte; only Q,
    // 010000, is canonical. The last entry needs its explicit length to keep the NUL that stands
    // where the second pad belongs.
    const std::vector<std::string> refused = {
        "YWJ",       // no padding
        "YR==",      // non-zero unused bits
        "YWJ=",      // "ab" is YWI=
        "YWJj\n", "YW Jj", " YWJj", "YWJj=", "YWJj====", "Y===", "====", "=YWJ", "YQ=a", "YQ==YWJj",
        "YW-_", "YWJ\xc3\xa9", "YQ", "YQ=", std::string("YQ=\0", 4),
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        expectFormat([&] { (void)Base64::decode(text); });
    }
}

TEST(Base64, RoundTripsEveryLength) {
    // Goes through all three remainders modulo 3, and so through each padding form, including
    // empty input.
    for (std::size_t n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        const Bytes b = sequence(n, static_cast<std::uint8_t>(n * 31));
        EXPECT_EQ(Base64::decode(Base64::encode(b)), b);
    }
}

TEST(Pin, ReadsOnlyTheFiftyOneByteText) {
    const Bytes digest = sequence(32, 3);
    const std::string good = std::string(Pin::prefix) + Base64::encode(digest);
    // Seven prefix bytes and 44 Base64 characters for 32 bytes make 51.
    ASSERT_EQ(good.size(), 51u);
    EXPECT_EQ(Pin::digest(good), digest);

    // Digests of 33 and 31 bytes also encode to 44 characters, so the whole text has the right
    // size and only the decoded length can give it away.
    const std::string body33 = Base64::encode(sequence(33));  // 44 characters, no padding
    const std::string body31 = Base64::encode(sequence(31));  // 44 characters, "=="
    ASSERT_EQ(body33.size(), 44u);
    ASSERT_EQ(body31.size(), 44u);
    // The non-canonical tail swaps the last character before the pad for B, value 1. Its low two
    // bits are unused and must be zero.
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"upper-case prefix", "SHA256/" + Base64::encode(digest)},
        {"50 bytes", good.substr(0, 50)},
        {"52 bytes", good + "A"},
        {"33 bytes", "sha256/" + body33},
        {"31 bytes", "sha256/" + body31},
        {"other prefix", "sha384/" + Base64::encode(digest)},
        {"non-canonical tail", good.substr(0, 49) + "B="},
        {"empty", ""},
    };
    for (const auto& [name, text] : refused) {
        SCOPED_TRACE(name);
        expectFormat([&] { (void)Pin::digest(text); });
    }
}

}  // namespace
}  // namespace qel
