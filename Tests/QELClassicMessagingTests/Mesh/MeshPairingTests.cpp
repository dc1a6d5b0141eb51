#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairExchange.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairSecrets.h"

#include "MeshTestSupport.h"

#include <map>
#include <set>
#include <string>

namespace qel {
namespace {

using Code = MeshPairError::Code;
using Phase = MeshPairExchange::Phase;
using test::expectPairError;
using test::sharedIdentity;

std::vector<std::uint8_t> kinds(const MeshPairExchange::Messages& m) {
    std::vector<std::uint8_t> out;
    for (const auto& x : m) out.push_back(x.kind);
    return out;
}

// One phone's side of the node: its stored records and used identifiers.
struct Side {
    std::map<std::string, MeshPairRecord> records;
    std::set<Bytes> used;
    MeshPairExchange::Lookup lookup() {
        return [this](const std::string& legacy) -> const MeshPairRecord* {
            auto it = records.find(legacy);
            return it == records.end() ? nullptr : &it->second;
        };
    }
    MeshPairExchange::Seen seen() {
        return [this](ByteView pid) { return used.count(Bytes(pid.begin(), pid.end())) != 0; };
    }
    MeshPairExchange::MarkSeen markSeen() {
        return [this](ByteView pid) {
            if (!used.insert(Bytes(pid.begin(), pid.end())).second) throw MeshPairError(Code::replay);
        };
    }
};

class PairingTest : public ::testing::Test {
protected:
    void make(int idA = 0, int idB = 1, std::string nameA = "Аня", std::string nameB = "Борис") {
        a_ = std::make_unique<MeshPairExchange>(true, sharedIdentity(idA).copy(), nameA);
        b_ = std::make_unique<MeshPairExchange>(false, sharedIdentity(idB).copy(), nameB);
    }
    MeshPairExchange::Messages toB(const MeshPairMessage& m) {
        return b_->receive(m.kind, m.body, sb_.lookup(), sb_.seen(), sb_.markSeen());
    }
    MeshPairExchange::Messages toA(const MeshPairMessage& m) {
        return a_->receive(m.kind, m.body, sa_.lookup(), sa_.seen(), sa_.markSeen());
    }
    // Offer, answer and reveal; both show a code.
    void compare() {
        const auto offer = a_->start();
        ASSERT_EQ(kinds(offer), std::vector<std::uint8_t>{18});
        offer_ = offer[0];
        const auto answer = toB(offer_);
        ASSERT_EQ(kinds(answer), std::vector<std::uint8_t>{19});
        const auto reveal = toA(answer[0]);
        ASSERT_EQ(kinds(reveal), std::vector<std::uint8_t>{20});
        reveal_ = reveal[0];
        EXPECT_TRUE(toB(reveal_).empty());
        ASSERT_TRUE(a_->sas() && b_->sas());
        ASSERT_EQ(a_->sas()->view(), b_->sas()->view());
        ASSERT_EQ(a_->sas()->size(), 8u);
    }
    void runAFirst() {
        compare();
        const auto fromA = a_->confirm(a_->sas()->view(), sa_.lookup());
        ASSERT_EQ(kinds(fromA), (std::vector<std::uint8_t>{21, 22}));
        EXPECT_TRUE(toB(fromA[0]).empty());
        EXPECT_TRUE(toB(fromA[1]).empty());
        const auto fromB = b_->confirm(b_->sas()->view(), sb_.lookup());
        ASSERT_EQ(kinds(fromB), (std::vector<std::uint8_t>{21, 22, 23}));
        EXPECT_TRUE(toA(fromB[0]).empty());
        const auto last = toA(fromB[1]);
        ASSERT_EQ(kinds(last), std::vector<std::uint8_t>{23});
        EXPECT_TRUE(toA(fromB[2]).empty());
        EXPECT_TRUE(toB(last[0]).empty());
    }

    Side sa_, sb_;
    std::unique_ptr<MeshPairExchange> a_, b_;
    MeshPairMessage offer_, reveal_;
};

TEST_F(PairingTest, BothSidesEndWithMatchingRecords) {
    make();
    runAFirst();
    ASSERT_EQ(a_->phase(), Phase::done);
    ASSERT_EQ(b_->phase(), Phase::done);
    MeshPairRecord ra = a_->takeResult().value();
    MeshPairRecord rb = b_->takeResult().value();
    EXPECT_EQ(ra.name, "Борис");
    EXPECT_EQ(rb.name, "Аня");
    EXPECT_EQ(ra.legacyID, sharedIdentity(1).legacyID());
    EXPECT_EQ(rb.fingerprint, MeshDeviceIdentity::fingerprint(sharedIdentity(0).spki, sharedIdentity(0).pq));
    EXPECT_EQ(ra.generation, 1);
    EXPECT_EQ(rb.generation, 1);
    // What A seals, B opens, and back.
    const Bytes id(16, 7);
    const Bytes envelope = ra.seal(1, id, bytesOf("привет"), 5, 1000);
    EXPECT_EQ(rb.open(envelope, 1000).payload, bytesOf("привет"));
    const Bytes back = rb.seal(1, id, bytesOf("ok"), 6, 1000);
    EXPECT_EQ(ra.open(back, 1000).payload, bytesOf("ok"));
}

TEST_F(PairingTest, BConfirmingFirstAnswersIdentityAtOnce) {
    make();
    compare();
    const auto fromB = b_->confirm(b_->sas()->view(), sb_.lookup());
    ASSERT_EQ(kinds(fromB), std::vector<std::uint8_t>{21});
    EXPECT_TRUE(toA(fromB[0]).empty());
    const auto fromA = a_->confirm(a_->sas()->view(), sa_.lookup());
    ASSERT_EQ(kinds(fromA), (std::vector<std::uint8_t>{21, 22}));
    EXPECT_TRUE(toB(fromA[0]).empty());
    const auto answer = toB(fromA[1]);
    ASSERT_EQ(kinds(answer), (std::vector<std::uint8_t>{22, 23}));
    ASSERT_EQ(kinds(toA(answer[0])), std::vector<std::uint8_t>{23});
    EXPECT_TRUE(toA(answer[1]).empty());
    EXPECT_EQ(a_->phase(), Phase::done);
}

TEST_F(PairingTest, TypedCodes) {
    make();
    compare();
    const std::string sas = std::string(a_->sas()->view());
    std::string wrong = sas;
    wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
    struct Case {
        const char* name;
        std::string typed;
        Code code;
    } refused[] = {
        {"seven digits", sas.substr(0, 7), Code::malformed},
        {"seven and a letter", sas.substr(0, 7) + "x", Code::malformed},
        {"nine digits", sas + "1", Code::malformed},
        {"other code", wrong, Code::codeMismatch},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        expectPairError([&] { a_->confirm(c.typed, sa_.lookup()); }, c.code);
        EXPECT_FALSE(a_->ownConfirmed());
    }
    const std::string spaced = sas.substr(0, 4) + " " + sas.substr(4);
    EXPECT_EQ(kinds(a_->confirm(spaced, sa_.lookup())), (std::vector<std::uint8_t>{21, 22}));
    expectPairError([&] { a_->confirm(sas, sa_.lookup()); }, Code::malformed);
}

TEST_F(PairingTest, OutOfTurnAndDamagedMessages) {
    make();
    expectPairError([&] { a_->confirm("12345678", sa_.lookup()); }, Code::malformed);
    expectPairError([&] { (void)b_->start(); }, Code::malformed);
    const auto offer = a_->start();
    expectPairError([&] { (void)a_->start(); }, Code::malformed);
    expectPairError([&] { toA(offer[0]); }, Code::malformed);
    expectPairError([&] { toB({18, Bytes(1647, 0)}); }, Code::malformed);
    expectPairError([&] { toB({25, Bytes(2, 0)}); }, Code::malformed);
    const auto answer = toB(offer[0]);
    EXPECT_EQ(b_->phase(), Phase::answered);
    // The same offer again: the same exchange left its first phase.
    expectPairError([&] { toB(offer[0]); }, Code::malformed);
    // A second exchange on the same phone has seen the identifier.
    MeshPairExchange again(false, sharedIdentity(1).copy(), "Борис");
    expectPairError([&] { again.receive(18, offer[0].body, sb_.lookup(), sb_.seen(), sb_.markSeen()); }, Code::replay);

    expectPairError([&] { toB({20, Bytes(31, 0)}); }, Code::authentication);
    const auto reveal = toA(answer[0]);
    Bytes badReveal = reveal[0].body;
    badReveal[0] ^= 1;
    expectPairError([&] { toB({20, badReveal}); }, Code::authentication);
    EXPECT_EQ(b_->phase(), Phase::answered);
    toB(reveal[0]);
    expectPairError([&] { toB({21, Bytes(32, 0)}); }, Code::authentication);
    expectPairError([&] { toB({22, Bytes(100, 0)}); }, Code::malformed);  // A not yet confirmed
    expectPairError([&] { toB({23, Bytes(48, 0)}); }, Code::malformed);   // no own proof yet
}

TEST_F(PairingTest, ChangedOfferOrAnswerGivesOtherCodes) {
    make();
    const auto offer = a_->start();
    Bytes changed = offer[0].body;
    changed[3] ^= 1;  // the pairing identifier: both still agree on the secret
    const auto answer = toB({18, changed});
    const auto reveal = toA(answer[0]);
    toB(reveal[0]);
    ASSERT_TRUE(a_->sas() && b_->sas());
    EXPECT_NE(a_->sas()->view(), b_->sas()->view());
}

TEST_F(PairingTest, DoneSizesAndWrongProof) {
    make();
    compare();
    const auto fromA = a_->confirm(a_->sas()->view(), sa_.lookup());
    toB(fromA[0]);
    toB(fromA[1]);
    const auto fromB = b_->confirm(b_->sas()->view(), sb_.lookup());
    toA(fromB[0]);
    toA(fromB[1]);
    ASSERT_EQ(a_->phase(), Phase::finishing);
    expectPairError([&] { toA({23, Bytes(47, 0)}); }, Code::malformed);
    expectPairError([&] { toA({23, Bytes(49, 0)}); }, Code::malformed);
    expectPairError([&] { toA({23, Bytes(48, 0)}); }, Code::authentication);
    EXPECT_EQ(a_->phase(), Phase::finishing);
    toA(fromB[2]);
    EXPECT_EQ(a_->phase(), Phase::done);
}

TEST_F(PairingTest, OwnIdentityIsUntrusted) {
    make(0, 0);
    compare();
    const auto fromA = a_->confirm(a_->sas()->view(), sa_.lookup());
    toB(fromA[0]);
    expectPairError([&] { toB(fromA[1]); }, Code::untrusted);
}

TEST_F(PairingTest, ConflictingStoredContactIsUntrusted) {
    make();
    // B has a contact under A's legacy identifier with another fingerprint.
    MeshPairRecord stored;
    stored.legacyID = sharedIdentity(0).legacyID();
    stored.fingerprint = Bytes(32, 1);
    stored.generation = 2;
    sb_.records.emplace(stored.legacyID, std::move(stored));
    compare();
    const auto fromA = a_->confirm(a_->sas()->view(), sa_.lookup());
    toB(fromA[0]);
    expectPairError([&] { toB(fromA[1]); }, Code::untrusted);
}

TEST_F(PairingTest, PairingAgainRaisesTheGeneration) {
    struct Case {
        const char* name;
        int storedOnA;  // -1: none
        bool accepted;
    } cases[] = {{"A has 3", 3, true}, {"A has none", -1, true}, {"A has 4", 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sa_ = Side{};
        sb_ = Side{};
        make();
        MeshPairRecord onB;
        onB.legacyID = sharedIdentity(0).legacyID();
        onB.fingerprint = MeshDeviceIdentity::fingerprint(sharedIdentity(0).spki, sharedIdentity(0).pq);
        onB.generation = 3;
        sb_.records.emplace(onB.legacyID, std::move(onB));
        if (c.storedOnA >= 0) {
            MeshPairRecord onA;
            onA.legacyID = sharedIdentity(1).legacyID();
            onA.fingerprint = MeshDeviceIdentity::fingerprint(sharedIdentity(1).spki, sharedIdentity(1).pq);
            onA.generation = static_cast<std::uint16_t>(c.storedOnA);
            sa_.records.emplace(onA.legacyID, std::move(onA));
        }
        compare();
        const auto fromA = a_->confirm(a_->sas()->view(), sa_.lookup());
        toB(fromA[0]);
        toB(fromA[1]);
        const auto fromB = b_->confirm(b_->sas()->view(), sb_.lookup());
        ASSERT_EQ(kinds(fromB), (std::vector<std::uint8_t>{21, 22, 23}));
        EXPECT_EQ(b_->prepared()->generation, 4);
        toA(fromB[0]);
        if (!c.accepted) {
            expectPairError([&] { toA(fromB[1]); }, Code::replay);
            continue;
        }
        const auto last = toA(fromB[1]);
        toA(fromB[2]);
        toB(last[0]);
        EXPECT_EQ(a_->result()->generation, 4);
        EXPECT_EQ(b_->result()->generation, 4);
    }
}

TEST_F(PairingTest, ExhaustedGeneration) {
    make();
    MeshPairRecord onB;
    onB.legacyID = sharedIdentity(0).legacyID();
    onB.fingerprint = MeshDeviceIdentity::fingerprint(sharedIdentity(0).spki, sharedIdentity(0).pq);
    onB.generation = 65535;
    sb_.records.emplace(onB.legacyID, std::move(onB));
    compare();
    const auto fromA = a_->confirm(a_->sas()->view(), sa_.lookup());
    toB(fromA[0]);
    toB(fromA[1]);
    expectPairError([&] { b_->confirm(b_->sas()->view(), sb_.lookup()); }, Code::exhausted);
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(MeshPairNames, Rules) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    } cases[] = {
        {"plain", "Аня", true},
        {"inner space", "Аня К", true},
        {"empty", "", false},
        {"leading space", " Аня", false},
        {"trailing newline", "Аня\n", false},
        {"64 scalars", repeated("я", 64), true},
        {"65 scalars", repeated("я", 65), false},
        {"tab inside", "a\tb", false},
        {"delete", "a\x7f" "b", false},
        {"next line U+0085", "a\xc2\x85" "b", false},
        {"bad utf-8", "a\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeshPairExchange::validName(c.text), c.valid);
    }
    MeshPairExchange badA(true, sharedIdentity(0).copy(), " Аня");
    expectPairError([&] { (void)badA.start(); }, Code::malformed);
}

TEST(MeshPairSecrets, CodesNoncesAndTranscripts) {
    EXPECT_EQ(MeshPairSession::codeOf(Bytes{0, 0, 0, 7}).view(), "00000007");
    EXPECT_EQ(MeshPairSession::codeOf(Bytes{0xff, 0xff, 0xff, 0xff}).view(), "94967295");
    EXPECT_EQ(MeshPairSession::nonce(true, 1), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(MeshPairSession::nonce(false, 2), (Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2}));
    const Bytes t(32, 5);
    Bytes ta = MeshPairSession::idTranscript(t, true);
    Bytes tb = MeshPairSession::idTranscript(t, false);
    ASSERT_EQ(ta.size(), 53u);
    EXPECT_EQ(ta[20], 0x41);
    EXPECT_EQ(tb[20], 0x42);
    tb[20] = 0x41;
    EXPECT_EQ(ta, tb);

    Bytes raw(64, 3);
    const Secret secret = Secret::consume(raw);
    const Bytes offer(1648, 1), answer(1632, 2), reveal(32, 3);
    const MeshPairSession s(secret, offer, answer, reveal);
    Bytes changed = answer;
    changed[1000] ^= 1;
    const MeshPairSession s2(secret, offer, changed, reveal);
    EXPECT_NE(s.transcript, s2.transcript);
    EXPECT_FALSE(MeshBytes::same(s.session.view(), s2.session.view()));

    const Bytes a(32, 0xa), b(32, 0xb), pid(16, 1);
    const MeshPairKeys k1(secret, pid, 1, a, b, offer, answer);
    const MeshPairKeys swapped(secret, pid, 1, b, a, offer, answer);
    const MeshPairKeys gen2(secret, pid, 2, a, b, offer, answer);
    for (const MeshPairKeys* other : {&swapped, &gen2}) {
        EXPECT_FALSE(MeshBytes::same(k1.header.view(), other->header.view()));
        EXPECT_FALSE(MeshBytes::same(k1.tagA2B.view(), other->tagA2B.view()));
        EXPECT_FALSE(MeshBytes::same(k1.chainB2A.view(), other->chainB2A.view()));
        EXPECT_FALSE(MeshBytes::same(k1.done.view(), other->done.view()));
    }
    // B's nonce at the end of the answer is not part of the keys.
    Bytes otherNonce = answer;
    otherNonce.back() ^= 1;
    const MeshPairKeys k3(secret, pid, 1, a, b, offer, otherNonce);
    EXPECT_TRUE(MeshBytes::same(k1.header.view(), k3.header.view()));
}

}  // namespace
}  // namespace qel
