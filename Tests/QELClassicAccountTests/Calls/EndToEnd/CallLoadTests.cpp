// Fifty calls at once through one qel-stand: each rung, met, its tunnels and
// UDP paths opened, and two audio engines per call speaking through the one
// relay in lockstep. Every call's speech is heard exactly and in order on
// the other side, and each end receives all but a few of the datagrams its
// peer sent. The run ends by itself: every wait of the set-up has its
// deadline and every tick waits a bounded time.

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

constexpr int kPairs = 50;
// Every tick captures a frame of speech, so every tick's sound is accounted for.
constexpr int kTicks = 80;
constexpr std::size_t kSourceFrames = kTicks;
// What is still on the way or in the playout's reserve when the ticks stop.
constexpr std::size_t kInFlight = 8;

TEST(CallLoad, FiftyCallsWithTheirEnginesAtOnceThroughOneRelay) {
    asio::io_context io;
    // The relay's receive buffer as a system with the usual limits grants it
    // (208 KiB), not what this machine would.
    StandProcess stand({"--test-mode", "--call-udp-buffer", "212992"});
    std::vector<std::unique_ptr<PartiesClient>> clients;
    for (int k = 0; k < kPairs; ++k) {
        for (const std::string role : {"caller", "callee"}) {
            clients.push_back(std::make_unique<PartiesClient>(io, stand));
            clients.back()->sessionAs(role + std::to_string(k));
        }
    }
    const auto config = testing::standConfig(stand);
    std::shared_ptr<ChannelClock> clock = std::make_shared<SystemChannelClock>();
    // Two personas serve every call: the stand pairs by ring, not by key.
    const TestPersona callerPersona = TestPersona::fresh("caller");
    const TestPersona calleePersona = TestPersona::fresh("callee");

    std::vector<std::optional<CallEnds>> calls(kPairs);
    std::vector<std::string> failures;
    int finished = 0;
    for (int k = 0; k < kPairs; ++k) {
        auto caller = clients[static_cast<std::size_t>(2 * k)]->channel();
        auto callee = clients[static_cast<std::size_t>(2 * k + 1)]->channel();
        asio::co_spawn(io,
                       testing::callThrough(caller, callee, "callee" + std::to_string(k), config, callerPersona,
                                            calleePersona, clock),
                       [&calls, &failures, &finished, k](std::exception_ptr error, CallEnds ends) {
                           ++finished;
                           if (error || !ends.caller.udp || !ends.callee.udp) {
                               failures.push_back(std::to_string(k) + (error ? ": failed" : ": no UDP path"));
                               ends.caller.close();
                               ends.callee.close();
                               return;
                           }
                           calls[static_cast<std::size_t>(k)] = std::move(ends);
                       });
    }
    // Each set-up ends by its own deadlines (the tunnel's 40 s among them).
    while (finished < kPairs) {
        io.restart();
        io.run_one_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(failures, std::vector<std::string>{});

    auto now = std::make_shared<std::uint64_t>(1'000'000'000'000ULL);
    const auto source = testing::sourceOf(kSourceFrames);
    std::vector<VoiceEnd> ends(2 * kPairs);
    std::vector<VoiceEnd*> all;
    for (int k = 0; k < kPairs; ++k) {
        const Bytes callID = testing::sharedBytes(16, static_cast<std::uint8_t>(k));
        auto& call = *calls[static_cast<std::size_t>(k)];
        ends[static_cast<std::size_t>(2 * k)] = testing::startVoice(io, call.caller, true, callID, source, now, true);
        ends[static_cast<std::size_t>(2 * k + 1)] = testing::startVoice(io, call.callee, false, callID, source, now, true);
    }
    for (auto& end : ends) all.push_back(&end);
    // A generous bound per tick: a hundred engines share one test thread.
    for (int tick = 0; tick < kTicks; ++tick) testing::tickAll(io, all, *now, std::chrono::milliseconds(5000));
    testing::flushPlayed(all);

    int overUDP = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        SCOPED_TRACE("end " + std::to_string(i));
        const VoiceEnd& listener = ends[i];
        EXPECT_EQ(*listener.failures, 0);
        const Heard heard = testing::hear(testing::waveSamples(listener.device->playedWave()), kSourceFrames);
        EXPECT_EQ(heard.faults, std::vector<std::string>{});
        ASSERT_FALSE(heard.frames.empty());
        // What arrives is exact, speech is heard to the end, and little is
        // lost even with a hundred engines on one relay.
        EXPECT_GE(heard.frames.back() + kInFlight, kSourceFrames) << "the speech stopped being heard";
        EXPECT_GE(heard.frames.size() + kInFlight, kSourceFrames * 8 / 10);
        EXPECT_EQ(testing::countsOf(*listener.trace).gaps, heard.concealed + heard.silentAfterStart);
        // On loopback the relay passes on what it is sent: a hundred ends at
        // once lose no more than a few datagrams each.
        const int sent = *ends[i ^ 1].sentUDP;
        const int received = *listener.heardUDP;
        EXPECT_GT(sent, 0) << "the peer never sent over UDP";
        EXPECT_GE(received * 100, sent * 95) << received << " of the " << sent << " datagrams the peer sent";
        if (ends[i ^ 1].engine->isSendingUDP()) ++overUDP;
    }
    // Proof mode moves every call whose relay answers to UDP.
    EXPECT_EQ(overUDP, 2 * kPairs);

    for (auto& end : ends) end.engine->close();
    for (auto& call : calls) {
        call->caller.close();
        call->callee.close();
    }
    clients.clear();
    testing::settle(io);
}

}  // namespace
}  // namespace qel
