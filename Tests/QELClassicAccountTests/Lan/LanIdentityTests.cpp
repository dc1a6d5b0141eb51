/*
 * Checks a device's identity keys and its contact card from the outside. Identities are built from
 * fixed or freshly generated keys, and their digests and signatures are then recomputed or
 * verified by direct calls to the crypto library, so a mistake in the class cannot confirm itself.
 * Refusals go through a helper that turns a thrown VoiceWireError into its code, which the tests
 * compare. The card tests undo the encoding and parse the JSON, then look at the raw text for what
 * a parser would hide, such as key order and spacing.
 */
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Lan/LanIdentity.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

Bytes filled(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

// SHA-256 computed here, apart from the code under test.
std::string digestHex(const Bytes& data) {
    // The deleter is the library's own destroy function, so the context is released when the
    // function returns.
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(), &qel_crypto_destroy);
    std::array<std::uint8_t, 32> out{};
    EXPECT_EQ(qel_crypto_sha256(ctx.get(), data.data(), data.size(), out.data()), 1);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto b : out) {
        // The high half of the byte goes first: 0x3f gives "3f", and 32 bytes give 64 digits.
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// The length test is needed as well, because an empty string has no wrong character and would pass
// the search alone. Upper-case hex is refused.
bool lowerHex64(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Runs f and returns the code it threw. An exception of another type is not caught here and fails
// the test by escaping. When nothing is thrown the failure is recorded, and `closed` is returned
// merely to have a value; it also differs from the `identity` code the callers here expect.
VoiceWireError::Code failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const VoiceWireError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no VoiceWireError";
    return VoiceWireError::Code::closed;
}

TEST(LanIdentityTest, StoredFormRoundTripsAndIsChecked) {
    const LanIdentity made = LanIdentity::generate();
    const Bytes stored = made.stored();
    // One format byte leaves 64 bytes, the size of a 32-byte scalar and a 32-byte seed together.
    ASSERT_EQ(stored.size(), 65u);
    EXPECT_EQ(stored[0], 0x01);
    const LanIdentity loaded = LanIdentity::fromStored(stored);
    EXPECT_EQ(loaded.spki(), made.spki());
    EXPECT_EQ(loaded.pq(), made.pq());
    EXPECT_EQ(loaded.legacyID(), made.legacyID());
    // The legacy ID covers just the P-256 key, so the fingerprint and pq() are needed to show that
    // the ML-DSA half survived too.
    EXPECT_EQ(loaded.fingerprint(), made.fingerprint());

    Bytes wrongFormat = stored;
    wrongFormat[0] = 0x02;
    // Four stored forms to refuse: 64 bytes, 66 bytes, the right 65 bytes with another format
    // byte, and nothing. The lambda is called on the spot because push_back does not return the
    // longer copy.
    const std::vector<Bytes> refused = {Bytes(stored.begin(), stored.end() - 1), [&] {
                                            Bytes longer = stored;
                                            longer.push_back(0);
                                            return longer;
                                        }(),
                                        wrongFormat, Bytes()};
    for (const auto& bytes : refused) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(failure([&] { (void)LanIdentity::fromStored(bytes); }), VoiceWireError::Code::identity);
    }
}

TEST(LanIdentityTest, KeysAreCheckedWhenMade) {
    const Bytes seed = filled(32, 7);
    // The P-256 group order n; neither zero nor n is a scalar.
    const Bytes order = Hex::decode("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    // Lengths are one byte off, while zero and n have the right length and so test the range of
    // the scalar. A scalar of 32 bytes of 1 is below n, so the third case can fail for its short
    // seed alone.
    const std::vector<std::pair<Bytes, Bytes>> refused = {
        {filled(31, 1), seed}, {filled(33, 1), seed}, {filled(32, 1), filled(31, 1)}, {filled(32, 0), seed}, {order, seed}};
    for (const auto& [scalar, s] : refused) {
        EXPECT_EQ(failure([&] { (void)LanIdentity(scalar, s); }), VoiceWireError::Code::identity);
    }
}

TEST(LanIdentityTest, LegacyIDAndFingerprintFollowTheirLayout) {
    const LanIdentity identity(filled(32, 1), filled(32, 2));
    // 91 bytes are the 26-byte DER header below plus a 65-byte uncompressed point: 0x04, then X
    // and Y of 32 bytes each. Stopping here on a wrong size keeps the comparison and the index
    // below inside the buffer.
    ASSERT_EQ(identity.spki().size(), 91u);
    const Bytes header = Hex::decode("3059301306072a8648ce3d020106082a8648ce3d030107034200");
    EXPECT_TRUE(std::equal(header.begin(), header.end(), identity.spki().begin()));
    EXPECT_EQ(identity.spki()[26], 0x04);
    // The size of an ML-DSA-87 public key.
    ASSERT_EQ(identity.pq().size(), 2592u);

    EXPECT_EQ(identity.legacyID(), digestHex(identity.spki()));
    const std::string label = "Yelto-PQ-identity-v2";
    Bytes input(label.begin(), label.end());
    // A zero byte ends the label before the keys follow. The digest input is 20 + 1 + 91 + 2592 =
    // 2704 bytes, and its order is part of the format: swapping the two keys would change the
    // fingerprint.
    input.push_back(0);
    input.insert(input.end(), identity.spki().begin(), identity.spki().end());
    input.insert(input.end(), identity.pq().begin(), identity.pq().end());
    EXPECT_EQ(identity.fingerprint(), digestHex(input));
    EXPECT_TRUE(lowerHex64(identity.legacyID()));
    EXPECT_TRUE(lowerHex64(identity.fingerprint()));

    // Another ML-DSA seed changes only the fingerprint; another scalar both.
    const LanIdentity otherSeed(filled(32, 1), filled(32, 3));
    EXPECT_EQ(otherSeed.legacyID(), identity.legacyID());
    EXPECT_NE(otherSeed.fingerprint(), identity.fingerprint());
    const LanIdentity otherScalar(filled(32, 4), filled(32, 2));
    EXPECT_NE(otherScalar.legacyID(), identity.legacyID());
    EXPECT_NE(otherScalar.fingerprint(), identity.fingerprint());

    const LanIdentity again = LanIdentity::generate();
    // The legacy ID follows from the scalar, so two different IDs show that generate() draws a new
    // scalar for each identity.
    EXPECT_NE(LanIdentity::generate().legacyID(), again.legacyID());
}

TEST(LanIdentityTest, FingerprintGroups) {
    const std::string digits64 = std::string("0123456789abcdef") + "0123456789abcdef" + "0123456789abcdef" +
                                 "0123456789abcdef";
    struct Case {
        std::string text;
        std::string laid;
    };
    // Groups of four are parted by spaces, with a newline instead after the eighth group and
    // nothing after the last. So 36 digits give one full line of 32 and then "0123". The last two
    // cases show that characters are counted, not bytes: a Cyrillic letter is one, and so is an
    // "e" with its combining accent.
    const std::vector<Case> cases = {
        {digits64,
         "0123 4567 89ab cdef 0123 4567 89ab cdef\n0123 4567 89ab cdef 0123 4567 89ab cdef"},
        {"0123456789", "0123 4567 89"},
        {digits64.substr(0, 36), "0123 4567 89ab cdef 0123 4567 89ab cdef\n0123"},
        {"", ""},
        {"жжжжё", "жжжж ё"},
        {"e\u0301e\u0301e\u0301e\u0301e", "e\u0301e\u0301e\u0301e\u0301 e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LanIdentity::groups(c.text), c.laid);
    }
}

TEST(LanIdentityTest, SignaturesVerifyWithTheIdentitysKeys) {
    const LanIdentity identity = LanIdentity::generate();
    VoiceTranscript transcript;
    transcript.serverNonce = filled(32, 1);
    transcript.clientNonce = filled(32, 2);
    // The certificates are filler of unequal length; signing takes them as bytes and does not need
    // them to parse.
    transcript.serverCert = filled(300, 3);
    transcript.clientCert = filled(310, 4);
    transcript.serverPQ = identity.pq();
    transcript.clientPQ = filled(2592, 5);
    transcript.finished = filled(32, 6);
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(), &qel_crypto_destroy);
    for (const bool server : {true, false}) {
        SCOPED_TRACE(server);
        const auto signatures = identity.sign(transcript, server);
        ASSERT_GE(signatures.ec.size(), 8u);
        // A DER signature over P-256 holds two integers of 1 to 33 bytes, each with a 2-byte
        // header, inside another 2-byte header: at least 2 + 2 * 3 = 8 bytes and at most 2 + 2 *
        // 35 = 72.
        ASSERT_LE(signatures.ec.size(), 72u);
        ASSERT_EQ(signatures.pq.size(), 4627u);
        const Bytes material = transcript.material(server);
        // The signed bytes depend on the role, so what one side signed must not verify as the
        // other side's proof.
        const Bytes other = transcript.material(!server);
        EXPECT_EQ(qel_crypto_verify_ecdsa(ctx.get(), identity.spki().data(), identity.spki().size(), material.data(),
                                          material.size(), signatures.ec.data(), signatures.ec.size()),
                  1);
        EXPECT_EQ(qel_crypto_verify_mldsa(ctx.get(), identity.pq().data(), identity.pq().size(), material.data(),
                                          material.size(), signatures.pq.data(), signatures.pq.size()),
                  1);
        EXPECT_EQ(qel_crypto_verify_ecdsa(ctx.get(), identity.spki().data(), identity.spki().size(), other.data(),
                                          other.size(), signatures.ec.data(), signatures.ec.size()),
                  0);
    }
    VoiceTranscript broken = transcript;
    // A nonce one byte short is refused with an error instead of being signed.
    broken.serverNonce = filled(31, 1);
    EXPECT_EQ(failure([&] { (void)identity.sign(broken, true); }), VoiceWireError::Code::identity);
}

TEST(LanIdentityTest, TLSCoresOfBothRolesCarryTheSameKey) {
    const LanIdentity identity = LanIdentity::generate();
    const auto server = identity.tlsCore(true);
    const auto client = identity.tlsCore(false);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(server->publicPQ(), identity.pq());
    EXPECT_EQ(client->publicPQ(), identity.pq());
}

// Turns the URL-safe alphabet back into the plain one and restores the padding the card leaves
// out. For example "eyI_fQ" has 6 characters, so it becomes "eyI/fQ==".
std::string urlSafeDecoded(std::string text) {
    for (auto& c : text) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (text.size() % 4 != 0) text.push_back('=');
    const Bytes bytes = Base64::decode(text);
    return std::string(bytes.begin(), bytes.end());
}

TEST(LanCardTest, CardCarriesCompactJSONInURLSafeBase64) {
    struct Case {
        std::string name;
        std::string host;
        std::uint16_t port;
    };
    // The names cover non-ASCII text and characters that JSON must escape, the ports both ends of
    // the range. On its own "?>>" is "Pz4+" in plain Base64, which makes that name a good source
    // of characters the card has to replace.
    const std::vector<Case> cases = {
        {"устройство", "", 45821}, {"a\"b\\c", "192.168.1.20", 1}, {"x", "10.0.0.1", 65535}, {"?>>", "", 0}};
    const std::string legacy(64, 'a');
    const std::string fingerprint(64, 'b');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = LanCard::encode(legacy, fingerprint, c.name, c.host, c.port);
        ASSERT_TRUE(card.starts_with("yelto://contact/v1/"));
        // 19 is the length of the prefix checked above.
        const std::string body = card.substr(19);
        EXPECT_EQ(body.find_first_of("+/="), std::string::npos);
        const std::string json = urlSafeDecoded(body);
        // None of the names holds a space or newline, so one found here would come from the JSON
        // layout.
        EXPECT_EQ(json.find_first_of(" \n"), std::string::npos);
        const auto parsed = nlohmann::json::parse(json);
        EXPECT_EQ(parsed.at("version"), 1);
        EXPECT_EQ(parsed.at("legacy_id"), legacy);
        EXPECT_EQ(parsed.at("security_fingerprint"), fingerprint);
        EXPECT_EQ(parsed.at("name"), c.name);
        EXPECT_EQ(parsed.at("host"), c.host);
        // The type is checked apart from the value because the library compares numbers by value:
        // 1.0 would equal 1.
        EXPECT_TRUE(parsed.at("port").is_number_unsigned());
        EXPECT_EQ(parsed.at("port"), c.port);
        // Parsing loses the order of the keys, so the raw text is checked: the version comes first
        // and the port last.
        EXPECT_TRUE(json.starts_with("{\"version\":1,\"legacy_id\":"));
        EXPECT_TRUE(json.ends_with(",\"port\":" + std::to_string(c.port) + "}"));
    }
}

TEST(LanCardTest, QuotedEscapes) {
    struct Case {
        std::string text;
        std::string literal;
    };
    const std::vector<Case> cases = {
        {"a\"b\\c\td\x01", "\"a\\\"b\\\\c\\td\\u0001\""},
        {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
        {"\x1b\x1f", "\"\\u001b\\u001f\""},
        {"Кириллица\x7f", "\"Кириллица\x7f\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LanCard::quoted(c.text), c.literal);
    }
}

}  // namespace
}  // namespace qel
