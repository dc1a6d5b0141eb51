// Context, bytes, hashing, key derivation and sealing.
#include "CryptoTestSupport.h"

#include <cstring>
#include <functional>
#include <string>

namespace qel::test {
namespace {

// Creating twice must give two distinct handles, and destroying the first must not disturb the
// second, which still has to hash. Destroying a NULL handle is allowed and does nothing that the
// test could trip over.
TEST(CryptoContext, HandlesShareOneLibraryAndReportItsVersion) {
    qel_crypto_ctx* a = qel_crypto_create();
    qel_crypto_ctx* b = qel_crypto_create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    qel_crypto_destroy(a);
    // The shared context outlives any handle: the other one still works.
    std::uint8_t out[32];
    EXPECT_EQ(qel_crypto_sha256(b, nullptr, 0, out), 1);
    qel_crypto_destroy(b);
    qel_crypto_destroy(nullptr);
    // rfind with position 0 looks only at the start of the string, so a result of 0 means the
    // version begins with this prefix; a match further on would give npos instead.
    EXPECT_EQ(std::string(qel_crypto_version()).rfind("OpenSSL 3.", 0), 0u);
}

// Every function that takes a context refuses a NULL one with -1 and leaves
// no stale bytes in outputs it is allowed to clear.
TEST(CryptoContext, NullContextIsInternalFailure) {
    // Each buffer is at least as long as the length passed with it in the calls below, so the NULL
    // context is what the -1 answers and not a short or missing argument.
    Bytes b32(32, 0x11), b40(40, 0x22), b64(64, 0x33), spki(91, 0x44), sig(72, 0x55);
    Bytes pub(2592, 0x66), msig(4627, 0x77), kpub(1568, 0x88), ct(1568, 0x99);
    struct Case {
        const char* name;
        // Receives the shared output buffer; a row whose function has no output ignores it and is
        // judged by its return code alone.
        std::function<int(Bytes&)> call;
        std::size_t outLen;  // 0: the output is not cleared for a NULL context
    };
    // The encapsulate row puts both outputs into one buffer, the second at offset 1568, so its
    // outLen of 1600 covers 1568 bytes of ciphertext and 32 bytes of secret.
    const Case cases[] = {
        {"random", [](Bytes& o) { return qel_crypto_random(nullptr, o.data(), 32); }, 32},
        {"sha256", [](Bytes& o) { return qel_crypto_sha256(nullptr, o.data(), 1, o.data()); }, 0},
        {"hkdf", [&](Bytes& o) { return qel_crypto_hkdf_sha256(nullptr, b32.data(), 32, nullptr, 0, nullptr, 0, o.data(), 32); }, 0},
        {"scrypt", [&](Bytes& o) { return qel_crypto_scrypt(nullptr, b32.data(), 32, b32.data(), 32, 16, 1, 1, o.data(), 32); }, 0},
        {"seal", [&](Bytes& o) { return qel_crypto_aes256gcm_seal(nullptr, b32.data(), b32.data(), nullptr, 0, b32.data(), 4, o.data()); }, 0},
        {"open", [&](Bytes& o) { return qel_crypto_aes256gcm_open(nullptr, b32.data(), b32.data(), nullptr, 0, b32.data(), 20, o.data()); }, 0},
        {"canonical_p256", [&](Bytes&) { return qel_crypto_canonical_p256(nullptr, spki.data(), 91); }, 0},
        {"p256_scalar", [&](Bytes& o) { return qel_crypto_p256_scalar(nullptr, b40.data(), o.data()); }, 0},
        {"p256_from_scalar", [&](Bytes& o) { return qel_crypto_p256_from_scalar(nullptr, b32.data(), o.data()); }, 0},
        {"pkcs8", [&](Bytes& o) { return qel_crypto_p256_scalar_from_pkcs8(nullptr, spki.data(), 67, o.data()); }, 32},
        {"ecdsa_sign", [&](Bytes& o) { std::size_t n = 9; return qel_crypto_ecdsa_p256_sign(nullptr, b32.data(), b32.data(), 32, o.data(), &n); }, 0},
        {"verify_ecdsa", [&](Bytes&) { return qel_crypto_verify_ecdsa(nullptr, spki.data(), 91, b32.data(), 32, sig.data(), 72); }, 0},
        {"leaf_pin", [&](Bytes& o) { return qel_crypto_tls_leaf_pin(nullptr, spki.data(), 91, 0, o.data()); }, 0},
        {"mldsa_from_seed", [&](Bytes& o) { return qel_crypto_mldsa87_from_seed(nullptr, b32.data(), o.data()); }, 0},
        {"mldsa_sign", [&](Bytes& o) { return qel_crypto_mldsa87_sign(nullptr, b32.data(), b32.data(), 32, o.data()); }, 0},
        {"verify_mldsa", [&](Bytes&) { return qel_crypto_verify_mldsa(nullptr, pub.data(), 2592, b32.data(), 32, msig.data(), 4627); }, 0},
        {"mlkem_from_seed", [&](Bytes& o) { return qel_crypto_mlkem1024_from_seed(nullptr, b64.data(), o.data()); }, 1568},
        {"mlkem_encapsulate", [&](Bytes& o) { return qel_crypto_mlkem1024_encapsulate(nullptr, kpub.data(), 1568, o.data(), o.data() + 1568); }, 1600},
        {"mlkem_decapsulate", [&](Bytes& o) { return qel_crypto_mlkem1024_decapsulate(nullptr, b64.data(), ct.data(), 1568, o.data()); }, 32},
        {"valid_mlkem", [&](Bytes&) { return qel_crypto_valid_mlkem(nullptr, kpub.data(), 1568); }, 0},
        {"x25519_public", [&](Bytes& o) { return qel_crypto_x25519_public(nullptr, b32.data(), o.data()); }, 32},
        {"x25519", [&](Bytes& o) { return qel_crypto_x25519(nullptr, b32.data(), b32.data(), o.data()); }, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer for each case, larger than any output named here (the longest is a
        // 4627-byte signature). The fill is not zero, so zeros found afterwards were written by
        // the call.
        Bytes out(5000, 0xA5);
        EXPECT_EQ(c.call(out), -1);
        if (c.outLen > 0) {
            EXPECT_TRUE(allZero(out.data(), c.outLen));
        }
    }
}

// Adds nothing to CryptoTest but a suite name of its own; ctx_ in the tests below comes from that
// base.
class CryptoBytes : public CryptoTest {};

// One request may ask for 1 to 1024 bytes. Zero and anything longer are refused with 0, and a
// refused buffer is cleared over its whole requested length: asking for 1025 bytes leaves 1025
// zeros.
TEST_F(CryptoBytes, RandomLengthsAndClearing) {
    struct Case {
        std::size_t len;
        int expected;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{32, 1}, Case{1024, 1}, Case{1025, 0}, Case{4096, 0}}) {
        SCOPED_TRACE(c.len);
        // The extra byte is a guard behind the requested length. It also keeps data() non-NULL
        // when the length is 0, so that case tests the length and not the pointer.
        Bytes out(c.len + 1, 0xA5);
        EXPECT_EQ(qel_crypto_random(ctx_, out.data(), c.len), c.expected);
        if (c.expected == 0) {
            EXPECT_TRUE(allZero(out.data(), c.len));
        }
        EXPECT_EQ(out[c.len], 0xA5) << "wrote past the requested length";
    }
    // With no buffer to clear, the answer is -1 and not the 0 of a refused length.
    EXPECT_EQ(qel_crypto_random(ctx_, nullptr, 16), -1);
    Bytes a(32), b(32);
    ASSERT_EQ(qel_crypto_random(ctx_, a.data(), a.size()), 1);
    ASSERT_EQ(qel_crypto_random(ctx_, b.data(), b.size()), 1);
    // Two honest 32-byte draws are equal with a chance of 1 in 2^256, so a match means the output
    // does not vary.
    EXPECT_NE(a, b);
}

TEST_F(CryptoBytes, CleanseAndEqual32) {
    Bytes buf(40, 0xFF);
    // Cleansing 39 of 40 bytes leaves the last one as a guard against a write past the given
    // length.
    qel_crypto_cleanse(buf.data(), 39);
    EXPECT_TRUE(allZero(buf.data(), 39));
    EXPECT_EQ(buf[39], 0xFF);
    // Neither a NULL pointer with a length nor a length of 0 may crash. The function returns
    // nothing, so getting past these two calls is the whole check.
    qel_crypto_cleanse(nullptr, 10);
    qel_crypto_cleanse(buf.data(), 0);

    Bytes a(32), b(32);
    // The values run from 0 to 31 * 7 = 217, so they fit a byte without wrapping and no two
    // positions hold the same one.
    for (std::size_t i = 0; i < 32; ++i) a[i] = b[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(qel_crypto_equal32(a.data(), b.data()), 1);
    // A difference in the first, a middle or the last byte must be noticed, so a comparison that
    // skips either end fails here.
    for (std::size_t at : {0u, 15u, 31u}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(qel_crypto_equal32(a.data(), flipped(b, at, 0x80).data()), 0);
    }
    // NULL equals nothing, not even another NULL, so two missing values can never pass for a
    // match.
    EXPECT_EQ(qel_crypto_equal32(nullptr, b.data()), 0);
    EXPECT_EQ(qel_crypto_equal32(a.data(), nullptr), 0);
    EXPECT_EQ(qel_crypto_equal32(nullptr, nullptr), 0);
}

TEST_F(CryptoBytes, Sha256KnownAnswersAndFailures) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The third input is 56 bytes long. With the padding byte and the 8-byte length that makes 65,
    // one more than a 64-byte block, so it exercises the padding that spills into a second block.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::uint8_t out[32];
        ASSERT_EQ(qel_crypto_sha256(ctx_, reinterpret_cast<const std::uint8_t*>(c.input.data()),
                                    c.input.size(), out),
                  1);
        EXPECT_EQ(toHex(out, 32), c.digest);
    }
    std::uint8_t out[32];
    // NULL with length 0 is a valid empty input and must give the digest of the first row, which
    // reached the function through a non-NULL pointer.
    ASSERT_EQ(qel_crypto_sha256(ctx_, nullptr, 0, out), 1);
    EXPECT_EQ(toHex(out, 32), cases[0].digest);
    // A failure leaves the output as it was.
    std::memset(out, 0xA5, sizeof out);
    // A NULL input with a length is -1 here, whereas key derivation and sealing answer the same
    // mistake with 0 and a cleared output.
    EXPECT_EQ(qel_crypto_sha256(ctx_, nullptr, 1, out), -1);
    EXPECT_EQ(out[0], 0xA5);
    EXPECT_EQ(qel_crypto_sha256(ctx_, out, 1, nullptr), -1);
}

// The input key of the SHA-256 test cases 1 and 3 in RFC 5869. The known answers below hold for
// exactly these 22 bytes; the bounds test uses them only as an acceptable key.
const Bytes kIkm(22, 0x0b);

TEST_F(CryptoBytes, HkdfKnownAnswers) {
    struct Case {
        const char* name;
        Bytes salt, info;
        // Passes a literal nullptr as the salt. The result must equal that of the empty salt,
        // because HMAC pads a short key with zeros and both end up as the same block.
        bool nullSalt;
        const char* okm;
    };
    const Case cases[] = {
        {"salt and info", fromHex("000102030405060708090a0b0c"), fromHex("f0f1f2f3f4f5f6f7f8f9"), false,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"empty salt and info", {}, {}, false,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
        {"NULL salt is the empty salt", {}, {}, true,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SHA-256 yields 32 bytes a round, so 42 bytes need a second expansion round, of which 10
        // bytes are used. A 32-byte output would leave the chaining between rounds untested.
        Bytes out(42);
        ASSERT_EQ(qel_crypto_hkdf_sha256(ctx_, kIkm.data(), kIkm.size(), c.nullSalt ? nullptr : ptr(c.salt),
                                         c.salt.size(), ptr(c.info), c.info.size(), out.data(), out.size()),
                  1);
        EXPECT_EQ(toHex(out), c.okm);
    }
}

TEST_F(CryptoBytes, HkdfBounds) {
    // One byte more than the longest accepted info, so the same buffer backs both the 1024 row and
    // the refused 1025 row with real memory.
    Bytes info(1025, 0x01);
    struct Case {
        const char* name;
        const std::uint8_t* key;
        std::size_t keyLen;
        const std::uint8_t* salt;
        std::size_t saltLen;
        const std::uint8_t* info;
        std::size_t infoLen;
        std::size_t outLen;
        int expected;
    };
    // HKDF numbers its rounds with a single byte, so SHA-256 can give at most 255 * 32 = 8160
    // bytes; the first two rows sit on either side of that. The info limit of 1024 is this
    // library's own. NULL is accepted for salt and info only together with length 0, and the key
    // may be neither NULL nor empty.
    const Case cases[] = {
        {"largest output", kIkm.data(), 22, nullptr, 0, nullptr, 0, 8160, 1},
        {"output too long", kIkm.data(), 22, nullptr, 0, nullptr, 0, 8161, 0},
        {"largest info", kIkm.data(), 22, nullptr, 0, info.data(), 1024, 32, 1},
        {"info too long", kIkm.data(), 22, nullptr, 0, info.data(), 1025, 32, 0},
        {"NULL key", nullptr, 22, nullptr, 0, nullptr, 0, 32, 0},
        {"empty key", kIkm.data(), 0, nullptr, 0, nullptr, 0, 32, 0},
        {"NULL salt with a length", kIkm.data(), 22, nullptr, 4, nullptr, 0, 32, 0},
        {"NULL info with a length", kIkm.data(), 22, nullptr, 0, nullptr, 4, 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.outLen, 0xA5);
        EXPECT_EQ(qel_crypto_hkdf_sha256(ctx_, c.key, c.keyLen, c.salt, c.saltLen, c.info, c.infoLen,
                                         out.data(), out.size()),
                  c.expected);
        // A refusal clears all that was asked for, even the 8161 bytes that are over the limit.
        if (c.expected == 0) {
            EXPECT_TRUE(allZero(out));
        }
        if (c.expected == 1) {
            EXPECT_FALSE(allZero(out));
        }
    }
    Bytes out(32);
    // An output that is NULL or has no length is -1, unlike the bad inputs above, which give 0.
    EXPECT_EQ(qel_crypto_hkdf_sha256(ctx_, kIkm.data(), 22, nullptr, 0, nullptr, 0, nullptr, 32), -1);
    EXPECT_EQ(qel_crypto_hkdf_sha256(ctx_, kIkm.data(), 22, nullptr, 0, nullptr, 0, out.data(), 0), -1);
}

TEST_F(CryptoBytes, ScryptKnownAnswers) {
    struct Case {
        std::string pass, salt;
        std::uint64_t n;
        std::uint32_t r, p;
        const char* key;
    };
    // Test vectors of RFC 7914. They differ in what they stress: the second repeats the mixing
    // with p = 16, the third needs 128 * 16384 * 8 bytes, which is 16 MiB, in one pass.
    const Case cases[] = {
        {"", "", 16, 1, 1,
         "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
        {"password", "NaCl", 1024, 8, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
        {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
         "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pass);
        Bytes out(64);
        auto pass = reinterpret_cast<const std::uint8_t*>(c.pass.data());
        auto salt = reinterpret_cast<const std::uint8_t*>(c.salt.data());
        // Empty strings go in as NULL, which shows that NULL with length 0 is accepted for both
        // password and salt. The bounds test covers NULL with a length, which is refused.
        ASSERT_EQ(qel_crypto_scrypt(ctx_, c.pass.empty() ? nullptr : pass, c.pass.size(),
                                    c.salt.empty() ? nullptr : salt, c.salt.size(), c.n, c.r, c.p,
                                    out.data(), out.size()),
                  1);
        EXPECT_EQ(toHex(out), c.key);
    }
}

TEST_F(CryptoBytes, ScryptParameterBounds) {
    const Bytes pass(8, 0x70), salt(16, 0x73);
    struct Case {
        const char* name;
        // 64 bits wide so that the 2^63 row can be expressed. That value is a power of two, and
        // 128 * n * r with r = 8 would wrap to 0 in 64 bits, so a memory check that simply
        // multiplies would let it through.
        std::uint64_t n;
        std::uint32_t r, p;
        std::size_t outLen;
        int expected;
    };
    // The limits come in pairs where possible. With r = 1, scrypt requires n below 2^(128 * r / 8)
    // = 2^16, so 32768 passes and 65536 does not. Memory is 128 * n * r bytes: n = 131072 with r =
    // 8 takes 128 MiB and is allowed, 262144 takes 256 MiB and is refused. The accepted r * p =
    // 1024 row uses n = 2 to stay cheap.
    const Case cases[] = {
        {"n below 2", 1, 1, 1, 32, 0},
        {"n zero", 0, 1, 1, 32, 0},
        {"n not a power of two", 24, 1, 1, 32, 0},
        {"r zero", 16, 0, 1, 32, 0},
        {"p zero", 16, 1, 0, 32, 0},
        {"r times p above 1024", 16, 1, 1025, 32, 0},
        {"r times p at 1024", 2, 1, 1024, 32, 1},
        {"r 1 allows n below 2^16", 32768, 1, 1, 32, 1},
        {"r 1 refuses n of 2^16", 65536, 1, 1, 32, 0},
        {"memory bound refuses 262144 at r 8", 262144, 8, 1, 32, 0},
        {"memory bound allows 131072 at r 8", 131072, 8, 1, 32, 1},
        {"n of 2^63 refused", std::uint64_t{1} << 63, 8, 1, 32, 0},
        {"output too long", 16, 1, 1, 1025, 0},
        {"largest output", 16, 1, 1, 1024, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.outLen, 0xA5);
        EXPECT_EQ(qel_crypto_scrypt(ctx_, pass.data(), pass.size(), salt.data(), salt.size(), c.n, c.r,
                                    c.p, out.data(), out.size()),
                  c.expected);
        // One check for both outcomes: a refused call must leave only zeros, an accepted one must
        // not.
        EXPECT_EQ(allZero(out), c.expected != 1);
    }
    Bytes out(32, 0xA5);
    // NULL password or salt with a length is refused with 0; a NULL or zero-length output is -1.
    EXPECT_EQ(qel_crypto_scrypt(ctx_, nullptr, 1, salt.data(), 16, 16, 1, 1, out.data(), 32), 0);
    EXPECT_EQ(qel_crypto_scrypt(ctx_, pass.data(), 8, nullptr, 1, 16, 1, 1, out.data(), 32), 0);
    EXPECT_EQ(qel_crypto_scrypt(ctx_, pass.data(), 8, salt.data(), 16, 16, 1, 1, nullptr, 32), -1);
    EXPECT_EQ(qel_crypto_scrypt(ctx_, pass.data(), 8, salt.data(), 16, 16, 1, 1, out.data(), 0), -1);
}

// Everything that goes into sealing one message. Tests copy it and change one field, so a refusal
// can be traced to that field. The default sizes are what AES-256-GCM takes here: a 32-byte key
// and a 12-byte nonce.
struct Sealed {
    Bytes key = Bytes(32, 0x42);
    Bytes nonce = Bytes(12, 0x24);
    Bytes aad;
    Bytes plain;
};

class CryptoSealing : public CryptoTest {
protected:
    // The result is the ciphertext followed by the 16-byte tag, so 17 bytes of plaintext give 33.
    // A failure is reported with EXPECT, since gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    Bytes seal(const Sealed& s) {
        Bytes out(s.plain.size() + 16);
        EXPECT_EQ(qel_crypto_aes256gcm_seal(ctx_, s.key.data(), s.nonce.data(), ptr(s.aad), s.aad.size(),
                                            ptr(s.plain), s.plain.size(), out.data()),
                  1);
        return out;
    }
    // Opens into a pre-filled buffer; returns the code and the output.
    int open(const Sealed& s, const Bytes& sealed, Bytes& out) {
        // The plaintext is 16 bytes shorter than the sealed text. The test on the size keeps a
        // text of 16 bytes or fewer from wrapping the subtraction to a huge length; the output is
        // then empty and goes in as NULL.
        out.assign(sealed.size() > 16 ? sealed.size() - 16 : 0, 0xA5);
        return qel_crypto_aes256gcm_open(ctx_, s.key.data(), s.nonce.data(), ptr(s.aad), s.aad.size(),
                                         ptr(sealed), sealed.size(), out.empty() ? nullptr : out.data());
    }
};

TEST_F(CryptoSealing, RoundTripsAndRefusesEveryDamagedField) {
    // The lengths lie around the 16-byte AES block: nothing, less than one, one short, exact, one
    // over, and many blocks with a partial one at the end.
    for (std::size_t plainLen : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        for (std::size_t aadLen : {0u, 13u}) {
            SCOPED_TRACE("plain " + std::to_string(plainLen) + " aad " + std::to_string(aadLen));
            Sealed s;
            s.plain.assign(plainLen, 0x5A);
            s.aad.assign(aadLen, 0x3C);
            Bytes sealed = seal(s);
            Bytes out;
            ASSERT_EQ(open(s, sealed, out), 1);
            EXPECT_EQ(out, s.plain);
            // Without plaintext both sides are empty and therefore equal. Key and nonce are fixed,
            // so the outcome is the same on every run; a different pair would have a 1 in 256
            // chance of leaving the single byte of the 1-byte case unchanged.
            if (plainLen > 0) {
                EXPECT_NE(Bytes(sealed.begin(), sealed.end() - 16), s.plain);
            }
            // Expects a refusal and no plaintext left behind: open() fills the buffer with 0xA5
            // first, so zeros mean the failed call cleared it.
            auto refused = [&](const Sealed& variant, const Bytes& text) {
                Bytes o;
                EXPECT_EQ(open(variant, text, o), 0);
                EXPECT_TRUE(allZero(o));
            };
            for (std::size_t at : damageSpots(32)) {
                // Each variant starts from the intact message, so damage never adds up from one
                // position to the next.
                Sealed v = s;
                v.key = flipped(v.key, at);
                refused(v, sealed);
            }
            for (std::size_t at : damageSpots(12)) {
                Sealed v = s;
                v.nonce = flipped(v.nonce, at);
                refused(v, sealed);
            }
            for (std::size_t at : damageSpots(aadLen)) {
                Sealed v = s;
                v.aad = flipped(v.aad, at);
                refused(v, sealed);
            }
            // GCM pads the associated data with zeros to a full block, so 13 bytes and the same 13
            // with a zero added look alike in the padded data. Only the authenticated length tells
            // them apart.
            Sealed extraAad = s;
            extraAad.aad.push_back(0);
            refused(extraAad, sealed);
            // The sealed text holds ciphertext and tag, so this damages both.
            for (std::size_t at : damageSpots(sealed.size())) refused(s, flipped(sealed, at));
            refused(s, appended(sealed));
            // Dropping the first byte keeps the tag whole but shortens and shifts the ciphertext.
            // Without plaintext it would cut into the tag, a case the next test covers with 15
            // bytes.
            if (plainLen > 0) refused(s, Bytes(sealed.begin() + 1, sealed.end()));
        }
    }
}

TEST_F(CryptoSealing, EmptyPlaintextOpensWithNullOutput) {
    Sealed s;
    Bytes sealed = seal(s);
    ASSERT_EQ(sealed.size(), 16u);
    // NULL is fine as output here because there is no plaintext to write. With a 64-byte text,
    // which holds 48 bytes of plaintext, the same NULL is -1 in the argument checks.
    EXPECT_EQ(qel_crypto_aes256gcm_open(ctx_, s.key.data(), s.nonce.data(), nullptr, 0, sealed.data(), 16, nullptr), 1);
    Bytes bad = flipped(sealed, 15, 0x80);
    EXPECT_EQ(qel_crypto_aes256gcm_open(ctx_, s.key.data(), s.nonce.data(), nullptr, 0, bad.data(), 16, nullptr), 0);
    // Shorter than the tag alone, so it must be refused before 16 is subtracted from the length.
    EXPECT_EQ(qel_crypto_aes256gcm_open(ctx_, s.key.data(), s.nonce.data(), nullptr, 0, sealed.data(), 15, nullptr), 0);
}

TEST_F(CryptoSealing, ArgumentChecks) {
    const Bytes key(32, 1), nonce(12, 2), text(64, 3);
    // Room for the largest result, 64 bytes sealed with their tag; opening 64 bytes needs only 48.
    Bytes out(text.size() + 16);
    struct Case {
        const char* name;
        std::function<int(std::uint8_t*)> call;
        int expected;
        // False means the case makes no claim about the output, not that the output must stay
        // untouched.
        bool cleared;
    };
    // Only a claimed length: the text behind it has 64 bytes. The limit must therefore be checked
    // before anything is read or written, or the call runs out of bounds.
    const std::size_t huge = (std::size_t{1} << 30) + 1;
    // The last row adds 16 to the length for the tag, so the plaintext it claims is again 2^30 + 1
    // bytes, just over the limit.
    const Case cases[] = {
        {"seal NULL out", [&](std::uint8_t*) { return qel_crypto_aes256gcm_seal(ctx_, key.data(), nonce.data(), nullptr, 0, text.data(), 64, nullptr); }, -1, false},
        {"seal NULL key", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_seal(ctx_, nullptr, nonce.data(), nullptr, 0, text.data(), 64, o); }, 0, true},
        {"seal NULL nonce", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_seal(ctx_, key.data(), nullptr, nullptr, 0, text.data(), 64, o); }, 0, true},
        {"seal NULL aad with length", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_seal(ctx_, key.data(), nonce.data(), nullptr, 1, text.data(), 64, o); }, 0, true},
        {"seal NULL plain with length", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_seal(ctx_, key.data(), nonce.data(), nullptr, 0, nullptr, 64, o); }, 0, true},
        {"seal aad above 2^30", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_seal(ctx_, key.data(), nonce.data(), text.data(), huge, text.data(), 64, o); }, 0, false},
        {"seal plain above 2^30", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_seal(ctx_, key.data(), nonce.data(), nullptr, 0, text.data(), huge, o); }, 0, false},
        {"open NULL out", [&](std::uint8_t*) { return qel_crypto_aes256gcm_open(ctx_, key.data(), nonce.data(), nullptr, 0, text.data(), 64, nullptr); }, -1, false},
        {"open NULL key", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_open(ctx_, nullptr, nonce.data(), nullptr, 0, text.data(), 64, o); }, 0, true},
        {"open NULL nonce", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_open(ctx_, key.data(), nullptr, nullptr, 0, text.data(), 64, o); }, 0, true},
        {"open NULL aad with length", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_open(ctx_, key.data(), nonce.data(), nullptr, 1, text.data(), 64, o); }, 0, true},
        {"open NULL sealed", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_open(ctx_, key.data(), nonce.data(), nullptr, 0, nullptr, 64, o); }, 0, true},
        {"open aad above 2^30", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_open(ctx_, key.data(), nonce.data(), text.data(), huge, text.data(), 64, o); }, 0, false},
        {"open text above 2^30", [&](std::uint8_t* o) { return qel_crypto_aes256gcm_open(ctx_, key.data(), nonce.data(), nullptr, 0, text.data(), huge + 16, o); }, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is shared by all cases, so zeros left by one would let the next pass without
        // clearing anything.
        std::fill(out.begin(), out.end(), 0xA5);
        EXPECT_EQ(c.call(out.data()), c.expected);
        if (c.cleared) {
            // 48 bytes is the whole plaintext when opening 64, and lies within the 80 bytes that
            // sealing would write, so one length serves both.
            EXPECT_TRUE(allZero(out.data(), 48)) << "output not cleared";
        }
    }
}

}  // namespace
}  // namespace qel::test
