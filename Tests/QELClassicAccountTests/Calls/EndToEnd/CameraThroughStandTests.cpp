// The synthetic camera of one side of a call set up through a real
// qel-stand: its frames encoded, chunked and sealed, sent over the caller's
// UDP path through a relay that loses every fourth datagram, asked for again
// from the receiver's feedback, reassembled and decoded on the callee's
// side, where the frame numbers are read back from the pictures.

#include "CallThroughStand.h"

#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoPackets.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::PartiesClient;
using testing::StandProcess;
using testing::TestPersona;
using testing::pumpUntil;
using testing::runToEnd;

// Runs `io` until `count` stops moving for a while: what the relay passed
// has come.
void untilQuiet(asio::io_context& io, const int& count) {
    for (;;) {
        const int before = count;
        if (!pumpUntil(io, [&count, before] { return count != before; }, std::chrono::milliseconds(40))) return;
    }
}

TEST(CameraThroughTheStand, FramesCrossALossyRelayAreAskedForAgainAndDecodeInOrder) {
    asio::io_context io;
    StandProcess stand({"--test-mode", "--call-udp-loss", "25"});
    auto alice = std::make_unique<PartiesClient>(io, stand);
    auto bob = std::make_unique<PartiesClient>(io, stand);
    alice->sessionAs("alice");
    bob->sessionAs("bob");
    auto caller = alice->channel();
    auto callee = bob->channel();
    const auto config = testing::standConfig(stand);
    std::shared_ptr<ChannelClock> clock = std::make_shared<SystemChannelClock>();
    const TestPersona alicePersona = TestPersona::fresh("alice");
    const TestPersona bobPersona = TestPersona::fresh("bob");
    auto ends = runToEnd(io, [&] {
        return testing::callThrough(caller, callee, "bob", config, alicePersona, bobPersona, clock);
    });
    // Whatever the outcome, both sides and both sessions end, and their
    // handlers run out, before the stand and the context go.
    struct Hangup {
        asio::io_context& io;
        testing::CallEnds& ends;
        std::unique_ptr<PartiesClient>& alice;
        std::unique_ptr<PartiesClient>& bob;
        ~Hangup() {
            if (ends.callee.udp) ends.callee.udp->listenForCamera(nullptr);
            ends.callee.close();
            ends.caller.close();
            alice.reset();
            bob.reset();
            testing::settle(io);
        }
    } hangup{io, ends, alice, bob};
    ASSERT_TRUE(ends.caller.udp && ends.callee.udp);
    const auto mtu = static_cast<int>(ends.caller.udp->cameraMTU());
    ASSERT_GT(mtu, 0);

    const Bytes callID = testing::sharedBytes(16, 7);
    ClassicVideoPackets sending(callID, testing::sharedBytes(32, 40), testing::sharedBytes(32, 90), true);
    ClassicVideoPackets receiving(callID, testing::sharedBytes(32, 40), testing::sharedBytes(32, 90), false);
    auto encoder = ClassicX264VideoEncoder::make(ClassicVideoProfile::low, true, false);
    ASSERT_TRUE(encoder);
    ClassicAVCodecVideoDecoder decoder(ClassicVideoNAL::Limits::camera());

    double now = 100.0;
    int arrived = 0;
    std::vector<ClassicVideoFrame> whole;
    ends.callee.udp->listenForCamera([&](ByteView datagram) {
        ++arrived;
        auto got = receiving.receive(datagram, now, true);
        whole.insert(whole.end(), got.begin(), got.end());
    });
    auto sendAll = [&](const std::vector<Bytes>& packets) {
        for (const Bytes& packet : packets) {
            // The path takes a few datagrams at a time; the rest wait for room.
            ASSERT_TRUE(pumpUntil(io, [&] { return ends.caller.udp->sendCamera(packet); }, std::chrono::seconds(5)));
        }
        untilQuiet(io, arrived);
    };

    constexpr std::uint32_t kFrames = 60;
    int sent = 0;
    int resent = 0;
    int keyRequests = 0;
    bool forceKey = false;
    std::vector<int> seen;  // frame numbers read back, -1 for a picture without one
    bool firstWasKey = false;
    for (std::uint32_t n = 0; n < kFrames; ++n) {
        std::optional<Bytes> frame;
        bool key = false;
        // The last frame is a key frame, so the stream ends on a whole picture.
        encoder->submit(ClassicSyntheticCamera::draw(n, 640, 360), now, forceKey || n + 1 == kFrames,
                        [&](std::optional<Bytes> f, bool k) {
                            frame = std::move(f);
                            key = k;
                        });
        ASSERT_TRUE(frame) << "frame " << n << " did not encode";
        if (n == 0) firstWasKey = key;
        forceKey = false;
        const auto packets = sending.seal(*frame, key, mtu, now);
        sent += static_cast<int>(packets.size());
        ASSERT_NO_FATAL_FAILURE(sendAll(packets));
        // The receiver's feedback, answered until nothing is missing.
        for (int round = 0; round < 8; ++round) {
            now += 0.03;
            const auto feedback = receiving.feedback(now);
            if (feedback.needsKeyframe) {
                forceKey = true;
                ++keyRequests;
            }
            if (feedback.missing.empty()) break;
            for (const auto& missing : feedback.missing) {
                const auto again = sending.retransmit(missing.frameID, missing.indexes, now);
                resent += static_cast<int>(again.size());
                ASSERT_NO_FATAL_FAILURE(sendAll(again));
            }
        }
        for (const auto& done : whole) {
            decoder.decode(done.data, done.keyframe, [&](const ClassicVideoImage& picture) {
                const auto number = ClassicSyntheticCamera::read(picture);
                seen.push_back(number ? static_cast<int>(*number) : -1);
            });
        }
        whole.clear();
        now += 0.01;
    }
    EXPECT_TRUE(firstWasKey);
    EXPECT_GT(resent, 0) << "the relay lost nothing, or nothing was asked for again";
    EXPECT_LT(arrived, sent + resent) << "the relay's loss did not happen";
    // Strictly in order, each picture with its number; a frame lost whole is
    // skipped up to the next key frame, which the feedback asked for.
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_GE(seen[i], 0) << "picture " << i << " carries no frame number";
        if (i > 0) {
            ASSERT_GT(seen[i], seen[i - 1]) << i;
        }
    }
    EXPECT_EQ(seen.back(), static_cast<int>(kFrames) - 1);
    EXPECT_GE(seen.size(), kFrames / 2);
    if (seen.size() < kFrames) {
        EXPECT_GT(keyRequests, 0) << "frames were skipped without a key-frame request";
    }
    EXPECT_EQ(receiving.stats().frames, static_cast<std::int64_t>(seen.size()));

}

}  // namespace
}  // namespace qel
