/*
 * Drives ClassicScreenViewer with no real threads, codec or time. Frames enter through decode and
 * wait until the test drains the manual queue. The scripted decoder then logs each frame it
 * receives and answers with a picture or a refusal. Its hook runs in the middle of a decode, which
 * lets a test place a stop, a detach or a new frame at that exact moment. The tests compare the
 * log with the viewer's key-frame state, frame count and published picture.
 */
#include "QELClassicAccount/Calls/Screen/ClassicScreenViewer.h"

#include "VideoTestDoubles.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using namespace testing_video;

// Frames are recognised by their first byte, so each one must have at least one byte.
std::vector<std::uint8_t> firstBytes(const std::vector<Bytes>& frames) {
    std::vector<std::uint8_t> out;
    for (const auto& f : frames) out.push_back(f[0]);
    return out;
}

// A viewer over a hand-drained queue, a scripted decoder and a manual clock.
class ScreenViewerTest : public ::testing::Test {
protected:
    // The fixture shares these objects with the viewer so that a test can still drain, advance and
    // inspect them. They must be declared before the viewer, whose initialiser uses them.
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedDecoder::Log> log = std::make_shared<ScriptedDecoder::Log>();
    ClassicScreenViewer viewer{queue, std::make_unique<ScriptedDecoder>(log), clock};

    // The first byte is the frame's tag in the log and the red value of its picture; 0xee makes
    // the decoder refuse the frame.
    void frame(std::uint8_t first, bool key) { viewer.decode(Bytes{first, 1, 2}, key); }
};

TEST_F(ScreenViewerTest, WaitsForAKeyFrameThenDecodesInOrder) {
    frame(1, true);  // not watching: ignored
    viewer.startWatching();
    EXPECT_TRUE(viewer.awaitingKeyframe());
    // Dropped, because decoding can begin only at a key frame; frame 3 supplies it and frame 4 may
    // follow.
    frame(2, false);
    frame(3, true);
    frame(4, false);
    EXPECT_FALSE(viewer.awaitingKeyframe());
    queue->runAll();
    EXPECT_EQ(firstBytes(log->frames), (std::vector<std::uint8_t>{3, 4}));
    EXPECT_EQ(viewer.decodedFrameCount(), 2u);
    EXPECT_FALSE(viewer.picture().has_value());  // no renderer attached
}

TEST_F(ScreenViewerTest, AFourthWaitingFrameEmptiesTheQueue) {
    viewer.startWatching();
    // Runs whatever starting has posted, so that the frames below are what is waiting.
    queue->runAll();
    frame(1, true);
    frame(2, false);
    frame(3, false);
    frame(4, false);  // three waiting: all dropped, and 4 is no key frame
    EXPECT_TRUE(viewer.awaitingKeyframe());
    frame(5, true);
    queue->runAll();
    EXPECT_EQ(firstBytes(log->frames), std::vector<std::uint8_t>{5});

    frame(6, false);
    frame(7, false);
    frame(8, false);
    frame(9, true);  // a key frame arriving on a full queue is kept alone
    queue->runAll();
    // The log is never cleared, so 5 from the first half still leads; 6, 7 and 8 were dropped when
    // 9 arrived.
    EXPECT_EQ(firstBytes(log->frames), (std::vector<std::uint8_t>{5, 9}));
}

// Key frame 4 arrives while the refused frame is being decoded. Frames 2 and 3 depend on the
// refused one and are skipped, and decoding resumes at 4. The refused frame is logged but not
// counted as decoded.
TEST_F(ScreenViewerTest, ARefusedFrameSkipsToTheNextQueuedKeyFrame) {
    viewer.startWatching();
    queue->runAll();
    frame(0xee, true);
    frame(2, false);
    frame(3, false);
    // The queue holds three: the next key frame would empty it; decode the
    // refused one first.
    log->during = [&] {
        log->during = nullptr;
        frame(4, true);
    };
    queue->runAll();
    EXPECT_EQ(firstBytes(log->frames), (std::vector<std::uint8_t>{0xee, 4}));
    EXPECT_EQ(viewer.decodedFrameCount(), 1u);

    // This time no key frame is waiting behind the refused one, so the viewer has to go back to
    // awaiting one.
    frame(0xee, false);
    queue->runAll();
    EXPECT_TRUE(viewer.awaitingKeyframe());
}

TEST_F(ScreenViewerTest, RestartDropsTheQueueAndKeepsWatching) {
    viewer.restart();  // not watching: nothing
    EXPECT_EQ(queue->pending(), 0u);
    viewer.startWatching();
    queue->runAll();
    frame(1, true);
    frame(2, false);
    viewer.restart();
    EXPECT_TRUE(viewer.awaitingKeyframe());
    queue->runAll();
    EXPECT_TRUE(log->frames.empty());
    // Frames after the restart still reach the decoder.
    frame(3, true);
    queue->runAll();
    EXPECT_EQ(firstBytes(log->frames), std::vector<std::uint8_t>{3});
}

TEST_F(ScreenViewerTest, NotWatchingIsNeverAwaitingAKeyFrame) {
    EXPECT_FALSE(viewer.awaitingKeyframe());
    viewer.startWatching();
    viewer.stopWatching();
    EXPECT_FALSE(viewer.awaitingKeyframe());
}

TEST_F(ScreenViewerTest, FrameSizeLimits) {
    viewer.startWatching();
    queue->runAll();
    // 4,194,304 bytes is the largest size accepted. One byte more is refused, and so is an empty
    // frame, which must not reach the scripted decoder because that reads the first byte.
    Bytes largest(4'194'304, 7);
    viewer.decode(largest, true);
    viewer.decode(Bytes(4'194'305, 8), true);
    viewer.decode(Bytes{}, true);
    queue->runAll();
    ASSERT_EQ(log->frames.size(), 1u);
    EXPECT_EQ(log->frames[0].size(), 4'194'304u);
}

TEST_F(ScreenViewerTest, PicturesOnlyForCurrentRenderersAtMostFifteenASecond) {
    viewer.startWatching();
    queue->runAll();
    const auto renderer = viewer.attachRenderer();
    frame(10, true);
    queue->runAll();
    ASSERT_TRUE(viewer.picture().has_value());
    EXPECT_EQ(viewer.picture()->image.rgba[0], 10);
    EXPECT_FALSE(viewer.picture()->mirrored);
    // Fifteen pictures a second means about 0.067 s between them. After 0.05 s frame 11 is decoded
    // but not shown; after 0.07 s frame 12 is shown. The count of 3 includes the hidden one.
    clock->time += 0.05;
    frame(11, false);
    queue->runAll();
    EXPECT_EQ(viewer.picture()->image.rgba[0], 10);  // too soon to draw again
    clock->time += 0.02;
    frame(12, false);
    queue->runAll();
    EXPECT_EQ(viewer.picture()->image.rgba[0], 12);
    EXPECT_EQ(viewer.decodedFrameCount(), 3u);

    // The last renderer leaving clears the picture; one drawn for the old
    // set is not published.
    clock->time += 1;
    // The hook runs before the decoder hands over its picture, so the renderer is gone by the time
    // the picture exists. The one-second step rules out the rate limit as the reason it is
    // missing.
    log->during = [&] { viewer.detachRenderer(renderer); };
    frame(13, false);
    queue->runAll();
    EXPECT_FALSE(viewer.picture().has_value());
}

TEST_F(ScreenViewerTest, StopThenStartDiscardsTheOldStreamsPictures) {
    viewer.startWatching();
    queue->runAll();
    viewer.attachRenderer();
    frame(1, true);
    // Frame 1 belongs to the first stream but finishes after the second has begun, so neither its
    // picture nor its count may carry over.
    log->during = [&] {
        viewer.stopWatching();
        viewer.startWatching();
    };
    queue->runAll();
    EXPECT_FALSE(viewer.picture().has_value());
    EXPECT_EQ(viewer.decodedFrameCount(), 0u);
    EXPECT_GE(log->resets, 3);
}

TEST_F(ScreenViewerTest, AfterCloseNothingIsPublished) {
    viewer.startWatching();
    viewer.close();
    const auto id = viewer.attachRenderer();
    // Attaching after close still returns a non-zero id, but the later start has no effect and the
    // frame is not decoded.
    EXPECT_NE(id, 0u);
    viewer.startWatching();
    frame(1, true);
    queue->runAll();
    EXPECT_TRUE(log->frames.empty());
    EXPECT_FALSE(viewer.picture().has_value());
}

}  // namespace
}  // namespace qel
