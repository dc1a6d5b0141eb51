// The shared-screen pipeline against a fake viewer and datagram path: frames
// are assembled and decoded only while the screen is announced and watched.

#include "QELChatStore/ChatDraftEdits.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoChunk.h"
#include "QELClassicMessaging/Calls/ClassicScreenMedia.h"
#include "VideoFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace qel {
namespace {

using namespace qel::test;

// Time stands still at 50, the same instant the feedback test passes in, so no result here depends
// on elapsed time.
class FixedClock final : public ClassicVideoClock {
public:
    double now() const override { return 50; }
};

// Copies of the header's inline constants, which are defined earlier in this unit and so are
// initialized first. The pipeline must use the values the sharer seals with, or nothing opens.
const Bytes callID = screenCallID;
const Bytes callerShare = screenCallerShare;
const Bytes calleeShare = screenCalleeShare;

class ScreenMedia : public testing::Test {
protected:
    void SetUp() override {
        ClassicScreenMedia::Parts parts;
        parts.udp = path;
        // The last argument makes this end the caller, the side for which ScreenSharer seals its
        // datagrams.
        parts.packets = std::make_shared<ClassicScreenPackets>(callID, callerShare, calleeShare, true);
        parts.device = viewer;
        // Work posted here finishes before the listener returns, so a test can count decoded
        // frames straight after a datagram.
        parts.crypto = std::make_shared<InlineQueue>();
        parts.clock = std::make_shared<FixedClock>();
        media = ClassicScreenMedia::make(std::move(parts));
    }
    // Runs after the closing test too, so a second close has to be harmless.
    void TearDown() override { media->close(); }

    // Sends a key frame and answers how many frames the viewer got from it.
    std::size_t deliver() {
        const std::size_t before = viewer->decoded.size();
        // Needs a registered listener, because calling an empty std::function throws. The sharer
        // takes a new sequence number and frame id each time, so repeated deliveries are never
        // replays.
        path->listener(sharer.frame(Bytes(300, 0x42), true));
        return viewer->decoded.size() - before;
    }

    std::shared_ptr<FakeViewer> viewer = std::make_shared<FakeViewer>();
    std::shared_ptr<FakeScreenPath> path = std::make_shared<FakeScreenPath>();
    std::shared_ptr<ClassicScreenMedia> media;
    ScreenSharer sharer;
    const UUID session = randomUUID();
};

TEST_F(ScreenMedia, OnlyAnAnnouncedAndWatchedScreenDecodes) {
    ASSERT_TRUE(path->listener);
    EXPECT_EQ(deliver(), 0u) << "neither announced nor watched";
    media->startWatching(session);
    EXPECT_EQ(deliver(), 0u) << "watched but not announced";
    media->announce();
    EXPECT_EQ(viewer->restarts, 1) << "announcing while watching restarts the viewer";
    EXPECT_EQ(deliver(), 1u);
    EXPECT_EQ(viewer->decoded.back(), Bytes(300, 0x42));
    // The screen is already announced here; a repeated announcement still restarts the viewer.
    media->announce();
    EXPECT_EQ(viewer->restarts, 2);
    EXPECT_EQ(deliver(), 1u) << "a fresh reassembler still takes the next key frame";
    media->stopWatching(session);
    EXPECT_EQ(deliver(), 0u) << "announced but not watched";
}

TEST_F(ScreenMedia, AnnouncedBeforeWatching) {
    media->announce();
    EXPECT_EQ(viewer->restarts, 0);
    const Bytes early = sharer.frame(Bytes(300, 0x42), true);
    path->listener(early);
    EXPECT_TRUE(viewer->decoded.empty());
    media->startWatching(session);
    // The same bytes again: their sequence number was used up by the first pass, although nobody
    // watched. The deliver() below succeeds because it seals anew.
    path->listener(early);
    EXPECT_TRUE(viewer->decoded.empty()) << "opened before watching: a replay now";
    EXPECT_EQ(deliver(), 1u);
}

TEST_F(ScreenMedia, RequalifyRestartsOnlyAWatchedScreen) {
    media->requalify();
    media->announce();
    media->requalify();
    EXPECT_EQ(viewer->restarts, 0) << "nobody watches";
    media->startWatching(session);
    // The earlier calls came before the announcement and before a watcher; this is the first with
    // both, and it brings the single restart.
    media->requalify();
    EXPECT_EQ(viewer->restarts, 1);
    EXPECT_EQ(deliver(), 1u) << "the reassembler stays in place";
}

TEST_F(ScreenMedia, WithdrawEndsTheWatchingSession) {
    media->announce();
    media->startWatching(session);
    media->withdraw();
    EXPECT_FALSE(viewer->watching);
    EXPECT_EQ(deliver(), 0u);
    const UUID second = randomUUID();
    media->startWatching(second);
    // Stopping is tied to the session that started watching. The withdrawn session's id has no
    // effect on the second one, and a further start does not take over from the second.
    media->stopWatching(session);
    EXPECT_TRUE(viewer->watching) << "the old generation no longer names the session";
    media->startWatching(randomUUID());
    media->stopWatching(second);
    EXPECT_FALSE(viewer->watching) << "a second start kept the first generation";
}

TEST_F(ScreenMedia, FeedbackAddsTheViewersWishForAKeyFrame) {
    std::optional<ClassicScreenMedia::Feedback> figures;
    const auto ask = [&] {
        // Cleared first so that an answer from an earlier call cannot pass for a new one. A failed
        // ASSERT inside the lambda leaves the lambda, not the test.
        figures.reset();
        media->feedback(50, [&figures](ClassicScreenMedia::Feedback given) { figures = std::move(given); });
        ASSERT_TRUE(figures);
    };
    ask();
    EXPECT_FALSE(figures->needsKeyframe);
    EXPECT_EQ(figures->received, 0);
    media->startWatching(session);
    ask();
    EXPECT_TRUE(figures->needsKeyframe) << "the viewer waits for its first key frame";
    media->announce();
    deliver();
    ask();
    EXPECT_FALSE(figures->needsKeyframe);
    EXPECT_EQ(figures->received, 1);
}

TEST_F(ScreenMedia, CloseLeavesEverythingInert) {
    media->close();
    EXPECT_TRUE(viewer->closed);
    EXPECT_FALSE(path->listener);
    media->announce();
    media->startWatching(session);
    media->requalify();
    EXPECT_FALSE(viewer->watching);
    EXPECT_EQ(viewer->restarts, 0);
    // Called directly, since close has emptied the listener that deliver() would go through.
    media->receive(sharer.frame(Bytes(10, 1), true));
    EXPECT_TRUE(viewer->decoded.empty());
}

}  // namespace
}  // namespace qel
