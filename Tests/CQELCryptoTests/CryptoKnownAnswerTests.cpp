// Wycheproof vectors run through the C interface. Where the interface cannot
// express a vector (another key or nonce size, a context string, an external
// mu, a seed of another length, deterministic encapsulation) or is stricter
// than the file, the vector is named in its file's exception table with the
// reason; every other vector must get the verdict the file gives it.
#include "CryptoTestSupport.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {
namespace {

using nlohmann::json;

// A closed range of Wycheproof test ids: first and last both belong to it, so {263, 263} names one
// vector and {1, 90} names ninety. The reason is a plain pointer that the entry does not own; the
// tests here give it string literals, which outlive the table.
struct Exception {
    int first, last;
    const char* reason;
};

// The vectors a file's test does not run as the file states them.
class ExceptionTable {
public:
    explicit ExceptionTable(std::vector<Exception> entries) : entries_(std::move(entries)) {}

    // Scans the ranges in the order they were written, and the first one holding tcId wins, so a
    // range wholly covered by earlier ones is never marked as used. The lookup also records the
    // hit in used_, which is why it is not const. nullptr means the vector is not listed.
    const char* reasonFor(int tcId) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (tcId >= entries_[i].first && tcId <= entries_[i].last) {
                used_.insert(i);
                return entries_[i].reason;
            }
        }
        return nullptr;
    }

    // Checks that a vector is named exactly when the interface cannot run
    // it faithfully; returns whether it is an exception.
    bool check(int tcId, bool faithful) {
        const char* reason = reasonFor(tcId);
        // Fails in both directions: a vector the interface cannot run must be listed, and a listed
        // vector must really be one it cannot run. A list that is too long therefore shows up as
        // surely as one that is too short.
        EXPECT_EQ(reason == nullptr, faithful)
            << "tcId " << tcId << (reason ? std::string(" is listed: ") + reason : " is not listed");
        // The answer follows the table, not the faithful flag, so after a mismatch the caller
        // still treats the vector as the table says.
        return reason != nullptr;
    }

    // Belongs after the loop over the vectors, since it reads what the lookups recorded. An entry
    // counts as used once a single id inside its range has been looked up, so this finds ranges
    // that match nothing, not ranges that reach too far.
    void expectAllUsed() const {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            EXPECT_TRUE(used_.count(i)) << "stale exception " << entries_[i].first << ": " << entries_[i].reason;
    }

private:
    std::vector<Exception> entries_;
    std::set<std::size_t> used_;
};

// The id is required and at() throws without it, while a missing comment just leaves the text
// after the id empty.
std::string traceOf(const json& t) {
    return "tcId " + std::to_string(t.at("tcId").get<int>()) + " " + t.value("comment", std::string());
}

class KnownAnswers : public CryptoTest {};

TEST_F(KnownAnswers, AesGcm) {
    const char* aes128 = "AES-128 key: the interface seals with AES-256 only";
    const char* aes192 = "AES-192 key: the interface seals with AES-256 only";
    // Between 1 and 316 these ranges leave out only 91 to 156, which are the vectors that run in
    // full.
    ExceptionTable exceptions({
        {1, 90, aes128}, {259, 260, aes128}, {265, 268, aes128}, {277, 286, aes128}, {311, 312, aes128},
        {157, 239, aes192}, {261, 262, aes192}, {269, 272, aes192}, {287, 298, aes192}, {313, 314, aes192},
        {240, 258, "16-byte nonce: the interface takes 12-byte nonces only"},
        {263, 263, "15-byte nonce: 12-byte nonces only"},
        {264, 264, "20-byte nonce: 12-byte nonces only"},
        {273, 273, "32-byte nonce: 12-byte nonces only"},
        {274, 274, "64-byte nonce: 12-byte nonces only"},
        {275, 275, "128-byte nonce: 12-byte nonces only"},
        {276, 276, "257-byte nonce: 12-byte nonces only"},
        {299, 300, "1-byte nonce: 12-byte nonces only"},
        {301, 302, "2-byte nonce: 12-byte nonces only"},
        {303, 304, "4-byte nonce: 12-byte nonces only"},
        {305, 306, "6-byte nonce: 12-byte nonces only"},
        {307, 308, "8-byte nonce: 12-byte nonces only"},
        {309, 310, "10-byte nonce: 12-byte nonces only"},
        {315, 316, "empty nonce: 12-byte nonces only"},
    });
    int ran = 0;
    const json file = readVectors("aes_gcm_test.json");
    for (const auto& g : file.at("testGroups")) {
        // The file gives its sizes in bits: 256 is a 32-byte key, 96 a 12-byte nonce and 128 a
        // 16-byte tag. The sizes belong to the group, so one flag serves all its vectors.
        const bool sizes = g.at("keySize") == 256 && g.at("ivSize") == 96 && g.at("tagSize") == 128;
        for (const auto& t : g.at("tests")) {
            SCOPED_TRACE(traceOf(t));
            if (exceptions.check(t.at("tcId"), sizes)) continue;
            ++ran;
            const Bytes key = hexField(t, "key"), iv = hexField(t, "iv"), aad = hexField(t, "aad");
            const Bytes msg = hexField(t, "msg");
            // The file keeps ciphertext and tag apart, while the interface writes and reads them
            // as one buffer with the tag last.
            const Bytes sealed = concat(hexField(t, "ct"), hexField(t, "tag"));
            auto open = [&](const Bytes& k, const Bytes& n, const Bytes& a, const Bytes& s, Bytes& out) {
                // The plaintext is 16 bytes shorter than the sealed text, and a sealed text of 16
                // bytes or fewer leaves nothing to write. Filling with 0xA5 first means that a
                // later all-zero check proves the call cleared the buffer, not that it was never
                // touched.
                out.assign(s.size() > 16 ? s.size() - 16 : 0, 0xA5);
                return qel_crypto_aes256gcm_open(ctx_, k.data(), n.data(), ptr(a), a.size(), ptr(s), s.size(),
                                                 out.empty() ? nullptr : out.data());
            };
            Bytes out;
            if (t.at("result") == "valid") {
                Bytes mine(msg.size() + 16);
                ASSERT_EQ(qel_crypto_aes256gcm_seal(ctx_, key.data(), iv.data(), ptr(aad), aad.size(), ptr(msg),
                                                    msg.size(), mine.data()),
                          1);
                EXPECT_EQ(mine, sealed);
                ASSERT_EQ(open(key, iv, aad, sealed, out), 1);
                // Has to come before the damaged calls below, because they all reuse out and
                // overwrite the recovered text.
                EXPECT_EQ(out, msg);
                // The calls run while the list is being built, and only their return values are
                // kept. Index 11 is the last nonce byte. An empty aad has no byte to flip, so a
                // single zero byte stands in for it and the change is one of length. With an empty
                // message, byte 0 of the sealed text is already the first tag byte.
                const std::vector<std::pair<const char*, int>> damaged = {
                    {"key", open(flipped(key, 0), iv, aad, sealed, out)},
                    {"nonce", open(key, flipped(iv, 11), aad, sealed, out)},
                    {"aad", open(key, iv, aad.empty() ? Bytes{0} : flipped(aad, 0), sealed, out)},
                    {"text", open(key, iv, aad, flipped(sealed, 0), out)},
                    {"tag", open(key, iv, aad, flipped(sealed, sealed.size() - 1), out)},
                    {"trailing byte", open(key, iv, aad, appended(sealed), out)},
                };
                for (const auto& [field, result] : damaged) EXPECT_EQ(result, 0) << field;
            } else {
                // A refused vector must also leave no plaintext behind, so the result and the
                // cleared buffer are checked together.
                EXPECT_EQ(open(key, iv, aad, sealed, out), 0);
                EXPECT_TRUE(allZero(out));
            }
        }
    }
    // The ids from 91 to 156 make 156 - 91 + 1 = 66 vectors. The fixed count keeps the test from
    // passing when the file yields fewer groups than expected and the loop body hardly runs.
    EXPECT_EQ(ran, 66);
    exceptions.expectAllUsed();
}

// Every vector fits the interface here, so there is no exception table and each one must get the
// file's verdict.
TEST_F(KnownAnswers, EcdsaP256Sha256Der) {
    int ran = 0;
    const json file = readVectors("ecdsa_secp256r1_sha256_test.json");
    for (const auto& g : file.at("testGroups")) {
        const Bytes key = hexField(g, "publicKeyDer");
        for (const auto& t : g.at("tests")) {
            SCOPED_TRACE(traceOf(t));
            ++ran;
            const Bytes msg = hexField(t, "msg"), sig = hexField(t, "sig");
            auto verify = [&](const Bytes& k, const Bytes& m, const Bytes& s) {
                return qel_crypto_verify_ecdsa(ctx_, ptr(k), k.size(), ptr(m), m.size(), ptr(s), s.size());
            };
            // Only the word "valid" maps to 1; whatever else the file may say counts as a refusal.
            const int expected = t.at("result") == "valid" ? 1 : 0;
            EXPECT_EQ(verify(key, msg, sig), expected);
            // Damage is tried only on vectors that verify, so each refusal below has a single
            // cause. In DER, r's length sits at index 3 and its content starts at 4, so its last
            // byte is at 3 + length: index 36 for a 33-byte r. This relies on a one-byte outer
            // length, which holds because a P-256 signature has at most 72 bytes.
            if (expected == 1) {
                EXPECT_EQ(verify(key, appended(msg), sig), 0) << "message";
                // The last byte of r: some vectors' keys accept either S.
                EXPECT_EQ(verify(key, msg, flipped(sig, 3 + sig.at(3))), 0) << "signature";
                EXPECT_EQ(verify(key, msg, appended(sig)), 0) << "trailing signature byte";
                EXPECT_EQ(verify(appended(key), msg, sig), 0) << "trailing key byte";
                // The last key byte belongs to the Y coordinate of the public point.
                EXPECT_EQ(verify(flipped(key, key.size() - 1), msg, sig), 0) << "key";
            }
        }
    }
    EXPECT_EQ(ran, 484);
}

TEST_F(KnownAnswers, X25519) {
    const char* zero = "all-zero shared secret: refused (0) instead of accepted";
    // These vectors are still run, unlike the AES-GCM exceptions; only the expected outcome
    // differs. The file accepts an all-zero shared secret, and the interface must answer 0.
    ExceptionTable exceptions({{32, 33, zero}, {63, 86, zero}, {117, 118, zero}, {154, 154, zero}, {165, 166, zero}});
    const json file = readVectors("x25519_test.json");
    for (const auto& g : file.at("testGroups")) {
        for (const auto& t : g.at("tests")) {
            SCOPED_TRACE(traceOf(t));
            const Bytes priv = hexField(t, "private"), pub = hexField(t, "public"), shared = hexField(t, "shared");
            ASSERT_EQ(priv.size(), 32u);
            ASSERT_EQ(pub.size(), 32u);
            Bytes out(32, 0xA5);
            // Called before the table is consulted, since both branches need its result.
            const int result = qel_crypto_x25519(ctx_, priv.data(), pub.data(), out.data());
            // The vector is faithful exactly when the file's shared secret is not all zero, so the
            // table is checked against the data itself and not against a flag in the file.
            if (exceptions.check(t.at("tcId"), !allZero(shared))) {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(allZero(out));
            } else {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(out, shared);
            }
        }
    }
    exceptions.expectAllUsed();
}

TEST_F(KnownAnswers, HkdfSha256) {
    const json file = readVectors("hkdf_sha256_test.json");
    for (const auto& g : file.at("testGroups")) {
        for (const auto& t : g.at("tests")) {
            SCOPED_TRACE(traceOf(t));
            const Bytes ikm = hexField(t, "ikm"), salt = hexField(t, "salt"), info = hexField(t, "info");
            const std::size_t size = t.at("size");
            Bytes out(size, 0xA5);
            // Salt and info stay those of the vector; only the key material and the output vary
            // between calls. The output length is the requested length, so the size of the buffer
            // passed in decides how much is derived.
            auto derive = [&](const Bytes& k, Bytes& o) {
                return qel_crypto_hkdf_sha256(ctx_, ptr(k), k.size(), ptr(salt), salt.size(), ptr(info),
                                              info.size(), o.data(), o.size());
            };
            if (t.at("result") == "valid") {
                ASSERT_EQ(derive(ikm, out), 1);
                EXPECT_EQ(out, hexField(t, "okm"));
                Bytes other(size);
                // The same salt, info and length with one changed input byte must give other
                // output, which shows that the key material really enters the result.
                ASSERT_EQ(derive(flipped(ikm, 0), other), 1);
                EXPECT_NE(other, out);
            } else {
                // HKDF-SHA256 ends after 255 blocks of 32 bytes, 8160 in all, so a longer request
                // has no answer. A refused request must clear the whole buffer, whatever its size.
                EXPECT_EQ(derive(ikm, out), 0);
                EXPECT_TRUE(allZero(out));
            }
        }
    }
}

const char* const kContext = "non-empty context string: the interface signs and verifies with the empty context";

TEST_F(KnownAnswers, MlDsa87Verify) {
    ExceptionTable exceptions({{3, 5, kContext}, {166, 169, kContext}});
    int valid = 0;
    const json file = readVectors("mldsa_87_verify_test.json");
    for (const auto& g : file.at("testGroups")) {
        const Bytes pub = hexField(g, "publicKey");
        for (const auto& t : g.at("tests")) {
            SCOPED_TRACE(traceOf(t));
            const Bytes msg = hexField(t, "msg"), sig = hexField(t, "sig");
            // A missing ctx and an empty one mean the same thing, as the interface uses the empty
            // context for both.
            const bool faithful = !t.contains("ctx") || t.at("ctx").get<std::string>().empty();
            auto verify = [&](const Bytes& k, const Bytes& m, const Bytes& s) {
                return qel_crypto_verify_mldsa(ctx_, ptr(k), k.size(), ptr(m), m.size(), ptr(s), s.size());
            };
            if (exceptions.check(t.at("tcId"), faithful)) {
                // Bound to a context, so it must not verify under the empty one.
                EXPECT_EQ(verify(pub, msg, sig), 0);
                continue;
            }
            const int expected = t.at("result") == "valid" ? 1 : 0;
            EXPECT_EQ(verify(pub, msg, sig), expected);
            // Byte sig.size() / 2 is 2313 in a 4627-byte signature. Byte 40 of the public key lies
            // behind the 32-byte seed that opens an ML-DSA key, so it damages the encoded vector
            // and not that seed.
            if (expected == 1) {
                ++valid;
                EXPECT_EQ(verify(pub, appended(msg), sig), 0) << "message";
                EXPECT_EQ(verify(pub, msg, flipped(sig, sig.size() / 2)), 0) << "signature";
                EXPECT_EQ(verify(pub, msg, appended(sig)), 0) << "trailing signature byte";
                EXPECT_EQ(verify(appended(pub), msg, sig), 0) << "trailing key byte";
                EXPECT_EQ(verify(flipped(pub, 40), msg, sig), 0) << "key";
            }
        }
    }
    // Counts the vectors that reached the damage checks, so those cannot drop out unnoticed.
    EXPECT_EQ(valid, 69);
    exceptions.expectAllUsed();
}

TEST_F(KnownAnswers, MlDsa87SignFromSeed) {
    const char* mu = "external mu: the interface signs whole messages only";
    const char* seedLength = "seed not 32 bytes: the interface takes 32-byte seeds only";
    ExceptionTable exceptions({{3, 5, kContext}, {99, 99, kContext}, {59, 68, mu}, {92, 98, mu}, {82, 84, seedLength}});
    int signedCount = 0;
    const json file = readVectors("mldsa_87_sign_seed_test.json");
    for (const auto& g : file.at("testGroups")) {
        const Bytes seed = hexField(g, "privateSeed");
        const bool seedFits = seed.size() == 32;
        // Groups whose seed has another length carry no public key.
        const Bytes pub = seedFits ? hexField(g, "publicKey") : Bytes{};
        // The key belongs to the group, so derivation from the seed is compared with the file
        // once, before any vector signs with it. 2592 is the size of an ML-DSA-87 public key.
        if (seedFits) {
            Bytes derived(2592, 0xA5);
            ASSERT_EQ(qel_crypto_mldsa87_from_seed(ctx_, seed.data(), derived.data()), 1);
            EXPECT_EQ(derived, pub);
        }
        for (const auto& t : g.at("tests")) {
            SCOPED_TRACE(traceOf(t));
            // A vector is run only if three things hold: the group's seed has 32 bytes, a whole
            // message is given, and the context is missing or empty. Failing one of them is enough
            // to need an entry in the table.
            const bool faithful = seedFits && t.contains("msg")
                                  && (!t.contains("ctx") || t.at("ctx").get<std::string>().empty());
            if (exceptions.check(t.at("tcId"), faithful)) continue;
            ASSERT_EQ(t.at("result"), "valid");
            const Bytes msg = hexField(t, "msg");
            Bytes sig(4627, 0xA5);
            ASSERT_EQ(qel_crypto_mldsa87_sign(ctx_, seed.data(), ptr(msg), msg.size(), sig.data()), 1);
            ++signedCount;
            // The new signature is not compared byte for byte with the file's. Both must verify
            // under the same public key, which also ties the file's signature to the derived key.
            EXPECT_EQ(qel_crypto_verify_mldsa(ctx_, pub.data(), pub.size(), ptr(msg), msg.size(), sig.data(), sig.size()), 1);
            const Bytes expected = hexField(t, "sig");
            EXPECT_EQ(qel_crypto_verify_mldsa(ctx_, pub.data(), pub.size(), ptr(msg), msg.size(), expected.data(),
                                              expected.size()),
                      1);
            const Bytes bad = flipped(sig, 0);
            EXPECT_EQ(qel_crypto_verify_mldsa(ctx_, pub.data(), pub.size(), ptr(msg), msg.size(), bad.data(), bad.size()), 0);
        }
    }
    // The terms follow the table: 96 vectors less 4 with a context (3 to 5 and 99), 17 with an
    // external mu (59 to 68 and 92 to 98) and 3 with another seed length (82 to 84), which leaves
    // 72.
    EXPECT_EQ(signedCount, 96 - 4 - 17 - 3);
    exceptions.expectAllUsed();
}

TEST_F(KnownAnswers, MlKem1024Decapsulate) {
    const char* seedLength = "seed not 64 bytes: the interface takes 64-byte seeds only";
    ExceptionTable exceptions({{102, 111, seedLength}, {122, 131, seedLength}});
    const json file = readVectors("mlkem_1024_test.json");
    for (const auto& g : file.at("testGroups")) {
        for (const auto& t : g.at("tests")) {
            SCOPED_TRACE(traceOf(t));
            const Bytes seed = hexField(t, "seed"), c = hexField(t, "c");
            // Must come before the calls below, because they take the seed as a bare pointer
            // without a length and would read past a shorter one.
            if (exceptions.check(t.at("tcId"), seed.size() == 64)) continue;
            // Not every vector carries an encapsulation key; where one does, the key derived from
            // the seed has to equal it. Decapsulation starts from the seed as well, so no expanded
            // private key appears here.
            if (t.contains("ek")) {
                Bytes pub(1568, 0xA5);
                ASSERT_EQ(qel_crypto_mlkem1024_from_seed(ctx_, seed.data(), pub.data()), 1);
                EXPECT_EQ(pub, hexField(t, "ek"));
            }
            Bytes secret(32, 0xA5);
            const int result = qel_crypto_mlkem1024_decapsulate(ctx_, seed.data(), ptr(c), c.size(), secret.data());
            if (t.at("result") == "valid") {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(secret, hexField(t, "K"));
            } else {
                // Refusal leaves a cleared secret, so a caller that ignores the result does not go
                // on with the 0xA5 fill or part of a key.
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(allZero(secret));
            }
        }
    }
    exceptions.expectAllUsed();
}

TEST_F(KnownAnswers, MlKem1024EncapsulationKeys) {
    const char* deterministic =
        "encapsulation with the vector's m: the interface draws its own randomness, so only the key's "
        "acceptance is checked";
    ExceptionTable exceptions({{18, 117, deterministic}, {238, 270, deterministic}});
    const json file = readVectors("mlkem_1024_encaps_test.json");
    for (const auto& g : file.at("testGroups")) {
        for (const auto& t : g.at("tests")) {
            SCOPED_TRACE(traceOf(t));
            const Bytes ek = hexField(t, "ek");
            const bool valid = t.at("result") == "valid";
            // The returned value is dropped on purpose: the listed vectors run too, with just the
            // key's acceptance checked. An invalid key needs no randomness to be refused, so those
            // vectors are faithful and must not be listed.
            exceptions.check(t.at("tcId"), !valid);
            Bytes ct(1568, 0xA5), secret(32, 0xA5);
            const int result = qel_crypto_mlkem1024_encapsulate(ctx_, ptr(ek), ek.size(), ct.data(), secret.data());
            // The separate key check and encapsulation must agree on every key, so a key that
            // passes the check is never refused later and the other way round.
            EXPECT_EQ(qel_crypto_valid_mlkem(ctx_, ptr(ek), ek.size()), valid ? 1 : 0);
            EXPECT_EQ(result, valid ? 1 : 0);
            // One comparison covers both outcomes: a refusal clears both outputs, and a success
            // leaves neither all zero. A genuine 32-byte secret is zero with a chance of 1 in
            // 2^256.
            EXPECT_EQ(allZero(secret), !valid);
            EXPECT_EQ(allZero(ct), !valid);
        }
    }
    exceptions.expectAllUsed();
}

}  // namespace
}  // namespace qel::test
