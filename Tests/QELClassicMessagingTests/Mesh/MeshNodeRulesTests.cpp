// The node's rules on a substitute radio: one contact is paired in advance
// and the test holds the contact's own record, so it seals what the contact
// sends and opens what the node answers; a pairing is run against an
// exchange the test drives by hand.
#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairRecord.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairSecrets.h"
#include "QELClassicMessaging/Mesh/Node/MeshNode.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

// The radio as the node holds it: every frame the node sends is kept, and
// `takes` says whether the radio accepts it.
class SubstituteRadio final : public MeshNodeTransport {
public:
    // One sent frame as it was handed over. Tests pick frames out by `link` and `kind`; `body` is
    // kept whole so that it can be compared or opened later.
    struct Frame {
        MeshLinkID link;
        std::uint8_t kind = 0;
        Bytes body;
    };
    void start(bool, bool) override {}
    // Notes how many frames came before the stop, so a test can tell a farewell sent in time
    // (count 1) from one sent too late (count 0).
    void stop() override { stoppedAt = sent.size(); }
    bool send(const MeshLinkID& link, std::uint8_t kind, const Bytes& body) override {
        // The frame is recorded before the answer is given, so a refused frame still shows up in
        // `sent`. Tests that set `takes` to false rely on this to see what the node tried to send.
        sent.push_back({link, kind, body});
        return takes;
    }
    // Only noted: the substitute does not call the node's close callback in return. A test that
    // wants a link gone calls `onClose` itself.
    void disconnect(const MeshLinkID& link) override { closed.push_back(link); }

    // The envelopes sent since the last call, each once (an envelope goes
    // out on every link).
    std::vector<Bytes> takeCargo() {
        std::vector<Bytes> out;
        for (const Frame& f : sent) {
            // Kind 6 carries an envelope. Two equal bodies count as one, so a text sent over both
            // links of the fixture comes back as a single entry, in the order of first sending.
            if (f.kind == 6 && std::find(out.begin(), out.end(), f.body) == out.end()) out.push_back(f.body);
        }
        // Emptying the list drops the frames of other kinds too, so a test that wants both must
        // read them with `on` first.
        sent.clear();
        return out;
    }

    // The bodies of the frames of one kind sent on one link.
    std::vector<Bytes> on(const MeshLinkID& link, std::uint8_t kind) const {
        // Unlike `takeCargo`, this keeps repeats and leaves `sent` as it was, so a frame sent
        // twice shows as two entries and the same question can be asked again.
        std::vector<Bytes> out;
        for (const Frame& f : sent) {
            if (f.link == link && f.kind == kind) out.push_back(f.body);
        }
        return out;
    }

    std::vector<Frame> sent;
    std::vector<MeshLinkID> closed;
    bool takes = true;
    // How many frames had been sent when the radio was stopped.
    std::optional<std::size_t> stoppedAt;
};

// What the store was asked, and whether it answers every save with "full".
struct SaveProbe {
    // Counts attempts, including those that end in an error.
    int saves = 0;
    bool full = false;
};

// A store in memory that the test can look into.
class HeldStore final : public MeshNodeStorage {
public:
    HeldStore(std::shared_ptr<MeshNodeState> held, SaveProbe& probe) : held_(std::move(held)), probe_(probe) {}
    // Hands out a copy, so what the node changes in memory reaches `held_` only through `save`.
    // That lets tests tell saved state from working state.
    MeshNodeState load() override { return held_->copy(); }
    void save(const MeshNodeState& state) override {
        // Counted before the possible throw, so a refused save is visible as an attempt while
        // `*held_` stays untouched.
        ++probe_.saves;
        if (probe_.full) throw MeshNodeError(MeshNodeError::Code::full);
        *held_ = state.copy();
    }

private:
    // Shared with the fixture: each store the factory makes works on the same state, so a node
    // started again finds what was saved before, and the test can read it directly.
    std::shared_ptr<MeshNodeState> held_;
    SaveProbe& probe_;
};

// The key of the paired contact in `pairs`, also the identifier passed to the node's `send`.
constexpr const char* contactID = "b-id";
// The start of a 900-second window, plus a little.
constexpr double wall0 = 900.0 * 2'000'000 + 10;

// A started node with one paired contact and two open links. The test plays the contact through
// `contact`, the network through `radio`, and time through `loop` and `wall`, which move
// independently of each other.
class ReceivingNode {
public:
    // `tweak` changes the stored state after the pair is in place and before the node is built, so
    // the node starts from the altered state.
    explicit ReceivingNode(const std::function<void(MeshNodeState&)>& tweak = {}) {
        Bytes raw = MeshBytes::random(64);
        const Secret secret = Secret::consume(raw);
        // Both records below are built from this one set of keys and differ in the last flag, true
        // for the node's side and false for the contact's. That makes them the two ends of one
        // pair: what one seals, the other opens.
        const MeshPairKeys keys(secret, Bytes(16, 1), 1, Bytes(32, 0xa), Bytes(32, 0xb), Bytes(1648, 1),
                                Bytes(1632, 2));
        held->identity = test::sharedIdentity(0).copy();
        held->pairs.emplace(contactID, MeshPairRecord(Bytes(32, 0xb), contactID, "Борис", 1, keys, true));
        // The contact's view of the pair: it names the node's side (0xa), while the node's record
        // names the contact's side (0xb).
        contact = MeshPairRecord(Bytes(32, 0xa), "a-id", "Аня", 1, keys, false);
        if (tweak) tweak(*held);
        node = std::make_unique<MeshNode>(
            radio, loop,
            [this](const std::string&) -> std::unique_ptr<MeshNodeStorage> {
                return std::make_unique<HeldStore>(held, probe);
            },
            [this] { return wall; }, [] { return 0.5; });
        // Has to come before the links are opened, since the callbacks that `open` and `arrive`
        // use belong to a start of the node.
        node->start("scope", "Аня", false);
        open(link1);
        open(link2);
        // Drops whatever the start and the two openings caused, so each test counts only frames of
        // its own making.
        radio.sent.clear();
    }

    // The default 0x0b holds the bit 0x08, which 0x03 lacks. Links opened with 0x03 in the tests
    // below still carry envelopes but take no part in pairing.
    void open(const MeshLinkID& link, std::uint8_t caps = 0x0b) { radio.onOpen(link, true, caps); }
    std::uint32_t wall32() const { return static_cast<std::uint32_t>(wall); }

    // A text the contact seals with its clock at `senderWall`.
    Bytes text(const Bytes& id, const std::string& body, std::uint32_t at, std::optional<double> senderWall = {}) {
        // Two times go in: `at` is the message's own time, and the last argument is the clock the
        // envelope is sealed under. Keeping them apart lets a test shift the sender's window
        // without changing the message. Kind 1 is a text.
        return contact.seal(1, id, bytesOf(body), at, static_cast<std::uint32_t>(senderWall.value_or(wall)));
    }
    // Kind 2 with payload 0x01 reports `id` as delivered; the node's own delivery receipts have
    // the same form.
    Bytes receipt(const Bytes& id) { return contact.seal(2, id, Bytes{0x01}, wall32(), wall32()); }
    void arrive(const Bytes& envelope, const MeshLinkID& link) { radio.onFrame(link, 6, envelope); }

    // What the node sent that the contact opens: its receipts' identifiers.
    std::vector<Bytes> heardReceipts() {
        std::vector<Bytes> ids;
        for (const Bytes& e : radio.takeCargo()) {
            // Opening moves the contact's record on, as on a real phone. The cargo is taken off
            // the radio at the same time, so each call covers only what was sent since the
            // previous one.
            const MeshOpened opened = contact.open(e, wall32());
            EXPECT_EQ(opened.kind, 2);
            EXPECT_EQ(opened.payload, Bytes{0x01});
            ids.push_back(opened.id);
        }
        return ids;
    }
    // Reads the saved record, not the node's memory, so it moves only when the node has stored its
    // progress.
    std::uint32_t storedInCounter() const { return held->pairs.at(contactID).inCounter; }

    const MeshLinkID link1 = MeshLinkID::of(1);
    const MeshLinkID link2 = MeshLinkID::of(2);
    // Moves only when a test changes it; running the loop leaves it where it is. Expiry dates are
    // tested by adding to `wall`, timers by running `loop`.
    double wall = wall0;
    MeshVirtualLoop loop;
    SubstituteRadio radio;
    std::shared_ptr<MeshNodeState> held = std::make_shared<MeshNodeState>();
    SaveProbe probe;
    MeshPairRecord contact;
    // Declared last and so destroyed first: the node holds on to the radio and the loop, and its
    // callbacks reach `held`, `probe` and `wall` through the fixture.
    std::unique_ptr<MeshNode> node;
};

TEST(MeshReceiving, RecipientTagsCoverAHundredWindowsBackAndFourAhead) {
    struct Case {
        const char* name;
        int windows;  // the sender's window minus the node's
        bool taken;
    } cases[] = {{"same window", 0, true},       {"100 back", -100, true}, {"101 back", -101, false},
                 {"4 ahead", 4, true},           {"5 ahead", 5, false}};
    ReceivingNode n;
    // How many texts should have been taken so far. A refused envelope must leave the count where
    // it was.
    std::size_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes id = MeshBytes::random(16);
        // Only the sealing clock is shifted. For -100 windows it stands 90,000 seconds behind the
        // node and the text is taken; for -101 it is 90,900 behind and the text is not. The
        // message's own time stays at the node's clock in each case.
        n.arrive(n.text(id, "hi", n.wall32(), n.wall + 900.0 * c.windows), n.link1);
        if (c.taken) ++stored;
        ASSERT_EQ(n.node->messages().size(), stored);
        if (c.taken) {
            EXPECT_EQ(n.node->messages().back().wireID, id);
        }
    }
    // The refused envelopes are dropped silently: the status still shows the ordinary search.
    EXPECT_EQ(n.node->status(), "Поиск устройств QEL…");
}

TEST(MeshReceiving, ARepeatIsStoredOnceAndAnsweredAgainWhileOtherContentUnderItsIdentifierIsDropped) {
    ReceivingNode n;
    const Bytes id = MeshBytes::random(16);
    // Fixed once, because a resend counts as the same message only if identifier, text and time
    // all agree.
    const std::uint32_t at = n.wall32() - 30;
    n.arrive(n.text(id, "привет", at), n.link1);
    ASSERT_EQ(n.node->messages().size(), 1u);
    EXPECT_EQ(n.node->messages()[0].text, "привет");
    EXPECT_FALSE(n.node->messages()[0].outgoing);
    // Receipts are not sent on arrival but after a short delay; three seconds of loop time are
    // enough for it.
    n.loop.runFor(3);
    EXPECT_EQ(n.heardReceipts(), std::vector<Bytes>{id});

    // The contact's resend: a new envelope for the same message.
    n.arrive(n.text(id, "привет", at), n.link2);
    EXPECT_EQ(n.node->messages().size(), 1u);
    n.loop.runFor(3);
    // The contact resends because it heard no receipt, so the repeat has to be answered again
    // although nothing new is stored.
    EXPECT_EQ(n.heardReceipts(), std::vector<Bytes>{id});

    // Each case keeps the identifier and changes one thing, the text or the time by a single
    // second.
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t at;
    } conflicts[] = {{"other text", "пока", at}, {"other time", "привет", at + 1}};
    for (const auto& c : conflicts) {
        SCOPED_TRACE(c.name);
        const std::uint32_t progress = n.storedInCounter();
        n.arrive(n.text(id, c.text, c.at), n.link1);
        EXPECT_EQ(n.node->messages().size(), 1u);
        EXPECT_EQ(n.node->messages()[0].text, "привет");
        // The dropped envelope opened correctly, yet it leaves no trace in the saved counter, and
        // below no receipt goes out for it.
        EXPECT_EQ(n.storedInCounter(), progress);
        n.loop.runFor(3);
        EXPECT_TRUE(n.heardReceipts().empty());
    }
}

TEST(MeshReceiving, ADeliveryReceiptMarksTheSentTextDeliveredEvenAfterItExpired) {
    ReceivingNode n;
    n.node->send(contactID, "ответ");
    const std::vector<Bytes> sent = n.radio.takeCargo();
    ASSERT_EQ(sent.size(), 1u);
    // The test never learns the identifier from `send`, so it opens the text as the contact and
    // takes the identifier from there.
    const MeshOpened text = n.contact.open(sent[0], n.wall32());
    ASSERT_EQ(text.kind, 1);

    // Seven days without a receipt: the node gives the text up.
    n.wall += 604800;
    n.loop.runFor(1);
    ASSERT_EQ(n.node->messages().size(), 1u);
    ASSERT_TRUE(n.node->messages()[0].expired);

    // A receipt for something never sent changes no message, yet the
    // contact's progress is kept.
    const std::uint32_t progress = n.storedInCounter();
    n.arrive(n.receipt(MeshBytes::random(16)), n.link1);
    EXPECT_FALSE(n.node->messages()[0].delivered);
    EXPECT_TRUE(n.node->messages()[0].expired);
    // One envelope opened, one counter further, even though its receipt matched no message.
    EXPECT_EQ(n.storedInCounter(), progress + 1);

    n.arrive(n.receipt(text.id), n.link1);
    EXPECT_TRUE(n.node->messages()[0].delivered);
    EXPECT_FALSE(n.node->messages()[0].expired);
    // The mark is in the saved state too, so it would outlast a restart.
    EXPECT_TRUE(n.held->messages[0].delivered);
    // Receipts are not answered.
    n.loop.runFor(3);
    EXPECT_TRUE(n.radio.takeCargo().empty());
}

// Faults are counted per contact and link within a sliding minute, and a block ends by itself
// after five minutes.
TEST(MeshReceiving, ThreeAuthenticationFaultsWithinAMinuteBlockTheContactOnThatLinkOnly) {
    struct Case {
        const char* name;
        std::vector<int> links;  // 1 or 2, per damaged envelope
        double gap;              // seconds between them
        bool blocked;            // on link 1 afterwards
    } cases[] = {
        {"three within a minute", {1, 1, 1}, 10, true},
        {"a minute apart", {1, 1, 1}, 60, false},
        {"over two links", {1, 2, 1}, 10, false},
        {"two", {1, 1}, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceivingNode n;
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            // No wait before the first envelope, so with a gap of 10 the faults fall at 0, 10 and
            // 20 seconds, all inside one minute; with 60 they fall at 0, 60 and 120 and never
            // gather three.
            if (i > 0) n.loop.runFor(c.gap);
            // An authentic header over a broken body.
            Bytes damaged = n.text(MeshBytes::random(16), "x", n.wall32());
            // Flipping a bit of the last byte leaves the header intact, so the node can still tell
            // whose envelope it is and count the fault against that contact.
            damaged.back() ^= 0x01;
            n.arrive(damaged, c.links[i] == 1 ? n.link1 : n.link2);
        }
        ASSERT_TRUE(n.node->messages().empty());
        // Sealed once and delivered up to three times below. The blocked deliveries must not mark
        // it as seen, or the last one would be turned away as a repeat.
        const Bytes good = n.text(MeshBytes::random(16), "дошло", n.wall32());
        n.arrive(good, n.link1);
        EXPECT_EQ(n.node->messages().size(), c.blocked ? 0u : 1u);
        if (!c.blocked) continue;
        // Another link still brings the contact's envelopes.
        const Bytes other = n.text(MeshBytes::random(16), "другим путём", n.wall32());
        n.arrive(other, n.link2);
        EXPECT_EQ(n.node->messages().size(), 1u);
        // Five minutes on, the link carries the contact again.
        n.loop.runFor(299);
        n.arrive(good, n.link1);
        EXPECT_EQ(n.node->messages().size(), 1u);
        n.loop.runFor(2);
        n.arrive(good, n.link1);
        // The second message is `good` itself, opened although `other`, sealed after it, was
        // opened before.
        EXPECT_EQ(n.node->messages().size(), 2u);
    }
}

TEST(MeshReceiving, ReceiptsLeaveSixteenADrainAndARefusedOneIsOfferedAgainUnchanged) {
    {
        ReceivingNode n;
        // All twenty arrive at the same loop time and the delay is drawn as 0.5 each time, so they
        // fall due together and the limit for one drain comes into play.
        for (int i = 0; i < 20; ++i) n.arrive(n.text(MeshBytes::random(16), "m", n.wall32()), n.link1);
        ASSERT_EQ(n.node->receipts().size(), 20u);
        const double due = n.node->receipts().begin()->second.due;
        n.loop.runUntil(due);
        // 16 of the 20 leave in the first drain; the remaining 4 stay queued and follow within
        // half a second.
        EXPECT_EQ(n.heardReceipts().size(), 16u);
        EXPECT_EQ(n.node->receipts().size(), 4u);
        n.loop.runFor(0.5);
        EXPECT_EQ(n.heardReceipts().size(), 4u);
        EXPECT_TRUE(n.node->receipts().empty());
    }
    {
        ReceivingNode n;
        const Bytes id = MeshBytes::random(16);
        n.arrive(n.text(id, "m", n.wall32()), n.link1);
        // Set after the text has arrived and before its receipt falls due, so the first offer is
        // the one refused.
        n.radio.takes = false;
        n.loop.runFor(3);
        const std::vector<Bytes> first = n.radio.takeCargo();
        ASSERT_FALSE(first.empty());
        // The counter after the receipt was sealed. If a retry sealed it anew, this would grow and
        // the bytes would differ.
        const std::uint32_t sealed = n.held->pairs.at(contactID).outCounter;
        // Five seconds later the same bytes again, with no counter spent.
        n.loop.runFor(5);
        const std::vector<Bytes> again = n.radio.takeCargo();
        ASSERT_FALSE(again.empty());
        for (const Bytes& e : again) EXPECT_EQ(e, first.front());
        EXPECT_EQ(n.held->pairs.at(contactID).outCounter, sealed);
        n.radio.takes = true;
        n.loop.runFor(5);
        EXPECT_EQ(n.heardReceipts(), std::vector<Bytes>{id});
        // Once the radio has taken the receipt it is forgotten: twenty more seconds bring no
        // further offer.
        n.loop.runFor(20);
        EXPECT_TRUE(n.radio.takeCargo().empty());
        EXPECT_TRUE(n.node->receipts().empty());
    }
}

TEST(MeshReceiving, AContactFarAheadOrBehindIsAskedToResynchroniseAtMostOnceAMinute) {
    ReceivingNode n;
    // What the contact hears: (what, identifier) of each receipt.
    auto heard = [&] {
        std::vector<std::pair<Bytes, Bytes>> out;
        for (const Bytes& e : n.radio.takeCargo()) {
            const MeshOpened opened = n.contact.open(e, n.wall32());
            out.emplace_back(opened.payload, opened.id);
        }
        return out;
    };
    const Bytes zero(16, 0);
    std::vector<Bytes> early;
    // These are sealed but not delivered, which moves the contact's counter on by 300 before the
    // node hears anything.
    for (int i = 0; i < 300; ++i) early.push_back(n.text(MeshBytes::random(16), "старое", n.wall32()));
    // 300 counters ahead: a large gap.
    const Bytes id = MeshBytes::random(16);
    n.arrive(n.text(id, "далеко", n.wall32()), n.link1);
    ASSERT_EQ(n.node->messages().size(), 1u);
    n.loop.runFor(3);
    std::vector<std::pair<Bytes, Bytes>> receipts = heard();
    // The order in which the two receipts leave is not part of the rule, so they are sorted; 0x01
    // then comes before 0x03.
    std::sort(receipts.begin(), receipts.end());
    // The far text is both confirmed under its own identifier and followed by a request to
    // resynchronise, payload 0x03 with an identifier of sixteen zero bytes.
    EXPECT_EQ(receipts, (std::vector<std::pair<Bytes, Bytes>>{{Bytes{0x01}, id}, {Bytes{0x03}, zero}}));

    // An early envelope whose key is long gone: within the minute no second
    // request, after it one.
    n.arrive(early[0], n.link1);
    n.loop.runFor(3);
    EXPECT_TRUE(heard().empty());
    // With the three seconds on either side, more than a minute has passed since the first
    // request, so the next envelope that cannot be opened may cause another.
    n.loop.runFor(60);
    n.arrive(early[1], n.link1);
    n.loop.runFor(3);
    EXPECT_EQ(heard(), (std::vector<std::pair<Bytes, Bytes>>{{Bytes{0x03}, zero}}));
    // The envelope's identifier is kept: its record no longer wants a resync.
    EXPECT_FALSE(n.held->pairs.at(contactID).resyncWanted(early[1]));
    // The one next to it never arrived, so its record still asks for a resync. This shows that the
    // mark belongs to the single envelope.
    EXPECT_TRUE(n.held->pairs.at(contactID).resyncWanted(early[2]));
    // Early envelopes whose keys are kept open as usual.
    n.arrive(early[299], n.link1);
    EXPECT_EQ(n.node->messages().size(), 2u);
}

TEST(MeshReceiving, AfterARePairingBothGenerationsOpenAndEachIsAnsweredUnderItsOwn) {
    Bytes raw = MeshBytes::random(64);
    const Secret secret = Secret::consume(raw);
    const MeshPairKeys keys(secret, Bytes(16, 2), 2, Bytes(32, 0xa), Bytes(32, 0xb), Bytes(1648, 3), Bytes(1632, 4));
    // The earlier record stays valid for another day.
    ReceivingNode n([&](MeshNodeState& state) {
        // Moved out before the erase, which would destroy it. The erase itself is needed because
        // `emplace` leaves an existing entry as it is.
        MeshPairRecord earlier = std::move(state.pairs.at(contactID));
        state.pairs.erase(contactID);
        state.pairs.emplace(contactID, MeshPairRecord(Bytes(32, 0xb), contactID, "Борис", 2, keys, true));
        state.earlier[contactID].push_back({std::move(earlier), wall0 + 86400});
    });
    // The contact's side of the second generation. `n.contact` keeps the first, so the test can
    // speak under either.
    MeshPairRecord renewed(Bytes(32, 0xa), "a-id", "Аня", 2, keys, false);
    auto answeredBy = [&](MeshPairRecord& record) {
        std::vector<Bytes> ids;
        // The receipt has to open with the record passed in, so a text answered under the wrong
        // generation would not give the expected identifier.
        for (const Bytes& e : n.radio.takeCargo()) ids.push_back(record.open(e, n.wall32()).id);
        return ids;
    };

    const Bytes oldID = MeshBytes::random(16);
    n.arrive(n.text(oldID, "по старому ключу", n.wall32()), n.link1);
    ASSERT_EQ(n.node->messages().size(), 1u);
    n.loop.runFor(3);
    EXPECT_EQ(answeredBy(n.contact), std::vector<Bytes>{oldID});

    const Bytes newID = MeshBytes::random(16);
    n.arrive(renewed.seal(1, newID, bytesOf("по новому"), n.wall32(), n.wall32()), n.link1);
    ASSERT_EQ(n.node->messages().size(), 2u);
    n.loop.runFor(3);
    EXPECT_EQ(answeredBy(renewed), std::vector<Bytes>{newID});

    // Once the earlier record has run out, its envelopes are no longer taken.
    n.wall += 86400;
    n.arrive(n.text(MeshBytes::random(16), "поздно", n.wall32()), n.link1);
    EXPECT_EQ(n.node->messages().size(), 2u);
}

// Node events.

TEST(MeshNodeEvents, PairingFramesComeOnlyFromNeighboursThatPairWhileTheirEnvelopesStillCount) {
    ReceivingNode n;
    const MeshLinkID plain = MeshLinkID::of(3);
    n.open(plain, 0x03);
    // Kind 16 announces an invitation, its code in two bytes with the high one first: 0x002a is
    // 42, shown as "0042". From this neighbour it is ignored without even an abort (kind 24).
    n.radio.onFrame(plain, 16, Bytes{0x00, 0x2a});
    EXPECT_TRUE(n.node->invitations().empty());
    EXPECT_TRUE(n.radio.on(plain, 24).empty());
    n.arrive(n.text(MeshBytes::random(16), "через соседа", n.wall32()), plain);
    EXPECT_EQ(n.node->messages().size(), 1u);
    n.radio.onFrame(n.link1, 16, Bytes{0x00, 0x2a});
    EXPECT_EQ(n.node->invitations(), std::vector<std::string>{"0042"});
    // A link the node never saw open brings nothing.
    n.arrive(n.text(MeshBytes::random(16), "чужой", n.wall32()), MeshLinkID::of(9));
    EXPECT_EQ(n.node->messages().size(), 1u);
}

TEST(MeshNodeEvents, PeersAreListedByNameThenIdentifier) {
    ReceivingNode n([](MeshNodeState& state) {
        // A copy: clearing the pairs frees the record it is made from.
        const MeshPairRecord model = state.pairs.at(contactID).copy();
        state.pairs.clear();
        // Inserted in neither name nor identifier order. The two contacts named "a" make the
        // identifier decide between them.
        for (const auto& [id, name] : {std::pair{"2", "b"}, std::pair{"9", "a"}, std::pair{"1", "a"}}) {
            MeshPairRecord record = model.copy();
            // The record carries its identifier as well as being filed under it, so both are
            // changed together.
            record.legacyID = id;
            record.name = name;
            state.pairs.emplace(id, std::move(record));
        }
    });
    std::vector<std::pair<std::string, std::string>> shown;
    for (const MeshNodePeer& p : n.node->peers()) shown.emplace_back(p.name, p.id);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"a", "9"}, {"b", "2"}}));
}

TEST(MeshNodeEvents, AnotherStartLeavesTheCallbacksOfTheFirstWithoutEffect) {
    ReceivingNode n;
    // Copies of the callbacks, taken because the second start replaces those on the radio.
    const auto firstOpen = n.radio.onOpen;
    const auto firstFrame = n.radio.onFrame;
    n.node->start("scope", "Аня", false);
    // The second start forgets the open links, although no close was reported for them.
    EXPECT_EQ(n.node->neighbors(), 0);
    firstOpen(n.link1, true, 0x0b);
    EXPECT_EQ(n.node->neighbors(), 0);
    n.open(n.link1);
    EXPECT_EQ(n.node->neighbors(), 1);
    // The link is open again by now, so only the outdated callback can be the reason the text is
    // dropped.
    firstFrame(n.link1, 6, n.text(MeshBytes::random(16), "старый", n.wall32()));
    EXPECT_TRUE(n.node->messages().empty());
    n.arrive(n.text(MeshBytes::random(16), "новый", n.wall32()), n.link1);
    EXPECT_EQ(n.node->messages().size(), 1u);
}

TEST(MeshNodeEvents, TheHourlyCleanUpWaitsForItsHourAndAFailedOneCostsOneTick) {
    // A replay mark that runs out five seconds after the start.
    ReceivingNode n([](MeshNodeState& state) { state.replayIDs["mark"] = wall0 + 5; });
    const double started = n.loop.now();
    // The mark has run out from here on, so only the hourly rhythm keeps it in the store.
    n.wall += 10;
    n.loop.runUntil(started + 3599.5);
    EXPECT_EQ(n.probe.saves, 0);
    EXPECT_EQ(n.held->replayIDs.count("mark"), 1u);

    // The clean-up at the hour cannot save; the ticks after it still work.
    n.node->invite();
    n.probe.full = true;
    // Goes from 3599.5 to 3600.5 seconds and so across the hour, while saves are refused.
    n.loop.runFor(1);
    EXPECT_GT(n.probe.saves, 0);
    EXPECT_TRUE(n.node->enabled());
    n.probe.full = false;
    const int saves = n.probe.saves;
    n.loop.runFor(120);
    EXPECT_FALSE(n.node->invitation().has_value());
    // No save in the two minutes after the failure: the clean-up is not repeated at each tick but
    // waits for its next hour, which the run below reaches.
    EXPECT_EQ(n.probe.saves, saves);
    EXPECT_EQ(n.held->replayIDs.count("mark"), 1u);
    // An hour later it tries again.
    n.loop.runFor(3600);
    EXPECT_EQ(n.held->replayIDs.count("mark"), 0u);
}

// Pairing on the node. The invitation code is 5000: the draws are all 0.5.

const Bytes code5000{0x13, 0x88};

// The other phone's exchange, driven by hand with nothing stored.
struct HandPairer {
    explicit HandPairer(bool roleA) : exchange(roleA, test::sharedIdentity(1).copy(), "Борис") {}
    MeshPairExchange::Messages take(std::uint8_t kind, const Bytes& body) {
        // The callbacks stand for an empty phone: no record is found for a contact, the check
        // answers false and nothing is noted down.
        return exchange.receive(kind, body, [](const std::string&) -> const MeshPairRecord* { return nullptr; },
                                [](ByteView) { return false; }, [](ByteView) {});
    }
    MeshPairExchange exchange;
};

// Invites, lets the hand pairer accept on link 1 and runs the exchange up to
// the comparison of codes.
void pairUpToTheCodes(ReceivingNode& n, HandPairer& b) {
    // The node invites and the hand pairer accepts, so the node makes the offer. Frames go across
    // by hand: acceptance 17 in, offer 18 out, the answer in, reveal 20 out. After that both sides
    // hold the same code.
    n.node->invite();
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_EQ(n.node->invitation(), "5000");
    n.radio.sent.clear();
    n.radio.onFrame(n.link1, 17, code5000);
    const auto offer = n.radio.on(n.link1, 18);
    ASSERT_EQ(offer.size(), 1u);
    const auto answer = b.take(18, offer[0]);
    ASSERT_EQ(answer.size(), 1u);
    n.radio.onFrame(n.link1, answer[0].kind, answer[0].body);
    const auto reveal = n.radio.on(n.link1, 20);
    ASSERT_EQ(reveal.size(), 1u);
    EXPECT_TRUE(b.take(20, reveal[0]).empty());
    ASSERT_TRUE(n.node->sas() && b.exchange.sas());
    ASSERT_EQ(n.node->sas()->view(), b.exchange.sas()->view());
    // From here on the caller sees only frames sent after the codes were shown.
    n.radio.sent.clear();
}

TEST(MeshNodePairing, FramesOutOfPlaceAreAnsweredWithTheirAbortCodes) {
    // In this table code 4 answers a frame that is malformed or belongs to no pairing, and code 1
    // a well-formed one that comes at the wrong moment. An abort gets no answer, or two nodes
    // could abort back and forth.
    struct Case {
        const char* name;
        std::function<void(ReceivingNode&)> before;
        std::uint8_t kind;
        Bytes body;
        std::optional<std::uint8_t> abort;  // the answer on link 2
    } cases[] = {
        {"invitation of one byte", {}, 16, {0x00}, 4},
        {"invitation of three bytes", {}, 16, {0x00, 0x00, 0x2a}, 4},
        {"invitation code 10000", {}, 16, {0x27, 0x10}, 4},
        {"acceptance code 10000", {}, 17, {0x27, 0x10}, 4},
        {"acceptance without an invitation", {}, 17, code5000, 1},
        {"acceptance of another code", [](ReceivingNode& n) { n.node->invite(); }, 17, {0x13, 0x89}, 1},
        {"acceptance after 120 s",
         [](ReceivingNode& n) {
             n.node->invite();
             // The invitation is over at 120 seconds exactly, so the right code is refused like an
             // unknown one.
             n.loop.runFor(120);
         },
         17, code5000, 1},
        {"exchange frame without a pairing", {}, 20, Bytes(32, 7), 4},
        {"abort without a pairing", {}, 24, {0x05}, std::nullopt},
        {"invitation while pairing with another neighbour",
         [](ReceivingNode& n) {
             // The pairing is with link 1, while the frame under test comes in on link 2.
             n.node->invite();
             n.radio.onFrame(n.link1, 17, code5000);
         },
         16, {0x00, 0x2a}, 1},
        {"exchange frame while pairing with another neighbour",
         [](ReceivingNode& n) {
             n.node->invite();
             n.radio.onFrame(n.link1, 17, code5000);
         },
         19, Bytes(1632, 7), 1},
        {"abort while pairing with another neighbour",
         [](ReceivingNode& n) {
             n.node->invite();
             n.radio.onFrame(n.link1, 17, code5000);
         },
         24, {0x05}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceivingNode n;
        if (c.before) c.before(n);
        const bool pairing = n.node->pairing();
        n.radio.sent.clear();
        n.radio.onFrame(n.link2, c.kind, c.body);
        const auto answers = n.radio.on(n.link2, 24);
        if (c.abort) {
            EXPECT_EQ(answers, std::vector<Bytes>{Bytes{*c.abort}});
        } else {
            EXPECT_TRUE(answers.empty());
        }
        // Whatever came in on link 2, a pairing running on link 1 goes on, and none is begun where
        // there was none.
        EXPECT_EQ(n.node->pairing(), pairing);
        EXPECT_TRUE(n.node->invitations().empty());
    }
}

TEST(MeshNodePairing, InvitationsAreKeptPerNeighbourAndACodeFromTwoNeighboursIsRefused) {
    ReceivingNode n;
    n.radio.onFrame(n.link1, 16, Bytes{0x00, 0x2a});
    // The same code again from the same neighbour is not listed twice.
    n.radio.onFrame(n.link1, 16, Bytes{0x00, 0x2a});
    EXPECT_EQ(n.node->invitations(), std::vector<std::string>{"0042"});
    // Eight more codes after "0042" make nine; the list keeps eight for a neighbour and lets the
    // oldest go.
    for (std::uint8_t i = 1; i <= 8; ++i) n.radio.onFrame(n.link1, 16, Bytes{0x00, i});
    EXPECT_EQ(n.node->invitations(),
              (std::vector<std::string>{"0001", "0002", "0003", "0004", "0005", "0006", "0007", "0008"}));

    // Now the code no longer says which neighbour is meant, so accepting it has to fail and not
    // pick one.
    n.radio.onFrame(n.link2, 16, Bytes{0x00, 0x07});
    try {
        n.node->accept("0007");
        ADD_FAILURE() << "accepted a code two neighbours announced";
    } catch (const MeshNodeError& e) {
        EXPECT_EQ(e.code(), MeshNodeError::Code::duplicate);
    }
    // A closed link takes its invitations with it, which leaves "0007" with link 1 alone.
    n.radio.onClose(n.link2);
    n.radio.sent.clear();
    n.node->accept("0007");
    EXPECT_EQ(n.radio.on(n.link1, 17), (std::vector<Bytes>{Bytes{0x00, 0x07}}));
    EXPECT_TRUE(n.node->pairing());
}

TEST(MeshNodePairing, AnInvitationReachesNeighboursThatPairWhileItLastsAndARefusedAcceptanceFails) {
    ReceivingNode n;
    n.node->invite();
    EXPECT_EQ(n.radio.on(n.link1, 16), std::vector<Bytes>{code5000});
    EXPECT_EQ(n.radio.on(n.link2, 16), std::vector<Bytes>{code5000});
    const MeshLinkID late = MeshLinkID::of(3);
    const MeshLinkID plain = MeshLinkID::of(4);
    // One second before the end of the invitation's 120, a neighbour that opens its link still
    // gets it.
    n.loop.runFor(119);
    n.open(late);
    n.open(plain, 0x03);
    EXPECT_EQ(n.radio.on(late, 16), std::vector<Bytes>{code5000});
    EXPECT_TRUE(n.radio.on(plain, 16).empty());
    n.loop.runFor(1);
    EXPECT_FALSE(n.node->invitation().has_value());
    const MeshLinkID later = MeshLinkID::of(5);
    n.open(later);
    EXPECT_TRUE(n.radio.on(later, 16).empty());

    // The acceptance frame cannot go out.
    n.radio.onFrame(n.link1, 16, Bytes{0x00, 0x2a});
    n.radio.takes = false;
    try {
        n.node->accept("0042");
        ADD_FAILURE() << "accepted without sending";
    } catch (const MeshNodeError& e) {
        EXPECT_EQ(e.code(), MeshNodeError::Code::failed);
    }
    EXPECT_FALSE(n.node->pairing());
    // The substitute records refused frames too, so an empty list means that no abort was even
    // tried.
    EXPECT_TRUE(n.radio.on(n.link1, 24).empty());
}

TEST(MeshNodePairing, ThreeCountedFailuresPauseTenMinutesAcrossARestart) {
    ReceivingNode n;
    // True only for the `paused` error. A step that succeeds and one that fails for another reason
    // both give false.
    auto refused = [&](const std::function<void()>& step) {
        try {
            step();
            return false;
        } catch (const MeshNodeError& e) {
            return e.code() == MeshNodeError::Code::paused;
        }
    };
    // Failures before any offer do not count: a wrong acceptance, and an
    // accepted invitation the inviter aborts.
    n.node->invite();
    // Code 1 where 5000 was offered, so no pairing begins.
    n.radio.onFrame(n.link1, 17, Bytes{0x00, 0x01});
    n.radio.onFrame(n.link2, 16, Bytes{0x00, 0x2a});
    n.node->accept("0042");
    n.radio.onFrame(n.link2, 24, Bytes{0x05});
    EXPECT_FALSE(n.node->pairing());
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_FALSE(refused([&] { n.node->invite(); }));
        // The acceptance makes the node send its offer, and from then on giving up counts as a
        // failure. Three such rounds start the pause.
        n.radio.onFrame(n.link1, 17, code5000);
        ASSERT_TRUE(n.node->pairing());
        n.node->cancelPair();
        EXPECT_FALSE(n.node->pairing());
    }
    EXPECT_TRUE(refused([&] { n.node->invite(); }));
    EXPECT_FALSE(n.node->invitation().has_value());
    n.radio.sent.clear();
    n.radio.onFrame(n.link1, 17, code5000);
    // No invitation came of the refused call, so an acceptance of the old code is answered as one
    // without an invitation.
    EXPECT_EQ(n.radio.on(n.link1, 24), std::vector<Bytes>{Bytes{0x01}});

    n.node->stop();
    n.node->start("scope", "Аня", false);
    // Stopping and starting must not shorten the pause. Ten minutes of loop time later an
    // invitation is possible again, with no neighbour open.
    EXPECT_TRUE(refused([&] { n.node->invite(); }));
    n.loop.runFor(600);
    EXPECT_FALSE(refused([&] { n.node->invite(); }));
}

TEST(MeshNodePairing, AShortCodeLeavesThePairingAndAWrongOneAbortsItWithCodeThree) {
    ReceivingNode n;
    HandPairer b(false);
    pairUpToTheCodes(n, b);
    EXPECT_EQ(n.node->status(), "Поиск устройств QEL…");
    // Copied out, because the node's own code is gone once the pairing is aborted and the test
    // still needs the digits.
    std::string sas(n.node->sas()->view());
    try {
        // An incomplete entry counts as a slip of the finger: the error is `code`, and the pairing
        // and its code stay for another try.
        n.node->confirm(sas.substr(0, 7));
        ADD_FAILURE() << "took seven digits";
    } catch (const MeshNodeError& e) {
        EXPECT_EQ(e.code(), MeshNodeError::Code::code);
    }
    EXPECT_TRUE(n.node->pairing());
    EXPECT_TRUE(n.node->sas().has_value());
    // Changes the eighth digit into another digit, 9 into 0 and otherwise one higher, so the entry
    // has the right form and is certain to be wrong.
    sas[7] = sas[7] == '9' ? '0' : static_cast<char>(sas[7] + 1);
    try {
        n.node->confirm(sas);
        ADD_FAILURE() << "took a wrong code";
    } catch (const MeshNodeError& e) {
        EXPECT_EQ(e.code(), MeshNodeError::Code::failed);
    }
    EXPECT_FALSE(n.node->pairing());
    EXPECT_FALSE(n.node->sas().has_value());
    EXPECT_EQ(n.radio.on(n.link1, 24), std::vector<Bytes>{Bytes{0x03}});
}

TEST(MeshNodePairing, AHundredAndFirstContactIsRefusedBeforeTheFinalProof) {
    ReceivingNode n([](MeshNodeState& state) {
        const MeshPairRecord& model = state.pairs.at(contactID);
        // 99 copies beside the original contact give exactly 100, each under its own identifier.
        for (int i = 1; i < 100; ++i) {
            MeshPairRecord record = model.copy();
            record.legacyID = "c" + std::to_string(i);
            state.pairs.emplace(record.legacyID, std::move(record));
        }
    });
    ASSERT_EQ(n.node->peers().size(), 100u);
    HandPairer b(false);
    pairUpToTheCodes(n, b);
    const std::string sas(n.node->sas()->view());
    n.node->confirm(sas);
    // Copied and cleared first, so that the checks further down see only what the node sends in
    // reply to the other side.
    auto fromNode = n.radio.sent;
    n.radio.sent.clear();
    for (const auto& f : fromNode) {
        // Passes on only the exchange frames for link 1; frames to the other link or of other
        // kinds are not part of this exchange.
        if (f.link == n.link1 && f.kind >= 21 && f.kind <= 23) {
            EXPECT_TRUE(b.take(f.kind, f.body).empty());
        }
    }
    const auto last = b.exchange.confirm(sas, [](const std::string&) -> const MeshPairRecord* { return nullptr; });
    ASSERT_EQ(last.size(), 3u);
    // Its confirmation and identity: the node would answer with its final proof.
    ASSERT_EQ(last[1].kind, 22);
    n.radio.onFrame(n.link1, last[0].kind, last[0].body);
    // The third frame is held back: the refusal has to come at the identity, before the node gives
    // its own final proof (kind 23).
    n.radio.onFrame(n.link1, last[1].kind, last[1].body);
    EXPECT_TRUE(n.radio.on(n.link1, 23).empty());
    EXPECT_EQ(n.radio.on(n.link1, 24), std::vector<Bytes>{Bytes{0x04}});
    EXPECT_FALSE(n.node->pairing());
    EXPECT_EQ(n.node->status(), "Сверка устройства не пройдена.");
    // The refused contact leaves nothing in the store.
    EXPECT_EQ(n.held->pairs.size(), 100u);
}

TEST(MeshNodePairing, StoppingDuringAPairingAbortsItWithCodeFiveBeforeTheRadioStops) {
    ReceivingNode n;
    n.node->invite();
    n.radio.onFrame(n.link1, 17, code5000);
    ASSERT_TRUE(n.node->pairing());
    n.radio.sent.clear();
    n.node->stop();
    ASSERT_TRUE(n.radio.stoppedAt.has_value());
    ASSERT_EQ(n.radio.sent.size(), 1u);
    // One frame had gone out when the radio was stopped: the abort. Had the radio been stopped
    // first, this would be 0 and the neighbour would be left waiting.
    EXPECT_EQ(*n.radio.stoppedAt, 1u);
    EXPECT_EQ(n.radio.on(n.link1, 24), std::vector<Bytes>{Bytes{0x05}});
    EXPECT_FALSE(n.node->pairing());
    EXPECT_FALSE(n.node->invitation().has_value());
}

}  // namespace
}  // namespace qel
