/*
 * Checks sealing and opening of group letters against a second reading of the layout, written here
 * with plain byte operations and direct crypto calls. The helpers build each layer by hand: a
 * 39-byte header, the text that gets signed, the inner record, and the AES-GCM seal around that
 * record. The tests use them both ways: a letter from the sealer is taken apart by hand, and
 * hand-made letters are given to the opener. The fixture shares two signing members across its
 * tests. Refusals are compared by their reason strings.
 */
#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"

#include "GroupLetterSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::GroupMember;
using testing::thrown;

constexpr std::uint32_t kEpoch = 7;
// The value needs more than 32 bits, so a time field written or read at half width shows up as a
// mismatch.
constexpr std::uint64_t kTime = 1'700'000'000'123;
const Bytes kSecret(32, 0x11);
// Right length but wrong value: it passes the length check and is refused only when the tag is
// compared.
const Bytes kOtherSecret(32, 0x22);
const Bytes kGroup(16, 0xAB);
// Sixteen different bytes, so a shifted or reversed copy cannot compare equal.
const Bytes kMessage = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// --- An independent reading of the letter layout, used to check the sealer.

struct Crypto {
    // The deleter is a function pointer, so the destroy function has to be passed in here; the
    // context is then released when the holder leaves scope.
    Crypto() : ctx(qel_crypto_create(), &qel_crypto_destroy) {}
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx;
};

// This text ties the key to one group and one epoch. Group 0F A0 with epoch 10 gives
// "yelto-group-1|0fa0|10".
std::string infoText(const Bytes& group, std::uint32_t epoch) {
    std::string text = "yelto-group-1|";
    // Room for two hex digits and the NUL that snprintf appends.
    char pair[3];
    for (std::uint8_t b : group) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text + "|" + std::to_string(epoch);
}

// HKDF-SHA256 takes the group secret as input, the message ID as salt, and the group and epoch
// through the info text, so a change to any of the four gives another key.
std::array<std::uint8_t, 32> letterKey(const Bytes& secret, const Bytes& group, std::uint32_t epoch,
                                       const Bytes& messageID) {
    Crypto c;
    const std::string info = infoText(group, epoch);
    std::array<std::uint8_t, 32> key{};
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns one.
    EXPECT_EQ(qel_crypto_hkdf_sha256(c.ctx.get(), secret.data(), secret.size(), messageID.data(), messageID.size(),
                                     reinterpret_cast<const std::uint8_t*>(info.data()), info.size(), key.data(),
                                     key.size()),
              1);
    return key;
}

// Big-endian: be(7, 4) gives 00 00 00 07. Bits above the given width are dropped.
Bytes be(std::uint64_t value, int width) {
    Bytes out;
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The group starts at byte 3, the epoch at 19 and the message ID at 23. The slices and bit flips
// elsewhere rely on these offsets.
Bytes headerOf(const Bytes& group, std::uint32_t epoch, const Bytes& messageID) {
    return joined({{'Z', 'G', 0x01}, group, be(epoch, 4), messageID});
}

// Builds the text that both signatures cover. The payload enters only through its SHA-256 digest,
// and the magic and version bytes are left out. The login has no length prefix here; all other
// parts have a fixed size, so its length follows from the total.
Bytes signedBy(const Bytes& header, const std::string& login, std::uint64_t timeMS, const Bytes& payload) {
    Crypto c;
    std::array<std::uint8_t, 32> digest{};
    // An empty vector may return a null data pointer, so the digest's address takes its place;
    // with a length of zero nothing is read from it.
    EXPECT_EQ(qel_crypto_sha256(c.ctx.get(), payload.empty() ? digest.data() : payload.data(), payload.size(),
                                digest.data()),
              1);
    // The explicit count keeps the NUL that ends the label. Built from the literal alone, the
    // string would stop at 13 bytes.
    const std::string label("yelto-group-1\0", 14);
    return joined({bytesOf(label), Bytes(header.begin() + 3, header.end()), bytesOf(login), be(timeMS, 8),
                   Bytes(digest.begin(), digest.end())});
}

// Each part of variable size follows its own big-endian length: two bytes for the login and for
// each signature, four for the payload. The signatures come from the caller, so a record can carry
// ones that do not match its contents.
Bytes innerRecord(const std::string& login, std::uint64_t timeMS, const Bytes& payload, const Bytes& ecdsa,
                  const Bytes& mldsa) {
    return joined({be(login.size(), 2), bytesOf(login), be(timeMS, 8), be(payload.size(), 4), payload,
                   be(ecdsa.size(), 2), ecdsa, be(mldsa.size(), 2), mldsa});
}

// Seals an inner record as another writer would.
Bytes sealedByHand(const Bytes& header, const Bytes& inner, const Bytes& secret) {
    // The fields are cut back out of the header, so the derived key agrees with the header the
    // letter carries.
    const Bytes group(header.begin() + 3, header.begin() + 19);
    const Bytes messageID(header.begin() + 23, header.end());
    std::uint32_t epoch = 0;
    for (int i = 19; i < 23; ++i) epoch = (epoch << 8) | header[i];
    const auto key = letterKey(secret, group, epoch, messageID);
    Crypto c;
    // The nonce is constant, so letters have to differ in their key; the message ID used as salt
    // brings that about.
    const std::array<std::uint8_t, 12> nonce{};
    Bytes out(inner.size() + 16);
    // The header goes in as associated data: it stays readable in the letter, but changing a bit
    // of it makes the tag fail. The output is the ciphertext, as long as the input, and 16 bytes
    // of tag.
    EXPECT_EQ(qel_crypto_aes256gcm_seal(c.ctx.get(), key.data(), nonce.data(), header.data(), header.size(),
                                        inner.data(), inner.size(), out.data()),
              1);
    return joined({header, out});
}

// Secret lengths are not checked here, which lets a case hold a 31-byte one.
GroupEpochSecrets secretsOf(std::initializer_list<std::pair<std::uint32_t, Bytes>> entries) {
    GroupEpochSecrets out;
    for (const auto& [epoch, secret] : entries) out.emplace(epoch, Secret(secret));
    return out;
}

class GroupLetterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        alice_ = new GroupMember(GroupMember::make("alice", 21));
        // This member has the login "alice" too. Its keys therefore pass the login comparison, and
        // the refusal comes from the signature.
        mallory_ = new GroupMember(GroupMember::make("alice", 22));
    }
    static void TearDownTestSuite() {
        delete alice_;
        delete mallory_;
    }

    // The lambda keeps a reference, so the member must outlive it. The shared members last until
    // the suite is torn down.
    static GroupLetterSign signer(const GroupMember& m) {
        return [&m](ByteView message) { return m.sign(message); };
    }
    // The keys are captured by value, so the resolver does not depend on the caller's object. A
    // login it does not know gives nullopt, not an exception.
    static GroupLetterResolve resolverOf(const GroupLetterKeys& keys) {
        return [keys](const std::string& login) -> std::optional<GroupLetterKeys> {
            if (login != keys.login) return std::nullopt;
            return keys;
        };
    }
    static Bytes sealAlice(const Bytes& payload, std::uint32_t epoch = kEpoch, const Bytes& secret = kSecret) {
        return GroupLetter::seal("alice", kGroup, epoch, secret, payload, kTime, kMessage, signer(*alice_));
    }

    static GroupMember* alice_;
    static GroupMember* mallory_;
};

// Both pointers are null until SetUpTestSuite runs, so only tests of this fixture may use them.
GroupMember* GroupLetterTest::alice_ = nullptr;
GroupMember* GroupLetterTest::mallory_ = nullptr;

TEST(GroupLetterInfo, SpellsTheGroupInHexAndTheEpochInDecimal) {
    const Bytes zero = GroupLetter::info(kGroup, 0);
    // 14 characters of prefix, 32 hex digits, a bar and one digit make 48.
    EXPECT_EQ(zero.size(), 48u);
    std::string expected = "yelto-group-1|";
    for (int i = 0; i < 16; ++i) expected += "ab";
    EXPECT_EQ(textOf(zero), expected + "|0");

    const std::string top(textOf(GroupLetter::info(kGroup, 4'294'967'295u)));
    // The last 11 characters are the bar and ten digits. An epoch treated as signed would end in
    // -1 instead.
    EXPECT_EQ(top.substr(top.size() - 11), "|4294967295");
    // The leading zero of 0x0F has to survive, and 10 must not turn into 0a. The two-byte group
    // also shows that info does not insist on 16 bytes.
    EXPECT_EQ(textOf(GroupLetter::info(Bytes{0x0F, 0xA0}, 10)), "yelto-group-1|0fa0|10");
}

TEST(GroupLetterKey, IsTheHKDFOfTheSecretSaltedByTheMessageID) {
    const Secret key = GroupLetter::messageKey(kSecret, kGroup, kEpoch, kMessage);
    const auto expected = letterKey(kSecret, kGroup, kEpoch, kMessage);
    EXPECT_EQ(Bytes(key.view().begin(), key.view().end()), Bytes(expected.begin(), expected.end()));
    Bytes otherMessage = kMessage;
    otherMessage[0] ^= 1;
    const Secret other = GroupLetter::messageKey(kSecret, kGroup, kEpoch, otherMessage);
    EXPECT_NE(Bytes(key.view().begin(), key.view().end()), Bytes(other.view().begin(), other.view().end()));
    // Lengths on both sides of 32 are tried, so a check for a minimum or a maximum alone would not
    // pass.
    for (std::size_t size : {0u, 31u, 33u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(thrown([&] { GroupLetter::messageKey(Bytes(size, 1), kGroup, kEpoch, kMessage); }), "format");
    }
}

TEST_F(GroupLetterTest, SealedLetterReadsBackByAnIndependentParser) {
    const Bytes payload = bytesOf(R"({"k": "text", "text": "hi"})");
    const Bytes letter = sealAlice(payload);

    const Bytes header = headerOf(kGroup, kEpoch, kMessage);
    // Fatal, because the slices below would run past the end of a letter shorter than header and
    // tag, 39 + 16 bytes.
    ASSERT_GE(letter.size(), 55u);
    EXPECT_EQ(Bytes(letter.begin(), letter.begin() + 39), header);
    EXPECT_EQ(GroupLetter::header(kGroup, kEpoch, kMessage), header);

    const auto key = letterKey(kSecret, kGroup, kEpoch, kMessage);
    Crypto c;
    const std::array<std::uint8_t, 12> nonce{};
    Bytes inner(letter.size() - 39 - 16);
    ASSERT_EQ(qel_crypto_aes256gcm_open(c.ctx.get(), key.data(), nonce.data(), header.data(), header.size(),
                                        letter.data() + 39, letter.size() - 39, inner.data()),
              1);

    std::size_t at = 0;
    // Both readers advance one shared offset, so the calls below must stay in field order. In
    // take(number(2)) the length is read first, then that many bytes.
    auto take = [&](std::size_t n) {
        EXPECT_LE(at + n, inner.size());
        Bytes out(inner.begin() + at, inner.begin() + at + n);
        at += n;
        return out;
    };
    auto number = [&](int width) {
        std::uint64_t v = 0;
        for (std::uint8_t b : take(width)) v = (v << 8) | b;
        return v;
    };
    const Bytes login = take(number(2));
    const std::uint64_t timeMS = number(8);
    const Bytes carried = take(number(4));
    const Bytes ecdsa = take(number(2));
    const Bytes mldsa = take(number(2));
    EXPECT_EQ(at, inner.size());
    EXPECT_EQ(textOf(login), "alice");
    EXPECT_EQ(timeMS, kTime);
    EXPECT_EQ(carried, payload);
    ASSERT_EQ(mldsa.size(), 4627u);

    const Bytes message = signedBy(header, "alice", kTime, payload);
    // 14 bytes of label, 36 of header after the first three, 8 of time and 32 of digest make 90;
    // the login adds 5.
    EXPECT_EQ(message.size(), 90u + 5u);
    EXPECT_EQ(GroupLetter::signedMessage(header, bytesOf("alice"), kTime, payload), message);
    const GroupLetterKeys& keys = alice_->keys;
    // Each signature is verified by itself over the same message, so neither can be missing or
    // cover something else.
    EXPECT_EQ(qel_crypto_verify_ecdsa(c.ctx.get(), keys.spki.data(), keys.spki.size(), message.data(), message.size(),
                                      ecdsa.data(), ecdsa.size()),
              1);
    EXPECT_EQ(qel_crypto_verify_mldsa(c.ctx.get(), keys.mldsa.data(), keys.mldsa.size(), message.data(),
                                      message.size(), mldsa.data(), mldsa.size()),
              1);

    const GroupLetterOpened opened = GroupLetter::open(letter, secretsOf({{kEpoch, kSecret}}), resolverOf(keys));
    EXPECT_EQ(opened, (GroupLetterOpened{kGroup, kEpoch, "alice", kMessage, kTime, PlainBytes(payload.begin(), payload.end())}));
}

TEST_F(GroupLetterTest, OpensLettersOfAnyTimeAndEmptyPayloads) {
    // Zero and all 64 bits set are the two ends of the time field. Opening returns such times
    // unchanged and does not refuse them.
    for (std::uint64_t timeMS : {std::uint64_t{0}, std::uint64_t{4'102'444'800'000}, ~std::uint64_t{0}}) {
        SCOPED_TRACE(timeMS);
        const Bytes letter =
            GroupLetter::seal("alice", kGroup, kEpoch, kSecret, Bytes{}, timeMS, kMessage, signer(*alice_));
        const GroupLetterOpened opened =
            GroupLetter::open(letter, secretsOf({{kEpoch, kSecret}}), resolverOf(alice_->keys));
        EXPECT_EQ(opened.timeMS, timeMS);
        EXPECT_TRUE(opened.payload.empty());
    }
}

// Most cases spoil one thing and leave the rest valid, so the reason shows which step refused:
// layout, held epoch, tag, inner record, sender's keys or signatures. An empty expected string
// means the letter opens.
TEST_F(GroupLetterTest, OpeningRefusesEachFaultWithItsOwnReason) {
    const Bytes payload = bytesOf(R"({"k": "text"})");
    const Bytes letter = sealAlice(payload);
    const Bytes header = headerOf(kGroup, kEpoch, kMessage);
    // Genuine signatures for kTime and this payload, reused in the hand-made records so that a
    // record is wrong only where its case intends it.
    const auto [ecdsa, mldsa] = alice_->sign(signedBy(header, "alice", kTime, payload));

    struct Case {
        const char* name;
        Bytes letter;
        GroupEpochSecrets secrets;
        GroupLetterResolve resolve;
        std::string expected;
    };
    auto flipped = [&](std::size_t index, std::uint8_t mask) {
        Bytes out = letter;
        out[index] ^= mask;
        return out;
    };
    const GroupLetterResolve aliceKeys = resolverOf(alice_->keys);
    // Epoch 8 holds the same secret as epoch 7. A letter moved to epoch 8 then finds a secret, and
    // the tag refuses it instead of the epoch lookup.
    auto held = [] { return secretsOf({{kEpoch, kSecret}, {kEpoch + 1, kSecret}}); };

    Bytes shortLetter(letter.begin(), letter.begin() + 54);
    Bytes madeUpTag(header);
    // The header plus 16 filler bytes is the smallest length allowed: it passes the size check
    // with an empty ciphertext and fails at the tag.
    madeUpTag.resize(55, 0x42);
    Bytes moved = letter;
    // Byte 22 is the lowest byte of the big-endian epoch, so this turns 7 into 8.
    moved[22] = static_cast<std::uint8_t>(kEpoch + 1);
    Bytes appended = letter;
    appended.push_back(0);

    // The records are damaged before sealing, so their tags are valid and the fault is left for
    // the record parser to find.
    Bytes extraInner = innerRecord("alice", kTime, payload, ecdsa, mldsa);
    extraInner.push_back(0);
    Bytes shortInner = innerRecord("alice", kTime, payload, ecdsa, mldsa);
    shortInner.pop_back();
    // C3 announces a two-byte UTF-8 character, but 28 is not a continuation byte.
    Bytes badLogin = innerRecord("al\xC3\x28", kTime, payload, ecdsa, mldsa);

    // "é" precomposed in the letter, decomposed in the keys.
    const std::string composed = "ren\xC3\xA9";
    const std::string decomposed = "rene\xCC\x81";
    const Bytes renee = GroupLetter::seal(composed, kGroup, kEpoch, kSecret, payload, kTime, kMessage,
                                          signer(*alice_));
    GroupLetterKeys decomposedKeys = alice_->keys;
    decomposedKeys.login = decomposed;

    GroupLetterKeys malformedKeys = alice_->keys;
    malformedKeys.spki.pop_back();

    std::vector<Case> cases;
    cases.push_back({"54 bytes", shortLetter, held(), aliceKeys, "format"});
    cases.push_back({"made-up tag", madeUpTag, held(), aliceKeys, "auth"});
    cases.push_back({"wrong magic", flipped(0, 0x01), held(), aliceKeys, "format"});
    cases.push_back({"version 0x02", flipped(2, 0x03), held(), aliceKeys, "format"});
    cases.push_back({"epoch not held", letter, secretsOf({{kEpoch + 1, kSecret}}), aliceKeys, "stale-key"});
    // The tag is wrong here as well; the answer "stale-key" shows that the epoch is looked up
    // before anything is decrypted.
    cases.push_back({"epoch not held, rest garbage", madeUpTag, secretsOf({{kEpoch + 1, kSecret}}), aliceKeys,
                     "stale-key"});
    cases.push_back({"31-byte secret held", letter, secretsOf({{kEpoch, Bytes(31, 0x11)}}), aliceKeys, "format"});
    cases.push_back({"another secret", letter, secretsOf({{kEpoch, kOtherSecret}}), aliceKeys, "auth"});
    cases.push_back({"moved epoch", moved, held(), aliceKeys, "auth"});
    // Byte 10 lies in the group field and byte 38 ends the message ID. Both feed the key
    // derivation as well as the associated data.
    cases.push_back({"group id bit", flipped(10, 0x20), held(), aliceKeys, "auth"});
    cases.push_back({"message id bit", flipped(38, 0x01), held(), aliceKeys, "auth"});
    // GCM keeps byte positions, so byte 45 is offset 6 of the record, the last letter of "alice".
    cases.push_back({"ciphertext bit", flipped(45, 0x80), held(), aliceKeys, "auth"});
    cases.push_back({"one appended byte", appended, held(), aliceKeys, "auth"});
    cases.push_back({"extra inner byte", sealedByHand(header, extraInner, kSecret), held(), aliceKeys, "format"});
    cases.push_back({"inner record one byte short", sealedByHand(header, shortInner, kSecret), held(), aliceKeys,
                     "format"});
    cases.push_back({"ill-formed login", sealedByHand(header, badLogin, kSecret), held(), aliceKeys, "format"});
    cases.push_back({"no keys", letter, held(), [](const std::string&) { return std::nullopt; }, "sender"});
    cases.push_back({"keys of another login", letter, held(),
                     [&](const std::string&) -> std::optional<GroupLetterKeys> {
                         GroupLetterKeys k = alice_->keys;
                         k.login = "bob";
                         return k;
                     },
                     "sender"});
    // The resolver answers without looking at the login, so opening has to compare it. The bytes
    // must match: the composed form has 5 and the decomposed form 6.
    cases.push_back({"another normalisation of the login", renee, held(),
                     [&](const std::string&) -> std::optional<GroupLetterKeys> { return decomposedKeys; },
                     "sender"});
    cases.push_back({"resolver fails", letter, held(),
                     [](const std::string&) -> std::optional<GroupLetterKeys> { throw WireError::locked; },
                     "wire:locked"});
    cases.push_back({"another member's keys", letter, held(), resolverOf(mallory_->keys), "signature"});
    // A key that cannot be parsed is reported like a signature that does not verify, not as
    // "format".
    cases.push_back({"malformed keys", letter, held(), resolverOf(malformedKeys), "signature"});
    cases.push_back({"signed over another time", sealedByHand(header,
                                                               innerRecord("alice", kTime + 1, payload, ecdsa, mldsa),
                                                               kSecret),
                     held(), aliceKeys, "signature"});
    // The control case: it shows that the helpers make letters that open, so the refusals of
    // hand-sealed letters above come from their planted faults.
    cases.push_back({"the hand-sealed letter itself",
                     sealedByHand(header, innerRecord("alice", kTime, payload, ecdsa, mldsa), kSecret), held(),
                     aliceKeys, ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrown([&] { GroupLetter::open(c.letter, c.secrets, c.resolve); }), c.expected);
    }
}

TEST_F(GroupLetterTest, SealingRefusesMalformedArgumentsAndPassesSignerErrorsThrough) {
    const Bytes payload = bytesOf("{}");
    int calls = 0;
    const GroupLetterSign counting = [&](ByteView m) {
        ++calls;
        return alice_->sign(m);
    };
    struct Case {
        const char* name;
        std::function<void()> seal;
        std::string expected;
        int signs = 0;  // calls of the counting signer
    };
    // Bad group, message ID and login are refused before the signer is called. The short secret is
    // noticed only after signing, which is why that case expects one call. The last two cases
    // bring their own signers, so the counter stays at 0.
    const std::vector<Case> cases = {
        {"15-byte group id",
         [&] { GroupLetter::seal("alice", Bytes(15, 1), kEpoch, kSecret, payload, kTime, kMessage, counting); },
         "format"},
        {"17-byte message id",
         [&] { GroupLetter::seal("alice", kGroup, kEpoch, kSecret, payload, kTime, Bytes(17, 1), counting); },
         "format"},
        {"empty login", [&] { GroupLetter::seal("", kGroup, kEpoch, kSecret, payload, kTime, kMessage, counting); },
         "format"},
        {"31-byte secret",
         [&] { GroupLetter::seal("alice", kGroup, kEpoch, Bytes(31, 1), payload, kTime, kMessage, counting); },
         "format", 1},
        {"signer fails",
         [&] {
             GroupLetter::seal("alice", kGroup, kEpoch, kSecret, payload, kTime, kMessage,
                               [](ByteView) -> std::pair<Bytes, Bytes> { throw WireError::locked; });
         },
         "wire:locked"},
        {"ECDSA half too long for its prefix",
         [&] {
             // 65536 is one more than a two-byte length can hold.
             GroupLetter::seal("alice", kGroup, kEpoch, kSecret, payload, kTime, kMessage,
                               [](ByteView) { return std::pair<Bytes, Bytes>{Bytes(65536, 1), Bytes(4627, 2)}; });
         },
         "format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls = 0;
        EXPECT_EQ(thrown(c.seal), c.expected);
        EXPECT_EQ(calls, c.signs);
    }
}

TEST(GroupLetterLimit, ExactlyTheLimitSealsAndOneByteMoreIsRefused) {
    const Bytes ecdsa(70, 0x30), mldsa(4627, 0x44);
    // Sealing does not verify what the signer returns, so filler bytes will do. Their fixed
    // lengths make the overhead exact.
    const GroupLetterSign fixed = [&](ByteView) { return std::pair<Bytes, Bytes>{ecdsa, mldsa}; };
    // 39 + 7 + 8 + 4 + 72 + 4629 + 16 = 4775, which leaves 60761 bytes of payload under a limit of
    // 65536.
    const std::size_t overhead = 39 + (2 + 5) + 8 + 4 + (2 + ecdsa.size()) + (2 + mldsa.size()) + 16;
    const Bytes fits(GroupLetter::limit - overhead, 'x');
    const Bytes letter = GroupLetter::seal("alice", kGroup, kEpoch, kSecret, fits, kTime, kMessage, fixed);
    EXPECT_EQ(letter.size(), 65536u);
    const Bytes over(fits.size() + 1, 'x');
    EXPECT_EQ(thrown([&] { GroupLetter::seal("alice", kGroup, kEpoch, kSecret, over, kTime, kMessage, fixed); }),
              "format");
}

}  // namespace
}  // namespace qel
