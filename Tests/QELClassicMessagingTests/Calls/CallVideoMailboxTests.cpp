// The camera and the shared screen as the mailbox carries them: the notices
// at activation, the peer's camera and screen signals reaching the call's
// pipelines, the refusal without one, and the pipelines closing with the
// call.

#include "VideoFakes.h"
#include "VoiceCallFixture.h"

#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"

#include <gtest/gtest.h>

#include <functional>

namespace qel::test {
namespace {

// Calls here run through a real mailbox over the voice fixture's line. A test sets the grant, the
// UDP outcome and the peer's features, dials, pushes an answer and settles, then reads the
// snapshot, the line and the fakes. The fakes are shared with the pipelines, so they can still be
// read once a pipeline is gone.
class CallVideoMailboxTest : public VoiceCallTest {
protected:
    // The mailbox again, its network building camera and screen pipelines
    // over substitutes.
    void withPipelines() {
        ClassicVoiceNetwork net = network();
        // The endpoint the mailbox offers is ignored, as the pipeline sends over `cameraPath`
        // instead. The lambda runs when a call wants its camera, so the fixture's members have to
        // outlive the mailbox.
        net.makeVideo = [this](ByteView id, ByteView callerShare, ByteView calleeShare, bool isCaller,
                               std::shared_ptr<VoiceDatagramEndpoint>) {
            ClassicVideoMedia::Parts parts;
            parts.udp = cameraPath;
            parts.packets = std::make_shared<ClassicVideoPackets>(id, callerShare, calleeShare, isCaller);
            // Kept as a weak pointer, so the fixture doesn't keep the keys alive and an expired
            // pointer proves the pipeline let them go.
            cameraKeys = parts.packets;
            parts.device = camera;
            parts.crypto = std::make_shared<InlineQueue>();
            parts.writer = std::make_shared<HeldQueue>();
            parts.clock = std::make_shared<FakeVideoClock>();
            return ClassicVideoMedia::make(std::move(parts));
        };
        net.makeScreen = [this](ByteView id, ByteView callerShare, ByteView calleeShare, bool isCaller,
                                std::shared_ptr<VoiceDatagramEndpoint>) {
            ClassicScreenMedia::Parts parts;
            parts.udp = screenPath;
            parts.packets = std::make_shared<ClassicScreenPackets>(id, callerShare, calleeShare, isCaller);
            screenKeys = parts.packets;
            parts.device = viewer;
            parts.crypto = std::make_shared<InlineQueue>();
            parts.clock = std::make_shared<FakeVideoClock>();
            return ClassicScreenMedia::make(std::move(parts));
        };
        // The earlier mailbox is stopped before the new one is made over the same account, channel
        // and store.
        if (mailbox) run(mailbox->stop());
        ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                               ClassicCloudAccess::disabled, false);
        // Read from the new session, so the fixture's scope belongs to the mailbox created below.
        scope = session.voiceScope;
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{developerLogin, {}};
        settings.voiceClock = voiceClock;
        // Both factories have to be in `net` by now, as the mailbox gets its settings at creation.
        settings.voiceNetwork = net;
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    }
    // Counts over all the types the line has recorded, not just those since the last look, so an
    // exact count is a count for the whole line.
    std::size_t sentOf(const std::string& type) const {
        const std::vector<std::string> types = line()->types();
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
    }

    // Takes the call to active with both pipelines; `features` are the
    // peer's, `extra` ends the answer.
    void activeWithPipelines(std::set<std::string> features, const std::string& extra) {
        // This replaces the mailbox, so it has to come before dialing. A call begun earlier would
        // belong to the old one.
        withPipelines();
        grant = udpOpens = true;
        peerFeatures = std::move(features);
        dialToCalling();
        // `extra` is spliced into the answer's JSON and so begins with its own comma, as in
        // `,"udp_retry":true`. With that field the call starts on the tunnel.
        line()->push(answer(extra));
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
        ASSERT_TRUE(call()->camera);
        ASSERT_TRUE(call()->sharedScreen);
    }

    // The same fakes serve each call of a test, so a flag such as `closed` carries over from one
    // call to the next.
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    // The packet layers hold the keys and nonce salts of the pipelines.
    std::weak_ptr<ClassicVideoPackets> cameraKeys;
    std::weak_ptr<ClassicScreenPackets> screenKeys;
    std::shared_ptr<FakeDatagrams> cameraPath = std::make_shared<FakeDatagrams>();
    std::shared_ptr<FakeViewer> viewer = std::make_shared<FakeViewer>();
    std::shared_ptr<FakeScreenPath> screenPath = std::make_shared<FakeScreenPath>();
};

TEST_F(CallVideoMailboxTest, ActivationShowsWhyThereIsNoVideo) {
    struct Row {
        std::string name;
        bool udp;
        std::set<std::string> features;
        bool blocked;
        std::string message;
    };
    // This notice wins over the TCP one: in the first row there is neither a grant nor a peer with
    // video, yet the message is about the peer and `blockedByTCP` stays false.
    const std::string voiceOnly = "Версия собеседника поддерживает только голос.";
    const std::vector<Row> rows{
        {"no grant, voice-only peer", false, baseFeatures, false, voiceOnly},
        {"no grant, video peer", false, allFeatures, true, std::string(ClassicVideoSnapshot::tcpReason)},
        {"legacy UDP, voice-only peer", true, baseFeatures, false, voiceOnly},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before dialing, since the path is chosen while the call is being set up.
        grant = udpOpens = row.udp;
        peerFeatures = row.features;
        dialToCalling();
        line()->push(answer());
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
        const ClassicVideoSnapshot video = snapshot()->video;
        EXPECT_FALSE(video.available);
        EXPECT_EQ(video.blockedByTCP, row.blocked);
        EXPECT_EQ(video.message, row.message);
        hangUp();
        // Comparing with a default snapshot also shows that no notice or TCP mark is left over for
        // the next row.
        EXPECT_EQ(snapshot()->video, ClassicVideoSnapshot()) << "the end resets the camera part";
    }
}

TEST_F(CallVideoMailboxTest, WithoutAPipelineAPeerCameraIsRefused) {
    grant = udpOpens = true;
    peerFeatures = allFeatures;
    dialToCalling();
    line()->push(signal("call_video_start",
                        R"("width":202,"height":360,"fps":30,"quality":"360p30","audio":false,"auto":true)"));
    settle();
    // The refusal goes out while the call is still waiting for its answer. The assertion also
    // guarantees that there is a last message to look into on the next line.
    ASSERT_EQ(sentOf("call_video_stop"), 1u) << "before the answer";
    EXPECT_EQ(*line()->messages().back().find("reason")->stringValue(), "unsupported");
    line()->push(answer(R"(,"udp_retry":true)"));
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    // Pushed once the call is active, so the missing pipeline and not the phase decides the
    // outcome. The call itself has to survive the signal.
    line()->push(signal("call_share_start", R"("stream":"screen","width":1920,"height":1080,"fps":30,)"
                                            R"("quality":"1080p30","audio":false,"auto":true)"));
    settle();
    EXPECT_FALSE(snapshot()->screen.offered) << "no screen pipeline, nothing offered";
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::active);
}

TEST_F(CallVideoMailboxTest, SignalsReachThePipelinesAndCloseWithTheCall) {
    withPipelines();
    grant = udpOpens = true;
    peerFeatures = allFeatures;
    dialToCalling();
    line()->push(answer(R"(,"udp_retry":true)"));
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    // The pipelines exist as soon as the call is active, even though the tunnel still blocks
    // video.
    ASSERT_TRUE(call()->camera);
    ASSERT_TRUE(call()->sharedScreen);
    EXPECT_EQ(snapshot()->video.message, std::string(ClassicVideoSnapshot::tcpReason))
        << "the tunnel carries the audio until the UDP proof";
    // Both signals are queued before settling, so the camera's and the screen's announcements are
    // handled in one go and neither may displace the other.
    line()->push(signal("call_video_start",
                        R"("width":202,"height":360,"fps":30,"quality":"360p30","audio":false,"auto":true)"));
    line()->push(signal("call_share_start", R"("stream":"screen","width":2160,"height":3840,"fps":30,)"
                                            R"("quality":"2160p30","audio":true,"auto":true)"));
    settle();
    EXPECT_TRUE(snapshot()->video.offered);
    EXPECT_TRUE(snapshot()->screen.offered);
    EXPECT_TRUE(snapshot()->screen.audio);
    // The height is the announced 3840 of an upright screen, not the 2160 of the quality label.
    EXPECT_EQ(snapshot()->screen.height, 3840);
    // Without a proven UDP path there is nothing to watch or send.
    auto scene = ClassicVideoForeground::make();
    // The scene has to be active before permits are asked for. Each request below gets its own, so
    // what holds it back is the path and not a missing permit.
    scene->becameActive();
    run(mailbox->setCamera(call()->id(), true, scene->permit()));
    run(mailbox->watchScreen(call()->id(), true, scene->permit()));
    EXPECT_FALSE(snapshot()->video.sending);
    EXPECT_FALSE(snapshot()->screen.watching);
    EXPECT_FALSE(runOne(mailbox->videoDevice(call()->id()))) << "the substitute camera is no production device";
    hangUp();
    EXPECT_TRUE(camera->closed);
    EXPECT_TRUE(viewer->closed);
    EXPECT_EQ(snapshot()->screen, ClassicShareSnapshot());
}

TEST_F(CallVideoMailboxTest, AnEndedCallKeepsNoCameraOrScreenKeys) {
    struct Row {
        std::string name;
        std::function<void()> end;
    };
    const std::vector<Row> rows{
        {"own hang-up", [this] { hangUp(); }},
        {"the peer's end", [this] {
             line()->push(signal("call_end", R"("reason":"hangup")"));
             settle();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        activeWithPipelines(allFeatures, R"(,"udp_retry":true)");
        // Checked first, because a weak pointer that was never set is expired too and would let
        // the checks after the end pass for nothing.
        ASSERT_FALSE(cameraKeys.expired());
        ASSERT_FALSE(screenKeys.expired());
        row.end();
        settle();
        // The call object is still there at this point, so the keys have to be gone through the
        // pipelines being released, not through the call being destroyed.
        ASSERT_EQ(snapshot()->phase, ClassicVoicePhase::ended) << "the ended call stays until dismissed";
        EXPECT_FALSE(call()->camera);
        EXPECT_FALSE(call()->sharedScreen);
        EXPECT_TRUE(cameraKeys.expired()) << "the camera's keys outlived the call";
        EXPECT_TRUE(screenKeys.expired()) << "the screen's keys outlived the call";
        EXPECT_EQ(snapshot()->video, ClassicVideoSnapshot());
        EXPECT_EQ(snapshot()->screen, ClassicShareSnapshot());
    }
}

TEST_F(CallVideoMailboxTest, HangingUpClosesTheCameraAndScreenBeforeTheFinalSignal) {
    activeWithPipelines(allFeatures, R"(,"udp_retry":true)");
    // Empty until a `call_end` is seen, which keeps "no final signal" apart from "sent while still
    // capturing".
    std::optional<bool> closedAtFinalSignal;
    // The hook runs as the message goes out, so it catches the state at that moment. A look after
    // settling couldn't tell which came first.
    line()->onSend = [this, &closedAtFinalSignal](const Bytes& sent) {
        if (*StrictJSON::object(sent, 32).find("type")->stringValue() == "call_end") {
            closedAtFinalSignal = camera->closed && viewer->closed;
        }
    };
    bool done = false;
    // Spawned by hand, because the hang-up doesn't finish until the clock is moved further down.
    asio::co_spawn(io, mailbox->endVoice(call()->id()), [&](std::exception_ptr) { done = true; });
    settle();
    ASSERT_FALSE(done) << "a hang-up waits for the runner's end";
    ASSERT_TRUE(closedAtFinalSignal.has_value()) << "no final signal";
    EXPECT_TRUE(*closedAtFinalSignal) << "capture went on into the final signal";
    EXPECT_TRUE(camera->closed);
    EXPECT_TRUE(viewer->closed);
    advance(1'000'000'000ULL);
    EXPECT_TRUE(done);
    EXPECT_EQ(snapshot()->message, std::optional<std::string>("Вызов завершён"));
}

TEST_F(CallVideoMailboxTest, FallingBackToTheTunnelWhileWatchingTheScreenTellsThePeerInOrder) {
    // A legacy peer (no retry feature) on UDP, heard over it, whose screen
    // this side watches.
    activeWithPipelines({"call-audio-1", "call-relay-1", "video-call-1", "screen-share-1"}, "");
    ASSERT_EQ(snapshot()->path, "udp");
    const MediaInput& keys = mediaInputs.back();
    // Built with the call's own keys but as the callee, since this side dialed. What it seals is
    // therefore what the real peer would send.
    ClassicVoicePackets peer(keys.id, keys.callerShare, keys.calleeShare, false);
    ASSERT_TRUE(udps.back()->listener);
    // One valid voice datagram from the peer counts as hearing it over UDP, which watching the
    // screen depends on.
    udps.back()->listener(peer.seal(Bytes(VoiceDevice::frameBytes, 0)));
    settle();
    line()->push(signal("call_share_start", R"("stream":"screen","width":1920,"height":1080,"fps":30,)"
                                            R"("quality":"1080p30","audio":false,"auto":true)"));
    settle();
    auto scene = ClassicVideoForeground::make();
    scene->becameActive();
    run(mailbox->watchScreen(call()->id(), true, scene->permit()));
    ASSERT_TRUE(snapshot()->screen.watching);

    // What went out from the fall-back on, with whether the screen was
    // still watched as it went.
    std::vector<std::pair<std::string, bool>> told;
    // Hooked up only after watching has begun, so its own announcement isn't in the list.
    line()->onSend = [this, &told](const Bytes& sent) {
        const StrictJSONObject message = StrictJSON::object(sent, 32);
        std::string what = *message.find("type")->stringValue();
        // A message with a `watching` field is noted with its value, as in "call_share_watch
        // false". One without it, such as `call_path`, is noted by its type alone.
        if (const StrictJSONValue* watching = message.find("watching")) {
            what += watching->boolValue() && *watching->boolValue() ? " true" : " false";
        }
        // Read while the message goes out, to show that the view was cleared before the peer was
        // told.
        told.emplace_back(what, call()->view.screen.watching);
    };
    udps.back()->down();
    settle();
    // The whole list is compared, so the order counts: first the watch ends, then the path
    // changes, and nothing else is sent.
    EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{{"call_share_watch false", false},
                                                               {"call_path", false}}));
    EXPECT_EQ(snapshot()->path, "tcp");
    EXPECT_FALSE(snapshot()->screen.watching);
    EXPECT_FALSE(viewer->watching);
}

TEST_F(CallVideoMailboxTest, SceneMarksKeepOnlyTheNewest) {
    grant = udpOpens = true;
    dialToCalling();
    line()->push(answer());
    settle();
    // The last argument is the stamp. After 10, a mark with 9 is dropped and changes nothing,
    // while a second one with 10 is applied, so only strictly older marks lose.
    run(mailbox->markCallScene(false, true, 10));
    EXPECT_FALSE(call()->sceneActive);
    run(mailbox->markCallScene(true, false, 9));
    EXPECT_FALSE(call()->sceneActive) << "an older stamp is ignored";
    run(mailbox->markCallScene(true, false, 10));
    EXPECT_TRUE(call()->sceneActive) << "an equal stamp is taken";
}

}  // namespace
}  // namespace qel::test
