/*
 * Checks that BundleVerifier::verify accepts a well-formed bundle, and which code it gives when it
 * refuses a faulty one. Tests take field values from parts(), change some, and let build() turn
 * them into signed bytes: a change made before build() is covered by the signatures, a byte
 * flipped afterwards is not. Results come back through refusal(), which is empty when the bundle
 * was accepted. Since a bundle can have several faults at once, the expected code also depends on
 * the order of the verifier's checks. The last two tests cover the decimal time type and the error
 * strings and need no bundle.
 */
#include "QELBundleVerifier/BundleVerifier.h"
#include "BundleFixture.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountKeys/Backend.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <functional>

namespace qel {
namespace {

using test::BundleParts;
using test::Bundles;
using Code = BundleVerificationError::Code;

TEST_F(Bundles, AcceptsThePersonaBundle) {
    const BundleParts p = parts();
    const Bytes bundle = build(p);
    const VerifiedBundle v = BundleVerifier::verify(bundle, "alice", BundleVerificationTime::fromUnixSeconds(0));
    EXPECT_EQ(v.login, "alice");
    EXPECT_EQ(v.identitySPKI, p.spki);
    EXPECT_EQ(v.mldsaPublicKey, p.mldsa);
    EXPECT_EQ(v.epoch, 7u);
    EXPECT_EQ(v.notAfter, UnixSeconds(1'900'000'000));
    EXPECT_EQ(v.x25519PublicKey, p.x25519);
    EXPECT_EQ(v.mlkemPublicKey, p.mlkem);
    EXPECT_EQ(v.fingerprint, signer->fingerprint().hex());
    // legacyID is the hex SHA-256 of the identity key alone, so it does not depend on the ML-DSA
    // key.
    EXPECT_EQ(v.legacyID, Hex::encode(WireHash::sha256(p.spki)));
    EXPECT_NE(v.legacyID, v.fingerprint);
    EXPECT_EQ(v.raw, bundle);
    // 4,306 + L1 signed bytes, then the ECDSA length; 8,937 + L1 + L5 in all.
    const std::size_t l5 = std::size_t{bundle[4306 + 5]} << 8 | bundle[4306 + 5 + 1];
    // The login "alice" gives L1 = 5, which puts the ECDSA length at offset 4311. That length is
    // read from the bundle, because a DER signature varies by a few bytes with the leading bits of
    // its two integers.
    EXPECT_EQ(bundle.size(), 8937u + 5u + l5);
    EXPECT_FALSE(BundleVerifier::backendVersion().empty());
}

TEST_F(Bundles, StructuralRefusals) {
    const Bytes good = build(parts());
    struct Case {
        const char* name;
        std::function<Bytes()> make;
    };
    // The first five cases work on raw bytes and the others rebuild the bundle around a bad field.
    // The invalid ML-KEM key has the right length, but 0xFF bytes decode to 12-bit coefficients of
    // 4095, above the ML-KEM modulus 3329. The import comes after the signature check, so this
    // case reaches it because build() signed the bad key.
    const Case cases[] = {
        {"too long", [] { return Bytes(BundleVerifier::maxLength + 1, 0); }},
        {"empty", [] { return Bytes{}; }},
        {"bad magic", [&] { Bytes b = good; b[0] = 'X'; return b; }},
        {"version 2", [&] { Bytes b = good; b[2] = 0x02; return b; }},
        {"trailing byte", [&] { Bytes b = good; b.push_back(0); return b; }},
        {"login not utf-8", [] { BundleParts p = parts(); p.login = "al\xFFice"; return build(p); }},
        {"mldsa key short", [] { BundleParts p = parts(); p.mldsa.pop_back(); return build(p); }},
        {"mlkem key long", [] { BundleParts p = parts(); p.mlkem.push_back(0); return build(p); }},
        {"identity key cut", [] { BundleParts p = parts(); p.spki.pop_back(); return build(p); }},
        {"mlkem key invalid", [] { BundleParts p = parts(); std::fill(p.mlkem.begin(), p.mlkem.end(), 0xFF); return build(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.make()), Code::format);
    }
}

TEST_F(Bundles, EveryTruncationIsFormat) {
    const Bytes good = build(parts());
    for (std::size_t n = 0; n < good.size(); ++n) {
        // The view is cut without copying the bundle. An accepted prefix gives an empty optional,
        // which also differs from Code::format and so counts as a failure.
        const std::optional<Code> code = refusal(ByteView(good).first(n));
        if (code != Code::format) {
            ADD_FAILURE() << "prefix of " << n << " bytes";
            // Stopping at the first bad prefix avoids thousands of similar failure lines.
            break;
        }
    }
}

TEST_F(Bundles, CompressedIdentityKeyIsFormat) {
    BundleParts p = parts();
    // A reference, not a copy: the full key must be read before p.spki is replaced below.
    const Bytes& full = p.spki;
    Bytes compressed = {0x30, 0x39, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                        0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x22, 0x00};
    // A compressed point replaces Y by its parity, which is the lowest bit of the key's last byte:
    // 0x03 for odd, 0x02 for even.
    compressed.push_back((full.back() & 1) ? 0x03 : 0x02);
    // Bytes 27 to 58 of the full key are the 32-byte X coordinate. With the 26 bytes above and the
    // parity byte, the result is 59 bytes long. It names the same key, so it is the encoding that
    // gets refused.
    compressed.insert(compressed.end(), full.begin() + 27, full.begin() + 59);
    p.spki = compressed;
    EXPECT_EQ(refusal(build(p)), Code::format);
}

TEST_F(Bundles, LoginAndPin) {
    const Bytes good = build(parts());
    const std::string fp = signer->fingerprint().hex();
    std::string upper = fp;
    // The cast matters because std::toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(refusal(good, "Alice"), Code::sender);
    EXPECT_EQ(refusal(good, "alice "), Code::sender);
    EXPECT_EQ(refusal(good, "alice", BundleVerificationTime::fromUnixSeconds(0), fp), std::nullopt);
    // Pins are compared as exact text, so the same digest in upper case is a mismatch. This relies
    // on the fingerprint having at least one digit from a to f.
    EXPECT_EQ(refusal(good, "alice", BundleVerificationTime::fromUnixSeconds(0), upper), Code::pinned);
    EXPECT_EQ(refusal(good, "alice", BundleVerificationTime::fromUnixSeconds(0), other->fingerprint().hex()),
              Code::pinned);
}

// Every signed field is covered by both halves, and both halves are checked.
TEST_F(Bundles, SignatureRefusals) {
    const BundleParts base = parts();
    const Bytes good = build(base);
    // Three header bytes, a two-byte length and the login: for "alice" the login ends at offset
    // 10.
    const std::size_t loginEnd = 3 + 2 + base.login.size();
    // Two more length-prefixed fields, the identity key and the ML-DSA key, come before the epoch.
    const std::size_t epochAt = loginEnd + 2 + base.spki.size() + 2 + base.mldsa.size();
    struct Case {
        const char* name;
        std::function<Bytes()> make;
    };
    // From epochAt the layout is epoch (4 bytes), expiry (8), X25519 key (32), then a two-byte
    // length and the ML-KEM key, which therefore starts at epochAt + 46. The flips leave the
    // lengths alone, so the bundle still parses and fails at the signatures. An empty or short
    // signature is also a signature failure, not a format one. In the last case the ECDSA half is
    // good and just the ML-DSA half fails, since the key in the bundle is not the one that signed.
    const Case cases[] = {
        {"epoch byte", [&] { Bytes b = good; b[epochAt + 3] ^= 1; return b; }},
        {"expiry byte", [&] { Bytes b = good; b[epochAt + 4 + 7] ^= 1; return b; }},
        {"x25519 byte", [&] { Bytes b = good; b[epochAt + 12 + 5] ^= 1; return b; }},
        {"mlkem byte", [&] { Bytes b = good; b[epochAt + 12 + 32 + 2 + 100] ^= 1; return b; }},
        {"ecdsa half damaged", [] { BundleParts p = parts(); p.damageEcdsa = [](Bytes& s) { s[s.size() - 1] ^= 1; }; return build(p); }},
        {"ecdsa half empty", [] { BundleParts p = parts(); p.damageEcdsa = [](Bytes& s) { s.clear(); }; return build(p); }},
        {"ecdsa half non-minimal", [] {
             BundleParts p = parts();
             p.damageEcdsa = [](Bytes& s) {
                 // Re-encode r with a superfluous leading zero byte.
                 const std::uint8_t rlen = s[3];
                 // Both lengths grow by one: a sequence length of 0x45 with an r length of 0x21
                 // becomes 0x46 and 0x22. The numbers r and s stay the same, so a lenient parser
                 // would still accept the signature; strict DER is what refuses it.
                 Bytes out = {0x30, static_cast<std::uint8_t>(s[1] + 1), 0x02, static_cast<std::uint8_t>(rlen + 1), 0x00};
                 out.insert(out.end(), s.begin() + 4, s.end());
                 s = out;
             };
             return build(p);
         }},
        {"mldsa half damaged", [] { BundleParts p = parts(); p.damageMldsa = [](Bytes& s) { s[10] ^= 1; }; return build(p); }},
        {"mldsa half short", [] { BundleParts p = parts(); p.damageMldsa = [](Bytes& s) { s.pop_back(); }; return build(p); }},
        {"signed by another key", [] { return build(parts(), *other); }},
        {"keys of another persona", [] { BundleParts p = parts(); p.mldsa = other->key().mldsa(); return build(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.make()), Code::signature);
    }
}

TEST_F(Bundles, ExpiryBoundarySecond) {
    BundleParts p = parts();
    p.notAfter = 1'700'000'000;
    const Bytes bundle = build(p);
    using T = BundleVerificationTime;
    // notAfter is inclusive: the expiry second itself still passes and the next one is refused.
    EXPECT_EQ(refusal(bundle, "alice", T::fromUnixSeconds(1'700'000'000)), std::nullopt);
    EXPECT_EQ(refusal(bundle, "alice", T::fromUnixSeconds(1'699'999'999)), std::nullopt);
    EXPECT_EQ(refusal(bundle, "alice", T::fromUnixSeconds(1'700'000'001)), Code::expired);
    // The same instant in milliseconds is far in the future of the expiry.
    EXPECT_EQ(refusal(bundle, "alice", T::fromUnixSeconds(1'700'000'000'000)), Code::expired);
    // Times before 1970 and times too large for 64 bits must compare by their true value, without
    // wrapping round into the valid range.
    EXPECT_EQ(refusal(bundle, "alice", T::fromUnixSeconds(-1)), std::nullopt);
    EXPECT_EQ(refusal(bundle, "alice", T::fromDecimalString("99999999999999999999999")), Code::expired);
    EXPECT_EQ(refusal(bundle, "alice", T::fromDecimalString("-99999999999999999999999")), std::nullopt);
    // The largest expiry the field can hold is still an ordinary limit: 18446744073709551615
    // passes and one more is expired. Neither time fits a signed 64-bit integer, hence the decimal
    // strings.
    p.notAfter = UINT64_MAX;
    EXPECT_EQ(refusal(build(p), "alice", T::fromDecimalString("18446744073709551615")), std::nullopt);
    EXPECT_EQ(refusal(build(p), "alice", T::fromDecimalString("18446744073709551616")), Code::expired);
}

// With two faults the one checked first is reported: key form, login, pin,
// signatures, ML-KEM import, expiry.
TEST_F(Bundles, EarlierCheckWins) {
    using T = BundleVerificationTime;
    const std::string pin = signer->fingerprint().hex();
    const std::string wrongPin = other->fingerprint().hex();
    // These run on the finished signature, so the signed fields stay good and a single half fails.
    const auto brokenEcdsa = [](Bytes& s) { s[s.size() - 1] ^= 1; };
    const auto brokenMldsa = [](Bytes& s) { s[10] ^= 1; };
    struct Case {
        const char* name;
        std::function<void(BundleParts&)> damage;
        std::string login;
        std::optional<std::string> pin;
        Code expected;
    };
    // Each case pairs two faults from neighbouring or later checks and expects the code of the
    // earlier one. The case with the correct pin also shows that a matching pin does not replace
    // the signature check.
    const Case cases[] = {
        {"key form before login", [](BundleParts& p) { p.spki[0] ^= 1; }, "bob", std::nullopt, Code::format},
        {"login before pin", [](BundleParts&) {}, "bob", wrongPin, Code::sender},
        {"pin before signature", [&](BundleParts& p) { p.damageEcdsa = brokenEcdsa; }, "alice", wrongPin,
         Code::pinned},
        {"signature before ML-KEM import",
         [&](BundleParts& p) {
             std::fill(p.mlkem.begin(), p.mlkem.end(), 0xFF);
             p.damageMldsa = brokenMldsa;
         },
         "alice", pin, Code::signature},
        {"signature before expiry",
         [&](BundleParts& p) {
             // Expired, because the loop below verifies at second 1000.
             p.notAfter = 10;
             p.damageEcdsa = brokenEcdsa;
         },
         "alice", std::nullopt, Code::signature},
        {"ML-KEM import before expiry",
         [](BundleParts& p) {
             p.notAfter = 10;
             std::fill(p.mlkem.begin(), p.mlkem.end(), 0xFF);
         },
         "alice", std::nullopt, Code::format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BundleParts p = parts();
        // Damage is done before build(), so changed fields are signed as they stand. That is what
        // lets the bad ML-KEM key pass the signatures and fail at its import.
        c.damage(p);
        EXPECT_EQ(refusal(build(p), c.login, T::fromUnixSeconds(1'000), c.pin), c.expected);
    }
}

// The login field must be well-formed UTF-8; well-formed non-ASCII logins
// reach the byte-for-byte login check.
TEST_F(Bundles, LoginMustBeWellFormedUTF8) {
    struct Case {
        const char* name;
        std::string login;
        bool wellFormed;
    };
    // A hex escape takes in as many hex digits as follow it, so the character after one must not
    // be a digit or a letter from a to f. The accepted and refused four-byte cases sit on either
    // side of the limit: F4 8F BF BF is U+10FFFF and F4 90 80 80 would be U+110000.
    const Case cases[] = {
        {"two-byte letter", "\xD0\xB0lice", true},
        {"four-byte scalar", "al\xF0\x9F\x98\x80", true},
        {"highest scalar", "a\xF4\x8F\xBF\xBF", true},
        {"lone continuation byte", "a\x80", false},
        {"overlong slash", "a\xC0\xAF", false},
        {"overlong three-byte", "a\xE0\x80\xAF", false},
        {"surrogate", "a\xED\xA0\x80", false},
        {"above U+10FFFF", "a\xF4\x90\x80\x80", false},
        {"cut sequence at the end", "a\xE2\x82", false},
        {"cut sequence inside", "a\xE2\x82z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BundleParts p = parts();
        p.login = c.login;
        const Bytes bundle = build(p);
        // The bundle's own login is asked for, so a malformed one is refused even though it
        // matches. The explicit optional gives the two branches a common type.
        EXPECT_EQ(refusal(bundle, c.login), c.wellFormed ? std::nullopt : std::optional<Code>(Code::format));
        if (c.wellFormed) {
            // A sender refusal shows that the login got past the UTF-8 check and was then
            // compared.
            EXPECT_EQ(refusal(bundle, "alice"), Code::sender);
        }
    }
}

TEST(BundleTime, DecimalText) {
    using T = BundleVerificationTime;
    // Text is brought to one form: leading zeros and a plus sign are dropped, and minus zero
    // becomes plain zero, so equal times compare equal.
    EXPECT_EQ(T::fromDecimalString("007"), T::fromDecimalString("7"));
    EXPECT_EQ(T::fromDecimalString("+5"), T::fromUnixSeconds(5));
    EXPECT_FALSE(T::fromDecimalString("-0").negative());
    EXPECT_EQ(T::fromDecimalString("-000").magnitude(), "0");
    EXPECT_EQ(T::fromDecimalString("-12"), T::fromUnixSeconds(-12));
    // The magnitude of INT64_MIN is one more than INT64_MAX, so negating it as a signed 64-bit
    // value would overflow.
    EXPECT_EQ(T::fromUnixSeconds(INT64_MIN).magnitude(), "9223372036854775808");
    EXPECT_TRUE(T::fromUnixSeconds(INT64_MIN).negative());
    EXPECT_EQ(T::fromUnixSeconds(0).magnitude(), "0");
    // A sign needs at least one digit after it, and spaces, exponents, second signs, hex and
    // fractions are refused rather than skipped.
    for (const char* bad : {"", "-", "+", " 1", "1 ", "1e3", "--1", "+-1", "0x10", "1.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(T::fromDecimalString(bad), BundleVerificationTimeError);
    }
}

TEST(BundleErrors, RawValues) {
    // The strings are written out so that a change to one of them fails here.
    EXPECT_EQ(BundleVerificationError::rawValue(Code::format), "format");
    EXPECT_EQ(BundleVerificationError::rawValue(Code::sender), "sender");
    EXPECT_EQ(BundleVerificationError::rawValue(Code::pinned), "pinned");
    EXPECT_EQ(BundleVerificationError::rawValue(Code::signature), "signature");
    EXPECT_EQ(BundleVerificationError::rawValue(Code::expired), "expired");
    EXPECT_EQ(BundleVerificationError::rawValue(Code::backend), "backend");
}

}  // namespace
}  // namespace qel
