/*
 * Checks how a persona is read from its JSON vault, what it gives out, and how new vaults are
 * made. Most tests edit a parsed vault, dump it back to bytes and build a Persona from it, which
 * either answers with the expected keys or throws an error whose code wireCode returns. Signatures
 * are checked through HybridSignature against the persona's own public keys, so reading, key
 * derivation and signing have to agree. Tests that need repeatable keys pass a SeededRandom to the
 * vault maker. The last part reads DER files from the test data directory and feeds the same
 * private key in two encodings.
 */
#include "LetterTestSupport.h"

#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "TestPaths.h"

namespace qel::testing {
namespace {

using Json = nlohmann::json;

// googletest builds a new fixture for each test, so edits to the vault in one test cannot reach
// another.
class PersonaVaultTest : public ::testing::Test {
protected:
    // Holds two encryption epochs, 1 and then 2, and the tests below rely on those positions in
    // "enc": index 0 is epoch 1, index 1 is epoch 2.
    Json vault = Json::parse(textOf(makeVault("alice", 1, {2})));
    static Bytes bytes(const Json& j) { return bytesOf(j.dump()); }
    static Bytes text(const std::string& s) { return bytesOf(s); }
};

// Each case breaks one thing in a vault that is otherwise good, so the "format" code can only come
// from that one change.
TEST_F(PersonaVaultTest, ShapeFaultsAreFormat) {
    // A 32-byte key takes 44 Base64 characters, so these lengths miss by one on either side. The
    // "not Base64" case below keeps the right length of 44, which leaves the alphabet as its only
    // fault.
    const std::string b64_43(43, 'A'), b64_45(45, 'A');
    struct Case {
        const char* name;
        std::function<void(Json&)> damage;
    } cases[] = {
        {"no persona", [](Json& v) { v.erase("persona"); }},
        {"persona not an object", [](Json& v) { v["persona"] = "x"; }},
        {"no login", [](Json& v) { v["persona"].erase("login"); }},
        {"empty login", [](Json& v) { v["persona"]["login"] = ""; }},
        {"empty enc", [](Json& v) { v["enc"] = Json::array(); }},
        {"enc holds a number", [](Json& v) { v["enc"].push_back(3); }},
        {"repeated epoch", [](Json& v) { v["enc"][1]["epoch"] = 1; }},
        {"epoch 0", [](Json& v) { v["enc"][1]["epoch"] = 0; }},
        {"epoch 2^32", [](Json& v) { v["enc"][1]["epoch"] = 4294967296ull; }},
        {"epoch negative", [](Json& v) { v["enc"][1]["epoch"] = -2; }},
        {"not_after 1.0", [](Json& v) { v["enc"][0]["not_after"] = 1.0; }},
        {"not_after true", [](Json& v) { v["enc"][0]["not_after"] = true; }},
        {"not_after missing", [](Json& v) { v["enc"][0].erase("not_after"); }},
        {"created a string", [](Json& v) { v["enc"][0]["created"] = "1"; }},
        {"x25519 of 43 characters", [&](Json& v) { v["enc"][0]["x25519"] = b64_43; }},
        {"x25519 of 45 characters", [&](Json& v) { v["enc"][0]["x25519"] = b64_45; }},
        {"x25519 not Base64", [](Json& v) { v["enc"][0]["x25519"] = std::string(43, '!') + "="; }},
        {"mlkem too short", [](Json& v) { v["enc"][0]["mlkem"] = Base64::encode(Bytes(63, 1)); }},
        {"mldsa missing", [](Json& v) { v["persona"].erase("mldsa"); }},
        {"ecdsa of 100 bytes", [](Json& v) { v["persona"]["ecdsa"] = Base64::encode(Bytes(100, 1)); }},
        {"ecdsa not PKCS#8", [](Json& v) { v["persona"]["ecdsa"] = Base64::encode(Bytes(67, 1)); }},
        {"ecdsa a number", [](Json& v) { v["persona"]["ecdsa"] = 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy per case keeps the damage from piling up. Without it, later cases would pass
        // because of an earlier fault.
        Json damaged = vault;
        c.damage(damaged);
        EXPECT_EQ(wireCode([&] { Persona p(bytes(damaged)); }), "format");
    }
    // These faults lie in the raw text and cannot be made by editing the parsed JSON: a byte order
    // mark in front, a NUL inside the login, a top level that is not an object, and a missing
    // closing brace.
    const std::string plain = vault.dump();
    EXPECT_EQ(wireCode([&] { Persona p(text("\xEF\xBB\xBF" + plain)); }), "format");
    std::string withZero = plain;
    // The length 5 is given because the constructor would otherwise stop at the NUL and insert
    // only "al".
    withZero.replace(withZero.find("alice"), 5, std::string("al\0ce", 5));
    EXPECT_EQ(wireCode([&] { Persona p(text(withZero)); }), "format");
    EXPECT_EQ(wireCode([&] { Persona p(text("[1]")); }), "format");
    EXPECT_EQ(wireCode([&] { Persona p(text(plain.substr(0, plain.size() - 1))); }), "format");
}

TEST_F(PersonaVaultTest, ReadsEpochsInAnyOrderAndIgnoresOtherKeys) {
    Json shuffled = vault;
    shuffled["enc"].push_back(Persona::freshEncryptionEpoch(3, created));
    // The entries now run 3, 2, 1. Expecting epoch 3 below shows that the current epoch is the
    // highest number, not the last entry.
    std::swap(shuffled["enc"][0], shuffled["enc"][2]);
    // After the swap index 1 is still epoch 2. Leaving "created" out is allowed, while a "created"
    // of the wrong type is refused in the shape test above.
    shuffled["enc"][1].erase("created");
    shuffled["extra"] = {{"anything", 1}};
    Persona p(bytes(shuffled));
    EXPECT_EQ(p.epoch(), 3u);
    EXPECT_EQ(p.login(), "alice");
    for (std::uint32_t n : {1u, 2u, 3u}) EXPECT_NO_THROW(p.encryptionKeys(n));
    EXPECT_EQ(wireCode([&] { p.encryptionKeys(4); }), "stale-key");
}

// The fingerprint covers both public signing keys under the persona role, while the legacy ID is a
// SHA-256 of the P-256 key alone. The 91 bytes are a 26-byte SPKI header and the 65-byte
// uncompressed point.
TEST_F(PersonaVaultTest, PublicIdentityFollowsTheKeys) {
    Persona p(bytes(vault));
    const auto [spki, mldsa] = p.signingKeys();
    EXPECT_EQ(spki.size(), 91u);
    EXPECT_EQ(mldsa.size(), 2592u);
    EXPECT_EQ(p.fingerprint(), Fingerprint::of(KeyRole::persona, KeyObject(spki, mldsa)).hex());
    EXPECT_EQ(p.legacyID(), Hex::encode(WireHash::sha256(spki)));
    // Same login but other keys, so the fingerprint has to differ through the keys.
    Persona other(makeVault("alice", 2));
    EXPECT_NE(other.fingerprint(), p.fingerprint());
}

TEST_F(PersonaVaultTest, WipeLocksEverySecretUseButKeepsThePublicFields) {
    Persona p(bytes(vault));
    // Copied before the wipe, so the later comparison is with the value the unlocked persona gave.
    const std::string fingerprint = p.fingerprint();
    p.wipe();
    EXPECT_EQ(wireCode([&] { p.encryptionKeys(p.epoch()); }), "locked");
    // Epoch 77 was never held and an unlocked persona would answer "stale-key". Getting "locked"
    // shows that the lock is checked before the epoch is looked up.
    EXPECT_EQ(wireCode([&] { p.encryptionKeys(77); }), "locked");
    EXPECT_EQ(wireCode([&] { p.signatureHalves(bytesOf("m")); }), "locked");
    EXPECT_EQ(wireCode([&] { p.canvasHello(Bytes(16, 1), "b"); }), "locked");
    EXPECT_EQ(wireCode([&] { p.bundle(created); }), "locked");
    EXPECT_EQ(p.fingerprint(), fingerprint);
    EXPECT_EQ(p.login(), "alice");
    EXPECT_EQ(p.epoch(), 2u);
}

TEST_F(PersonaVaultTest, SignatureHalvesVerifyAgainstTheSigningKeys) {
    Persona p(bytes(vault));
    const Bytes message = bytesOf("a message");
    const auto [ecdsa, mldsa] = p.signatureHalves(message);
    // A DER signature holds two integers of 1 to 33 bytes, each with two bytes of tag and length,
    // inside a two-byte sequence header: 2 + 2 * 3 = 8 at least and 2 + 2 * 35 = 72 at most.
    EXPECT_GE(ecdsa.size(), 8u);
    EXPECT_LE(ecdsa.size(), 72u);
    EXPECT_EQ(mldsa.size(), 4627u);
    const auto [spki, pub] = p.signingKeys();
    EXPECT_NO_THROW(HybridSignature::verifyHalves(message, ecdsa, mldsa, KeyObject(spki, pub)));
    EXPECT_ANY_THROW(HybridSignature::verifyHalves(bytesOf("another"), ecdsa, mldsa, KeyObject(spki, pub)));

    const auto [hEcdsa, hMldsa] = p.canvasHello(Bytes(16, 9), std::string(1024, 'b'));
    // Rebuilds by hand the bytes that canvasHello signs: the label with its closing NUL, the 16
    // bytes, then the text. The length 21 counts that NUL, which a plain C string would drop.
    Bytes hello = bytesOf(std::string_view("yelto-canvas-1|hello\0", 21));
    hello.insert(hello.end(), 16, 9);
    hello.insert(hello.end(), 1024, 'b');
    EXPECT_NO_THROW(HybridSignature::verifyHalves(hello, hEcdsa, hMldsa, KeyObject(spki, pub)));
    // One byte under the exact 16, and below it one over the 1024 accepted above.
    EXPECT_EQ(wireCode([&] { p.canvasHello(Bytes(15, 9), "b"); }), "format");
    EXPECT_EQ(wireCode([&] { p.canvasHello(Bytes(16, 9), std::string(1025, 'b')); }), "format");
}

// The key's long written form, with the public point, reads to the same
// identity and signs under it only when the point is the scalar's own.
TEST_F(PersonaVaultTest, LongFormKeyReadsWhenItsPointIsItsOwn) {
    const Bytes shortForm = Base64::decode(vault["persona"]["ecdsa"].get<std::string>());
    ASSERT_EQ(shortForm.size(), 67u);
    // Builds the 138-byte encoding: a 36-byte header, the 32-byte scalar, a 5-byte header for the
    // public part, and the 65-byte point, which is the tail of the SPKI.
    auto longForm = [](const Bytes& scalar, const Bytes& spki) {
        Bytes der = Hex::decode("308187020100301306072a8648ce3d020106082a8648ce3d030107046d306b0201010420");
        der.insert(der.end(), scalar.begin(), scalar.end());
        const Bytes middle = Hex::decode("a144034200");
        der.insert(der.end(), middle.begin(), middle.end());
        der.insert(der.end(), spki.end() - 65, spki.end());
        return der;
    };
    Persona original(bytes(vault));
    // The short form is a 35-byte prefix followed by the scalar, hence 67 bytes in all.
    const Bytes scalar(shortForm.begin() + 35, shortForm.end());
    const Bytes spki = original.signingKeys().first;
    Bytes otherScalar = scalar;
    // Flipping the lowest bit gives a neighbouring scalar, whose public point is a different one
    // but still lies on the curve. The refusal below is therefore about the mismatch and not about
    // a malformed point.
    otherScalar[31] ^= 1;
    Bytes otherSpki(91);
    LetterCrypto crypto;
    ASSERT_EQ(qel_crypto_p256_from_scalar(crypto.context(), otherScalar.data(), otherSpki.data()), 1);

    Json same = vault;
    same["persona"]["ecdsa"] = Base64::encode(longForm(scalar, spki));
    Persona p(bytes(same));
    EXPECT_EQ(p.fingerprint(), original.fingerprint());
    const Bytes message = bytesOf("long form");
    const auto [ecdsa, mldsa] = p.signatureHalves(message);
    const KeyObject signing(spki, p.signingKeys().second);
    EXPECT_NO_THROW(HybridSignature::verifyHalves(message, ecdsa, mldsa, signing));

    // The true scalar next to the other scalar's point has to fail while the vault is read, before
    // anything can be signed.
    Json foreign = vault;
    foreign["persona"]["ecdsa"] = Base64::encode(longForm(scalar, otherSpki));
    EXPECT_EQ(wireCode([&] { Persona q(bytes(foreign)); }), "format");
}

// The input starts with a two-byte big-endian DER length. For 70 bytes of DER the total is 2 + 70
// + 2 + 4627, which is 70 + 4631.
TEST(PersonaSplitTest, SignatureFieldsMustBeExact) {
    const auto fields = [](std::size_t der, std::size_t total) {
        Bytes b{static_cast<std::uint8_t>(der >> 8), static_cast<std::uint8_t>(der)};
        b.resize(total, 0x33);
        return b;
    };
    EXPECT_EQ(Persona::split(fields(70, 70 + 4631)).first.size(), 70u);
    EXPECT_EQ(Persona::split(fields(70, 70 + 4631)).second.size(), 4627u);
    // One byte short, one byte long, then DER lengths of 0 and 73 with totals that match them, so
    // only the length itself is out of range. The last one ends right after its single DER byte.
    for (const Bytes& bad : {fields(70, 70 + 4630), fields(70, 70 + 4632), fields(0, 4631), fields(73, 73 + 4631), Bytes{0, 1, 2}}) {
        SCOPED_TRACE(bad.size());
        EXPECT_EQ(wireCode([&] { Persona::split(bad); }), "format");
    }
}

TEST(NewPersonaTest, NewVaultReadsBackWithItsFirstEpoch) {
    SeededRandom random(11);
    const Bytes vault = Persona::newClassicVault("bob", created, random);
    const Json json = Json::parse(textOf(vault));
    std::vector<std::string> keys;
    // The library keeps object keys sorted, so this list is alphabetical whatever order the
    // vault's text uses.
    for (const auto& [k, v] : json.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"blocks", "channels", "contacts", "enc", "groups", "persona", "profile",
                                              "saved_at", "saved_rev", "v"}));
    EXPECT_EQ(textOf(vault).find(' '), std::string::npos);
    EXPECT_EQ(json["v"], 1);
    EXPECT_EQ(json["saved_rev"], 1);
    EXPECT_EQ(json["saved_at"], created);
    EXPECT_EQ(json["profile"], Json::parse(R"({"fields":{},"visibility":{}})"));
    // Times here are in seconds, and 86,400,000 seconds are 1000 days.
    EXPECT_EQ(json["enc"][0]["not_after"], created + 86400000);
    // Base64 lengths reveal the raw sizes: 92 characters for the 67-byte short key form, 44 for 32
    // bytes and 88 for 64 bytes.
    EXPECT_EQ(json["persona"]["ecdsa"].get<std::string>().size(), 92u);
    EXPECT_EQ(json["persona"]["mldsa"].get<std::string>().size(), 44u);
    EXPECT_EQ(json["enc"][0]["x25519"].get<std::string>().size(), 44u);
    EXPECT_EQ(json["enc"][0]["mlkem"].get<std::string>().size(), 88u);
    Persona p(vault);
    EXPECT_EQ(p.login(), "bob");
    EXPECT_EQ(p.epoch(), 1u);
    EXPECT_EQ(p.encryptionKeys(1).notAfter, created + 86400000);
}

TEST(NewPersonaTest, PublicPointsHaveTheCompactForm) {
    // y is the smaller of y and p - y, so at most (p - 1) / 2, whose top byte is 0x7F.
    for (std::uint64_t seed = 20; seed < 28; ++seed) {
        SCOPED_TRACE(seed);
        SeededRandom random(seed);
        Persona p(Persona::newClassicVault("bob", created, random));
        // Offset 59 is the first byte of y: 26 bytes of header, the 0x04 marker and 32 bytes of x
        // come before it.
        EXPECT_LE(p.signingKeys().first[91 - 32], 0x7F);
    }
}

// Login and time are equal in both calls and no random source is passed, so differing keys can
// only come from the default one.
TEST(NewPersonaTest, TwoVaultsShareNoSecret) {
    const Json a = Json::parse(textOf(Persona::newClassicVault("bob", created)));
    const Json b = Json::parse(textOf(Persona::newClassicVault("bob", created)));
    EXPECT_NE(a["persona"]["ecdsa"], b["persona"]["ecdsa"]);
    EXPECT_NE(a["persona"]["mldsa"], b["persona"]["mldsa"]);
    EXPECT_NE(a["enc"][0]["x25519"], b["enc"][0]["x25519"]);
    EXPECT_NE(a["enc"][0]["mlkem"], b["enc"][0]["mlkem"]);
}

TEST(NewPersonaTest, FreshEpochBounds) {
    // The largest creation time whose expiry still fits: adding 86,400,000 gives exactly 2^64 - 1.
    // One second more must be refused and not wrap round to an expiry in the distant past.
    constexpr std::uint64_t last = 18446744073623151615ull;
    const Json entry = Persona::freshEncryptionEpoch(7, last);
    EXPECT_EQ(entry["not_after"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(entry["epoch"], 7);
    EXPECT_EQ(entry.size(), 5u);
    EXPECT_EQ(wireCode([&] { Persona::freshEncryptionEpoch(7, last + 1); }), "format");
    EXPECT_EQ(wireCode([&] { Persona::freshEncryptionEpoch(0, created); }), "format");
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// A file that cannot be opened yields empty bytes and no error, so callers have to check the size
// before they index into the result.
Bytes dataFile(const char* name) {
    std::ifstream in(std::string(QEL_TEST_DATA) + "/letters/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(PersonaKeyFormsTest, BothPkcs8FormsGiveTheSameKey) {
    const Bytes withPublic = dataFile("p256-pkcs8-with-public.der");
    const Bytes spki = dataFile("p256-spki.der");
    ASSERT_EQ(withPublic.size(), 138u);
    ASSERT_EQ(spki.size(), 91u);
    // The short form: the fixed 35-byte prefix, then the scalar.
    Bytes shortForm = {0x30, 0x41, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08,
                       0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x04, 0x27, 0x30, 0x25, 0x02, 0x01, 0x01, 0x04, 0x20};
    // In the long form the scalar follows a 36-byte header and so takes bytes 36 to 67. The size
    // check above keeps these iterators inside the buffer.
    shortForm.insert(shortForm.end(), withPublic.begin() + 36, withPublic.begin() + 68);
    nlohmann::json vault = nlohmann::json::parse(textOf(makeVault("alice", 1)));
    // The cast makes both pointers the same type, which the braced list needs because withPublic
    // is const and shortForm is not.
    for (const Bytes* form : {&withPublic, static_cast<const Bytes*>(&shortForm)}) {
        SCOPED_TRACE(form->size());
        vault["persona"]["ecdsa"] = Base64::encode(*form);
        Persona p(bytesOf(vault.dump()));
        // The short form carries no public point, so here the key has to be computed from the
        // scalar.
        EXPECT_EQ(p.signingKeys().first, spki);
    }
    Bytes otherPublic = withPublic;
    otherPublic.back() ^= 1;  // the embedded point no longer belongs to the scalar
    vault["persona"]["ecdsa"] = Base64::encode(otherPublic);
    EXPECT_EQ(wireCode([&] { Persona p(bytesOf(vault.dump())); }), "format");
}

}  // namespace
}  // namespace qel::testing
