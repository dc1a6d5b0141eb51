/*
 * Builds bundles from test vaults through Persona and checks them from outside: by walking the
 * bytes, by verifying the signatures directly and by handing damaged copies to BundleVerifier. The
 * tests also fix how long a persona keeps its bundle, when it refuses to give one, and which error
 * code each kind of damage brings. Times are relative to the `created` moment of the test support
 * code.
 */
#include "LetterTestSupport.h"

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELLetters/Persona.h"
#include "QELWire/HybridSignature.h"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

// Gives the code with which the verifier refuses a bundle at the time `created`. If the bundle
// verifies, the failure is recorded here and the returned code is merely a filler, one that no
// caller expects.
BundleVerificationError::Code verifierCode(ByteView bundle, const std::string& login,
                                           std::optional<std::string> pin = std::nullopt) {
    try {
        BundleVerifier::verify(bundle, login, BundleVerificationTime::fromUnixSeconds(created), pin);
    } catch (const BundleVerificationError& e) {
        return e.code();
    }
    ADD_FAILURE() << "the bundle verified";
    return BundleVerificationError::Code::backend;
}

TEST(PersonaBundleTest, FieldsFollowTheBundleLayout) {
    Persona persona(makeVault("dave", 3, {7}));
    const VerifiedBundle bundle = persona.bundle(created);
    const Bytes& raw = bundle.raw;
    const auto [spki, mldsa] = persona.signingKeys();
    const Persona::Epoch& keys = persona.encryptionKeys(7);

    // The public keys are derived here from the persona's own secret keys, so the bundle is
    // compared with an independent computation and not with itself.
    qel_crypto_ctx* ctx = qel_crypto_create();
    ASSERT_NE(ctx, nullptr);
    Bytes x25519(32), mlkem(1568);
    ASSERT_EQ(qel_crypto_x25519_public(ctx, keys.x25519.pointer(), x25519.data()), 1);
    ASSERT_EQ(qel_crypto_mlkem1024_from_seed(ctx, keys.mlkem.pointer(), mlkem.data()), 1);
    qel_crypto_destroy(ctx);

    // The reads below must keep the order of the layout, since each one moves the walker on. The
    // final check that nothing is left proves that there are no unread bytes.
    Walker w(raw);
    EXPECT_EQ(textOf(w.take(3)), std::string_view("ZB\x01", 3));
    EXPECT_EQ(textOf(w.field(2)), "dave");
    EXPECT_EQ(w.number(2), 91u);
    EXPECT_TRUE(std::ranges::equal(w.take(91), spki));
    EXPECT_EQ(w.number(2), 2592u);
    EXPECT_TRUE(std::ranges::equal(w.take(2592), mldsa));
    EXPECT_EQ(w.number(4), 7u);
    EXPECT_EQ(w.number(8), created + Persona::epochLifetime);
    EXPECT_TRUE(std::ranges::equal(w.take(32), x25519));
    EXPECT_EQ(w.number(2), 1568u);
    EXPECT_TRUE(std::ranges::equal(w.take(1568), mlkem));
    // Taken just before the signatures, because they cover what has been read so far. For "dave"
    // it is 3 + 6 + 93 + 2594 + 4 + 8 + 32 + 1570 = 4310 bytes, of which 4 are the login.
    const std::size_t bodyLength = raw.size() - w.left();
    const ByteView ecdsa = w.field(2);
    EXPECT_GE(ecdsa.size(), 8u);
    EXPECT_LE(ecdsa.size(), 72u);
    EXPECT_EQ(w.number(2), 4627u);
    const ByteView signature = w.take(4627);
    EXPECT_EQ(w.left(), 0u);
    // The ECDSA signature varies in length, so the total can be stated only relative to it.
    EXPECT_EQ(raw.size(), 8937u + 4 + ecdsa.size());
    EXPECT_EQ(bodyLength, 4306u + 4);

    // The length 15 is given explicitly to keep the zero byte after the 14 characters; without it
    // the string would end early and the signatures would not match. Both signatures cover this
    // label followed by the body.
    Bytes message = bytesOf(std::string_view("yelto-bundle-1\0", 15));
    message.insert(message.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(bodyLength));
    EXPECT_NO_THROW(HybridSignature::verifyHalves(message, ecdsa, signature, KeyObject(spki, mldsa)));

    EXPECT_EQ(bundle.fingerprint, persona.fingerprint());
    EXPECT_EQ(bundle.legacyID, persona.legacyID());
    EXPECT_EQ(bundle.epoch, 7u);
}

TEST(PersonaBundleTest, IsKeptForThePersonasLifeAndHonoursExpiry) {
    Persona persona(makeVault("erin", 4));
    const std::uint64_t notAfter = created + Persona::epochLifetime;
    // The expiry second itself is still valid and the next one is not.
    EXPECT_EQ(wireCode([&] { persona.bundle(notAfter + 1); }), "expired");
    const VerifiedBundle first = persona.bundle(notAfter);
    // Asked for another time, the persona returns the same bytes, so the bundle was kept and not
    // signed again.
    EXPECT_EQ(persona.bundle(created).raw, first.raw);
    persona.wipe();
    // Wiping ends access to the kept bundle too, although it was already built and hasn't expired.
    EXPECT_EQ(wireCode([&] { persona.bundle(created); }), "locked");
    Persona again(makeVault("erin", 4));
    EXPECT_NE(again.bundle(created).raw, first.raw);  // fresh signatures
}

TEST(PersonaBundleTest, DamagedBundlesAreRefusedByTheVerifier) {
    Persona persona(makeVault("frank", 5));
    const Bytes raw = persona.bundle(created).raw;
    Bytes longer = raw;
    longer.push_back(0);
    const Bytes shorter(raw.begin(), raw.end() - 1);
    Bytes expiry = raw;
    // The index adds up the fields before it, with 5 for "frank", and comes to 2708. Flipping one
    // bit leaves the lengths intact, so the refusal has to come from the signature and not from
    // the format.
    expiry[3 + 2 + 5 + 2 + 91 + 2 + 2592 + 4 + 7] ^= 0x01;  // last byte of the expiry
    using Code = BundleVerificationError::Code;
    EXPECT_EQ(verifierCode(longer, "frank"), Code::format);
    EXPECT_EQ(verifierCode(shorter, "frank"), Code::format);
    // These two use the undamaged bundle: it is refused first for another login, then for a pin
    // that isn't its fingerprint.
    EXPECT_EQ(verifierCode(raw, "grace"), Code::sender);
    EXPECT_EQ(verifierCode(raw, "frank", std::string(64, 'a')), Code::pinned);
    EXPECT_EQ(verifierCode(expiry, "frank"), Code::signature);
}

}  // namespace
}  // namespace qel::testing
