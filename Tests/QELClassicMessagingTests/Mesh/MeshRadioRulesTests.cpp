/*
 * Drives a ClassicMeshRadio through its platform callbacks and checks the limits, timeouts and
 * pauses it applies. FakeGatt stands in for Bluetooth: the radio's calls land in its lists and
 * counters, and the fixture plays events back through the MeshGattEvents pointer the radio passed
 * to open. Time moves when a test runs the virtual loop, so timers are checked shortly before and
 * shortly after they are due. Where a finished handshake is needed, FarPhone runs the peripheral
 * session against the recorded writes, and exchange must be called again after a step that makes
 * the radio write more.
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkPieces.h"
#include "QELClassicMessaging/Mesh/Radio/ClassicMeshRadio.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"
#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace qel {
namespace {

// A platform that records the radio's calls and reports only what a test
// tells it to.
class FakeGatt final : public MeshGatt {
public:
    void open(MeshGattEvents* e) override { events = e; }
    // Once the radio closes the platform this pointer is null, so the fixture's events() must not
    // be used after that.
    void close() override { events = nullptr; }
    // Both roles share the one power value, so this fake cannot have central off while peripheral
    // is on.
    MeshGattPower centralState() const override { return power; }
    MeshGattPower peripheralState() const override { return power; }
    void scan() override { scanning = true; }
    void stopScan() override { scanning = false; }
    void connect(const MeshEndpoint& p) override { connects.push_back(p); }
    void cancel(const MeshEndpoint& p) override { cancels.push_back(p); }
    void discoverServices(const MeshEndpoint&) override {}
    void discoverCharacteristics(const MeshEndpoint&) override {}
    void subscribe(const MeshEndpoint&) override {}
    std::size_t maxWrite(const MeshEndpoint&) const override { return chunk; }
    void write(const MeshEndpoint& p, const Bytes& piece) override { writes.emplace_back(p, piece); }
    void addService() override { ++added; }
    void removeServices() override {}
    void advertise() override { ++advertised; }
    void stopAdvertising() override {}
    bool advertising() const override { return false; }
    bool notify(const MeshEndpoint& c, const Bytes& piece) override {
        // A refused piece is not recorded, so the list holds just what the platform accepted.
        if (refuseNotify) return false;
        notifications.emplace_back(c, piece);
        return true;
    }
    // Keeps the central of the batch's first write and the result code, so a batch answered once
    // leaves one entry however many writes it held.
    void respond(const MeshGattWrite& first, std::uint8_t result) override { answers.emplace_back(first.central, result); }

    MeshGattEvents* events = nullptr;
    MeshGattPower power = MeshGattPower::poweredOn;
    bool scanning = false;
    bool refuseNotify = false;
    int added = 0;
    int advertised = 0;
    std::size_t chunk = 185;
    std::vector<MeshEndpoint> connects, cancels;
    // Writes to all links share one list in call order; a reader has to filter by endpoint and
    // keep its own position.
    std::vector<std::pair<MeshEndpoint, Bytes>> writes, notifications;
    std::vector<std::pair<MeshEndpoint, std::uint8_t>> answers;
};

MeshEndpoint ep(std::uint64_t n) { return MeshEndpoint::of(n); }

class RadioRulesTest : public ::testing::Test {
protected:
    // Leaves the radio with both roles powered and its service published. start has to come first,
    // because events() dereferences the pointer that the radio hands over when it opens the
    // platform. The false given to serviceAdded reports that nothing failed.
    void SetUp() override {
        radio_ = std::make_unique<ClassicMeshRadio>(gatt_, loop_);
        radio_->start(true, true);
        events().centralStateChanged();
        events().peripheralStateChanged();
        events().serviceAdded(false);
    }
    MeshGattEvents& events() { return *gatt_.events; }
    // A central-role link whose session has started (hello written).
    void dialled(std::uint64_t n) {
        // The calls follow the order of a real connection, each one reporting the step after the
        // last. The false after the endpoint reports no error; the later flags say that what was
        // looked for is there.
        events().discovered(ep(n), -50, true);
        events().connected(ep(n));
        events().servicesDiscovered(ep(n), false, true);
        events().characteristicsDiscovered(ep(n), false, true, true);
        events().notifyStateChanged(ep(n), false, true);
    }

    MeshVirtualLoop loop_;
    FakeGatt gatt_;
    // Declared last so that it is destroyed first, while the loop and platform it refers to still
    // exist.
    std::unique_ptr<ClassicMeshRadio> radio_;
};

TEST_F(RadioRulesTest, FailedPublicationIsRetriedAfterThirtySeconds) {
    std::vector<std::string> statuses;
    // Opening the shared gatt_ a second time points its events at this radio, so the callbacks
    // below no longer reach the fixture's radio.
    ClassicMeshRadio radio(gatt_, loop_);
    radio.onStatus = [&](const std::string& text) { statuses.push_back(text); };
    radio.start(false, true);
    gatt_.events->peripheralStateChanged();
    // The fixture's radio has already used the same counters, so the checks compare against a
    // baseline, not against fixed totals.
    const int before = gatt_.added;
    gatt_.events->serviceAdded(true);
    EXPECT_EQ(statuses.back(), "Не удалось объявить устройство по Bluetooth. Повторяем попытку.");
    loop_.runFor(29.5);
    EXPECT_EQ(gatt_.added, before);
    // 29.5 s plus 1 s is 30.5 s, just past the thirty-second retry.
    loop_.runFor(1);
    EXPECT_EQ(gatt_.added, before + 1);
    const int advertisedBefore = gatt_.advertised;
    gatt_.events->serviceAdded(false);
    EXPECT_EQ(gatt_.advertised, advertisedBefore + 1);
    gatt_.events->advertisingStarted(true);
    // The failed advertisement gets the same delay: one call came from serviceAdded(false) and the
    // second comes from the retry, hence the baseline plus 2.
    loop_.runFor(30.5);
    EXPECT_EQ(gatt_.advertised, advertisedBefore + 2);
    radio.stop();
    EXPECT_EQ(statuses.back(), "Bluetooth рядом выключен");
}

// The accepted signal range is -90 to 20 with both ends included, so -91 and 21 are the first
// values refused. A missing connectable flag counts as connectable; an explicit false does not.
TEST_F(RadioRulesTest, SignalStrengthAndConnectableFlag) {
    struct Case {
        const char* name;
        int rssi;
        std::optional<bool> connectable;
        bool dialled;
    } cases[] = {
        {"-90", -90, true, true},   {"+20", 20, true, true},          {"-91", -91, true, false},
        {"+21", 21, true, false},   {"no flag", -50, std::nullopt, true}, {"not connectable", -50, false, false},
    };
    // A fresh endpoint per case keeps an existing link or a pause from hiding the effect of the
    // signal value. Three of the six cases dial, which stays below the limit of five central
    // links.
    std::uint64_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = gatt_.connects.size();
        events().discovered(ep(n), c.rssi, c.connectable);
        EXPECT_EQ(gatt_.connects.size(), before + (c.dialled ? 1 : 0));
        // Let the dial finish setting up so the next one may go.
        if (c.dialled) {
            events().connected(ep(n));
            events().servicesDiscovered(ep(n), false, true);
            events().characteristicsDiscovered(ep(n), false, true, true);
            events().notifyStateChanged(ep(n), false, true);
        }
        ++n;
    }
}

TEST_F(RadioRulesTest, OneSetUpAtATimeAndFiveCentrals) {
    events().discovered(ep(1), -50, true);
    events().discovered(ep(2), -50, true);
    EXPECT_EQ(gatt_.connects.size(), 1u);  // the first has no session yet
    events().discovered(ep(1), -50, true);
    EXPECT_EQ(gatt_.connects.size(), 1u);  // already a link for it
    events().connected(ep(1));
    events().servicesDiscovered(ep(1), false, true);
    events().characteristicsDiscovered(ep(1), false, true, true);
    events().notifyStateChanged(ep(1), false, true);
    // Endpoint 2 was passed over earlier but left no pause, so it can be dialled now. Endpoints 2
    // to 5 bring the total to five; endpoint 6 gets no connect call, and its later events refer to
    // a link that does not exist.
    for (std::uint64_t n = 2; n <= 6; ++n) dialled(n);
    EXPECT_EQ(gatt_.connects.size(), 5u);
    // Subscriptions still fill the link table up to 8.
    for (std::uint64_t n = 10; n < 14; ++n) events().subscribed(ep(n), 185);
    // Five dialled links and four subscribers would make nine, so one subscriber is not kept.
    EXPECT_EQ(radio_->peers().size(), 8u);
}

TEST_F(RadioRulesTest, ClosingPausesAndCooldownLimit) {
    struct Case {
        const char* name;
        std::function<void(MeshGattEvents&)> fail;
        double pause;
    } cases[] = {
        {"connect failed", [](MeshGattEvents& e) { e.connectFailed(ep(1)); }, 15},
        {"disconnected", [](MeshGattEvents& e) { e.disconnected(ep(1)); }, 5},
        {"no service", [](MeshGattEvents& e) { e.servicesDiscovered(ep(1), false, false); }, 60},
        {"service invalidated", [](MeshGattEvents& e) { e.servicesInvalidated(ep(1), true); }, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop does not run between this reading and the failure, so the pause must end at
        // exactly start plus its length.
        const double start = loop_.now();
        events().discovered(ep(1), -50, true);
        ASSERT_EQ(radio_->peers().size(), 1u);
        c.fail(events());
        EXPECT_TRUE(radio_->peers().empty());
        ASSERT_EQ(radio_->cooldown().count(ep(1)), 1u);
        EXPECT_DOUBLE_EQ(radio_->cooldown().at(ep(1)), start + c.pause);
        // Running out the pause lets the next case dial the same endpoint again.
        loop_.runFor(c.pause);
    }
    // 64 entries: the next pause evicts the one expiring first.
    for (std::uint64_t n = 100; n < 164; ++n) {
        events().subscribed(ep(n), 185);
        // Each link is dropped before the next central subscribes, so the first peer is the one
        // just added.
        radio_->disconnect(radio_->peers().begin()->first);
        // The small step gives every pause its own expiry. Endpoint 100 therefore expires first,
        // and the 64 entries span just 0.64 s, too little for any of them to run out.
        loop_.runFor(0.01);
    }
    ASSERT_EQ(radio_->cooldown().size(), 64u);
    events().subscribed(ep(500), 185);
    radio_->disconnect(radio_->peers().begin()->first);
    EXPECT_EQ(radio_->cooldown().size(), 64u);
    EXPECT_EQ(radio_->cooldown().count(ep(100)), 0u);
    EXPECT_EQ(radio_->cooldown().count(ep(500)), 1u);
}

// connected is never reported, so the link stays in set-up until the limit of twenty seconds drops
// it: present at 19.5 s, gone and cooling at 20.5 s.
TEST_F(RadioRulesTest, LinkWithoutSessionAfterTwentySeconds) {
    events().discovered(ep(1), -50, true);
    loop_.runFor(19.5);
    EXPECT_EQ(radio_->peers().size(), 1u);
    loop_.runFor(1);
    EXPECT_TRUE(radio_->peers().empty());
    EXPECT_EQ(radio_->cooldown().count(ep(1)), 1u);
}

TEST_F(RadioRulesTest, UnconfirmedWriteStallsOut) {
    dialled(1);
    ASSERT_EQ(gatt_.writes.size(), 1u);  // one piece of the hello in flight
    // The stall limit lies between the two checks, at 4.5 s and 5.5 s without a confirmation.
    loop_.runFor(4.5);
    EXPECT_EQ(radio_->peers().size(), 1u);
    loop_.runFor(1);
    EXPECT_TRUE(radio_->peers().empty());
}

TEST_F(RadioRulesTest, ConfirmedWritesPumpThePieces) {
    dialled(1);
    // A zero-filled buffer of 1605 bytes takes as many pieces as the hello, which is all that is
    // needed from it.
    const std::size_t pieces = MeshLinkPieces::split(Bytes(1605, 0), 0, 185).size();
    // dialled has already caused the first write, so the count starts at 1: each confirmation
    // releases one further piece.
    for (std::size_t i = 1; i < pieces; ++i) events().writeConfirmed(ep(1), false);
    EXPECT_EQ(gatt_.writes.size(), pieces);
    // The last piece is still in flight after the loop, so this confirmation is expected and
    // leaves nothing outstanding.
    events().writeConfirmed(ep(1), false);
    // A confirmation with nothing outstanding closes the link.
    events().writeConfirmed(ep(1), false);
    EXPECT_TRUE(radio_->peers().empty());
}

TEST_F(RadioRulesTest, WriteBatches) {
    events().subscribed(ep(7), 185);
    ASSERT_EQ(radio_->peers().size(), 1u);
    // A real piece, so that the refused batches below differ from the valid one in a single
    // respect.
    const Bytes good = MeshLinkPieces::split(Bytes(1605, 0), 0, 185).front();
    struct Case {
        const char* name;
        std::vector<MeshGattWrite> batch;
        std::uint8_t answer;
    } cases[] = {
        {"unknown central", {{ep(8), true, 0, good}}, MeshGatt::requestNotSupported},
        {"six bytes", {{ep(7), true, 0, Bytes(6, 0)}}, MeshGatt::requestNotSupported},
        {"offset 1", {{ep(7), true, 1, good}}, MeshGatt::requestNotSupported},
        {"other central inside", {{ep(7), true, 0, good}, {ep(8), true, 0, good}}, MeshGatt::requestNotSupported},
        {"not rx", {{ep(7), false, 0, good}}, MeshGatt::requestNotSupported},
        {"valid", {{ep(7), true, 0, good}}, MeshGatt::success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gatt_.answers.clear();
        events().writesReceived(c.batch);
        ASSERT_EQ(gatt_.answers.size(), 1u);
        EXPECT_EQ(gatt_.answers[0].second, c.answer);
    }
}

TEST_F(RadioRulesTest, FullNotificationQueue) {
    for (bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "ready again" : "stays full");
        gatt_.refuseNotify = true;
        gatt_.notifications.clear();
        // The first pass ends with a disconnect, which puts endpoint 7 on a pause, so the second
        // pass uses another one.
        events().subscribed(ep(ready ? 7 : 8), 185);
        // The central's hello makes the peripheral answer; the answer waits.
        MeshLinkSession central(true, 0x0b, 185, loop_.now());
        for (const Bytes& p : MeshLinkPieces::split(central.start()[0].bytes, 0, 185)) {
            events().writesReceived({{ep(ready ? 7 : 8), true, 0, p}});
        }
        ASSERT_EQ(radio_->peers().size(), 1u);
        EXPECT_GT(radio_->peers().begin()->second->queuedBytes, 0u);
        loop_.runFor(4.5);
        ASSERT_EQ(radio_->peers().size(), 1u);
        if (ready) {
            // Must be cleared before readyToUpdate, or the radio's next attempt would be refused
            // again and the queue would stay full.
            gatt_.refuseNotify = false;
            events().readyToUpdate();
            EXPECT_EQ(radio_->peers().begin()->second->queuedBytes, 0u);
            EXPECT_FALSE(gatt_.notifications.empty());
            radio_->disconnect(radio_->peers().begin()->first);
        } else {
            // 5.5 s without an accepted notification is past the stall limit, so the link is
            // closed.
            loop_.runFor(1);
            EXPECT_TRUE(radio_->peers().empty());
        }
    }
}

// The other phone of a central-role link, driven by hand: it reads the
// radio's writes and answers with notifications.
struct FarPhone {
    MeshEndpoint endpoint;
    MeshLinkSession session;
    // Position in the shared write list. Each far phone has its own, so two of them can read the
    // same list independently.
    std::size_t read = 0;
    std::uint16_t lid = 0;
    // Messages held back instead of sent, counted from the first.
    std::set<std::size_t> withheld;
    std::size_t sentMessages = 0;
    // The bodies of the duplicate proofs the radio sent this phone.
    std::vector<Bytes> proofs;

    FarPhone(MeshEndpoint e, double now) : endpoint(e), session(false, 0x0b, 185, now) {}

    // Repeats until a pass finds no further write for this endpoint, since both a confirmation and
    // an answer can make the radio write again.
    void exchange(FakeGatt& gatt, MeshGattEvents& events, double now) {
        for (bool moved = true; moved;) {
            moved = false;
            for (; read < gatt.writes.size(); ++read) {
                if (gatt.writes[read].first != endpoint) continue;
                // Copied because confirming the write may append to the list and move its storage.
                const Bytes piece = gatt.writes[read].second;
                // The break below skips the loop's own increment, so the position is advanced
                // here; otherwise the same piece would be read twice.
                ++read;
                events.writeConfirmed(endpoint, false);
                answer(session.receive(piece, now), events, now);
                moved = true;
                break;
            }
        }
    }
    void answer(const MeshLinkEvents& out, MeshGattEvents& events, double) {
        for (const auto& e : out) {
            if (e.type == MeshLinkEvent::Type::duplicateProof) proofs.push_back(e.bytes);
            if (e.type != MeshLinkEvent::Type::write) continue;
            // The counter advances for withheld messages too, so an index refers to what the
            // session produced. With {1}, message 0 goes out and message 1 is dropped.
            if (withheld.count(sentMessages++)) continue;
            for (const Bytes& p : MeshLinkPieces::split(e.bytes, lid++, 185)) events.txUpdated(endpoint, false, p);
        }
    }
    // Seals a frame the session would not send itself.
    void sendRaw(std::uint8_t kind, const Bytes& body, MeshGattEvents& events) {
        // The far phone is the peripheral, so it seals with the p2c key. Advancing the session's
        // own counter keeps later frames in sequence. The cipher must exist, so exchange has to
        // have run first.
        const Bytes frame = MeshLinkCipher::seal(kind, body, session.cipher()->p2c.view(), session.tx++);
        for (const Bytes& p : MeshLinkPieces::split(frame, lid++, 185)) events.txUpdated(endpoint, false, p);
    }
};

// The duplicate proof of a nonce: the first 16 bytes of plain HMAC-SHA256
// under the link's duplicate key over the nonce.
Bytes duplicateProof(ByteView dup, ByteView nonce) {
    Bytes proof = test::plainHmac(dup, nonce);
    proof.resize(16);
    return proof;
}

TEST_F(RadioRulesTest, ANewLinksNonceIsProvedOnTheOtherLinks) {
    FarPhone one(ep(1), loop_.now()), two(ep(2), loop_.now());
    dialled(1);
    one.exchange(gatt_, events(), loop_.now());
    EXPECT_TRUE(one.proofs.empty());
    dialled(2);
    two.exchange(gatt_, events(), loop_.now());
    // The proof is written on link 1 as a result of link 2's handshake, so phone one has to read
    // again to see it.
    one.exchange(gatt_, events(), loop_.now());
    // Link 2's nonce arrived: link 1 carries its proof, under link 1's key.
    ASSERT_EQ(one.proofs.size(), 1u);
    EXPECT_EQ(one.proofs[0], duplicateProof(one.session.cipher()->dup.view(), two.session.localNonce()));
    EXPECT_TRUE(two.proofs.empty());
}

TEST_F(RadioRulesTest, DuplicateProofClosesTheSmallerOrder) {
    std::vector<MeshLinkID> closed;
    radio_->onClose = [&](const MeshLinkID& id) { closed.push_back(id); };
    FarPhone one(ep(1), loop_.now()), two(ep(2), loop_.now());
    dialled(1);
    one.exchange(gatt_, events(), loop_.now());
    dialled(2);
    two.exchange(gatt_, events(), loop_.now());
    ASSERT_EQ(radio_->peers().size(), 2u);
    // These shared pointers keep both peers readable after one has been closed and removed from
    // the radio.
    std::shared_ptr<ClassicMeshRadio::Peer> l1, l2;
    for (const auto& [id, peer] : radio_->peers()) (peer->endpoint == ep(1) ? l1 : l2) = peer;
    ASSERT_TRUE(l1->published && l2->published);
    // Far phone one claims, on link 1, to hold link 2's nonce as well.
    const Bytes proof = duplicateProof(one.session.cipher()->dup.view(), l2->link->localNonce());
    one.sendRaw(10, proof, events());
    const MeshLinkID smaller = *l1->link->duplicateOrder() < *l2->link->duplicateOrder() ? l1->id : l2->id;
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], smaller);
    EXPECT_DOUBLE_EQ(radio_->cooldown().at(smaller == l1->id ? ep(1) : ep(2)), loop_.now() + 90);
    // Both orders were known, so the pair was settled at once and nothing is left waiting.
    EXPECT_TRUE(radio_->duplicates().empty());
}

TEST_F(RadioRulesTest, DuplicateWithoutAnOrderWaitsTwoSeconds) {
    FarPhone one(ep(1), loop_.now()), two(ep(2), loop_.now());
    dialled(1);
    one.exchange(gatt_, events(), loop_.now());
    two.withheld = {1};  // its nonce frame never comes
    dialled(2);
    two.exchange(gatt_, events(), loop_.now());
    std::shared_ptr<ClassicMeshRadio::Peer> l1, l2;
    for (const auto& [id, peer] : radio_->peers()) (peer->endpoint == ep(1) ? l1 : l2) = peer;
    // Link 2 has keys but no order, as that needs the nonce that was withheld, so the radio cannot
    // yet choose which link to close.
    ASSERT_TRUE(l1 && l2 && l2->link->cipher() && !l2->link->duplicateOrder());
    const Bytes proof = duplicateProof(one.session.cipher()->dup.view(), l2->link->localNonce());
    one.sendRaw(10, proof, events());
    ASSERT_EQ(radio_->duplicates().size(), 1u);
    const double deadline = radio_->duplicates().begin()->second;
    EXPECT_DOUBLE_EQ(deadline, loop_.now() + 2);
    // A second proof keeps the deadline.
    loop_.runFor(0.5);
    one.sendRaw(10, proof, events());
    EXPECT_DOUBLE_EQ(radio_->duplicates().begin()->second, deadline);
    // The checks fall at 1.5 s and 2.5 s after the first proof, either side of the deadline. Both
    // are well short of the stall limit, so the deadline is what closes link 2.
    loop_.runFor(1);
    EXPECT_EQ(radio_->peers().size(), 2u);
    loop_.runFor(1);
    EXPECT_EQ(radio_->peers().size(), 1u);
    EXPECT_EQ(radio_->peers().begin()->second, l1);
    // A proof naming no nonce of this phone marks nothing.
    one.sendRaw(10, Bytes(16, 9), events());
    EXPECT_TRUE(radio_->duplicates().empty());
}

TEST_F(RadioRulesTest, SendQueueLimit) {
    FarPhone one(ep(1), loop_.now());
    dialled(1);
    one.exchange(gatt_, events(), loop_.now());
    // Copied, because the overflow removes the map entry it came from.
    const MeshLinkID id = radio_->peers().begin()->first;
    // Nothing is confirmed from here on, so the pieces pile up.
    const std::size_t perEnvelope = 3127 + 16 + 1;  // sealed cargo frame
    // The bound of 100 in the loop ends the test even if send were never to refuse.
    std::size_t accepted = 0;
    while (radio_->send(id, 6, Bytes(3127, 0)) && accepted < 100) ++accepted;
    EXPECT_EQ(radio_->peers().count(id), 0u);  // the overflow closed the link
    EXPECT_GT(accepted, 0u);
    // Each accepted envelope accounts for 3144 bytes; the refused one is not counted, so the total
    // has to fit the limit.
    EXPECT_LE(accepted * perEnvelope, ClassicMeshRadio::maxQueuedBytes);
}

}  // namespace
}  // namespace qel
