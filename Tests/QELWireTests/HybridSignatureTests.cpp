/*
 * Checks HybridSignature, which joins an ECDSA half and an ML-DSA half over one message with the
 * fingerprint of the signing key. The fixture makes one good signature as password, and the tests
 * alter a copy of one piece at a time: a half, the fingerprint, the message, the key or the role.
 * Verification answers each of these with WireError::signature, wrong lengths included, while
 * reading a malformed canonical value gives WireError::format. The fingerprint check belongs to
 * verify; verifyHalves takes just the message, the halves and the key.
 */
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include "TestKeys.h"
#include "WireErrorOf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using Object = CanonicalValue::Object;
using test::signer;

using test::errorOf;
// Members are initialised in the order they are declared: message needs object, and good needs
// both alice and message, so they must not be reordered.
class HybridSignatureTest : public ::testing::Test {
protected:
    const CanonicalValue object = Object{{"login", "anna"}, {"n", 7}};
    const Bytes message = HybridSignature::message(WirePrefix::login(), object);
    const test::TestSigner& alice = signer(0);
    const HybridSignature good = alice.sign(message, KeyRole::password);
};

// Covers the three ways in: a finished message, a prefix with an object that is turned into the
// message, and the bare halves without fingerprint or role.
TEST_F(HybridSignatureTest, GoodSignatureVerifies) {
    EXPECT_NO_THROW(HybridSignature::verify(message, good, alice.key(), KeyRole::password));
    EXPECT_NO_THROW(HybridSignature::verify(WirePrefix::login(), object, good, alice.key(), KeyRole::password));
    EXPECT_NO_THROW(HybridSignature::verifyHalves(message, good.ecdsa(), good.mldsa(), alice.key()));
}

TEST_F(HybridSignatureTest, DamagedOrMismatchedSignaturesAreRefused) {
    Bytes ecdsaFlipped = good.ecdsa();
    // The last byte belongs to the second number of the signature, so the DER structure stays
    // intact and only the value is wrong.
    ecdsaFlipped[ecdsaFlipped.size() - 1] ^= 0x01;
    Bytes mldsaFlipped = good.mldsa();
    mldsaFlipped[100] ^= 0x80;
    Bytes ecdsaPadded = good.ecdsa();
    ecdsaPadded.push_back(0);  // trailing byte after the DER sequence
    // Non-minimal DER: r written with a superfluous leading zero.
    Bytes nonMinimal = good.ecdsa();
    {
        // In the DER form 30 len 02 rLen r 02 sLen s, index 3 holds the length of r.
        const std::size_t rLength = nonMinimal[3];
        Bytes der;
        der.reserve(nonMinimal.size() + 1);
        der.push_back(0x30);
        // The extra zero makes both r and the sequence around it one byte longer, so both lengths
        // rise by one. With r of 32 bytes and s of 33, the sequence length goes from 69 to 70 and
        // that of r from 32 to 33.
        der.push_back(static_cast<std::uint8_t>(nonMinimal[1] + 1));
        der.push_back(0x02);
        der.push_back(static_cast<std::uint8_t>(rLength + 1));
        der.push_back(0x00);
        // Copies from offset 4, the first byte of r, to the end. The numbers r and s keep their
        // values, so the signature can only be refused for its encoding.
        der.insert(der.end(), nonMinimal.begin() + 4, nonMinimal.end());
        nonMinimal = der;
    }
    Bytes messageFlipped = message;
    messageFlipped.back() ^= 0x01;
    // Serves twice: as a damaged message for the good signature, and as a second message that
    // alice really signs for the cases with exchanged halves.
    Bytes messageLonger = message;
    messageLonger.push_back(0);

    struct Case {
        const char* name;
        Bytes message;
        HybridSignature signature;
        // Refers to a key held by a test signer rather than copying it, so the signer must outlive
        // the case.
        const KeyObject& key;
        KeyRole role;
    };
    // The ML-DSA lengths lie one below and one above the valid 4627 bytes. The cases that pair one
    // good half with a half of another message show that both must verify: each half is a genuine
    // signature by alice, but one of them covers different bytes.
    const std::vector<Case> cases = {
        {"ecdsa 7 bytes", message, HybridSignature(good.key(), Bytes(7, 1), good.mldsa()), alice.key(), KeyRole::password},
        {"ecdsa 73 bytes", message, HybridSignature(good.key(), Bytes(73, 1), good.mldsa()), alice.key(), KeyRole::password},
        {"ml-dsa 4626 bytes", message, HybridSignature(good.key(), good.ecdsa(), Bytes(4626, 1)), alice.key(), KeyRole::password},
        {"ml-dsa 4628 bytes", message, HybridSignature(good.key(), good.ecdsa(), Bytes(4628, 1)), alice.key(), KeyRole::password},
        {"other role", message, good, alice.key(), KeyRole::device},
        {"other key", message, good, signer(1).key(), KeyRole::password},
        {"fingerprint of another key", message,
         HybridSignature(signer(1).fingerprint(KeyRole::password), good.ecdsa(), good.mldsa()), alice.key(), KeyRole::password},
        {"damaged ecdsa half", message, HybridSignature(good.key(), ecdsaFlipped, good.mldsa()), alice.key(), KeyRole::password},
        {"damaged ml-dsa half", message, HybridSignature(good.key(), good.ecdsa(), mldsaFlipped), alice.key(), KeyRole::password},
        {"ecdsa with trailing byte", message, HybridSignature(good.key(), ecdsaPadded, good.mldsa()), alice.key(), KeyRole::password},
        {"non-minimal DER", message, HybridSignature(good.key(), nonMinimal, good.mldsa()), alice.key(), KeyRole::password},
        {"damaged message", messageFlipped, good, alice.key(), KeyRole::password},
        {"message with trailing byte", messageLonger, good, alice.key(), KeyRole::password},
        {"halves of another message", message,
         HybridSignature(good.key(), alice.ecdsa(messageLonger), alice.mldsa(messageLonger)), alice.key(), KeyRole::password},
        {"good ecdsa, ml-dsa of another message", message,
         HybridSignature(good.key(), good.ecdsa(), alice.mldsa(messageLonger)), alice.key(), KeyRole::password},
        {"good ml-dsa, ecdsa of another message", message,
         HybridSignature(good.key(), alice.ecdsa(messageLonger), good.mldsa()), alice.key(), KeyRole::password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { HybridSignature::verify(c.message, c.signature, c.key, c.role); }),
                  WireError::signature);
    }
}

// There is no fingerprint here to catch a wrong key, so the halves themselves must fail under it.
// An ECDSA half of the wrong length still counts as a bad signature, not a format error.
TEST_F(HybridSignatureTest, HalvesWithoutFingerprint) {
    Bytes mldsaFlipped = good.mldsa();
    mldsaFlipped[0] ^= 0x01;
    EXPECT_EQ(errorOf([&] { HybridSignature::verifyHalves(message, good.ecdsa(), mldsaFlipped, alice.key()); }),
              WireError::signature);
    EXPECT_EQ(errorOf([&] { HybridSignature::verifyHalves(message, good.ecdsa(), good.mldsa(), signer(1).key()); }),
              WireError::signature);
    EXPECT_EQ(errorOf([&] { HybridSignature::verifyHalves(message, Bytes(73, 1), good.mldsa(), alice.key()); }),
              WireError::signature);
}

TEST_F(HybridSignatureTest, MessageIsPrefixThenCanonicalText) {
    const Bytes json = Canonical::encode(object);
    // An empty prefix adds nothing, not even a separator.
    EXPECT_EQ(HybridSignature::message({}, object), json);
    Bytes expected = WirePrefix::login();
    expected.insert(expected.end(), json.begin(), json.end());
    EXPECT_EQ(message, expected);
    EXPECT_NE(HybridSignature::message(WirePrefix::login(), object),
              HybridSignature::message(WirePrefix::greeting(), object));
    // The member name "Bad" cannot be encoded canonically, so this fails while the message is
    // being built, with format rather than signature.
    EXPECT_EQ(errorOf([&] { (void)HybridSignature::message({}, Object{{"Bad", 1}}); }), WireError::format);
    // The object, key and role are all right; only the prefix differs from the one signed, which
    // keeps a login signature from passing as a greeting.
    EXPECT_EQ(errorOf([&] {
                  HybridSignature::verify(WirePrefix::greeting(), object, good, alice.key(), KeyRole::password);
              }),
              WireError::signature);
}

TEST_F(HybridSignatureTest, CanonicalFormRoundTrips) {
    const CanonicalValue value = good.canonical();
    const Bytes text = Canonical::encode(value);
    // The members stand in the order ecdsa, key, mldsa, with the halves in Base64 and the
    // fingerprint in hex.
    const std::string expected = "{\"ecdsa\":\"" + Base64::encode(good.ecdsa()) + "\",\"key\":\"" +
                                 good.key().hex() + "\",\"mldsa\":\"" + Base64::encode(good.mldsa()) + "\"}";
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    EXPECT_EQ(HybridSignature(Canonical::parse(text)), good);
}

TEST_F(HybridSignatureTest, CanonicalReaderRefusesBadForms) {
    const std::string ecdsa = Base64::encode(good.ecdsa());
    const std::string key = good.key().hex();
    const std::string mldsa = Base64::encode(good.mldsa());
    std::string upperKey = key;
    for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string badBase64 = mldsa;
    // 4627 bytes are 1542 groups of three and one byte over, so the text ends in "==" and becomes
    // "=A", with a character after the padding.
    badBase64.back() = 'A';  // drops the padding: no longer the canonical text
    struct Case {
        const char* name;
        CanonicalValue value;
    };
    // "missing key" renames the member to "keys" instead of dropping it, so the count stays at
    // three and the name itself has to be checked. "two members" covers the wrong count.
    const std::vector<Case> cases = {
        {"fourth member", Object{{"ecdsa", ecdsa}, {"key", key}, {"mldsa", mldsa}, {"x", true}}},
        {"upper-case key", Object{{"ecdsa", ecdsa}, {"key", upperKey}, {"mldsa", mldsa}}},
        {"short key", Object{{"ecdsa", ecdsa}, {"key", key.substr(2)}, {"mldsa", mldsa}}},
        {"Base64 not canonical", Object{{"ecdsa", ecdsa}, {"key", key}, {"mldsa", badBase64}}},
        {"missing key", Object{{"ecdsa", ecdsa}, {"keys", key}, {"mldsa", mldsa}}},
        {"number half", Object{{"ecdsa", 1}, {"key", key}, {"mldsa", mldsa}}},
        {"two members", Object{{"ecdsa", ecdsa}, {"key", key}}},
        {"not an object", CanonicalValue::Array{ecdsa, key, mldsa}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { HybridSignature{c.value}; }), WireError::format);
    }
    // Lengths are judged by the verification, not the reader.
    const HybridSignature shortHalf(Object{{"ecdsa", ecdsa}, {"key", key}, {"mldsa", Base64::encode(Bytes(10, 3))}});
    // The reader took the 10 bytes as they were; the next check shows the same object refused once
    // it is used.
    EXPECT_EQ(shortHalf.mldsa().size(), 10u);
    EXPECT_EQ(errorOf([&] { HybridSignature::verify(message, shortHalf, alice.key(), KeyRole::password); }),
              WireError::signature);
}

}  // namespace
}  // namespace qel
