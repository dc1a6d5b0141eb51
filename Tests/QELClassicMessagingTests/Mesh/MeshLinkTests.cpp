/*
 * Tests the link layer from the bottom up: cutting messages into pieces and joining them again,
 * then the handshake, frame rules and timers of a session. Time is an argument to the calls, so
 * deadlines are tested at exact seconds without waiting. Most session tests join a central and a
 * peripheral through Wire, which cuts each write event into pieces, feeds them to the other side
 * and carries the answers back until none are left. Frames that send would refuse are sealed by
 * hand with the session's own key and counter, to reach the receiver's checks.
 */
#include "QELClassicMessaging/Mesh/Link/MeshLinkFault.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkPieces.h"
#include "QELClassicMessaging/Mesh/Link/MeshLinkSession.h"

#include <gtest/gtest.h>

#include <functional>

namespace qel {
namespace {

using Fault = MeshLinkFault::Code;
using Type = MeshLinkEvent::Type;

// Only a MeshLinkFault with this code passes. A normal return counts as a failure, and other
// exceptions are left to end the test.
void expectFault(const std::function<void()>& run, Fault code) {
    try {
        run();
        ADD_FAILURE() << "no fault";
    } catch (const MeshLinkFault& f) {
        EXPECT_EQ(f.code(), code) << f.what();
    }
}

// Builds a raw piece: lid, index and count as big-endian 16-bit numbers, then filler. A count of
// 586 becomes the bytes 0x02 0x4a, and 14 payload bytes make a 20-byte piece. Nothing is checked
// here, so it can also build pieces that split would never produce.
Bytes piece(std::uint16_t lid, std::uint16_t index, std::uint16_t count, std::size_t payload) {
    Bytes p{static_cast<std::uint8_t>(lid >> 8), static_cast<std::uint8_t>(lid), static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    p.resize(6 + payload, 0x5a);
    return p;
}

TEST(MeshLinkPieces, SplitSizes) {
    // Six bytes of each piece are header, so a chunk of 20 carries 14. 1605 bytes fill 114 pieces
    // (1596 bytes) and leave 9, giving 115 pieces with a last one of 15. At 512 the payload is
    // 506: 16 full pieces hold 8096, and the remaining 96 make a last piece of 102.
    struct Case {
        const char* name;
        std::size_t length, chunk, pieces, lastPiece;
    } cases[] = {
        {"14 at 20", 14, 20, 1, 20},      {"15 at 20", 15, 20, 2, 7},     {"hello at 20", 1605, 20, 115, 6 + 9},
        {"8192 at 20", 8192, 20, 586, 8}, {"8192 at 512", 8192, 512, 17, 102},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes message(c.length);
        // A varying pattern, so that neighbouring pieces joined in the wrong order would not
        // compare equal.
        for (std::size_t i = 0; i < c.length; ++i) message[i] = static_cast<std::uint8_t>(i * 7);
        const auto pieces = MeshLinkPieces::split(message, 9, c.chunk);
        ASSERT_EQ(pieces.size(), c.pieces);
        EXPECT_EQ(pieces.back().size(), c.lastPiece);
        MeshLinkPieces reader;
        std::optional<Bytes> out;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            out = reader.receive(pieces[i], 1);
            if (i + 1 < pieces.size()) {
                EXPECT_FALSE(out);
            }
        }
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, message);
    }
    // The accepted ranges are 1 to 8192 message bytes and chunks of 20 to 512. These four calls
    // lie just outside each end.
    expectFault([] { MeshLinkPieces::split(Bytes(8193, 1), 0, 100); }, Fault::protocolViolation);
    expectFault([] { MeshLinkPieces::split(Bytes{}, 0, 100); }, Fault::protocolViolation);
    expectFault([] { MeshLinkPieces::split(Bytes{1}, 0, 19); }, Fault::protocolViolation);
    expectFault([] { MeshLinkPieces::split(Bytes{1}, 0, 513); }, Fault::protocolViolation);
}

TEST(MeshLinkPieces, FirstPieceRules) {
    // Every piece but the last must carry at least 14 bytes, which is what a chunk of 20 leaves,
    // while a single piece may be shorter. The count is bounded by the 8192-byte message: 585
    // pieces of 14 hold 8190, so a 586th may still be needed, but with 587 the first 586 would
    // already hold 8204.
    struct Case {
        const char* name;
        Bytes first;
        bool taken;  // a refused first piece counts one strike
    } cases[] = {
        {"single byte", piece(1, 0, 1, 1), true},
        {"count 2 with 13 bytes", piece(1, 0, 2, 13), false},
        {"count 2 with 14 bytes", piece(1, 0, 2, 14), true},
        {"586 of 14", piece(1, 0, 586, 14), true},
        {"587 of 14", piece(1, 0, 587, 14), false},
        {"index at count", piece(1, 2, 2, 14), false},
        {"6 bytes", Bytes(6, 0), false},
        {"513 bytes", piece(1, 0, 1, 507), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshLinkPieces reader;
        const auto out = reader.receive(c.first, 0);
        EXPECT_EQ(reader.strikes(), c.taken ? 0u : 1u);
        // Only the 7-byte piece with a count of 1 is a whole message, so it alone returns a value
        // at once. The other accepted pieces begin a message that stays incomplete.
        EXPECT_EQ(out.has_value(), c.first.size() == 7 && c.taken);
    }
}

TEST(MeshLinkPieces, AbandonedAndStrayPieces) {
    MeshLinkPieces reader;
    reader.receive(piece(1, 0, 3, 14), 0);
    // Idle for 10 s: given up without a strike; its later pieces are ignored.
    reader.receive(piece(1, 1, 3, 14), 10);
    EXPECT_EQ(reader.strikes(), 0u);
    EXPECT_FALSE(reader.assembling());
    // A later piece of a message never begun is a strike.
    reader.receive(piece(2, 1, 3, 14), 11);
    EXPECT_EQ(reader.strikes(), 1u);
    // Its further pieces are then quiet.
    reader.receive(piece(2, 2, 3, 14), 11);
    EXPECT_EQ(reader.strikes(), 1u);
    // Interleaving two messages strikes at each switch.
    reader.receive(piece(3, 0, 3, 14), 12);
    reader.receive(piece(4, 0, 3, 14), 12);
    EXPECT_EQ(reader.strikes(), 2u);
    reader.receive(piece(3, 1, 3, 14), 12);
    EXPECT_EQ(reader.strikes(), 3u);
    // A short middle piece is refused.
    MeshLinkPieces other;
    other.receive(piece(5, 0, 3, 14), 0);
    // The first piece carried 14 bytes and this one, which is not the last, carries 13.
    other.receive(piece(5, 1, 3, 13), 0);
    EXPECT_EQ(other.strikes(), 1u);
}

TEST(MeshLinkPieces, TenthStrikeFails) {
    MeshLinkPieces reader;
    for (int i = 0; i < 9; ++i) reader.receive(Bytes(3, 0), 0);
    // Nine strikes at second 0 are tolerated, and a tenth inside the same 60 seconds is fatal. In
    // the second half the tenth comes at exactly 60, when the earlier ones no longer count.
    expectFault([&] { reader.receive(Bytes(3, 0), 59.9); }, Fault::protocolViolation);
    MeshLinkPieces quiet;
    for (int i = 0; i < 9; ++i) quiet.receive(Bytes(3, 0), 0);
    EXPECT_NO_THROW(quiet.receive(Bytes(3, 0), 60));
}

// Two sessions joined by pieces of `chunk` bytes.
struct Wire {
    // Arguments are the role, the capability bits, the chunk size and the current time. The chunk
    // of 100 matches the size carry uses to split.
    MeshLinkSession central{true, 0x0b, 100, 0};
    MeshLinkSession peripheral{false, 0x08, 100, 0};
    // Shared by both directions and raised for each message, so no two messages of a short test
    // have the same lid.
    std::uint16_t lid = 0;
    std::vector<MeshLinkEvent> atCentral, atPeripheral;

    // Delivers depth first: whatever a piece triggers is recorded in got, and its writes are
    // carried back before the next piece goes out. The recursion ends when a receive yields no
    // write. Events of other types are recorded but not sent.
    void carry(const MeshLinkEvents& events, MeshLinkSession& to, std::vector<MeshLinkEvent>& got, double now) {
        for (const auto& e : events) {
            if (e.type != Type::write) continue;
            for (const Bytes& p : MeshLinkPieces::split(e.bytes, lid++, 100)) {
                MeshLinkEvents out = to.receive(p, now);
                for (auto& o : out) got.push_back(o);
                // The other end is found by address, so `to` must be one of this Wire's own two
                // sessions and not a copy.
                MeshLinkSession& back = &to == &central ? peripheral : central;
                auto& backGot = &to == &central ? atPeripheral : atCentral;
                carry(out, back, backGot, now);
            }
        }
    }
    void open(double now = 0) { carry(central.start(), peripheral, atPeripheral, now); }
    // ASSERT_TRUE leaves only this helper. A refused send is recorded as a failure and carries
    // nothing, but the calling test goes on.
    void toPeripheral(std::optional<MeshLinkEvent> e, double now) {
        ASSERT_TRUE(e);
        carry({*e}, peripheral, atPeripheral, now);
    }
};

bool has(const std::vector<MeshLinkEvent>& events, Type type) {
    return std::any_of(events.begin(), events.end(), [&](const MeshLinkEvent& e) { return e.type == type; });
}

TEST(MeshLinkSession, HandshakeOpensBothSides) {
    Wire w;
    // The peripheral has nothing to send first; it waits for the central's hello.
    EXPECT_TRUE(w.peripheral.start().empty());
    EXPECT_FALSE(w.central.duplicateOrder());
    w.open();
    EXPECT_TRUE(has(w.atCentral, Type::opened));
    EXPECT_TRUE(has(w.atPeripheral, Type::opened));
    ASSERT_TRUE(w.central.duplicateOrder());
    EXPECT_EQ(*w.central.duplicateOrder(), *w.peripheral.duplicateOrder());
    // The peripheral was created with 0x08 but announces 0x0a, so 0x02 is added to what the caller
    // gives.
    EXPECT_EQ(w.central.peerCaps(), 0x0a);
    EXPECT_EQ(w.peripheral.peerCaps(), 0x0b);
    ASSERT_TRUE(w.central.cipher() && w.peripheral.cipher());
    EXPECT_EQ(Bytes(w.central.cipher()->dup.view().begin(), w.central.cipher()->dup.view().end()),
              Bytes(w.peripheral.cipher()->dup.view().begin(), w.peripheral.cipher()->dup.view().end()));

    // A cargo frame crosses; the same sealed bytes again fail (the sequence moved).
    const auto cargo = w.central.send(6, Bytes(119, 1), 1);
    ASSERT_TRUE(cargo);
    w.atPeripheral.clear();
    w.toPeripheral(cargo, 1);
    ASSERT_EQ(w.atPeripheral.size(), 1u);
    EXPECT_EQ(w.atPeripheral[0].kind, 6);
    // carry gives the repeated bytes a new lid, so the piece reader takes them as a new message
    // and the refusal comes from opening the frame.
    expectFault([&] { w.toPeripheral(cargo, 1); }, Fault::authentication);
}

TEST(MeshLinkSession, DeadlinesAndCreation) {
    expectFault([] { MeshLinkSession(true, 0, 19, 0); }, Fault::incompatible);
    expectFault([] { MeshLinkSession(true, 0, 513, 0); }, Fault::incompatible);
    // The deadline is an absolute time, and small chunks get longer: 93.84 seconds at 20 bytes,
    // against 15 at 512 (created at 5, due at 20).
    EXPECT_NEAR(MeshLinkSession(true, 0, 20, 0).deadline(), 93.84, 1e-9);
    EXPECT_DOUBLE_EQ(MeshLinkSession(true, 0, 512, 5).deadline(), 20);
    // Capability bits outside 0x0b are dropped from what the caller asks for.
    EXPECT_EQ(MeshLinkSession(true, 0xff, 100, 0).localCaps(), 0x0b);
    MeshLinkSession waiting(false, 0, 512, 0);
    EXPECT_TRUE(waiting.tick(14).empty());
    // The deadline itself already counts as expired; at 14 the tick still returns nothing.
    expectFault([&] { waiting.tick(15); }, Fault::expired);
}

TEST(MeshLinkSession, BadHellos) {
    // Each row changes one field of an acceptable hello. A wrong length or first byte breaks the
    // protocol, while a well-formed hello with an unsuitable version, capability or limit is
    // incompatible. limitHigh is the upper byte of the limit: 0x20 gives 8192 and 0x10 gives 4096.
    struct Case {
        const char* name;
        std::size_t length;
        std::uint8_t first, version, caps, limitHigh;
        Fault fault;
    } cases[] = {
        {"1604 bytes", 1604, 1, 1, 2, 0x20, Fault::protocolViolation},
        {"first byte 2", 1605, 2, 1, 2, 0x20, Fault::protocolViolation},
        {"version 2", 1605, 1, 2, 2, 0x20, Fault::incompatible},
        {"caps 0", 1605, 1, 1, 0, 0x20, Fault::incompatible},
        {"limit 4096", 1605, 1, 1, 2, 0x10, Fault::incompatible},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshLinkSession peripheral(false, 0, 512, 0);
        Bytes hello(c.length, 0);
        hello[0] = c.first;
        hello[1] = c.version;
        hello[2] = c.caps;
        hello[3] = c.limitHigh;
        expectFault(
            [&] {
                // 1605 bytes at a chunk of 512 make four pieces, and the hello can be judged only
                // once the last has arrived. The loop therefore sits inside the checked call.
                for (const Bytes& p : MeshLinkPieces::split(hello, 0, 512)) peripheral.receive(p, 1);
            },
            c.fault);
    }
}

TEST(MeshLinkSession, FrameRules) {
    Wire w;
    w.open();
    // These kinds belong to the session itself, such as the ping (2) and the nonce frame (9). A
    // caller gets an empty result for them, not an exception.
    for (std::uint8_t k : {std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{9}, std::uint8_t{10}}) {
        SCOPED_TRACE(int(k));
        EXPECT_FALSE(w.central.send(k, k >= 9 ? Bytes(16, 0) : Bytes{}, 1));
    }
    EXPECT_FALSE(w.central.send(6, Bytes(120, 0), 1));  // not an envelope size
    // A have only answers a pull received; a want needs a have.
    EXPECT_FALSE(w.peripheral.send(4, Bytes{0}, 1));
    EXPECT_FALSE(w.central.send(5, Bytes{1, 0, 0}, 1));
    // Pulls: once a minute.
    w.toPeripheral(w.central.send(8, {}, 1), 1);
    // The pull went out at second 1, so at 60 only 59 seconds have passed.
    EXPECT_FALSE(w.central.send(8, {}, 60));
    // One count byte and then 16 bytes for each entry: 1 + 2 × 16 = 33.
    Bytes have(33, 0);
    have[0] = 2;
    w.atCentral.clear();
    w.carry({*w.peripheral.send(4, have, 2)}, w.central, w.atCentral, 2);
    ASSERT_EQ(w.atCentral.size(), 1u);
    EXPECT_EQ(w.atCentral[0].kind, 4);
    EXPECT_FALSE(w.central.send(5, Bytes{1, 0, 2}, 3));  // index 2 of a 2-entry inventory
    // A want is a count followed by 16-bit indexes. This one asks for 0, 1 and 1 again: a repeat,
    // and three entries where the have offered two.
    EXPECT_FALSE(w.central.send(5, Bytes{3, 0, 0, 0, 1, 0, 1}, 3));
    w.toPeripheral(w.central.send(5, Bytes{2, 0, 0, 0, 1}, 3), 3);
    EXPECT_FALSE(w.central.send(5, Bytes{1, 0, 0}, 3));  // the have was used up
    // Pairing kinds need 0x08 on both sides: both set it here.
    EXPECT_TRUE(w.central.send(16, Bytes{1, 2}, 4));
    EXPECT_FALSE(w.central.send(24, Bytes{7}, 4));
}

// The handshake still opens with 0x08 on one side only, yet kind 16 is refused in both directions,
// even for the side that set the bit.
TEST(MeshLinkSession, PairingNeedsBothCapabilities) {
    MeshLinkSession central(true, 0x08, 100, 0);
    MeshLinkSession peripheral(false, 0x00, 100, 0);
    std::vector<MeshLinkEvent> atC, atP;
    std::uint16_t lid = 0;
    // A std::function captured by reference lets the lambda call itself to carry the replies back.
    std::function<void(const MeshLinkEvents&, MeshLinkSession&, std::vector<MeshLinkEvent>&)> carry =
        [&](const MeshLinkEvents& events, MeshLinkSession& to, std::vector<MeshLinkEvent>& got) {
            for (const auto& e : events) {
                if (e.type != Type::write) continue;
                for (const Bytes& p : MeshLinkPieces::split(e.bytes, lid++, 100)) {
                    MeshLinkEvents out = to.receive(p, 0);
                    got.insert(got.end(), out.begin(), out.end());
                    carry(out, &to == &central ? peripheral : central, &to == &central ? atP : atC);
                }
            }
        };
    carry(central.start(), peripheral, atP);
    ASSERT_TRUE(central.opened() && peripheral.opened());
    EXPECT_FALSE(central.send(16, Bytes{1, 2}, 1));
    EXPECT_FALSE(peripheral.send(16, Bytes{1, 2}, 1));
}

TEST(MeshLinkSession, OutOfTurnFramesFail) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        Bytes payload;
    } cases[] = {
        {"second nonce", 9, Bytes(16, 1)},
        {"have without pull", 4, Bytes{0}},
        {"want without have", 5, Bytes{0}},
        {"unknown kind", 7, Bytes{}},
        {"abort value 7", 24, Bytes{7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wire w;
        w.open();
        // Seal by hand what send would refuse.
        const Bytes frame = MeshLinkCipher::seal(c.kind, c.payload, w.central.cipher()->c2p.view(), w.central.tx++);
        expectFault([&] { w.carry({MeshLinkEvent::write(frame)}, w.peripheral, w.atPeripheral, 1); },
                    Fault::protocolViolation);
    }
    // A ping before the other side's nonce frame.
    Wire early;
    MeshLinkEvents hello = early.central.start();
    MeshLinkEvents reply;
    for (const Bytes& p : MeshLinkPieces::split(hello[0].bytes, 0, 100)) {
        auto out = early.peripheral.receive(p, 0);
        reply.insert(reply.end(), out.begin(), out.end());
    }
    ASSERT_EQ(reply.size(), 2u);  // its hello and its nonce frame
    // Only the peripheral's hello is passed on. The central can now open frames but has not seen
    // the nonce frame, which is held back in reply[1].
    for (const Bytes& p : MeshLinkPieces::split(reply[0].bytes, 0, 100)) early.central.receive(p, 0);
    const Bytes ping = MeshLinkCipher::seal(2, {}, early.peripheral.cipher()->p2c.view(), 0);
    expectFault(
        [&] {
            // This uses lid 1 because the hello already reached the central under lid 0.
            for (const Bytes& p : MeshLinkPieces::split(ping, 1, 100)) early.central.receive(p, 0);
        },
        Fault::protocolViolation);
}

TEST(MeshLinkSession, PullsFromThePeerOncePerMinute) {
    Wire w;
    w.open();
    const Bytes first = MeshLinkCipher::seal(8, {}, w.central.cipher()->c2p.view(), w.central.tx++);
    w.carry({MeshLinkEvent::write(first)}, w.peripheral, w.atPeripheral, 1);
    const Bytes second = MeshLinkCipher::seal(8, {}, w.central.cipher()->c2p.view(), w.central.tx++);
    // 58 seconds after the first pull. The receiver keeps the one-minute limit itself and does not
    // rely on the sender's refusal.
    expectFault([&] { w.carry({MeshLinkEvent::write(second)}, w.peripheral, w.atPeripheral, 59); },
                Fault::protocolViolation);
}

TEST(MeshLinkSession, KeepAlive) {
    Wire w;
    w.open();
    EXPECT_TRUE(w.central.tick(19).empty());
    // The pings are never delivered, so the central hears nothing after second 0: it pings at 20
    // and 40 and gives up at 60.
    const auto ping = w.central.tick(20);
    ASSERT_EQ(ping.size(), 1u);
    EXPECT_TRUE(w.central.tick(39).empty());
    EXPECT_EQ(w.central.tick(40).size(), 1u);
    expectFault([&] { w.central.tick(60); }, Fault::expired);
    // A ping is answered with a pong, and the pong keeps the link alive.
    Wire v;
    v.open();
    v.carry(v.central.tick(25), v.peripheral, v.atPeripheral, 25);
    EXPECT_NO_THROW(v.central.tick(84));
    // The pong arrived at 25, which moves the 60-second limit to 85.
    expectFault([&] { v.central.tick(85); }, Fault::expired);
}

TEST(MeshLinkSession, NonceFrameDeadline) {
    Wire w;
    MeshLinkEvents hello = w.central.start();
    for (const Bytes& p : MeshLinkPieces::split(hello[0].bytes, 0, 100)) w.peripheral.receive(p, 1);
    ASSERT_TRUE(w.peripheral.cipher());
    EXPECT_NO_THROW(w.peripheral.tick(60.9));
    // The hello arrived at second 1 and gave the peripheral its cipher, but the central's nonce
    // frame never follows. The wait for it ends 60 seconds after the hello, at 61.
    expectFault([&] { w.peripheral.tick(61); }, Fault::expired);
}

}  // namespace
}  // namespace qel
