// Two clients, each with its account session and mailbox, call each other
// through a real qel-stand over loopback TLS with real media: audio engines
// on WAV devices, the synthetic camera, and in the second call a sharing
// peer that shows its screen. The stand's test switches drop the relay's
// UDP mid-call and let it pass again.
#include "../../QELClassicAccountTests/Calls/EndToEnd/CallThroughStand.h"
#include "../StandMailboxClient.h"
#include "ScreenSharingPeer.h"

#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"
#include "QELClassicAccount/Calls/Permits/ClassicVideoForeground.h"
#include "QELClassicAccount/Calls/Screen/ClassicScreenViewer.h"
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"
#include "QELClassicAccount/Calls/Camera/ClassicVideoDevice.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

constexpr std::size_t kSpeechFrames = 12000;  // four minutes of numbered speech

std::uint64_t uptimeNanos() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The WAV devices of one client's calls, the newest last.
struct Speakers {
    std::vector<std::int16_t> source = sourceOf(kSpeechFrames);
    std::vector<std::shared_ptr<WaveVoiceDevice>> devices;
    // The camera pipelines of its calls, the newest last; held weakly, so
    // that the call alone decides how long each lives.
    std::vector<std::weak_ptr<ClassicVideoMedia>> cameras;
};

// The production network of the client's account against the stand, with
// the synthetic camera and audio engines that speak and record WAV.
ClassicVoiceNetwork callNetwork(asio::io_context& io, const LiveStand& stand, std::shared_ptr<ClassicAccount> account,
                                std::shared_ptr<Speakers> speakers) {
    ClassicVoiceNetwork network = ClassicVoiceNetwork::live(io.get_executor(), std::move(account), stand.settings(),
                                                            ClassicVoiceNetwork::cameraSettings("synthetic"));
    const asio::any_io_executor executor = io.get_executor();
    network.makeMedia = [executor, speakers](ByteView callID, ByteView callerShare, ByteView calleeShare,
                                             bool isCaller) {
        auto device = std::make_shared<WaveVoiceDevice>(waveFile(speakers->source), 1600, true);
        speakers->devices.push_back(device);
        auto media = ClassicVoiceMedia::make(executor, callID, callerShare, calleeShare, isCaller, true, uptimeNanos,
                                             [device]() -> std::shared_ptr<VoiceDevice> { return device; });
        media->setAside([executor](std::function<void()> work) { asio::post(executor, std::move(work)); });
        return media;
    };
    auto makeVideo = std::move(network.makeVideo);
    network.makeVideo = [makeVideo, speakers](ByteView callID, ByteView callerShare, ByteView calleeShare,
                                              bool isCaller, std::shared_ptr<VoiceDatagramEndpoint> udp) {
        std::shared_ptr<ClassicVideoMedia> media =
            makeVideo(callID, callerShare, calleeShare, isCaller, std::move(udp));
        if (media) speakers->cameras.push_back(media);
        return media;
    };
    return network;
}

struct CallClient {
    CallClient(asio::io_context& io, const LiveStand& stand, const std::string& name, bool sharing = false)
        : speakers(std::make_shared<Speakers>()),
          client(io, stand, name, [&](ClassicMailboxSettings& settings, StandMailboxClient& self) {
              ClassicVoiceNetwork network = callNetwork(io, stand, self.device.account, speakers);
              if (sharing) sharer = ScreenSharingPeer::wrap(network);
              settings.voiceNetwork = std::move(network);
          }) {
        foreground->becameActive();
    }

    std::optional<ClassicVoiceSnapshot> snapshot(asio::io_context& io) const {
        return runToEnd(io, client.mailbox->voiceSnapshot());
    }
    ClassicVideoForeground::Permit permit() const { return *foreground->permit(); }

    std::shared_ptr<Speakers> speakers;
    std::shared_ptr<ScreenSharingPeer> sharer;
    StandMailboxClient client;
    std::shared_ptr<ClassicVideoForeground> foreground = ClassicVideoForeground::make();
};

// Runs the context until the snapshot of `side` satisfies `holds`.
template <class Holds>
bool untilSnapshot(asio::io_context& io, const CallClient& side, Holds holds,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::optional<ClassicVoiceSnapshot> now = side.snapshot(io);
        if (now && holds(*now)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
}

void pump(asio::io_context& io, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        io.restart();
        io.run_for(std::chrono::milliseconds(10));
    }
}

// The source frames the newest device of `side` has played so far, and
// what in the recording is neither a source frame in order, a cover-up nor
// silence. The device here plays in real time on its own thread and records
// silence for a period in which the engine held the output ring, so a
// cover-up (half the frame before) may follow such a silent period: it is
// measured against the last frame played that was not silent.
std::size_t heardFrames(const CallClient& side, std::vector<std::string>* faults = nullptr) {
    if (side.speakers->devices.empty()) return 0;
    const std::vector<std::int16_t> played = side.speakers->devices.back()->played();
    const Heard heard = hear(played, kSpeechFrames);
    if (faults != nullptr) {
        faults->clear();
        std::vector<std::int16_t> last(kFrameSamples, 0);
        int coverUps = 0;
        bool started = false;
        for (std::size_t at = 0; at + kFrameSamples <= played.size(); at += kFrameSamples) {
            const auto begin = played.begin() + static_cast<std::ptrdiff_t>(at);
            const std::vector<std::int16_t> frame(begin, begin + static_cast<std::ptrdiff_t>(kFrameSamples));
            if (std::all_of(frame.begin(), frame.end(), [](std::int16_t v) { return v == 0; })) continue;
            const long number = static_cast<long>(frame[0]) - 20000;
            std::vector<std::int16_t> halved(kFrameSamples);
            for (std::size_t i = 0; i < kFrameSamples; ++i) halved[i] = static_cast<std::int16_t>(last[i] >> 1);
            if (number >= 0 && static_cast<std::size_t>(number) < kSpeechFrames &&
                frame == sourceFrame(static_cast<std::size_t>(number))) {
                started = true;
                coverUps = 0;
            } else if (started && frame == halved && coverUps < 3) {
                ++coverUps;
            } else {
                faults->push_back("an unexplained frame at " + std::to_string(at / kFrameSamples));
            }
            last = frame;
        }
        // Source frames out of order.
        for (const std::string& fault : heard.faults) {
            if (fault.rfind("frame ", 0) == 0) faults->push_back(fault);
        }
    }
    return heard.frames.size();
}

void switchRelay(asio::io_context& io, const LiveStand& stand, const std::string& pair, const std::string& key,
                 const std::string& value) {
    const ClassicLink link = stand.probe(io);
    const ProbeAnswer answer =
        ask(io, link, "test_call_switch", {{"pair", CanonicalValue(pair)}, {key, CanonicalValue(value)}});
    link.channel->close();
    ASSERT_TRUE(answer.reply) << key << " " << value << ": " << answer.refused;
}

// Places a call from `caller` to `callee` and has it answered with the
// microphone; both sides active. The ids on both sides.
std::pair<UUID, UUID> connect(asio::io_context& io, CallClient& caller, CallClient& callee) {
    runToEnd(io, caller.client.mailbox->dialVoice(callee.client.login, true));
    const auto calling = caller.snapshot(io);
    EXPECT_TRUE(calling && !calling->incoming && calling->phase != ClassicVoicePhase::ended);
    // The callee shows nothing until the offer, then rings.
    EXPECT_TRUE(untilSnapshot(io, callee, [](const ClassicVoiceSnapshot& s) {
        return s.phase == ClassicVoicePhase::incoming;
    }));
    const auto ringing = callee.snapshot(io);
    if (!ringing) {
        ADD_FAILURE() << "the call never rang";
        return {};
    }
    EXPECT_TRUE(ringing->incoming);
    EXPECT_EQ(ringing ? ringing->peer : "", caller.client.login);
    runToEnd(io, callee.client.mailbox->answerVoice(ringing->id, true));
    const auto active = [](const ClassicVoiceSnapshot& s) { return s.phase == ClassicVoicePhase::active; };
    EXPECT_TRUE(untilSnapshot(io, caller, active));
    EXPECT_TRUE(untilSnapshot(io, callee, active));
    const auto placed = caller.snapshot(io);
    if (!placed) {
        ADD_FAILURE() << "the caller lost its call";
        return {};
    }
    return {placed->id, ringing->id};
}

// Hangs up from `ending` and waits for both ends to show the ended call.
void hangUp(asio::io_context& io, CallClient& ending, UUID endingID, CallClient& other) {
    runToEnd(io, ending.client.mailbox->endVoice(endingID));
    const auto ended = [](const ClassicVoiceSnapshot& s) {
        return s.phase == ClassicVoicePhase::ended && s.message == std::optional<std::string>("Вызов завершён");
    };
    EXPECT_TRUE(untilSnapshot(io, ending, ended));
    EXPECT_TRUE(untilSnapshot(io, other, ended));
}

// Encoded frames of a moving picture of this size (the first a key frame).
std::vector<ClassicH264Codec::Encoded> screenFrames(int width, int height, int count) {
    auto engine = x264EngineFactory()->make(ClassicH264EngineFactory::Level::high, width, height, 4'000'000, false);
    if (!engine) return {};
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height);
    std::vector<std::uint8_t> u(static_cast<std::size_t>(width / 2) * (height / 2), 90);
    std::vector<std::uint8_t> v(u.size(), 160);
    std::vector<ClassicH264Codec::Encoded> out;
    for (int n = 0; n < count; ++n) {
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                y[static_cast<std::size_t>(row) * width + column] =
                    static_cast<std::uint8_t>(((column + 8 * n) / 64 + row / 64) % 2 ? 200 : 40);
            }
        }
        const std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {width, width / 2, width / 2};
        auto sample = engine->encode(planes, strides, n == 0, n);
        if (!sample) continue;
        auto frame = ClassicH264Codec::annexB(sample->sample, engine->nalLengthSize(), engine->sps(), engine->pps());
        if (frame) out.push_back(std::move(*frame));
    }
    return out;
}

// The sharer's frames sealed and handed to the relay, which sends them to
// the watching side.
void deliver(asio::io_context& io, const LiveStand& stand, ScreenSharingPeer& sharer,
             const std::vector<ClassicH264Codec::Encoded>& frames) {
    const ClassicLink link = stand.probe(io);
    for (const auto& frame : frames) {
        for (const Bytes& chunk : sharer.seal(frame.data, frame.keyframe)) {
            const ProbeAnswer answer = ask(io, link, "test_call_inject",
                                           {{"pair", CanonicalValue(*sharer.pair())},
                                            {"side", CanonicalValue(sharer.watcherSide())},
                                            {"data", CanonicalValue(Base64::encode(chunk))}});
            ASSERT_TRUE(answer.reply) << answer.refused;
        }
    }
    link.channel->close();
}

std::uint64_t decodedScreen(asio::io_context& io, const CallClient& side, UUID id) {
    const std::shared_ptr<ClassicScreenViewer> viewer = runToEnd(io, side.client.mailbox->screenViewer(id));
    return viewer ? viewer->decodedFrameCount() : 0;
}

TEST(CallsThroughStand, TwoClientsTalkSeeEachOtherFallBackToTheTunnelAndWatchAScreen) {
    useWordList();
    asio::io_context io;
    LiveStand stand({"--test-mode", "--call-udp-loss", "3"});
    // The shared screens, encoded before any call runs (at this size the
    // encoder would hold up everything else for a while). Each decodes on
    // its own under the shared-screen limits.
    const auto wideFrames = screenFrames(3840, 2160, 4);
    const auto tallFrames = screenFrames(2160, 3840, 4);
    for (const auto* frames : {&wideFrames, &tallFrames}) {
        ASSERT_EQ(frames->size(), 4U);
        ASSERT_TRUE(frames->front().keyframe);
        ClassicAVCodecVideoDecoder decoder(ClassicVideoNAL::Limits::screen());
        int pictures = 0;
        for (const auto& frame : *frames) {
            EXPECT_TRUE(decoder.decode(frame.data, frame.keyframe, [&](const ClassicVideoImage&) { ++pictures; }));
        }
        EXPECT_EQ(pictures, 4);
    }
    CallClient alice(io, stand, "alice", true);
    CallClient bob(io, stand, "bob");

    // ---- The first call: alice rings bob.
    const std::pair<UUID, UUID> first = connect(io, alice, bob);
    const UUID aliceID = first.first;
    const UUID bobID = first.second;
    ASSERT_FALSE(aliceID == UUID{} || bobID == UUID{});
    const std::optional<std::string> pair = alice.sharer->pair();
    ASSERT_TRUE(pair);
    const auto onUDP = [](const ClassicVoiceSnapshot& s) {
        return s.phase == ClassicVoicePhase::active && s.path == "udp";
    };
    // Both announce the retry feature: audio starts in the tunnel and moves
    // to UDP once the relay proofs pass.
    ASSERT_TRUE(untilSnapshot(io, alice, onUDP));
    ASSERT_TRUE(untilSnapshot(io, bob, onUDP));
    const auto aliceActive = alice.snapshot(io);
    EXPECT_TRUE(aliceActive->startedMS.has_value());
    EXPECT_TRUE(aliceActive->video.available);
    EXPECT_FALSE(aliceActive->video.blockedByTCP);

    // Audio both ways: each recording holds the other's source frames in order.
    ASSERT_TRUE(untilSnapshot(io, bob, [&](const ClassicVoiceSnapshot&) { return heardFrames(bob) >= 100; }));
    ASSERT_TRUE(untilSnapshot(io, alice, [&](const ClassicVoiceSnapshot&) { return heardFrames(alice) >= 100; }));

    // Alice's camera, under a foreground permit; bob watches it.
    const std::size_t heardBeforeCamera = alice.sharer->heard().size();
    runToEnd(io, alice.client.mailbox->markCallScene(true, false, 1));
    runToEnd(io, bob.client.mailbox->markCallScene(true, false, 1));
    // Held sideways, so that the whole landscape pattern (and its frame
    // number) is sent rather than an upright cut of it.
    const std::shared_ptr<ClassicVideoDevice> aliceCamera = runToEnd(io, alice.client.mailbox->videoDevice(aliceID));
    ASSERT_TRUE(aliceCamera);
    aliceCamera->setTurn(ClassicCameraTurn::landscapeLeft);
    runToEnd(io, alice.client.mailbox->setCamera(aliceID, true, alice.permit()));
    ASSERT_TRUE(untilSnapshot(io, alice, [](const ClassicVoiceSnapshot& s) { return s.video.sending; }));
    ASSERT_TRUE(untilSnapshot(io, bob, [](const ClassicVoiceSnapshot& s) { return s.video.offered; }));
    runToEnd(io, bob.client.mailbox->watchCamera(bobID, true, bob.permit()));
    ASSERT_TRUE(untilSnapshot(io, bob, [](const ClassicVoiceSnapshot& s) { return s.video.watching; }));
    ASSERT_TRUE(untilSnapshot(io, alice, [](const ClassicVoiceSnapshot& s) { return s.video.peerWatching; }));
    const std::shared_ptr<ClassicVideoDevice> bobCamera = runToEnd(io, bob.client.mailbox->videoDevice(bobID));
    ASSERT_TRUE(bobCamera);
    const ClassicVideoResourceID renderer = bobCamera->attachRenderer();
    ASSERT_TRUE(untilSnapshot(io, bob,
                              [&](const ClassicVoiceSnapshot&) { return bobCamera->decodedFrameCount() >= 20; }))
        << "bob decoded " << bobCamera->decodedFrameCount() << " pictures of alice's camera";
    // The pictures bob draws carry alice's frame numbers, growing.
    std::vector<int> numbers;
    int shownWidth = 0;
    int shownHeight = 0;
    ASSERT_TRUE(untilSnapshot(io, bob, [&](const ClassicVoiceSnapshot&) {
        if (const auto picture = bobCamera->picture(false)) {
            shownWidth = picture->image.width;
            shownHeight = picture->image.height;
            if (const auto number = ClassicSyntheticCamera::read(picture->image)) {
                if (numbers.empty() || *number != numbers.back()) numbers.push_back(*number);
            }
        }
        return numbers.size() >= 3;
    })) << "no frame numbers read from bob's pictures (" << shownWidth << "x" << shownHeight << ")";
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_GT(numbers[i], numbers[i - 1]);
    // Feedback flows while the relay loses datagrams: bob reports once a
    // second and asks for the fragments (and key frames) he misses, and
    // alice's pipeline answers what he asks for.
    ASSERT_FALSE(alice.speakers->cameras.empty()) << "alice's call has no camera pipeline";
    const std::weak_ptr<ClassicVideoMedia> aliceMedia = alice.speakers->cameras.back();
    const auto fromBob = [&](const std::string& type) {
        const std::vector<std::string> heard = alice.sharer->heard();
        const auto from = heard.begin() + static_cast<std::ptrdiff_t>(std::min(heardBeforeCamera, heard.size()));
        return static_cast<std::size_t>(std::count(from, heard.end(), type));
    };
    const auto answered = [&] {
        const std::shared_ptr<ClassicVideoMedia> media = aliceMedia.lock();
        return media ? media->answered() : ClassicVideoMedia::Answered{};
    };
    const auto feedbackSoFar = [&] {
        const ClassicVideoMedia::Answered done = answered();
        return "bob sent " + std::to_string(fromBob("call_video_report")) + " reports, " +
               std::to_string(fromBob("call_video_nack")) + " fragment requests, " +
               std::to_string(fromBob("call_video_key")) + " key requests; alice resent " +
               std::to_string(done.resentDatagrams) + " datagrams and answered " + std::to_string(done.keyRequests) +
               " key requests";
    };
    EXPECT_TRUE(untilSnapshot(
        io, bob,
        [&](const ClassicVoiceSnapshot&) {
            const ClassicVideoMedia::Answered done = answered();
            return fromBob("call_video_report") >= 2 && fromBob("call_video_nack") >= 1 && done.resentDatagrams >= 1;
        },
        std::chrono::seconds(20)))
        << feedbackSoFar();
    // Whenever he asked for a key frame, her camera was asked for one.
    EXPECT_TRUE(fromBob("call_video_key") == 0 || answered().keyRequests >= 1) << feedbackSoFar();
    bobCamera->detachRenderer(renderer);

    // ---- The relay drops UDP: audio carries on through the tunnel, the
    // camera pauses with the TCP notice.
    std::vector<std::string> faults;
    ASSERT_NO_FATAL_FAILURE(switchRelay(io, stand, *pair, "udp", "drop"));
    const auto dropped = std::chrono::steady_clock::now();
    const auto onTCP = [](const ClassicVoiceSnapshot& s) {
        return s.phase == ClassicVoicePhase::active && s.path == "tcp";
    };
    ASSERT_TRUE(untilSnapshot(io, alice, onTCP, std::chrono::seconds(10)));
    ASSERT_TRUE(untilSnapshot(io, bob, onTCP, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(5));
    for (const CallClient* side : {&alice, &bob}) {
        const auto now = side->snapshot(io);
        EXPECT_FALSE(now->video.available);
        EXPECT_TRUE(now->video.blockedByTCP);
        EXPECT_EQ(now->video.message, std::optional<std::string>(ClassicVideoSnapshot::tcpReason));
        EXPECT_FALSE(now->video.watching || now->video.sending);
    }
    const std::size_t bobBefore = heardFrames(bob);
    const std::size_t aliceBefore = heardFrames(alice);
    pump(io, std::chrono::seconds(3));
    EXPECT_GT(heardFrames(bob, &faults), bobBefore + 50) << "no audio reached bob through the tunnel";
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_GT(heardFrames(alice, &faults), aliceBefore + 50) << "no audio reached alice through the tunnel";
    EXPECT_TRUE(faults.empty()) << faults.front();

    // ---- UDP passes again: back to UDP, video available again.
    ASSERT_NO_FATAL_FAILURE(switchRelay(io, stand, *pair, "udp", "pass"));
    ASSERT_TRUE(untilSnapshot(io, alice, onUDP, std::chrono::seconds(30)));
    ASSERT_TRUE(untilSnapshot(io, bob, onUDP, std::chrono::seconds(30)));
    EXPECT_TRUE(untilSnapshot(io, bob, [](const ClassicVoiceSnapshot& s) {
        return s.video.available && !s.video.blockedByTCP && !s.video.message;
    }));
    // The call check tells the story: retry agreed, begun in the tunnel,
    // moved to TCP when UDP went and back to UDP with the proofs ("rtok").
    for (const CallClient* side : {&alice, &bob}) {
        const std::optional<std::string> report = runToEnd(io, side->client.mailbox->voiceDiagnostics());
        ASSERT_TRUE(report);
        EXPECT_NE(report->find("Согласованы повторные пробы UDP"), std::string::npos) << *report;
        EXPECT_NE(report->find("\"p0\":\"tcp\""), std::string::npos) << *report;
        EXPECT_NE(report->find("[\"tcp\","), std::string::npos) << *report;
        EXPECT_NE(report->find("[\"udp\",\"rtok\","), std::string::npos) << *report;
    }
    const std::size_t bobRestored = heardFrames(bob);
    pump(io, std::chrono::seconds(1));
    EXPECT_GT(heardFrames(bob, &faults), bobRestored + 10);
    EXPECT_TRUE(faults.empty()) << faults.front();

    hangUp(io, alice, aliceID, bob);
    runToEnd(io, alice.client.mailbox->dismissVoice(aliceID));
    runToEnd(io, bob.client.mailbox->dismissVoice(bobID));
    EXPECT_FALSE(alice.snapshot(io));
    EXPECT_FALSE(bob.snapshot(io));

    // ---- The second call: bob rings alice, who shares her screen.
    const std::pair<UUID, UUID> second = connect(io, bob, alice);
    const UUID bobSecond = second.first;
    ASSERT_FALSE(bobSecond == UUID{} || second.second == UUID{});
    ASSERT_TRUE(untilSnapshot(io, bob, onUDP));
    ASSERT_TRUE(untilSnapshot(io, alice, onUDP));
    ScreenSharingPeer& sharer = *alice.sharer;
    ASSERT_TRUE(sharer.keyed());
    EXPECT_FALSE(sharer.isCaller());
    EXPECT_EQ(sharer.watcherSide(), "connect");
    const auto share = [&](const std::string& type, CanonicalValue::Object fields) {
        runToEnd(io, sharer.signal(type, std::move(fields)));
    };

    // Watching is refused before anything is shared.
    runToEnd(io, bob.client.mailbox->watchScreen(bobSecond, true, bob.permit()));
    pump(io, std::chrono::milliseconds(200));
    EXPECT_FALSE(bob.snapshot(io)->screen.watching);

    struct Shown {
        int width;
        int height;
    };
    for (const Shown size : {Shown{3840, 2160}, Shown{2160, 3840}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        share("call_share_start", ScreenSharingPeer::startFields(size.width, size.height, true));
        ASSERT_TRUE(untilSnapshot(io, bob, [&](const ClassicVoiceSnapshot& s) {
            return s.screen.offered && s.screen.width == size.width && s.screen.height == size.height;
        }));
        EXPECT_TRUE(bob.snapshot(io)->screen.audio);
        EXPECT_FALSE(bob.snapshot(io)->screen.message);
        if (!bob.snapshot(io)->screen.watching) {
            runToEnd(io, bob.client.mailbox->watchScreen(bobSecond, true, bob.permit()));
        }
        ASSERT_TRUE(untilSnapshot(io, bob, [](const ClassicVoiceSnapshot& s) { return s.screen.watching; }));
        const std::uint64_t before = decodedScreen(io, bob, bobSecond);
        const auto& frames = size.width > size.height ? wideFrames : tallFrames;
        // One frame at a time, each decoded before the next is sent.
        for (std::size_t n = 0; n < frames.size(); ++n) {
            ASSERT_NO_FATAL_FAILURE(deliver(io, stand, sharer, {frames[n]}));
            ASSERT_TRUE(untilSnapshot(io, bob, [&](const ClassicVoiceSnapshot&) {
                return decodedScreen(io, bob, bobSecond) >= before + n + 1;
            })) << "bob decoded " << decodedScreen(io, bob, bobSecond) - before << " of " << n + 1;
        }
    }
    // The watcher told the sharer when it began to watch.
    EXPECT_TRUE(untilSnapshot(io, bob, [&](const ClassicVoiceSnapshot&) {
        const auto said = sharer.watching();
        return !said.empty() && said.front();
    }));

    // A size over the limit: the notice, watching ends, the sharer is told.
    const std::size_t toldBefore = sharer.watching().size();
    share("call_share_quality", ScreenSharingPeer::qualityFields(3841, 2000));
    ASSERT_TRUE(untilSnapshot(io, bob, [](const ClassicVoiceSnapshot& s) {
        return s.screen.message == std::optional<std::string>(ClassicShareSnapshot::tooLargeNotice);
    }));
    EXPECT_FALSE(bob.snapshot(io)->screen.watching);
    EXPECT_TRUE(bob.snapshot(io)->screen.offered);
    EXPECT_TRUE(untilSnapshot(io, bob, [&](const ClassicVoiceSnapshot&) {
        const auto said = sharer.watching();
        return said.size() > toldBefore && !said.back();
    })) << "the sharer was not told that watching ended";
    // Asking to watch it is refused with the notice.
    runToEnd(io, bob.client.mailbox->watchScreen(bobSecond, true, bob.permit()));
    EXPECT_FALSE(bob.snapshot(io)->screen.watching);

    // The share ends: the screen part is empty again.
    share("call_share_stop", {{"reason", CanonicalValue("ended")}});
    EXPECT_TRUE(
        untilSnapshot(io, bob, [](const ClassicVoiceSnapshot& s) { return s.screen == ClassicShareSnapshot{}; }));
    // Audio still flows both ways in the second call.
    EXPECT_GT(heardFrames(alice, &faults), 20U);
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_GT(heardFrames(bob, &faults), 20U);
    EXPECT_TRUE(faults.empty()) << faults.front();

    hangUp(io, bob, bobSecond, alice);
    runToEnd(io, alice.client.mailbox->stop());
    runToEnd(io, bob.client.mailbox->stop());
}

}  // namespace
}  // namespace qel::testing
