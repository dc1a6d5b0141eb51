/*
 * Feeds hand-made fragments to a video frame assembler and checks which frames come out, in which
 * call, and what its counters say. Each fragment goes in through accept with a frame id, index,
 * count, key flag, bytes and a time, and the frames that may leave come back from that same call.
 * The clock is just a number handed in, so waits such as 0.1 seconds are tested exactly and
 * without sleeping. Order matters within a test, because each call builds on the next expected id,
 * the buffered fragments and the counters left by the calls before it.
 */
#include "QELClassicAccount/Calls/Video/ClassicVideoAssembler.h"

#include <gtest/gtest.h>

#include <numeric>

namespace qel {
namespace {

// Fills a fragment with one byte value that tells frame and index apart, cut to 8 bits. Frame 21,
// index 1 gives 21 * 16 + 1 = 337, stored as 81. Ids 16 apart share values, and so does an index
// above 15 with a later frame, so compare contents only between close frames with few fragments.
Bytes chunkOf(std::uint32_t frame, int index, std::size_t size = 4) {
    return Bytes(size, static_cast<std::uint8_t>(frame * 16 + static_cast<std::uint32_t>(index)));
}

std::vector<std::uint32_t> ids(const std::vector<ClassicVideoFrame>& frames) {
    std::vector<std::uint32_t> out;
    for (const auto& f : frames) out.push_back(f.frameID);
    return out;
}

// A camera-sized assembler and helpers that send whole frames.
class AssemblerTest : public ::testing::Test {
protected:
    // The limits are, in order, the bytes of one frame, the bytes buffered over all frames and the
    // number of buffered fragments. Going over any of them empties the whole buffer, as the limit
    // tests below show.
    ClassicVideoAssembler a{524'288, 8'388'608, 8'192};

    // Sends the fragments in index order, all at the same time, and gathers what every call
    // returns. The result can therefore also hold other frames that this one released.
    std::vector<ClassicVideoFrame> whole(std::uint32_t frame, bool key, int count = 2, double now = 0) {
        std::vector<ClassicVideoFrame> out;
        for (int i = 0; i < count; ++i) {
            auto got = a.accept(frame, i, count, key, chunkOf(frame, i), now);
            out.insert(out.end(), got.begin(), got.end());
        }
        return out;
    }
};

// No key frame has been seen, so the complete frame 5 is held back. The request for a key frame is
// due at exactly 0.1 seconds, not at 0.099.
TEST_F(AssemblerTest, DeltaFrameFirstWaitsForKeyAndAsksForOneAfterTenthOfASecond) {
    EXPECT_TRUE(whole(5, false, 2, 0.0).empty());
    EXPECT_FALSE(a.feedback(0.099).needsKeyframe);
    EXPECT_TRUE(a.feedback(0.1).needsKeyframe);
}

TEST_F(AssemblerTest, DeliversInOrderAndHoldsALaterFrameUntilTheEarlierCompletes) {
    EXPECT_EQ(ids(whole(10, true)), std::vector<std::uint32_t>{10});
    EXPECT_EQ(ids(whole(11, false)), std::vector<std::uint32_t>{11});
    EXPECT_TRUE(a.accept(13, 0, 2, false, chunkOf(13, 0), 0).empty());
    // Frame 12 has a single fragment and leaves at once. Frame 13 is still incomplete at this
    // point, so it must not come along.
    EXPECT_EQ(ids(a.accept(12, 0, 1, false, chunkOf(12, 0), 0)), std::vector<std::uint32_t>{12});
    EXPECT_EQ(ids(a.accept(13, 1, 2, false, chunkOf(13, 1), 0)), std::vector<std::uint32_t>{13});

    ClassicVideoAssembler b{524'288, 8'388'608, 8'192};
    b.accept(20, 0, 1, true, chunkOf(20, 0), 0);
    b.accept(21, 0, 2, false, chunkOf(21, 0), 0);
    // Frame 22 is complete but must wait, since 21 lacks its second fragment. The call that
    // completes 21 then returns both, in id order.
    EXPECT_TRUE(b.accept(22, 0, 1, false, chunkOf(22, 0), 0).empty());
    const auto both = b.accept(21, 1, 2, false, chunkOf(21, 1), 0);
    ASSERT_EQ(ids(both), (std::vector<std::uint32_t>{21, 22}));
    Bytes expected = chunkOf(21, 0);
    Bytes second = chunkOf(21, 1);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(both[0].data, expected);
    EXPECT_FALSE(both[0].keyframe);
}

TEST_F(AssemblerTest, CompleteKeyFrameSkipsAnIncompleteOneAndCountsTheLoss) {
    whole(10, true);  // next = 11
    a.accept(11, 0, 3, false, chunkOf(11, 0), 0);
    EXPECT_EQ(ids(whole(13, true, 1)), std::vector<std::uint32_t>{13});
    // Id 12 never arrived (1) and frame 11 lacked two of its three fragments.
    EXPECT_EQ(a.stats().lost, 3);
    // Frame 11 was given up when 13 left, so a fragment of it that still arrives only raises the
    // late counter and cannot bring the frame back.
    const auto lateBefore = a.stats().late;
    EXPECT_TRUE(a.accept(11, 1, 3, false, chunkOf(11, 1), 0).empty());
    EXPECT_EQ(a.stats().late, lateBefore + 1);
}

TEST_F(AssemblerTest, AFrameFarAheadMovesTheWindowAndDropsOlderFrames) {
    // Ten single-fragment frames, the first of them a key frame, are delivered and bring the next
    // id to 30.
    for (std::uint32_t id = 20; id < 30; ++id) whole(id, id == 20, 1);
    ASSERT_EQ(a.nextFrame(), 30u);
    for (std::uint32_t id = 30; id <= 36; ++id) a.accept(id, 0, 2, false, chunkOf(id, 0), 0);
    a.accept(40, 0, 2, false, chunkOf(40, 0), 0);
    // Id 100 moves the start of the window to 37, as 37 to 100 makes 64 ids. The half-received
    // frames 30 to 36 fall out, and with that gap only a key frame can restart delivery.
    a.accept(100, 0, 2, false, chunkOf(100, 0), 1.0);
    EXPECT_EQ(a.nextFrame(), 37u);
    EXPECT_TRUE(a.awaitingKey());
    EXPECT_EQ(a.pendingFrames(), 2u);  // 40 and 100
    EXPECT_EQ(a.bufferedFragments(), 2u);
    // Frame 40 completes but is not a key frame: nothing leaves.
    EXPECT_TRUE(a.accept(40, 1, 2, false, chunkOf(40, 1), 1.0).empty());
    EXPECT_TRUE(a.feedback(1.1).needsKeyframe);
    // The key frame 41 leaves alone: frame 40 is complete and older, but it is a delta frame from
    // before the restart, so it is passed over.
    EXPECT_EQ(ids(whole(41, true, 1, 1.1)), std::vector<std::uint32_t>{41});
}

// The first fragment fixes the count and key flag of its frame. The first two cases use the unseen
// index 1, so only the conflicting field can be the reason for refusing them.
TEST_F(AssemblerTest, ConflictingAndRepeatedFragmentsAreLate) {
    a.accept(3, 0, 3, true, chunkOf(3, 0), 0);
    struct Case {
        const char* name;
        int index;
        int count;
        bool key;
    } cases[] = {{"other count", 1, 4, true}, {"other key flag", 1, 3, false}, {"repeated index", 0, 3, true}};
    // All cases share one assembler, so the expected late count is a running total of 1, 2 and 3.
    // The received counter stays at 1 because refused fragments are not added to it.
    std::int64_t late = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(a.accept(3, c.index, c.count, c.key, chunkOf(3, c.index), 0).empty());
        EXPECT_EQ(a.stats().late, ++late);
    }
    EXPECT_EQ(a.stats().received, 1);
}

// Two fragments of 300,000 bytes make 600,000, above the 524,288 allowed for a frame. Frame 2 is
// lost along with frame 1, and the next id becomes 3, one past the highest id seen rather than one
// past the oversized frame.
TEST_F(AssemblerTest, OversizedFrameEmptiesTheBufferWithoutCountingLate) {
    a.accept(1, 0, 3, true, Bytes(300'000, 1), 0);
    a.accept(2, 0, 1, false, Bytes(10, 1), 0);
    EXPECT_TRUE(a.accept(1, 1, 3, true, Bytes(300'000, 2), 0).empty());
    EXPECT_EQ(a.pendingFrames(), 0u);
    EXPECT_EQ(a.bufferedBytes(), 0u);
    EXPECT_EQ(a.nextFrame(), 3u);
    EXPECT_TRUE(a.awaitingKey());
    EXPECT_EQ(a.stats().late, 0);
}

// Three fragments fill the limit exactly and stay; the fourth clears everything. The frame claims
// ten fragments, so it can't have left the buffer by being completed.
TEST(AssemblerLimits, FragmentCountLimitEmptiesTheBuffer) {
    ClassicVideoAssembler small{1000, 1000, 3};
    for (int i = 0; i < 3; ++i) small.accept(1, i, 10, true, Bytes(1, 1), 0);
    EXPECT_EQ(small.bufferedFragments(), 3u);
    small.accept(1, 3, 10, true, Bytes(1, 1), 0);
    EXPECT_EQ(small.bufferedFragments(), 0u);
    EXPECT_EQ(small.nextFrame(), 2u);
}

TEST(AssemblerLimits, BufferedBytesAcrossFramesUpToTheLimitThenEverythingGoes) {
    ClassicVideoAssembler small{100, 250, 1000};
    // Five frames of 50 bytes reach 250, which is still allowed, and each lacks its second
    // fragment so that none can leave. One more byte, for frame 6, makes 251 and drops them all.
    for (std::uint32_t id = 1; id <= 5; ++id) small.accept(id, 0, 2, id == 1, Bytes(50, 1), 0);
    EXPECT_EQ(small.bufferedBytes(), 250u);
    EXPECT_EQ(small.pendingFrames(), 5u);
    EXPECT_TRUE(small.accept(6, 0, 2, false, Bytes(1, 1), 0).empty());
    EXPECT_EQ(small.pendingFrames(), 0u);
    EXPECT_EQ(small.bufferedBytes(), 0u);
    EXPECT_EQ(small.nextFrame(), 7u);
    EXPECT_TRUE(small.awaitingKey());
    EXPECT_EQ(small.stats().late, 0);
}

TEST_F(AssemblerTest, FeedbackListsAtMostSixtyFourMissingAndWaitsBetweenReports) {
    whole(1, true, 1);
    // Only the last of 101 fragments arrives, so indexes 0 to 99 are missing. The report stops at
    // the first 64, 0 to 63.
    a.accept(2, 100, 101, false, chunkOf(2, 100), 0.0);
    EXPECT_TRUE(a.feedback(0.019).missing.empty());
    const auto first = a.feedback(0.02);
    ASSERT_EQ(first.missing.size(), 1u);
    EXPECT_EQ(first.missing[0].frameID, 2u);
    std::vector<int> expected(64);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(first.missing[0].indexes, expected);
    // After the report at 0.02 nothing is listed at 0.03, and the same frame is listed again at
    // 0.04, once another 0.02 seconds have passed.
    EXPECT_TRUE(a.feedback(0.03).missing.empty());
    EXPECT_EQ(a.feedback(0.04).missing.size(), 1u);
}

// Both frames lack index 1, but while a key frame is awaited the delta frame 1 is of no use, so
// only frame 2 is asked for.
TEST_F(AssemblerTest, FeedbackWhileAwaitingKeyListsOnlyKeyFrames) {
    a.accept(1, 0, 2, false, chunkOf(1, 0), 0);
    a.accept(2, 0, 2, true, chunkOf(2, 0), 0);
    const auto fb = a.feedback(0.05);
    ASSERT_EQ(fb.missing.size(), 1u);
    EXPECT_EQ(fb.missing[0], (ClassicVideoAssembler::Missing{2, {1}}));
}

TEST_F(AssemblerTest, InOrderStallAsksForKeyOnceALaterFrameWasSeenLongEnough) {
    whole(1, true, 1);
    a.accept(2, 0, 2, false, chunkOf(2, 0), 0.0);
    EXPECT_FALSE(a.feedback(0.5).needsKeyframe);  // nothing later seen yet
    // The wait of 0.1 seconds runs from the moment frame 3 shows that 2 is being overtaken, at
    // 1.0, and not from the arrival of frame 2 at 0.0.
    a.accept(3, 0, 1, false, chunkOf(3, 0), 1.0);
    EXPECT_FALSE(a.feedback(1.09).needsKeyframe);
    EXPECT_TRUE(a.feedback(1.1).needsKeyframe);
}

// A mean of 10.5 ms becomes 10 and one of 11.5 ms becomes 12. The pair tells rounding to even
// apart from always rounding halves up or always down.
TEST(AssemblerStats, MeanDelayRoundsHalvesToEvenOverTheLastThirty) {
    struct Case {
        const char* name;
        std::vector<double> delays;
        std::int64_t expected;
    } cases[] = {{"10 and 11", {0.010, 0.011}, 10}, {"11 and 12", {0.011, 0.012}, 12}, {"none", {}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicVideoAssembler a{1000, 1000, 100};
        std::uint32_t id = 0;
        for (double d : c.delays) {
            a.accept(id, 0, 2, true, Bytes(1, 1), 0.0);
            a.accept(id, 1, 2, true, Bytes(1, 1), d);
            ++id;
        }
        EXPECT_EQ(a.stats().assembleMS, c.expected);
    }
    // Thirty frames of 4 ms follow the one of 500 ms. If that first delay still counted, the mean
    // would be 620 / 31 = 20 instead of 4.
    ClassicVideoAssembler a{1000, 1000, 100};
    a.accept(0, 0, 2, true, Bytes(1, 1), 0.0);
    a.accept(0, 1, 2, true, Bytes(1, 1), 0.5);  // 500 ms, pushed out below
    for (std::uint32_t id = 1; id <= 30; ++id) {
        a.accept(id, 0, 2, true, Bytes(1, 1), 0.0);
        a.accept(id, 1, 2, true, Bytes(1, 1), 0.004);
    }
    EXPECT_EQ(a.stats().frames, 31);
    EXPECT_EQ(a.stats().assembleMS, 4);
}

TEST_F(AssemblerTest, StopForgetsEverythingAndWaitsForAKeyFrameAfterTheHighest) {
    whole(1, true, 1);
    // Frame 5 never completes, yet it is the highest id seen, so stop moves the next id to 6.
    // Frame 6 is then held for being a delta frame, and 7 leaves as a key frame.
    a.accept(5, 0, 2, false, chunkOf(5, 0), 0);
    a.stop();
    EXPECT_EQ(a.stats(), ClassicVideoAssembler::Stats{});
    EXPECT_EQ(a.nextFrame(), 6u);
    EXPECT_TRUE(a.awaitingKey());
    EXPECT_TRUE(whole(6, false, 1).empty());
    EXPECT_EQ(ids(whole(7, true, 1)), std::vector<std::uint32_t>{7});
}

// Fragments of varied sizes (as another sender may cut them), distinct bytes
// in each, arriving in any order: the frame is always the fragments joined
// by index, and nothing stays buffered.
TEST(AssemblerJoin, AnyArrivalOrderJoinsTheFragmentsByIndex) {
    struct Case {
        const char* name;
        std::vector<int> order;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {"in order, equal", {0, 1, 2, 3}, {5, 5, 5, 2}},
        {"in order, varied", {0, 1, 2, 3}, {1, 9, 3, 7}},
        {"reversed", {3, 2, 1, 0}, {5, 5, 5, 2}},
        {"last first", {3, 0, 1, 2}, {4, 4, 4, 1}},
        {"one resent late", {0, 2, 3, 1}, {6, 6, 6, 6}},
        {"shuffled, varied", {2, 0, 3, 1}, {2, 11, 1, 8}},
        {"single", {0}, {9}},
    };
    std::uint32_t id = 0;
    // One assembler serves every case, so anything a case leaves behind would disturb the next.
    // All frames are key frames, which lets each one leave without depending on the one before.
    ClassicVideoAssembler a{524'288, 8'388'608, 8'192};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = static_cast<int>(c.sizes.size());
        std::vector<Bytes> parts;
        Bytes expected;
        for (int i = 0; i < count; ++i) {
            Bytes part(c.sizes[static_cast<std::size_t>(i)]);
            // Each part counts upward from its own start, 16 apart. The largest part has 11 bytes,
            // so no two parts of a frame share a value and a swap or overlap would show.
            std::iota(part.begin(), part.end(), static_cast<std::uint8_t>(id * 64 + static_cast<std::uint32_t>(i) * 16));
            expected.insert(expected.end(), part.begin(), part.end());
            parts.push_back(std::move(part));
        }
        std::vector<ClassicVideoFrame> got;
        for (std::size_t k = 0; k < c.order.size(); ++k) {
            got = a.accept(id, c.order[k], count, true, ByteView(parts[static_cast<std::size_t>(c.order[k])]), 0);
            // Only the call with the last arriving fragment may return the frame, whichever index
            // that fragment has.
            if (k + 1 < c.order.size()) {
                EXPECT_TRUE(got.empty());
            }
        }
        ASSERT_EQ(ids(got), std::vector<std::uint32_t>{id});
        EXPECT_EQ(got[0].data, expected);
        EXPECT_EQ(a.bufferedBytes(), 0u);
        EXPECT_EQ(a.bufferedFragments(), 0u);
        ++id;
    }
    EXPECT_EQ(a.stats().frames, static_cast<std::int64_t>(std::size(cases)));
    EXPECT_EQ(a.stats().late, 0);
}

// A frame's entry is used again for later frames once it was taken or
// dropped: what the earlier frame held must not show through.
TEST(AssemblerJoin, ALaterFrameStartsCleanAfterEarlierOnesWereTakenOrDropped) {
    ClassicVideoAssembler a{524'288, 8'388'608, 8'192};
    // Frame 1 half received with 4 fragments, then dropped by a key frame.
    a.accept(1, 0, 4, false, chunkOf(1, 0), 0);
    a.accept(1, 1, 4, false, chunkOf(1, 1), 0);
    ASSERT_EQ(ids(a.accept(2, 0, 1, true, chunkOf(2, 0), 0)), std::vector<std::uint32_t>{2});
    // Frames 3 and 4 reuse the entries with other counts: indexes 0 and 1
    // are new to them, not repeats, and the missing ones are reported.
    EXPECT_TRUE(a.accept(4, 1, 3, false, chunkOf(4, 1), 0).empty());
    EXPECT_TRUE(a.accept(3, 0, 2, false, chunkOf(3, 0), 0).empty());
    EXPECT_EQ(a.stats().late, 0);
    const auto fb = a.feedback(1.0);
    // Frame 4 arrived before 3, but the report is ordered by frame id.
    ASSERT_EQ(fb.missing.size(), 2u);
    EXPECT_EQ(fb.missing[0], (ClassicVideoAssembler::Missing{3, {1}}));
    EXPECT_EQ(fb.missing[1], (ClassicVideoAssembler::Missing{4, {0, 2}}));
    EXPECT_EQ(ids(a.accept(3, 1, 2, false, chunkOf(3, 1), 1.0)), std::vector<std::uint32_t>{3});
    a.accept(4, 0, 3, false, chunkOf(4, 0), 1.0);
    const auto last = a.accept(4, 2, 3, false, chunkOf(4, 2), 1.0);
    ASSERT_EQ(ids(last), std::vector<std::uint32_t>{4});
    Bytes expected = chunkOf(4, 0);
    for (int i = 1; i < 3; ++i) {
        const Bytes part = chunkOf(4, i);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(last[0].data, expected);
    EXPECT_EQ(a.bufferedBytes(), 0u);
}

TEST(AssemblerJoin, AFragmentCountBeyondTheHeaderFieldIsLate) {
    ClassicVideoAssembler a{524'288, 8'388'608, 8'192};
    EXPECT_TRUE(a.accept(1, 0, ClassicVideoAssembler::maxCount + 1, true, chunkOf(1, 0), 0).empty());
    EXPECT_EQ(a.stats().late, 1);
    EXPECT_EQ(a.pendingFrames(), 0u);
    // The refused fragment left no entry behind, so the same frame id can start afresh with the
    // largest allowed count and adds nothing to the late counter.
    EXPECT_TRUE(a.accept(1, 0, ClassicVideoAssembler::maxCount, true, chunkOf(1, 0), 0).empty());
    EXPECT_EQ(a.pendingFrames(), 1u);
    EXPECT_EQ(a.stats().late, 1);
}

}  // namespace
}  // namespace qel
