/*
 * Checks the crypto helpers, the account salt and the hybrid signer against length bounds, known
 * vectors and each other. Refusals are compared through wireCode, which yields the error's short
 * code, so a test pins which error is raised and not just that one is. The Signer tests build
 * signers from the same fixed halves, sign a canonical object under the login prefix and pass the
 * result to HybridSignature::verify together with the key and role it should match.
 */
#include "QELAccountKeys/Backend.h"

#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using test::wireCode;

TEST(Backend, ScalarNeedsExactlyFortyBytes) {
    EXPECT_EQ(wireCode([] { Backend::p256Scalar(Bytes(39, 1)); }), "format");
    EXPECT_EQ(wireCode([] { Backend::p256Scalar(Bytes(41, 1)); }), "format");
    // Forty zero bytes must map to 1, written as 32 big-endian bytes. Zero is no valid private
    // scalar, and HybridSigner refuses it below.
    Bytes one(32, 0);
    one[31] = 1;
    EXPECT_EQ(Backend::p256Scalar(Bytes(40, 0)), one);
}

TEST(Backend, RandomCountBounds) {
    EXPECT_EQ(wireCode([] { Backend::random(0); }), "format");
    // 1024 is the last accepted count, and 0 is refused instead of giving an empty result.
    EXPECT_EQ(wireCode([] { Backend::random(1025); }), "format");
    EXPECT_EQ(Backend::random(1024).size(), 1024u);
    // Two 32-byte draws match by chance once in 2^256, so a failure here means the output repeats.
    EXPECT_NE(Backend::random(32), Backend::random(32));
}

// RFC 5869 test case 1 and RFC 7914 scrypt vectors.
TEST(Backend, KnownAnswers) {
    const Bytes ikm(22, 0x0b);
    const Bytes salt = Hex::decode("000102030405060708090a0b0c");
    const Bytes info = Hex::decode("f0f1f2f3f4f5f6f7f8f9");
    EXPECT_EQ(Hex::encode(Backend::hkdfSHA256(ikm, salt, info, 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_EQ(Hex::encode(Backend::scrypt(Bytes{}, Bytes{}, 16, 1, 1, 64)),
              "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
              "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906");
    EXPECT_EQ(Hex::encode(Backend::scrypt(test::bytesOf("password"), test::bytesOf("NaCl"), 1024, 8, 16, 64)),
              "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
              "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
}

TEST(Backend, ParametersOutsideTheBoundsAreRefused) {
    // scrypt needs a cost that is a power of two, which 15 is not.
    EXPECT_EQ(wireCode([] { Backend::scrypt(Bytes{1}, Bytes{1}, 15, 1, 1, 32); }), "format");
    EXPECT_EQ(wireCode([] { Backend::scrypt(Bytes{1}, Bytes{1}, 16, 1, 1, 0); }), "format");
    // HKDF can give at most 255 hash blocks: 255 * 32 = 8160 bytes, so 8161 is the first length
    // refused.
    EXPECT_EQ(wireCode([] { Backend::hkdfSHA256(Bytes{1}, Bytes{}, Bytes{}, 8161); }), "format");
}

TEST(AccountSalt, HashesLabelAndLoginAsGiven) {
    EXPECT_EQ(wireCode([] { AccountSalt::of(""); }), "format");
    const Bytes salt = AccountSalt::of("alice");
    EXPECT_EQ(salt.size(), 32u);
    // The length is passed because the label ends in a NUL, where a plain literal would be cut
    // short: 16 label bytes + 1 NUL + 5 for the login = 22.
    Bytes input = test::bytesOf(std::string_view("Yelto-account-v1\0alice", 22));
    EXPECT_EQ(salt, WireHash::sha256(input));
    // The login is not trimmed here, so "alice " gets another salt. Normalising has to happen
    // before this call, or one account would end up with two salts.
    EXPECT_NE(salt, AccountSalt::of("alice "));
}

class Signer : public ::testing::Test {
protected:
    // Going through p256Scalar gives a scalar in range, and fixed input gives each test the same
    // key.
    static Bytes d() { return Backend::p256Scalar(Bytes(40, 7)); }
    static Bytes xi() { return Bytes(32, 9); }
};

TEST_F(Signer, RefusesBadHalves) {
    EXPECT_EQ(wireCode([] { HybridSigner(KeyRole::device, Bytes(32, 0), xi()); }), "format");
    EXPECT_EQ(wireCode([] { HybridSigner(KeyRole::device, d(), Bytes(31, 9)); }), "format");
    EXPECT_EQ(wireCode([] { HybridSigner(KeyRole::device, Bytes(31, 1), xi()); }), "format");
    // The group order n itself is not a scalar.
    const Bytes n = Hex::decode("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    EXPECT_EQ(wireCode([&] { HybridSigner(KeyRole::device, n, xi()); }), "format");
}

TEST_F(Signer, SameKeyDifferentFingerprintPerRole) {
    const HybridSigner a(KeyRole::password, d(), xi());
    const HybridSigner b(KeyRole::phrase, d(), xi());
    EXPECT_EQ(a.key(), b.key());
    // The role enters the fingerprint but not the key, so equal key bytes under two roles can
    // still be told apart.
    EXPECT_NE(a.fingerprint(), b.fingerprint());
    EXPECT_EQ(a.fingerprint(), Fingerprint::of(KeyRole::password, a.key()));
}

TEST_F(Signer, SignaturesDifferAndBothVerify) {
    const HybridSigner signer(KeyRole::device, d(), xi());
    const CanonicalValue object(CanonicalValue::Object{{"a", CanonicalValue(1)}});
    const HybridSignature s1 = signer.sign(WirePrefix::login(), object);
    const HybridSignature s2 = signer.sign(WirePrefix::login(), object);
    EXPECT_EQ(s1.key(), signer.fingerprint());
    EXPECT_EQ(s2.key(), s1.key());
    // Both halves are randomized: signing the same object twice gives different bytes. Signatures
    // can therefore be checked only by verifying them, not by comparing them with a stored one.
    EXPECT_NE(s1.ecdsa(), s2.ecdsa());
    EXPECT_NE(s1.mldsa(), s2.mldsa());
    for (const auto* s : {&s1, &s2}) {
        EXPECT_NO_THROW(HybridSignature::verify(WirePrefix::login(), object, *s, signer.key(), KeyRole::device));
    }
    // Right key, right message, wrong role: verification must fail, or a device signature would
    // pass for a password one.
    EXPECT_EQ(wireCode([&] { HybridSignature::verify(WirePrefix::login(), object, s1, signer.key(), KeyRole::password); }),
              "signature");
}

TEST_F(Signer, PrefixMustEndInZero) {
    const HybridSigner signer(KeyRole::device, d(), xi());
    const CanonicalValue object(CanonicalValue::Object{});
    EXPECT_EQ(wireCode([&] { signer.sign(Bytes{}, object); }), "format");
    EXPECT_EQ(wireCode([&] { signer.sign(test::bytesOf("yelto-login-1"), object); }), "format");
}

TEST_F(Signer, MessageBoundIsInclusive) {
    const HybridSigner signer(KeyRole::device, d(), xi());
    const Bytes prefix = WirePrefix::login();
    // {"a":"…"} encodes to 8 bytes around the string.
    const std::size_t fill = HybridSigner::maxMessage - prefix.size() - 8;
    // The prefix, the 8 bytes of JSON and the fill add up to exactly maxMessage; one more 'x' goes
    // over it.
    const CanonicalValue fits(CanonicalValue::Object{{"a", CanonicalValue(std::string(fill, 'x'))}});
    const CanonicalValue over(CanonicalValue::Object{{"a", CanonicalValue(std::string(fill + 1, 'x'))}});
    // Guards the arithmetic above: if the encoding took more or fewer than 8 bytes, the checks
    // below would no longer sit on the boundary.
    ASSERT_EQ(HybridSignature::message(prefix, fits).size(), HybridSigner::maxMessage);
    const HybridSignature s = signer.sign(prefix, fits);
    EXPECT_NO_THROW(HybridSignature::verify(prefix, fits, s, signer.key(), KeyRole::device));
    EXPECT_EQ(wireCode([&] { signer.sign(prefix, over); }), "size");
}

}  // namespace
}  // namespace qel
