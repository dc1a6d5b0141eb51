#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairRecord.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairSecrets.h"

#include "MeshTestSupport.h"

#include <cstring>

namespace qel {
namespace {

using Code = MeshPairError::Code;
using test::expectPairError;

const Bytes someID(16, 0x42);
constexpr std::uint32_t now0 = 1'800'000'000;

// Two records of one pairing: A's and B's.
struct Pair {
    MeshPairRecord a, b;
    Pair() {
        Bytes raw = MeshBytes::random(64);
        const Secret secret = Secret::consume(raw);
        const MeshPairKeys keys(secret, Bytes(16, 1), 1, Bytes(32, 0xa), Bytes(32, 0xb), Bytes(1648, 1),
                                Bytes(1632, 2));
        a = MeshPairRecord(Bytes(32, 0xb), "b-id", "Б", 1, keys, true);
        b = MeshPairRecord(Bytes(32, 0xa), "a-id", "А", 1, keys, false);
    }
    Bytes text(std::string_view t, std::uint32_t now = now0) { return a.seal(1, someID, bytesOf(t), 7, now); }
};

TEST(MeshEnvelope, BucketsAndSizes) {
    struct Case {
        const char* name;
        std::size_t payload;
        std::size_t envelope;  // 0: refused
    } cases[] = {{"one byte", 1, 119}, {"37", 37, 119}, {"38", 38, 183}, {"3000", 3000, 3127}, {"3003", 3003, 0}};
    Pair p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three-byte scalars, so long texts stay within 1,000 scalars.
        Bytes payload;
        while (payload.size() + 3 <= c.payload) payload.insert(payload.end(), {0xe2, 0x82, 0xac});
        payload.resize(c.payload, 'x');
        if (c.envelope == 0) {
            expectPairError([&] { p.a.seal(1, someID, payload, 1, now0); }, Code::malformed);
            continue;
        }
        const Bytes e = p.a.seal(1, someID, payload, 1, now0);
        EXPECT_EQ(e.size(), c.envelope);
        EXPECT_TRUE(MeshPairRecord::wellFormed(e));
        EXPECT_EQ(p.b.open(e, now0).payload, payload);
    }
    EXPECT_FALSE(MeshPairRecord::bucketFor(3046));
    EXPECT_EQ(MeshPairRecord::bucketFor(3045), 3072u);
}

TEST(MeshEnvelope, KindTable) {
    const Bytes zero(16, 0);
    struct Case {
        const char* name;
        std::uint8_t kind;
        Bytes id, payload;
        bool allowed;
    } cases[] = {
        {"text", 1, someID, bytesOf("hi"), true},
        {"empty text", 1, someID, {}, true},
        {"bad utf-8", 1, someID, Bytes{0xff}, false},
        {"1001 scalars", 1, someID, Bytes(1001, 'a'), false},
        {"receipt 1", 2, someID, Bytes{1}, true},
        {"receipt 3 zero id", 2, zero, Bytes{3}, true},
        {"receipt 3 other id", 2, someID, Bytes{3}, false},
        {"receipt 2", 2, someID, Bytes{2}, false},
        {"receipt long", 2, someID, Bytes{1, 1}, false},
        {"kind 3", 3, someID, Bytes{1}, false},
        {"short id", 1, Bytes(15, 1), bytesOf("hi"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeshPairRecord::allowed(c.kind, c.id, c.payload), c.allowed);
    }
}

TEST(MeshEnvelope, OutOfOrderThenReplay) {
    Pair p;
    const Bytes first = p.text("one");
    const Bytes second = p.text("two");
    EXPECT_NE(Bytes(first.begin() + 5, first.begin() + 21), Bytes(second.begin() + 5, second.begin() + 21));
    const MeshOpened o2 = p.b.open(second, now0);
    EXPECT_EQ(o2.counter, 1u);
    EXPECT_EQ(p.b.skipped.count(0), 1u);
    const MeshOpened o1 = p.b.open(first, now0);
    EXPECT_EQ(o1.payload, bytesOf("one"));
    EXPECT_FALSE(o1.largeGap);
    expectPairError([&] { p.b.open(first, now0); }, Code::replay);
    expectPairError([&] { p.b.open(second, now0); }, Code::replay);
}

TEST(MeshEnvelope, HopByteAndHeaderDamage) {
    for (std::uint8_t hop = 1; hop <= 8; ++hop) {
        SCOPED_TRACE(int(hop));
        Pair p;
        Bytes e = p.text("hop");
        e[4] = hop;
        if (hop < 8) {
            EXPECT_EQ(p.b.open(e, now0).payload, bytesOf("hop"));
        } else {
            expectPairError([&] { p.b.open(e, now0); }, Code::malformed);
        }
    }
    Pair p;
    const Bytes e = p.text("x");
    for (std::size_t i = 0; i < 39; ++i) {
        if (i == 4) continue;
        SCOPED_TRACE(i);
        Bytes d = e;
        d[i] ^= 0x10;
        try {
            p.b.open(d, now0);
            ADD_FAILURE() << "opened";
        } catch (const MeshPairError& err) {
            if (i < 4) {
                EXPECT_EQ(err.code(), Code::malformed);
            } else {
                EXPECT_EQ(err.code(), Code::headerMismatch);
            }
        }
    }
    EXPECT_EQ(p.b.inCounter, 0u);
}

TEST(MeshEnvelope, DamagedBodyIsChargedOnce) {
    Pair p;
    for (int i = 0; i < 100; ++i) p.text("skip");
    Bytes e = p.text("far");
    e[60] ^= 1;
    const long long before = p.b.receiveBudget->units;
    expectPairError([&] { p.b.open(e, now0); }, Code::authentication);
    const long long afterFirst = p.b.receiveBudget->units;
    EXPECT_LT(afterFirst, before);
    expectPairError([&] { p.b.open(e, now0); }, Code::authentication);
    EXPECT_EQ(p.b.receiveBudget->units, afterFirst);
    EXPECT_EQ(p.b.inCounter, 0u);
    EXPECT_TRUE(p.b.skipped.empty());
}

// Advances A's send state by `n` envelopes that never reach B.
void lose(Pair& p, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        p.a.acknowledged = p.a.outCounter;
        p.text("lost");
    }
    p.a.acknowledged = p.a.outCounter;
}

TEST(MeshEnvelope, GapLimits) {
    {
        Pair p;
        lose(p, 4096);
        expectPairError([&] { p.b.open(p.text("far"), now0); }, Code::exhausted);
    }
    Pair p;
    lose(p, 4095);
    const MeshOpened o = p.b.open(p.text("far"), now0);
    EXPECT_TRUE(o.largeGap);
    EXPECT_EQ(o.counter, 4095u);
    EXPECT_EQ(p.b.skipped.size(), 256u);
    EXPECT_EQ(p.b.skipped.begin()->first, 4095u - 256u);
    EXPECT_TRUE(p.b.receiveBudget->ladder.empty());
}

TEST(MeshEnvelope, LadderCheckpointsSurviveAFailedOpen) {
    Pair p;
    lose(p, 1000);
    Bytes bad = p.text("bad");
    bad[70] ^= 1;
    expectPairError([&] { p.b.open(bad, now0); }, Code::authentication);
    auto& ladder = p.b.receiveBudget->ladder;
    ASSERT_EQ(ladder.size(), 3u);
    EXPECT_EQ(ladder.begin()->first, 256u);
    EXPECT_EQ(ladder.rbegin()->first, 768u);
    lose(p, 99);
    const long long before = p.b.receiveBudget->units;
    const MeshOpened o = p.b.open(p.text("good"), now0);
    EXPECT_EQ(o.counter, 1100u);
    // Charged from the checkpoint at 768: (1100 − 768) + 256 + 2 steps.
    EXPECT_EQ(before - p.b.receiveBudget->units, 60 * ((1100 - 768) + 256 + 2));
    EXPECT_TRUE(ladder.empty());
}

TEST(MeshEnvelope, SkippedKeyLife) {
    for (std::uint32_t age : {98099u, 98100u}) {
        SCOPED_TRACE(age);
        Pair p;
        const Bytes first = p.text("one");
        p.b.open(p.text("two"), now0);
        if (age < MeshPairRecord::skipLife) {
            EXPECT_EQ(p.b.open(first, now0 + age).payload, bytesOf("one"));
        } else {
            expectPairError([&] { p.b.open(first, now0 + age); }, Code::replay);
        }
    }
    Pair p;
    p.text("one");
    p.b.open(p.text("two"), now0);
    EXPECT_FALSE(p.b.expireSkipped(now0 + 98099));
    EXPECT_TRUE(p.b.expireSkipped(now0 + 98100));
    EXPECT_TRUE(p.b.skipped.empty());
}

TEST(MeshEnvelope, ResyncWantedOnlyForForgottenEnvelopes) {
    Pair p;
    const Bytes first = p.text("one");
    p.b.open(p.text("two"), now0);
    // Its skipped key is still there: opening will do, no resync.
    EXPECT_FALSE(p.b.resyncWanted(first));
    p.b.expireSkipped(now0 + MeshPairRecord::skipLife);
    EXPECT_TRUE(p.b.resyncWanted(first));
    const auto [hdr, eid, ctr] = p.b.checkedHeader(first);
    EXPECT_EQ(ctr, 0u);
    p.b.rememberEID(eid);
    EXPECT_FALSE(p.b.resyncWanted(first));
    // Not ahead, not foreign, not damaged.
    EXPECT_FALSE(p.b.resyncWanted(p.text("three")));
    Bytes damaged = first;
    damaged[33] ^= 1;
    EXPECT_FALSE(p.b.resyncWanted(damaged));
}

TEST(MeshEnvelope, UnacknowledgedLimitAndAcknowledgement) {
    Pair p;
    for (int i = 0; i < 4094; ++i) p.text("x");
    expectPairError([&] { p.text("more"); }, Code::exhausted);
    // An envelope from B that expects A's next counter re-enables sealing.
    p.b.inCounter = p.a.outCounter;
    p.a.open(p.b.seal(1, someID, bytesOf("ack"), 1, now0), now0);
    EXPECT_EQ(p.a.acknowledged, 4094u);
    EXPECT_NO_THROW(p.text("more"));
}

TEST(MeshEnvelope, NextExpectedJumpsOrStops) {
    struct Case {
        const char* name;
        std::uint32_t ahead;
        bool stops;
    } cases[] = {{"8192 ahead", 8192, false}, {"8193 ahead", 8193, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        p.text("one");
        p.b.inCounter = p.a.outCounter + c.ahead;
        p.a.open(p.b.seal(1, someID, bytesOf("ack"), 1, now0), now0);
        EXPECT_EQ(p.a.stopped, c.stops);
        if (c.stops) {
            EXPECT_EQ(p.a.outCounter, 1u);
            expectPairError([&] { p.text("x"); }, Code::exhausted);
            // Opening still works.
            EXPECT_NO_THROW(p.a.open(p.b.seal(1, someID, bytesOf("still"), 1, now0), now0));
        } else {
            EXPECT_EQ(p.a.outCounter, 1u + c.ahead);
            EXPECT_EQ(p.a.acknowledged, 1u + c.ahead);
        }
    }
}

TEST(MeshEnvelope, StoredFormRoundTrips) {
    Pair p;
    p.text("one");
    p.b.open(p.text("two"), now0);
    p.b.receiveBudget->units = 5;
    const MeshPairRecord back = MeshPairRecord::decodeJSON(p.b.encodeJSON());
    EXPECT_EQ(back.inCounter, 2u);
    EXPECT_EQ(back.skipped.size(), 1u);
    EXPECT_EQ(back.seenPrefixes, p.b.seenPrefixes);
    EXPECT_EQ(back.name, "А");
    EXPECT_EQ(back.receiveBudget->units, MeshWorkBudget::full);
    EXPECT_TRUE(MeshBytes::same(back.incomingChain.view(), p.b.incomingChain.view()));
    MeshPairRecord reopened = MeshPairRecord::decodeJSON(p.b.encodeJSON());
    EXPECT_EQ(reopened.open(p.text("three"), now0).payload, bytesOf("three"));

    const std::string text(textOf(p.b.encodeJSON()));
    for (const char* key : {"\"skipped\"", "\"stopped\"", "\"incomingChain\""}) {
        SCOPED_TRACE(key);
        std::string damaged = text;
        const auto at = damaged.find(key);
        ASSERT_NE(at, std::string::npos);
        damaged.replace(at, std::strlen(key), "\"other\"");
        expectPairError([&] { MeshPairRecord::decodeJSON(bytesOf(damaged)); }, Code::malformed);
    }
}

TEST(MeshWorkBudget, RefillsPerSecond) {
    MeshWorkBudget b;
    b.charge(8192, 100);
    EXPECT_EQ(b.units, 0);
    expectPairError([&] { b.charge(1, 100); }, Code::budget);
    b.charge(136, 101);
    EXPECT_EQ(b.units, 8192 - 136 * 60);
    b.charge(0, 10'000);
    EXPECT_EQ(b.units, MeshWorkBudget::full);
}

}  // namespace
}  // namespace qel
