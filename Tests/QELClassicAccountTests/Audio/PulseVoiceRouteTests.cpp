// The PulseAudio device's steps before it reaches a sound server, on a
// scripted audio session: nothing here needs a server.
#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/PulseVoiceDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qel {
namespace {

using namespace std::chrono_literals;

// Stands in for the platform behind the session. The defaults let each step succeed, so a test
// changes only the answer it wants refused.
struct ScriptedSystem : ClassicAudioSystem {
    Permission permission = Permission::granted;
    bool category = true;
    bool activation = true;
    int deactivations = 0;

    Permission recordPermission() override { return permission; }
    // Answers without a prompt: undetermined counts as a refusal here, just like denied.
    bool requestRecordPermission() override { return permission == Permission::granted; }
    bool applyCategory(int, int, std::uint32_t) override { return category; }
    // Switching off is counted and succeeds even when activation is scripted to fail, so the count
    // shows exactly how often the session was released.
    bool applyActive(bool active, bool) override {
        if (!active) ++deactivations;
        return activation || !active;
    }
    bool applyOverride(bool) override { return true; }
};

// A server address where nothing listens.
PulseVoiceSettings nowhere() {
    PulseVoiceSettings settings;
    settings.server = "unix:/nonexistent/qel-no-pulse";
    settings.timeout = 2000ms;
    return settings;
}

TEST(PulseVoiceDeviceSteps, FailuresBeforeTheServerLeaveTheSessionAsItWas) {
    struct Case {
        const char* name;
        ClassicAudioSystem::Permission permission;
        bool category;
        bool activation;
        bool microphone;
        // Whether the failure is the device's (else the session's).
        bool voiceError;
        ClassicVoiceError::Code code;
        ClassicAudioSession::Category after;
        int deactivations;
    };
    using P = ClassicAudioSystem::Permission;
    using C = ClassicAudioSession::Category;
    using E = ClassicVoiceError::Code;
    // Rows follow the order of the steps in open: permission, category, activation, server. The
    // expected category shows how far open got: soloAmbient means none was applied, playAndRecord
    // means that step had passed. In the last row permission is denied but no microphone is asked
    // for, so open goes on to the server, and the one deactivation undoes the activation. Where
    // voiceError is false the code column is not compared.
    const Case cases[] = {
        {"no record permission", P::denied, true, true, true, true, E::unavailable, C::soloAmbient, 0},
        {"permission not decided", P::undetermined, true, true, true, true, E::unavailable, C::soloAmbient, 0},
        {"category refused", P::granted, false, true, true, false, E::unavailable, C::soloAmbient, 0},
        {"activation refused", P::granted, true, false, true, false, E::unavailable, C::playAndRecord, 0},
        {"no server, without the microphone", P::denied, true, true, false, true, E::unavailable, C::playAndRecord, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new system and session for each row, so the deactivation count and category start
        // fresh.
        auto system = std::make_shared<ScriptedSystem>();
        system->permission = c.permission;
        system->category = c.category;
        system->activation = c.activation;
        ClassicAudioSession session(system);
        PulseVoiceDevice device(1600, false, nowhere(), &session);
        bool heard = false;
        try {
            device.open(c.microphone, false, [](VoiceDeviceEvent) {});
            // FAIL returns from the test body, so an open that succeeds also ends the remaining
            // rows.
            FAIL() << "opened";
        } catch (const ClassicVoiceError& e) {
            heard = true;
            EXPECT_TRUE(c.voiceError);
            EXPECT_EQ(e.code(), c.code);
        } catch (const ClassicAudioSessionError&) {
            heard = true;
            EXPECT_FALSE(c.voiceError);
        }
        EXPECT_TRUE(heard);
        EXPECT_EQ(session.category(), c.after);
        EXPECT_FALSE(session.active());
        EXPECT_EQ(system->deactivations, c.deactivations);
        EXPECT_EQ(device.playingOnSpeaker(), std::nullopt);
        // Closed again: a second open fails the same way, not as started.
        EXPECT_ANY_THROW(device.open(c.microphone, false, [](VoiceDeviceEvent) {}));
    }
}

TEST(PulseVoiceDeviceSteps, PlayTakesWholeFramesIntoTheOutputBuffer) {
    auto system = std::make_shared<ScriptedSystem>();
    ClassicAudioSession session(system);
    // The device is never opened here: play fills the output buffer without a server.
    PulseVoiceDevice device(1600, false, nowhere(), &session);
    // One byte short of 640, which is 320 samples of two bytes, so it is refused and adds nothing
    // to the count below.
    EXPECT_FALSE(device.play(Bytes(639, 1)));
    Bytes frame(640);
    // Sample i holds the value i, low byte first: 319 is stored as 63, then 1.
    for (std::size_t i = 0; i < 320; ++i) {
        frame[2 * i] = static_cast<std::uint8_t>(i & 0xFF);
        frame[2 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    }
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(device.play(frame));
    // 1600 samples are 100 ms: the sixth frame pushed out the oldest 320.
    EXPECT_EQ(device.output().count(), 1600u);
    std::vector<std::int16_t> out(320);
    ASSERT_EQ(device.output().take(out, true), 320u);
    // All six frames are alike, so out[5] is 5 only if the overflow dropped a whole frame; any
    // other cut would shift the values.
    EXPECT_EQ(out[5], 5);
    EXPECT_EQ(out[319], 319);
    // Only 320 of the 1600 samples were taken, so a count of zero shows that suspend discards the
    // rest.
    device.suspend();
    EXPECT_EQ(device.output().count(), 0u);
}

}  // namespace
}  // namespace qel
