/*
 * Checks the voice sample ring with rising sample values, so that a lost, repeated or reordered
 * sample shows as a break in the numbers. The tests queue samples with put or putWaiting, read
 * them back with take, and compare count and dropped with what went in and out. Small capacities
 * such as 8 bring the ring's end within reach of a few calls. The last test covers the status that
 * voice errors carry.
 */
#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/VoiceSampleFIFO.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace qel {
namespace {

// Gives values rising by one, so run(7, 7) is 7 to 13; a count of zero gives an empty vector.
std::vector<std::int16_t> run(std::int16_t from, std::size_t count) {
    std::vector<std::int16_t> out(count);
    std::iota(out.begin(), out.end(), from);
    return out;
}

TEST(VoiceSampleFIFO, ExactTakesAllOrNothingAndPartialTakesWhatIsThere) {
    struct Case {
        const char* name;
        std::size_t buffered;
        std::size_t asked;
        bool exact;
        std::size_t taken;
    };
    const Case cases[] = {
        {"exact, enough", 320, 320, true, 320},
        {"exact, one short", 319, 320, true, 0},
        {"exact, more buffered", 500, 320, true, 320},
        {"partial, short", 319, 320, false, 319},
        {"partial, empty", 0, 320, false, 0},
        {"exact, nothing asked", 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceSampleFIFO fifo(1000);
        ASSERT_EQ(fifo.put(run(1, c.buffered)), c.buffered);
        // The tests' runs start at 1 or above, so -1 marks the places that take left alone.
        std::vector<std::int16_t> out(c.asked, -1);
        EXPECT_EQ(fifo.take(out, c.exact), c.taken);
        const std::vector<std::int16_t> expected = run(1, c.taken);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        // What was not taken is untouched.
        for (std::size_t i = c.taken; i < out.size(); ++i) ASSERT_EQ(out[i], -1);
        EXPECT_EQ(fifo.count(), c.buffered - c.taken);
    }
}

TEST(VoiceSampleFIFO, KeepsCaptureOrderAcrossTheRingsEnd) {
    VoiceSampleFIFO fifo(8);
    std::vector<std::int16_t> out(5);
    ASSERT_EQ(fifo.put(run(1, 6)), 6u);
    ASSERT_EQ(fifo.take(out, true), 5u);
    // 6 waits at the end of the ring; 7..13 wrap around to its start.
    ASSERT_EQ(fifo.put(run(7, 7)), 7u);
    // The one sample left and the seven added fill the ring of 8 exactly, so even a partial take
    // returns all eight.
    std::vector<std::int16_t> all(8);
    ASSERT_EQ(fifo.take(all, false), 8u);
    EXPECT_EQ(all, run(6, 8));
}

TEST(VoiceSampleFIFO, AFullBufferDropsItsOldestSamples) {
    struct Case {
        const char* name;
        std::size_t capacity;
        std::size_t queued;
        std::size_t added;
        std::size_t stored;
        // The first sample left, counting queued 1.. then added 1001..
        std::int16_t oldest;
        std::size_t left;
        // Counted, never lost quietly.
        std::size_t dropped;
    };
    const Case cases[] = {
        {"more than the ring at once keeps the last", 1600, 0, 2000, 1600, 1001 + 400, 1600, 400},
        {"an overflow pushes out the oldest queued", 8, 6, 4, 4, 3, 8, 2},
        {"exactly full keeps all", 8, 4, 4, 4, 1, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceSampleFIFO fifo(c.capacity);
        fifo.put(run(1, c.queued));
        // The result counts the new samples that stay, not the old ones pushed out: 6 queued and 4
        // added to a ring of 8 give 4, while samples 1 and 2 go into dropped.
        EXPECT_EQ(fifo.putWaiting(run(1001, c.added)), c.stored);
        EXPECT_EQ(fifo.count(), c.left);
        EXPECT_EQ(fifo.dropped(), c.dropped);
        std::vector<std::int16_t> out(c.left);
        ASSERT_EQ(fifo.take(out, true), c.left);
        EXPECT_EQ(out.front(), c.oldest);
        EXPECT_EQ(out.back(), static_cast<std::int16_t>(1000 + c.added));
    }
}

// Grown to what the sound server sends at once, the ring keeps what it
// holds, in order, also when that wraps around its end.
TEST(VoiceSampleFIFO, GrowingKeepsTheQueuedSamplesInOrder) {
    VoiceSampleFIFO fifo(8);
    std::vector<std::int16_t> out(5);
    ASSERT_EQ(fifo.put(run(1, 6)), 6u);
    ASSERT_EQ(fifo.take(out, true), 5u);
    ASSERT_EQ(fifo.put(run(7, 7)), 7u);
    // The ring holds 6 to 13, wrapped, when it grows. The later call with 4 must not shrink it; 8
    // held and 12 new then fill the 20 places without a drop.
    fifo.grow(20);
    fifo.grow(4);
    EXPECT_EQ(fifo.capacity(), 20u);
    ASSERT_EQ(fifo.put(run(14, 12)), 12u);
    EXPECT_EQ(fifo.dropped(), 0u);
    std::vector<std::int16_t> all(20);
    ASSERT_EQ(fifo.take(all, true), 20u);
    EXPECT_EQ(all, run(6, 20));
}

TEST(VoiceSampleFIFO, ClearEmptiesAndACapacityOfZeroHoldsOne) {
    VoiceSampleFIFO fifo(16);
    // 20 samples for 16 places: put drops the oldest too, here 4.
    fifo.put(run(1, 10));
    fifo.put(run(1, 10));
    ASSERT_EQ(fifo.dropped(), 4u);
    fifo.clear();
    EXPECT_EQ(fifo.count(), 0u);
    EXPECT_EQ(fifo.dropped(), 0u);
    std::vector<std::int16_t> out(1, -1);
    EXPECT_EQ(fifo.take(out, false), 0u);
    EXPECT_EQ(out[0], -1);
    // Reading 40 first shows that clear left no older sample in front; 41 and 42 stay queued.
    fifo.put(run(40, 3));
    EXPECT_EQ(fifo.take(out, true), 1u);
    EXPECT_EQ(out[0], 40);

    VoiceSampleFIFO tiny(0);
    EXPECT_EQ(tiny.capacity(), 1u);
    // Only the later of the two samples fits, so put reports 1 and take yields the value 2.
    EXPECT_EQ(tiny.put(run(1, 2)), 1u);
    EXPECT_EQ(tiny.take(out, true), 1u);
    EXPECT_EQ(out[0], 2);
}

TEST(ClassicVoiceError, AudioAloneCarriesTheStatus) {
    const ClassicVoiceError audio = ClassicVoiceError::audio(-9);
    EXPECT_EQ(audio.code(), ClassicVoiceError::Code::audio);
    EXPECT_EQ(audio.status(), -9);
    EXPECT_EQ(std::string(audio.what()), "audio");
    // Equality compares the status as well as the code.
    EXPECT_FALSE(audio == ClassicVoiceError::audio(-8));
    const ClassicVoiceError unavailable(ClassicVoiceError::Code::unavailable);
    EXPECT_EQ(unavailable.status(), 0);
    EXPECT_EQ(std::string(unavailable.what()), "unavailable");
}

}  // namespace
}  // namespace qel
