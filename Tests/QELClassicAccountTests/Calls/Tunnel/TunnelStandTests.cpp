// Meetings paired by a "call" through a real qel-stand over loopback TLS,
// the tunnel between two personas through the stand's pipe, and the UDP
// path both ways through the stand's relay.

#include "../Wire/WireTestSupport.h"

#include "../../../StandPartiesTests/PartiesClient.h"
#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceMeeting.h"
#include "QELClassicAccount/Calls/Tunnel/ClassicVoiceTunnel.h"
#include "QELClassicAccount/Calls/UDP/ClassicVoiceUDP.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>

#include <chrono>

namespace qel {
namespace {

using testing::PartiesClient;
using testing::StandProcess;
using testing::TestPersona;
using testing::member;
using testing::runToEnd;

// The vault and transcript are taken by value, so they live in the coroutine's frame and stay
// valid however late it is resumed.
asio::awaitable<VoiceProofSignatures> signWith(Bytes vault, VoiceTranscript transcript, bool server) {
    co_return VoiceVaultIdentity::sign(vault, transcript, server);
}

// Runs a stand process with two signed-in parties and takes them through a call: start brings up
// the stand, meet pairs two meetings over it, and openTunnels runs a tunnel across them. The order
// matters, since openTunnels uses the `callee` and `caller` that meet sets.
class ThroughTheStand : public ::testing::Test {
protected:
    void SetUp() override { start({}); }
    // Also called by tests that need other options, after SetUp has already started a stand. The
    // old meetings are closed and the old clients dropped before the stand they were made with is
    // replaced. The closed meetings stay in their fields until meet puts new ones there.
    void start(std::vector<std::string> options) {
        if (callee) callee->close();
        if (caller) caller->close();
        alice.reset();
        bob.reset();
        options.insert(options.begin(), "--test-mode");
        stand = std::make_unique<StandProcess>(options);
        alice = std::make_unique<PartiesClient>(io, *stand);
        bob = std::make_unique<PartiesClient>(io, *stand);
        alice->sessionAs("alice");
        bob->sessionAs("bob");
    }
    void TearDown() override {
        if (callee) callee->close();
        if (caller) caller->close();
        alice.reset();
        bob.reset();
        testing::settle(io);
    }

    // alice calls bob; bob waits on the relay, answers, alice connects.
    void meet() {
        // The reply to the call carries the pair and the secret with which both meetings enter the
        // relay.
        const Reply reply = alice->ask("call", {{"to", CanonicalValue("bob")}});
        const std::string pair = member(reply.fields, "pair");
        const std::string secret = member(reply.fields, "secret");
        const auto ring = bob->event();
        ASSERT_TRUE(ring && ring->name == "call");
        const auto config = testing::standConfig(*stand);
        auto executor = io.get_executor();
        callee = runToEnd(io, [executor, config] { return ClassicVoiceMeeting::open(executor, config); });
        caller = runToEnd(io, [executor, config] { return ClassicVoiceMeeting::open(executor, config); });
        auto waiting = callee;
        // Bob's meeting enters first, with `true` for the waiting side, and he answers "ready"
        // after that. Alice connects once the call_state event has reached her, so the waiting
        // side is in place by then.
        runToEnd(io, [waiting, pair, secret] { return waiting->enter(pair, secret, true); });
        bob->ask("call_answer", {{"pair", CanonicalValue(pair)}, {"state", CanonicalValue("ready")}});
        const auto state = alice->event();
        ASSERT_TRUE(state && state->name == "call_state");
        auto connecting = caller;
        runToEnd(io, [connecting, pair, secret] { return connecting->enter(pair, secret, false); });
        // Alice's entry completes the pair; the waiting side learns of it here.
        runToEnd(io, [waiting] { return waiting->paired(true); });
    }

    using TunnelOutcome = std::shared_ptr<testing::Outcome<std::shared_ptr<ClassicVoiceTunnel>>>;
    // Both tunnels over the paired meetings, bob's persona waiting and
    // alice's connecting, each expecting the other's.
    std::pair<TunnelOutcome, TunnelOutcome> openTunnels() {
        // Made once and kept across tests and stands. The personas are independent of the stand's
        // accounts, so a restarted stand can use them again.
        static const TestPersona bobPersona = TestPersona::fresh("bob");
        static const TestPersona alicePersona = TestPersona::fresh("alice");
        auto executor = io.get_executor();
        // The signer holds its own copy of the vault and hands a further copy to signWith, so
        // neither the lambda nor a pending signature refers back to the persona.
        auto makeSigner = [](const TestPersona& p, bool server) {
            Bytes vault = p.vault;
            return VoiceProofExchange::Signer(
                [vault, server](VoiceTranscript t) { return signWith(vault, std::move(t), server); });
        };
        // Bob is the TLS server because he is the waiting side. The two feature lists differ,
        // which lets a test see that each side learned the other's.
        auto serverSide = testing::spawn(
            io, ClassicVoiceTunnel::establish(executor, callee, VoiceVaultIdentity::make(bobPersona.vault, true), true,
                                              alicePersona.bundle, {"call-audio-1", "video-call-1"}, {},
                                              makeSigner(bobPersona, true), clock));
        auto clientSide = testing::spawn(
            io, ClassicVoiceTunnel::establish(executor, caller, VoiceVaultIdentity::make(alicePersona.vault, false),
                                              false, bobPersona.bundle, {"call-audio-1"}, {},
                                              makeSigner(alicePersona, false), clock));
        // Both openings have to advance together on one io_context, so neither can be awaited
        // alone. After 30 seconds the loop ends whatever their state, and the caller looks at the
        // outcomes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(serverSide->done && clientSide->done) && std::chrono::steady_clock::now() < until) {
            io.restart();
            io.run_one_for(std::chrono::milliseconds(20));
        }
        return {serverSide, clientSide};
    }

    // Members are destroyed in reverse order, so io outlives the stand, the clients and the
    // meetings that were made with it.
    asio::io_context io;
    std::unique_ptr<StandProcess> stand;
    std::unique_ptr<PartiesClient> alice, bob;
    std::shared_ptr<ClassicVoiceMeeting> callee, caller;
    std::shared_ptr<ChannelClock> clock = std::make_shared<SystemChannelClock>();
};

TEST_F(ThroughTheStand, AMeetingPairedByACallCarriesATunnelAndTheUDPPath) {
    ASSERT_NO_FATAL_FAILURE(meet());
    ASSERT_TRUE(callee->relay());
    ASSERT_TRUE(caller->relay());

    auto [serverSide, clientSide] = openTunnels();
    ASSERT_TRUE(serverSide->value) << "the callee's side did not open";
    ASSERT_TRUE(clientSide->value) << "the caller's side did not open";
    auto executor = io.get_executor();
    auto bobLine = *serverSide->value;
    auto aliceLine = *clientSide->value;
    EXPECT_EQ(bobLine->peerFeatures(), std::set<std::string>{"call-audio-1"});
    EXPECT_EQ(aliceLine->peerFeatures(), (std::set<std::string>{"call-audio-1", "video-call-1"}));
    // A TLS record carries at most 16384 bytes of plaintext, so 100000 bytes need at least seven
    // records and must be joined into one frame again at the far end.
    const Bytes big(100000, 0x3C);
    runToEnd(io, [aliceLine, big] { return aliceLine->send(big); });
    EXPECT_EQ(runToEnd(io, [bobLine] { return bobLine->read(); }), big);
    runToEnd(io, [bobLine] { return bobLine->send(Bytes{7}); });
    EXPECT_EQ(runToEnd(io, [aliceLine] { return aliceLine->read(); }), Bytes{7});

    // The UDP path of each side through the relay: audio-sized packets cross
    // without the token, both ways.
    auto network = makeAsioVoiceUDPNetwork(executor);
    auto bobRoute = callee->relay();
    auto aliceRoute = caller->relay();
    auto bobUDP = runToEnd(io, [bobRoute, network] { return ClassicVoiceUDP::open(bobRoute, nullptr, network); });
    auto aliceUDP = runToEnd(io, [aliceRoute, network] { return ClassicVoiceUDP::open(aliceRoute, nullptr, network); });
    ASSERT_TRUE(bobUDP && aliceUDP);
    std::vector<Bytes> atBob, atAlice;
    // The callback receives a view, so the bytes are copied out. The vectors are captured by
    // reference and have to outlive the use of both UDP paths.
    bobUDP->listenForPackets([&](ByteView d) { atBob.emplace_back(d.begin(), d.end()); }, [] {});
    aliceUDP->listenForPackets([&](ByteView d) { atAlice.emplace_back(d.begin(), d.end()); }, [] {});
    const Bytes packet(674, 0x5B);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((atBob.empty() || atAlice.empty()) && std::chrono::steady_clock::now() < deadline) {
        // The relay learns each side's address from its registration; resend
        // until both directions have carried one.
        aliceUDP->send(packet, false);
        bobUDP->send(packet, false);
        io.restart();
        io.run_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(atBob.empty());
    ASSERT_FALSE(atAlice.empty());
    // Because of the resending, more than one copy may have arrived; the first is enough.
    EXPECT_EQ(atBob.front(), packet);
    EXPECT_EQ(atAlice.front(), packet);
    bobUDP->close();
    aliceUDP->close();
    bobLine->close();
    aliceLine->close();
}

TEST_F(ThroughTheStand, WithoutAUsableGrantTheTunnelStillOpensAndThereIsNoUDPPath) {
    // The two cases lack a usable path in different ways: with "none" there is no route at all,
    // and with a maximum of 600 there is a route, but its limit is below the 674-byte packet sent
    // in the test above.
    for (const auto& options : {std::vector<std::string>{"--call-udp", "none"},
                                std::vector<std::string>{"--call-udp-max", "600"}}) {
        SCOPED_TRACE(options.back());
        start(options);
        ASSERT_NO_FATAL_FAILURE(meet());
        auto route = caller->relay();
        // `options.back()` is the option's value, so a null route is expected for "none" and a
        // route for "600".
        EXPECT_EQ(route == nullptr, options.back() == "none");
        auto network = makeAsioVoiceUDPNetwork(io.get_executor());
        auto trace = std::make_shared<ClassicVoiceTrace>(false);
        // Opening has to give an empty result for a null route and for one that is too small,
        // without throwing.
        EXPECT_FALSE(runToEnd(io, [route, trace, network] { return ClassicVoiceUDP::open(route, trace, network); }));
        auto [serverSide, clientSide] = openTunnels();
        EXPECT_TRUE(serverSide->value);
        EXPECT_TRUE(clientSide->value);
    }
}

TEST_F(ThroughTheStand, ARelayThatEndsTheTunnelsTLSItselfFailsBothSides) {
    // Replaces the stand from SetUp by one that ends the TLS of the tunnel itself.
    start({"--call-splice"});
    ASSERT_NO_FATAL_FAILURE(meet());
    auto [serverSide, clientSide] = openTunnels();
    // Checked first because an opening still pending also has no value; both sides have to finish
    // with an error, not just run out the 30 seconds.
    ASSERT_TRUE(serverSide->done && clientSide->done);
    EXPECT_TRUE(serverSide->error);
    EXPECT_TRUE(clientSide->error);
}

}  // namespace
}  // namespace qel
