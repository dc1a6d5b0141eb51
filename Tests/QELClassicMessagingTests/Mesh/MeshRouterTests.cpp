/*
 * Drives the mesh router and its parts without real links or a real clock: calls carry their own
 * time in seconds, and the random source returns a set number. The first tests check the budget,
 * the keyed hash and the seen filter alone. The fixture tests then feed frames to one router
 * through receive, move time on with tick, and read the frames, links and cargo that result. A
 * line of eleven joined routers shows how far one envelope travels.
 */
#include "QELClassicMessaging/Mesh/Router/MeshHmac512.h"
#include "QELClassicMessaging/Mesh/Router/MeshNodeRouter.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace qel {
namespace {

using Digest = MeshNodeRouter::Digest;

// A well-formed envelope of 119 bytes told apart by `n`.
Bytes envelope(std::uint32_t n, std::uint8_t hop = 7, std::size_t bucket = 64) {
    // The hop count sits in byte 4 and `n` in bytes 5 to 8, lowest byte first: n = 300 gives 44,
    // 1, 0, 0. The digest must tell envelopes apart by `n` alone.
    Bytes e(55 + bucket, 0);
    e[0] = 'Z';
    e[1] = 'M';
    e[2] = 1;
    e[4] = hop;
    for (int i = 0; i < 4; ++i) e[5 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    return e;
}

// A frame sent on a link, or a delivery, which is stored as kind 6. Kind 4 is a have, 5 a want, 6
// an envelope and 8 a pull.
struct Frame {
    MeshLinkID link;
    std::uint8_t kind;
    Bytes payload;
};

// Holds one router and all that its callbacks report. make() replaces the router but not the
// recorded lists, so a test that loops over cases clears the lists it counts.
class RouterTest : public ::testing::Test {
protected:
    void make(bool relay = true) {
        router_ = std::make_unique<MeshNodeRouter>(
            relay,
            [this](const MeshLinkID& id, std::uint8_t kind, const Bytes& payload) {
                if (refuse_.count(id) != 0) return false;
                frames_.push_back({id, kind, payload});
                return true;
            },
            [this] { return unit_; });
        router_->deliver = [this](const MeshLinkID& id, const Bytes& e) { delivered_.push_back({id, 6, e}); };
        router_->disconnect = [this](const MeshLinkID& id) { cut_.push_back(id); };
    }
    std::vector<Frame> framesOf(std::uint8_t kind, const MeshLinkID& id) const {
        std::vector<Frame> out;
        for (const auto& f : frames_) {
            if (f.kind == kind && f.link == id) out.push_back(f);
        }
        return out;
    }
    // A have payload listing the digests of `envelopes`.
    static Bytes have(const std::vector<Bytes>& envelopes) {
        Bytes out{static_cast<std::uint8_t>(envelopes.size())};
        for (const Bytes& e : envelopes) {
            const Digest d = MeshNodeRouter::digest(e);
            out.insert(out.end(), d.begin(), d.end());
        }
        return out;
    }

    const MeshLinkID l1 = MeshLinkID::of(1), l2 = MeshLinkID::of(2), l3 = MeshLinkID::of(3);
    std::unique_ptr<MeshNodeRouter> router_;
    std::vector<Frame> frames_, delivered_;
    std::vector<MeshLinkID> cut_;
    std::set<MeshLinkID> refuse_;
    double unit_ = 0.5;
};

// A full budget is 49,152 bytes and 300 packets. A reserved take must leave half the bytes and a
// tenth of the packets, so 24,576 and 270 fit and one more of either does not. Sixty seconds give
// an empty budget 16,384 bytes back.
TEST(MeshNodeBudget, TakeRules) {
    struct Case {
        const char* name;
        double spentBytes, spentPackets;  // taken first at t = 0
        double bytes, packets;
        bool reserve;
        double at;
        bool fits;
    } cases[] = {
        {"fresh", 0, 0, 49152, 300, false, 0, true},
        {"over burst", 0, 0, 49153, 1, false, 0, false},
        {"reserve keeps bytes", 0, 0, 24577, 1, true, 0, false},
        {"reserve fits", 0, 0, 24576, 270, true, 0, true},
        {"reserve keeps packets", 0, 0, 1, 271, true, 0, false},
        {"refill a minute", 49152, 300, 16384, 150, false, 60, true},
        {"refill short", 49152, 300, 16385, 1, false, 60, false},
        {"clock back", 49152, 300, 1, 0, false, -10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshNodeBudget b;
        if (c.spentBytes > 0) {
            ASSERT_TRUE(b.take(c.spentBytes, c.spentPackets, false, 0));
        }
        const double before = b.bytes;
        EXPECT_EQ(b.take(c.bytes, c.packets, c.reserve, c.at), c.fits);
        // `last` follows the given time even on a refusal or when the clock goes back to -10.
        EXPECT_EQ(b.last, c.at);
        // A refusal must not charge the budget, but the time that passed may still be credited,
        // hence at least and not equal.
        if (!c.fits) {
            EXPECT_GE(b.bytes, before);
        }
    }
}

TEST(MeshHmac512, KnownAnswers) {
    const auto abc = MeshHmac512::digest(bytesOf("abc"));
    EXPECT_EQ(MeshBytes::hex(abc), "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                   "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // RFC 4231, test case 2.
    const auto jefe = MeshHmac512::mac(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"));
    EXPECT_EQ(MeshBytes::hex(jefe), "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                                    "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
    // A message that spans two blocks of padding.
    EXPECT_NE(MeshHmac512::digest(Bytes(112, 1)), MeshHmac512::digest(Bytes(111, 1)));
}

TEST(MeshNodeSeen, PositionsAndMembership) {
    MeshNodeSeen seen(Bytes(32, 1));
    MeshNodeSeen other(Bytes(32, 2));
    const Bytes d1(16, 0xa), d2(16, 0xb);
    // The positions depend on the key as well as the digest, so two filters mark different bits
    // for one digest.
    const auto p = seen.positions(d1);
    EXPECT_EQ(p.size(), 23u);
    for (auto x : p) EXPECT_LT(x, MeshNodeSeen::bitCount);
    EXPECT_NE(p, other.positions(d1));
    EXPECT_FALSE(seen.contains(d1));
    seen.add(d1, 0);
    EXPECT_TRUE(seen.contains(d1));
    EXPECT_FALSE(seen.contains(d2));
    EXPECT_FALSE(other.contains(d1));
}

TEST(MeshNodeSeen, Segments) {
    struct Case {
        const char* name;
        double second;
        std::size_t firstAdds;
        std::size_t hours;
    } cases[] = {
        {"3,599.9 s", 3599.9, 1, 1},
        {"3,600 s", 3600, 1, 2},
        {"clock back", -50, 1, 1},
        {"66,100th add stays", 1, 66099, 1},
        {"66,101st opens", 1, 66100, 2},
    };
    // Ready-made positions need no hashing for the 66,100 adds below. A segment counts adds and
    // not distinct digests, so repeating the same ones fills it.
    const MeshNodeSeen::Positions same{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshNodeSeen seen(Bytes(32, 1));
        // A segment takes 66,100 adds: 66,099 here and one more still fit, while 66,100 and one
        // more open a second.
        for (std::size_t i = 0; i < c.firstAdds; ++i) seen.add(same, 0);
        seen.add(same, c.second);
        EXPECT_EQ(seen.hours().size(), c.hours);
    }
    MeshNodeSeen seen(Bytes(32, 1));
    const Bytes first(16, 1);
    seen.add(first, 0);
    for (int h = 1; h < 25; ++h) seen.add(Bytes(16, static_cast<std::uint8_t>(h + 1)), h * 3600.0);
    EXPECT_EQ(seen.hours().size(), 25u);
    EXPECT_TRUE(seen.contains(first));
    // The 26th hour pushes out the oldest segment as a whole, so the digest of hour 0 is forgotten
    // and that of hour 1 is still known.
    seen.add(Bytes(16, 99), 25 * 3600.0);
    EXPECT_EQ(seen.hours().size(), 25u);
    EXPECT_FALSE(seen.contains(first));
    EXPECT_TRUE(seen.contains(Bytes(16, 2)));
}

TEST_F(RouterTest, LinksAndPulls) {
    make();
    for (int i = 1; i <= 9; ++i) router_->add(MeshLinkID::of(i), 0);
    EXPECT_EQ(router_->links().size(), 8u);
    EXPECT_EQ(router_->links().count(MeshLinkID::of(9)), 0u);
    EXPECT_EQ(framesOf(8, l1).size(), 1u);
    // Adding a known link again neither pulls nor moves its schedule: the next pull comes 300 s
    // after the first add, not at 305.
    router_->add(l1, 5);
    EXPECT_EQ(framesOf(8, l1).size(), 1u);
    router_->tick(299);
    EXPECT_EQ(framesOf(8, l1).size(), 1u);
    router_->tick(300);
    EXPECT_EQ(framesOf(8, l1).size(), 2u);
}

TEST_F(RouterTest, HaveNeedsAPendingPull) {
    make();
    // The pull sent on joining fails, so none is pending and the have at t = 1 must get no want.
    refuse_.insert(l1);
    router_->add(l1, 0);
    refuse_.clear();
    const Bytes e = envelope(1);
    router_->receive(4, have({e}), l1, 1);
    EXPECT_TRUE(framesOf(5, l1).empty());
    router_->tick(300);
    router_->receive(4, Bytes{1, 2}, l1, 301);  // wrong length: the pull stays pending
    router_->receive(4, have({e}), l1, 301);
    ASSERT_EQ(framesOf(5, l1).size(), 1u);
    EXPECT_EQ(framesOf(5, l1)[0].payload, (Bytes{1, 0, 0}));
    // The first good have used up the pull, so the same list gets no second want, although the
    // envelope has not arrived yet.
    router_->receive(4, have({e}), l1, 302);
    EXPECT_EQ(framesOf(5, l1).size(), 1u);
}

TEST_F(RouterTest, RelaysWithHopAndKeepsCargo) {
    struct Case {
        const char* name;
        bool relay;
        std::uint8_t hop;
        std::size_t kept;
        bool pushed;
    } cases[] = {
        {"relay hop 7", true, 7, 1, true},
        {"relay hop 1", true, 1, 1, false},
        {"relay hop 0", true, 0, 0, false},
        {"relay off", false, 7, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames_.clear();
        delivered_.clear();
        make(c.relay);
        router_->add(l1, 0);
        router_->add(l2, 0);
        // Delivery does not depend on the hop or on relaying. Hop 7 is kept and pushed as 6, hop 1
        // is kept as 0 and not pushed, and hop 0 is not kept at all.
        router_->receive(6, envelope(1, c.hop), l1, 1);
        ASSERT_EQ(delivered_.size(), 1u);
        EXPECT_EQ(router_->cargo().size(), c.kept);
        if (c.kept) {
            EXPECT_EQ(router_->cargo()[0].envelope[4], c.hop - 1);
        }
        router_->tick(10);
        const auto pushed = framesOf(6, l2);
        EXPECT_EQ(pushed.size(), c.pushed ? 1u : 0u);
        if (c.pushed) {
            EXPECT_EQ(pushed[0].payload[4], c.hop - 1);
        }
        EXPECT_TRUE(framesOf(6, l1).empty());
        // A pull is answered only by a relay.
        router_->receive(8, {}, l2, 20);
        EXPECT_EQ(framesOf(4, l2).size(), c.relay ? 1u : 0u);
    }
}

TEST_F(RouterTest, DuplicatesAndBudget) {
    make();
    router_->add(l1, 0);
    router_->add(l2, 0);
    const Bytes e = envelope(1);
    router_->receive(6, e, l1, 1);
    Bytes lower = e;
    lower[4] = 3;
    // The digest leaves out the hop byte, so this copy counts as the same envelope.
    router_->receive(6, lower, l2, 1);
    EXPECT_EQ(delivered_.size(), 1u);
    // Spend l1's input budget: 300 packets.
    for (std::uint32_t i = 0; i < 299; ++i) router_->receive(6, envelope(100 + i), l1, 1);
    // The first envelope and these 299 make 300 packets. At 119 bytes each they use 35,700 of
    // 49,152 bytes, so the packets run out first.
    const std::size_t before = delivered_.size();
    const Bytes late = envelope(5000);
    router_->receive(6, late, l1, 1);
    EXPECT_EQ(delivered_.size(), before);
    // The refused envelope was not marked as seen, so it gets through once 61 s have refilled the
    // budget.
    router_->receive(6, late, l1, 62);
    EXPECT_EQ(delivered_.size(), before + 1);
}

TEST_F(RouterTest, StrikesCutALink) {
    struct Case {
        const char* name;
        int bad;
        double spacing;
        bool cut;
    } cases[] = {{"nine", 9, 1, false}, {"ten", 10, 1, true}, {"ten spread out", 10, 7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cut_.clear();
        make();
        router_->add(l1, 0);
        // Hop 8 is above the highest valid hop, 7, so each of these frames is a strike. Ten within
        // 9 s cut the link; ten spread over 63 s do not, because old strikes lapse.
        for (int i = 0; i < c.bad; ++i) router_->receive(6, envelope(1, 8), l1, 100 + i * c.spacing);
        EXPECT_EQ(!cut_.empty(), c.cut);
        EXPECT_EQ(router_->links().count(l1), c.cut ? 0u : 1u);
    }
}

TEST_F(RouterTest, PullAnswersOncePerMinuteAndRotatesInventory) {
    make();
    router_->add(l1, 0);
    router_->add(l2, 0);
    router_->add(l3, 0);
    // Hop 1: kept with hop 0 and not pushed on, so no queue holds them.
    for (std::uint32_t i = 0; i < 70; ++i) router_->receive(6, envelope(i, 1), i % 2 ? l3 : l1, 1);
    ASSERT_EQ(router_->cargo().size(), 70u);
    auto inventory = [&](std::size_t which) {
        const auto haves = framesOf(4, l2);
        return haves.at(which).payload;
    };
    router_->receive(8, {}, l2, 10);
    // One have lists at most 64 digests, so 70 items take two answers, and the second goes on with
    // the six left over.
    ASSERT_EQ(inventory(0)[0], 64);
    const Bytes first = inventory(0);
    EXPECT_EQ(Bytes(first.begin() + 1, first.begin() + 17),
              Bytes(router_->cargo()[0].hash.begin(), router_->cargo()[0].hash.end()));
    router_->receive(8, {}, l2, 69);
    EXPECT_EQ(framesOf(4, l2).size(), 1u);
    router_->receive(8, {}, l2, 70);
    ASSERT_EQ(framesOf(4, l2).size(), 2u);
    EXPECT_EQ(inventory(1)[0], 6);
    // Want index 0 and an index past the inventory's end.
    router_->receive(5, Bytes{2, 0, 0, 0, 9}, l2, 71);
    // The last inventory had six entries, so index 9 points at nothing and only index 0 is queued.
    // No tick runs in this test, so the item stays queued.
    EXPECT_EQ(router_->links().at(l2)->queue.size(), 1u);
    router_->receive(5, Bytes{1, 0, 1}, l2, 71);  // the inventory was used up
    EXPECT_EQ(router_->links().at(l2)->queue.size(), 1u);
    router_->receive(8, {}, l2, 130);
    ASSERT_EQ(framesOf(4, l2).size(), 3u);
    // A new round starts: 70 items less the queued one are 69, cut to 64.
    EXPECT_EQ(inventory(2)[0], 64);  // all again, less the queued one
    // A link is never offered the cargo it brought.
    router_->receive(8, {}, l1, 130);
    ASSERT_EQ(framesOf(4, l1).size(), 1u);
    const Bytes toL1 = framesOf(4, l1)[0].payload;
    ASSERT_EQ(toL1[0], 35);
    for (std::size_t j = 0; j < 35; ++j) {
        const auto item = std::find_if(router_->cargo().begin(), router_->cargo().end(), [&](const auto& c) {
            // Entry j starts at byte 1 + 16 * j, so entry 2 is bytes 33 to 48.
            return std::equal(c.hash.begin(), c.hash.end(), toL1.begin() + 1 + 16 * static_cast<std::ptrdiff_t>(j));
        });
        ASSERT_NE(item, router_->cargo().end());
        EXPECT_EQ(item->source, l3);
    }
}

TEST_F(RouterTest, CargoEvictionAndAge) {
    make();
    for (int i = 1; i <= 5; ++i) router_->add(MeshLinkID::of(i), 0);
    // The 65th item from one source evicts that source's oldest.
    for (std::uint32_t i = 0; i < 65; ++i) router_->receive(6, envelope(i, 3), l1, 1);
    EXPECT_EQ(router_->cargo().size(), 64u);
    // Envelope 0 was evicted, so envelope 1 leads. Its digest matches although it came with hop 3
    // and the one built here has 7.
    EXPECT_EQ(router_->cargo().front().hash, MeshNodeRouter::digest(envelope(1)));

    // Fill to 256 from four sources, l1 holding the most.
    std::uint32_t n = 1000;
    for (int s = 2; s <= 4; ++s) {
        for (int i = 0; i < 63; ++i) router_->receive(6, envelope(n++, 3), MeshLinkID::of(s), 2);
    }
    ASSERT_EQ(router_->cargo().size(), 64u + 189u);
    for (int i = 0; i < 3; ++i) router_->receive(6, envelope(n++, 3), MeshLinkID::of(5), 4000);
    EXPECT_EQ(router_->cargo().size(), 256u);
    // By t = 4000 the items of t = 1 and t = 2 are over an hour old. l1 has 64 of them and the
    // other three sources 63 each, so l1 gives up envelope 1.
    router_->receive(6, envelope(n++, 3), MeshLinkID::of(5), 4000);
    ASSERT_EQ(router_->cargo().size(), 256u);
    // Among the hour-old items, l1's oldest left.
    EXPECT_EQ(router_->cargo().front().hash, MeshNodeRouter::digest(envelope(2)));

    // Age counts from each item's own arrival and a full day ends it: the items of t = 1 leave
    // now, while those of t = 2 have one second left.
    router_->tick(1 + 86400);
    EXPECT_EQ(router_->cargo().size(), 256u - 63u);  // l1's items of t = 1
    router_->tick(4000 + 86400);
    EXPECT_TRUE(router_->cargo().empty());
}

TEST_F(RouterTest, QueuedRelayWaits) {
    for (double u : {0.0, 1.0}) {
        SCOPED_TRACE(u);
        frames_.clear();
        unit_ = u;
        make();
        router_->add(l1, 0);
        router_->add(l2, 0);
        router_->receive(6, envelope(1), l1, 10);
        // The delay is 0.02 s for a random value of 0 and 2 s for 1, counted from the receipt at t
        // = 10.
        const double ready = router_->links().at(l2)->queue.front().ready;
        EXPECT_DOUBLE_EQ(ready, u == 0.0 ? 10.02 : 12.0);
        router_->tick(ready - 0.01);
        EXPECT_TRUE(framesOf(6, l2).empty());
        router_->tick(ready);
        EXPECT_EQ(framesOf(6, l2).size(), 1u);
    }
}

TEST_F(RouterTest, EmitOwnEnvelope) {
    make();
    // With no links nothing can be sent. The failure must not mark the envelope as seen, since the
    // same one is emitted again below.
    EXPECT_FALSE(router_->emit(envelope(1, 0), 0));
    router_->add(l1, 0);
    router_->add(l2, 0);
    refuse_.insert(l2);
    EXPECT_FALSE(router_->emit(envelope(1, 9), 0));
    // One link that takes the frame is enough, and emit itself sets the hop byte to 7.
    EXPECT_TRUE(router_->emit(envelope(1, 0), 0));
    ASSERT_EQ(framesOf(6, l1).size(), 1u);
    EXPECT_EQ(framesOf(6, l1)[0].payload[4], 7);
    // A neighbour's echo is dropped as seen, and nothing is kept.
    router_->receive(6, framesOf(6, l1)[0].payload, l1, 1);
    EXPECT_TRUE(delivered_.empty());
    EXPECT_TRUE(router_->cargo().empty());
    // With every link refusing, emit answers false.
    refuse_.insert(l1);
    EXPECT_FALSE(router_->emit(envelope(2, 0), 2));
}

// Routers in a line, joined directly: each frame is handed to the
// neighbour at once.
TEST(MeshRouterLine, HopByteEndsPushingAfterSevenHops) {
    constexpr int count = 11;
    std::vector<std::unique_ptr<MeshNodeRouter>> line;
    std::vector<int> delivered(count, 0);
    double clock = 0;
    // Names a link as router `from` knows it, so its two ends differ: 3 to 4 is 304 and 4 to 3 is
    // 403.
    auto id = [](int from, int to) { return MeshLinkID::of(static_cast<std::uint64_t>(from * 100 + to)); };
    for (int i = 0; i < count; ++i) {
        line.push_back(std::make_unique<MeshNodeRouter>(
            true,
            [&line, &id, &clock, i](const MeshLinkID& link, std::uint8_t kind, const Bytes& payload) {
                // The neighbour handles the frame inside the sender's call, under its own name for
                // the link and at the current clock, which is captured by reference.
                for (int to : {i - 1, i + 1}) {
                    if (to >= 0 && to < count && link == id(i, to)) {
                        line[to]->receive(kind, payload, id(to, i), clock);
                        return true;
                    }
                }
                return false;
            },
            [] { return 0.0; }));
        line.back()->deliver = [&delivered, i](const MeshLinkID&, const Bytes&) { ++delivered[i]; };
    }
    for (int i = 0; i < count; ++i) {
        if (i > 0) line[i]->add(id(i, i - 1), 0);
        if (i + 1 < count) line[i]->add(id(i, i + 1), 0);
    }
    clock = 1;
    ASSERT_TRUE(line[0]->emit(envelope(1, 0), clock));
    // An envelope moves one router further with each tick, since even the shortest delay ends
    // after the tick that brought it. The loop stops well before the pulls at t = 300, so only
    // pushing shows.
    for (clock = 2; clock < 40; ++clock) {
        for (auto& r : line) r->tick(clock);
    }
    // Pushed with hop 7 to phone 1, …, hop 1 to phone 7, which keeps it
    // with hop 0 and pushes no further.
    for (int i = 1; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(delivered[i], i <= 7 ? 1 : 0);
    }
    EXPECT_EQ(delivered[0], 0);
    // Phone 8 pulls it at its next periodic pull and delivers it without
    // keeping it, so phone 9 never gets it.
    for (clock = 300; clock < 320; ++clock) {
        for (auto& r : line) r->tick(clock);
    }
    EXPECT_EQ(delivered[8], 1);
    EXPECT_EQ(delivered[9], 0);
    EXPECT_EQ(delivered[10], 0);
    // Phone 7 keeps it with hop 0; phone 8 keeps nothing.
    EXPECT_EQ(line[7]->cargo().size(), 1u);
    EXPECT_EQ(line[7]->cargo()[0].envelope[4], 0);
    EXPECT_TRUE(line[8]->cargo().empty());
}

TEST_F(RouterTest, DeliveryThatDestroysTheRouterStopsIt) {
    make();
    router_->add(l1, 0);
    router_->add(l2, 0);
    router_->deliver = [this](const MeshLinkID&, const Bytes&) { router_.reset(); };
    // The callback frees the router while receive is still running in it, so receive must not use
    // the object after such a delivery.
    router_->receive(6, envelope(1), l1, 1);
    EXPECT_EQ(router_, nullptr);
}

}  // namespace
}  // namespace qel
