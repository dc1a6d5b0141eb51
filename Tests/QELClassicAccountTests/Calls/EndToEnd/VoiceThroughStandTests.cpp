// Two audio engines of a call set up through a real qel-stand: speech from a
// WAV file on each side, heard on the other side byte for byte and in order
// whichever path it took (the UDP path of each side through the stand's
// relay, or the tunnel when the relay drops every datagram), apart from
// what the playout covers up; and the engines' own account of it (the
// path, the packets per path, the ticks with a gap) matches what was heard.

#include "CallThroughStand.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::CallEnds;
using testing::Heard;
using testing::PartiesClient;
using testing::StandProcess;
using testing::TestPersona;
using testing::VoiceEnd;
using testing::runToEnd;

// Every tick captures a frame of speech, so every tick's sound is accounted for.
constexpr int kTicks = 120;
constexpr std::size_t kSourceFrames = kTicks;
// What is still on the way or in the playout's reserve when the ticks stop.
constexpr std::size_t kInFlight = 8;

const TestPersona& alicePersona() {
    static const TestPersona p = TestPersona::fresh("alice");
    return p;
}
const TestPersona& bobPersona() {
    static const TestPersona p = TestPersona::fresh("bob");
    return p;
}

struct RouteCase {
    const char* name;
    std::vector<std::string> standOptions;
    bool retry;        // proof mode, else legacy
    bool overUDP;      // where each side's audio ends up
};

class VoiceThroughTheStand : public ::testing::TestWithParam<RouteCase> {
protected:
    void TearDown() override {
        for (VoiceEnd* end : {&alice, &bob}) {
            if (end->engine) end->engine->close();
        }
        ends.callee.close();
        ends.caller.close();
        aliceClient.reset();
        bobClient.reset();
        testing::settle(io);
    }

    asio::io_context io;
    std::unique_ptr<StandProcess> stand;
    std::unique_ptr<PartiesClient> aliceClient, bobClient;
    CallEnds ends;
    VoiceEnd alice, bob;
    std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(1'000'000'000'000ULL);
};

TEST_P(VoiceThroughTheStand, EachSideHearsTheOthersFramesExactlyAndInOrder) {
    const RouteCase& c = GetParam();
    std::vector<std::string> options = c.standOptions;
    options.insert(options.begin(), "--test-mode");
    stand = std::make_unique<StandProcess>(options);
    aliceClient = std::make_unique<PartiesClient>(io, *stand);
    bobClient = std::make_unique<PartiesClient>(io, *stand);
    aliceClient->sessionAs("alice");
    bobClient->sessionAs("bob");
    auto caller = aliceClient->channel();
    auto callee = bobClient->channel();
    const auto config = testing::standConfig(*stand);
    std::shared_ptr<ChannelClock> clock = std::make_shared<SystemChannelClock>();
    ends = runToEnd(io, [caller, callee, config, clock] {
        return testing::callThrough(caller, callee, "bob", config, alicePersona(), bobPersona(), clock);
    });
    ASSERT_TRUE(ends.caller.udp && ends.callee.udp) << "the grant gave no UDP path";
    EXPECT_TRUE(ends.caller.line->peerFeatures().count("call-udp-retry-1"));

    const Bytes callID = testing::sharedBytes(16, 1);
    alice = testing::startVoice(io, ends.caller, true, callID, testing::sourceOf(kSourceFrames), now, c.retry);
    bob = testing::startVoice(io, ends.callee, false, callID, testing::sourceOf(kSourceFrames), now, c.retry);
    for (int tick = 0; tick < kTicks; ++tick) testing::tickAll(io, {&alice, &bob}, *now);
    testing::flushPlayed({&alice, &bob});

    for (const auto& [name, speaker, listener] :
         {std::tuple("alice to bob", &alice, &bob), std::tuple("bob to alice", &bob, &alice)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(*listener->failures, 0);
        EXPECT_EQ(speaker->engine->isSendingUDP(), c.overUDP);
        // What the listener's device played, read back from its WAV file.
        const Heard heard = testing::hear(testing::waveSamples(listener->device->playedWave()), kSourceFrames);
        EXPECT_EQ(heard.faults, std::vector<std::string>{});
        ASSERT_FALSE(heard.frames.empty());
        // The engine counts every tick that found nothing once playback
        // began: each cover-up and each silent tick after the first frame (a
        // frame the playout skipped outright counts nowhere).
        const auto counts = testing::countsOf(*listener->trace);
        EXPECT_EQ(counts.gaps, heard.concealed + heard.silentAfterStart);
        const std::size_t skipped = heard.frames.back() + 1 - heard.frames.front() - heard.frames.size();
        EXPECT_LE(skipped, static_cast<std::size_t>(counts.gaps) + 2) << "more frames missing than the playout saw";
        EXPECT_GE(heard.frames.back() + kInFlight, kSourceFrames) << "the speech stopped being heard";
        EXPECT_GE(heard.frames.size() + kInFlight, kSourceFrames * 9 / 10);
        if (c.overUDP) {
            EXPECT_GT(counts.udp, 0);
        } else {
            EXPECT_EQ(counts.udp, 0);
            // In the tunnel nothing is lost: every frame from the first on,
            // nothing covered up.
            EXPECT_EQ(heard.frames.front(), 0U);
            EXPECT_EQ(heard.frames.size(), heard.frames.back() + 1);
            EXPECT_EQ(counts.gaps, 0);
        }
        EXPECT_EQ(counts.tcp + counts.udp, *listener->arrived);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, VoiceThroughTheStand,
    ::testing::Values(RouteCase{"proof_mode", {}, true, true}, RouteCase{"legacy_mode", {}, false, true},
                      RouteCase{"udp_dropped_at_the_relay", {"--call-udp", "drop"}, true, false}),
    [](const ::testing::TestParamInfo<RouteCase>& named) { return std::string(named.param.name); });

}  // namespace
}  // namespace qel
