/*
 * Feeds numbered frames to the playout buffer and takes them out one play() at a time, checking
 * what is heard when frames come late, twice, too fast or not at all. No clock is involved: a
 * play() call is one tick, so the interleaving of insert and play is the whole timing of a test.
 * Most frames hold a single repeated sample value, often their own number, so the first sample of
 * the output tells which frame was played or how far it was faded.
 */
#include "QELClassicAccount/Calls/Voice/ClassicVoicePlayout.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qel {
namespace {

// A frame whose every sample is `value`.
Bytes frameOf(std::int16_t value) {
    Bytes out(640);
    // The unsigned copy keeps sign bits out of the shift: -3 becomes 0xFFFD and is stored low byte
    // first, as FD FF.
    const auto bits = static_cast<std::uint16_t>(value);
    for (std::size_t i = 0; i < 320; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    return out;
}

std::int16_t firstSample(const Bytes& frame) {
    // Narrowing through 16 unsigned bits restores the sign, so FD FF gives -3 again. The frame
    // must have at least two bytes.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(frame[0] | (frame[1] << 8)));
}

const Bytes silence(640, 0);

TEST(ClassicVoicePlayout, WaitsForThreeFramesThenPlaysTheLowest) {
    ClassicVoicePlayout playout;
    playout.insert(frameOf(11), 11, true);
    EXPECT_EQ(playout.play(), silence);
    playout.insert(frameOf(10), 10, true);
    EXPECT_EQ(playout.play(), silence);
    EXPECT_FALSE(playout.missingAfterStart());
    // The third frame fills the reserve and starts playback, from the lowest number and not from
    // the first to arrive. Its false comes back from voiceViaUDP only once frame 12 itself is
    // played.
    playout.insert(frameOf(12), 12, false);
    EXPECT_EQ(firstSample(playout.play()), 10);
    EXPECT_EQ(playout.voiceViaUDP(), true);
    EXPECT_EQ(firstSample(playout.play()), 11);
    EXPECT_EQ(firstSample(playout.play()), 12);
    EXPECT_EQ(playout.voiceViaUDP(), false);
}

TEST(ClassicVoicePlayout, LateRepeatedAndMisshapenFramesChangeNothing) {
    ClassicVoicePlayout playout;
    for (std::uint64_t s = 10; s < 13; ++s) playout.insert(frameOf(static_cast<std::int16_t>(s)), s, true);
    playout.play();
    // Frame 10 has been played, so 9 is too late, 11 is already held and keeps its first content,
    // and 639 bytes is no frame. That leaves 11 and 12.
    playout.insert(frameOf(99), 9, true);
    playout.insert(frameOf(99), 11, true);
    playout.insert(Bytes(639, 1), 13, true);
    EXPECT_EQ(playout.buffered(), 2u);
    EXPECT_EQ(firstSample(playout.play()), 11);
}

TEST(ClassicVoicePlayout, ConcealsWithHalfQuarterEighthThenSilence) {
    ClassicVoicePlayout playout;
    for (std::uint64_t s = 0; s < 3; ++s) playout.insert(frameOf(8000), s, true);
    for (int i = 0; i < 3; ++i) playout.play();
    // Each loss in a row halves the last frame again, 8000 to 4000, 2000 and 1000, and from the
    // fourth on there is silence.
    const std::int16_t expected[] = {4000, 2000, 1000, 0, 0};
    for (std::int16_t e : expected) {
        SCOPED_TRACE(e);
        const Bytes out = playout.play();
        EXPECT_EQ(firstSample(out), e);
        EXPECT_TRUE(playout.missingAfterStart());
        EXPECT_EQ(playout.voiceViaUDP(), std::nullopt);
    }
    // Negative samples halve toward minus one, as an arithmetic shift does.
    ClassicVoicePlayout negative;
    for (std::uint64_t s = 0; s < 3; ++s) negative.insert(frameOf(-3), s, true);
    for (int i = 0; i < 3; ++i) negative.play();
    EXPECT_EQ(firstSample(negative.play()), -2);
    EXPECT_EQ(firstSample(negative.play()), -1);
}

TEST(ClassicVoicePlayout, ALossAfterAMutedFrameIsSilence) {
    ClassicVoicePlayout playout;
    playout.insert(frameOf(500), 0, true);
    // An empty frame stands for a muted one. It counts toward the three that start playback and is
    // heard as silence.
    playout.insert({}, 1, true);
    playout.insert(frameOf(500), 3, true);
    EXPECT_EQ(firstSample(playout.play()), 500);
    EXPECT_EQ(playout.play(), silence);
    EXPECT_EQ(playout.voiceViaUDP(), std::nullopt);
    // Frame 2 is lost right after the muted one: silence, not concealment.
    EXPECT_EQ(playout.play(), silence);
    EXPECT_TRUE(playout.missingAfterStart());
    EXPECT_EQ(firstSample(playout.play()), 500);
}

TEST(ClassicVoicePlayout, AnOverflowDropsTheOldestAndPlaysOnWithoutRefilling) {
    ClassicVoicePlayout playout;
    // The buffer holds 16, so the seventeenth frame pushes out frame 0 and playback begins at 1.
    for (std::uint64_t s = 0; s < 17; ++s) playout.insert(frameOf(static_cast<std::int16_t>(s)), s, true);
    EXPECT_EQ(playout.buffered(), 16u);
    EXPECT_EQ(firstSample(playout.play()), 1);
}

TEST(ClassicVoicePlayout, UnderrunsRaiseTheReserveFromTheSecondOnAndCalmLowersIt) {
    ClassicVoicePlayout playout;
    std::uint64_t next = 0;
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i, ++next) playout.insert(frameOf(1), next, true);
    };
    auto drain = [&](int n) {
        for (int i = 0; i < n; ++i) playout.play();
    };
    feed(3);
    drain(3);
    drain(1);  // first underrun
    EXPECT_EQ(playout.prefill(), 3);
    feed(3);
    drain(3);
    drain(1);  // second
    EXPECT_EQ(playout.prefill(), 4);
    // The reserve stands at 4 here. The first two rounds raise it to 5 and 6, and the other three
    // underruns leave it at 6.
    for (int round = 0; round < 5; ++round) {
        feed(static_cast<int>(playout.prefill()));
        drain(playout.prefill());
        drain(1);
    }
    EXPECT_EQ(playout.prefill(), 6) << "the reserve passed its ceiling";
    // 250 calm takes, one frame in one frame out, bring it back to 3.
    feed(6);
    // Feeding before each take keeps the buffer from running empty, since one underrun would break
    // the calm.
    for (int i = 0; i < 250; ++i) {
        feed(1);
        playout.play();
    }
    EXPECT_EQ(playout.prefill(), 3);
}

TEST(ClassicVoicePlayout, RunningAheadOfTheReserveDropsOneFrameInFifty) {
    ClassicVoicePlayout playout;
    std::uint64_t next = 0;
    // Five frames are two more than the reserve of three. Each take is followed by one insert, so
    // the surplus lasts until the buffer drops a frame itself.
    for (; next < 5; ++next) playout.insert(frameOf(static_cast<std::int16_t>(next)), next, true);
    std::uint64_t expected = 0;
    for (int take = 1; take <= 50; ++take) {
        const Bytes out = playout.play();
        if (take < 50) {
            EXPECT_EQ(static_cast<std::uint64_t>(firstSample(out)), expected) << take;
            ++expected;
        } else {
            // The fiftieth take skips one frame.
            EXPECT_EQ(static_cast<std::uint64_t>(firstSample(out)), expected + 1);
        }
        playout.insert(frameOf(static_cast<std::int16_t>(next)), next, true);
        ++next;
    }
    // Five at the start plus 50 inserted, less 50 played and one skipped, leaves 4.
    EXPECT_EQ(playout.buffered(), 4u);
}

TEST(ClassicVoicePlayout, LongGapsAreSkippedShortOnesWaitedOut) {
    struct Case {
        const char* name;
        std::uint64_t only;
        int silentTicks;
    };
    // Playback has reached 9, so 10 is due. Frame 30 is 20 ahead and plays at once, while 25 is 15
    // ahead and is heard after 15 ticks for the missing 10 to 24.
    const Case cases[] = {{"frame 30 after 10", 30, 0}, {"frame 25 after 10", 25, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicVoicePlayout playout;
        for (std::uint64_t s = 7; s < 10; ++s) playout.insert(frameOf(1000), s, true);
        for (int i = 0; i < 3; ++i) playout.play();
        playout.insert(frameOf(static_cast<std::int16_t>(c.only)), c.only, true);
        // Concealment of 1000 gives 500, 250, 125 and then zeros, so no filler can be mistaken for
        // sample value 25.
        for (int i = 0; i < c.silentTicks; ++i) EXPECT_NE(firstSample(playout.play()), static_cast<std::int16_t>(c.only));
        EXPECT_EQ(firstSample(playout.play()), static_cast<std::int16_t>(c.only));
    }
}

}  // namespace
}  // namespace qel
