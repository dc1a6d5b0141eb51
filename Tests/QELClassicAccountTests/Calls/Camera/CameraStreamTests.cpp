/*
 * Runs camera video from drawn picture to decoded picture, with a frame number drawn into each
 * image to prove which frame arrived. The first stream test drives two devices by hand: a fed
 * frame is encoded on the capture queue, sealed into packets, partly lost, resent, reassembled and
 * decoded on the viewer queue. Its queues, clocks and timers are doubles, so nothing moves until
 * the test runs a queue or advances a clock. The second stream test lets a device run on its own
 * threads, so there the results are shared under a mutex.
 */
#include "QELClassicAccount/Calls/Camera/ClassicVideoDevice.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoPackets.h"

#include "../Screen/VideoTestDoubles.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace qel {
namespace {

using namespace testing_video;

// Hands out timers that never fire and drops their callbacks, so a device in these tests does no
// periodic work behind the test's back.
class NoTimers final : public ClassicVideoTimers {
public:
    std::unique_ptr<ClassicVideoTimer> repeat(double, double, std::function<void()>) override {
        struct Idle final : ClassicVideoTimer {
            void cancel() override {}
        };
        return std::make_unique<Idle>();
    }
};

// A camera without frames of its own: start puts the device's handler into a slot the test can
// reach, and the test calls it with each picture. stop empties the slot, so a set handler means
// the camera is running.
class FedSource final : public ClassicCameraSource {
public:
    explicit FedSource(Handler* slot) : slot_(slot) {}
    bool start(Handler handler) override {
        *slot_ = std::move(handler);
        return true;
    }
    void stop() override { *slot_ = nullptr; }
    void setTurn(ClassicCameraTurn) override {}

private:
    // Not owned: it points into the FedSources that opened this source, which must outlive it.
    Handler* slot_;
};

// Keeps one handler slot for whatever it opens, so a second source started later would replace the
// first one's handler.
class FedSources final : public ClassicCameraSources {
public:
    ClassicCameraSource::Handler handler;
    bool authorized() const override { return true; }
    std::unique_ptr<ClassicCameraSource> open(bool, ClassicCameraTurn) override {
        return std::make_unique<FedSource>(&handler);
    }
};

// One end of the call: a device built on doubles that the test keeps hold of, so that it can run
// the queues and set the clock itself. Each end has its own clock and queues.
struct Side {
    std::shared_ptr<ManualQueue> capture = std::make_shared<ManualQueue>();
    std::shared_ptr<ManualQueue> viewer = std::make_shared<ManualQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FedSources> sources = std::make_shared<FedSources>();
    std::shared_ptr<ClassicVideoDevice> device;

    Side() {
        ClassicVideoDevice::Parts parts;
        parts.sources = sources;
        parts.codecs = x264EngineFactory();
        parts.capture = capture;
        parts.viewer = viewer;
        parts.timers = std::make_shared<NoTimers>();
        parts.clock = clock;
        parts.decoder = std::make_unique<ClassicAVCodecVideoDecoder>(ClassicVideoNAL::Limits::camera());
        device = ClassicVideoDevice::make(std::move(parts));
    }
};

TEST(SyntheticCamera, FrameNumberReadsBackAfterScaling) {
    // 0 and 0xffff are the two ends of the 16-bit range that can be read back.
    for (std::uint32_t n : {0u, 1u, 0x5a5au, 0xffffu}) {
        SCOPED_TRACE(n);
        const auto image = ClassicSyntheticCamera::draw(n, 1280, 720);
        EXPECT_EQ(ClassicSyntheticCamera::read(image), n);
        const auto small = makeVideoPicture(image, false, 360);
        ASSERT_TRUE(small.has_value());
        EXPECT_EQ(ClassicSyntheticCamera::read(small->image), n);
    }
    // A blank image must give no number at all; reading it as 0 would confuse it with the first
    // frame.
    EXPECT_FALSE(ClassicSyntheticCamera::read(ClassicVideoImage{64, 36, Bytes(64 * 36 * 4, 0)}).has_value());
}

// The synthetic camera encoded on one side, chunked, sent over a link that
// loses every fourth fragment, asked for again from the feedback, reassembled
// and decoded on the other side, frame numbers read from its pictures.
TEST(CameraStream, FramesCrossALossyLinkAndDecodeInOrder) {
    const Bytes callID(16, 0x41);
    const Bytes callerShare(32, 0x42);
    const Bytes calleeShare(32, 0x43);
    // Both ends use the same call id and key shares; only the last argument differs, which makes
    // them opposite ends of one call.
    ClassicVideoPackets sending(callID, callerShare, calleeShare, true);
    ClassicVideoPackets receiving(callID, callerShare, calleeShare, false);

    Side camera;
    Side peer;
    std::vector<std::pair<Bytes, bool>> encoded;
    camera.device->setTurn(ClassicCameraTurn::landscapeLeft);
    camera.device->startCamera([&](Bytes f, bool key, ClassicVideoProfile) { encoded.emplace_back(f, key); },
                               [](ClassicVideoFailure) { ADD_FAILURE() << "camera failed"; });
    // The start has to run on the capture queue before the loop below, which needs the source's
    // handler to be set.
    camera.capture->runAll();
    camera.device->setWatched(true);
    peer.device->attachRenderer();
    peer.device->startWatching();
    peer.viewer->runAll();

    std::vector<std::uint16_t> seen;
    int sent = 0;
    int resent = 0;
    double now = 0;
    constexpr int frames = 45;
    for (std::uint32_t n = 0; n < frames; ++n) {
        ASSERT_TRUE(camera.sources->handler);
        camera.sources->handler(ClassicSyntheticCamera::draw(n, 1280, 720));
        camera.capture->runAll();
        camera.clock->time += 1.0 / 30.0;
        // One encoded frame for each picture fed: the camera's clock moves on by a thirtieth of a
        // second each time, and no frame may be skipped or held back.
        ASSERT_EQ(encoded.size(), n + 1);
        std::vector<ClassicVideoFrame> whole;
        const auto packets = sending.seal(encoded.back().first, encoded.back().second, 1200, now);
        for (const auto& packet : packets) {
            // Every fourth fragment of a frame of several is lost on the way
            // (a frame lost whole is the key-frame request's business).
            if (packets.size() > 1 && ++sent % 4 == 0) continue;
            auto got = receiving.receive(packet, now, true);
            whole.insert(whole.end(), got.begin(), got.end());
        }
        now += 0.03;
        // Resent packets are not dropped, so one round of feedback is enough to complete a frame
        // before the next is drawn.
        for (const auto& missing : receiving.feedback(now).missing) {
            for (const auto& packet : sending.retransmit(missing.frameID, missing.indexes, now)) {
                ++resent;
                auto got = receiving.receive(packet, now, true);
                whole.insert(whole.end(), got.begin(), got.end());
            }
        }
        now += 0.03;
        // Completed frames are collected from both the first sending and the resending, then
        // decoded one at a time so that each picture is read before another can replace it.
        for (const auto& frame : whole) {
            peer.device->decode(frame.data, frame.keyframe);
            peer.viewer->runAll();
            peer.clock->time += 0.06;
            const auto picture = peer.device->picture(false);
            ASSERT_TRUE(picture.has_value());
            const auto number = ClassicSyntheticCamera::read(picture->image);
            ASSERT_TRUE(number.has_value());
            seen.push_back(*number);
        }
    }
    std::vector<std::uint16_t> expected(frames);
    for (int i = 0; i < frames; ++i) expected[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
    // Comparing the whole list catches a frame that is missing, repeated or out of order.
    EXPECT_EQ(seen, expected);
    // Without a resend the loss would not have been exercised and the test would prove little.
    EXPECT_GT(resent, 0);
    EXPECT_EQ(peer.device->decodedFrameCount(), static_cast<std::uint64_t>(frames));
    EXPECT_EQ(receiving.stats().frames, frames);
    // The first frame must be a key frame, since the decoder has no earlier picture to build on.
    EXPECT_TRUE(encoded.front().second);
}

// The production device on its own threads with the synthetic camera: the
// frames it hands out decode to increasing frame numbers.
TEST(CameraStream, ProductionDeviceWithTheSyntheticCamera) {
    ClassicCameraSettings settings;
    settings.synthetic = true;
    settings.width = 640;
    settings.height = 360;
    auto device = ClassicVideoDevice::make(settings);
    // Guards both vectors, which the callbacks fill from the device's threads. These locals are
    // destroyed before the device, so it has to be closed before the test returns.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<Bytes, bool>> encoded;
    std::vector<ClassicVideoFailure> failures;
    device->setTurn(ClassicCameraTurn::landscapeRight);
    device->startCamera(
        [&](Bytes f, bool key, ClassicVideoProfile) {
            std::lock_guard guard(lock);
            encoded.emplace_back(std::move(f), key);
            arrived.notify_all();
        },
        [&](ClassicVideoFailure f) {
            std::lock_guard guard(lock);
            failures.push_back(f);
            arrived.notify_all();
        });
    device->setWatched(true);
    {
        std::unique_lock guard(lock);
        // A generous bound on a shared machine; it only ends a hung run.
        arrived.wait_for(guard, std::chrono::seconds(60), [&] { return encoded.size() >= 10 || !failures.empty(); });
    }
    // Called without the lock held, since a callback may be waiting for it.
    device->close();
    std::lock_guard guard(lock);
    ASSERT_TRUE(failures.empty());
    ASSERT_GE(encoded.size(), 10u);
    ClassicAVCodecVideoDecoder decoder(ClassicVideoNAL::Limits::camera());
    std::vector<std::uint16_t> numbers;
    for (const auto& [frame, key] : encoded) {
        decoder.decode(frame, key, [&](const ClassicVideoImage& picture) {
            // Unreadable pictures are left out and show up as too few numbers below.
            if (auto n = ClassicSyntheticCamera::read(picture)) numbers.push_back(*n);
        });
    }
    ASSERT_GE(numbers.size(), 10u);
    // Real time may repeat or skip a number, so 3, 3, 5 passes; the next check demands that the
    // numbers do move on.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_LT(numbers.front(), numbers.back());
}

}  // namespace
}  // namespace qel
