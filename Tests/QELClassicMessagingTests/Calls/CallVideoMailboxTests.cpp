// The camera and the shared screen as the mailbox carries them: the notices
// at activation, the peer's camera and screen signals reaching the call's
// pipelines, the refusal without one, and the pipelines closing with the
// call.

#include "VideoFakes.h"
#include "VoiceCallFixture.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

class CallVideoMailboxTest : public VoiceCallTest {
protected:
    // The mailbox again, its network building camera and screen pipelines
    // over substitutes.
    void withPipelines() {
        ClassicVoiceNetwork net = network();
        net.makeVideo = [this](ByteView id, ByteView callerShare, ByteView calleeShare, bool isCaller,
                               std::shared_ptr<VoiceDatagramEndpoint>) {
            ClassicVideoMedia::Parts parts;
            parts.udp = cameraPath;
            parts.packets = std::make_shared<ClassicVideoPackets>(id, callerShare, calleeShare, isCaller);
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
            parts.device = viewer;
            parts.crypto = std::make_shared<InlineQueue>();
            parts.clock = std::make_shared<FakeVideoClock>();
            return ClassicScreenMedia::make(std::move(parts));
        };
        if (mailbox) run(mailbox->stop());
        ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                               ClassicCloudAccess::disabled, false);
        scope = session.voiceScope;
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{developerLogin, {}};
        settings.voiceClock = voiceClock;
        settings.voiceNetwork = net;
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    }
    std::size_t sentOf(const std::string& type) const {
        const std::vector<std::string> types = line()->types();
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
    }

    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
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
    const std::string voiceOnly = "Версия собеседника поддерживает только голос.";
    const std::vector<Row> rows{
        {"no grant, voice-only peer", false, baseFeatures, false, voiceOnly},
        {"no grant, video peer", false, allFeatures, true, std::string(ClassicVideoSnapshot::tcpReason)},
        {"legacy UDP, voice-only peer", true, baseFeatures, false, voiceOnly},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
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
    ASSERT_EQ(sentOf("call_video_stop"), 1u) << "before the answer";
    EXPECT_EQ(*line()->messages().back().find("reason")->stringValue(), "unsupported");
    line()->push(answer(R"(,"udp_retry":true)"));
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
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
    ASSERT_TRUE(call()->camera);
    ASSERT_TRUE(call()->sharedScreen);
    EXPECT_EQ(snapshot()->video.message, std::string(ClassicVideoSnapshot::tcpReason))
        << "the tunnel carries the audio until the UDP proof";
    line()->push(signal("call_video_start",
                        R"("width":202,"height":360,"fps":30,"quality":"360p30","audio":false,"auto":true)"));
    line()->push(signal("call_share_start", R"("stream":"screen","width":2160,"height":3840,"fps":30,)"
                                            R"("quality":"2160p30","audio":true,"auto":true)"));
    settle();
    EXPECT_TRUE(snapshot()->video.offered);
    EXPECT_TRUE(snapshot()->screen.offered);
    EXPECT_TRUE(snapshot()->screen.audio);
    EXPECT_EQ(snapshot()->screen.height, 3840);
    // Without a proven UDP path there is nothing to watch or send.
    auto scene = ClassicVideoForeground::make();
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

TEST_F(CallVideoMailboxTest, SceneMarksKeepOnlyTheNewest) {
    grant = udpOpens = true;
    dialToCalling();
    line()->push(answer());
    settle();
    run(mailbox->markCallScene(false, true, 10));
    EXPECT_FALSE(call()->sceneActive);
    run(mailbox->markCallScene(true, false, 9));
    EXPECT_FALSE(call()->sceneActive) << "an older stamp is ignored";
    run(mailbox->markCallScene(true, false, 10));
    EXPECT_TRUE(call()->sceneActive) << "an equal stamp is taken";
}

}  // namespace
}  // namespace qel::test
