// ML-DSA-87, ML-KEM-1024 and X25519.
#include "CryptoTestSupport.h"

#include <memory>
#include <string>

namespace qel::test {
namespace {

// Holds one fixed seed and its public key for the ML-DSA tests, so each test signs through sign()
// and checks through verify() against the same key pair.
class CryptoMlDsa : public CryptoTest {
protected:
    // The base SetUp runs first because the key call below already uses ctx_. A failed ASSERT here
    // makes GoogleTest skip the test body, so no test runs with a half-built key.
    void SetUp() override {
        CryptoTest::SetUp();
        seed_.assign(32, 0);
        for (std::size_t i = 0; i < seed_.size(); ++i) seed_[i] = static_cast<std::uint8_t>(i);
        pub_.assign(2592, 0);
        ASSERT_EQ(qel_crypto_mldsa87_from_seed(ctx_, seed_.data(), pub_.data()), 1);
    }
    // Uses EXPECT because the ASSERT macros return void and can't be used in a function that
    // returns a value. On failure the caller still gets a 4627-byte buffer.
    Bytes sign(const Bytes& msg) {
        Bytes sig(4627);
        EXPECT_EQ(qel_crypto_mldsa87_sign(ctx_, seed_.data(), ptr(msg), msg.size(), sig.data()), 1);
        return sig;
    }
    // Passes the real size of each buffer, so shortened and extended inputs reach the library's
    // own length handling.
    int verify(const Bytes& pub, const Bytes& msg, const Bytes& sig) {
        return qel_crypto_verify_mldsa(ctx_, ptr(pub), pub.size(), ptr(msg), msg.size(), ptr(sig), sig.size());
    }
    Bytes seed_, pub_;
};

TEST_F(CryptoMlDsa, KeyFromSeedIsStable) {
    // The 0xA5 filling differs from the zeros that pub_ started with, so equality means the call
    // wrote the bytes itself.
    Bytes again(2592, 0xA5);
    ASSERT_EQ(qel_crypto_mldsa87_from_seed(ctx_, seed_.data(), again.data()), 1);
    EXPECT_EQ(again, pub_);
    Bytes other(2592);
    // Changes the last of the 32 seed bytes, which shows that the seed is used to its end.
    ASSERT_EQ(qel_crypto_mldsa87_from_seed(ctx_, flipped(seed_, 31).data(), other.data()), 1);
    EXPECT_NE(other, pub_);
    Bytes out(2592, 0xA5);
    // A missing seed gives 0 and wipes the output, while a missing output buffer gives -1.
    EXPECT_EQ(qel_crypto_mldsa87_from_seed(ctx_, nullptr, out.data()), 0);
    EXPECT_TRUE(allZero(out));
    EXPECT_EQ(qel_crypto_mldsa87_from_seed(ctx_, seed_.data(), nullptr), -1);
}

TEST_F(CryptoMlDsa, HedgedSignaturesVerifyAndDamageIsRefused) {
    const Bytes msg(300, 0x71);
    const Bytes a = sign(msg);
    const Bytes b = sign(msg);
    // Signing is randomised: the same seed and message give different bytes each time, so tests
    // must verify signatures and not compare them with a stored one.
    EXPECT_NE(a, b);
    EXPECT_EQ(verify(pub_, msg, a), 1);
    EXPECT_EQ(verify(pub_, msg, b), 1);
    // Each of the three loops damages one input and keeps the other two sound, so a refusal can be
    // traced to that input.
    for (std::size_t at : damageSpots(pub_.size())) {
        SCOPED_TRACE("key byte " + std::to_string(at));
        EXPECT_EQ(verify(flipped(pub_, at), msg, a), 0);
    }
    for (std::size_t at : damageSpots(msg.size())) {
        SCOPED_TRACE("message byte " + std::to_string(at));
        EXPECT_EQ(verify(pub_, flipped(msg, at), a), 0);
    }
    for (std::size_t at : damageSpots(a.size())) {
        SCOPED_TRACE("signature byte " + std::to_string(at));
        EXPECT_EQ(verify(pub_, msg, flipped(a, at)), 0);
    }
    EXPECT_EQ(verify(appended(pub_), msg, a), 0);
    EXPECT_EQ(verify(pub_, appended(msg), a), 0);
    EXPECT_EQ(verify(pub_, msg, appended(a)), 0);
    EXPECT_EQ(verify(Bytes(pub_.begin(), pub_.end() - 1), msg, a), 0);
    EXPECT_EQ(verify(pub_, msg, Bytes(a.begin(), a.end() - 1)), 0);
    // An empty message can be signed and verified as long as its pointer isn't null;
    // MessageBoundsAndNulls covers the null case.
    EXPECT_EQ(verify(pub_, {}, sign({})), 1);
}

// A key object expanded once signs like the seed: its public key is the
// seed's, and its signatures verify under it and not under another key.
TEST_F(CryptoMlDsa, KeyObjectSignsAsTheSeed) {
    Bytes pub(2592, 0xA5);
    qel_crypto_key* made = nullptr;
    ASSERT_EQ(qel_crypto_mldsa87_key_from_seed(ctx_, seed_.data(), pub.data(), &made), 1);
    // From here key owns the object and frees it on every exit, including an early return from a
    // failed ASSERT. That also leaves made free for reuse below.
    std::unique_ptr<qel_crypto_key, decltype(&qel_crypto_key_free)> key(made, qel_crypto_key_free);
    EXPECT_EQ(pub, pub_);
    Bytes other(2592);
    ASSERT_EQ(qel_crypto_mldsa87_from_seed(ctx_, flipped(seed_, 0).data(), other.data()), 1);
    // Covers an empty message, a single zero byte and the longest length that is accepted, 393284
    // bytes.
    for (const Bytes& msg : {Bytes{}, Bytes(1, 0), Bytes(393284, 0x33)}) {
        SCOPED_TRACE(msg.size());
        Bytes sig(4627);
        ASSERT_EQ(qel_crypto_mldsa87_sign_key(ctx_, key.get(), ptr(msg), msg.size(), sig.data()), 1);
        EXPECT_EQ(verify(pub_, msg, sig), 1);
        EXPECT_EQ(verify(other, msg, sig), 0);
    }
    Bytes out(2592, 0xA5);
    // Gives made a non-null placeholder address that is never dereferenced. The null check after
    // the failed call then proves that the library cleared the handle.
    made = reinterpret_cast<qel_crypto_key*>(&out);
    EXPECT_EQ(qel_crypto_mldsa87_key_from_seed(ctx_, nullptr, out.data(), &made), 0);
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(allZero(out));
    // A missing output buffer, handle pointer or context is reported as -1, unlike the missing
    // seed above, which gives 0.
    EXPECT_EQ(qel_crypto_mldsa87_key_from_seed(ctx_, seed_.data(), nullptr, &made), -1);
    EXPECT_EQ(qel_crypto_mldsa87_key_from_seed(ctx_, seed_.data(), out.data(), nullptr), -1);
    EXPECT_EQ(qel_crypto_mldsa87_key_from_seed(nullptr, seed_.data(), out.data(), &made), -1);
}

TEST_F(CryptoMlDsa, MessageBoundsAndNulls) {
    // 393284 bytes is the longest message accepted; one byte more is refused, and the case table
    // below checks that for signing.
    const Bytes largest(393284, 0x33);
    const Bytes tooLarge(393285, 0x33);
    const Bytes sig = sign(largest);
    EXPECT_EQ(verify(pub_, largest, sig), 1);
    EXPECT_EQ(verify(pub_, tooLarge, sig), 0);
    const Bytes empty = sign({});
    // The signature is genuine for the empty message, so the null message pointer alone causes the
    // refusal. Signing is more lenient: the last case below accepts null with length 0.
    EXPECT_EQ(qel_crypto_verify_mldsa(ctx_, pub_.data(), pub_.size(), nullptr, 0, empty.data(), empty.size()), 0);
    EXPECT_EQ(qel_crypto_verify_mldsa(ctx_, nullptr, 2592, largest.data(), 1, sig.data(), sig.size()), 0);
    EXPECT_EQ(qel_crypto_verify_mldsa(ctx_, pub_.data(), pub_.size(), largest.data(), 1, nullptr, 4627), 0);

    // Keeps raw pointers so that a row can hold null. The buffers they point to must outlive the
    // table.
    struct Case {
        const char* name;
        const std::uint8_t* seed;
        const std::uint8_t* msg;
        std::size_t len;
        int expected;
    };
    const Case cases[] = {
        {"message too large", seed_.data(), tooLarge.data(), tooLarge.size(), 0},
        {"NULL message with a length", seed_.data(), nullptr, 1, 0},
        {"NULL seed", nullptr, largest.data(), 1, 0},
        {"NULL empty message", seed_.data(), nullptr, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(4627, 0xA5);
        EXPECT_EQ(qel_crypto_mldsa87_sign(ctx_, c.seed, c.msg, c.len, out.data()), c.expected);
        // Ties the output to the result: a refused call must turn the 0xA5 filling into zeros, and
        // a successful one must leave something other than zeros.
        EXPECT_EQ(allZero(out), c.expected != 1);
    }
    EXPECT_EQ(qel_crypto_mldsa87_sign(ctx_, seed_.data(), largest.data(), 1, nullptr), -1);
}

// Holds a fixed 64-byte seed and its 1568-byte public key, so encapsulation to pub_ can be undone
// with seed_.
class CryptoMlKem : public CryptoTest {
protected:
    void SetUp() override {
        CryptoTest::SetUp();
        seed_.assign(64, 0);
        // Gives 1, 4, 7 and so on up to 190 at index 63, so no value wraps and all the seed bytes
        // differ.
        for (std::size_t i = 0; i < seed_.size(); ++i) seed_[i] = static_cast<std::uint8_t>(3 * i + 1);
        pub_.assign(1568, 0);
        ASSERT_EQ(qel_crypto_mlkem1024_from_seed(ctx_, seed_.data(), pub_.data()), 1);
    }
    // Returns the buffer even when a refusal is expected, so callers can check that it was wiped.
    // The seed's length isn't passed on, so it must be 64 bytes.
    Bytes decapsulate(const Bytes& seed, const Bytes& ct, int expected = 1) {
        Bytes secret(32, 0xA5);
        EXPECT_EQ(qel_crypto_mlkem1024_decapsulate(ctx_, ptr(seed), ptr(ct), ct.size(), secret.data()), expected);
        return secret;
    }
    Bytes seed_, pub_;
};

TEST_F(CryptoMlKem, EncapsulationRoundTripAndImplicitRejection) {
    EXPECT_EQ(qel_crypto_valid_mlkem(ctx_, pub_.data(), pub_.size()), 1);
    Bytes ct(1568), secret(32);
    ASSERT_EQ(qel_crypto_mlkem1024_encapsulate(ctx_, pub_.data(), pub_.size(), ct.data(), secret.data()), 1);
    EXPECT_FALSE(allZero(secret));
    EXPECT_EQ(decapsulate(seed_, ct), secret);
    Bytes ct2(1568), secret2(32);
    ASSERT_EQ(qel_crypto_mlkem1024_encapsulate(ctx_, pub_.data(), pub_.size(), ct2.data(), secret2.data()), 1);
    // Each encapsulation draws fresh randomness, so the same public key gives a new ciphertext and
    // a new secret.
    EXPECT_NE(ct2, ct);
    EXPECT_NE(secret2, secret);
    // A damaged ciphertext or the wrong seed still decapsulates, to another secret.
    for (std::size_t at : damageSpots(ct.size())) {
        SCOPED_TRACE("ciphertext byte " + std::to_string(at));
        const Bytes other = decapsulate(seed_, flipped(ct, at));
        EXPECT_NE(other, secret);
        EXPECT_FALSE(allZero(other));
    }
    // The seed is d then z: another d is another key, while z only feeds
    // the rejection secret and leaves a sound ciphertext's secret alone.
    for (std::size_t at : {0u, 16u, 31u}) {
        SCOPED_TRACE("seed byte " + std::to_string(at));
        EXPECT_NE(decapsulate(flipped(seed_, at), ct), secret);
    }
    for (std::size_t at : {32u, 63u}) {
        SCOPED_TRACE("seed byte " + std::to_string(at));
        EXPECT_EQ(decapsulate(flipped(seed_, at), ct), secret);
        // With a damaged ciphertext both calls return rejection secrets. Only z differs between
        // them, so differing results show that z feeds that secret.
        EXPECT_NE(decapsulate(flipped(seed_, at), flipped(ct, 0)), decapsulate(seed_, flipped(ct, 0)));
    }
    // A wrong length is an outright failure with a zeroed secret, unlike damage at the right
    // length, which returns 1 and another secret.
    EXPECT_TRUE(allZero(decapsulate(seed_, appended(ct), 0)));
    EXPECT_TRUE(allZero(decapsulate(seed_, Bytes(ct.begin(), ct.end() - 1), 0)));
    Bytes out(32, 0xA5);
    EXPECT_EQ(qel_crypto_mlkem1024_decapsulate(ctx_, nullptr, ct.data(), ct.size(), out.data()), 0);
    EXPECT_TRUE(allZero(out));
    out.assign(32, 0xA5);
    EXPECT_EQ(qel_crypto_mlkem1024_decapsulate(ctx_, seed_.data(), nullptr, 1568, out.data()), 0);
    EXPECT_TRUE(allZero(out));
    EXPECT_EQ(qel_crypto_mlkem1024_decapsulate(ctx_, seed_.data(), ct.data(), ct.size(), nullptr), 0);
}

TEST_F(CryptoMlKem, PublicKeyChecks) {
    // The first 12-bit coefficient set to 4095, above q = 3329.
    Bytes unreduced = pub_;
    unreduced[0] = 0xFF;
    // The coefficient takes byte 0 and the low four bits of byte 1: 0xFF + (0x0F << 8) = 4095. The
    // OR keeps the high four bits, which belong to the next coefficient.
    unreduced[1] = static_cast<std::uint8_t>(unreduced[1] | 0x0F);
    struct Case {
        const char* name;
        Bytes key;
    };
    const Case cases[] = {
        {"1567 bytes", Bytes(pub_.begin(), pub_.end() - 1)},
        {"trailing byte", appended(pub_)},
        {"coefficient out of range", unreduced},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qel_crypto_valid_mlkem(ctx_, ptr(c.key), c.key.size()), 0);
        Bytes ct(1568, 0xA5), secret(32, 0xA5);
        EXPECT_EQ(qel_crypto_mlkem1024_encapsulate(ctx_, ptr(c.key), c.key.size(), ct.data(), secret.data()), 0);
        // Both outputs must be wiped on refusal, so a caller that ignores the result is left with
        // zeros and not stale bytes.
        EXPECT_TRUE(allZero(ct));
        EXPECT_TRUE(allZero(secret));
    }
    EXPECT_EQ(qel_crypto_valid_mlkem(ctx_, nullptr, 1568), 0);
    Bytes ct(1568, 0xA5), secret(32, 0xA5);
    // When one output pointer is null, the other buffer is still wiped. ct keeps its 0xA5 filling
    // through this call, which makes the next check meaningful.
    EXPECT_EQ(qel_crypto_mlkem1024_encapsulate(ctx_, pub_.data(), pub_.size(), nullptr, secret.data()), 0);
    EXPECT_TRUE(allZero(secret));
    EXPECT_EQ(qel_crypto_mlkem1024_encapsulate(ctx_, pub_.data(), pub_.size(), ct.data(), nullptr), 0);
    EXPECT_TRUE(allZero(ct));
    Bytes out(1568, 0xA5);
    EXPECT_EQ(qel_crypto_mlkem1024_from_seed(ctx_, nullptr, out.data()), 0);
    EXPECT_TRUE(allZero(out));
    EXPECT_EQ(qel_crypto_mlkem1024_from_seed(ctx_, seed_.data(), nullptr), 0);
    ASSERT_EQ(qel_crypto_mlkem1024_from_seed(ctx_, flipped(seed_, 0).data(), out.data()), 1);
    EXPECT_NE(out, pub_);
}

// Needs no SetUp of its own, because the tests supply their own keys.
class CryptoX25519 : public CryptoTest {
protected:
    // No lengths are passed to the library, so priv and peer must each hold 32 bytes.
    Bytes shared(const Bytes& priv, const Bytes& peer, int expected = 1) {
        Bytes out(32, 0xA5);
        EXPECT_EQ(qel_crypto_x25519(ctx_, priv.data(), peer.data(), out.data()), expected);
        return out;
    }
};

TEST_F(CryptoX25519, AgreementKnownAnswerAndDamage) {
    // These are the well-known Diffie-Hellman example values of RFC 7748, so the results are
    // checked against fixed answers as well as against each other.
    const Bytes alice = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes bob = fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    Bytes alicePub(32), bobPub(32);
    ASSERT_EQ(qel_crypto_x25519_public(ctx_, alice.data(), alicePub.data()), 1);
    ASSERT_EQ(qel_crypto_x25519_public(ctx_, bob.data(), bobPub.data()), 1);
    EXPECT_EQ(toHex(alicePub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(bobPub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const Bytes secret = shared(alice, bobPub);
    EXPECT_EQ(toHex(secret), "4a5a2c0d4eaf78d3bb62920725a17ba97daac1fa1ee86fda5540968d09d91c47");
    EXPECT_EQ(shared(bob, alicePub), secret);
    for (std::size_t at : {0u, 15u}) {
        SCOPED_TRACE(at);
        // The mask matters: X25519 clears the low three bits of private byte 0, so flipping one of
        // those would leave the secret unchanged. Mask 0x10 turns 0x77 into 0x67, which is 0x70
        // against 0x60 after clearing.
        EXPECT_NE(shared(flipped(alice, at, 0x10), bobPub), secret);
        EXPECT_NE(shared(alice, flipped(bobPub, at)), secret);
    }
}

TEST_F(CryptoX25519, SmallOrderPeersAndNulls) {
    const Bytes priv(32, 0x5c);
    struct Case {
        const char* name;
        Bytes peer;
    };
    // A clamped private key is a multiple of 8, so these small-order points all lead to an
    // all-zero secret, which the call reports as 0. Values are little-endian: p - 1 = 2^255 - 20
    // starts with 0xec.
    const Case cases[] = {
        {"all zero", Bytes(32, 0)},
        {"one", fromHex("0100000000000000000000000000000000000000000000000000000000000000")},
        {"order 8", fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800")},
        {"p - 1", fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(allZero(shared(priv, c.peer, 0)));
    }
    Bytes out(32, 0xA5);
    EXPECT_EQ(qel_crypto_x25519(ctx_, nullptr, priv.data(), out.data()), 0);
    EXPECT_TRUE(allZero(out));
    out.assign(32, 0xA5);
    EXPECT_EQ(qel_crypto_x25519(ctx_, priv.data(), nullptr, out.data()), 0);
    EXPECT_TRUE(allZero(out));
    // priv also serves as the peer value here, since any 32 bytes will do when only the null
    // output is under test.
    EXPECT_EQ(qel_crypto_x25519(ctx_, priv.data(), priv.data(), nullptr), 0);
    out.assign(32, 0xA5);
    EXPECT_EQ(qel_crypto_x25519_public(ctx_, nullptr, out.data()), 0);
    EXPECT_TRUE(allZero(out));
    EXPECT_EQ(qel_crypto_x25519_public(ctx_, priv.data(), nullptr), 0);
}

}  // namespace
}  // namespace qel::test
