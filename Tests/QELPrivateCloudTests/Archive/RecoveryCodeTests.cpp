/*
 * Checks recovery codes in both directions: a secret is encoded to text, the text is parsed back,
 * and the tags and archive keys derived from a parsed code are compared. The helpers make a
 * repeatable secret from a seed and turn it into good text, which a test can then damage in one
 * place. A refusal arrives as a thrown CloudFormatError, and the tests compare its code. Two known
 * answers tie HMAC and the text format to values that do not come from the code under test.
 */
#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/CloudRecoveryCode.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qel {
namespace {

using Code = CloudFormatError::Code;

// Arithmetic wraps modulo 256, and because 37 is odd, different seeds give different bytes at the
// same position: seed 200 starts at 232 and seed 255 at 219.
Bytes secretOf(std::uint8_t seed) {
    Bytes secret(32);
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(seed * 37 + i * 11);
    return secret;
}

// The text is copied into a std::string because the encoded object is a temporary that ends with
// this statement, and its view would end with it.
std::string textOfCode(const Bytes& secret) { return std::string(textOf(CloudRecoveryCode::encode(secret).view())); }

Code refusalOf(const std::string& text) {
    try {
        CloudRecoveryCode code(text);
    } catch (const CloudFormatError& e) {
        return e.code();
    }
    // If the constructor accepts the text, the failure is recorded here and the returned code
    // differs from the expected Code::code, so the caller's comparison fails too.
    ADD_FAILURE() << "accepted: " << text;
    return Code::manifest;
}

TEST(RecoveryCode, HmacMatchesTheKnownAnswer) {
    // RFC 4231, test case 2.
    const CloudCrypto::Digest mac = CloudCrypto::hmac(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"));
    EXPECT_EQ(Hex::encode(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// One code worked out from the format alone: the secret 00 01 02 … 1F,
// the check the first 4 bytes of SHA-256 over "QELC1" and the secret
// (f7 bd b3 45), the 36 bytes in base32 most significant bit first with two
// zero bits after the last three. A wrong label for the check, or bits
// taken in the other order, gives other text on the way out and refuses
// this text on the way in.
TEST(RecoveryCode, AKnownSecretHasItsKnownText) {
    Bytes secret(32);
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i);
    const std::string known = "QELC1-AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYP7PPNTIU";
    EXPECT_EQ(textOfCode(secret), known);
    const CloudRecoveryCode code(known);
    EXPECT_EQ(Bytes(code.secret().view().begin(), code.secret().view().end()), secret);
}

TEST(RecoveryCode, EncodedTextParsesBackInEveryAcceptedForm) {
    // 0 and 255 are the ends of the seed's range.
    for (std::uint8_t seed : std::initializer_list<std::uint8_t>{0, 1, 7, 200, 255}) {
        SCOPED_TRACE(int{seed});
        const Bytes secret = secretOf(seed);
        const std::string text = textOfCode(secret);
        // The 36 bytes are 288 bits, which need 58 characters of 5 bits (290 bits); with the 6
        // characters of the prefix that makes 64.
        ASSERT_EQ(text.size(), 64u);
        EXPECT_EQ(text.substr(0, 6), "QELC1-");
        // The last character holds 3 data bits and two zero bits, so its value is a multiple of 4:
        // 0, 4, 8 up to 28, which are these eight letters.
        EXPECT_NE(std::string("AEIMQUY4").find(text.back()), std::string::npos);
        EXPECT_TRUE(std::all_of(text.begin() + 6, text.end(), [](char c) {
            return std::string_view(CloudRecoveryCode::alphabet).find(c) != std::string_view::npos;
        }));

        std::string lower = text;
        // The prefix is lowered as well, so "qelc1-" has to be accepted.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        std::string grouped = text.substr(0, 6);
        std::string dashed = text.substr(0, 6);
        for (std::size_t i = 6; i < text.size(); ++i) {
            grouped += text[i];
            dashed += text[i];
            // The body starts at index 6, so a separator follows index 9, 13 and so on. The last
            // index, 63, gives 58 % 4 = 2, so the text ends without a separator.
            if ((i - 5) % 4 == 0) {
                grouped += "  ";
                dashed += "-";
            }
        }
        for (const std::string& form : {text, lower, grouped, dashed}) {
            SCOPED_TRACE(form);
            const CloudRecoveryCode code(form);
            EXPECT_EQ(Bytes(code.secret().view().begin(), code.secret().view().end()), secret);
        }
    }
}

TEST(RecoveryCode, RefusesEveryMalformedText) {
    const std::string good = textOfCode(secretOf(3));
    const std::string body = good.substr(6);
    std::string lastBitsSet = good;
    // The old value is a multiple of 4 and at most 28, so adding 1 stays inside the alphabet and
    // sets just the lowest spare bit. The decoded bytes stay the same, so the refusal must come
    // from the spare bits.
    lastBitsSet.back() = CloudRecoveryCode::alphabet[CloudRecoveryCode::alphabet.find(good.back()) + 1];
    // Character 60 is body character 54 and carries bits 270 to 274. The check starts at bit 256,
    // so the secret is unchanged and the check alone is wrong.
    std::string flippedCheck = good;
    flippedCheck[60] = flippedCheck[60] == 'A' ? 'B' : 'A';
    // The length is 6 + 200 + 58 = 264 bytes. Spaces in the body are otherwise accepted, so this
    // text fails on its length.
    std::string longSeparators = good.substr(0, 6) + std::string(200, ' ') + body;
    ASSERT_GT(longSeparators.size(), 256u);
    // Each text breaks one rule. "One character short" is padded with a space to 64 bytes, so a
    // plain length test would not catch it.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"63 bytes", "QELC1" + body},
        {"over 256 bytes of separators", longSeparators},
        {"space before the prefix", " " + good},
        {"separator inside the prefix", "QEL-C1-" + body},
        {"tab", good.substr(0, 20) + "\t" + good.substr(20)},
        {"line break", good + "\n"},
        {"Cyrillic look-alike", good.substr(0, 6) + "\xD0\x90" + body.substr(1)},
        {"digit 0", good.substr(0, 10) + "0" + good.substr(11)},
        {"digit 1", good.substr(0, 10) + "1" + good.substr(11)},
        {"digit 8", good.substr(0, 10) + "8" + good.substr(11)},
        {"digit 9", good.substr(0, 10) + "9" + good.substr(11)},
        {"low bits of the last character", lastBitsSet},
        {"wrong check", flippedCheck},
        {"one character short", good.substr(0, 63) + " "},
        {"other prefix", "QELC2-" + body},
        {"punctuation", good.substr(0, 30) + "." + good.substr(30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(c.text), Code::code);
    }
}

// The secret must have 32 bytes and the scope 16. Lengths just below and above are tried along
// with empty input, and a bad scope is reported under its own code.
TEST(RecoveryCode, EncodeAndKeyTagCheckTheirLengths) {
    for (std::size_t length : {0u, 31u, 33u}) {
        SCOPED_TRACE(length);
        try {
            (void)CloudRecoveryCode::encode(Bytes(length, 1));
            ADD_FAILURE() << "encoded";
        } catch (const CloudFormatError& e) {
            EXPECT_EQ(e.code(), Code::code);
        }
    }
    const CloudRecoveryCode code(textOfCode(secretOf(4)));
    for (std::size_t length : {15u, 17u, 0u}) {
        SCOPED_TRACE(length);
        try {
            (void)code.keyTag(Bytes(length, 2));
            ADD_FAILURE() << "tagged";
        } catch (const CloudFormatError& e) {
            EXPECT_EQ(e.code(), Code::scope);
        }
    }
}

TEST(RecoveryCode, DerivationsDependOnEveryInput) {
    const CloudRecoveryCode code(textOfCode(secretOf(5)));
    const CloudRecoveryCode other(textOfCode(secretOf(6)));
    const Bytes scopeA(16, 0xa1);
    const Bytes scopeB(16, 0xb2);
    EXPECT_NE(code.keyTag(scopeA), code.keyTag(scopeB));
    EXPECT_NE(code.keyTag(scopeA), other.keyTag(scopeA));
    EXPECT_EQ(code.keyTag(scopeA), CloudRecoveryCode(textOfCode(secretOf(5))).keyTag(scopeA));

    // The tag is HMAC-SHA256 under the secret over the label and the scope.
    const std::string label = "QELC1-bind";
    // The message is the 10 label bytes directly followed by the 16 scope bytes, 26 in all, with
    // no separator or length between them.
    Bytes message(label.size() + scopeA.size());
    std::copy(label.begin(), label.end(), message.begin());
    std::copy(scopeA.begin(), scopeA.end(), message.begin() + static_cast<std::ptrdiff_t>(label.size()));
    const CloudCrypto::Digest mac = CloudCrypto::hmac(secretOf(5), message);
    const auto tag = code.keyTag(scopeA);
    // The comparison runs over the tag's length, so a tag shorter than the digest would match as
    // its leading bytes.
    EXPECT_TRUE(std::equal(tag.begin(), tag.end(), mac.begin()));

    const Bytes id1(16, 1), id2(16, 2), salt1(32, 3), salt2(32, 4);
    const Secret base = code.archiveKey(scopeA, id1, salt1);
    EXPECT_EQ(base.count(), 32u);
    // Comparing with both end iterators makes secrets of different lengths unequal instead of
    // reading past the shorter one.
    const auto same = [](const Secret& a, const Secret& b) {
        return std::equal(a.view().begin(), a.view().end(), b.view().begin(), b.view().end());
    };
    EXPECT_TRUE(same(base, code.archiveKey(scopeA, id1, salt1)));
    // From here one input changes at a time, so a derivation that left out the id, the salt, the
    // scope or the secret would fail its own line.
    EXPECT_FALSE(same(base, code.archiveKey(scopeA, id2, salt1)));
    EXPECT_FALSE(same(base, code.archiveKey(scopeA, id1, salt2)));
    EXPECT_FALSE(same(base, code.archiveKey(scopeB, id1, salt1)));
    EXPECT_FALSE(same(base, other.archiveKey(scopeA, id1, salt1)));
}

}  // namespace
}  // namespace qel
