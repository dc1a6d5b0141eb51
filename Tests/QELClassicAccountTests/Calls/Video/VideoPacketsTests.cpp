/*
 * Checks how video frames are cut into sealed packets, opened again and rebuilt, with the two ends
 * of one call held as plain objects in a fixture. Packets pass from one end to the other by direct
 * calls, and time is a number of seconds handed in with them, so ageing needs no waiting. Sequence
 * numbers, frame IDs and the resend cache live in the sealing object, and the replay window in the
 * receiving one, so the numbers a test expects depend on the calls before it. Where the wire
 * format or a key direction is the point, packets are built by hand instead.
 */
#include "../CallKeySchedule.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoPackets.h"

#include <gtest/gtest.h>

#include <numeric>

namespace qel {
namespace {

using Code = ClassicVideoPacketError::Code;

const Bytes callID(16, 0x11);
const Bytes callerShare(32, 0x22);
const Bytes calleeShare(32, 0x33);

// The bytes count up from 7 and wrap after 255. Successive fragments of 1157 bytes start 133 steps
// apart in that cycle (1157 mod 256), so fragments joined in the wrong order would not compare
// equal.
Bytes frameOf(std::size_t size) {
    Bytes f(size);
    std::iota(f.begin(), f.end(), std::uint8_t{7});
    return f;
}

// Passes when f throws the packet error with this code. A call that returns is recorded as a
// failure but the test goes on; an exception of another type is not caught here and ends the test
// body.
template <typename F>
void expectCode(Code code, F&& f) {
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const ClassicVideoPacketError& e) {
        EXPECT_EQ(e.code(), code);
    }
}

// The header travels in the clear, so the number can be read without any key.
std::uint64_t sequenceOf(const Bytes& p) { return video_chunk::readHeader(p).sequence; }

// The two sides of one call: the caller seals, the callee receives.
class PacketsTest : public ::testing::Test {
protected:
    // Both ends take the shares in the same order, the caller's first. The last argument tells
    // which side the object is, and with it which direction it seals in and which it opens.
    ClassicVideoPackets caller{callID, callerShare, calleeShare, true};
    ClassicVideoPackets callee{callID, callerShare, calleeShare, false};

    // Packets go in with assembling switched on, and frames come out in the order they were
    // completed. The callee keeps its state between calls, so later deliveries in a test must
    // carry sequence numbers it has not seen.
    std::vector<ClassicVideoFrame> deliver(const std::vector<Bytes>& packets, double now = 0) {
        std::vector<ClassicVideoFrame> out;
        for (const auto& p : packets) {
            auto got = callee.receive(p, now, true);
            out.insert(out.end(), got.begin(), got.end());
        }
        return out;
    }
};

TEST_F(PacketsTest, FragmentSizesAtTheLargestMTU) {
    // A packet adds 27 bytes of header and a 16-byte authentication tag, 43 in all, so 1157 bytes
    // is the most one packet of 1200 can carry.
    const auto one = caller.seal(frameOf(1157), true, 1200, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size(), 1200u);
    EXPECT_EQ(one[0][4], video_chunk::flagKey | video_chunk::flagLast);

    // One byte more spills over: the second packet holds 1 + 43 = 44 bytes.
    const auto two = caller.seal(frameOf(1158), false, 1200, 0);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), 1200u);
    EXPECT_EQ(two[0][4], 0);
    EXPECT_EQ(two[1].size(), 44u);
    EXPECT_EQ(two[1][4], video_chunk::flagLast);
    // Numbering runs on across frames: the single packet of the frame before took 0.
    EXPECT_EQ(sequenceOf(two[0]), 1u);
    EXPECT_EQ(sequenceOf(two[1]), 2u);
}

TEST_F(PacketsTest, ReceiverGetsTheFrameBack) {
    const Bytes frame = frameOf(5000);
    // An MTU of 1000 leaves 957 bytes a fragment, so 5000 bytes travel as five full fragments and
    // one of 215.
    const auto got = deliver(caller.seal(frame, true, 1000, 0));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, frame);
    EXPECT_TRUE(got[0].keyframe);
    // The caller's own stream does not open with the caller's incoming key.
    EXPECT_TRUE(caller.receive(caller.seal(frameOf(10), true, 1200, 0)[0], 0, true).empty());
}

// The keys the other phone derives from the two shares, caller's first:
// what the caller seals opens under the caller's camera direction, and a
// packet the callee seals reaches the caller only under the callee's camera
// direction, not under the screen's label or the caller's own direction.
TEST_F(PacketsTest, TheKeysAreThoseThePeerDerivesFromTheShares) {
    // The expected keys come from this helper, not from the code under test, so a changed label or
    // share order shows up here even if both ends changed alike.
    const testing::CallKeySchedule schedule(callID, callerShare, calleeShare);
    const auto c2s = schedule.direction("yelto-screen-1|c2s|camera");
    const Bytes frame = frameOf(150);
    // 150 bytes at 100 a fragment give 100 + 50, two packets.
    const auto packets = caller.seal(frame, true, 143, 0);  // fragments of 100 bytes
    ASSERT_EQ(packets.size(), 2u);
    Bytes joined;
    for (const auto& p : packets) {
        EXPECT_EQ(Bytes(p.begin() + 5, p.begin() + 13), schedule.tag());
        // 27 is where the ciphertext begins and 13 is where the sequence number begins: two bytes
        // of magic, one each of version, kind and flags, then the eight-byte call tag.
        const auto plain = schedule.open(c2s, p, 27, 13);
        ASSERT_TRUE(plain.has_value());
        joined.insert(joined.end(), plain->begin(), plain->end());
    }
    EXPECT_EQ(joined, frame);

    // Builds a complete one-fragment frame field by field, in network byte order: six bytes of
    // sequence, four of frame ID, two each of index and count. With the 13 bytes before them that
    // makes the 27-byte header.
    auto sealedByCallee = [&](const std::string& label) {
        Bytes header = {'Q', 'E', 1, 3, 0x03};  // a key frame's one and last fragment
        const Bytes tag = schedule.tag();
        header.insert(header.end(), tag.begin(), tag.end());
        header.insert(header.end(), {0, 0, 0, 0, 0, 9});  // sequence
        header.insert(header.end(), {0, 0, 0, 4});        // frame id
        header.insert(header.end(), {0, 0, 0, 1});        // index 0 of 1
        return schedule.seal(schedule.direction(label), header, 13, Bytes(20, 0x5a));
    };
    // These packets carry sequence 9, as does the good one further down. A packet that fails to
    // open must therefore not mark its number as seen, or the good one would be refused as a
    // repeat.
    for (const char* wrong : {"yelto-screen-1|s2c|video", "yelto-screen-1|c2s|camera"}) {
        SCOPED_TRACE(wrong);
        EXPECT_TRUE(caller.receive(sealedByCallee(wrong), 0, true).empty());
    }
    const auto got = caller.receive(sealedByCallee("yelto-screen-1|s2c|camera"), 0, true);
    ASSERT_EQ(got.size(), 1u);
    // The stream may begin at any frame ID when its first frame is a key frame; nothing before
    // frame 4 was received here.
    EXPECT_EQ(got[0].frameID, 4u);
    EXPECT_EQ(got[0].data, Bytes(20, 0x5a));
}

TEST_F(PacketsTest, RefusesBadArguments) {
    // 43 bytes leave no room for data. 524,289 is one byte above the largest frame, and at MTU
    // 1200 it would need just 454 fragments, so the size limit is what refuses it. At MTU 44 each
    // fragment carries one byte, and 65,536 of them do not fit the two-byte count.
    struct Case {
        const char* name;
        std::size_t frame;
        int mtu;
    } cases[] = {{"mtu 43", 10, 43},          {"mtu 1201", 10, 1201},   {"empty frame", 0, 1200},
                 {"oversized frame", 524'289, 1200}, {"65,536 fragments", 65'536, 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectCode(Code::invalidFrame, [&] { caller.seal(frameOf(c.frame), true, c.mtu, 0); });
    }
    // Nothing was consumed by the refusals.
    EXPECT_EQ(caller.reserveFrameID(), 0u);
    // The largest count that fits: 65,535 fragments of one byte each.
    EXPECT_EQ(caller.seal(frameOf(65'535), true, 44, 0).size(), 65'535u);
}

TEST(PacketsBuild, RefusesWrongKeyMaterialAndCounters) {
    // One byte short of the 16-byte call ID and the 32-byte share.
    const Bytes shortID(15, 1);
    const Bytes shortShare(31, 1);
    expectCode(Code::invalidFrame, [&] { ClassicVideoPackets(shortID, callerShare, calleeShare, true); });
    expectCode(Code::invalidFrame, [&] { ClassicVideoPackets(callID, shortShare, calleeShare, true); });
    expectCode(Code::invalidFrame, [&] { ClassicVideoPackets(callID, callerShare, shortShare, true); });
    // The sequence field has 48 bits, so 2^48 is already one past the last usable number, and the
    // starting value tried here lies above even that.
    expectCode(Code::invalidFrame,
               [&] { ClassicVideoPackets(callID, callerShare, calleeShare, true, (std::uint64_t{1} << 48) + 1); });
    // The same bound for the starting frame ID, whose field has 32 bits.
    expectCode(Code::invalidFrame,
               [&] { ClassicVideoPackets(callID, callerShare, calleeShare, true, 0, (std::uint64_t{1} << 32) + 1); });
    expectCode(Code::invalidFrame, [&] { ClassicScreenPackets(shortID, callerShare, calleeShare, true); });
}

TEST(PacketsReserve, SealingAReservedIDConsumesTheEarlierOnes) {
    ClassicVideoPackets caller(callID, callerShare, calleeShare, true, 0, 5);
    const auto five = caller.reserveFrameID();
    const auto six = caller.reserveFrameID();
    const auto seven = caller.reserveFrameID();
    ASSERT_EQ(seven, 7u);
    // Frame IDs may be skipped but not reused or taken backwards: sealing 7 gives up 5 and 6 as
    // well, which keeps the IDs on the wire rising.
    EXPECT_EQ(caller.seal(frameOf(10), seven, true, 1200, 0).size(), 1u);
    expectCode(Code::invalidFrame, [&] { caller.seal(frameOf(10), five, true, 1200, 0); });
    expectCode(Code::invalidFrame, [&] { caller.seal(frameOf(10), six, true, 1200, 0); });
    expectCode(Code::invalidFrame, [&] { caller.seal(frameOf(10), seven, true, 1200, 0); });
    // This ID was never handed out by reserveFrameID().
    expectCode(Code::invalidFrame, [&] { caller.seal(frameOf(10), 99, true, 1200, 0); });
    // Refusing an id latches nothing.
    EXPECT_EQ(caller.seal(frameOf(10), true, 1200, 0).size(), 1u);
}

TEST_F(PacketsTest, StopSendingMakesReservedIDsUnusableAndForgetsTheCache) {
    const auto id = caller.reserveFrameID();
    caller.seal(frameOf(3000), true, 1200, 0);
    caller.stopSending();
    EXPECT_EQ(caller.cachedFrames(), 0u);
    expectCode(Code::invalidFrame, [&] { caller.seal(frameOf(10), id, true, 1200, 0); });
    // The cache keeps working afterwards: frames older than a second go.
    caller.seal(frameOf(10), true, 1200, 1.0);
    // At 2.5 the frame sealed at 1.0 is 1.5 s old and is dropped while this one is stored, which
    // leaves one.
    caller.seal(frameOf(10), true, 1200, 2.5);
    EXPECT_EQ(caller.cachedFrames(), 1u);
}

TEST(PacketsSequence, LastSequenceNumberSealsThenEverythingIsExhausted) {
    // Starts on the last number the 48-bit field can hold, so exactly one packet can still be
    // sealed.
    ClassicVideoPackets p(callID, callerShare, calleeShare, true, (std::uint64_t{1} << 48) - 1);
    const auto packets = p.seal(frameOf(10), true, 1200, 0);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(sequenceOf(packets[0]), (std::uint64_t{1} << 48) - 1);
    expectCode(Code::sequenceExhausted, [&] { p.seal(frameOf(10), true, 1200, 0); });
    expectCode(Code::sequenceExhausted, [&] { p.reserveFrameID(); });
    // A resend needs a sequence number of its own, so it is refused as well although the frame was
    // sealed a moment ago.
    expectCode(Code::sequenceExhausted, [&] { p.retransmit(0, {0}, 0); });

    ClassicVideoPackets twoLeft(callID, callerShare, calleeShare, true, (std::uint64_t{1} << 48) - 2);
    // 3000 bytes need three packets and two numbers are left. The frame is refused as a whole
    // rather than sent in part.
    expectCode(Code::sequenceExhausted, [&] { twoLeft.seal(frameOf(3000), true, 1200, 0); });
    // The latch holds even for a frame that would fit.
    expectCode(Code::sequenceExhausted, [&] { twoLeft.seal(frameOf(10), true, 1200, 0); });

    ClassicVideoPackets lastFrame(callID, callerShare, calleeShare, true, 0, (std::uint64_t{1} << 32) - 1);
    EXPECT_EQ(lastFrame.reserveFrameID(), 0xffffffffu);
    expectCode(Code::sequenceExhausted, [&] { lastFrame.reserveFrameID(); });
}

TEST_F(PacketsTest, RetransmissionResealsTheAskedFragmentsOnce) {
    const auto original = caller.seal(frameOf(5 * 1157), true, 1200, 0);
    ASSERT_EQ(original.size(), 5u);
    // Fragment 3 is asked for twice and resent once; -1 and 9 lie outside 0 to 4 and are passed
    // over without an error.
    const auto again = caller.retransmit(0, {3, 3, -1, 9}, 0.5);
    ASSERT_EQ(again.size(), 1u);
    const auto h = video_chunk::readHeader(again[0]);
    EXPECT_EQ(h.index, 3);
    EXPECT_EQ(h.count, 5);
    EXPECT_TRUE(h.repeated());
    EXPECT_TRUE(h.keyframe());
    // The first sending used 0 to 4, so the resend takes 5.
    EXPECT_EQ(h.sequence, 5u);
    // A fresh sequence number is a fresh nonce: the same bytes seal differently.
    EXPECT_NE(Bytes(again[0].begin() + 27, again[0].end()), Bytes(original[3].begin() + 27, original[3].end()));

    // The receiver rebuilds the frame from the resent fragment.
    std::vector<Bytes> withLoss = {original[0], original[1], original[2], original[4], again[0]};
    // Fragment 3 arrives last and with the highest sequence number, so it is placed by its index
    // and not by its order of arrival.
    const auto got = deliver(withLoss);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, frameOf(5 * 1157));

    // Nothing valid to resend, or a frame not in the cache, gives an empty result and no error.
    EXPECT_TRUE(caller.retransmit(0, {-1, 5}, 0.5).empty());
    EXPECT_TRUE(caller.retransmit(42, {0}, 0.5).empty());
    // The limit applies to the list as passed in: these 65 entries all name fragment 0, yet the
    // request is refused.
    expectCode(Code::invalidFrame, [&] { caller.retransmit(0, std::vector<int>(65, 0), 0.5); });
    EXPECT_TRUE(caller.retransmit(0, {1}, 1.0).empty());  // a second old: pruned
}

TEST_F(PacketsTest, SealingIntoOneVectorReusesItsPacketsAndThePrunedFramesCopy) {
    const Bytes first = frameOf(3 * 1157);
    Bytes second = first;
    // XOR with a non-zero value changes each byte, so data left over from the first frame cannot
    // pass for the second.
    for (auto& b : second) b = static_cast<std::uint8_t>(b ^ 0x5a);
    std::vector<Bytes> packets;
    caller.seal(first, true, 1200, 0, packets);
    ASSERT_EQ(packets.size(), 3u);
    // Remembers where each packet's bytes live, to prove below that the next sealing of equal size
    // wrote into the same buffers.
    std::vector<const std::uint8_t*> storage;
    for (const auto& p : packets) storage.push_back(p.data());
    ASSERT_EQ(deliver(packets).size(), 1u);

    // Two seconds on the first frame is pruned, and its copy's storage
    // holds the second frame: resending must give the second frame's bytes.
    caller.seal(second, false, 1200, 2.0, packets);
    ASSERT_EQ(packets.size(), 3u);
    for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].data(), storage[i]) << "packet " << i;
    EXPECT_EQ(video_chunk::readHeader(packets[0]).frameID, 1u);
    // Sequences 0 to 2 went to the first frame, so this one has 3 to 5.
    EXPECT_EQ(video_chunk::readHeader(packets[2]).sequence, 5u);
    EXPECT_TRUE(caller.retransmit(0, {1}, 2.0).empty());
    const auto again = caller.retransmit(1, {1}, 2.0);
    ASSERT_EQ(again.size(), 1u);
    // Packet 1 is left out and its resend comes last, so the frame can match only if the cached
    // copy holds the second frame's bytes.
    const auto got = deliver({packets[0], packets[2], again[0]}, 2.0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, second);
    EXPECT_FALSE(got[0].keyframe);

    // A shorter frame leaves only its own packets.
    caller.seal(frameOf(10), false, 1200, 2.5, packets);
    // The vector held three packets; leftovers would be sent again as part of the new frame.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 10u + video_chunk::overhead);
    const auto last = deliver(packets, 2.5);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].data, frameOf(10));
    // The second frame is 0.5 s old and stays beside the new one. The byte count covers frame data
    // without packet overhead: 3471 + 10.
    EXPECT_EQ(caller.cachedFrames(), 2u);
    EXPECT_EQ(caller.cachedBytes(), second.size() + 10u);
}

TEST_F(PacketsTest, CacheKeepsAtMost256Frames) {
    // The clock stands still and the frames are small, so only the limit on their number can act:
    // IDs 0 to 43 go, 44 to 299 stay.
    for (int i = 0; i < 300; ++i) caller.seal(frameOf(100), false, 1200, 0);
    EXPECT_EQ(caller.cachedFrames(), 256u);
    EXPECT_TRUE(caller.retransmit(0, {0}, 0).empty());
    EXPECT_EQ(caller.retransmit(299, {0}, 0).size(), 1u);
}

TEST_F(PacketsTest, CacheKeepsAtMostEightMebibytes) {
    // Sixteen of the largest frames are exactly 8 MiB and stay.
    for (int i = 0; i < 16; ++i) caller.seal(frameOf(524'288), true, 1200, 0);
    EXPECT_EQ(caller.cachedFrames(), 16u);
    EXPECT_EQ(caller.retransmit(0, {0}, 0).size(), 1u);
    // A single byte over the limit drops the oldest frame and no more, so 17 stored frames become
    // 16.
    caller.seal(frameOf(1), false, 1200, 0);
    EXPECT_EQ(caller.cachedFrames(), 16u);
    EXPECT_TRUE(caller.retransmit(0, {0}, 0).empty());
    EXPECT_EQ(caller.retransmit(1, {0}, 0).size(), 1u);
}

TEST_F(PacketsTest, DamagedOrForeignPacketsYieldNothingAndAreNotCounted) {
    const Bytes packet = caller.seal(frameOf(2000), true, 1200, 0)[0];
    // One offset inside each field of the first packet. Flipping a bit there must make the opening
    // fail, so the header is covered by the authentication as the data is.
    struct Case {
        const char* name;
        std::size_t at;
    } cases[] = {{"magic", 0},    {"version", 2},  {"kind", 3},   {"flags", 4},       {"tag", 7},
                 {"sequence", 18}, {"frame id", 22}, {"index", 24}, {"count", 26},     {"ciphertext", 40},
                 {"auth tag", 1199}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = packet;
        damaged[c.at] ^= 0x40;
        EXPECT_TRUE(callee.receive(damaged, 0, true).empty());
    }
    Bytes longer = packet;
    longer.push_back(0);
    EXPECT_TRUE(callee.receive(longer, 0, true).empty());
    // 43 bytes are header and tag with no data, one less than the smallest packet.
    EXPECT_TRUE(callee.receive(Bytes(packet.begin(), packet.begin() + 43), 0, true).empty());
    EXPECT_EQ(callee.stats().late, 0);
    EXPECT_EQ(callee.stats().received, 0);
    // The untouched packet still opens.
    callee.receive(packet, 0, true);
    // The 2000-byte frame has two fragments and only one came in, so this counts packets and not
    // finished frames.
    EXPECT_EQ(callee.stats().received, 1);
}

TEST_F(PacketsTest, LastFragmentFlagMustAgreeWithIndex) {
    // A sender that sets the flag on the first of three fragments.
    const auto tag = video_chunk::callTag(callID);
    const auto out = video_chunk::derive(callID, callerShare, calleeShare, "c2s", "camera");
    video_chunk::Header h;
    h.flags = video_chunk::flagKey;
    h.index = 0;
    h.count = 3;
    Bytes packet = video_chunk::seal(video_chunk::kindCamera, tag, out, h, Bytes(5, 1));
    // Index 0 of 3 is not the last, so the sealed header must have the flag clear before the test
    // sets it by hand.
    EXPECT_EQ(packet[4] & video_chunk::flagLast, 0);
    packet[4] |= video_chunk::flagLast;
    EXPECT_FALSE(video_chunk::open(packet, video_chunk::kindCamera, tag, out).has_value());
}

TEST_F(PacketsTest, ReplayWindowRefusesRepeatsAndOldSequences) {
    const auto first = caller.seal(frameOf(10), true, 1200, 0);
    deliver(first);
    EXPECT_TRUE(callee.receive(first[0], 0, true).empty());
    EXPECT_EQ(callee.stats().late, 1);

    // With 2000 as the highest number seen, the window covers 1024 numbers, 977 to 2000. 976 falls
    // outside; 977 is taken once and then refused as a repeat.
    ClassicVideoReplay window;
    EXPECT_TRUE(window.admit(2000));
    EXPECT_FALSE(window.admit(2000 - 1024));
    EXPECT_TRUE(window.admit(2000 - 1023));
    EXPECT_FALSE(window.admit(2000 - 1023));
    EXPECT_TRUE(window.admit(0 + 3000));
}

TEST_F(PacketsTest, NotAssemblingOpensButDeliversNothing) {
    EXPECT_TRUE(callee.receive(caller.seal(frameOf(10), true, 1200, 0)[0], 0, false).empty());
    // Outside assembling, even a packet that is in order leaves the count at zero.
    EXPECT_EQ(callee.stats().received, 0);
}

TEST(ScreenPackets, ReceivesTheScreenKindOnlyWhileAssembling) {
    // The peer (callee) shares its screen; this side is the caller.
    const auto tag = video_chunk::callTag(callID);
    const auto out = video_chunk::derive(callID, callerShare, calleeShare, "s2c", "video");
    // Each call makes a whole one-fragment key frame in the callee's screen direction; just the
    // kind and the sequence number vary.
    auto packetOf = [&](std::uint8_t kind, std::uint64_t seq) {
        video_chunk::Header h;
        h.flags = video_chunk::flagKey;
        h.sequence = seq;
        h.frameID = 0;
        h.index = 0;
        h.count = 1;
        return video_chunk::seal(kind, tag, out, h, Bytes(20, 9));
    };
    // Both objects are the caller's side, so the callee's direction is the one they receive.
    ClassicScreenPackets screen(callID, callerShare, calleeShare, true);
    ClassicVideoPackets camera(callID, callerShare, calleeShare, true);
    EXPECT_FALSE(screen.assembling());
    EXPECT_TRUE(screen.receive(packetOf(video_chunk::kindScreen, 0), 0).empty());
    EXPECT_EQ(screen.stats(), ClassicVideoAssembler::Stats{});
    // While the screen is not being watched, no key frame is asked for.
    EXPECT_FALSE(screen.feedback(5).needsKeyframe);
    screen.assemble(true);
    const auto got = screen.receive(packetOf(video_chunk::kindScreen, 1), 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, Bytes(20, 9));
    // The camera object refuses the screen's kind, so the two streams cannot be mixed up.
    EXPECT_TRUE(camera.receive(packetOf(video_chunk::kindScreen, 2), 0, true).empty());
    EXPECT_TRUE(screen.receive(packetOf(video_chunk::kindScreen, 1), 0).empty());
    EXPECT_EQ(screen.stats().late, 1);
    // Switching assembling on again clears the counters, even when it was on already.
    screen.assemble(true);
    EXPECT_EQ(screen.stats(), ClassicVideoAssembler::Stats{});
}

}  // namespace
}  // namespace qel
