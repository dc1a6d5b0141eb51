/*
 * Drives the speak player over a virtual sound output and an audio session whose system calls are
 * scripted by StepSystem. Time moves only through output->advance(), and the tests call poll() by
 * hand to let the player notice an end, so they advance, poll and then read the results. The
 * system object is shared with the session, which lets a test refuse activation or read the steps
 * that reached it. Closing the session is the player's job only while the session is still set as
 * play left it.
 */
#include "QELChatUI/Speech/ClassicSpeakPlayer.h"

#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

class StepSystem final : public ClassicAudioSystem {
public:
    bool refuseActive = false;
    std::vector<std::string> steps;

    Permission recordPermission() override { return Permission::granted; }
    bool requestRecordPermission() override { return true; }
    bool applyCategory(int category, int, std::uint32_t options) override {
        steps.push_back("category " + std::to_string(category) + " " + std::to_string(options));
        return true;
    }
    bool applyActive(bool active, bool notifyOthers) override {
        steps.push_back(std::string(active ? "active" : "inactive") + (notifyOthers ? " notify" : ""));
        // The step is logged even when refused, and the flag refuses deactivation as well as
        // activation.
        return !refuseActive;
    }
    bool applyOverride(bool) override { return true; }
};

// One second of 16 kHz audio.
Secret second() { return Secret(ClassicVoiceNote::wav({Bytes(32000, 0x10)})); }

class SpeakPlayerTest : public ::testing::Test {
protected:
    // Members are built in this order: the session takes system, and the player takes output and
    // session, so those must stay declared above it.
    std::shared_ptr<StepSystem> system = std::make_shared<StepSystem>();
    ClassicAudioSession session{system};
    std::shared_ptr<ClassicVirtualSound> output = std::make_shared<ClassicVirtualSound>();
    ClassicSpeakPlayer player{output, session};
    int ends = 0;
};

TEST_F(SpeakPlayerTest, PlaysUnderThePlaybackSessionAndReportsTheEndOnce) {
    ASSERT_TRUE(player.play(second(), [this] { ++ends; }));
    EXPECT_EQ(session.category(), ClassicAudioSession::Category::playback);
    EXPECT_TRUE(session.active());
    EXPECT_TRUE(player.polling());
    player.poll();
    EXPECT_EQ(ends, 0) << "still playing";
    // The clip lasts 1.0 s, so 1.2 s is past its end; the second poll below checks that the end is
    // not reported again.
    output->advance(1.2);
    player.poll();
    player.poll();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(player.polling());
    EXPECT_FALSE(session.active());
    EXPECT_EQ(system->steps.back(), "inactive notify");
    EXPECT_EQ(output->alive(), 0u);
}

TEST_F(SpeakPlayerTest, LeavesTheSessionToWhoeverChangedIt) {
    struct Case {
        const char* name;
        ClassicAudioSession::Category category;
        std::uint32_t options;
        bool deactivated;
    };
    const Case cases[] = {
        {"still playback", ClassicAudioSession::Category::playback, 0, true},
        {"ducking others", ClassicAudioSession::Category::playback, ClassicAudioSession::duckOthers, false},
        {"a call took it", ClassicAudioSession::Category::playAndRecord, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(player.play(second(), [this] { ++ends; }));
        // Play leaves playback with options 0. Another category or option means someone else now
        // uses the session, so stop must leave it active.
        session.setCategory(c.category, ClassicAudioSession::Mode::standard, c.options);
        player.stop();
        EXPECT_EQ(session.active(), !c.deactivated);
        EXPECT_EQ(ends, 0) << "a stop is no end";
        // Two of the cases leave the session active, so it is closed here before the next play.
        session.setActive(false);
    }
}

TEST_F(SpeakPlayerTest, RefusedSoundsLeaveNothingRunning) {
    struct Case {
        const char* name;
        bool refuseMake;
        bool refusePlay;
        bool refuseActive;
    };
    for (const Case& c : {Case{"not a WAV", true, false, false}, Case{"output refuses", false, true, false},
                          Case{"session refuses", false, false, true}}) {
        SCOPED_TRACE(c.name);
        output->refuseMake = c.refuseMake;
        output->refusePlay = c.refusePlay;
        system->refuseActive = c.refuseActive;
        EXPECT_FALSE(player.play(second(), [this] { ++ends; }));
        EXPECT_FALSE(player.polling());
        EXPECT_EQ(output->alive(), 0u);
        system->refuseActive = false;
        EXPECT_FALSE(session.active());
    }
    EXPECT_EQ(ends, 0);
}

}  // namespace
}  // namespace qel
