// The camera of a call over a substitute mailbox: the own camera under a
// foreground permit, its announcement and notices, the peer's camera
// signals, the relay check, the fall-back to TCP, and watching the peer's
// camera with its feedback, all on a clock the test moves.

#include "QELChatStore/ChatDraftEdits.h"
#include "QELClassicMessaging/Calls/ClassicCallVideo.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "VideoFakes.h"
#include "VoiceCallFixture.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace qel::test;
using P = ClassicVideoProfile;

// The fields are kept as encoded text with their keys in sorted order, so a test can compare a
// whole message with one string literal.
struct Sent {
    std::string type;
    std::string fields;  // canonical JSON
};

// Stands in for the mailbox: the flags say what the call allows, and signals and publications are
// recorded instead of delivered. Tests change the public fields between steps, and the code under
// test sees the change at its next question.
class FakeHost final : public ClassicCallVideo::Host {
public:
    // A reference to the host's own snapshot, so what the camera code writes is what the tests
    // read.
    ClassicVideoSnapshot& view() override { return snapshot; }
    bool current(bool needActive) override { return held && (!needActive || active); }
    asio::awaitable<void> send(std::string type, CanonicalValue::Object fields) override {
        // A failing type throws before it is recorded, so `sent` holds only what got through.
        if (failing.contains(type)) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
        const Bytes bytes = Canonical::encode(CanonicalValue(std::move(fields)));
        sent.push_back({std::move(type), std::string(bytes.begin(), bytes.end())});
        co_return;
    }
    void publish() override { ++publications; }
    bool canCarryCamera() override { return carries; }
    std::optional<std::int64_t> cameraMTU() override { return mtu; }

    std::vector<std::string> types() const {
        std::vector<std::string> names;
        for (const Sent& s : sent) names.push_back(s.type);
        return names;
    }

    ClassicVideoSnapshot snapshot;
    bool held = true;
    bool active = true;
    bool carries = true;
    // 1200 is the smallest size here that doesn't count as a small relay; the relay test stops the
    // camera at 1199.
    std::optional<std::int64_t> mtu = 1200;
    std::set<std::string> failing;
    std::vector<Sent> sent;
    int publications = 0;
};

const Bytes callID(16, 7);
// The two shares differ, so the caller's and the callee's sides can't be mixed up unnoticed.
const Bytes callerShare(32, 1);
const Bytes calleeShare(32, 2);

// Joins the camera code to a real pipeline whose device, path, queues and clocks are fakes.
// Nothing moves by itself: a test calls `run`, `peer` or `advance`, or fires a camera callback and
// then calls `settle`.
class CallVideo : public ::testing::Test {
protected:
    void SetUp() override {
        ClassicVideoMedia::Parts parts;
        parts.udp = udp;
        // This side is the caller, so a test that plays the peer has to build its packets with
        // `false`.
        parts.packets = std::make_shared<ClassicVideoPackets>(callID, callerShare, calleeShare, true);
        parts.device = camera;
        parts.crypto = std::make_shared<InlineQueue>();
        parts.writer = writer;
        parts.clock = std::make_shared<FakeVideoClock>();
        // Pacing lets each datagram go at once, so counts of sent datagrams don't depend on time.
        parts.pace = [](std::uint64_t) { return true; };
        media = ClassicVideoMedia::make(std::move(parts));
        video = std::make_shared<ClassicCallVideo>(asio::make_strand(io.get_executor()), host, media, clock);
        // Without an active scene there is no permit to hand out, and `permit()` dereferences one.
        scene->becameActive();
        host->snapshot.available = true;
    }
    // The session is ended and its remaining work is run while the pipeline is still open; only
    // then is the pipeline closed.
    void TearDown() override {
        video->end();
        settle();
        media->close();
    }

    void settle() {
        // A poll that runs out of work leaves the context stopped, and a stopped context runs
        // nothing until it is restarted.
        io.restart();
        io.poll();
        // The held writes run after the handlers, in one pass. Anything they post back to the
        // context waits for the next `settle`.
        writer->runAll();
    }
    // Runs an operation to its end without moving the clock, so one that waits for time fails the
    // `done` check. Its exception is thrown again here, which lets a test use `EXPECT_THROW` on a
    // peer's signal.
    template <class Op>
    void run(Op op) {
        bool done = false;
        std::exception_ptr failure;
        asio::co_spawn(asio::make_strand(io.get_executor()), std::move(op), [&](std::exception_ptr error) {
            done = true;
            failure = error;
        });
        settle();
        ASSERT_TRUE(done);
        if (failure) std::rethrow_exception(failure);
    }
    // The clock moves first, then whatever became due is run. Tests of the feedback step by 20 ms
    // at a time, so that its rounds follow one another.
    void advance(std::uint64_t nanoseconds) {
        clock->advance(nanoseconds);
        settle();
    }
    ClassicVideoForeground::Permit permit() { return *scene->permit(); }
    void peer(const std::string& type, const std::string& body = "") {
        // Puts the type and the optional body together: `peer("call_video_key")` gives
        // `{"type":"call_video_key"}`, and a body is added after a comma. The body is raw JSON
        // without its braces.
        const std::string text = R"({"type":")" + type + "\"" + (body.empty() ? "" : "," + body) + "}";
        const StrictJSONObject fields = StrictJSON::object(bytesOf(text), 32);
        run(video->frame(type, fields, host->active));
    }
    // The camera on and announced at `profile`.
    void announcedCamera(P profile = P::low) {
        run(video->setCamera(true, permit()));
        ASSERT_TRUE(camera->encoded);
        // The first key picture is what sets off the announcement. The callback exists only once
        // the camera has been turned on, hence the check before it.
        camera->encoded(Bytes(80, 1), true, profile);
        settle();
        ASSERT_TRUE(video->announced());
    }
    // Sent under the host's current phase: during an active call it makes the camera offered,
    // before that it is refused.
    void offeredCamera() {
        peer("call_video_start", R"("width":202,"height":360,"fps":30,"quality":"360p30","audio":false,"auto":true)");
    }

    // Declared first and so destroyed last, as the strand inside `video` refers to it.
    asio::io_context io;
    std::shared_ptr<FakeVoiceClock> clock = std::make_shared<FakeVoiceClock>();
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<FakeDatagrams> udp = std::make_shared<FakeDatagrams>();
    std::shared_ptr<HeldQueue> writer = std::make_shared<HeldQueue>();
    std::shared_ptr<ClassicVideoMedia> media;
    std::shared_ptr<ClassicCallVideo> video;
    std::shared_ptr<ClassicVideoForeground> scene = ClassicVideoForeground::make();
};

TEST_F(CallVideo, TheCameraNeedsAPermitAnActiveCallAndAvailableVideo) {
    struct Row {
        std::string name;
        bool withPermit;
        bool active;
        bool available;
        bool carries;
    };
    // Each row takes away exactly one of the four conditions, so each is shown to be enough on its
    // own to keep the camera off. The flags are permit, active, available and carries.
    for (const Row& row : std::vector<Row>{{"no permit", false, true, true, true},
                                           {"connecting", true, false, true, true},
                                           {"video unavailable", true, true, false, true},
                                           {"path cannot carry", true, true, true, false}}) {
        SCOPED_TRACE(row.name);
        host->active = row.active;
        host->snapshot.available = row.available;
        host->carries = row.carries;
        host->publications = 0;
        run(video->setCamera(true, row.withPermit ? std::optional(permit()) : std::nullopt));
        EXPECT_FALSE(host->snapshot.sending);
        // A refused request leaves the view untouched, so there is nothing to publish.
        EXPECT_EQ(host->publications, 0);
        EXPECT_EQ(camera->starts, 0);
    }
    host->active = host->snapshot.available = host->carries = true;
    // Kept in a variable so that the same permit can be offered a second time after the camera was
    // turned off.
    const ClassicVideoForeground::Permit used = permit();
    run(video->setCamera(true, used));
    EXPECT_TRUE(host->snapshot.sending);
    EXPECT_EQ(camera->profiles, std::vector<P>{P::low}) << "a session starts at the low profile";
    run(video->setCamera(false, std::nullopt));
    host->publications = 0;
    run(video->setCamera(true, used));
    EXPECT_FALSE(host->snapshot.sending) << "a used permit does nothing";
    EXPECT_EQ(host->publications, 0);
}

TEST_F(CallVideo, ReadyAnnouncesBeforeAnythingLeaves) {
    run(video->setCamera(true, permit()));
    // This call brings a fresh permit, so it does nothing because the camera is already on, not
    // because the permit was used up.
    run(video->setCamera(true, permit()));
    EXPECT_EQ(camera->starts, 1) << "turning it on twice starts it once";
    // Not settled yet on purpose: the callback alone may neither send a picture nor touch the
    // host.
    camera->encoded(Bytes(80, 1), true, P::low);
    EXPECT_TRUE(udp->sent.empty());
    EXPECT_TRUE(host->sent.empty()) << "the event hops onto the strand first";
    settle();
    ASSERT_EQ(host->types(), std::vector<std::string>{"call_video_start"});
    EXPECT_EQ(host->sent[0].fields, R"({"audio":false,"auto":true,"fps":30,"height":360,"quality":"360p30","width":202})");
    camera->encoded(Bytes(80, 2), true, P::low);
    settle();
    // One datagram after two pictures: the first only set off the announcement, and the second is
    // small enough for a single datagram.
    EXPECT_EQ(udp->sent.size(), 1u) << "after the announcement pictures leave";
    // A picture at another profile than the announced one makes the new size known. The encoder's
    // output triggers the message, not the request for the profile.
    camera->encoded(Bytes(80, 3), true, P::standard);
    settle();
    ASSERT_EQ(host->sent.size(), 2u);
    EXPECT_EQ(host->sent[1].type, "call_video_quality");
    EXPECT_EQ(host->sent[1].fields,
              R"({"fps":30,"height":480,"kbps":1000,"quality":"480p30","reason":"start","width":270})");
}

TEST_F(CallVideo, StoppingTellsThePeerOnlyAfterTheAnnouncement) {
    run(video->setCamera(false, std::nullopt));
    EXPECT_TRUE(host->sent.empty()) << "off when off sends nothing";
    run(video->setCamera(true, permit()));
    // The camera did run, so the device has to be stopped, but the peer never heard of it and is
    // told nothing.
    run(video->setCamera(false, std::nullopt));
    EXPECT_TRUE(host->sent.empty()) << "never announced";
    EXPECT_EQ(camera->stops, 1);
    announcedCamera();
    run(video->setCamera(false, std::nullopt));
    ASSERT_EQ(host->sent.size(), 2u);
    EXPECT_EQ(host->sent[1].type, "call_video_stop");
    EXPECT_EQ(host->sent[1].fields, R"({"reason":"ended"})");
    EXPECT_FALSE(host->snapshot.sending);
    // Turning the camera off by choice leaves no notice, unlike a failure.
    EXPECT_EQ(host->snapshot.message, std::nullopt);
}

TEST_F(CallVideo, AFailedAnnouncementStopsWithItsNotice) {
    // The stop signal fails as well, which must neither hide the notice of the first failure nor
    // leave the camera running.
    host->failing = {"call_video_start", "call_video_stop"};
    run(video->setCamera(true, permit()));
    camera->encoded(Bytes(80, 1), true, P::low);
    settle();
    EXPECT_FALSE(host->snapshot.sending);
    EXPECT_EQ(host->snapshot.message, "Не удалось включить видео.");
    EXPECT_EQ(camera->stops, 1);
}

TEST_F(CallVideo, PipelineFailuresEndTheSessionWithTheirNotice) {
    struct Row {
        std::function<void(FakeCamera&)> fail;
        std::string reason;
        std::string notice;
    };
    const std::vector<Row> rows{
        {[](FakeCamera& c) { c.failed(ClassicVideoFailure::device); }, "device", "Камера недоступна."},
        {[](FakeCamera& c) { c.failed(ClassicVideoFailure::codec); }, "codec", "Не удалось закодировать видео."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        host->sent.clear();
        // The camera is turned on again for the second row, which also shows that a failed session
        // doesn't block the next one.
        announcedCamera();
        row.fail(*camera);
        settle();
        EXPECT_FALSE(host->snapshot.sending);
        EXPECT_EQ(host->snapshot.message, row.notice);
        ASSERT_FALSE(host->sent.empty());
        EXPECT_EQ(host->sent.back().fields, R"({"reason":")" + row.reason + "\"}");
    }
}

TEST_F(CallVideo, LeavingTheForegroundStopsTheCameraAndTellsThePeer) {
    announcedCamera();
    // The device is stopped inside `revoke` itself, before any handler runs. The view and the
    // signal to the peer follow once the strand gets its turn.
    scene->revoke();
    EXPECT_EQ(camera->stops, 1) << "the pipeline stops at once";
    settle();
    EXPECT_FALSE(host->snapshot.sending);
    EXPECT_EQ(host->types().back(), "call_video_stop");
}

TEST_F(CallVideo, ThePeersWatchCountsOnlyOnceAnnounced) {
    run(video->setCamera(true, permit()));
    // A watch that comes too early is ignored, so the peer's signal is sent again below once the
    // announcement is out.
    peer("call_video_watch", R"("watching":true)");
    EXPECT_FALSE(host->snapshot.peerWatching) << "not yet announced";
    camera->encoded(Bytes(80, 1), true, P::low);
    settle();
    peer("call_video_watch", R"("watching":true)");
    EXPECT_TRUE(host->snapshot.peerWatching);
    EXPECT_TRUE(camera->watched);
    EXPECT_EQ(camera->profiles.back(), P::standard) << "a watched camera runs at the ladder's profile";
    peer("call_video_watch", R"("watching":false)");
    EXPECT_EQ(camera->profiles.back(), P::low);
    EXPECT_FALSE(camera->watched);
}

// The peer's reports of lost pictures step the watched camera down: the
// device is asked for the lower profile, and once the encoder delivers it
// the peer hears of it with the reason the reports gave.
TEST_F(CallVideo, LossyReportsStepTheWatchedCameraDownAndSayWhy) {
    announcedCamera();
    peer("call_video_watch", R"("watching":true)");
    ASSERT_EQ(camera->profiles.back(), P::standard);
    // The encoder catches up with the requested profile, which puts the camera at the standard
    // profile before the losses begin.
    camera->encoded(Bytes(80, 2), true, P::standard);
    settle();
    ASSERT_EQ(host->types().back(), "call_video_quality");
    // Ten pictures lost against a hundred received is enough to count as lossy, but only the
    // second such report in a row lowers the profile here.
    const std::string lossy = R"("received":100,"lost":10,"late":0,"assemble_ms":5,"decoded_fps":30)";
    peer("call_video_report", lossy);
    EXPECT_EQ(camera->profiles.back(), P::standard) << "one lossy report is not yet trouble";
    peer("call_video_report", lossy);
    EXPECT_EQ(camera->profiles.back(), P::low);
    host->sent.clear();
    // The peer is told when a picture at the lower profile comes out, not when it is asked for.
    // The reason is now "network", where a change without reported losses says "start".
    camera->encoded(Bytes(80, 3), true, P::low);
    settle();
    ASSERT_EQ(host->types(), std::vector<std::string>{"call_video_quality"});
    EXPECT_EQ(host->sent[0].fields,
              R"({"fps":30,"height":360,"kbps":600,"quality":"360p30","reason":"network","width":202})");
}

TEST_F(CallVideo, TwoPoorReportsOnASmallRelayStopTheCamera) {
    // In a poor report one picture of six arrived, in a fair one five of ten.
    const std::string poor = R"("received":1,"lost":5,"late":0,"assemble_ms":1,"decoded_fps":1)";
    const std::string fair = R"("received":5,"lost":5,"late":0,"assemble_ms":1,"decoded_fps":1)";
    struct Row {
        std::int64_t mtu;
        std::vector<std::string> reports;
        bool stopped;
    };
    // The second row shows that a fair report breaks the run, as its two poor ones don't follow
    // each other. The last two set the limit: 1199 counts as a small relay, 1200 doesn't, even
    // after three poor reports.
    for (const Row& row : std::vector<Row>{{1000, {poor, poor}, true},
                                           {1000, {poor, fair, poor}, false},
                                           {1199, {poor, poor}, true},
                                           {1200, {poor, poor, poor}, false}}) {
        SCOPED_TRACE(::testing::Message() << row.mtu << " " << row.reports.size());
        host->mtu = row.mtu;
        host->sent.clear();
        announcedCamera();
        peer("call_video_watch", R"("watching":true)");
        for (const std::string& report : row.reports) peer("call_video_report", report);
        EXPECT_EQ(!host->snapshot.sending, row.stopped);
        if (row.stopped) {
            EXPECT_EQ(host->snapshot.message, "Реле пропускает слишком мало видеопакетов.");
            EXPECT_EQ(host->sent.back().fields, R"({"reason":"relay"})");
        } else {
            // A camera that went on is turned off here, so that the next row starts a session of
            // its own.
            run(video->setCamera(false, std::nullopt));
        }
    }
}

TEST_F(CallVideo, SignalsOutsideTheActivePhase) {
    host->active = false;
    // Before the call is active a start is answered with a refusal instead of being dropped, so
    // the peer learns that its camera won't be shown.
    offeredCamera();
    ASSERT_EQ(host->types(), std::vector<std::string>{"call_video_stop"});
    EXPECT_EQ(host->sent[0].fields, R"({"reason":"unsupported"})");
    EXPECT_FALSE(host->snapshot.offered);
    peer("call_video_key");
    EXPECT_EQ(host->sent.size(), 1u) << "every other signal is ignored";
    // The signal's content is checked even in a phase that would ignore it, so a reason that isn't
    // accepted still throws.
    EXPECT_THROW(peer("call_video_stop", R"("reason":"manual")"), ClassicMailboxError);
}

TEST_F(CallVideo, AvailabilityNotices) {
    struct Row {
        std::string name;
        bool carries;
        bool active;
        std::string path;
        bool peerVideo;
        std::optional<std::string> before;
        bool available;
        bool blocked;
        std::optional<std::string> message;
    };
    const std::string tcp(ClassicVideoSnapshot::tcpReason);
    const std::string checking = "Проверяется канал UDP для видео.";
    // Only the notices about the path are cleared when video becomes available; one about the
    // camera stays. `blockedByTCP` needs both the TCP path and an active call, so the row before
    // activation has the message but not the mark.
    const std::vector<Row> rows{
        {"voice-only peer", true, true, "udp", false, std::nullopt, true, false,
         "Версия собеседника поддерживает только голос."},
        {"tcp path", false, true, "tcp", true, std::nullopt, false, true, tcp},
        {"tcp before active", false, false, "tcp", true, std::nullopt, false, false, tcp},
        {"udp not yet proven", false, true, "udp", true, std::nullopt, false, false, checking},
        {"udp available clears tcp", true, true, "udp", true, tcp, true, false, std::nullopt},
        {"udp available clears checking", true, true, "udp", true, checking, true, false, std::nullopt},
        {"a camera notice stays", true, true, "udp", true, "Камера недоступна.", true, false, "Камера недоступна."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClassicVideoSnapshot view;
        view.message = row.before;
        // Called on the class with a view of its own, so the rule is tested apart from the
        // session, the host and the pipeline.
        ClassicCallVideo::available(view, row.carries, row.active, row.path, row.peerVideo);
        EXPECT_EQ(view.available, row.available);
        EXPECT_EQ(view.blockedByTCP, row.blocked);
        EXPECT_EQ(view.message, row.message);
    }
}

TEST_F(CallVideo, TheFallBackToTCPStopsBothDirections) {
    announcedCamera();
    offeredCamera();
    run(video->watchCamera(true, permit()));
    ASSERT_TRUE(host->snapshot.watching);
    // Put there beforehand, as if the change of path had already been shown. Stopping the camera
    // must not replace it with a notice of its own or clear it.
    host->snapshot.message = std::string(ClassicVideoSnapshot::tcpReason);
    host->sent.clear();
    run(video->pauseForTCP());
    EXPECT_FALSE(host->snapshot.watching);
    EXPECT_FALSE(host->snapshot.sending);
    EXPECT_EQ(host->snapshot.message, ClassicVideoSnapshot::tcpReason) << "the notice on screen stays";
    // The own camera is stopped first, then watching; the peer hears of both.
    EXPECT_EQ(host->types(), (std::vector<std::string>{"call_video_stop", "call_video_watch"}));
    EXPECT_EQ(host->sent[0].fields, R"({"reason":"network"})");
    EXPECT_EQ(host->sent[1].fields, R"({"watching":false})");
}

// ---- watching

TEST_F(CallVideo, WatchingNeedsAnOfferedCamera) {
    // The permit is good, so it is the missing offer that holds this back.
    run(video->watchCamera(true, permit()));
    EXPECT_FALSE(host->snapshot.watching);
    EXPECT_TRUE(host->sent.empty());
    run(video->watchCamera(false, std::nullopt));
    EXPECT_TRUE(host->sent.empty()) << "stopping when not watching sends nothing";
    offeredCamera();
    EXPECT_TRUE(host->snapshot.offered);
    run(video->watchCamera(true, permit()));
    EXPECT_TRUE(host->snapshot.watching);
    EXPECT_TRUE(camera->watching);
    ASSERT_FALSE(host->sent.empty());
    EXPECT_EQ(host->sent[0].type, "call_video_watch");
    EXPECT_EQ(host->sent[0].fields, R"({"watching":true})");
    // Watching also starts the feedback, which sends messages of its own, so the count is
    // remembered instead of being written as a fixed number.
    const std::size_t count = host->sent.size();
    run(video->watchCamera(true, permit()));
    EXPECT_EQ(host->sent.size(), count) << "asking twice does nothing";
    // The peer's stop ends both the offer and the watching, down to the device, without a request
    // from this side.
    peer("call_video_stop", R"("reason":"ended")");
    EXPECT_FALSE(host->snapshot.watching);
    EXPECT_FALSE(host->snapshot.offered);
    EXPECT_FALSE(camera->watching);
}

TEST_F(CallVideo, AFailedWatchAnnouncementLeavesANotice) {
    offeredCamera();
    host->failing = {"call_video_watch"};
    run(video->watchCamera(true, permit()));
    EXPECT_FALSE(host->snapshot.watching);
    EXPECT_EQ(host->snapshot.message, "Не удалось открыть видео.");
}

// Of the frames the reassembler misses fragments of, a round asks again for
// the first two only, each by at most its first 64 fragments.
TEST_F(CallVideo, ARoundAsksAgainForTheFirstTwoIncompleteFramesOnly) {
    offeredCamera();
    run(video->watchCamera(true, permit()));
    ASSERT_TRUE(host->snapshot.watching);
    // The same call and shares seen from the callee's side, so that the pipeline under test can
    // open these packets.
    ClassicVideoPackets peer(callID, callerShare, calleeShare, false);
    // Five key pictures, of which only the first fragment arrives: one of
    // 101 fragments, then four of three.
    std::vector<std::uint32_t> frames;
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t frameID = peer.reserveFrameID();
        // One byte more than a hundred full fragments hold makes 101. The other pictures of 3000
        // bytes need three.
        const std::size_t size = i == 0 ? 100 * (1200 - video_chunk::overhead) + 1 : 3000;
        const std::vector<Bytes> datagrams = peer.seal(Bytes(size, 0x21), frameID, true, 1200, 1);
        ASSERT_EQ(datagrams.size(), i == 0 ? 101u : 3u);
        frames.push_back(frameID);
        // Only fragment 0 arrives, so the first frame misses 1 to 100 and the others miss 1 and 2
        // each.
        udp->listener(datagrams.front());
    }
    host->sent.clear();
    // One round of the feedback. A second one could ask again and spoil the count of two.
    advance(20'000'000);
    std::vector<StrictJSONObject> nacks;
    for (const Sent& sent : host->sent) {
        if (sent.type == "call_video_nack") nacks.push_back(StrictJSON::object(bytesOf(sent.fields), 32));
    }
    ASSERT_EQ(nacks.size(), 2u);
    const auto fragments = [](const StrictJSONObject& nack) {
        std::vector<std::string> indexes;
        for (const StrictJSONValue& index : *nack.find("frags")->arrayValue()) indexes.push_back(*index.numberText());
        return indexes;
    };
    EXPECT_EQ(*nacks[0].find("frame_id")->numberText(), std::to_string(frames[0]));
    // Of the missing fragments 1 to 100 the first 64 are asked for, so the request ends at 64 and
    // leaves out 65 to 100.
    std::vector<std::string> first64;
    for (int index = 1; index <= 64; ++index) first64.push_back(std::to_string(index));
    EXPECT_EQ(fragments(nacks[0]), first64);
    EXPECT_EQ(*nacks[1].find("frame_id")->numberText(), std::to_string(frames[1]));
    EXPECT_EQ(fragments(nacks[1]), (std::vector<std::string>{"1", "2"}));
}

// A decoded count that went down since the last report (the decoder began
// again) is reported as no pictures, not as a wrapped-around count.
TEST_F(CallVideo, ADecodedCountGoingDownReportsNoPictures) {
    offeredCamera();
    run(video->watchCamera(true, permit()));
    camera->decoded.resize(10);
    // Fifty rounds of 20 ms make one second, which is one report.
    for (int round = 0; round < 50; ++round) advance(20'000'000);
    const auto fps = [this] {
        std::vector<std::string> figures;
        for (const Sent& sent : host->sent) {
            if (sent.type != "call_video_report") continue;
            figures.push_back(*StrictJSON::object(bytesOf(sent.fields), 32).find("decoded_fps")->numberText());
        }
        return figures;
    };
    ASSERT_EQ(fps(), std::vector<std::string>{"10"});
    // From 10 down to 4 the difference would be -6, which an unsigned count would turn into a huge
    // number. The report has to say 0.
    camera->decoded.resize(4);
    for (int round = 0; round < 50; ++round) advance(20'000'000);
    EXPECT_EQ(fps(), (std::vector<std::string>{"10", "0"}));
}

TEST_F(CallVideo, FeedbackAsksForKeysHalfASecondApartAndReportsEverySecond) {
    offeredCamera();
    run(video->watchCamera(true, permit()));
    const auto count = [this](const std::string& type) {
        return std::count_if(host->sent.begin(), host->sent.end(), [&](const Sent& s) { return s.type == type; });
    };
    // This round runs as watching begins, before the clock has moved at all.
    EXPECT_EQ(count("call_video_key"), 1) << "the first round asks for a key picture";
    for (int round = 0; round < 24; ++round) advance(20'000'000);  // 0.48 s
    EXPECT_EQ(count("call_video_key"), 1);
    // The 25th step brings the clock to 0.5 s, when the next key request is due.
    advance(20'000'000);
    EXPECT_EQ(count("call_video_key"), 2) << "no picture for half a second asks again";
    EXPECT_EQ(count("call_video_report"), 0);
    // These 25 rounds lead up to the full second and add 250 pictures, yet the report says 120, so
    // the figure is capped.
    for (int round = 0; round < 25; ++round) {
        camera->decoded.resize(camera->decoded.size() + 10);  // 500 pictures a second
        advance(20'000'000);
    }
    ASSERT_EQ(count("call_video_report"), 1);
    const auto report = std::find_if(host->sent.begin(), host->sent.end(),
                                     [](const Sent& s) { return s.type == "call_video_report"; });
    EXPECT_NE(report->fields.find(R"("decoded_fps":120)"), std::string::npos) << report->fields;
    run(video->watchCamera(false, std::nullopt));
    // Taken after the message that watching ended, so any later growth could only come from
    // feedback that goes on.
    const std::size_t sent = host->sent.size();
    advance(2'000'000'000);
    advance(20'000'000);
    EXPECT_EQ(host->sent.size(), sent) << "a closed session's feedback stops";
    // Nothing sleeps on the clock any more, so the feedback loop has really ended and isn't just
    // silent.
    EXPECT_EQ(clock->waiting(), 0u);
}

TEST_F(CallVideo, APeerQualityChangeRestartsWatchingUnderADerivedPermit) {
    offeredCamera();
    run(video->watchCamera(true, permit()));
    host->sent.clear();
    peer("call_video_quality", R"("width":270,"height":480,"fps":30,"quality":"480p30","kbps":1000,"reason":"network")");
    EXPECT_TRUE(host->snapshot.watching);
    // The restart stays on this side: the peer's view of who watches doesn't change, so it is told
    // nothing.
    for (const Sent& s : host->sent) EXPECT_NE(s.type, "call_video_watch");
    // The permit used for the restart still depends on the scene, so leaving the foreground ends
    // the restarted session just as it would the first.
    scene->revoke();
    EXPECT_FALSE(camera->watching) << "leaving the foreground stops receiving at once";
    settle();
    EXPECT_FALSE(host->snapshot.watching);
    ASSERT_FALSE(host->sent.empty());
    EXPECT_EQ(host->sent.back().type, "call_video_watch");
    EXPECT_EQ(host->sent.back().fields, R"({"watching":false})");
}

TEST_F(CallVideo, ARestartWithoutAnActivePermitEndsWatching) {
    offeredCamera();
    run(video->watchCamera(true, permit()));
    scene->revoke();
    // A scene that becomes active again gives new permits but doesn't revive the revoked one, so
    // watching stays off until it is asked for anew.
    scene->becameActive();
    settle();
    // Drops the message that told the peer of the end of watching, so the check below sees only
    // what the new offer causes.
    host->sent.clear();
    // The peer re-announces while nobody watches: nothing to tell.
    offeredCamera();
    EXPECT_TRUE(host->sent.empty());
}

}  // namespace
}  // namespace qel
