/*
 * These tests drive ClassicAudioSession against a ScriptedSystem that accepts or refuses each step
 * as the test chooses. They check the state the session reports afterwards and the notices its
 * observers receive. The fixture's session shares the system object with the test, so changing a
 * flag takes effect on the session's next call.
 */
#include "QELClassicAccount/Audio/ClassicAudioSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel {
namespace {

using Category = ClassicAudioSession::Category;
using Mode = ClassicAudioSession::Mode;
using Kind = ClassicAudioNotice::Kind;
using Reason = ClassicAudioNotice::RouteReason;

// A sound system whose answers the test sets.
struct ScriptedSystem : ClassicAudioSystem {
    Permission permission = Permission::granted;
    bool category = true;
    bool activation = true;
    bool override = true;
    int activations = 0;
    bool lastNotify = false;

    Permission recordPermission() override { return permission; }
    // Nothing is prompted or changed: undetermined answers false and stays undetermined.
    bool requestRecordPermission() override { return permission == Permission::granted; }
    bool applyCategory(int, int, std::uint32_t) override { return category; }
    bool applyActive(bool, bool notifyOthers) override {
        ++activations;
        lastNotify = notifyOthers;
        return activation;
    }
    bool applyOverride(bool) override { return override; }
};

class AudioSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedSystem> system = std::make_shared<ScriptedSystem>();
    // Built from `system`, which therefore has to be declared before it.
    ClassicAudioSession session{system};
    std::vector<ClassicAudioNotice> heard;

    // Notices are copied into `heard` from this call on, so where a test calls it decides which
    // changes are counted.
    ClassicAudioSession::ObserverID listen() {
        return session.addObserver([this](const ClassicAudioNotice& n) { heard.push_back(n); });
    }
};

TEST_F(AudioSessionTest, ARefusedStepThrowsItsNameAndChangesNothing) {
    // An accepted category gives a known state to compare with after the refusal.
    session.setCategory(Category::playback, Mode::standard, 0);
    system->category = false;
    try {
        session.setCategory(Category::playAndRecord, Mode::voiceChat, ClassicAudioSession::allowBluetooth);
        FAIL() << "a refused category was taken";
    } catch (const ClassicAudioSessionError& e) {
        EXPECT_EQ(e.code(), ClassicAudioSessionError::Code::category);
    }
    EXPECT_EQ(session.category(), Category::playback);
    // The refused call asked for allowBluetooth, so 0 shows that its options were not kept either.
    EXPECT_EQ(session.options(), 0u);

    system->activation = false;
    EXPECT_THROW(session.setActive(true), ClassicAudioSessionError);
    // Activation is refused first and then allowed, so the same call is seen to leave the session
    // inactive and then make it active.
    EXPECT_FALSE(session.active());
    system->activation = true;
    session.setActive(true);
    EXPECT_TRUE(session.active());
    session.setActive(false, true);
    // The second argument of setActive must reach the system as its notifyOthers flag.
    EXPECT_TRUE(system->lastNotify);
}

TEST_F(AudioSessionTest, TheLoudspeakerNeedsPlayAndRecord) {
    // No category has been set yet, so this covers the session's starting state.
    EXPECT_THROW(session.overrideOutputToSpeaker(true), ClassicAudioSessionError);
    session.setCategory(Category::playAndRecord, Mode::voiceChat, 0);
    // Called after setCategory, so that the category notice is not among those counted below.
    listen();
    session.overrideOutputToSpeaker(true);
    EXPECT_TRUE(session.outputOverriddenToSpeaker());
    session.overrideOutputToSpeaker(true);
    ASSERT_EQ(heard.size(), 1u) << "only a change is posted";
    EXPECT_EQ(heard[0].reason, Reason::override);
    // Leaving play-and-record ends the override.
    session.setCategory(Category::ambient, Mode::standard, 0);
    EXPECT_FALSE(session.outputOverriddenToSpeaker());
}

TEST_F(AudioSessionTest, ObserversHearCategoryAndRouteChangesUntilRemoved) {
    const auto id = listen();
    session.setCategory(Category::playback, Mode::standard, 0);
    session.setCategory(Category::playback, Mode::spokenAudio, ClassicAudioSession::duckOthers);
    const std::vector<ClassicAudioPort> speaker{{ClassicAudioPort::Kind::builtInSpeaker, "analog-output-speaker"}};
    session.setRoute(speaker, Reason::newDeviceAvailable);
    session.setRoute(speaker, Reason::newDeviceAvailable);
    // Four calls leave two notices, one for the category and one for the route. The second
    // setRoute repeats the same ports and must add nothing.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].reason, Reason::categoryChange);
    EXPECT_EQ(heard[1].reason, Reason::newDeviceAvailable);
    session.removeObserver(id);
    // Posted directly, with no state change that could be filtered out, so the unchanged count
    // shows that the removal worked.
    session.post({Kind::mediaServicesReset, false, Reason::unknown});
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(AudioSessionTest, OnlySpeakerWantsEveryOutputToBeTheLoudspeaker) {
    struct Case {
        const char* name;
        std::vector<ClassicAudioPort> outputs;
        bool only;
    };
    using K = ClassicAudioPort::Kind;
    // The empty list needs its own case because "every output is the loudspeaker" is trivially
    // true of no outputs, yet the expected answer is false.
    const Case cases[] = {
        {"no outputs", {}, false},
        {"the loudspeaker", {{K::builtInSpeaker, "speaker"}}, true},
        {"headphones", {{K::headphones, "headphones"}}, false},
        {"loudspeaker and more", {{K::builtInSpeaker, "speaker"}, {K::bluetooth, "bluez"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One session serves all cases, so each route has to replace the previous one completely.
        session.setRoute(c.outputs, Reason::routeConfigurationChange);
        EXPECT_EQ(session.onlySpeaker(), c.only);
    }
}

TEST_F(AudioSessionTest, RecordPermissionIsTheSystems) {
    using P = ClassicAudioSystem::Permission;
    for (P p : {P::granted, P::denied, P::undetermined}) {
        // The permission changes under a live session, so an answer remembered from an earlier
        // round would fail the next one.
        system->permission = p;
        EXPECT_EQ(session.recordPermission(), p);
        EXPECT_EQ(session.requestRecordPermission(), p == P::granted);
    }
}

}  // namespace
}  // namespace qel
