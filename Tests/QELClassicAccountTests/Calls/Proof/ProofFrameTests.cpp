/*
 * Feeds hand-built JSON frames to VoiceProofFrame and filled-in transcripts to VoiceTranscript,
 * then checks what is accepted, how refusals are classed and which bytes come out. The frame tests
 * pass a closure to judge, which turns the exception thrown while parsing or reading a field into
 * an Outcome that a table can compare. Malformed JSON and well-formed JSON that breaks a frame
 * rule are kept apart as two outcomes. The transcript tests start from one valid transcript, check
 * the offsets in its material, then spoil one field at a time.
 */
#include "QELAccountHello/GreetingError.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"
#include "QELClassicAccount/Calls/Proof/VoiceTranscript.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string b64(std::size_t n) { return Base64::encode(Bytes(n, 0x42)); }

enum class Outcome { accepted, invalidFrame, invalidJSON };

// The work arrives as a closure so that both the constructor and the field getter run inside the
// try block. An exception of another type passes through and fails the calling test.
Outcome judge(const std::function<void()>& read) {
    try {
        read();
        return Outcome::accepted;
    } catch (const VoiceWireError& e) {
        return e.code() == VoiceWireError::Code::invalidFrame ? Outcome::invalidFrame : Outcome::accepted;
    } catch (const GreetingError&) {
        return Outcome::invalidJSON;
    }
}

struct FrameCase {
    const char* name;
    std::string json;
    const char* type;
    bool version;
    Outcome expected;
};

TEST(ProofFrame, TypeAndVersionRules) {
    // With the version flag set, the value must be the plain integer 3: the string "3" and 3.0 are
    // frame errors, while 03 is not legal JSON and fails earlier, in the parser. With the flag
    // clear, the version may be missing or of another type.
    const std::vector<FrameCase> cases = {
        {"hello with version 3", R"({"type":"hello","version":3})", "hello", true, Outcome::accepted},
        {"version as a string", R"({"type":"hello","version":"3"})", "hello", true, Outcome::invalidFrame},
        {"version 3.0", R"({"type":"hello","version":3.0})", "hello", true, Outcome::invalidFrame},
        {"version 03", R"({"type":"hello","version":03})", "hello", true, Outcome::invalidJSON},
        {"version missing", R"({"type":"hello"})", "hello", true, Outcome::invalidFrame},
        {"authenticated with any version", R"({"type":"authenticated","version":"x"})", "authenticated", false,
         Outcome::accepted},
        {"authenticated without version", R"({"type":"authenticated"})", "authenticated", false, Outcome::accepted},
        {"trust with extra keys", R"({"type":"trust","extra":[1,2]})", "trust", false, Outcome::accepted},
        {"another type", R"({"type":"hello","version":3})", "trust", false, Outcome::invalidFrame},
        {"type missing", R"({"version":3})", "hello", true, Outcome::invalidFrame},
        {"type not a string", R"({"type":1})", "hello", false, Outcome::invalidFrame},
        {"not an object", R"([1])", "hello", false, Outcome::invalidJSON},
        {"repeated key", R"({"type":"trust","type":"trust"})", "trust", false, Outcome::invalidJSON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judge([&] { VoiceProofFrame(text(c.json), c.type, c.version); }), c.expected);
    }
    // The frame is valid JSON and extra keys are allowed, as the table shows, so its size of
    // 49,177 bytes (49,152 of padding plus 25 around it) is what gets it refused.
    std::string big = R"({"type":"trust","pad":")" + std::string(49152, 'a') + R"("})";
    EXPECT_EQ(judge([&] { VoiceProofFrame(text(big), "trust", false); }), Outcome::invalidFrame);
}

TEST(ProofFrame, FeatureRules) {
    // The list is spliced in as raw JSON, not as a quoted string, so a case can also pass
    // something that is not an array.
    auto features = [](const std::string& list) {
        return VoiceProofFrame(text(R"({"type":"hello","features":)" + list + "}"), "hello", false).features();
    };
    EXPECT_TRUE(VoiceProofFrame(text(R"({"type":"hello"})"), "hello", false).features().empty());
    EXPECT_EQ(features(R"(["a","b","a"])"), (std::set<std::string>{"a", "b"}));
    // The closing bracket is left off on purpose: the accepted case adds it, and the refused case
    // below first appends a seventeenth name.
    std::string sixteen = "[";
    for (int i = 0; i < 16; ++i) sixteen += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    EXPECT_EQ(features(sixteen + "]").size(), 16u);
    // 31 letters and one two-byte character make 33 bytes but 32 scalars. Acceptance shows that
    // the length limit counts scalars, since 33 plain letters are refused below.
    const std::string thirtyTwoScalars = "\"" + std::string(31, 'x') + "\xC3\xA9\"";
    EXPECT_EQ(features("[" + thirtyTwoScalars + "]").size(), 1u);
    for (const std::string& bad : {sixteen + ",\"f16\"]", std::string(R"([""])"), "[\"" + std::string(33, 'x') + "\"]",
                                  std::string(R"("abc")"), std::string("[1]")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(judge([&] { features(bad); }), Outcome::invalidFrame);
    }
    // The limit here applies to the entries as listed, before duplicates collapse: sixteen copies
    // of one name pass and seventeen fail.
    EXPECT_TRUE(validVoiceFeatures(std::vector<std::string>(16, "call-audio-1")));
    EXPECT_FALSE(validVoiceFeatures(std::vector<std::string>(17, "call-audio-1")));
    EXPECT_FALSE(validVoiceFeatures({""}));
    EXPECT_FALSE(validVoiceFeatures({std::string(33, 'y')}));
}

TEST(ProofFrame, NonceAcceptsEitherCaseOfExactlySixtyFourDigits) {
    const std::string lower(64, 'a');
    const std::string upper(64, 'A');
    auto nonce = [](const std::string& value) {
        return VoiceProofFrame(text(R"({"type":"hello","challenge":")" + value + "\"}"), "hello", false)
            .nonce("challenge");
    };
    // Two hex digits make one byte, so 64 times 'a' gives 32 bytes of 0xAA.
    EXPECT_EQ(nonce(lower), Bytes(32, 0xAA));
    EXPECT_EQ(nonce(upper), nonce(lower));
    // One digit short, one digit too many, and the right length with a character that is not a hex
    // digit.
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
        SCOPED_TRACE(bad.size());
        EXPECT_EQ(judge([&] { nonce(bad); }), Outcome::invalidFrame);
    }
}

TEST(ProofFrame, BinaryFieldsKeepTheirRanges) {
    // The bounds are inclusive and apply to the decoded bytes, not to the Base64 text. Equal
    // bounds demand one exact length.
    struct Case {
        const char* key;
        std::string value;
        std::size_t min, max;
        Outcome expected;
    };
    // The last three rows test the encoding. Nine bytes would be within range, so the trailing
    // space causes that refusal. The 11-character value carries eight bytes, also within range,
    // but lacks its '=' padding.
    const std::vector<Case> cases = {
        {"signature", b64(8), 8, 72, Outcome::accepted},
        {"signature", b64(72), 8, 72, Outcome::accepted},
        {"signature", b64(7), 8, 72, Outcome::invalidFrame},
        {"signature", b64(73), 8, 72, Outcome::invalidFrame},
        {"pq_signature", b64(4627), 4627, 4627, Outcome::accepted},
        {"pq_signature", b64(4626), 4627, 4627, Outcome::invalidFrame},
        {"pq_public", b64(2592), 2592, 2592, Outcome::accepted},
        {"signature", b64(9) + " ", 8, 72, Outcome::invalidFrame},
        {"signature", "QUJD*EFG", 8, 72, Outcome::invalidFrame},
        {"signature", "QUJDREVGR0g", 8, 72, Outcome::invalidFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value.size()));
        const Bytes frame = text(std::string(R"({"type":"x",")") + c.key + R"(":")" + c.value + "\"}");
        EXPECT_EQ(judge([&] { (void)VoiceProofFrame(frame, "x", false).binary(c.key, c.min, c.max); }), c.expected);
    }
    EXPECT_EQ(judge([] { (void)VoiceProofFrame(text(R"({"type":"x","signature":5})"), "x", false)
                             .binary("signature", 8, 72); }),
              Outcome::invalidFrame);
}

// Builds a transcript whose lengths are all acceptable for the finished sizes used here. Each
// field has its own fill byte.
VoiceTranscript transcript(std::size_t finished) {
    VoiceTranscript t;
    t.serverNonce = Bytes(32, 1);
    t.clientNonce = Bytes(32, 2);
    t.serverCert = Bytes(300, 3);
    t.clientCert = Bytes(310, 4);
    t.serverPQ = Bytes(2592, 5);
    t.clientPQ = Bytes(2592, 6);
    t.finished = Bytes(finished, 7);
    return t;
}

TEST(ProofTranscript, MaterialLayout) {
    const Bytes server = transcript(12).material(true);
    const Bytes client = transcript(12).material(false);
    // The parts are a 23-byte label and a zero, a six-letter role and a zero (31 so far), 192
    // bytes up to offset 223, a two-byte length, and the 12 finished bytes: 31 + 192 + 2 + 12 =
    // 237. The nonces, certificates and keys total 5,858 bytes, so they cannot all be present in
    // full.
    ASSERT_EQ(server.size(), 237u);
    const std::string label = "Yelto-P2P-v3-dual-proof";
    EXPECT_EQ(std::string(server.begin(), server.begin() + 23), label);
    EXPECT_EQ(server[23], 0);
    EXPECT_EQ(std::string(server.begin() + 24, server.begin() + 30), "server");
    EXPECT_EQ(std::string(client.begin() + 24, client.begin() + 30), "client");
    EXPECT_EQ(server[30], 0);
    // The length of the finished value is stored high byte first: 12 becomes 00 0C.
    EXPECT_EQ(server[223], 0x00);
    EXPECT_EQ(server[224], 0x0C);
    EXPECT_EQ(Bytes(server.end() - 12, server.end()), Bytes(12, 7));
    for (std::size_t i = 0; i < server.size(); ++i) {
        // Offsets 24 to 30 hold the role and its zero. Both role names have six letters, so
        // everything after them lines up and must be identical on the two sides.
        if (i < 24 || i >= 31) {
            EXPECT_EQ(server[i], client[i]) << i;
        }
    }
}

TEST(ProofTranscript, FieldsOfTheWrongLengthAreRefused) {
    // Each entry spoils one field of a fresh valid transcript, so a refusal can be traced to that
    // field. The 65,536-byte finished value is one more than a two-byte length can express.
    std::vector<std::function<void(VoiceTranscript&)>> breaks = {
        [](VoiceTranscript& t) { t.serverNonce.pop_back(); },
        [](VoiceTranscript& t) { t.clientNonce.push_back(0); },
        [](VoiceTranscript& t) { t.serverCert.clear(); },
        [](VoiceTranscript& t) { t.clientCert.assign(16385, 1); },
        [](VoiceTranscript& t) { t.serverPQ.pop_back(); },
        [](VoiceTranscript& t) { t.clientPQ.push_back(1); },
        [](VoiceTranscript& t) { t.finished.clear(); },
        [](VoiceTranscript& t) { t.finished.assign(65536, 1); },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        SCOPED_TRACE(i);
        VoiceTranscript t = transcript(48);
        breaks[i](t);
        try {
            (void)t.material(true);
            ADD_FAILURE() << "accepted";
        } catch (const VoiceWireError& e) {
            EXPECT_EQ(e.code(), VoiceWireError::Code::identity);
        }
    }
    // The largest length that two bytes can hold still works; 225 is the size of everything before
    // the finished bytes.
    EXPECT_EQ(transcript(65535).material(false).size(), 225u + 65535u);
}

}  // namespace
}  // namespace qel
