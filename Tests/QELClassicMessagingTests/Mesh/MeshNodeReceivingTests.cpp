// The node's receiving path and its receipts, on a substitute radio: one
// contact is paired in advance and the test holds the contact's own record,
// so it seals what the contact sends and opens what the node answers.
#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairRecord.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairSecrets.h"
#include "QELClassicMessaging/Mesh/Node/MeshNode.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    struct Frame {
        MeshLinkID link;
        std::uint8_t kind = 0;
        Bytes body;
    };
    void start(bool, bool) override {}
    void stop() override {}
    bool send(const MeshLinkID& link, std::uint8_t kind, const Bytes& body) override {
        sent.push_back({link, kind, body});
        return takes;
    }
    void disconnect(const MeshLinkID& link) override { closed.push_back(link); }

    // The envelopes sent since the last call, each once (an envelope goes
    // out on every link).
    std::vector<Bytes> takeCargo() {
        std::vector<Bytes> out;
        for (const Frame& f : sent) {
            if (f.kind == 6 && std::find(out.begin(), out.end(), f.body) == out.end()) out.push_back(f.body);
        }
        sent.clear();
        return out;
    }

    std::vector<Frame> sent;
    std::vector<MeshLinkID> closed;
    bool takes = true;
};

// A store in memory that the test can look into.
class HeldStore final : public MeshNodeStorage {
public:
    explicit HeldStore(std::shared_ptr<MeshNodeState> held) : held_(std::move(held)) {}
    MeshNodeState load() override { return held_->copy(); }
    void save(const MeshNodeState& state) override { *held_ = state.copy(); }

private:
    std::shared_ptr<MeshNodeState> held_;
};

constexpr const char* contactID = "b-id";
// The start of a 900-second window, plus a little.
constexpr double wall0 = 900.0 * 2'000'000 + 10;

class ReceivingNode {
public:
    ReceivingNode() {
        Bytes raw = MeshBytes::random(64);
        const Secret secret = Secret::consume(raw);
        const MeshPairKeys keys(secret, Bytes(16, 1), 1, Bytes(32, 0xa), Bytes(32, 0xb), Bytes(1648, 1),
                                Bytes(1632, 2));
        held->identity = test::sharedIdentity(0).copy();
        held->pairs.emplace(contactID, MeshPairRecord(Bytes(32, 0xb), contactID, "Борис", 1, keys, true));
        contact = MeshPairRecord(Bytes(32, 0xa), "a-id", "Аня", 1, keys, false);
        node = std::make_unique<MeshNode>(
            radio, loop,
            [this](const std::string&) -> std::unique_ptr<MeshNodeStorage> { return std::make_unique<HeldStore>(held); },
            [this] { return wall; }, [] { return 0.5; });
        node->start("scope", "Аня", false);
        open(link1);
        open(link2);
        radio.sent.clear();
    }

    void open(const MeshLinkID& link, std::uint8_t caps = 0x0b) { radio.onOpen(link, true, caps); }
    std::uint32_t wall32() const { return static_cast<std::uint32_t>(wall); }

    // A text the contact seals with its clock at `senderWall`.
    Bytes text(const Bytes& id, const std::string& body, std::uint32_t at, std::optional<double> senderWall = {}) {
        return contact.seal(1, id, bytesOf(body), at, static_cast<std::uint32_t>(senderWall.value_or(wall)));
    }
    Bytes receipt(const Bytes& id) { return contact.seal(2, id, Bytes{0x01}, wall32(), wall32()); }
    void arrive(const Bytes& envelope, const MeshLinkID& link) { radio.onFrame(link, 6, envelope); }

    // What the node sent that the contact opens: its receipts' identifiers.
    std::vector<Bytes> heardReceipts() {
        std::vector<Bytes> ids;
        for (const Bytes& e : radio.takeCargo()) {
            const MeshOpened opened = contact.open(e, wall32());
            EXPECT_EQ(opened.kind, 2);
            EXPECT_EQ(opened.payload, Bytes{0x01});
            ids.push_back(opened.id);
        }
        return ids;
    }
    std::uint32_t storedInCounter() const { return held->pairs.at(contactID).inCounter; }

    const MeshLinkID link1 = MeshLinkID::of(1);
    const MeshLinkID link2 = MeshLinkID::of(2);
    double wall = wall0;
    MeshVirtualLoop loop;
    SubstituteRadio radio;
    std::shared_ptr<MeshNodeState> held = std::make_shared<MeshNodeState>();
    MeshPairRecord contact;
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
    std::size_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes id = MeshBytes::random(16);
        n.arrive(n.text(id, "hi", n.wall32(), n.wall + 900.0 * c.windows), n.link1);
        if (c.taken) ++stored;
        ASSERT_EQ(n.node->messages().size(), stored);
        if (c.taken) {
            EXPECT_EQ(n.node->messages().back().wireID, id);
        }
    }
    EXPECT_EQ(n.node->status(), "Поиск устройств QEL…");
}

TEST(MeshReceiving, ARepeatIsStoredOnceAndAnsweredAgainWhileOtherContentUnderItsIdentifierIsDropped) {
    ReceivingNode n;
    const Bytes id = MeshBytes::random(16);
    const std::uint32_t at = n.wall32() - 30;
    n.arrive(n.text(id, "привет", at), n.link1);
    ASSERT_EQ(n.node->messages().size(), 1u);
    EXPECT_EQ(n.node->messages()[0].text, "привет");
    EXPECT_FALSE(n.node->messages()[0].outgoing);
    n.loop.runFor(3);
    EXPECT_EQ(n.heardReceipts(), std::vector<Bytes>{id});

    // The contact's resend: a new envelope for the same message.
    n.arrive(n.text(id, "привет", at), n.link2);
    EXPECT_EQ(n.node->messages().size(), 1u);
    n.loop.runFor(3);
    EXPECT_EQ(n.heardReceipts(), std::vector<Bytes>{id});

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
    EXPECT_EQ(n.storedInCounter(), progress + 1);

    n.arrive(n.receipt(text.id), n.link1);
    EXPECT_TRUE(n.node->messages()[0].delivered);
    EXPECT_FALSE(n.node->messages()[0].expired);
    EXPECT_TRUE(n.held->messages[0].delivered);
    // Receipts are not answered.
    n.loop.runFor(3);
    EXPECT_TRUE(n.radio.takeCargo().empty());
}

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
            if (i > 0) n.loop.runFor(c.gap);
            // An authentic header over a broken body.
            Bytes damaged = n.text(MeshBytes::random(16), "x", n.wall32());
            damaged.back() ^= 0x01;
            n.arrive(damaged, c.links[i] == 1 ? n.link1 : n.link2);
        }
        ASSERT_TRUE(n.node->messages().empty());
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
        EXPECT_EQ(n.node->messages().size(), 2u);
    }
}

TEST(MeshReceiving, ReceiptsLeaveSixteenADrainAndARefusedOneIsOfferedAgainUnchanged) {
    {
        ReceivingNode n;
        for (int i = 0; i < 20; ++i) n.arrive(n.text(MeshBytes::random(16), "m", n.wall32()), n.link1);
        ASSERT_EQ(n.node->receipts().size(), 20u);
        const double due = n.node->receipts().begin()->second.due;
        n.loop.runUntil(due);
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
        n.radio.takes = false;
        n.loop.runFor(3);
        const std::vector<Bytes> first = n.radio.takeCargo();
        ASSERT_FALSE(first.empty());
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
        n.loop.runFor(20);
        EXPECT_TRUE(n.radio.takeCargo().empty());
        EXPECT_TRUE(n.node->receipts().empty());
    }
}

}  // namespace
}  // namespace qel
