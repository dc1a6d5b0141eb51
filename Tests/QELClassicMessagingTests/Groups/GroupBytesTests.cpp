/*
 * Checks the byte-level helpers beneath the group documents: big-endian numbers, length-prefixed
 * fields, strict UTF-8, refusal codes and two-part signatures. Most tests walk a table and use
 * thrown() to turn an exception into a short text, with an empty text for success, so values and
 * refusals compare alike. The writers append to a buffer that already holds bytes, and the reader
 * moves an offset that is checked after failures too. The signature tests share one member, whose
 * keys and signatures they copy before damaging them.
 */
#include "QELClassicMessaging/Groups/Documents/GroupBytes.h"
#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetterKeys.h"
#include "QELClassicMessaging/Groups/Documents/GroupSignatures.h"

#include "GroupLetterSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::GroupMember;
using testing::thrown;

// Takes two digits at a time, so "5a50" gives 5A 50; an odd digit at the end is dropped without an
// error.
Bytes hex(std::string_view digits) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Bits that do not fit the width are cut off without a refusal: 65536 in two bytes gives 00 00. A
// caller that needs the value whole has to check its range first, as appendVar does for counts.
TEST(GroupBytes, AppendKeepsTheLowBytesMostSignificantFirst) {
    struct Case {
        std::uint64_t value;
        int width;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {65536, 2, {0x00, 0x00}},
        {0x0102030405060708, 4, {0x05, 0x06, 0x07, 0x08}},
        {0x0102030405060708, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {258, 2, {0x01, 0x02}},
        {77, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The byte already there shows that append() adds to the output and does not replace it.
        Bytes out = {0xEE};
        GroupBytes::append(c.value, c.width, out);
        Bytes expected = {0xEE};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected);
    }
}

// Unlike append(), this refuses a count that its prefix cannot hold: 65535 fits two bytes as FF
// FF, 65536 does not. The widths 8, 9 and -1 are refused even for empty input, so the width is
// checked apart from the count.
TEST(GroupBytes, AppendVarWritesTheCountOrRefusesLeavingTheOutput) {
    struct Case {
        const char* name;
        std::size_t count;
        int width;
        Bytes prefix;  // empty with `refused`
        bool refused;
    };
    const std::vector<Case> cases = {
        {"width 2, 65,535 bytes", 65535, 2, {0xFF, 0xFF}, false},
        {"width 2, 65,536 bytes", 65536, 2, {}, true},
        {"width 2, empty", 0, 2, {0x00, 0x00}, false},
        {"width 4, 65,536 bytes", 65536, 4, {0x00, 0x01, 0x00, 0x00}, false},
        {"width 1, 256 bytes", 256, 1, {}, true},
        {"width 8, empty", 0, 8, {}, true},
        {"width 9, empty", 0, 9, {}, true},
        {"width -1, empty", 0, -1, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input(c.count, 0x5A);
        Bytes out = {0x01, 0x02};
        const std::string error = thrown([&] { GroupBytes::appendVar(input, c.width, out); });
        if (c.refused) {
            EXPECT_EQ(error, "format");
            // A refusal must come before anything is written; a prefix left behind would corrupt
            // the document being built.
            EXPECT_EQ(out, (Bytes{0x01, 0x02}));
        } else {
            EXPECT_EQ(error, "");
            Bytes expected = {0x01, 0x02};
            expected.insert(expected.end(), c.prefix.begin(), c.prefix.end());
            expected.insert(expected.end(), input.begin(), input.end());
            EXPECT_EQ(out, expected);
        }
    }
}

// Text is checked but not changed: a byte-order mark, a NUL and a decomposed accent come back byte
// for byte. This matters wherever the same bytes are later hashed or signed. Overlong forms,
// surrogates and cut sequences give no value, not a replacement character.
TEST(GroupBytes, TextAcceptsOnlyWellFormedUTF8AsItIs) {
    struct Case {
        const char* name;
        Bytes input;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"empty", {}, true},
        {"byte-order mark kept", {0xEF, 0xBB, 0xBF, 0x61}, true},
        {"NUL", {0x61, 0x00, 0x62}, true},
        {"decomposed accent kept", {0x65, 0xCC, 0x81}, true},
        {"four-byte scalar", {0xF0, 0x9F, 0x98, 0x80}, true},
        {"lone continuation", {0x80}, false},
        {"C3 28", {0xC3, 0x28}, false},
        {"overlong NUL", {0xC0, 0x80}, false},
        {"surrogate", {0xED, 0xA0, 0x80}, false},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
        {"cut short", {0xE2, 0x82}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> text = GroupBytes::text(c.input);
        ASSERT_EQ(text.has_value(), c.accepted);
        if (text) {
            EXPECT_EQ(bytesOf(*text), c.input);
        }
    }
}

TEST(GroupBytesReader, ReadsAndRefusesAtTheBoundaries) {
    struct Case {
        const char* name;
        Bytes input;
        std::function<std::string(GroupBytesReader&)> read;  // a description of what was read
        std::string expected;                                  // "format" for a refusal
        // Tells how far a refused read got. A number or take that does not fit leaves the offset
        // alone. A text one byte short stops at 2, behind its length prefix, and an ill-formed
        // text stops at 4, as its bytes were taken before they were checked.
        std::size_t offsetAfter;
    };
    const std::vector<Case> cases = {
        {"number(2) of 01 02", {0x01, 0x02}, [](GroupBytesReader& r) { return std::to_string(r.number(2)); },
         "258", 2},
        {"number(8) of eight FF", Bytes(8, 0xFF), [](GroupBytesReader& r) { return std::to_string(r.number(8)); },
         "18446744073709551615", 8},
        {"number(4) of three bytes", {1, 2, 3}, [](GroupBytesReader& r) { return std::to_string(r.number(4)); },
         "format", 0},
        {"take(0) at the end", {1, 2},
         [](GroupBytesReader& r) {
             r.take(2);
             return std::to_string(r.take(0).size());
         },
         "0", 2},
        {"take(1) at the end", {1, 2},
         [](GroupBytesReader& r) {
             r.take(2);
             return std::to_string(r.take(1).size());
         },
         "format", 2},
        {"take(-1)", {1, 2}, [](GroupBytesReader& r) { return std::to_string(r.take(-1).size()); }, "format", 0},
        {"take past the end", {1, 2}, [](GroupBytesReader& r) { return std::to_string(r.take(3).size()); },
         "format", 0},
        {"text(2) one byte short", {0x00, 0x03, 0x61, 0x62}, [](GroupBytesReader& r) { return r.text(2).text; },
         "format", 2},
        {"text(2) ill-formed", {0x00, 0x02, 0xC3, 0x28}, [](GroupBytesReader& r) { return r.text(2).text; },
         "format", 4},
        {"text(2) of C3 A9", {0x00, 0x02, 0xC3, 0xA9, 0x7F},
         [](GroupBytesReader& r) {
             const GroupBytesReader::Text t = r.text(2);
             return t.text + "/" + std::to_string(t.raw.size());
         },
         "\xC3\xA9/2", 4},
        {"text(4) empty", {0, 0, 0, 0}, [](GroupBytesReader& r) { return "[" + r.text(4).text + "]"; }, "[]", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupBytesReader reader(c.input);
        std::string got;
        const std::string error = thrown([&] { got = c.read(reader); });
        // A refusal's text takes the place of the value, so one column of the table covers both
        // outcomes.
        EXPECT_EQ(error.empty() ? got : error, c.expected);
        EXPECT_EQ(reader.offset, c.offsetAfter);
    }
}

TEST(GroupBytesReader, StartsWhereTheCallerSetsIt) {
    // Three bytes to skip, then 00 02 as the length, 61 62 as "ab" and 01 02 as 258. That uses up
    // the nine bytes, so nothing remains.
    const Bytes post = hex("5a5001000261620102");
    GroupBytesReader reader(post, 3);
    EXPECT_EQ(reader.text(2).text, "ab");
    EXPECT_EQ(reader.number(2), 0x0102u);
    EXPECT_EQ(reader.remaining(), 0u);
}

// The text and the code must convert both ways without loss, and what() gives the same text.
TEST(GroupCryptoRefusal, TextsRoundTripAndUnknownTextsGiveNone) {
    using Code = GroupCryptoRefusal::Code;
    const std::vector<std::pair<Code, std::string>> cases = {
        {Code::format, "format"}, {Code::auth, "auth"}, {Code::staleKey, "stale-key"},
        {Code::sender, "sender"}, {Code::signature, "signature"},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(GroupCryptoRefusal(code).text(), text);
        EXPECT_EQ(std::string(GroupCryptoRefusal(code).what()), text);
        EXPECT_EQ(GroupCryptoRefusal::fromText(text), GroupCryptoRefusal(code));
    }
    // The spelling of the enumerator is not accepted; the text for that code is "stale-key".
    EXPECT_FALSE(GroupCryptoRefusal::fromText("staleKey").has_value());
    EXPECT_FALSE(GroupCryptoRefusal::fromText("").has_value());
    EXPECT_NE(GroupCryptoRefusal(Code::auth), GroupCryptoRefusal(Code::sender));
}

class GroupSignaturesTest : public ::testing::Test {
protected:
    // The member is made once for the suite and shared by its tests, so a test must work on copies
    // of its keys.
    static void SetUpTestSuite() { member_ = new GroupMember(GroupMember::make("alice", 11)); }
    static void TearDownTestSuite() {
        delete member_;
        member_ = nullptr;
    }
    static GroupMember* member_;
};

GroupMember* GroupSignaturesTest::member_ = nullptr;

TEST_F(GroupSignaturesTest, FingerprintIsThePersonaFingerprintOrNothing) {
    const GroupLetterKeys& keys = member_->keys;
    ASSERT_TRUE(keys.fingerprint().has_value());
    EXPECT_EQ(*keys.fingerprint(), member_->persona->fingerprint());
    EXPECT_EQ(keys.fingerprint()->size(), 64u);

    GroupLetterKeys notP256 = keys;
    // Flips one bit and keeps the length, so the key has to be refused for its content and not for
    // its size.
    notP256.spki[3] ^= 0x01;  // inside the algorithm header
    EXPECT_FALSE(notP256.fingerprint().has_value());
    GroupLetterKeys shortKey = keys;
    // Here the length is wrong instead; the fingerprint is withheld although the other key is
    // intact.
    shortKey.mldsa.pop_back();
    EXPECT_FALSE(shortKey.fingerprint().has_value());
}

TEST_F(GroupSignaturesTest, VerifyRefusesEachMalformedOrWrongPart) {
    const Bytes message = bytesOf("a signed group message");
    const auto [ecdsa, mldsa] = member_->sign(message);
    // The undamaged set has to pass first. Without this, the refusals below could come from a bad
    // signature in the setup.
    ASSERT_EQ(thrown([&] { GroupSignatures::verify(ecdsa, mldsa, message, member_->keys); }), "");

    struct Case {
        const char* name;
        std::function<void(Bytes& ecdsa, Bytes& mldsa, Bytes& message, GroupLetterKeys& keys)> damage;
    };
    // The lengths sit one byte outside what is valid. A P-256 SPKI has 91 bytes, an ML-DSA-87 key
    // 2592 and its signature 4627, while a DER-encoded P-256 signature has between 8 and 72. The
    // last three cases keep sound lengths and fail in the check itself.
    const std::vector<Case> cases = {
        {"90-byte SPKI", [](Bytes&, Bytes&, Bytes&, GroupLetterKeys& k) { k.spki.pop_back(); }},
        {"2,591-byte ML-DSA key", [](Bytes&, Bytes&, Bytes&, GroupLetterKeys& k) { k.mldsa.pop_back(); }},
        {"7-byte ECDSA half", [](Bytes& e, Bytes&, Bytes&, GroupLetterKeys&) { e.resize(7); }},
        {"73-byte ECDSA half", [](Bytes& e, Bytes&, Bytes&, GroupLetterKeys&) { e.resize(73, 0); }},
        {"4,626-byte ML-DSA half", [](Bytes&, Bytes& m, Bytes&, GroupLetterKeys&) { m.pop_back(); }},
        {"one message bit", [](Bytes&, Bytes&, Bytes& msg, GroupLetterKeys&) { msg[5] ^= 0x04; }},
        {"another member's keys", [](Bytes&, Bytes&, Bytes&, GroupLetterKeys& k) {
             // The keys are well formed and of the same name but from another seed, so the name
             // cannot make up for a key that does not match.
             k = GroupMember::make("alice", 12).keys;
         }},
        {"ECDSA half of another message", [](Bytes& e, Bytes&, Bytes&, GroupLetterKeys&) {
             // One sound half is not enough: the ML-DSA half still fits the message, and the pair
             // must be refused all the same.
             e = member_->sign(bytesOf("other")).first;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so one case's damage does not carry over to the next.
        Bytes e = ecdsa, m = mldsa, msg = message;
        GroupLetterKeys keys = member_->keys;
        c.damage(e, m, msg, keys);
        // Whatever part is damaged, the refusal reads the same, so a caller cannot tell from it
        // which half failed.
        EXPECT_EQ(thrown([&] { GroupSignatures::verify(e, m, msg, keys); }), "signature");
    }
}

TEST_F(GroupSignaturesTest, CryptoLayerFailurePassesThroughAsTheWireError) {
    const Bytes message = bytesOf("m");
    const auto [ecdsa, mldsa] = member_->sign(message);
    struct Case {
        const char* name;
        WireError error;
        std::string expected;
    };
    // A bad signature or format reported by the check becomes the group's own "signature" refusal.
    // Other codes, such as a failing backend, pass through unchanged, so that a fault of the
    // machinery is not taken for a forged message.
    const std::vector<Case> cases = {
        {"backend", WireError::backend, "wire:backend"},
        {"signature", WireError::signature, "signature"},
        {"format", WireError::format, "signature"},
        {"another code", WireError::server, "wire:server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        // Takes the place of the real check: it looks at what verify() hands over, then throws the
        // case's error.
        const GroupSignatures::Check failing = [&](ByteView m, const HybridSignature& s, const KeyObject& k,
                                                   KeyRole role) {
            ++calls;
            EXPECT_EQ(role, KeyRole::persona);
            EXPECT_EQ(Bytes(m.begin(), m.end()), message);
            // The signature must name the persona key it is checked against, by the fingerprint
            // taken from that same key.
            EXPECT_EQ(s.key(), Fingerprint::of(KeyRole::persona, k));
            EXPECT_EQ(s.ecdsa(), ecdsa);
            throw c.error;
        };
        EXPECT_EQ(thrown([&] { GroupSignatures::verify(ecdsa, mldsa, message, member_->keys, failing); }),
                  c.expected);
        // Shows that the check was really reached and that its failure did not lead to a second
        // attempt.
        EXPECT_EQ(calls, 1);
    }
}

}  // namespace
}  // namespace qel
