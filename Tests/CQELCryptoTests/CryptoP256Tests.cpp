// P-256 scalars and keys, ECDSA in strict DER, PKCS#8 keys and leaf pins.
#include "CryptoTestSupport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qel::test {
namespace {

// The order n of the P-256 group, as big-endian hex. Private scalars run from 1 to n - 1, so the
// tests take their edge values from it, and also the second S value n - s.
const char* const kOrder = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
// The fixed first 26 bytes of a P-256 SubjectPublicKeyInfo. A point tag 04, X and Y of 32 bytes
// each follow, giving 26 + 65 = 91 bytes, the buffer size used throughout.
const char* const kSpkiPrefix = "3059301306072a8648ce3d020106082a8648ce3d030107034200";
const char* const kGx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
const char* const kGy = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
// The field prime minus kGy. Negating a point keeps X and replaces Y with p - Y, and (n - 1) times
// the generator is minus the generator, so this is the Y expected for the scalar n - 1.
const char* const kMinusGy = "b01cbd1c01e58065711814b583f061e9d431cca994cea1313449bf97c840ae0a";

// The scalar is big-endian, so a small value sits in byte 31 and the rest stays zero.
Bytes scalarOf(std::uint8_t last) {
    Bytes s(32, 0);
    s[31] = last;
    return s;
}

// r and s of a short-form DER ECDSA signature.
struct SigParts {
    // The integer contents as they stand in the DER, including a leading 00 that keeps the value
    // positive. Each can thus have 33 bytes, or fewer than 32 if the value is small.
    Bytes r, s;
};

// Starts behind the outer tag and length and reads tag, length and content twice. With a 33-byte
// r, s begins at 2 + 2 + 33 = 37. It works only while the lengths take one byte each, which is
// true of P-256 signatures.
SigParts splitSignature(const Bytes& der) {
    SigParts parts;
    std::size_t at = 2;
    for (Bytes* part : {&parts.r, &parts.s}) {
        EXPECT_EQ(der.at(at), 0x02);
        std::size_t len = der.at(at + 1);
        part->assign(der.begin() + static_cast<long>(at + 2), der.begin() + static_cast<long>(at + 2 + len));
        at += 2 + len;
    }
    return parts;
}

// Writes the two contents exactly as given, without checking or shortening them, so the tests can
// build encodings that break the DER rules. The body has to stay below 128 bytes for its one-byte
// length to be right.
Bytes joinSignature(const Bytes& r, const Bytes& s) {
    Bytes body;
    for (const Bytes* part : {&r, &s}) {
        body.push_back(0x02);
        body.push_back(static_cast<std::uint8_t>(part->size()));
        body.insert(body.end(), part->begin(), part->end());
    }
    Bytes der{0x30, static_cast<std::uint8_t>(body.size())};
    return concat(der, body);
}

// Minimal DER integer content of a 32-byte big-endian value.
Bytes derInteger(const Bytes& value) {
    // The scan stops at the last byte, so the value zero keeps one 00 and out[0] exists. A first
    // byte of 0x80 or more would read as negative in DER, so a 00 goes in front: 00 00 81 is first
    // cut to 81 and then written as 00 81.
    std::size_t i = 0;
    while (i + 1 < value.size() && value[i] == 0) ++i;
    Bytes out(value.begin() + static_cast<long>(i), value.end());
    if (out[0] & 0x80) out.insert(out.begin(), 0x00);
    return out;
}

// Undoes the DER form. A 33-byte integer loses its first byte, which is the sign padding, and a
// 31-byte one is copied to index 1 so that out[0] stays zero. Bytes cut off in front are assumed
// to be zero.
Bytes to32(const Bytes& integer) {
    Bytes out(32, 0);
    std::size_t skip = integer.size() > 32 ? integer.size() - 32 : 0;
    std::copy(integer.begin() + static_cast<long>(skip), integer.end(),
              out.begin() + static_cast<long>(32 - (integer.size() - skip)));
    return out;
}

// Subtracts byte by byte from the low end. 0x51 - 0x60 is -15, which is stored as 241 with a
// borrow of 1 for the next byte. a must not be smaller than b: a borrow left over after byte 0 is
// dropped, and the result would wrap modulo 2^256.
Bytes subtract(const Bytes& a, const Bytes& b) {
    Bytes out(32);
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        int d = a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)] - borrow;
        borrow = d < 0 ? 1 : 0;
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
    }
    return out;
}

class CryptoP256 : public CryptoTest {
protected:
    // Needs a scalar from 1 to n - 1. The check is an EXPECT, so a failed derivation is reported
    // and the test goes on with whatever the buffer holds.
    Bytes spkiOf(const Bytes& scalar) {
        Bytes spki(91);
        EXPECT_EQ(qel_crypto_p256_from_scalar(ctx_, scalar.data(), spki.data()), 1);
        return spki;
    }
    Bytes sign(const Bytes& scalar, const Bytes& msg) {
        // 72 bytes is the longest DER signature for P-256: 2 for the outer header and twice 2 + 33
        // for the integers. Real ones are often shorter, so the buffer is cut to the reported
        // length; bytes left behind it would make strict verification fail.
        Bytes sig(72);
        std::size_t len = 0;
        EXPECT_EQ(qel_crypto_ecdsa_p256_sign(ctx_, scalar.data(), ptr(msg), msg.size(), sig.data(), &len), 1);
        sig.resize(len);
        return sig;
    }
    int verify(const Bytes& spki, const Bytes& msg, const Bytes& sig) {
        return qel_crypto_verify_ecdsa(ctx_, ptr(spki), spki.size(), ptr(msg), msg.size(), ptr(sig), sig.size());
    }
    // Both readers of a PKCS#8 key give the same answer; the key object's
    // public key is the scalar's and its signatures verify under it.
    void expectPkcs8(const Bytes& der, int expected, const Bytes& scalar) {
        Bytes out(32, 0xA5);
        EXPECT_EQ(qel_crypto_p256_scalar_from_pkcs8(ctx_, ptr(der), der.size(), out.data()), expected);
        Bytes spki(91, 0xA5);
        // Starts as NULL so that the check after a refusal can tell that no key object was handed
        // out.
        qel_crypto_key* key = nullptr;
        EXPECT_EQ(qel_crypto_p256_key_from_pkcs8(ctx_, ptr(der), der.size(), spki.data(), &key), expected);
        // Takes ownership before any check can return, so the key is freed on each path out,
        // including a failed ASSERT. A NULL key is fine, since unique_ptr does not call its
        // deleter for it.
        std::unique_ptr<qel_crypto_key, decltype(&qel_crypto_key_free)> owned(key, qel_crypto_key_free);
        // A refusal must clear both outputs and give no key; the scalar argument is not looked at
        // then, so callers may pass an empty one.
        if (expected != 1) {
            EXPECT_TRUE(allZero(out));
            EXPECT_TRUE(allZero(spki));
            EXPECT_EQ(key, nullptr);
            return;
        }
        EXPECT_EQ(out, scalar);
        EXPECT_EQ(spki, spkiOf(scalar));
        ASSERT_NE(key, nullptr);
        // Signing through the key object and verifying under the returned SPKI shows that the
        // object really holds the private half of that public key.
        const Bytes msg = {1, 2, 3};
        Bytes sig(72);
        std::size_t len = 0;
        ASSERT_EQ(qel_crypto_ecdsa_p256_sign_key(ctx_, key, ptr(msg), msg.size(), sig.data(), &len), 1);
        sig.resize(len);
        EXPECT_EQ(verify(spki, msg, sig), 1);
    }
};

TEST_F(CryptoP256, ScalarReductionStaysInRange) {
    // Each input is 80 hex digits, 40 bytes, and each output 64 digits, 32 bytes. The extra 8
    // bytes make the bias of the reduction negligible.
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // The expected values fit (input mod (n - 1)) + 1, which can give neither 0 nor n. An input of
    // n - 2 stays as it is and becomes n - 1, while n - 1 reduces to 0 and becomes 1.
    const Case cases[] = {
        {"zero gives one", "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
         "0000000000000000000000000000000000000000000000000000000000000001"},
        {"n - 2 gives n - 1", "0000000000000000ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc63254f",
         "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550"},
        {"n - 1 wraps to one", "0000000000000000ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550",
         "0000000000000000000000000000000000000000000000000000000000000001"},
        {"all ones", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "fffffffe00000001431905529c0166cd22159165b6faae71f756a572fc632550"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(32, 0xA5);
        ASSERT_EQ(qel_crypto_p256_scalar(ctx_, fromHex(c.in).data(), out.data()), 1);
        EXPECT_EQ(toHex(out), c.out);
    }
    Bytes out(32, 0xA5);
    // The two kinds of failure differ: a missing input gives 0 and a cleared output, whereas a
    // missing output gives -1, as there is nowhere to write a result.
    EXPECT_EQ(qel_crypto_p256_scalar(ctx_, nullptr, out.data()), 0);
    EXPECT_TRUE(allZero(out));
    EXPECT_EQ(qel_crypto_p256_scalar(ctx_, Bytes(40).data(), nullptr), -1);
}

TEST_F(CryptoP256, PublicKeyOfScalar) {
    struct Case {
        const char* name;
        Bytes scalar;
        int expected;
        std::string spki;
    };
    // The last byte of n is 0x51, so adding or subtracting one gives 0x52 or 0x50 without a carry,
    // and changing this byte alone is enough.
    Bytes nPlus1 = fromHex(kOrder);
    nPlus1[31] = static_cast<std::uint8_t>(nPlus1[31] + 1);
    Bytes nMinus1 = fromHex(kOrder);
    nMinus1[31] = static_cast<std::uint8_t>(nMinus1[31] - 1);
    // Both ends of the allowed range are covered, with the first value outside each: 1 and n - 1
    // give a key, 0 and n give none. The spki text is read only where a key is expected.
    const Case cases[] = {
        {"one is the generator", scalarOf(1), 1, std::string(kSpkiPrefix) + "04" + kGx + kGy},
        {"n - 1 is minus the generator", nMinus1, 1, std::string(kSpkiPrefix) + "04" + kGx + kMinusGy},
        {"zero", Bytes(32, 0), 0, ""},
        {"n", fromHex(kOrder), 0, ""},
        {"n + 1", nPlus1, 0, ""},
        {"all ones", Bytes(32, 0xff), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes spki(91, 0xA5);
        EXPECT_EQ(qel_crypto_p256_from_scalar(ctx_, c.scalar.data(), spki.data()), c.expected);
        if (c.expected == 1) {
            EXPECT_EQ(toHex(spki), c.spki);
        } else {
            EXPECT_TRUE(allZero(spki));
        }
    }
    Bytes spki(91, 0xA5);
    EXPECT_EQ(qel_crypto_p256_from_scalar(ctx_, nullptr, spki.data()), 0);
    EXPECT_TRUE(allZero(spki));
    EXPECT_EQ(qel_crypto_p256_from_scalar(ctx_, scalarOf(1).data(), nullptr), -1);
}

TEST_F(CryptoP256, OnlyTheUncompressedNamedCurveFormIsCanonical) {
    const Bytes spki = spkiOf(scalarOf(7));
    EXPECT_EQ(qel_crypto_canonical_p256(ctx_, spki.data(), spki.size()), 1);

    // The same point compressed: 59 bytes.
    Bytes compressed = fromHex("3039301306072a8648ce3d020106082a8648ce3d030107032200");
    // A compressed point keeps X and just the parity of Y: tag 02 for even, 03 for odd. Byte 90 is
    // the last byte of Y, so its lowest bit is that parity. X occupies bytes 27 to 58, behind the
    // 26-byte prefix and the tag.
    compressed.push_back(static_cast<std::uint8_t>(0x02 | (spki[90] & 1)));
    compressed.insert(compressed.end(), spki.begin() + 27, spki.begin() + 59);
    ASSERT_EQ(compressed.size(), 59u);
    // The same key under a non-minimal outer length.
    Bytes longForm = fromHex("308159");
    // The outer length 0x59 is written as 81 59 and everything after it is kept. DER allows the 81
    // form only from 128 upwards, so this is valid BER for the same key but not its canonical
    // form.
    longForm.insert(longForm.end(), spki.begin() + 2, spki.end());
    const Bytes ed25519 = fromHex("302a300506032b6570032100d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const Bytes secp256k1 = fromHex(
        "3056301006072a8648ce3d020106052b8104000a03420004"
        "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
        "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");
    struct Case {
        const char* name;
        Bytes key;
    };
    // The offsets follow the SPKI layout: byte 12 ends the algorithm OID, byte 22 ends the curve
    // OID, byte 26 is the point tag and byte 90 ends Y. Changing the tag by 0x02 turns 04 into 06,
    // one of the hybrid forms that also carry X and Y in full.
    const Case cases[] = {
        {"compressed point", compressed},
        {"trailing byte", appended(spki)},
        {"truncated", Bytes(spki.begin(), spki.end() - 1)},
        {"non-minimal length", longForm},
        {"point off the curve", flipped(spki, 90)},
        {"hybrid point tag", flipped(spki, 26, 0x02)},
        {"curve OID damaged", flipped(spki, 22)},
        {"algorithm OID damaged", flipped(spki, 12)},
        {"Ed25519 key", ed25519},
        {"secp256k1 key", secp256k1},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qel_crypto_canonical_p256(ctx_, ptr(c.key), c.key.size()), 0);
    }
    EXPECT_EQ(qel_crypto_canonical_p256(ctx_, nullptr, 91), 0);
    // The buffer has just 91 bytes, so a stated length of 65536 has to be refused on the number
    // alone, before any byte is read.
    EXPECT_EQ(qel_crypto_canonical_p256(ctx_, spki.data(), 65536), 0);
}

TEST_F(CryptoP256, SignaturesAreRandomisedAndVerify) {
    const Bytes scalar = fromHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
    const Bytes spki = spkiOf(scalar);
    const Bytes msg = {'s', 'a', 'm', 'p', 'l', 'e'};
    const Bytes a = sign(scalar, msg);
    const Bytes b = sign(scalar, msg);
    // ECDSA with a fresh nonce gives a different r each time, so two signatures over the same
    // message must differ. No fixed expected signature can be used in this test for that reason.
    EXPECT_NE(a, b);
    EXPECT_EQ(verify(spki, msg, a), 1);
    EXPECT_EQ(verify(spki, msg, b), 1);
    // The smallest possible DER signature has 2 + 2 * (2 + 1) = 8 bytes, and the largest has 72.
    EXPECT_GE(a.size(), 8u);
    EXPECT_LE(a.size(), 72u);
    // The empty message signs and verifies too.
    EXPECT_EQ(verify(spki, {}, sign(scalar, {})), 1);
}

TEST_F(CryptoP256, VerificationRefusesEveryDamagedField) {
    const Bytes scalar = scalarOf(42);
    const Bytes spki = spkiOf(scalar);
    const Bytes msg(100, 0x6d);
    const Bytes sig = sign(scalar, msg);
    // The untouched signature has to verify first; otherwise the refusals below would prove
    // nothing.
    ASSERT_EQ(verify(spki, msg, sig), 1);
    for (std::size_t at : damageSpots(spki.size())) {
        SCOPED_TRACE("key byte " + std::to_string(at));
        EXPECT_EQ(verify(flipped(spki, at), msg, sig), 0);
    }
    for (std::size_t at : damageSpots(msg.size())) {
        SCOPED_TRACE("message byte " + std::to_string(at));
        EXPECT_EQ(verify(spki, flipped(msg, at), sig), 0);
    }
    // Chosen by structure: byte 0 is the outer tag, 1 the outer length, 5 lies in the content of
    // r, and the last two positions reach towards and into s. The explicit size_t gives all list
    // elements one type, which the range for needs.
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{5}, sig.size() / 2, sig.size() - 1}) {
        SCOPED_TRACE("signature byte " + std::to_string(at));
        EXPECT_EQ(verify(spki, msg, flipped(sig, at)), 0);
    }
    EXPECT_EQ(verify(appended(spki), msg, sig), 0);
    EXPECT_EQ(verify(spki, appended(msg), sig), 0);
    EXPECT_EQ(verify(spki, msg, appended(sig)), 0);
    // A well-formed key that is simply the wrong one must fail like a damaged one.
    EXPECT_EQ(verify(spkiOf(scalarOf(43)), msg, sig), 0);
}

TEST_F(CryptoP256, StrictDerButEitherS) {
    const Bytes scalar = scalarOf(99);
    const Bytes spki = spkiOf(scalar);
    const Bytes msg = {1, 2, 3};
    Bytes sig = sign(scalar, msg);
    // Keep signing until r has no leading zero byte of its own, so that the
    // padded form below is plainly superfluous.
    SigParts parts = splitSignature(sig);
    // r carries a leading 00 whenever its top bit is set, which is about every second signature,
    // so a few rounds are normally enough. sig and parts must be renewed together, because both
    // are used below.
    while (parts.r[0] == 0) {
        sig = sign(scalar, msg);
        parts = splitSignature(sig);
    }
    // r now starts with a byte from 01 to 7f, so it needs no padding, and a 00 in front is exactly
    // what DER forbids. The value stays the same; only the encoding is at fault.
    Bytes paddedR = parts.r;
    paddedR.insert(paddedR.begin(), 0x00);
    EXPECT_EQ(verify(spki, msg, joinSignature(paddedR, parts.s)), 0) << "superfluous zero in r";
    // s may already begin with a 00 of its own. A second one is superfluous either way, so s needs
    // no loop like the one for r.
    Bytes paddedS = parts.s;
    paddedS.insert(paddedS.begin(), 0x00);
    EXPECT_EQ(verify(spki, msg, joinSignature(parts.r, paddedS)), 0) << "superfluous zero in s";
    // Turns 30 LL into 30 81 LL by keeping the signature from its length byte onwards.
    Bytes longForm = fromHex("3081");
    longForm.insert(longForm.end(), sig.begin() + 1, sig.end());
    EXPECT_EQ(verify(spki, msg, longForm), 0) << "long-form length";
    // n - s is the other valid S value; no low-S rule applies.
    const Bytes otherS = derInteger(subtract(fromHex(kOrder), to32(parts.s)));
    // The sum n - s belongs to the negated point, whose X is the same, so the check against r
    // still holds. s lies between 1 and n - 1, which keeps the subtraction free of a last borrow,
    // and derInteger restores the minimal form that strict parsing asks for.
    EXPECT_EQ(verify(spki, msg, joinSignature(parts.r, otherS)), 1);
}

TEST_F(CryptoP256, SignAndVerifyBounds) {
    const Bytes scalar = scalarOf(5);
    const Bytes spki = spkiOf(scalar);
    // 393284 bytes is the longest message the interface takes, and one byte more is refused. Both
    // sides of the limit are tested, so moving it means changing these numbers and the 393285 used
    // with the key objects.
    const Bytes largest(393284, 0x4c);
    const Bytes tooLarge(393285, 0x4c);
    const Bytes sig = sign(scalar, largest);
    EXPECT_EQ(verify(spki, largest, sig), 1);
    EXPECT_EQ(verify(spki, tooLarge, sig), 0);

    // Holds raw pointers so that a case can pass NULL or a length that does not fit its pointer.
    // The vectors they point into have to live as long as the table.
    struct SignCase {
        const char* name;
        const std::uint8_t* scalar;
        const std::uint8_t* msg;
        std::size_t len;
        int expected;
    };
    const Bytes zero(32, 0), order = fromHex(kOrder);
    const SignCase signCases[] = {
        {"message too large", scalar.data(), tooLarge.data(), tooLarge.size(), 0},
        {"NULL message with a length", scalar.data(), nullptr, 1, 0},
        {"NULL scalar", nullptr, largest.data(), 1, 0},
        {"zero scalar", zero.data(), largest.data(), 1, 0},
        {"scalar n", order.data(), largest.data(), 1, 0},
        {"NULL empty message", scalar.data(), nullptr, 0, 1},
    };
    for (const auto& c : signCases) {
        SCOPED_TRACE(c.name);
        Bytes out(72, 0xA5);
        // A value no signature length can have, so the later check for 0 shows that the call reset
        // it.
        std::size_t len = 99;
        EXPECT_EQ(qel_crypto_ecdsa_p256_sign(ctx_, c.scalar, c.msg, c.len, out.data(), &len), c.expected);
        if (c.expected != 1) {
            EXPECT_TRUE(allZero(out));
            EXPECT_EQ(len, 0u);
        }
    }
    std::size_t len = 0;
    Bytes out(72);
    // A missing output pointer, for either the signature or its length, is a caller error and
    // gives -1, in contrast to the 0 for input that is refused.
    EXPECT_EQ(qel_crypto_ecdsa_p256_sign(ctx_, scalar.data(), largest.data(), 1, nullptr, &len), -1);
    EXPECT_EQ(qel_crypto_ecdsa_p256_sign(ctx_, scalar.data(), largest.data(), 1, out.data(), nullptr), -1);

    // A genuine signature over the empty message. The cases below are verified with a message
    // length of 0, so apart from the fault each case names, its key and signature would fit
    // together.
    const Bytes empty = sign(scalar, {});
    const Bytes ed25519 = fromHex("302a300506032b6570032100d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    struct VerifyCase {
        const char* name;
        const std::uint8_t* key;
        std::size_t keyLen;
        const std::uint8_t* msg;
        const std::uint8_t* sig;
        std::size_t sigLen;
    };
    // Verification refuses a NULL message even at length 0, whereas signing accepts it above.
    // Empty messages that verify elsewhere go through ptr(), which therefore has to supply a
    // pointer that is not NULL. The two oversize cases borrow the large message as their buffer,
    // so 65536 bytes really exist behind the pointer.
    const VerifyCase verifyCases[] = {
        {"NULL message of length 0", spki.data(), spki.size(), nullptr, empty.data(), empty.size()},
        {"NULL key", nullptr, 91, largest.data(), empty.data(), empty.size()},
        {"NULL signature", spki.data(), spki.size(), largest.data(), nullptr, 8},
        {"empty signature", spki.data(), spki.size(), largest.data(), empty.data(), 0},
        {"signature above 65535", spki.data(), spki.size(), largest.data(), largest.data(), 65536},
        {"key above 65535", largest.data(), 65536, largest.data(), empty.data(), empty.size()},
        {"Ed25519 key", ed25519.data(), ed25519.size(), largest.data(), empty.data(), empty.size()},
    };
    for (const auto& c : verifyCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qel_crypto_verify_ecdsa(ctx_, c.key, c.keyLen, c.msg, 0, c.sig, c.sigLen), 0);
    }
}

// Genuine ECDSA SHA-256 signatures over "sample" by keys of other curves: the
// library would accept each of them, so only the key check refuses them.
TEST_F(CryptoP256, VerificationTakesOnlyP256Keys) {
    // Has to stay the exact text the signatures were made over; with another message they would be
    // refused for that reason and no longer test the key check.
    const Bytes msg = {'s', 'a', 'm', 'p', 'l', 'e'};
    struct Case {
        const char* name;
        const char* spki;
        const char* sig;
    };
    const Case cases[] = {
        {"secp384r1",
         "3076301006072a8648ce3d020106052b8104002203620004273b2b9ab560f654bb9821cf7fa55d2744bc091d7810ad1cae6cb40c2b"
         "085cc7e0f0c1cd19ae91bbec51fc7fe2578fe1659e81b5d9c4b3b3bf2f68cba3dc2184988026f2a480e4d78248c7a25829455af11e"
         "0b021bfc5091a0d09138db212d5f",
         "3065023100dafad560e6c3ebaa1342bbc857cc48670b7f192f019c4c45b2d93548de79e04b2818d447c20ad217b9e0f8ee3fbd0177"
         "0230101e9b65cdc4be20ce781e6f949cb31f1bd52f3be28c6e765208a471bf4cf5d359095ce77bd9b3e0873ea00b09bf69b6"},
        {"secp256k1",
         "3056301006072a8648ce3d020106052b8104000a03420004378b9238255deadfc90041efb53627b2fd4ade12a732caabd840631fe6"
         "3f2b36551316994cc0c8248054cdd73764cfa2a98996573d6aab2107eeaf5798f84ca0",
         "30450221009c89c25dd29b7d638d303c5826fa806286a515e08ce21b5c3986b2ce39fd985c02203c47766678617e2206800c10445d"
         "2d288bbffe6ed63e0c5521a1acef96552cad"},
        {"secp521r1",
         "30819b301006072a8648ce3d020106052b810400230381860004017b9a5994f4796d2436b33e56294918c8f43a098ce39037b1c26d"
         "ed871dad30690828e7ee01f68c622928f1374e9cd0cd56963969141b4cf2139c447bdc25407f120101243447390c201342fa80a5f7"
         "fd0178692ba25e77b83fabc93e2b1e668ddcf83a218e7caa84cf218de8fd558c208dbac4e94ce5c3c5bee721493b1754213f1fcb",
         "308188024201789f93878667b561aab517731e94ad17f61c58edac0f671e08438a3a67c2421cdaabf3d4d64c64da11aa8377c37222"
         "d491798258be9b02684dd31348f22f4b2596024200a924cce52444ecc315c8f66507bdea3336f693507531b34de53fe9e8fef33cd9"
         "59d4ff526dc9260f0e2885f1533a88c4076d05fb4a78a9a9cf92b70f2c5c4a4476"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verify(fromHex(c.spki), msg, fromHex(c.sig)), 0);
    }
}

// The short PKCS#8 layout: 35 fixed bytes and the 32-byte scalar, 67 in all, with no public key.
// The outer length 0x41 is 65, the bytes after the two-byte header.
Bytes androidForm(const Bytes& scalar) {
    return concat(fromHex("304102010030130607"
                          "2a8648ce3d020106082a8648ce3d030107042730250201010420"),
                  scalar);
}

// The long layout also carries the public point: 36 fixed bytes, the scalar at 36 to 67, 5 more
// fixed bytes and the 65-byte point from index 73, which makes 138. The point is taken from the
// spki passed in, not worked out from the scalar, so a test can pair a scalar with a foreign
// point.
Bytes windowsForm(const Bytes& scalar, const Bytes& spki) {
    Bytes der = concat(fromHex("308187020100301306072a8648ce3d020106082a8648ce3d030107046d306b0201010420"), scalar);
    der = concat(der, fromHex("a144034200"));
    return concat(der, Bytes(spki.end() - 65, spki.end()));
}

TEST_F(CryptoP256, Pkcs8WrittenForms) {
    const Bytes fileKey = readFile("crypto/p256_key.pk8");
    const Bytes fileScalar = fromHex("18891671632747d8f87ace26c1db9354d33803f6b51e1dcfe78abc65477b2d96");
    // The many leading zeros check that the scalar comes back as a full 32 bytes, not as a
    // shortened integer.
    const Bytes scalar = fromHex("0000000000000000000000000000000000000000000000000000000000abcdef");
    const Bytes spki = spkiOf(scalar);
    const Bytes otherSpki = spkiOf(scalarOf(3));
    Bytes nPlus1 = fromHex(kOrder);
    nPlus1[31] = static_cast<std::uint8_t>(nPlus1[31] + 1);
    Bytes nMinus1 = fromHex(kOrder);
    nMinus1[31] = static_cast<std::uint8_t>(nMinus1[31] - 1);
    // The same short form with its outer length written in two bytes.
    const Bytes shortForm = androidForm(scalar);
    // Replaces 30 41 with 30 81 41 and keeps the rest, so the fields are intact and just the
    // length form is not minimal.
    Bytes nonMinimalOuter = concat(fromHex("308141"), Bytes(shortForm.begin() + 2, shortForm.end()));
    // The long form's fields under an outer length one byte longer, with a
    // trailing NULL inside.
    Bytes longerOuter = concat(fromHex("30818a"), Bytes(fileKey.begin() + 3, fileKey.end()));
    longerOuter = concat(longerOuter, fromHex("0500"));
    Bytes versionOne = androidForm(scalar);
    // Byte 4 is the value of the outer PKCS#8 version, which is 0 in the accepted form.
    versionOne[4] = 0x01;
    Bytes ecVersionTwo = androidForm(scalar);
    // Byte 32 is the version of the inner EC private key, which has to be 1.
    ecVersionTwo[32] = 0x02;
    struct Case {
        const char* name;
        Bytes der;
        int expected;
        Bytes scalar;
    };
    // Offsets into the long form: 50 lies in the scalar, 68 is the tag before the public key, 73
    // the point tag and 137 the last byte of Y. In the short form 14 lies in the algorithm OID and
    // 24 in the curve OID. A damaged long-form scalar is refused because it no longer yields the
    // written point, while refused cases leave their own scalar field empty.
    const Case cases[] = {
        {"file from the openssl tool", fileKey, 1, fileScalar},
        {"short form", androidForm(scalar), 1, scalar},
        {"long form", windowsForm(scalar, spki), 1, scalar},
        {"long form of the file scalar", windowsForm(fileScalar, spkiOf(fileScalar)), 1, fileScalar},
        {"public point of another scalar", windowsForm(scalar, otherSpki), 0, {}},
        {"version 1", versionOne, 0, {}},
        {"inner version 2", ecVersionTwo, 0, {}},
        {"zero scalar", androidForm(Bytes(32, 0)), 0, {}},
        {"scalar n", androidForm(fromHex(kOrder)), 0, {}},
        {"trailing byte", appended(androidForm(scalar)), 0, {}},
        {"long form trailing byte", appended(fileKey), 0, {}},
        {"truncated", Bytes(fileKey.begin(), fileKey.end() - 1), 0, {}},
        {"curve OID damaged", flipped(androidForm(scalar), 24), 0, {}},
        {"algorithm OID damaged", flipped(androidForm(scalar), 14), 0, {}},
        {"long form scalar damaged", flipped(fileKey, 50), 0, {}},
        {"long form tag damaged", flipped(fileKey, 68), 0, {}},
        {"long form point damaged", flipped(fileKey, 137), 0, {}},
        {"long form point tag damaged", flipped(fileKey, 73, 0x02), 0, {}},
        {"SubjectPublicKeyInfo", spki, 0, {}},
        {"scalar one", androidForm(scalarOf(1)), 1, scalarOf(1)},
        {"scalar n - 1", androidForm(nMinus1), 1, nMinus1},
        {"long form of n - 1", windowsForm(nMinus1, spkiOf(nMinus1)), 1, nMinus1},
        {"scalar n + 1", androidForm(nPlus1), 0, {}},
        {"scalar all ones", androidForm(Bytes(32, 0xff)), 0, {}},
        {"long form zero scalar", windowsForm(Bytes(32, 0), spki), 0, {}},
        {"long form scalar n with the point of one", windowsForm(fromHex(kOrder), spkiOf(scalarOf(1))), 0, {}},
        {"long form point of minus the scalar", windowsForm(scalarOf(1), spkiOf(nMinus1)), 0, {}},
        {"non-minimal outer length", nonMinimalOuter, 0, {}},
        {"short form as the long form's length", Bytes(fileKey.begin(), fileKey.begin() + 67), 0, {}},
        {"short form padded to 137 bytes", concat(androidForm(scalar), Bytes(70, 0)), 0, {}},
        {"long form wrapped in a longer outer length", longerOuter, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs both PKCS#8 readers on each case, so neither can accept a form the other refuses.
        expectPkcs8(c.der, c.expected, c.scalar);
    }
    Bytes out(32, 0xA5);
    EXPECT_EQ(qel_crypto_p256_scalar_from_pkcs8(ctx_, nullptr, 67, out.data()), 0);
    EXPECT_TRUE(allZero(out));
    EXPECT_EQ(qel_crypto_p256_scalar_from_pkcs8(ctx_, fileKey.data(), 0, out.data()), 0);
    // Longer than the file's key, so the length must be turned down before the data is read.
    EXPECT_EQ(qel_crypto_p256_scalar_from_pkcs8(ctx_, fileKey.data(), 1025, out.data()), 0);
    // This reader answers 0 for a missing output, while the one that returns a key object answers
    // -1 for it.
    EXPECT_EQ(qel_crypto_p256_scalar_from_pkcs8(ctx_, fileKey.data(), fileKey.size(), nullptr), 0);
}

// Every byte of the two layouts outside the scalar is fixed: a change to any
// of them is refused. A changed scalar is a new key in the short form and
// no longer matches the written point in the long one.
TEST_F(CryptoP256, Pkcs8EveryChangedByte) {
    const Bytes scalar = fromHex("18891671632747d8f87ace26c1db9354d33803f6b51e1dcfe78abc65477b2d96");
    const Bytes shortForm = androidForm(scalar);
    const Bytes longForm = windowsForm(scalar, spkiOf(scalar));
    for (std::size_t at = 0; at < shortForm.size(); ++at) {
        SCOPED_TRACE("short form byte " + std::to_string(at));
        const Bytes damaged = flipped(shortForm, at, 0x40);
        // The scalar begins at byte 35. Changing it by 0x40 always leaves a usable key here: even
        // a change in the first byte turns 18 into 58, still well below the ff that starts n. The
        // expected scalar is therefore read from the damaged bytes themselves.
        if (at >= 35) {
            expectPkcs8(damaged, 1, Bytes(damaged.begin() + 35, damaged.end()));
        } else {
            expectPkcs8(damaged, 0, {});
        }
    }
    for (std::size_t at = 0; at < longForm.size(); ++at) {
        SCOPED_TRACE("long form byte " + std::to_string(at));
        // Expected to fail at every position, scalar bytes included, since the point written
        // behind the scalar pins it.
        expectPkcs8(flipped(longForm, at, 0x40), 0, {});
    }
}

TEST_F(CryptoP256, KeyObjectArgumentsAndKinds) {
    const Bytes scalar = scalarOf(7);
    const Bytes der = androidForm(scalar);
    Bytes spki(91, 0xA5);
    qel_crypto_key* key = nullptr;
    // A missing context or output gives -1, and missing or empty input gives 0. None of these
    // calls may set key, which is checked once after all of them.
    EXPECT_EQ(qel_crypto_p256_key_from_pkcs8(nullptr, ptr(der), der.size(), spki.data(), &key), -1);
    EXPECT_EQ(qel_crypto_p256_key_from_pkcs8(ctx_, ptr(der), der.size(), nullptr, &key), -1);
    EXPECT_EQ(qel_crypto_p256_key_from_pkcs8(ctx_, ptr(der), der.size(), spki.data(), nullptr), -1);
    EXPECT_EQ(qel_crypto_p256_key_from_pkcs8(ctx_, nullptr, 67, spki.data(), &key), 0);
    EXPECT_EQ(qel_crypto_p256_key_from_pkcs8(ctx_, ptr(der), 0, spki.data(), &key), 0);
    EXPECT_EQ(key, nullptr);
    EXPECT_TRUE(allZero(spki));
    ASSERT_EQ(qel_crypto_p256_key_from_pkcs8(ctx_, ptr(der), der.size(), spki.data(), &key), 1);
    // From here the unique_ptr owns the object, so the bare key variable can be cleared and used
    // again for the next one without losing it.
    std::unique_ptr<qel_crypto_key, decltype(&qel_crypto_key_free)> ecdsa(key, qel_crypto_key_free);

    const Bytes seed(32, 0x11);
    Bytes pub(2592);
    key = nullptr;
    ASSERT_EQ(qel_crypto_mldsa87_key_from_seed(ctx_, seed.data(), pub.data(), &key), 1);
    std::unique_ptr<qel_crypto_key, decltype(&qel_crypto_key_free)> mldsa(key, qel_crypto_key_free);

    const Bytes msg(40, 0x5c);
    Bytes sig(72, 0xA5);
    std::size_t len = 9;
    // A key object remembers its kind: an ML-DSA key given to the ECDSA signer is refused like bad
    // input, with the signature cleared and the length set to 0. The opposite mix-up is tried
    // further down.
    EXPECT_EQ(qel_crypto_ecdsa_p256_sign_key(ctx_, mldsa.get(), ptr(msg), msg.size(), sig.data(), &len), 0);
    EXPECT_TRUE(allZero(sig));
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(qel_crypto_ecdsa_p256_sign_key(ctx_, nullptr, ptr(msg), msg.size(), sig.data(), &len), 0);
    EXPECT_EQ(qel_crypto_ecdsa_p256_sign_key(ctx_, ecdsa.get(), nullptr, 1, sig.data(), &len), 0);
    // The message has only 40 bytes, so the stated 393285 must be refused by the length check
    // before anything is hashed.
    EXPECT_EQ(qel_crypto_ecdsa_p256_sign_key(ctx_, ecdsa.get(), ptr(msg), 393285, sig.data(), &len), 0);
    EXPECT_EQ(qel_crypto_ecdsa_p256_sign_key(nullptr, ecdsa.get(), ptr(msg), msg.size(), sig.data(), &len), -1);
    Bytes big(4627, 0xA5);
    EXPECT_EQ(qel_crypto_mldsa87_sign_key(ctx_, ecdsa.get(), ptr(msg), msg.size(), big.data()), 0);
    EXPECT_TRUE(allZero(big));
    EXPECT_EQ(qel_crypto_mldsa87_sign_key(ctx_, nullptr, ptr(msg), msg.size(), big.data()), 0);
    EXPECT_EQ(qel_crypto_mldsa87_sign_key(ctx_, mldsa.get(), ptr(msg), 393285, big.data()), 0);
    EXPECT_EQ(qel_crypto_mldsa87_sign_key(ctx_, mldsa.get(), ptr(msg), msg.size(), nullptr), -1);

    // The refused calls above must not have harmed the key object, so it still signs, and the
    // signature fits its own public key and no neighbouring one.
    ASSERT_EQ(qel_crypto_ecdsa_p256_sign_key(ctx_, ecdsa.get(), ptr(msg), msg.size(), sig.data(), &len), 1);
    sig.resize(len);
    EXPECT_EQ(verify(spkiOf(scalar), msg, sig), 1);
    EXPECT_EQ(verify(spkiOf(scalarOf(8)), msg, sig), 0);
    // Freeing NULL has to be harmless, as it is for free().
    qel_crypto_key_free(nullptr);
}

// Both limits are in seconds, while the interface takes the time in milliseconds, so each use
// multiplies by 1000. They are exactly 365 days apart and have to match the dates in the fixture
// certificate.
const std::int64_t kNotBefore = 1767225600;  // 2026-01-01T00:00:00Z
const std::int64_t kNotAfter = 1798761600;   // 2027-01-01T00:00:00Z
const char* const kLeafPin = "7823e7db7605af6ac4a6d94cd42265b72e9fd31ee4c0e17d5617fd1cc3f88064";

TEST_F(CryptoP256, LeafPinAtTheEdgesOfValidity) {
    const Bytes cert = readFile("crypto/leaf_p256.der");
    struct Case {
        const char* name;
        std::int64_t nowMs;
        int expected;
    };
    // Both ends of the validity belong to it, and the edge is sharp to the millisecond: notAfter *
    // 1000 is accepted and one more is not. The extreme values check that converting the time
    // cannot overflow into the valid range.
    const Case cases[] = {
        {"at notBefore", kNotBefore * 1000, 1},
        {"just before notBefore", kNotBefore * 1000 - 1, 0},
        {"in the middle", (kNotBefore + 86400 * 100) * 1000 + 123, 1},
        {"at notAfter", kNotAfter * 1000, 1},
        {"just after notAfter", kNotAfter * 1000 + 1, 0},
        {"one second before notAfter, late in it", kNotAfter * 1000 - 1, 1},
        {"before 1970", -1, 0},
        {"far future", INT64_MAX, 0},
        {"far past", INT64_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(32, 0xA5);
        EXPECT_EQ(qel_crypto_tls_leaf_pin(ctx_, cert.data(), cert.size(), c.nowMs, out.data()), c.expected);
        if (c.expected == 1) {
            EXPECT_EQ(toHex(out), kLeafPin);
        } else {
            // Unlike the key and signature functions, which clear their output on failure, this
            // one must leave it as it was, so the 0xA5 fill has to survive.
            EXPECT_EQ(out, Bytes(32, 0xA5)) << "pin written on failure";
        }
    }
}

// The fixture certificate with the short-form length at lengthAt written in
// the non-minimal form 81 LL; the short-form lengths of the enclosing values
// (their tags at `parents`), of the signed part and of the whole grow by one.
Bytes nonMinimalLength(const Bytes& cert, std::size_t lengthAt, const std::vector<std::size_t>& parents) {
    // lengthAt and the parent offsets refer to the certificate as it was. They remain usable after
    // the insertion because each parent tag, like the two outer headers, lies in front of the
    // inserted byte.
    Bytes out = cert;
    EXPECT_LT(out.at(lengthAt), 0x80);
    out.insert(out.begin() + static_cast<long>(lengthAt), 0x81);
    for (std::size_t tag : parents) {
        // The limit is 0x7f and not 0x80 because the length is about to grow by one and must still
        // fit the short form.
        EXPECT_LT(out.at(tag + 1), 0x7f);
        ++out.at(tag + 1);
    }
    // 30 82 01 4a: the certificate; 30 81 f1: its signed part.
    EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + 7)), "3082014a3081f1");
    // Byte 3 is the low half of the certificate's length, 01 4a to 01 4b, and byte 6 the length of
    // the signed part, f1 to f2. Without these the certificate would fail on a plain length
    // mismatch and never test the non-minimal form.
    ++out.at(3);
    ++out.at(6);
    return out;
}

TEST_F(CryptoP256, LeafPinRefusesDamagedCertificates) {
    const Bytes cert = readFile("crypto/leaf_p256.der");
    // 1000 seconds into the validity, so none of the refusals can come from the date.
    const std::int64_t now = (kNotBefore + 1000) * 1000;
    const Bytes prefix = fromHex(kSpkiPrefix);
    const auto keyAt = std::search(cert.begin(), cert.end(), prefix.begin(), prefix.end());
    ASSERT_NE(keyAt, cert.end());
    // The key is found by its fixed prefix, and 90 bytes further on is the last byte of its 91,
    // the end of Y.
    const auto pointEnd = static_cast<std::size_t>(keyAt - cert.begin()) + 90;
    // Rewrites the header 30 82 01 4a as 30 83 00 01 4a: the same length in three bytes, the first
    // of them a needless zero.
    const Bytes longForm = concat(fromHex("308300"), Bytes(cert.begin() + 2, cert.end()));
    struct Case {
        const char* name;
        Bytes der;
    };
    // In the last case the key starts at 122 and its bit string length is 24 bytes further, at
    // 146. That length 42 becomes 81 42, and the enclosing key's own 59 grows to 5a, so all
    // lengths still add up and the form is the single fault.
    const Case cases[] = {
        {"trailing byte", appended(cert)},
        {"truncated", Bytes(cert.begin(), cert.end() - 1)},
        {"non-minimal outer length", longForm},
        {"inner length damaged", flipped(cert, 6)},
        {"outer tag damaged", flipped(cert, 0, 0x02)},
        {"key point off the curve", flipped(cert, pointEnd)},
        {"empty", {}},
        // Non-minimal lengths inside the signed part, which the parser keeps.
        {"non-minimal serial length", nonMinimalLength(cert, 13, {})},
        {"non-minimal notBefore length", nonMinimalLength(cert, 71, {68})},
        {"non-minimal subject text length", nonMinimalLength(cert, 112, {104, 102, 100})},
        {"non-minimal key bit string length", nonMinimalLength(cert, 146, {122})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(32, 0xA5);
        EXPECT_EQ(qel_crypto_tls_leaf_pin(ctx_, ptr(c.der), c.der.size(), now, out.data()), 0);
        EXPECT_EQ(out, Bytes(32, 0xA5));
    }
    Bytes out(32);
    EXPECT_EQ(qel_crypto_tls_leaf_pin(ctx_, nullptr, cert.size(), now, out.data()), 0);
    // Padded to 65537 bytes in a real buffer, so the stated size is true and the call has to
    // refuse the size or the trailing bytes.
    Bytes big = concat(cert, Bytes(65537 - cert.size(), 0));
    EXPECT_EQ(qel_crypto_tls_leaf_pin(ctx_, big.data(), big.size(), now, out.data()), 0);
    EXPECT_EQ(qel_crypto_tls_leaf_pin(ctx_, cert.data(), cert.size(), now, nullptr), -1);
}

}  // namespace
}  // namespace qel::test
