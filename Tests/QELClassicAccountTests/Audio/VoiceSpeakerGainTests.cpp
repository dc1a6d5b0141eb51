/*
 * Checks the speaker boost sample by sample: the full curve, the fade in and out, and the locked
 * wrapper around it. The gain keeps its place in the fade in mix, from 0 (untouched) to 1 (fully
 * boosted), and carries it from one process call to the next.
 */
#include "QELClassicAccount/Audio/VoiceSpeakerGain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qel {
namespace {

TEST(VoiceSpeakerGain, FullyBoostedCurve) {
    struct Case {
        std::int16_t in;
        std::int16_t out;
    };
    // Quiet samples double, as 1000 to 2000. Louder ones are bent below that: 16384 gives 27913,
    // since 32768 would not fit an int16.
    const Case cases[] = {
        {1000, 2000}, {8192, 16384}, {16384, 27913}, {24576, 32161},
        {32767, 32767}, {-16384, -27913}, {-32768, -32768}, {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        VoiceSpeakerGain gain;
        gain.mix = 1.0f;
        std::int16_t sample = c.in;
        gain.process(&sample, 1, true);
        EXPECT_EQ(sample, c.out);
        EXPECT_EQ(gain.mix, 1.0f);
    }
}

TEST(VoiceSpeakerGain, FadesInOneStepPerSample) {
    VoiceSpeakerGain gain;
    // Full boost would add 27913 - 16384 = 11529; a 240th of that is about 48, so these samples
    // gain 48, 96 and 144.
    std::vector<std::int16_t> samples(3, 16384);
    gain.process(samples.data(), samples.size(), true);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{16432, 16480, 16528}));

    // From 0 the boost is whole on the 241st sample, and back again likewise.
    VoiceSpeakerGain ramp;
    std::vector<std::int16_t> long_(241, 8192);
    ramp.process(long_.data(), 240, true);
    EXPECT_LT(ramp.mix, 1.0f);
    ramp.process(long_.data() + 240, 1, true);
    EXPECT_EQ(ramp.mix, 1.0f);
    EXPECT_EQ(long_.back(), 16384);
}

TEST(VoiceSpeakerGain, UnboostedAndFadedOutLeavesSamplesAlone) {
    VoiceSpeakerGain gain;
    std::vector<std::int16_t> samples{1, -2, 30000, -32768};
    const auto before = samples;
    gain.process(samples.data(), samples.size(), false);
    EXPECT_EQ(samples, before);

    // Fading out takes at most 241 samples; after that nothing changes.
    gain.mix = 1.0f;
    std::vector<std::int16_t> fade(241, 8192);
    gain.process(fade.data(), fade.size(), false);
    EXPECT_EQ(gain.mix, 0.0f);
    EXPECT_GT(fade.front(), 8192);
    EXPECT_EQ(fade.back(), 8192);
    std::vector<std::int16_t> after(10, 8192);
    gain.process(after.data(), after.size(), false);
    EXPECT_EQ(after, std::vector<std::int16_t>(10, 8192));
}

TEST(VoiceSpeakerBoost, RenderFollowsTheWishWhenTheLockIsFree) {
    VoiceSpeakerBoost boost;
    boost.want(true);
    // Starting at full mix skips the fade; from 0 this one sample would only reach 16432.
    boost.gain.mix = 1.0f;
    std::int16_t sample = 16384;
    boost.render(&sample, 1);
    EXPECT_TRUE(boost.seen);
    EXPECT_EQ(sample, 27913);

    // A busy lock keeps the previous seen flag for this buffer.
    boost.lock.lock();
    // The test itself holds the lock, so a render that waited for it would never return. The
    // changed wish goes unread and the sample is still boosted.
    boost.wanted = false;
    sample = 16384;
    boost.render(&sample, 1);
    boost.lock.unlock();
    EXPECT_TRUE(boost.seen);
    EXPECT_NE(sample, 16384);

    boost.clear();
    EXPECT_FALSE(boost.seen);
    EXPECT_EQ(boost.gain.mix, 0.0f);
    sample = 16384;
    boost.render(&sample, 1);
    EXPECT_EQ(sample, 16384);
}

}  // namespace
}  // namespace qel
