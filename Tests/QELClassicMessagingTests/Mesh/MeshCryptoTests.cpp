/*
 * Checks the byte helpers, the device identity and the hybrid key agreement that mesh pairing
 * rests on. Expected MACs and digests are rebuilt with a plain HMAC reference or from concatenated
 * bytes, so the exact input layout is pinned as well as self-consistency. Refusals go through one
 * helper that separates malformed (wrong shape) from authentication (right shape, wrong content).
 * The identity tests share a single generated key pair and must leave it unchanged, while each
 * offer test makes its own offers.
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshDeviceIdentity.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshHybridOffer.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"

#include "CQELCrypto/qel_crypto.h"
#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel {
namespace {

using Code = MeshPairError::Code;

// Passes only when run throws a MeshPairError carrying exactly this code. A normal return is
// recorded as a failure, and an exception of another type is not caught here, so it ends the test
// as a failure.
void expectCode(const std::function<void()>& run, Code code) {
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const MeshPairError& e) {
        EXPECT_EQ(e.code(), code) << e.what();
    }
}

using test::plainHmac;

TEST(MeshBytes, HmacKnownAnswer) {
    // RFC 4231 test case 2, through the plain reference.
    const Bytes key = bytesOf("Jefe");
    const Bytes tag = plainHmac(key, bytesOf("what do ya want for nothing?"));
    EXPECT_EQ(MeshBytes::hex(tag), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // The unlabelled MAC is that HMAC itself.
    EXPECT_EQ(MeshBytes::hmac(key, bytesOf("what do ya want for nothing?")), tag);
    // 100 bytes is longer than SHA-256's 64-byte block, so HMAC uses the key's 32-byte digest in
    // its place. Handing the reference that digest must therefore give the same tag.
    const Bytes longKey(100, 7), data = {1, 2, 3};
    EXPECT_EQ(MeshBytes::hmac(longKey, data), plainHmac(MeshBytes::sha256(longKey), data));
}

TEST(MeshBytes, MacBindsThePrefixAndLabel) {
    const Bytes key = bytesOf("k3y");
    const Bytes data = {1, 2, 3};
    // The MAC input is the fixed 13-byte prefix, the 13-byte label and then the data, with no
    // length fields between them. Changing any of these characters changes every tag, and a peer
    // with the old text would no longer agree.
    Bytes message = bytesOf("yelto-mesh-1|pair|confirm|");
    ASSERT_EQ(message.size(), 26u);
    message.insert(message.end(), data.begin(), data.end());
    EXPECT_EQ(MeshBytes::mac(key, "pair|confirm|", data), plainHmac(key, message));
    Bytes bare = bytesOf("pair|confirm|");
    bare.insert(bare.end(), data.begin(), data.end());
    EXPECT_NE(MeshBytes::mac(key, "pair|confirm|", data), plainHmac(key, bare));
    // A key longer than a block is hashed first, as HMAC says.
    const Bytes longKey(100, 7);
    EXPECT_EQ(MeshBytes::mac(longKey, "x", data).size(), 32u);
    EXPECT_EQ(MeshBytes::mac(longKey, "x", data), MeshBytes::mac(MeshBytes::sha256(longKey), "x", data));
}

TEST(MeshBytes, DeriveDependsOnSaltAndLabel) {
    const Bytes key(32, 9);
    const Bytes a = MeshBytes::derive(key, "link|c2p");
    // The first call leaves the salt at its default. Here only the salt changes and in the next
    // call only the label, so each inequality below has a single cause.
    const Bytes b = MeshBytes::derive(key, "link|c2p", Bytes(32, 1));
    const Bytes c = MeshBytes::derive(key, "link|p2c");
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(b.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, MeshBytes::derive(key, "link|c2p"));
}

TEST(MeshBytes, SealAndOpen) {
    const Bytes key(32, 3), nonce(12, 4), aad = {5};
    struct Case {
        const char* name;
        Bytes plain;
    } cases[] = {{"empty", {}}, {"one", {1}}, {"longer", Bytes(300, 0xab)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sealed = MeshBytes::encrypt(c.plain, key, nonce, aad);
        // Sealing adds exactly 16 bytes, so even an empty plaintext gives a 16-byte result that
        // can be authenticated.
        ASSERT_EQ(sealed.size(), c.plain.size() + 16);
        EXPECT_EQ(MeshBytes::decrypt(sealed, key, nonce, aad), c.plain);
        // A step of 7 reaches both the ciphertext and the added 16 bytes. For the 300-byte case
        // the sealed length is 316, and offsets 301, 308 and 315 fall in the last 16.
        for (std::size_t i = 0; i < sealed.size(); i += 7) {
            Bytes damaged = sealed;
            damaged[i] ^= 1;
            expectCode([&] { MeshBytes::decrypt(damaged, key, nonce, aad); }, Code::authentication);
        }
        expectCode([&] { MeshBytes::decrypt(sealed, key, nonce, Bytes{6}); }, Code::authentication);
        expectCode([&] { MeshBytes::decrypt(sealed, key, Bytes(12, 5), aad); }, Code::authentication);
    }
    // 15 bytes cannot hold the 16 that sealing adds, so this is a shape error and not a failed
    // authentication. The 31-byte key on the next line is refused for its length in the same way.
    expectCode([&] { MeshBytes::decrypt(Bytes(15, 0), key, nonce, aad); }, Code::malformed);
    expectCode([&] { MeshBytes::encrypt(Bytes{1}, Bytes(31, 0), nonce, aad); }, Code::malformed);
}

TEST(MeshBytes, SameHexPart) {
    EXPECT_TRUE(MeshBytes::same({}, {}));
    EXPECT_FALSE(MeshBytes::same(Bytes{1}, Bytes{1, 0}));
    EXPECT_FALSE(MeshBytes::same(Bytes{1, 2, 3}, Bytes{1, 2, 4}));
    EXPECT_TRUE(MeshBytes::same(Bytes{1, 2, 3}, Bytes{1, 2, 3}));
    EXPECT_EQ(MeshBytes::hex(Bytes{0x00, 0xff}), "00ff");
    EXPECT_EQ(MeshBytes::hex({}), "");
    const Bytes data = {1, 2, 3, 4, 5};
    // Offsets count from the start of the view, and the end is exclusive: the view is {2, 3, 4,
    // 5}, and positions 1 up to 3 give {3, 4}.
    EXPECT_EQ(MeshBytes::part(ByteView(data).subspan(1), 1, 3), (Bytes{3, 4}));
    // The end, 6, lies past the 5 bytes. The call has to throw, not return a shortened part.
    expectCode([&] { MeshBytes::part(data, 2, 6); }, Code::malformed);
    EXPECT_EQ(MeshBytes::random(16).size(), 16u);
    EXPECT_NE(MeshBytes::random(32), MeshBytes::random(32));
}

// Holds one identity for the whole suite, so key generation runs once. A test that needs a changed
// identity must work on a copy, or it would affect the tests that run after it.
class MeshIdentityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { identity_ = new MeshDeviceIdentity(MeshDeviceIdentity::generate()); }
    static void TearDownTestSuite() {
        delete identity_;
        identity_ = nullptr;
    }
    static MeshDeviceIdentity* identity_;
};

MeshDeviceIdentity* MeshIdentityTest::identity_ = nullptr;

TEST_F(MeshIdentityTest, SignsAndVerifiesBothHalves) {
    const MeshDeviceIdentity& id = *identity_;
    ASSERT_EQ(id.spki.size(), 91u);
    ASSERT_EQ(id.pq.size(), 2592u);
    const Bytes message = bytesOf("hello mesh");
    const auto [ec, pq] = id.sign(message);
    EXPECT_EQ(pq.size(), 4627u);
    EXPECT_NO_THROW(MeshDeviceIdentity::verify(message, id.spki, id.pq, ec, pq));

    Bytes badPq = pq;
    badPq[100] ^= 1;
    expectCode([&] { MeshDeviceIdentity::verify(message, id.spki, id.pq, ec, badPq); }, Code::authentication);
    // The damage keeps the length, so the signature passes the shape checks and fails only when
    // verified. With the case above, this shows that one good signature does not make up for a bad
    // one.
    Bytes badEc = ec;
    badEc.back() ^= 1;
    expectCode([&] { MeshDeviceIdentity::verify(message, id.spki, id.pq, badEc, pq); }, Code::authentication);
    expectCode([&] { MeshDeviceIdentity::verify(bytesOf("other"), id.spki, id.pq, ec, pq); }, Code::authentication);

    // Each row puts one field at a wrong length and keeps the others valid. The expected code is
    // malformed, so a bad length is told apart from a signature that does not verify.
    struct Shape {
        const char* name;
        Bytes spki, pqKey, ecSig, pqSig;
    } shapes[] = {
        {"ec 73", id.spki, id.pq, Bytes(73, 0x30), pq},
        {"ec 7", id.spki, id.pq, Bytes(7, 0x30), pq},
        {"spki 90", Bytes(id.spki.begin(), id.spki.end() - 1), id.pq, ec, pq},
        {"pq key short", id.spki, Bytes(2591, 0), ec, pq},
        {"pq sig long", id.spki, id.pq, ec, Bytes(4628, 0)},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        expectCode([&] { MeshDeviceIdentity::verify(message, s.spki, s.pqKey, s.ecSig, s.pqSig); }, Code::malformed);
    }

    // The scalar is replaced in a copy because identity_ is shared by the suite.
    MeshDeviceIdentity shortScalar = id.copy();
    Bytes s31(31, 1);
    shortScalar.scalar = Secret::consume(s31);
    expectCode([&] { (void)shortScalar.sign(message); }, Code::malformed);
}

TEST_F(MeshIdentityTest, FingerprintLegacyIdAndJson) {
    const MeshDeviceIdentity& id = *identity_;
    const std::string legacy = id.legacyID();
    ASSERT_EQ(legacy.size(), 64u);
    EXPECT_EQ(legacy.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(legacy, MeshBytes::hex(MeshBytes::sha256(id.spki)));

    // The fingerprint hashes the label, one zero byte, the spki and then the pq key. The zero has
    // to be appended by hand, and the second buffer shows that leaving it out gives a different
    // fingerprint.
    Bytes withZero = bytesOf("Yelto-PQ-identity-v2");
    withZero.push_back(0);
    Bytes withoutZero = bytesOf("Yelto-PQ-identity-v2");
    for (Bytes* b : {&withZero, &withoutZero}) {
        b->insert(b->end(), id.spki.begin(), id.spki.end());
        b->insert(b->end(), id.pq.begin(), id.pq.end());
    }
    const Bytes fp = MeshDeviceIdentity::fingerprint(id.spki, id.pq);
    EXPECT_EQ(fp, MeshBytes::sha256(withZero));
    EXPECT_NE(fp, MeshBytes::sha256(withoutZero));

    const MeshDeviceIdentity back = MeshDeviceIdentity::decodeJSON(id.encodeJSON());
    EXPECT_TRUE(MeshBytes::same(back.scalar.view(), id.scalar.view()));
    EXPECT_TRUE(MeshBytes::same(back.seed.view(), id.seed.view()));
    EXPECT_EQ(back.spki, id.spki);
    EXPECT_EQ(back.pq, id.pq);

    // In order: a missing field, a number where a string belongs, a value that is not whole
    // base64, an array in place of the object, and empty input.
    const char* broken[] = {
        R"({"scalar":"AA==","seed":"AA==","spki":"AA=="})",
        R"({"scalar":"AA==","seed":"AA==","spki":"AA==","pq":1})",
        R"({"scalar":"A","seed":"AA==","spki":"AA==","pq":"AA=="})",
        R"([1])",
        "",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        expectCode([&] { MeshDeviceIdentity::decodeJSON(bytesOf(text)); }, Code::malformed);
    }
    // Any order of keys reads, and lengths are not checked here.
    const MeshDeviceIdentity loose =
        MeshDeviceIdentity::decodeJSON(bytesOf(R"({"pq":"AQ==","spki":"Ag==","seed":"Aw==","scalar":"BA=="})"));
    // "AQ==" decodes to the single byte 1, so a one-byte pq key is read without complaint. Code
    // that takes an identity from JSON cannot rely on the decoder for key lengths.
    EXPECT_EQ(loose.pq, Bytes{1});
    EXPECT_EQ(loose.scalar.count(), 1u);
}

TEST(MeshHybridOffer, BothSidesLearnTheSameSecret) {
    const MeshHybridOffer offer = MeshHybridOffer::make();
    ASSERT_EQ(offer.x().size(), 32u);
    ASSERT_EQ(offer.kem().size(), 1568u);
    // The answering side needs only the two public parts of the offer. It returns its own x and a
    // ciphertext, from which finish rebuilds the same 64-byte secret on the offering side.
    const MeshHybridOffer::Answer answer = MeshHybridOffer::answer(offer.x(), offer.kem());
    ASSERT_EQ(answer.secret.count(), 64u);
    ASSERT_EQ(answer.ciphertext.size(), 1568u);
    const Secret finished = offer.finish(answer.x, answer.ciphertext);
    EXPECT_TRUE(MeshBytes::same(finished.view(), answer.secret.view()));

    // A damaged ciphertext gives another ML-KEM share (implicit rejection),
    // so the two secrets differ in their second half only.
    Bytes damaged = answer.ciphertext;
    damaged[5] ^= 1;
    const Secret other = offer.finish(answer.x, damaged);
    EXPECT_TRUE(MeshBytes::same(other.view().subspan(0, 32), answer.secret.view().subspan(0, 32)));
    EXPECT_FALSE(MeshBytes::same(other.view().subspan(32), answer.secret.view().subspan(32)));

    const MeshHybridOffer second = MeshHybridOffer::make();
    EXPECT_NE(second.x(), offer.x());
    EXPECT_NE(second.kem(), offer.kem());
}

TEST(MeshHybridOffer, RefusesShapesAndZeroAgreement) {
    const MeshHybridOffer offer = MeshHybridOffer::make();
    // Each row has one length off by one. The filler is 9 and not 0 so that the all-zero refusal
    // tested below cannot be the cause.
    struct Case {
        const char* name;
        std::size_t x, kem;
    } answers[] = {{"kem 1567", 32, 1567}, {"kem 1569", 32, 1569}, {"x 31", 31, 1568}};
    for (const auto& c : answers) {
        SCOPED_TRACE(c.name);
        expectCode([&] { MeshHybridOffer::answer(Bytes(c.x, 9), Bytes(c.kem, 9)); }, Code::malformed);
    }
    expectCode([&] { offer.finish(Bytes(32, 9), Bytes(1600, 0)); }, Code::malformed);
    expectCode([&] { offer.finish(Bytes(33, 9), Bytes(1568, 0)); }, Code::malformed);
    // The identity point (all zero) agrees to zero and is refused.
    expectCode([&] { MeshHybridOffer::answer(Bytes(32, 0), offer.kem()); }, Code::authentication);
    // The ciphertext has the right length, and ML-KEM does not report a wrong one, so the refusal
    // comes from the zero x.
    expectCode([&] { offer.finish(Bytes(32, 0), Bytes(1568, 0)); }, Code::authentication);
}

}  // namespace
}  // namespace qel
