#include "QELClassicMessaging/Mesh/Node/MeshDeskCore.h"
#include "QELClassicMessaging/Mesh/Node/MeshNode.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "QELClassicMessaging/Mesh/Radio/ClassicMeshRadio.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace qel {
namespace {

using test::MarkedKeychain;

// The radio as the node holds it, with a switch that makes every link
// refuse envelopes (cargo frames) while all else goes through.
class GatedRadio final : public MeshNodeTransport {
public:
    explicit GatedRadio(MeshNodeTransport& inner) : inner_(inner) {
        inner_.onOpen = [this](const MeshLinkID& link, bool central, std::uint8_t caps) {
            if (onOpen) onOpen(link, central, caps);
        };
        inner_.onClose = [this](const MeshLinkID& link) {
            if (onClose) onClose(link);
        };
        inner_.onFrame = [this](const MeshLinkID& link, std::uint8_t kind, const Bytes& body) {
            if (onFrame) onFrame(link, kind, body);
        };
        inner_.onStatus = [this](const std::string& text) {
            if (onStatus) onStatus(text);
        };
    }
    void start(bool store, bool pair) override { inner_.start(store, pair); }
    void stop() override { inner_.stop(); }
    bool send(const MeshLinkID& link, std::uint8_t kind, const Bytes& body) override {
        if (kind == 6 && refuse) return false;
        return inner_.send(link, kind, body);
    }
    void disconnect(const MeshLinkID& link) override { inner_.disconnect(link); }

    bool refuse = false;

private:
    MeshNodeTransport& inner_;
};

// What a phone's store was asked, and "full" answers waiting for its next saves.
struct StoreProbe {
    int saves = 0;
    int fullAnswers = 0;
};

class ProbedStore final : public MeshNodeStorage {
public:
    ProbedStore(std::unique_ptr<MeshNodeStorage> inner, StoreProbe& probe) : inner_(std::move(inner)), probe_(probe) {}
    MeshNodeState load() override { return inner_->load(); }
    void save(const MeshNodeState& state) override {
        ++probe_.saves;
        if (probe_.fullAnswers > 0) {
            --probe_.fullAnswers;
            throw MeshNodeError(MeshNodeError::Code::full);
        }
        inner_->save(state);
    }

private:
    std::unique_ptr<MeshNodeStorage> inner_;
    StoreProbe& probe_;
};

// Phones on one simulated medium, each with its radio, node and store.
class NodeWorld : public ::testing::Test {
protected:
    struct Phone {
        std::unique_ptr<MeshGatt> gatt;
        std::unique_ptr<ClassicMeshRadio> radio;
        std::unique_ptr<GatedRadio> gate;
        std::unique_ptr<MeshNode> node;
        std::string name;
    };

    void SetUp() override {
        char pattern[] = "/tmp/qel-mesh-node-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        air_ = std::make_unique<MeshAirMedium>(loop_, MeshAirMedium::Options{}, 5);
    }
    void TearDown() override {
        for (auto& p : phones_) p.node.reset();
        phones_.clear();
        air_.reset();
        std::filesystem::remove_all(root_);
    }
    double wall() const { return 1'800'000'000 + loop_.now(); }
    MeshNode::OpenStore opener(int i) {
        return [this, i](const std::string& scope) -> std::unique_ptr<MeshNodeStorage> {
            return std::make_unique<ProbedStore>(
                std::make_unique<MeshNodeStore>(
                    scope, MeshNodeStoreSetting{root_ / ("phone" + std::to_string(i)), keychain_, "net.qel.test"}),
                probes_[i]);
        };
    }
    Phone& add(const std::string& name, double x, double y) {
        const int i = static_cast<int>(phones_.size());
        Phone p;
        p.gatt = air_->attach(i);
        air_->place(i, x, y);
        p.radio = std::make_unique<ClassicMeshRadio>(*p.gatt, loop_);
        p.gate = std::make_unique<GatedRadio>(*p.radio);
        p.name = name;
        phones_.push_back(std::move(p));
        restart(i);
        return phones_.back();
    }
    void restart(int i, bool relay = true) {
        Phone& p = phones_[i];
        p.node.reset();
        p.node = std::make_unique<MeshNode>(*p.gate, loop_, opener(i), [this] { return wall(); },
                                            [] { return 0.5; });
        p.node->start("account-" + p.name, p.name, relay);
    }
    MeshNode& node(int i) { return *phones_[i].node; }
    // Pairs phones a and b, which must be neighbours.
    void pair(int a, int b) {
        node(a).invite();
        const std::string code = *node(a).invitation();
        loop_.runFor(2);
        ASSERT_EQ(node(b).invitations(), std::vector<std::string>{code});
        node(b).accept(code);
        loop_.runFor(5);
        ASSERT_TRUE(node(a).sas() && node(b).sas());
        ASSERT_EQ(node(a).sas()->view(), node(b).sas()->view());
        const std::string sas = std::string(node(a).sas()->view());
        node(a).confirm(sas);
        loop_.runFor(2);
        node(b).confirm(sas);
        loop_.runFor(5);
        ASSERT_EQ(node(a).peers().size(), node(b).peers().size());
        ASSERT_EQ(node(a).status(), "Контакт сверен по Bluetooth.");
    }
    std::string idOf(int i) const { return phones_[i].node->state()->identity.legacyID(); }

    MeshVirtualLoop loop_;
    std::filesystem::path root_;
    std::shared_ptr<MarkedKeychain> keychain_ = std::make_shared<MarkedKeychain>();
    std::unique_ptr<MeshAirMedium> air_;
    std::vector<Phone> phones_;
    std::map<int, StoreProbe> probes_;
};

TEST_F(NodeWorld, TextCrossesThreeRelaysAndIsDelivered) {
    const char* names[] = {"A", "B", "C", "D", "E"};
    add(names[0], 0, 0);
    add(names[4], 3, 0);
    loop_.runFor(20);
    ASSERT_EQ(node(0).neighbors(), 1);
    pair(0, 1);
    ASSERT_EQ(node(0).peers()[0].id, idOf(1));
    // Apart: A–B–C–D–E, only neighbours in range.
    for (int i = 1; i <= 3; ++i) add(names[i], 0, 0);
    air_->place(0, 0, 0);
    air_->place(2, 8, 0);
    air_->place(3, 16, 0);
    air_->place(4, 24, 0);
    air_->place(1, 32, 0);
    loop_.runFor(200);
    ASSERT_EQ(node(0).neighbors(), 1);
    ASSERT_EQ(node(1).neighbors(), 1);
    node(0).send(idOf(1), "через три узла");
    loop_.runFor(120);
    const auto& got = node(1).messages();
    ASSERT_EQ(std::count_if(got.begin(), got.end(), [](const MeshNodeMessage& m) { return !m.outgoing; }), 1);
    EXPECT_EQ(got.back().text, "через три узла");
    ASSERT_EQ(node(0).messages().size(), 1u);
    EXPECT_TRUE(node(0).messages()[0].delivered);
    // Both stores reopen with the message and the pair record.
    for (int i : {0, 1}) {
        restart(i);
        EXPECT_EQ(node(i).messages().size(), 1u);
        EXPECT_EQ(node(i).peers().size(), 1u);
    }
}

TEST_F(NodeWorld, EmitRefusedLeavesTheMessageDue) {
    add("A", 0, 0);
    add("B", 3, 0);
    loop_.runFor(20);
    pair(0, 1);
    auto spend = [&] {
        for (const auto& [id, link] : node(0).router()->links()) {
            link->output.bytes = 0;
            link->output.packets = 0;
            link->output.last = loop_.now();
        }
    };
    spend();
    node(0).send(idOf(1), "подождёт");
    ASSERT_EQ(node(0).state()->messages.size(), 1u);
    EXPECT_EQ(node(0).state()->messages[0].attempts, 0);
    EXPECT_EQ(node(0).state()->messages[0].nextTry, 0);
    // The first pass the budget allows sends it.
    loop_.runFor(3);
    EXPECT_EQ(node(0).state()->messages[0].attempts, 1);
    loop_.runFor(10);
    EXPECT_TRUE(node(0).messages()[0].delivered);
    // A new link sends a waiting message at once.
    spend();
    node(0).send(idOf(1), "второе");
    EXPECT_EQ(node(0).state()->messages[1].attempts, 0);
    add("C", 0, 3);
    for (int i = 0; i < 40 && node(0).neighbors() < 2; ++i) {
        spend();
        loop_.runFor(0.5);
    }
    ASSERT_EQ(node(0).neighbors(), 2);
    EXPECT_EQ(node(0).state()->messages[1].attempts, 1);
}

// A seal whose commit the store answers "full" drops old settled messages
// and so shortens the list; when no link then takes the envelope, the
// retry fields go back to that message and to no other.
TEST_F(NodeWorld, ARefusedSendAfterACommitThatFreedRoomRestoresTheRightMessage) {
    struct Case {
        const char* name;
        int settledBefore;
        int pendingAfter;
    } cases[] = {
        {"another message takes its old place", 2, 2},
        {"its old place lies past the end", 3, 1},
    };
    std::uint8_t serial = 0;
    double x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's two phones far from the earlier ones.
        const int a = static_cast<int>(phones_.size());
        add("A" + std::to_string(a), x, 0);
        add("B" + std::to_string(a), x + 3, 0);
        x += 1000;
        loop_.runFor(20);
        pair(a, a + 1);
        const std::string b = idOf(a + 1);
        auto message = [&](bool settled) {
            MeshNodeMessage m;
            m.wireID = Bytes(16, ++serial);
            m.peerID = b;
            m.text = settled ? "давно доставлено" : "ждёт";
            m.outgoing = true;
            m.delivered = settled;
            m.time = wall() - 978307200.0 - (settled ? 900000 : 10);
            m.recordedAt = wall() - (settled ? 900000 : 10);
            if (!settled) {
                m.attempts = 3;
                m.nextTry = wall() + 3000;  // not due
            }
            return m;
        };
        MeshNodeState next = node(a).state()->copy();
        next.messages.clear();
        for (int k = 0; k < c.settledBefore; ++k) next.messages.push_back(message(true));
        MeshNodeMessage due = message(false);
        due.attempts = 0;
        due.nextTry = 0;
        const std::string dueID = due.id();
        next.messages.push_back(due);
        std::vector<MeshNodeMessage> later;
        for (int k = 0; k < c.pendingAfter; ++k) later.push_back(message(false));
        next.messages.insert(next.messages.end(), later.begin(), later.end());
        node(a).commit(std::move(next));

        GatedRadio& gate = *phones_[static_cast<std::size_t>(a)].gate;
        gate.refuse = true;
        probes_[a].fullAnswers = 1;
        node(a).flush(false);
        gate.refuse = false;

        auto check = [&](const std::vector<MeshNodeMessage>& kept) {
            ASSERT_EQ(kept.size(), 1u + later.size());
            EXPECT_EQ(kept[0].id(), dueID);
            EXPECT_EQ(kept[0].attempts, 0);
            EXPECT_EQ(kept[0].nextTry, 0);
            for (std::size_t k = 0; k < later.size(); ++k) {
                EXPECT_EQ(kept[k + 1].id(), later[k].id());
                EXPECT_EQ(kept[k + 1].attempts, 3);
                EXPECT_EQ(kept[k + 1].nextTry, later[k].nextTry);
            }
        };
        check(node(a).state()->messages);
        // And so it was stored.
        restart(a);
        check(node(a).state()->messages);
    }
}

// While every link refuses, the ticks neither seal nor write the state
// again and again; the message goes once a link takes envelopes again.
TEST_F(NodeWorld, RefusingLinksCostNoWriteOnEveryTick) {
    struct Case {
        const char* name;
        bool radioRefuses;  // else the links' budgets are spent
    } cases[] = {{"budgets spent", false}, {"the radio refuses", true}};
    double x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's two phones far from the earlier ones.
        const int a = static_cast<int>(phones_.size());
        add("A" + std::to_string(a), x, 0);
        add("B" + std::to_string(a), x + 3, 0);
        x += 1000;
        loop_.runFor(20);
        pair(a, a + 1);
        auto spend = [&] {
            for (const auto& [id, link] : node(a).router()->links()) {
                link->output.bytes = 0;
                link->output.packets = 0;
                link->output.last = loop_.now();
            }
        };
        phones_[static_cast<std::size_t>(a)].gate->refuse = c.radioRefuses;
        if (!c.radioRefuses) spend();
        // Large enough that no link's budget refills for it within a tick.
        node(a).send(idOf(a + 1), std::string(1000, 'a'));
        const int before = probes_[a].saves;
        for (int tick = 0; tick < 60; ++tick) {
            if (!c.radioRefuses) spend();
            loop_.runFor(1);
        }
        EXPECT_LE(probes_[a].saves - before, 6);
        ASSERT_EQ(node(a).state()->messages.size(), 1u);
        // A link that opens anew comes with a fresh budget and may take it.
        if (c.radioRefuses) {
            EXPECT_EQ(node(a).state()->messages[0].attempts, 0);
        }
        phones_[static_cast<std::size_t>(a)].gate->refuse = false;
        loop_.runFor(60);
        EXPECT_TRUE(node(a).messages()[0].delivered);
    }
}

TEST_F(NodeWorld, WrongComparisonCodeAbortsBothSides) {
    add("A", 0, 0);
    add("B", 3, 0);
    loop_.runFor(20);
    node(0).invite();
    loop_.runFor(2);
    node(1).accept(node(1).invitations().front());
    loop_.runFor(5);
    ASSERT_TRUE(node(0).sas());
    std::string wrong = std::string(node(0).sas()->view());
    wrong[0] = wrong[0] == '1' ? '2' : '1';
    try {
        node(0).confirm(wrong);
        ADD_FAILURE() << "accepted";
    } catch (const MeshNodeError& e) {
        EXPECT_EQ(e.code(), MeshNodeError::Code::failed);
    }
    loop_.runFor(2);
    EXPECT_FALSE(node(0).pairing());
    EXPECT_FALSE(node(1).pairing());
    EXPECT_EQ(node(1).status(), "Коды знакомства не совпали.");
    EXPECT_TRUE(node(0).peers().empty());
}

// Two phones' radios joined by links the test opens, carries and closes by
// hand: a frame sent on a link waits until the test carries it across.
class HandWire {
public:
    class End final : public MeshNodeTransport {
    public:
        End(HandWire& wire, int side) : wire_(wire), side_(side) {}
        void start(bool, bool) override {}
        void stop() override {}
        bool send(const MeshLinkID& link, std::uint8_t kind, const Bytes& body) override {
            if (wire_.open_[side_].count(link) == 0) return false;
            wire_.waiting_[1 - side_][link].emplace_back(kind, body);
            return true;
        }
        void disconnect(const MeshLinkID& link) override { wire_.close(side_, link); }

    private:
        HandWire& wire_;
        int side_;
    };

    // The link opens on one side: its node hears of it, and may send on it.
    void open(int side, const MeshLinkID& link) {
        open_[side].insert(link);
        ends[side].onOpen(link, side == 0, 0x0b);
    }
    // The link closes on one side; what waited to reach that side is lost.
    void close(int side, const MeshLinkID& link) {
        if (open_[side].erase(link) == 0) return;
        waiting_[side].erase(link);
        ends[side].onClose(link);
    }
    // Carries every waiting frame on the link, both ways, until none waits.
    void carry(const MeshLinkID& link) {
        for (bool moved = true; moved;) {
            moved = false;
            for (int side : {0, 1}) {
                // Looked up again for each frame: a node may close the link.
                const auto found = waiting_[side].find(link);
                if (found == waiting_[side].end() || found->second.empty()) continue;
                const auto [kind, body] = found->second.front();
                found->second.erase(found->second.begin());
                moved = true;
                if (open_[side].count(link) != 0) ends[side].onFrame(link, kind, body);
            }
        }
    }
    std::size_t waiting(int side, const MeshLinkID& link) { return waiting_[side][link].size(); }

    End ends[2] = {End(*this, 0), End(*this, 1)};

private:
    std::set<MeshLinkID> open_[2];
    std::map<MeshLinkID, std::vector<std::pair<std::uint8_t, Bytes>>> waiting_[2];
};

// Both phones dial each other, so for their first moments they hold two
// links and one of them closes as a duplicate. Here Boris accepts on the
// first link just before Anna's end of the second one opens: Anna
// announces her code there too, Boris refuses it while his attempt runs,
// and then the first link closes. His attempt ends; her code stays on show
// but is never offered to him again. A fresh invitation pairs them.
TEST_F(NodeWorld, AnAttemptCutByTheDuplicateLinkLeavesTheCodeUnlistedUntilInvitedAgain) {
    HandWire wire;
    std::unique_ptr<MeshNode> nodes[2];
    for (int i : {0, 1}) {
        nodes[i] = std::make_unique<MeshNode>(wire.ends[i], loop_, opener(i), [this] { return wall(); },
                                              [draw = 0]() mutable { return (++draw % 8) / 8.0; });
        nodes[i]->start(i == 0 ? "account-anna" : "account-boris", i == 0 ? "Аня" : "Борис", true);
    }
    MeshNode& anna = *nodes[0];
    MeshNode& boris = *nodes[1];
    const MeshLinkID first = MeshLinkID::of(1);
    const MeshLinkID second = MeshLinkID::of(2);
    wire.open(0, first);
    wire.open(1, first);
    wire.carry(first);
    // The second link is open at Boris's end only.
    wire.open(1, second);
    wire.carry(second);

    anna.invite();
    const std::string code = *anna.invitation();
    wire.carry(first);
    ASSERT_EQ(boris.invitations(), std::vector<std::string>{code});
    boris.accept(code);
    ASSERT_TRUE(boris.pairing());
    ASSERT_EQ(wire.waiting(0, first), 1u);  // the acceptance, still on its way
    // Anna's end of the second link opens and hears her code; Boris, busy
    // on the first, answers with a refusal that Anna leaves unanswered.
    wire.open(0, second);
    wire.carry(second);
    EXPECT_EQ(boris.invitations(), std::vector<std::string>{code});
    // The first link closes as the duplicate, at both ends.
    wire.close(0, first);
    wire.close(1, first);
    EXPECT_FALSE(boris.pairing());
    EXPECT_EQ(boris.status(), "Связь с участником знакомства прервалась.");
    EXPECT_FALSE(anna.pairing());
    EXPECT_EQ(anna.neighbors(), 1);
    EXPECT_EQ(boris.neighbors(), 1);
    // Her code is still valid and on show; his list stays empty.
    loop_.runFor(60);
    wire.carry(second);
    EXPECT_EQ(anna.invitation(), code);
    EXPECT_TRUE(boris.invitations().empty());
    EXPECT_THROW(boris.accept(code), MeshNodeError);

    anna.invite();
    const std::string fresh = *anna.invitation();
    ASSERT_NE(fresh, code);
    wire.carry(second);
    ASSERT_EQ(boris.invitations(), std::vector<std::string>{fresh});
    boris.accept(fresh);
    wire.carry(second);
    ASSERT_TRUE(anna.sas() && boris.sas());
    const std::string sas(anna.sas()->view());
    EXPECT_EQ(std::string(boris.sas()->view()), sas);
    anna.confirm(sas);
    boris.confirm(sas);
    wire.carry(second);
    EXPECT_EQ(anna.peers().size(), 1u);
    EXPECT_EQ(boris.peers().size(), 1u);
}

TEST_F(NodeWorld, RelayOffKeepsNothingAndForwardsNothing) {
    add("A", 0, 0);
    add("C", 3, 0);
    loop_.runFor(20);
    pair(0, 1);
    add("B", 0, 0);
    restart(2, false);
    air_->place(0, 0, 0);
    air_->place(2, 8, 0);
    air_->place(1, 16, 0);
    loop_.runFor(200);
    ASSERT_EQ(node(2).neighbors(), 2);
    node(0).send(idOf(1), "мимо");
    loop_.runFor(300);
    EXPECT_TRUE(node(2).router()->cargo().empty());
    EXPECT_TRUE(std::none_of(node(1).messages().begin(), node(1).messages().end(),
                             [](const MeshNodeMessage& m) { return !m.outgoing; }));
    EXPECT_FALSE(node(0).messages()[0].delivered);
}

TEST_F(NodeWorld, LateJoinerCatchesUpThroughPull) {
    add("A", 0, 0);
    add("C", 3, 0);
    loop_.runFor(20);
    pair(0, 1);
    air_->place(1, 100, 0);  // C leaves
    add("B", 5, 0);
    loop_.runFor(200);
    node(0).send(idOf(1), "догонит");
    loop_.runFor(5);
    ASSERT_EQ(node(2).router()->cargo().size(), 1u);
    air_->place(0, -100, 0);  // A leaves: no resend can help
    loop_.runFor(30);
    air_->place(1, 10, 0);    // C comes next to B only
    loop_.runFor(60);
    const auto& got = node(1).messages();
    ASSERT_EQ(std::count_if(got.begin(), got.end(), [](const MeshNodeMessage& m) { return !m.outgoing; }), 1);
    EXPECT_EQ(got.back().text, "догонит");
}

TEST_F(NodeWorld, DenseNeighboursStoreOneCopy) {
    add("A", 0, 0);
    add("E", 1, 0);
    loop_.runFor(20);
    pair(0, 1);
    for (const char* n : {"B", "C", "D"}) add(n, 1, 1);
    loop_.runFor(200);
    node(0).send(idOf(1), "один раз");
    loop_.runFor(120);
    const auto& got = node(1).messages();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const MeshNodeMessage& m) { return !m.outgoing; }), 1);
    EXPECT_TRUE(node(0).messages()[0].delivered);
}

// In a dense neighbourhood each envelope reaches each node's own handling
// once and crosses each link at most once each way; one copy is stored.
TEST_F(NodeWorld, DenseTopologyCarriesEachEnvelopeOncePerLinkAndDirection) {
    add("A", 0, 0);
    add("E", 1, 0);
    loop_.runFor(20);
    pair(0, 1);
    for (const char* n : {"B", "C", "D"}) add(n, 1, 1);
    loop_.runFor(200);
    // An envelope is known by its bytes but for the hop byte.
    auto key = [](Bytes envelope) {
        if (envelope.size() > 4) envelope[4] = 0;
        return envelope;
    };
    std::map<std::pair<int, Bytes>, int> delivered;
    std::map<std::tuple<int, MeshLinkID, Bytes>, int> carried;
    for (int i = 0; i < static_cast<int>(phones_.size()); ++i) {
        MeshNodeRouter* router = node(i).router();
        ASSERT_NE(router, nullptr);
        auto deliver = router->deliver;
        router->deliver = [&, i, deliver](const MeshLinkID& link, const Bytes& envelope) {
            ++delivered[{i, key(envelope)}];
            deliver(link, envelope);
        };
        ClassicMeshRadio& radio = *phones_[static_cast<std::size_t>(i)].radio;
        auto frame = radio.onFrame;
        radio.onFrame = [&, i, frame](const MeshLinkID& link, std::uint8_t kind, const Bytes& body) {
            if (kind == 6) ++carried[{i, link, key(body)}];
            frame(link, kind, body);
        };
    }
    node(0).send(idOf(1), "один раз");
    loop_.runFor(120);
    ASSERT_TRUE(node(0).messages()[0].delivered);
    ASSERT_FALSE(delivered.empty());
    for (const auto& [where, count] : delivered) EXPECT_EQ(count, 1) << "node " << where.first;
    for (const auto& [where, count] : carried) EXPECT_EQ(count, 1) << "into node " << std::get<0>(where);
    const auto& got = node(1).messages();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const MeshNodeMessage& m) { return !m.outgoing; }), 1);
}

// An envelope handed to the node again, as after its seen filter forgot
// it, is still stored once.
TEST_F(NodeWorld, AnEnvelopeTheFilterForgotIsNotStoredTwice) {
    add("A", 0, 0);
    add("E", 1, 0);
    loop_.runFor(20);
    pair(0, 1);
    std::vector<std::pair<MeshLinkID, Bytes>> seen;
    MeshNodeRouter* router = node(1).router();
    auto deliver = router->deliver;
    router->deliver = [&seen, deliver](const MeshLinkID& link, const Bytes& envelope) {
        seen.emplace_back(link, envelope);
        deliver(link, envelope);
    };
    node(0).send(idOf(1), "только раз");
    loop_.runFor(30);
    ASSERT_FALSE(seen.empty());
    for (const auto& [link, envelope] : std::vector(seen)) deliver(link, envelope);
    loop_.runFor(30);
    const auto& got = node(1).messages();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const MeshNodeMessage& m) { return !m.outgoing; }), 1);
    EXPECT_EQ(node(1).neighbors(), 1);  // a replay is no fault of the link
}

TEST_F(NodeWorld, LossStillDelivers) {
    add("A", 0, 0);
    add("E", 3, 0);
    loop_.runFor(20);
    pair(0, 1);
    for (const char* n : {"B", "C", "D"}) add(n, 0, 0);
    air_->place(2, 8, 0);
    air_->place(3, 16, 0);
    air_->place(4, 24, 0);
    air_->place(1, 32, 0);
    MeshAirMedium::Options lossy;
    lossy.connectionLoss = 0.002;
    lossy.connectFailure = 0.2;
    air_->setOptions(lossy);
    loop_.runFor(100);
    node(0).send(idOf(1), "несмотря на потери");
    loop_.runFor(900);
    const auto& got = node(1).messages();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const MeshNodeMessage& m) { return !m.outgoing; }), 1);
}

TEST_F(NodeWorld, SendRulesAndRetrySchedule) {
    add("A", 0, 0);
    add("B", 3, 0);
    loop_.runFor(20);
    pair(0, 1);
    const std::string b = idOf(1);
    auto repeated = [](const char* piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    struct Case {
        const char* name;
        std::string peer;
        std::string text;
        std::optional<MeshNodeError::Code> error;
    } cases[] = {
        {"not paired", "nobody", "x", MeshNodeError::Code::noContact},
        {"empty", b, "", MeshNodeError::Code::empty},
        {"spaces pass", b, "   ", std::nullopt},
        {"1000 scalars of 3 bytes", b, repeated("€", 1000), std::nullopt},
        {"1001 scalars", b, repeated("a", 1001), MeshNodeError::Code::size},
        {"3001 bytes", b, repeated("€", 1000) + "a", MeshNodeError::Code::size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            node(0).send(c.peer, c.text);
            EXPECT_FALSE(c.error);
        } catch (const MeshNodeError& e) {
            ASSERT_TRUE(c.error);
            EXPECT_EQ(e.code(), *c.error);
        }
    }
    // Take B away: the messages stay pending and follow the retry delays.
    air_->place(1, 100, 0);
    loop_.runFor(5);
    ASSERT_EQ(node(0).neighbors(), 0);
    // A neighbour that is not the addressee and only waits to be dialled, so
    // no second link to it ever opens and resends only follow the schedule.
    add("C", 0, 3);
    air_->setPower(2, MeshGattPower::poweredOff, MeshGattPower::poweredOn);
    loop_.runFor(30);
    ASSERT_EQ(node(0).neighbors(), 1);
    const double sentAt = wall();
    node(0).send(b, "повтор");
    const auto attempt = [&] {
        for (const auto& m : node(0).state()->messages) {
            if (m.text == "повтор") return std::make_pair(m.attempts, m.nextTry);
        }
        return std::make_pair(-1LL, 0.0);
    };
    // Each envelope goes on the first tick at or after the previous nextTry,
    // and sets the next one the delay of its attempt after that pass.
    const double delays[] = {30, 120, 600, 3600, 3600};
    double previous = sentAt;
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const auto [attempts, nextTry] = attempt();
        ASSERT_EQ(attempts, n);
        const double gap = nextTry - previous - delays[n - 1];
        EXPECT_GE(gap, 0);
        EXPECT_LE(gap, 1.5);
        previous = nextTry;
        loop_.runUntil(loop_.now() + (nextTry - wall()) + 1.01);
    }
}

class MapPreferences final : public MeshDeskPreferences {
public:
    std::optional<bool> readBool(const std::string& key) const override {
        const auto found = values.find(key);
        if (found == values.end() || !found->second) return std::nullopt;
        return *found->second;
    }
    void writeBool(const std::string& key, bool value) override { values[key] = value; }
    // A value that is present but not a Bool is kept as nothing.
    std::map<std::string, std::optional<bool>> values;
};

TEST_F(NodeWorld, DeskSwitches) {
    add("A", 0, 0);
    node(0).stop();
    MapPreferences prefs;
    MeshDeskCore desk(node(0), prefs);
    const MeshDeskCore::Owner anna{"Аня", "scope-1"};
    const std::string enabledKey = MeshDeskCore::key("enabled", "scope-1");
    const std::string relayKey = MeshDeskCore::key("relay", "scope-1");
    EXPECT_EQ(enabledKey.size(), std::string("org.qel.mesh.enabled.").size() + 64);
    EXPECT_EQ(MeshDeskCore::key("relay", "scope-1"), relayKey);
    EXPECT_NE(MeshDeskCore::key("relay", "scope-2"), relayKey);

    // Nothing stored: relay on, node off.
    prefs.values[relayKey] = std::nullopt;  // not a Bool reads as true
    desk.attach(anna);
    EXPECT_TRUE(desk.relay());
    EXPECT_FALSE(node(0).enabled());
    // Switching on starts the node and writes the switch.
    desk.setEnabled(true);
    EXPECT_TRUE(node(0).enabled());
    EXPECT_EQ(prefs.readBool(enabledKey), true);
    // The relay switch restarts a running node with the new setting.
    desk.setRelay(false);
    EXPECT_TRUE(node(0).enabled());
    ASSERT_NE(node(0).router(), nullptr);
    EXPECT_FALSE(node(0).router()->relay());
    EXPECT_EQ(prefs.readBool(relayKey), false);
    // The same owner again after an outside stop: stays stopped.
    node(0).stop();
    desk.attach(anna);
    EXPECT_FALSE(node(0).enabled());
    // While off, the relay switch only records itself.
    desk.setRelay(true);
    EXPECT_FALSE(node(0).enabled());
    EXPECT_EQ(prefs.readBool(relayKey), true);
    // Another owner with "enabled" stored starts at once, with its relay.
    const MeshDeskCore::Owner other{"Аня", "scope-2"};
    prefs.values[MeshDeskCore::key("enabled", "scope-2")] = true;
    prefs.values[MeshDeskCore::key("relay", "scope-2")] = false;
    desk.attach(other);
    EXPECT_TRUE(node(0).enabled());
    EXPECT_FALSE(node(0).router()->relay());
    // A failed start shows its text and leaves the switch as it was.
    const MeshDeskCore::Owner badName{" пробел", "scope-3"};
    desk.attach(badName);
    desk.setEnabled(true);
    EXPECT_EQ(desk.error(), std::string(MeshNodeError(MeshNodeError::Code::noContact).text()));
    EXPECT_FALSE(prefs.readBool(MeshDeskCore::key("enabled", "scope-3")));
    // An action failing without a text of its own.
    desk.run([] { throw std::runtime_error("x"); });
    EXPECT_EQ(desk.error(), "Не удалось выполнить действие Bluetooth.");
    desk.setEnabled(false);
    EXPECT_FALSE(desk.error());
    EXPECT_EQ(prefs.readBool(MeshDeskCore::key("enabled", "scope-3")), false);
}

TEST_F(NodeWorld, StartAndStopRules) {
    Phone& a = add("A", 0, 0);
    EXPECT_TRUE(a.node->enabled());
    try {
        a.node->start("", "A", true);
        ADD_FAILURE();
    } catch (const MeshNodeError& e) {
        EXPECT_EQ(e.code(), MeshNodeError::Code::noContact);
    }
    EXPECT_FALSE(a.node->enabled());
    EXPECT_EQ(a.node->status(), "Bluetooth рядом выключен");
    a.node->stop();
    EXPECT_FALSE(a.node->enabled());
    try {
        a.node->send("nobody", "x");
        ADD_FAILURE();
    } catch (const MeshNodeError& e) {
        EXPECT_EQ(e.code(), MeshNodeError::Code::off);
    }
    EXPECT_EQ(MeshNode::inviteCode("0042"), 42);
    EXPECT_FALSE(MeshNode::inviteCode("042"));
    EXPECT_FALSE(MeshNode::inviteCode("04a2"));
}

// The offer that starts a pairing is marked as seen by the identifier it
// opens with; a first frame that is no offer, or too short to hold one,
// gives none, and the pairing fails instead of reading past its end.
TEST(MeshNodeOffer, TheIdentifierIsTheFirst16BytesOfAnOfferLongEnoughToHoldIt) {
    Bytes sixteen(16);
    for (std::size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<std::uint8_t>(i + 1);
    Bytes full = sixteen;
    full.resize(1648, 0xA5);
    const struct {
        const char* name;
        MeshPairExchange::Messages frames;
        std::optional<Bytes> id;
    } cases[] = {
        {"no frame", {}, std::nullopt},
        {"no offer", {{19, full}}, std::nullopt},
        {"empty offer", {{18, {}}}, std::nullopt},
        {"15 bytes", {{18, Bytes(sixteen.begin(), sixteen.end() - 1)}}, std::nullopt},
        {"16 bytes", {{18, sixteen}}, sixteen},
        {"a whole offer", {{18, full}, {19, Bytes(3, 1)}}, sixteen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ByteView> id = MeshNode::offerID(c.frames);
        ASSERT_EQ(id.has_value(), c.id.has_value());
        if (id) {
            EXPECT_EQ(Bytes(id->begin(), id->end()), *c.id);
        }
    }
}

}  // namespace
}  // namespace qel
