/*
 * Checks that a persona vault yields a call identity and that its proof signatures hold for one
 * transcript and one role. The helpers start from a single shared persona, rewrite its vault JSON
 * where a test needs a different key, and pass the resulting bytes to VoiceVaultIdentity::make and
 * sign. What comes back is compared with the persona's public bundle, so the signatures are judged
 * with public keys alone, as the other party would. Refusals are told apart by the code of the
 * VoiceWireError they throw.
 */
#include "../Wire/WireTestSupport.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Calls/Identity/VoiceVaultIdentity.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qel {
namespace {

using testing::TestPersona;

// Built once and shared by the tests here. The checks compare against this persona's bundle, so
// vault and bundle have to come from the same instance.
const TestPersona& persona() {
    static const TestPersona p = TestPersona::fresh("identity");
    return p;
}

// Parses a fresh copy of the vault, lets `change` edit its "persona" object and serializes it
// again, so the shared persona stays as it was for the next case.
Bytes withPersona(const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json vault = nlohmann::json::parse(persona().vault.begin(), persona().vault.end());
    change(vault["persona"]);
    const std::string text = vault.dump();
    return Bytes(text.begin(), text.end());
}

Bytes hexBytes(const std::string& hex) { return Hex::decode(hex); }

// The persona's P-256 key in both PKCS#8 forms (without and with the point).
std::pair<Bytes, Bytes> bothKeyForms() {
    nlohmann::json vault = nlohmann::json::parse(persona().vault.begin(), persona().vault.end());
    const Bytes given = Base64::decode(vault["persona"]["ecdsa"].get<std::string>());
    qel_crypto_ctx* ctx = qel_crypto_create();
    Bytes scalar(32);
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(qel_crypto_p256_scalar_from_pkcs8(ctx, given.data(), given.size(), scalar.data()), 1);
    qel_crypto_destroy(ctx);
    // The short form is 35 bytes of prefix and the 32-byte scalar, 67 in all.
    Bytes shortForm = hexBytes("304102010030130607" "2a8648ce3d0201" "0608" "2a8648ce3d030107" "0427" "3025020101" "0420");
    shortForm.insert(shortForm.end(), scalar.begin(), scalar.end());
    Bytes longForm = hexBytes("308187020100301306072a8648ce3d020106082a8648ce3d030107046d306b0201010420");
    longForm.insert(longForm.end(), scalar.begin(), scalar.end());
    const Bytes point = hexBytes("a144034200");
    longForm.insert(longForm.end(), point.begin(), point.end());
    const Bytes& spki = persona().bundle.identitySPKI;
    // A P-256 SPKI ends in the 65-byte uncompressed point. The long form is thus 36 + 32 + 5 + 65
    // = 138 bytes.
    longForm.insert(longForm.end(), spki.end() - 65, spki.end());
    return {shortForm, longForm};
}

// Each field has its own fill byte, so two fields of equal length, such as the nonces, still
// differ and exchanging them would change the transcript.
VoiceTranscript sampleTranscript() {
    VoiceTranscript t;
    t.serverNonce = Bytes(32, 1);
    t.clientNonce = Bytes(32, 2);
    t.serverCert = Bytes(100, 3);
    t.clientCert = Bytes(100, 4);
    t.serverPQ = Bytes(2592, 5);
    t.clientPQ = Bytes(2592, 6);
    t.finished = Bytes(48, 7);
    return t;
}

// A proof of this persona's key over `material`, checked as the peer would.
void verifies(const VoiceProofSignatures& signatures, const Bytes& material) {
    const KeyObject key(persona().bundle.identitySPKI, persona().bundle.mldsaPublicKey);
    HybridSignature::verifyHalves(material, signatures.ec, signatures.pq, key);
}

TEST(VoiceIdentity, BothKeyFormsMakeACoreAndSignaturesThePeerAccepts) {
    const auto [shortForm, longForm] = bothKeyForms();
    ASSERT_EQ(shortForm.size(), 67u);
    ASSERT_EQ(longForm.size(), 138u);
    for (const Bytes& key : {shortForm, longForm}) {
        SCOPED_TRACE(key.size());
        const Bytes vault = withPersona([&](nlohmann::json& p) { p["ecdsa"] = Base64::encode(key); });
        auto core = VoiceVaultIdentity::make(vault, true);
        ASSERT_TRUE(core);
        EXPECT_EQ(core->publicPQ(), persona().bundle.mldsaPublicKey);
        const VoiceTranscript t = sampleTranscript();
        const VoiceProofSignatures signatures = VoiceVaultIdentity::sign(vault, t, true);
        // A DER signature over P-256 holds two integers of 1 to 33 bytes with 2 bytes of header
        // each, inside another 2-byte header: from 2 + 2 * 3 = 8 to 2 + 2 * 35 = 72 bytes.
        EXPECT_GE(signatures.ec.size(), 8u);
        EXPECT_LE(signatures.ec.size(), 72u);
        EXPECT_EQ(signatures.pq.size(), 4627u);
        verifies(signatures, t.material(true));
        // The same signatures must fail over the other role's text, or one side's proof could be
        // played back as the other's.
        EXPECT_THROW(verifies(signatures, t.material(false)), WireError);
    }
}

TEST(VoiceIdentity, UnusablePersonaKeysAreRefused) {
    const std::string key = nlohmann::json::parse(persona().vault.begin(), persona().vault.end())["persona"]["ecdsa"];
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    };
    // The text cases turn on Base64 lengths: 67 key bytes give 92 characters, so one more makes
    // 93, and a 32-byte seed gives 44, of which the 43-character case drops the padding. The last
    // case has the right length and valid Base64, so it gets as far as the key's contents.
    const std::vector<Case> cases = {
        {"93 characters", [&](nlohmann::json& p) { p["ecdsa"] = key + "A"; }},
        {"seed of 31 bytes", [](nlohmann::json& p) { p["mldsa"] = Base64::encode(Bytes(31, 1)) + "A"; }},
        {"seed text of 43 characters", [](nlohmann::json& p) { p["mldsa"] = Base64::encode(Bytes(32, 1)).substr(0, 43); }},
        {"seed not Base64", [](nlohmann::json& p) { p["mldsa"] = std::string(44, '*'); }},
        {"key missing", [](nlohmann::json& p) { p.erase("ecdsa"); }},
        {"key a number", [](nlohmann::json& p) { p["ecdsa"] = 5; }},
        {"persona a string", [](nlohmann::json& p) { p = "persona"; }},
        {"key bytes not PKCS#8", [](nlohmann::json& p) { p["ecdsa"] = Base64::encode(Bytes(67, 0x30)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes vault = withPersona(c.change);
        // Gives the code of a VoiceWireError, or nothing if `run` returned normally. Another
        // exception type escapes and fails the test.
        auto code = [&](const std::function<void()>& run) -> std::optional<VoiceWireError::Code> {
            try {
                run();
            } catch (const VoiceWireError& e) {
                return e.code();
            }
            return std::nullopt;
        };
        const auto made = code([&] { (void)VoiceVaultIdentity::make(vault, false); });
        const auto signed_ = code([&] { (void)VoiceVaultIdentity::sign(vault, sampleTranscript(), false); });
        // Both calls must have thrown before the codes are dereferenced below.
        ASSERT_TRUE(made && signed_);
        EXPECT_EQ(*signed_, VoiceWireError::Code::identity);
        // A key the engine refuses fails its creation as a TLS failure.
        EXPECT_EQ(*made, std::string(c.name) == "key bytes not PKCS#8" ? VoiceWireError::Code::tls
                                                                      : VoiceWireError::Code::identity);
    }
    // A vault that is no JSON document is refused like one without the keys.
    const Bytes notJSON{'{', 'x'};
    try {
        (void)VoiceVaultIdentity::make(notJSON, true);
        ADD_FAILURE() << "a vault that is no JSON document made an identity";
    } catch (const VoiceWireError& e) {
        EXPECT_EQ(e.code(), VoiceWireError::Code::identity);
    }
}

TEST(VoiceIdentity, TheTwoRolesSignDifferentTexts) {
    const VoiceTranscript t = sampleTranscript();
    const VoiceProofSignatures server = VoiceVaultIdentity::sign(persona().vault, t, true);
    const VoiceProofSignatures client = VoiceVaultIdentity::sign(persona().vault, t, false);
    verifies(server, t.material(true));
    verifies(client, t.material(false));
    EXPECT_THROW(verifies(client, t.material(true)), WireError);
    VoiceTranscript broken = t;
    // An empty `finished` makes the transcript malformed, which sign reports with the same code as
    // an unusable key.
    broken.finished.clear();
    try {
        (void)VoiceVaultIdentity::sign(persona().vault, broken, true);
        ADD_FAILURE() << "signed a malformed transcript";
    } catch (const VoiceWireError& e) {
        EXPECT_EQ(e.code(), VoiceWireError::Code::identity);
    }
}

}  // namespace
}  // namespace qel
