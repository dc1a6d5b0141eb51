// The camera pipeline against a fake camera, a fake datagram path and
// queues the test runs by hand: what may leave, the writer's queue of two,
// the pacing of a frame's datagrams, the peer's requests, receiving while
// watching or not, and closing.

#include "QELChatStore/ChatDraftEdits.h"
#include "QELClassicMessaging/Calls/ClassicVideoMedia.h"
#include "VideoFakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qel {
namespace {

using namespace qel::test;

using Event = ClassicVideoMedia::Event;
using P = ClassicVideoProfile;

// The peer in the receiving test is built from the same three values with the opposite role, so
// each end can open what the other seals.
const Bytes callID(16, 7);
const Bytes callerShare(32, 1);
const Bytes calleeShare(32, 2);

class VideoMedia : public testing::Test {
protected:
    void SetUp() override {
        ClassicVideoMedia::Parts parts;
        parts.udp = udp;
        parts.packets = std::make_shared<ClassicVideoPackets>(callID, callerShare, calleeShare, true);
        parts.device = camera;
        // Work on this queue is done when a call returns, while datagrams wait in the held writer
        // until runAll. Tests can thus look at the state between queueing a picture and sending
        // it.
        parts.crypto = std::make_shared<InlineQueue>();
        parts.writer = writer;
        parts.clock = clock;
        // Records the pause instead of sleeping. The answer is read at call time, so a test can
        // change it between pictures; false stands for an interrupted pause.
        parts.pace = [this](std::uint64_t nanoseconds) {
            pauses.push_back(nanoseconds);
            return paceAnswer;
        };
        media = ClassicVideoMedia::make(std::move(parts));
    }
    void TearDown() override { media->close(); }

    // A camera session whose encoder settled on `profile` and may send.
    void transmitting(P profile = P::standard) {
        media->startCamera(session, [this](Event event) { events.push_back(event); });
        // This key frame announces the profile and is not sent, and allowTransmission must follow
        // it because permission has to match an announced profile. The next picture sent must
        // again be a key frame. Events are cleared, but key requests are not, so tests take their
        // own baseline.
        camera->encoded(Bytes(100, 1), true, profile);
        media->allowTransmission(session, profile);
        events.clear();
    }
    // Calls the camera's stored callback, so a session must be running.
    void frame(std::size_t size, bool keyframe, P profile = P::standard) {
        camera->encoded(Bytes(size, 0x5A), keyframe, profile);
    }

    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<FakeDatagrams> udp = std::make_shared<FakeDatagrams>();
    std::shared_ptr<HeldQueue> writer = std::make_shared<HeldQueue>();
    std::shared_ptr<FakeVideoClock> clock = std::make_shared<FakeVideoClock>();
    std::vector<std::uint64_t> pauses;
    bool paceAnswer = true;
    std::shared_ptr<ClassicVideoMedia> media;
    std::vector<Event> events;
    const UUID session = randomUUID();
};

TEST_F(VideoMedia, TheFirstKeyFrameAnnouncesItsProfileAndIsNotSent) {
    std::vector<Event> second;
    media->startCamera(session, [this](Event event) { events.push_back(event); });
    // The second callback must stay silent as well as the start being ignored, which is checked at
    // the end.
    media->startCamera(randomUUID(), [&second](Event event) { second.push_back(event); });
    EXPECT_EQ(camera->starts, 1) << "a running session ignores another start";
    frame(50, false);
    EXPECT_TRUE(events.empty()) << "a picture before the first key frame is dropped";
    frame(50, true, P::high);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{Event::Kind::ready, P::high}));
    // Runs whatever might be queued, so an empty sent list means nothing was queued rather than
    // not yet sent.
    writer->runAll();
    EXPECT_TRUE(udp->sent.empty());
    EXPECT_TRUE(second.empty());
}

TEST_F(VideoMedia, TransmissionNeedsTheAnnouncedProfileAndStartsWithAKeyFrame) {
    media->startCamera(session, [this](Event event) { events.push_back(event); });
    frame(50, true, P::standard);
    media->allowTransmission(session, P::high);
    frame(50, true);
    writer->runAll();
    EXPECT_TRUE(udp->sent.empty()) << "a permission for another profile does nothing";
    // Taken after the mismatched permission, so the difference of one below belongs to the
    // matching permission alone.
    const int keys = camera->keyRequests;
    media->allowTransmission(session, P::standard);
    EXPECT_EQ(camera->keyRequests, keys + 1);
    frame(50, false);
    writer->runAll();
    EXPECT_TRUE(udp->sent.empty()) << "no picture before a key frame";
    frame(50, true);
    frame(60, false);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), 2u);
    // Both pictures finished at 100. Asked at 101 the window still includes them; at 101.01 it has
    // moved past.
    EXPECT_EQ(media->sentFPS(clock->at), 2);
    EXPECT_EQ(media->sentFPS(clock->at + 1), 2) << "a frame finished exactly a second ago still counts";
    EXPECT_EQ(media->sentFPS(clock->at + 1.01), 0);
}

TEST_F(VideoMedia, OversizedAndEmptyFramesAskForAKeyFrame) {
    transmitting();
    struct Row {
        std::size_t size;
        bool sent;
    };
    // Each row sends a key frame, so a drop in the row before cannot be the reason a picture stays
    // behind. The limit itself passes; one byte more, or no bytes, costs a key request.
    for (const Row row : {Row{ClassicVideoMedia::maxFrameBytes, true}, Row{ClassicVideoMedia::maxFrameBytes + 1, false},
                          Row{0, false}}) {
        SCOPED_TRACE(row.size);
        udp->sent.clear();
        const int keys = camera->keyRequests;
        frame(row.size, true);
        writer->runAll();
        EXPECT_EQ(!udp->sent.empty(), row.sent);
        EXPECT_EQ(camera->keyRequests, keys + (row.sent ? 0 : 1));
    }
}

TEST_F(VideoMedia, AThirdWaitingPictureAbandonsTheQueue) {
    transmitting();
    frame(50, true);
    frame(50, false);
    const int keys = camera->keyRequests;
    // Two pictures wait because the writer has not run. The third is not queued either: it cancels
    // both and asks for a key frame, since later pictures would build on ones the peer never gets.
    frame(50, false);
    EXPECT_EQ(camera->keyRequests, keys + 1);
    // The held work still runs, but finds its revision outdated and sends nothing.
    writer->runAll();
    EXPECT_TRUE(udp->sent.empty()) << "both waiting pictures belong to the abandoned revision";
    frame(50, false);
    writer->runAll();
    EXPECT_TRUE(udp->sent.empty()) << "sending resumes only with a key frame";
    frame(50, true);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), 1u);
}

TEST_F(VideoMedia, AFramesDatagramsAreSpreadOverTwentyFiveMilliseconds) {
    transmitting();
    // Picture bytes per datagram, so five times this fills exactly five.
    const std::size_t chunk = static_cast<std::size_t>(udp->mtu) - video_chunk::overhead;
    frame(chunk * 5, true);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), 5u);
    // Five datagrams share 25 ms, which makes 5 ms each, and there are four gaps because no pause
    // follows the last. A picture that fits one datagram waits for nothing.
    EXPECT_EQ(pauses, std::vector<std::uint64_t>(4, 5'000'000));
    pauses.clear();
    frame(chunk, false);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), 6u);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(VideoMedia, AnInterruptedPauseOrARefusedDatagramDropsThePicture) {
    transmitting();
    const std::size_t chunk = static_cast<std::size_t>(udp->mtu) - video_chunk::overhead;
    paceAnswer = false;
    int keys = camera->keyRequests;
    frame(chunk * 3, true);
    writer->runAll();
    // The first datagram leaves before the pause that fails, and the other two are dropped. The
    // picture never finished, so it does not count in sentFPS.
    EXPECT_EQ(udp->sent.size(), 1u);
    EXPECT_EQ(camera->keyRequests, keys + 1);
    EXPECT_EQ(media->sentFPS(clock->at), 0);
    paceAnswer = true;
    udp->refuse = true;
    keys = camera->keyRequests;
    // One datagram, so there is no pause and the refusal alone is what drops it.
    frame(50, true);
    writer->runAll();
    EXPECT_EQ(camera->keyRequests, keys + 1);
    udp->refuse = false;
    frame(50, false);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), 1u) << "after a dropped picture only a key frame goes";
}

TEST_F(VideoMedia, PeerRequestsAreSpaced) {
    transmitting();
    const int keys = camera->keyRequests;
    media->requestKey(10);
    // Spacing runs from the last accepted request: 10.4 is too soon after 10 and does not restart
    // the interval, so 10.5 passes at exactly half a second.
    media->requestKey(10.4);
    EXPECT_EQ(camera->keyRequests, keys + 1);
    media->requestKey(10.5);
    EXPECT_EQ(camera->keyRequests, keys + 2);

    // At an MTU of 1200, 3000 bytes need at least three datagrams, so fragments 0, 1 and 2 exist.
    // It is the only picture sent so far, and the calls below name it by id 1.
    frame(3000, true);
    writer->runAll();
    const std::size_t sent = udp->sent.size();
    media->retransmit(1, {0}, 20);
    media->retransmit(1, {1}, 20.01);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), sent + 1) << "the second request inside 20 ms is ignored";
    media->retransmit(1, {}, 30);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), sent + 1) << "an empty request is ignored";
    // Long past the last answered request at 20. Both fragments go out together, so the limit
    // spaces requests and not fragments.
    media->retransmit(1, {1, 2}, 30.02);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), sent + 3);
}

TEST_F(VideoMedia, StopsActOnlyOnTheirSession) {
    transmitting();
    // A foreign session id changes nothing, as the picture sent next shows.
    media->stopCamera(randomUUID());
    EXPECT_EQ(camera->stops, 0);
    frame(50, true);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), 1u);
    frame(50, true);
    // With no id, the stop applies to whichever session is running. It comes while a picture
    // waits, so the writer has to notice the stop when it runs.
    media->stopCamera(std::nullopt);
    EXPECT_EQ(camera->stops, 1);
    writer->runAll();
    EXPECT_EQ(udp->sent.size(), 1u) << "a stopped session's waiting picture never leaves";
    media->startWatching(session);
    media->stopWatching(randomUUID());
    EXPECT_TRUE(camera->watching);
    media->stopWatching(session);
    EXPECT_FALSE(camera->watching);
}

TEST_F(VideoMedia, OnlyAWatchingSessionDecodes) {
    // The callee's end of the same call, sealing datagrams that this side can open.
    ClassicVideoPackets peer(callID, callerShare, calleeShare, false);
    ASSERT_TRUE(udp->listener);
    const Bytes picture(900, 0x33);
    const std::vector<Bytes> early = peer.seal(picture, true, 1200, 1);
    // Opening happens even without a watcher and uses up the sequence numbers, which is why the
    // same datagrams fail once watching starts.
    for (const Bytes& datagram : early) udp->listener(datagram);
    EXPECT_TRUE(camera->decoded.empty());
    media->startWatching(session);
    for (const Bytes& datagram : early) udp->listener(datagram);
    EXPECT_TRUE(camera->decoded.empty()) << "opened while not watching: a replay now";
    for (const Bytes& datagram : peer.seal(picture, true, 1200, 2)) udp->listener(datagram);
    ASSERT_EQ(camera->decoded.size(), 1u);
    EXPECT_EQ(camera->decoded[0].first, picture);
    EXPECT_TRUE(camera->decoded[0].second);
    std::optional<ClassicVideoMedia::Feedback> figures;
    media->feedback(3, [&figures](ClassicVideoMedia::Feedback given) { figures = std::move(given); });
    ASSERT_TRUE(figures);
    EXPECT_GE(figures->received, 1);
}

TEST_F(VideoMedia, CloseLeavesEverythingInert) {
    transmitting();
    media->close();
    EXPECT_TRUE(camera->closed);
    EXPECT_FALSE(udp->listener);
    // Both baselines are read after close, so anything close itself did to the camera is not
    // counted.
    const int keys = camera->keyRequests;
    const int starts = camera->starts;
    media->startCamera(randomUUID(), [this](Event event) { events.push_back(event); });
    media->startWatching(session);
    // A time far beyond the spacing limits, so being closed is what stops the request and not an
    // interval.
    media->requestKey(1000);
    media->retransmit(0, {0}, 1000);
    media->allowTransmission(session, P::standard);
    writer->runAll();
    EXPECT_EQ(camera->starts, starts);
    EXPECT_FALSE(camera->watching);
    EXPECT_EQ(camera->keyRequests, keys);
    EXPECT_TRUE(udp->sent.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(VideoMedia, FailuresBecomeEvents) {
    media->startCamera(session, [this](Event event) { events.push_back(event); });
    // Arrives before any picture, so a failure needs no announced profile to be reported.
    camera->failed(ClassicVideoFailure::codec);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Kind::cameraFailure);
    EXPECT_EQ(events[0].failure, ClassicVideoFailure::codec);
}

TEST_F(VideoMedia, MeasuresComeHalfASecondApart) {
    transmitting();
    const auto measures = [this] {
        int count = 0;
        for (const Event& event : events) count += event.kind == Event::Kind::measure ? 1 : 0;
        return count;
    };
    frame(50, true);
    EXPECT_EQ(measures(), 1);
    clock->at = 100.4;
    frame(50, false);
    EXPECT_EQ(measures(), 1);
    clock->at = 100.5;
    // Exactly half a second after the measure at 100, so it counts. The writer never runs here,
    // which makes this the third waiting picture; it is measured although the queue is abandoned.
    frame(50, false);
    EXPECT_EQ(measures(), 2);
    clock->at = 101;
    // Half a second has passed again, so the differing profile is what prevents the measure.
    frame(50, false, P::high);
    EXPECT_EQ(measures(), 2) << "a frame in another profile is not measured";
}

}  // namespace
}  // namespace qel
