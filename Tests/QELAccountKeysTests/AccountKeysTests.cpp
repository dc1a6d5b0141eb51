/*
 * Checks the keys derived from a login and password, the older ClassicPassword derivation beside
 * them, and generated device keys. The central rule is that both password classes share one scrypt
 * output, so an account key wrapped by either opens with the other. The fixture holds the costly
 * derivations as shared constants, and a test that has to wipe keys derives its own. Error cases
 * are compared through the code string that wireCode returns.
 */
#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/ClassicPassword.h"

#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"
#include "TestSupport.h"

#include <gtest/gtest.h>


namespace qel {
namespace {

using test::wireCode;

// "pässwörd" with precomposed letters, and the same with combining marks.
const std::string composed = "p\xC3\xA4ssw\xC3\xB6rd";
// Only the first accented letter is split, into a and U+0308; the second is spelled as in
// composed. After NFC both strings are the same bytes.
const std::string decomposed = "pa\xCC\x88ssw\xC3\xB6rd";

// The scrypt runs are slow: each derivation is made at most once per test
// program, on first use, and shared by every test that needs it.
class PasswordDerivations : public ::testing::Test {
protected:
    // A static local is initialised on the first call only, and later calls return the same
    // object. The reference is const, so a test cannot wipe keys that others still use.
    static const PasswordKeys& keys() {
        static const PasswordKeys k = PasswordKeys::derive("alice", composed);
        return k;
    }
    static const PasswordKeys& recomposed() {
        static const PasswordKeys k = PasswordKeys::derive("alice", decomposed);
        return k;
    }
    // Differs from composed in the last letter alone, t for d.
    static const PasswordKeys& otherPassword() {
        static const PasswordKeys k = PasswordKeys::derive("alice", "p\xC3\xA4ssw\xC3\xB6rt");
        return k;
    }
    // Keeps the password and changes the last letter of the login, which shows that the login
    // enters the derivation as well.
    static const PasswordKeys& otherLogin() {
        static const PasswordKeys k = PasswordKeys::derive("alicf", composed);
        return k;
    }
    static const ClassicPassword& classic() {
        static const ClassicPassword c("alice", composed);
        return c;
    }
    static const ClassicPassword& classicRecomposed() {
        static const ClassicPassword c("alice", decomposed);
        return c;
    }
};

TEST_F(PasswordDerivations, DeterministicAndRecomposed) {
    EXPECT_EQ(keys().role(), KeyRole::password);
    EXPECT_EQ(keys().key(), recomposed().key());
    EXPECT_EQ(keys().fingerprint(), recomposed().fingerprint());
    EXPECT_EQ(keys().vaultKey(), recomposed().vaultKey());
    EXPECT_EQ(keys().vaultKey().size(), 32u);
    EXPECT_EQ(keys().fingerprint(), Fingerprint::of(KeyRole::password, keys().key()));
}

TEST_F(PasswordDerivations, OneCharacterChangesEverything) {
    for (const PasswordKeys* other : {&otherPassword(), &otherLogin()}) {
        EXPECT_NE(other->key().spki(), keys().key().spki());
        EXPECT_NE(other->key().mldsa(), keys().key().mldsa());
        EXPECT_NE(other->fingerprint(), keys().fingerprint());
        EXPECT_NE(other->vaultKey(), keys().vaultKey());
    }
}

TEST_F(PasswordDerivations, VaultKeyIsClassicWrappingKey) {
    // The wrap is made by one class and opened by the other, in both directions. A change to the
    // key, the layout or the login binding in just one of them breaks this.
    const AccountKey account = AccountKey::generate();
    const Bytes wrap = KeyWrap::seal(account, keys(), "alice");
    EXPECT_EQ(classic().unwrap(wrap, "alice").copyBytes(), account.copyBytes());
    const Bytes classicWrap = classic().wrap(account, "alice");
    EXPECT_EQ(KeyWrap::open(classicWrap, keys(), "alice").copyBytes(), account.copyBytes());
}

// The derivation written out from its definition with literal parameters
// and labels: scrypt(NFC password, account salt, 2^17, 8, 1) gives 96 bytes;
// 0...31 are the classic proof, 32...63 the vault key, and 64...95 seed the
// password signing key through HKDF.
TEST_F(PasswordDerivations, LayoutOfTheScryptOutput) {
    // The explicit length of 22 counts 16 bytes of label, the NUL and 5 bytes of login; without it
    // the text would end at the NUL and the login would drop out of the salt.
    const Bytes salt = WireHash::sha256(test::bytesOf(std::string_view("Yelto-account-v1\0alice", 22)));
    // The password goes in as it is because composed is already in NFC form. With N = 131072 and r
    // = 8, scrypt needs 128 * N * r bytes, which is 128 MiB.
    Bytes out = Backend::scrypt(test::bytesOf(composed), salt, 131072, 8, 1, 96);
    const ByteView view(out);
    EXPECT_EQ(std::string_view(classic().proof()), Hex::encode(view.first(32)));
    EXPECT_EQ(keys().vaultKey(), Bytes(view.begin() + 32, view.begin() + 64));
    const ByteView m = view.subspan(64, 32);
    // Both HKDF calls use the same input and salt. Their labels keep the ECDSA scalar and the
    // ML-DSA seed independent of each other.
    const Bytes d =
        Backend::p256Scalar(Backend::hkdfSHA256(m, salt, test::bytesOf("yelto-password-key-1|ecdsa"), 40));
    const Bytes xi = Backend::hkdfSHA256(m, salt, test::bytesOf("yelto-password-key-1|mldsa"), 32);
    const HybridSigner expected(KeyRole::password, d, xi);
    EXPECT_EQ(keys().key(), expected.key());
    EXPECT_EQ(keys().fingerprint(), expected.fingerprint());
    // The buffer is wiped last, because view and m still point into it.
    Secret::wipe(out);
}

TEST_F(PasswordDerivations, SignsUntilWiped) {
    PasswordKeys copy = PasswordKeys::derive("bob", "");  // an empty password is not refused here
    const CanonicalValue object(CanonicalValue::Object{{"n", CanonicalValue(3)}});
    const HybridSignature s = copy.sign(WirePrefix::login(), object);
    EXPECT_NO_THROW(HybridSignature::verify(WirePrefix::login(), object, s, copy.key(), KeyRole::password));
    // Taken before the wipe for comparison afterwards: the public key and fingerprint have to
    // survive it, while the vault key becomes empty and signing, sealing and opening give
    // "locked".
    const KeyObject key = copy.key();
    const Fingerprint fp = copy.fingerprint();
    copy.wipe();
    EXPECT_TRUE(copy.isWiped());
    EXPECT_TRUE(copy.vaultKey().empty());
    EXPECT_EQ(wireCode([&] { copy.sign(WirePrefix::login(), object); }), "locked");
    EXPECT_EQ(wireCode([&] { KeyWrap::seal(AccountKey::generate(), copy, "bob"); }), "locked");
    // Sixty bytes is the right length for a wrap, so the missing key is what gets reported and not
    // the format.
    EXPECT_EQ(wireCode([&] { KeyWrap::open(Bytes(60, 0), copy, "bob"); }), "locked");
    EXPECT_EQ(copy.key(), key);
    EXPECT_EQ(copy.fingerprint(), fp);
}

TEST(PasswordKeysInput, EmptyLoginFailsBeforeScrypt) {
    EXPECT_EQ(wireCode([] { PasswordKeys::derive("", "secret"); }), "format");
    // The byte 0xC3 starts a two-byte UTF-8 sequence that never ends, so the password is not valid
    // text.
    EXPECT_EQ(wireCode([] { PasswordKeys::derive("alice", "\xC3"); }), "format");
}

TEST_F(PasswordDerivations, ClassicProofIsStableHex) {
    const PlainString proof = classic().proof();
    // The 32 proof bytes take two hex digits each.
    EXPECT_EQ(proof.size(), 64u);
    EXPECT_EQ(proof.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(proof, classicRecomposed().proof());
}

TEST_F(PasswordDerivations, ClassicWrapIsBoundToLogin) {
    const AccountKey account = AccountKey::generate();
    const Bytes wrap = classic().wrap(account, "alice");
    ASSERT_EQ(wrap.size(), 60u);
    EXPECT_EQ(classic().unwrap(wrap, "alice").copyBytes(), account.copyBytes());
    // A wrap of the right length under another login fails authentication, while one that is a
    // byte short is refused as malformed.
    EXPECT_EQ(wireCode([&] { classic().unwrap(wrap, "bob"); }), "auth");
    EXPECT_EQ(wireCode([&] { classic().unwrap(Bytes(59, 0), "alice"); }), "format");
    // The inner unwrap succeeds, as checked above, so "auth" comes from the outer open, which is
    // given the account key and the seed purpose instead of what the wrap was sealed with.
    EXPECT_EQ(wireCode([&] { KeyWrap::open(wrap, classic().unwrap(wrap, "alice").copyBytes(), "alice", WrapPurpose::seed); }),
              "auth");
    AccountKey wiped = AccountKey::generate();
    wiped.wipe();
    EXPECT_EQ(wireCode([&] { classic().wrap(wiped, "alice"); }), "locked");
}

TEST(ClassicPasswordInput, RefusedBeforeDerivation) {
    struct Case {
        const char* name;
        std::string login;
        std::string password;
        std::string code;
    };
    // Logins are not tidied up: upper case and a leading space are refused instead of being folded
    // or trimmed. A login that is well formed but too short has its own code.
    const Case cases[] = {
        {"empty password first", "A", "", "format"},
        {"upper-case login", "Alice", "pw", "format"},
        {"login with spaces", " alice", "pw", "format"},
        {"two letters", "al", "pw", "login_invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wireCode([&] { ClassicPassword(c.login, c.password); }), c.code);
    }
}

TEST(DeviceKeys, GeneratedKeysDiffer) {
    const DeviceKey a = DeviceKey::generate();
    const DeviceKey b = DeviceKey::generate();
    EXPECT_NE(a.key(), b.key());
    EXPECT_NE(a.fingerprint(), b.fingerprint());
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.id(), DeviceID::of(a.fingerprint()));
    EXPECT_EQ(a.fingerprint(), Fingerprint::of(KeyRole::device, a.key()));
    const CanonicalValue object(CanonicalValue::Object{});
    EXPECT_NO_THROW(HybridSignature::verify(WirePrefix::login(), object, a.sign(WirePrefix::login(), object), a.key(),
                                            KeyRole::device));
    // The scalar and the seed are enough to restore the device key: the public key and the id both
    // come out the same, with nothing else stored.
    const DeviceKey rebuilt = DeviceKey::rebuild(a.signer().scalar().view(), a.signer().seed().view());
    EXPECT_EQ(rebuilt.key(), a.key());
    EXPECT_EQ(rebuilt.id(), a.id());
}

}  // namespace
}  // namespace qel
