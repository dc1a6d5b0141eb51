// The qel-air frames, and phones whose platform is a client of the shared
// medium through its hub, with the bytes carried asynchronously as a socket
// would.
#include "QELClassicMessaging/Mesh/Node/MeshNode.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"
#include "QELClassicMessaging/Mesh/Radio/ClassicMeshRadio.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirClient.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirHub.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirWire.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace qel {
namespace {

// The numbers differ from one another, so fields swapped in coding would show, and `a` is negative
// so that a lost sign would too.
MeshAirFrame sample(MeshAirOp op, std::size_t data) {
    MeshAirFrame f;
    f.op = op;
    f.endpoint = MeshLinkID::of(0x0102030405060708ULL);
    f.a = -90;
    f.b = 7;
    f.flags = 5;
    f.data.assign(data, 0xAB);
    return f;
}

TEST(MeshAirWire, FramesRoundTripWholeAndByteByByte) {
    const std::vector<MeshAirFrame> frames{sample(MeshAirOp::write, 0), sample(MeshAirOp::notify, 512),
                                           sample(MeshAirOp::discovered, 3), sample(MeshAirOp::notifyTaken, 1)};
    Bytes stream;
    for (const auto& f : frames) {
        const Bytes one = MeshAirWire::encode(f);
        // On the wire a frame is a four-byte length, the header, then the data. With the 26-byte
        // header the malformed cases below assume, the 512-byte notify takes 4 + 26 + 512 = 542
        // bytes.
        EXPECT_EQ(one.size(), 4 + MeshAirWire::header + f.data.size());
        stream.insert(stream.end(), one.begin(), one.end());
    }
    MeshAirReader whole;
    EXPECT_EQ(whole.push(stream), frames);
    EXPECT_EQ(whole.buffered(), 0u);
    MeshAirReader drip;
    std::vector<MeshAirFrame> got;
    // The reader has to keep an unfinished frame between pushes: a push returns nothing until the
    // byte that completes a frame.
    for (std::uint8_t b : stream) {
        for (auto& f : drip.push(ByteView(&b, 1))) got.push_back(f);
    }
    EXPECT_EQ(got, frames);
}

TEST(MeshAirWire, RefusesMalformedStreams) {
    // Builds a frame whose stated length and real size can disagree. The length is written high
    // byte first, so 26 + 513 = 539 becomes 00 00 02 1B. `have` counts the bytes after the length,
    // op included, and must be at least 1 or the resize cuts the op off.
    auto body = [](std::uint32_t length, std::uint8_t op, std::size_t have) {
        Bytes out{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                  static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        out.push_back(op);
        out.resize(4 + have, 0);
        return out;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"length below the header", body(25, 1, 25)},
        {"length past the largest piece", body(26 + 513, 10, 26 + 513)},
        {"unknown op", body(26, 18, 26)},
        {"op zero", body(26, 0, 26)},
        {"op past the events", body(26, 50, 26)},
        {"length of all ones", body(0xFFFFFFFF, 1, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reader for each case, so bytes left from one cannot cause the next one's error.
        // The all-ones length comes with only four bytes after it, so it must be refused without
        // waiting for the rest.
        MeshAirReader reader;
        EXPECT_THROW(reader.push(c.bytes), MeshAirWireError);
    }
    // A frame still arriving is not an error.
    MeshAirReader partial;
    // Length 40 with 30 bytes present: the reader holds the 4 length bytes and those 30, which
    // makes 34.
    EXPECT_TRUE(partial.push(body(40, 1, 30)).empty());
    EXPECT_EQ(partial.buffered(), 34u);
}

// Bytes between one app and the hub, each write delivered on the loop's
// next turn as a socket would.
class LoopPipe final : public MeshAirPipe {
public:
    LoopPipe(MeshLoop& loop, std::function<void(const Bytes&)> deliver) : loop_(loop), deliver_(std::move(deliver)) {}
    bool up() const override { return up_; }
    void write(const Bytes& bytes) override {
        if (!up_) return;
        // The callback owns a copy of the bytes, as the caller's buffer may be gone by then. `up_`
        // is checked again on delivery, so bytes still on their way when the pipe goes down are
        // lost.
        keep_.push_back(loop_.after(0.001, [this, bytes] {
            if (up_) deliver_(bytes);
        }));
        // Handles are dropped oldest first: at 4097 the first 2048 go and 2049 stay. All have the
        // same delay, so the newest, which may still be pending, are kept.
        if (keep_.size() > 4096) keep_.erase(keep_.begin(), keep_.begin() + 2048);
    }
    bool up_ = true;

private:
    MeshLoop& loop_;
    std::function<void(const Bytes&)> deliver_;
    std::vector<std::shared_ptr<void>> keep_;
};

// Phones joined to one hub and medium, all on one virtual loop. A node's calls pass through its
// radio and client into the pipe, which hands the bytes to the hub; the hub answers through the
// callback given to join(), which feeds the client. Both directions take a loop turn, so nothing
// moves unless a test runs the loop.
class AirWorld : public ::testing::Test {
protected:
    // Each part from the client on holds a reference to the one before it, so they are created in
    // this order and destroyed in reverse. `id` stays -1 for a phone that never joined the hub.
    struct Phone {
        int id = -1;
        std::unique_ptr<LoopPipe> pipe;
        std::unique_ptr<MeshAirClient> client;
        std::unique_ptr<ClassicMeshRadio> radio;
        std::unique_ptr<MeshNode> node;
    };

    void SetUp() override {
        char pattern[] = "/tmp/qel-mesh-air-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        MeshAirMedium::Options options;
        options.notifyQueue = 2;  // far below the app's window: the hub holds the rest
        air_ = std::make_unique<MeshAirMedium>(loop_, options, 11);
        hub_ = std::make_unique<MeshAirHub>(*air_);
    }
    void TearDown() override {
        // Node, radio and client go first, while the pipe, hub and medium they reach are still
        // there; the hub goes before the medium it refers to.
        for (auto& p : phones_) {
            p->node.reset();
            p->radio.reset();
            p->client.reset();
        }
        phones_.clear();
        hub_.reset();
        air_.reset();
        std::filesystem::remove_all(root_);
    }

    Phone& add(const std::string& name, bool medium = true) {
        auto phone = std::make_unique<Phone>();
        // The callbacks below capture this pointer. The Phone is on the heap, so it stays valid
        // when phones_ grows and moves its elements.
        Phone* p = phone.get();
        // `p->id` is read at delivery, not here: join() sets it only afterwards.
        p->pipe = std::make_unique<LoopPipe>(loop_, [this, p](const Bytes& b) { hub_->received(p->id, b); });
        p->pipe->up_ = medium;
        if (medium) {
            p->id = hub_->join([this, p](const Bytes& bytes) {
                keep_.push_back(loop_.after(0.001, [p, bytes] {
                    // The client is created after join() and reset in TearDown, so it is looked up
                    // when the bytes arrive.
                    if (p->client) p->client->received(bytes);
                }));
            });
        }
        p->client = std::make_unique<MeshAirClient>(*p->pipe, loop_);
        p->radio = std::make_unique<ClassicMeshRadio>(*p->client, loop_);
        const int i = static_cast<int>(phones_.size());
        // Each phone gets its own store folder, named by its index, but all share one keychain.
        // The clock is a fixed base plus the loop's time, so results don't depend on the real
        // date.
        p->node = std::make_unique<MeshNode>(
            *p->radio, loop_,
            [this, i](const std::string& scope) -> std::unique_ptr<MeshNodeStorage> {
                return std::make_unique<MeshNodeStore>(
                    scope, MeshNodeStoreSetting{root_ / std::to_string(i), keychain_, "net.qel.test"});
            },
            [this] { return 1'800'000'000 + loop_.now(); }, [] { return 0.5; });
        p->node->start("account-" + name, name, true);
        phones_.push_back(std::move(phone));
        return *p;
    }
    MeshNode& node(int i) { return *phones_[static_cast<std::size_t>(i)]->node; }

    // Declared first and so destroyed last, since the pipes, clients, radios, nodes and medium are
    // all built on it.
    MeshVirtualLoop loop_;
    std::filesystem::path root_;
    std::shared_ptr<test::MarkedKeychain> keychain_ = std::make_shared<test::MarkedKeychain>();
    std::unique_ptr<MeshAirMedium> air_;
    std::unique_ptr<MeshAirHub> hub_;
    std::vector<std::unique_ptr<Phone>> phones_;
    std::vector<std::shared_ptr<void>> keep_;
};

TEST_F(AirWorld, TwoClientsPairAndTalkBothWays) {
    add("A");
    add("B");
    loop_.runFor(20);
    ASSERT_EQ(node(0).neighbors(), 1);
    ASSERT_EQ(node(1).neighbors(), 1);
    EXPECT_EQ(node(0).status(), "Bluetooth рядом включён");
    node(0).invite();
    loop_.runFor(3);
    ASSERT_EQ(node(1).invitations().size(), 1u);
    node(1).accept(node(1).invitations().front());
    loop_.runFor(10);
    ASSERT_TRUE(node(0).sas() && node(1).sas());
    ASSERT_EQ(node(0).sas()->view(), node(1).sas()->view());
    const std::string sas = std::string(node(0).sas()->view());
    node(0).confirm(sas);
    node(1).confirm(sas);
    loop_.runFor(10);
    ASSERT_EQ(node(0).peers().size(), 1u);
    ASSERT_EQ(node(1).peers().size(), 1u);
    // A text long enough for many pieces each way, through the hub's
    // held notifications.
    const std::string there(900, 'a');
    const std::string back = "ответ";
    node(0).send(node(0).peers()[0].id, there);
    node(1).send(node(1).peers()[0].id, back);
    loop_.runFor(30);
    auto incoming = [](const MeshNode& n) {
        std::vector<std::string> out;
        for (const auto& m : n.messages()) {
            if (!m.outgoing) out.push_back(m.text);
        }
        return out;
    };
    // Comparing whole lists also catches a text that was shown twice.
    EXPECT_EQ(incoming(node(1)), std::vector<std::string>{there});
    EXPECT_EQ(incoming(node(0)), std::vector<std::string>{back});
    for (int i : {0, 1}) {
        for (const auto& m : node(i).messages()) {
            if (m.outgoing) {
                EXPECT_TRUE(m.delivered) << i;
            }
        }
    }
}

TEST_F(AirWorld, WithoutTheMediumBluetoothIsUnsupported) {
    add("A", false);
    loop_.runFor(2);
    EXPECT_EQ(node(0).status(), "Bluetooth LE недоступен на устройстве");
    EXPECT_EQ(node(0).neighbors(), 0);
}

TEST_F(AirWorld, LosingTheMediumEndsEveryLink) {
    add("A");
    add("B");
    loop_.runFor(20);
    ASSERT_EQ(node(0).neighbors(), 1);
    // The pipe goes down first, so nothing the client writes while handling lost() reaches the
    // hub. leave() then tells the hub's side, without which B would not learn that its neighbour
    // is gone.
    phones_[0]->pipe->up_ = false;
    phones_[0]->client->lost();
    hub_->leave(phones_[0]->id);
    loop_.runFor(5);
    EXPECT_EQ(node(0).neighbors(), 0);
    EXPECT_EQ(node(1).neighbors(), 0);
    EXPECT_EQ(node(0).status(), "Bluetooth LE недоступен на устройстве");
    EXPECT_EQ(hub_->phones(), 1u);
}

TEST_F(AirWorld, PlacedApartTheyDoNotMeet) {
    Phone& a = add("A");
    Phone& b = add("B");
    // Both are placed before the loop first runs, so they cannot meet at their starting positions.
    // At 50 apart they stay strangers; at 4 they link.
    a.client->place(0, 0);
    b.client->place(50, 0);
    loop_.runFor(20);
    EXPECT_EQ(node(0).neighbors(), 0);
    b.client->place(4, 0);
    loop_.runFor(20);
    EXPECT_EQ(node(0).neighbors(), 1);
}

// A call sent back to the app, or an event sent to the medium, ends the
// stream.
TEST_F(AirWorld, FramesGoingTheWrongWayAreRefused) {
    Phone& a = add("A");
    loop_.runFor(2);
    MeshAirFrame call;
    call.op = MeshAirOp::scan;
    // The frame is handed straight to received(), past the pipe, so the exception reaches the test
    // instead of leaving a loop callback.
    EXPECT_THROW(a.client->received(MeshAirWire::encode(call)), MeshAirWireError);
    MeshAirFrame event;
    event.op = MeshAirOp::connected;
    EXPECT_THROW(hub_->received(a.id, MeshAirWire::encode(event)), MeshAirWireError);
}

}  // namespace
}  // namespace qel
