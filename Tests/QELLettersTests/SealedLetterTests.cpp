/*
 * Tests sealing a letter to a recipient's bundle and opening it again, along with the exact bytes
 * in between. A letter is a 1607-byte header followed by an AES-GCM ciphertext, and the encrypted
 * inner part carries login, message ID, timestamp, payload and both signature halves. To reach
 * behind the encryption, unseal derives the key directly on the C interface, a test edits the
 * inner bytes, and reseal encrypts them again under the same key and header. The expected error
 * codes therefore also fix the order of the checks: format, epoch, decryption, sender, signature.
 * Three identities are shared by the whole suite and have to stay unwiped.
 */
#include "LetterTestSupport.h"

#include "QELLetters/SealedLetter.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace qel::testing {
namespace {

// The bundle counts seconds and letters count milliseconds. The extra 5 ms would be lost if a
// timestamp were cut to whole seconds on the way.
constexpr std::uint64_t nowMS = created * 1000 + 5;
const Bytes messageID(16, 0x4D);

// The recipient's public keys of one epoch, as a bundle announcing it would carry.
VerifiedBundle bundleFor(const Identity& who, std::uint32_t epoch) {
    // Starts from the real bundle, so login, signing identity and expiry stay as they are and only
    // the encryption keys and the epoch are replaced.
    VerifiedBundle b = who.bundle;
    // Looked up before the context is created, because an epoch that is not held throws here and
    // the context would not be destroyed.
    const Persona::Epoch& keys = who.persona->encryptionKeys(epoch);
    qel_crypto_ctx* ctx = qel_crypto_create();
    b.x25519PublicKey.assign(32, 0);
    b.mlkemPublicKey.assign(1568, 0);
    if (qel_crypto_x25519_public(ctx, keys.x25519.pointer(), b.x25519PublicKey.data()) != 1 ||
        qel_crypto_mlkem1024_from_seed(ctx, keys.mlkem.pointer(), b.mlkemPublicKey.data()) != 1) {
        // Records the failure without leaving the function, so the context below is still
        // released.
        ADD_FAILURE() << "public keys";
    }
    qel_crypto_destroy(ctx);
    b.epoch = epoch;
    return b;
}

// The test's own opener: key agreement, derivation and GCM straight on
// the C interface, following the letter layout.
struct Unsealed {
    // The header is kept because it is also the authenticated data, and with the key it is what
    // reseal needs to produce a tag that passes.
    Bytes header;
    Bytes key;
    Bytes inner;
};

Unsealed unseal(const Bytes& blob, const Persona& recipient, const std::string& senderFingerprint) {
    Unsealed u;
    // 1607 bytes are 3 of magic and version, 4 of epoch, 32 of ephemeral X25519 key and 1568 of
    // ML-KEM ciphertext. The blob must hold at least this and a 16-byte tag.
    u.header.assign(blob.begin(), blob.begin() + 1607);
    const std::uint32_t epoch = static_cast<std::uint32_t>(bigEndian(ByteView(blob).subspan(3, 4)));
    const Persona::Epoch& keys = recipient.encryptionKeys(epoch);
    qel_crypto_ctx* ctx = qel_crypto_create();
    // The X25519 secret fills the first 32 bytes and the ML-KEM secret the last 32. Swapping them
    // would derive a different key.
    Bytes shared(64), hash(32);
    EXPECT_EQ(qel_crypto_x25519(ctx, keys.x25519.pointer(), blob.data() + 7, shared.data()), 1);
    EXPECT_EQ(qel_crypto_mlkem1024_decapsulate(ctx, keys.mlkem.pointer(), blob.data() + 39, 1568, shared.data() + 32), 1);
    // The header's hash goes into the key derivation, so a changed header byte changes the key
    // besides failing as authenticated data.
    EXPECT_EQ(qel_crypto_sha256(ctx, u.header.data(), u.header.size(), hash.data()), 1);
    // Sender first, then recipient. This ties the key to the pair, and naming another sender makes
    // the tag fail.
    const std::string info = "yelto-letter-1|" + senderFingerprint + "|" + recipient.fingerprint();
    u.key.resize(32);
    EXPECT_EQ(qel_crypto_hkdf_sha256(ctx, shared.data(), 64, hash.data(), 32,
                                     reinterpret_cast<const std::uint8_t*>(info.data()), info.size(), u.key.data(), 32),
              1);
    const std::uint8_t nonce[12] = {};
    u.inner.resize(blob.size() - 1607 - 16);
    EXPECT_EQ(qel_crypto_aes256gcm_open(ctx, u.key.data(), nonce, u.header.data(), u.header.size(), blob.data() + 1607,
                                        blob.size() - 1607, u.inner.data()),
              1);
    qel_crypto_destroy(ctx);
    return u;
}

// Gives edited inner bytes a valid tag, so opening gets past decryption and a refusal comes from
// the checks on the fields themselves.
Bytes reseal(const Unsealed& u, const Bytes& inner) {
    qel_crypto_ctx* ctx = qel_crypto_create();
    const std::uint8_t nonce[12] = {};
    Bytes blob = u.header;
    blob.resize(1607 + inner.size() + 16);
    EXPECT_EQ(qel_crypto_aes256gcm_seal(ctx, u.key.data(), nonce, u.header.data(), u.header.size(), inner.data(),
                                        inner.size(), blob.data() + 1607),
              1);
    qel_crypto_destroy(ctx);
    return blob;
}

// The message both signature halves cover. Fingerprint, header and payload enter as 32-byte
// values, the latter two as SHA-256 hashes. Having the recipient and the header inside means that
// a signature cannot be carried over to another letter. The length 15 includes the label's closing
// NUL.
Bytes transcript(const std::string& recipientFingerprint, ByteView header, std::string_view login, ByteView id,
                 ByteView stamp, ByteView payload) {
    Bytes m = bytesOf(std::string_view("yelto-letter-1\0", 15));
    const Bytes fp = Hex::decode(recipientFingerprint, 32);
    m.insert(m.end(), fp.begin(), fp.end());
    const Bytes headerHash = WireHash::sha256(header);
    m.insert(m.end(), headerHash.begin(), headerHash.end());
    m.insert(m.end(), login.begin(), login.end());
    m.insert(m.end(), id.begin(), id.end());
    m.insert(m.end(), stamp.begin(), stamp.end());
    const Bytes payloadHash = WireHash::sha256(payload);
    m.insert(m.end(), payloadHash.begin(), payloadHash.end());
    return m;
}

class SealedLetterTest : public ::testing::Test {
protected:
    // Runs once for the suite. A test that wipes or changes a persona has to build its own from
    // the stored vault.
    static void SetUpTestSuite() {
        alice = new Identity(Identity::make("alice", 1));
        // Bob holds epochs 1, 2 and 3, and his bundle announces 3.
        bob = new Identity(Identity::make("bob", 2, {2, 3}));
        carol = new Identity(Identity::make("carol", 3));
    }
    static void TearDownTestSuite() {
        delete alice;
        delete bob;
        delete carol;
    }
    // Serves as the lookup that open calls to find the sender's bundle. An empty result leads to
    // the "sender" code.
    static std::optional<VerifiedBundle> directory(const std::string& login) {
        for (const Identity* id : {alice, bob, carol}) {
            if (id->persona->login() == login) return id->bundle;
        }
        return std::nullopt;
    }
    OpenedLetter openAsBob(const Bytes& blob, const std::string& sender = "alice") {
        return SealedLetter::open(*bob->persona, blob, sender, directory);
    }
    // Returns an empty string when the letter opens, so "" stands for success in the tables below.
    std::string openCode(const Bytes& blob) {
        return wireCode([&] { openAsBob(blob); });
    }
    // Sealing returns the message ID and the blob, and only the blob is kept here.
    Bytes sealToBob(ByteView body, std::uint32_t epoch = 3) {
        return SealedLetter::seal(*alice->persona, bundleFor(*bob, epoch), body, nowMS, messageID).second;
    }

    static Identity* alice;
    static Identity* bob;
    static Identity* carol;
    // The spaces after the colons are deliberate input: the payload has to come back byte for
    // byte, so parsing and rewriting it as JSON would show.
    const Bytes payload = bytesOf(R"({"k": "text", "text": "hi", "f": []})");
};

Identity* SealedLetterTest::alice = nullptr;
Identity* SealedLetterTest::bob = nullptr;
Identity* SealedLetterTest::carol = nullptr;

TEST_F(SealedLetterTest, OpensForEveryEpochTheRecipientHolds) {
    for (std::uint32_t epoch : {1u, 2u, 3u}) {
        SCOPED_TRACE(epoch);
        const Bytes blob = sealToBob(payload, epoch);
        EXPECT_EQ(bigEndian(ByteView(blob).subspan(3, 4)), epoch);
        EXPECT_EQ(openAsBob(blob), (OpenedLetter{"alice", messageID, nowMS, PlainBytes(payload.begin(), payload.end())}));
    }
}

TEST_F(SealedLetterTest, LayoutWalksFieldByField) {
    SeededRandom random(77);
    const auto [id, blob] = SealedLetter::seal(*alice->persona, bob->bundle, payload, nowMS, messageID, random);
    EXPECT_EQ(id, messageID);
    // The same seed repeats the draws made while sealing. As a message ID was passed in, the first
    // 32 bytes drawn are the ephemeral private key, and its public half must appear in the header.
    // A new draw placed ahead of it would break this test.
    SeededRandom replay(77);
    Bytes ephemeral(32), ephemeralPublic(32);
    replay.fill(ephemeral);
    qel_crypto_ctx* ctx = qel_crypto_create();
    ASSERT_EQ(qel_crypto_x25519_public(ctx, ephemeral.data(), ephemeralPublic.data()), 1);
    qel_crypto_destroy(ctx);

    Walker header(blob);
    EXPECT_EQ(textOf(header.take(3)), std::string_view("ZE\x01", 3));
    EXPECT_EQ(header.number(4), 3u);
    EXPECT_TRUE(std::ranges::equal(header.take(32), ephemeralPublic));
    // The ML-KEM ciphertext is skipped here. Its use is proved by unseal, which needs it to derive
    // the key.
    header.take(1568);

    const Unsealed u = unseal(blob, *bob->persona, alice->persona->fingerprint());
    Walker inner(u.inner);
    const ByteView login = inner.field(2);
    EXPECT_EQ(textOf(login), "alice");
    const ByteView innerID = inner.take(16);
    EXPECT_TRUE(std::ranges::equal(innerID, messageID));
    const ByteView stamp = inner.take(8);
    EXPECT_EQ(bigEndian(stamp), nowMS);
    const ByteView innerPayload = inner.field(4);
    EXPECT_TRUE(std::ranges::equal(innerPayload, payload));
    const ByteView ecdsa = inner.field(2);
    EXPECT_EQ(inner.number(2), 4627u);
    const ByteView mldsa = inner.take(4627);
    EXPECT_EQ(inner.left(), 0u);
    // 6284 is what remains without login, payload and ECDSA half: 1607 of header, 16 of tag, 16 of
    // ID, 8 of timestamp, 4627 of ML-DSA and length fields of 2, 4, 2 and 2 bytes.
    EXPECT_EQ(blob.size(), 6284u + 5 + payload.size() + ecdsa.size());

    const auto [spki, pub] = alice->persona->signingKeys();
    EXPECT_NO_THROW(HybridSignature::verifyHalves(
        transcript(bob->persona->fingerprint(), u.header, "alice", innerID, stamp, innerPayload), ecdsa, mldsa,
        KeyObject(spki, pub)));
}

TEST_F(SealedLetterTest, AChangedByteAnywhereIsRefused) {
    const Bytes blob = sealToBob(payload);
    // The edges of the fields: magic and version at 0 to 2, epoch at 3 to 6, X25519 key at 7 to
    // 38, ML-KEM ciphertext at 39 to 1606, then the first and last encrypted bytes before the tag.
    // The loops add samples in between and the whole tag.
    std::vector<std::size_t> positions = {0, 1, 2, 3, 4, 5, 6, 7, 38, 39, 1606, 1607, blob.size() - 17};
    for (std::size_t i = 40; i < blob.size(); i += 211) positions.push_back(i);
    for (std::size_t i = blob.size() - 16; i < blob.size(); ++i) positions.push_back(i);
    for (std::size_t i : positions) {
        SCOPED_TRACE(i);
        Bytes damaged = blob;
        damaged[i] ^= 0x01;
        const std::string code = openCode(damaged);
        if (i < 3) {
            EXPECT_EQ(code, "format");
        } else if (i < 7) {
            // Flipping the last epoch byte turns 3 into 2, which bob holds, so it fails later as
            // "auth". A flip in a higher byte names an epoch he lacks, such as 259, and stops at
            // "stale-key".
            EXPECT_TRUE(code == "stale-key" || code == "auth") << code;
        } else {
            EXPECT_EQ(code, "auth");
        }
    }
    // Epoch 3 changed to the held epoch 2: the keys no longer match.
    Bytes otherEpoch = blob;
    otherEpoch[6] = 2;
    EXPECT_EQ(openCode(otherEpoch), "auth");
    otherEpoch[6] = 9;
    EXPECT_EQ(openCode(otherEpoch), "stale-key");
}

TEST_F(SealedLetterTest, WrongRecipientOrForgottenEpochCannotOpen) {
    const Bytes toCarol = SealedLetter::seal(*alice->persona, carol->bundle, payload, nowMS).second;
    EXPECT_EQ(openCode(toCarol), "auth");  // bob holds epoch 1 too, but not carol's keys
    EXPECT_EQ(SealedLetter::open(*carol->persona, toCarol, "alice", directory).payload,
              PlainBytes(payload.begin(), payload.end()));

    nlohmann::json vault = nlohmann::json::parse(textOf(bob->vault));
    vault["enc"].erase(0);  // epoch 1 dropped by a rotation
    Persona rotated(bytesOf(vault.dump()));
    const Bytes toOld = sealToBob(payload, 1);
    EXPECT_EQ(wireCode([&] { SealedLetter::open(rotated, toOld, "alice", directory); }), "stale-key");
    // The epochs that remain must still open after the oldest is gone.
    EXPECT_NO_THROW(SealedLetter::open(rotated, sealToBob(payload, 2), "alice", directory));
}

TEST_F(SealedLetterTest, TheSenderIsWhoTheBundleAndTheSignatureSay) {
    const Bytes blob = sealToBob(payload);
    EXPECT_EQ(openCode(blob), "");
    EXPECT_EQ(wireCode([&] { openAsBob(blob, "nobody"); }), "sender");
    // Named as carol's: the key is derived with carol's fingerprint and the tag fails.
    EXPECT_EQ(wireCode([&] { openAsBob(blob, "carol"); }), "auth");
    // The lookup answers a request for alice with carol's bundle. The login inside the bundle is
    // compared too, so this ends as "sender" and not as a failed tag.
    EXPECT_EQ(wireCode([&] {
                  SealedLetter::open(*bob->persona, blob, "alice", [](const std::string&) { return carol->bundle; });
              }),
              "sender");
    // An error thrown by the lookup has to reach the caller unchanged, so that a failing directory
    // is not mistaken for a bad letter.
    EXPECT_THROW(SealedLetter::open(*bob->persona, blob, "alice",
                                    [](const std::string&) -> std::optional<VerifiedBundle> {
                                        throw std::runtime_error("directory down");
                                    }),
                 std::runtime_error);
}

TEST_F(SealedLetterTest, DamagedInnerFieldsAreRefused) {
    const Bytes blob = sealToBob(payload);
    const Unsealed u = unseal(blob, *bob->persona, alice->persona->fingerprint());
    // Offsets inside the inner part point at length fields, not at the data after them. With the
    // 5-byte login "alice" the payload length sits at 31.
    const std::size_t payloadAt = 2 + 5 + 16 + 8;
    const std::size_t ecdsaAt = payloadAt + 4 + payload.size();
    const std::size_t ecdsaLength = (std::size_t{u.inner[ecdsaAt]} << 8) | u.inner[ecdsaAt + 1];
    const std::size_t mldsaAt = ecdsaAt + 2 + ecdsaLength;
    const auto edited = [&](const std::function<void(Bytes&)>& edit) {
        Bytes inner = u.inner;
        edit(inner);
        return reseal(u, inner);
    };
    // A genuine signature by carol over the right transcript for alice's letter. Only the signing
    // key is wrong, so the refusal has to come from checking against alice's keys.
    const Bytes carolSigned = [&] {
        LetterCrypto crypto;
        const std::string_view login = "alice";
        const Bytes stamp(u.inner.begin() + 2 + 5 + 16, u.inner.begin() + 2 + 5 + 16 + 8);
        return carol->persona->sign(transcript(bob->persona->fingerprint(), u.header, login, messageID, stamp, payload),
                                    crypto);
    }();
    // The untouched case is the control: it shows that resealing alone yields a letter that opens,
    // so the codes of the other cases are due to their edits.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        const char* code;
    } cases[] = {
        {"untouched", [](Bytes&) {}, ""},
        {"ECDSA half flipped", [&](Bytes& b) { b[ecdsaAt + 10] ^= 1; }, "signature"},
        {"ML-DSA half flipped", [&](Bytes& b) { b[mldsaAt + 100] ^= 1; }, "signature"},
        {"ECDSA half missing",
         [&](Bytes& b) {
             // Removes the DER bytes and sets their length to zero, which leaves a well-formed
             // layout. That is why the result is "signature", while cutting off the ML-DSA half
             // with its length field gives "format".
             b.erase(b.begin() + static_cast<std::ptrdiff_t>(ecdsaAt + 2),
                     b.begin() + static_cast<std::ptrdiff_t>(mldsaAt));
             b[ecdsaAt] = 0;
             b[ecdsaAt + 1] = 0;
         },
         "signature"},
        {"ML-DSA half missing", [&](Bytes& b) { b.resize(mldsaAt); }, "format"},
        {"ML-DSA half empty", [&](Bytes& b) { b.resize(mldsaAt); b.insert(b.end(), {0, 0}); }, "signature"},
        {"signed by another persona",
         [&](Bytes& b) {
             b.resize(ecdsaAt);
             b.insert(b.end(), carolSigned.begin(), carolSigned.end());
         },
         "signature"},
        {"byte after the last field", [](Bytes& b) { b.push_back(0); }, "format"},
        {"payload length too long", [&](Bytes& b) { b[payloadAt] = 0x7F; }, "format"},
        {"payload changed", [&](Bytes& b) { b[payloadAt + 4 + 3] ^= 1; }, "signature"},
        {"timestamp changed", [&](Bytes& b) { b[2 + 5 + 16 + 7] ^= 1; }, "signature"},
        {"login changed", [&](Bytes& b) { b[2] = 'A'; }, "sender"},
        {"login longer than the rest", [&](Bytes& b) { b[0] = 0xFF; }, "format"},
        {"inner empty", [](Bytes& b) { b.clear(); }, "format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openCode(edited(c.edit)), c.code);
    }
}

TEST_F(SealedLetterTest, SizeLimitsAreCheckedBeforeAnyKeyWork) {
    // With an already expired bundle, a "format" answer proves that payload size and message ID
    // length are judged before the expiry. The third call has neither fault and so reports
    // "expired".
    VerifiedBundle expired = bob->bundle;
    expired.notAfter = UnixSeconds(0);
    EXPECT_EQ(wireCode([&] { SealedLetter::seal(*alice->persona, expired, Bytes(65537, 'x'), nowMS); }), "format");
    EXPECT_EQ(wireCode([&] { SealedLetter::seal(*alice->persona, expired, payload, nowMS, Bytes(15, 0)); }), "format");
    EXPECT_EQ(wireCode([&] { SealedLetter::seal(*alice->persona, expired, payload, nowMS); }), "expired");

    const Bytes blob = sealToBob(payload);
    Bytes wrongMagic = blob;
    wrongMagic[1] = 'F';
    // 1622 is one byte less than header and tag together, and 65537 is one byte over the limit.
    const Bytes cases[] = {Bytes(blob.begin(), blob.begin() + 1622), Bytes(65537, 'Z'), wrongMagic, Bytes{}};
    for (const Bytes& c : cases) {
        SCOPED_TRACE(c.size());
        EXPECT_EQ(openCode(c), "format");
    }
    Bytes huge = blob;
    huge.resize(65536, 0);
    EXPECT_EQ(openCode(huge), "auth");  // in range, so it reaches the key work
}

// A letter may take the whole blob limit, not one byte more. The ECDSA half of the signature
// is 8 to 72 bytes long and differs from seal to seal, about one in four
// being 72 bytes; so seal until the longest half comes up and check the
// exact fit, then add one byte and seal until that is refused, checking
// that every seal that got through stayed inside the limit.
TEST_F(SealedLetterTest, LargestPayloadsFitTheBlobLimit) {
    const std::size_t login = 5;
    const std::size_t fullBlob = SealedLetter::limit;
    // This comes to 59,175 bytes. With a 72-byte half the blob is 6284 + 5 + 59,175 + 72 = 65,536,
    // exactly the limit.
    const std::size_t fitsAlways = 65536 - 6284 - login - 72;  // fits with the longest half
    bool exactFit = false;
    // At about one in four per seal, 200 tries without a 72-byte half are practically impossible,
    // and the cap keeps a broken build from looping forever.
    for (int attempt = 0; attempt < 200 && !exactFit; ++attempt) {
        const Bytes blob = sealToBob(Bytes(fitsAlways, 'p'));
        ASSERT_LE(blob.size(), fullBlob);
        if (blob.size() == fullBlob) {
            exactFit = true;
            EXPECT_EQ(openAsBob(blob).payload.size(), fitsAlways);
        }
    }
    EXPECT_TRUE(exactFit);
    bool refused = false;
    for (int attempt = 0; attempt < 200 && !refused; ++attempt) {
        try {
            // With one more byte a half of up to 71 bytes still fits, and a 72-byte one brings the
            // blob to 65,537. The refusal therefore depends on the signature drawn.
            const Bytes blob = sealToBob(Bytes(fitsAlways + 1, 'p'));
            ASSERT_LE(blob.size(), fullBlob);  // a shorter half still fits
        } catch (const WireError& e) {
            EXPECT_EQ(e.reject(), "format");
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    // Here even the shortest half, 8 bytes, ends at 65,537, so the answer no longer depends on the
    // draw.
    EXPECT_EQ(wireCode([&] { sealToBob(Bytes(65536 - 6284 - login - 8 + 1, 'p')); }), "format");
    EXPECT_EQ(wireCode([&] { sealToBob(Bytes(65536, 'p')); }), "format");
}

// The expiry second itself still counts as valid. For an expiry of 100, a time of 100,999 ms is
// accepted and 101,000 ms is refused.
TEST_F(SealedLetterTest, ExpiryIsJudgedInWholeSeconds) {
    const std::uint64_t notAfter = bob->bundle.notAfter.value;
    EXPECT_NO_THROW(SealedLetter::seal(*alice->persona, bob->bundle, payload, notAfter * 1000 + 999));
    EXPECT_EQ(wireCode([&] { SealedLetter::seal(*alice->persona, bob->bundle, payload, (notAfter + 1) * 1000); }),
              "expired");
}

TEST_F(SealedLetterTest, TwoSealsDifferButOpenAlike) {
    const Bytes a = sealToBob(payload), b = sealToBob(payload);
    // Both letters carry the same message ID, timestamp and payload, so the blobs differ only
    // through fresh randomness and the opened letters compare equal.
    EXPECT_NE(a, b);
    EXPECT_EQ(openAsBob(a), openAsBob(b));
    // Without an ID argument one is drawn, and the ID returned to the sender has to be the one the
    // recipient reads.
    const auto [drawn, blob] = SealedLetter::seal(*alice->persona, bob->bundle, payload, nowMS);
    EXPECT_EQ(drawn.size(), 16u);
    EXPECT_EQ(openAsBob(blob).messageID, drawn);
}

TEST_F(SealedLetterTest, WipedPersonasAreLocked) {
    // Separate personas built from the stored vaults, because wiping the shared ones would break
    // the other tests of the suite.
    Persona sender(alice->vault);
    Persona recipient(bob->vault);
    // Has to be sealed before the wipe, so that the recipient is given a letter that would
    // otherwise open.
    const Bytes blob = SealedLetter::seal(sender, bob->bundle, payload, nowMS).second;
    sender.wipe();
    recipient.wipe();
    EXPECT_EQ(wireCode([&] { SealedLetter::seal(sender, bob->bundle, payload, nowMS); }), "locked");
    EXPECT_EQ(wireCode([&] { SealedLetter::open(recipient, blob, "alice", directory); }), "locked");
}

// A stamp more than 300,000 ms ahead of now is pulled back to that bound, and older stamps stay as
// they are. With now at 1,000,000, a stamp of 1,600,000 becomes 1,300,000. Near the top of the
// range the bound must stop at UINT64_MAX and not wrap: now at UINT64_MAX - 300,000 just reaches
// it, and one less gives UINT64_MAX - 1.
TEST(OpenedLetterTest, TimestampsAreClampedToFiveMinutesAhead) {
    struct Case {
        std::uint64_t stamp, now, expected;
    } cases[] = {
        {1'000'000 + 600'000, 1'000'000, 1'300'000},
        {1'000'000 + 300'000, 1'000'000, 1'300'000},
        {500, 1'000'000, 500},
        {UINT64_MAX, UINT64_MAX - 100, UINT64_MAX},
        {UINT64_MAX, UINT64_MAX - 300'000, UINT64_MAX},
        {UINT64_MAX, UINT64_MAX - 300'001, UINT64_MAX - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        OpenedLetter letter{"a", Bytes(16, 0), c.stamp, {}};
        EXPECT_EQ(letter.clampedTimestampMS(c.now), c.expected);
    }
}

}  // namespace
}  // namespace qel::testing
