// Watching the peer's shared screen over a substitute mailbox: the sharing
// side's signals and the size limit, watching under a foreground permit,
// and the feedback while watching, on a clock the test moves.

#include "QELClassicMessaging/Calls/ClassicCallScreen.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "VideoFakes.h"
#include "VoiceCallFixture.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace qel::test;

// One signal the screen sent, its fields kept as canonical JSON text so that tests can compare
// them with a literal or parse them again.
struct Sent {
    std::string type;
    std::string fields;
};

// Stands in for the call that owns the screen part: it holds the snapshot the screen writes to,
// records what is sent, and lets a test switch off single conditions through its public fields.
class FakeScreenHost final : public ClassicCallScreen::Host {
public:
    ClassicShareSnapshot& view() override { return snapshot; }
    // A call that is no longer held is never current; one that is held but not active is current
    // only for callers that do not need it active.
    bool current(bool needActive) override { return held && (!needActive || active); }
    asio::awaitable<void> send(std::string type, CanonicalValue::Object fields) override {
        // Thrown before anything is recorded, so a failed signal appears neither in `sent` nor in
        // count().
        if (failing.contains(type)) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
        const Bytes bytes = Canonical::encode(CanonicalValue(std::move(fields)));
        sent.push_back({std::move(type), std::string(bytes.begin(), bytes.end())});
        co_return;
    }
    void publish() override { ++publications; }
    bool canCarryCamera() override { return carries; }

    long count(const std::string& type) const {
        return std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.type == type; });
    }

    ClassicShareSnapshot snapshot;
    bool held = true;
    bool active = true;
    bool carries = true;
    std::set<std::string> failing;
    std::vector<Sent> sent;
    int publications = 0;
};

class CallScreen : public ::testing::Test {
protected:
    // Builds the real media and screen parts over fakes. The media gets a video clock of its own,
    // while the screen gets `clock`, the one that advance() moves.
    void SetUp() override {
        ClassicScreenMedia::Parts parts;
        parts.udp = path;
        parts.packets = std::make_shared<ClassicScreenPackets>(screenCallID, screenCallerShare, screenCalleeShare, true);
        parts.device = viewer;
        parts.crypto = std::make_shared<InlineQueue>();
        parts.clock = std::make_shared<FakeVideoClock>();
        media = ClassicScreenMedia::make(std::move(parts));
        screen = std::make_shared<ClassicCallScreen>(asio::make_strand(io.get_executor()), host, media, clock);
        // Without an active scene there would be no permit for permit() to dereference.
        scene->becameActive();
    }
    void TearDown() override {
        // Ending may leave work queued on the context, so it is run before the media closes
        // beneath it.
        screen->end();
        settle();
        media->close();
    }
    void settle() {
        // A context that ran out of work stays stopped, and poll() would then return at once
        // without running anything. poll() itself runs only what is ready and never waits, so time
        // passes only through advance().
        io.restart();
        io.poll();
    }
    template <class Op>
    void run(Op op) {
        // Drives one coroutine to its end within a single settle(), so `op` must not wait for the
        // clock. Its exception is kept and thrown again here, which lets a test use EXPECT_THROW
        // on a peer signal.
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
    // Moves the clock, then runs what became due. The tests pass 20'000'000, which is 20 ms a
    // step.
    void advance(std::uint64_t nanoseconds) {
        clock->advance(nanoseconds);
        settle();
    }
    void peer(const std::string& type, const std::string& body = "") {
        // An empty body leaves just the type, as in {"type":"call_share_key"}; otherwise the
        // body's members follow after a comma, so pass them without braces.
        const std::string text = R"({"type":")" + type + "\"" + (body.empty() ? "" : "," + body) + "}";
        run(screen->frame(type, StrictJSON::object(bytesOf(text), 32), host->active));
    }
    // Announces a share. The quality label stays the same whatever the size, so only width and
    // height decide whether the screen fits.
    void shares(int width, int height, bool audio = false) {
        peer("call_share_start", R"("stream":"screen","width":)" + std::to_string(width) + R"(,"height":)" +
                                     std::to_string(height) + R"(,"fps":30,"quality":"2160p30","audio":)" +
                                     (audio ? "true" : "false") + R"(,"auto":true)");
    }
    // Changes the size of a share already announced; before a start it has no effect, as
    // StopResetsTheWholeScreenPart checks.
    void resizes(int width, int height) {
        peer("call_share_quality", R"("width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) +
                                       R"(,"fps":30,"quality":"2160p30","kbps":8000,"reason":"manual")");
    }
    ClassicVideoForeground::Permit permit() { return *scene->permit(); }

    // Declared first and so destroyed last, after the parts that hold executors of it.
    asio::io_context io;
    std::shared_ptr<FakeVoiceClock> clock = std::make_shared<FakeVoiceClock>();
    std::shared_ptr<FakeScreenHost> host = std::make_shared<FakeScreenHost>();
    std::shared_ptr<FakeViewer> viewer = std::make_shared<FakeViewer>();
    std::shared_ptr<FakeScreenPath> path = std::make_shared<FakeScreenPath>();
    // Both stay null until SetUp, since they are built from the fakes above.
    std::shared_ptr<ClassicScreenMedia> media;
    std::shared_ptr<ClassicCallScreen> screen;
    std::shared_ptr<ClassicVideoForeground> scene = ClassicVideoForeground::make();
    ScreenSharer sharer;
};

TEST_F(CallScreen, TheSizeLimitHoldsInEitherOrientation) {
    struct Row {
        int width;
        int height;
        bool fits;
    };
    // The longer side may reach 3840 and the shorter 2160. Area is not the measure: 3841x2000 has
    // 7,682,000 pixels, fewer than the 8,294,400 of 3840x2160, yet is refused. 2200x2200 fails by
    // its shorter side alone.
    for (const Row row : {Row{3840, 2160, true}, Row{2160, 3840, true}, Row{3841, 2000, false},
                          Row{2200, 2200, false}, Row{1920, 1080, true}}) {
        SCOPED_TRACE(::testing::Message() << row.width << "x" << row.height);
        // Cleared for each row, or the watch signals of earlier fitting rows would spoil the zero
        // count below.
        host->sent.clear();
        shares(row.width, row.height);
        // The announced size is shown even when it is too large to watch.
        EXPECT_EQ(host->snapshot.width, row.width);
        EXPECT_EQ(host->snapshot.height, row.height);
        run(screen->watchScreen(true, permit()));
        EXPECT_EQ(host->snapshot.watching, row.fits);
        if (row.fits) {
            EXPECT_EQ(host->snapshot.message, std::nullopt);
            path->listener(sharer.frame(Bytes(200, 7), true));
            EXPECT_FALSE(viewer->decoded.empty()) << "a fitting screen decodes";
            // Back to an unwatched state, so that the next row's announcement is a fresh offer and
            // not a restart under a watching viewer.
            viewer->decoded.clear();
            run(screen->watchScreen(false, std::nullopt));
        } else {
            EXPECT_EQ(host->snapshot.message, ClassicShareSnapshot::tooLargeNotice);
            EXPECT_EQ(host->count("call_share_watch"), 0) << "a refused watch tells the peer nothing";
        }
    }
}

TEST_F(CallScreen, AnOversizedAnnouncementEndsWatchingAndTellsThePeer) {
    shares(1920, 1080);
    run(screen->watchScreen(true, permit()));
    ASSERT_TRUE(host->snapshot.watching);
    // Drops the signals of starting to watch, so the single one expected below can only come from
    // the new size.
    host->sent.clear();
    resizes(3841, 2000);
    EXPECT_FALSE(host->snapshot.watching);
    EXPECT_FALSE(viewer->watching);
    ASSERT_EQ(host->sent.size(), 1u);
    EXPECT_EQ(host->sent[0].type, "call_share_watch");
    EXPECT_EQ(host->sent[0].fields, R"({"watching":false})");
    resizes(1280, 720);
    EXPECT_EQ(host->snapshot.message, std::nullopt) << "a fitting size clears the notice";
}

TEST_F(CallScreen, StopResetsTheWholeScreenPart) {
    // No share has been announced yet, so both signals must leave the snapshot at its defaults and
    // publish nothing.
    resizes(1920, 1080);
    peer("call_share_stop", R"("reason":"ended")");
    EXPECT_EQ(host->snapshot, ClassicShareSnapshot()) << "quality or stop before a start change nothing";
    EXPECT_EQ(host->publications, 0);
    shares(2560, 1440, true);
    EXPECT_TRUE(host->snapshot.offered);
    EXPECT_TRUE(host->snapshot.audio);
    run(screen->watchScreen(true, permit()));
    peer("call_share_stop", R"("reason":"device")");
    // Comparing with a default snapshot covers the size, the audio flag, the offer and the
    // watching state at once.
    EXPECT_EQ(host->snapshot, ClassicShareSnapshot());
    EXPECT_FALSE(viewer->watching);
}

TEST_F(CallScreen, ARestartWhileWatchingKeepsWatchingQuietly) {
    shares(1920, 1080);
    run(screen->watchScreen(true, permit()));
    host->sent.clear();
    // Taken after watching began, so that only the restart caused by the second announcement is
    // measured.
    const int restarts = viewer->restarts;
    shares(1920, 1080);
    EXPECT_TRUE(host->snapshot.watching);
    EXPECT_EQ(viewer->restarts, restarts + 1);
    EXPECT_EQ(host->count("call_share_watch"), 0);
    // These signals belong to a watching peer, and this side is the one that watches. They are
    // accepted without effect.
    for (const char* type : {"call_share_watch", "call_share_key"}) {
        peer(type, std::string(type) == "call_share_watch" ? R"("watching":true)" : "");
    }
    peer("call_share_nack", R"("frame_id":1,"frags":[1])");
    peer("call_share_report", R"("received":1,"lost":0,"late":0,"assemble_ms":1,"decoded_fps":1)");
    EXPECT_TRUE(host->snapshot.watching) << "the watching side's signals change nothing";
    // Having no effect does not spare a signal its checks: fragment 1 passed above, 65535 throws.
    EXPECT_THROW(peer("call_share_nack", R"("frame_id":1,"frags":[65535])"), ClassicMailboxError);
}

TEST_F(CallScreen, WatchingIsRefusedSilently) {
    // Each refusal lacks exactly one condition: first the offer, then the path, then the permit.
    // The others that can be met by then are met.
    run(screen->watchScreen(true, permit()));
    EXPECT_FALSE(host->snapshot.watching) << "nothing offered";
    shares(1920, 1080);
    host->carries = false;
    run(screen->watchScreen(true, permit()));
    EXPECT_FALSE(host->snapshot.watching) << "no confirmed UDP path";
    host->carries = true;
    run(screen->watchScreen(true, std::nullopt));
    EXPECT_FALSE(host->snapshot.watching) << "no permit";
    run(screen->watchScreen(false, std::nullopt));
    // Covers all calls so far, including the request to stop something that was never watched.
    EXPECT_TRUE(host->sent.empty());
    run(screen->watchScreen(true, permit()));
    run(screen->watchScreen(true, permit()));
    EXPECT_EQ(host->count("call_share_watch"), 1) << "asking twice does nothing";
}

TEST_F(CallScreen, AFailedWatchAnnouncementLeavesANotice) {
    shares(1920, 1080);
    // The fake throws when the screen tells the peer it is watching, so watching must not remain
    // on with a peer that never heard of it.
    host->failing = {"call_share_watch"};
    run(screen->watchScreen(true, permit()));
    EXPECT_FALSE(host->snapshot.watching);
    EXPECT_EQ(host->snapshot.message, ClassicShareSnapshot::openFailedNotice);
}

TEST_F(CallScreen, LeavingTheForegroundStopsAndTellsThePeer) {
    shares(1920, 1080);
    run(screen->watchScreen(true, permit()));
    scene->revoke();
    // Checked before settle() on purpose: revoking must stop the viewer within the call itself,
    // while the snapshot and the signal to the peer may follow once the context runs.
    EXPECT_FALSE(viewer->watching) << "receiving stops at once";
    settle();
    EXPECT_FALSE(host->snapshot.watching);
    EXPECT_EQ(host->sent.back().fields, R"({"watching":false})");
}

TEST_F(CallScreen, FeedbackAsksForKeysAndReportsOnceASecond) {
    shares(1920, 1080);
    run(screen->watchScreen(true, permit()));
    EXPECT_EQ(host->count("call_share_key"), 1) << "the viewer waits for its first key frame";
    // 24 steps make 480 ms, still short of the next request; the 25th step below reaches 500 ms.
    for (int round = 0; round < 24; ++round) advance(20'000'000);
    EXPECT_EQ(host->count("call_share_key"), 1);
    advance(20'000'000);
    EXPECT_EQ(host->count("call_share_key"), 2) << "half a second later it asks again";
    path->listener(sharer.frame(Bytes(200, 7), true));
    // 600 ms more bring the total to 1100 ms. That passes the 1000 ms mark, where a third key
    // request would have fallen due and where the first report does.
    for (int round = 0; round < 30; ++round) advance(20'000'000);
    EXPECT_EQ(host->count("call_share_key"), 2) << "a decoded key frame ends the asking";
    ASSERT_EQ(host->count("call_share_report"), 1);
    const auto report = std::find_if(host->sent.begin(), host->sent.end(),
                                     [](const Sent& s) { return s.type == "call_share_report"; });
    // The canonical encoding puts the keys in alphabetical order. The one frame fed in counts as
    // received and decoded.
    EXPECT_EQ(report->fields, R"({"assemble_ms":0,"decoded_fps":1,"late":0,"lost":0,"received":1})");
    // 60 steps are 1200 ms, enough for one more report to fall due and fail.
    host->failing = {"call_share_report"};
    for (int round = 0; round < 60; ++round) advance(20'000'000);
    // Sending works again from here, so the unchanged count over the next 1200 ms shows that the
    // screen has stopped trying, not that the fake still refuses.
    host->failing.clear();
    const std::size_t sent = host->sent.size();
    for (int round = 0; round < 60; ++round) advance(20'000'000);
    EXPECT_EQ(host->sent.size(), sent) << "after a failed report the session gets no more feedback";
    EXPECT_TRUE(host->snapshot.watching) << "watching goes on";
}

// Of the frames the reassembler misses fragments of, a pass asks again for
// the first two only, each by at most its first 64 fragments.
TEST_F(CallScreen, APassAsksAgainForTheFirstTwoIncompleteFramesOnly) {
    shares(1920, 1080);
    run(screen->watchScreen(true, permit()));
    ASSERT_TRUE(host->snapshot.watching);
    // Read before any fragments are made, as this is the number the next frame will carry.
    const std::uint32_t first = sharer.nextFrame();
    // One fragment arrives of 101, leaving 1 to 100 missing, more than a single request may name.
    // The four frames after it each miss fragments 1 and 2, so five frames are incomplete.
    path->listener(sharer.firstOf(101));
    for (int i = 0; i < 4; ++i) path->listener(sharer.firstOf(3));
    host->sent.clear();
    advance(20'000'000);
    std::vector<StrictJSONObject> nacks;
    for (const Sent& sent : host->sent) {
        if (sent.type == "call_share_nack") nacks.push_back(StrictJSON::object(bytesOf(sent.fields), 32));
    }
    // Must stop the test on failure, since both entries are indexed below.
    ASSERT_EQ(nacks.size(), 2u);
    const auto fragments = [](const StrictJSONObject& nack) {
        std::vector<std::string> indexes;
        for (const StrictJSONValue& index : *nack.find("frags")->arrayValue()) indexes.push_back(*index.numberText());
        return indexes;
    };
    std::vector<std::string> first64;
    for (int index = 1; index <= 64; ++index) first64.push_back(std::to_string(index));
    EXPECT_EQ(*nacks[0].find("frame_id")->numberText(), std::to_string(first));
    EXPECT_EQ(fragments(nacks[0]), first64);
    EXPECT_EQ(*nacks[1].find("frame_id")->numberText(), std::to_string(first + 1));
    EXPECT_EQ(fragments(nacks[1]), (std::vector<std::string>{"1", "2"}));
}

// A decoded count that went down since the last report (the viewer began
// again) is reported as no pictures, not as a wrapped-around count.
TEST_F(CallScreen, ADecodedCountGoingDownReportsNoPictures) {
    shares(1920, 1080);
    run(screen->watchScreen(true, permit()));
    // Stands for ten decoded pictures without feeding any frames.
    viewer->decoded.resize(10);
    // 50 steps of 20 ms make exactly one second, so one report is due.
    for (int round = 0; round < 50; ++round) advance(20'000'000);
    const auto fps = [this] {
        std::vector<std::string> figures;
        for (const Sent& sent : host->sent) {
            if (sent.type != "call_share_report") continue;
            figures.push_back(*StrictJSON::object(bytesOf(sent.fields), 32).find("decoded_fps")->numberText());
        }
        return figures;
    };
    ASSERT_EQ(fps(), std::vector<std::string>{"10"});
    // Four is six below the count last reported, so the difference would be negative; the second
    // figure must be 0.
    viewer->decoded.resize(4);
    for (int round = 0; round < 50; ++round) advance(20'000'000);
    EXPECT_EQ(fps(), (std::vector<std::string>{"10", "0"}));
}

// The share announced again while watched starts a fresh reassembler whose
// counters begin at zero: the next report gives them as they stand rather
// than as a growth below zero.
TEST_F(CallScreen, AReportAfterAFreshReassemblerCountsFromZero) {
    shares(1920, 1080);
    run(screen->watchScreen(true, permit()));
    for (int i = 0; i < 3; ++i) path->listener(sharer.frame(Bytes(200, 7), true));
    for (int round = 0; round < 50; ++round) advance(20'000'000);
    // Gathers the figure from every report so far, in order, so the comparisons also pin how many
    // reports were sent.
    const auto reports = [this] {
        std::vector<std::string> received;
        for (const Sent& sent : host->sent) {
            if (sent.type != "call_share_report") continue;
            received.push_back(*StrictJSON::object(bytesOf(sent.fields), 32).find("received")->numberText());
        }
        return received;
    };
    ASSERT_EQ(reports(), std::vector<std::string>{"3"});
    shares(1920, 1080);
    // The restart must keep watching, or no second report would come.
    ASSERT_TRUE(host->snapshot.watching);
    path->listener(sharer.frame(Bytes(200, 7), true));
    for (int round = 0; round < 50; ++round) advance(20'000'000);
    // One frame since the restart gives 1; measured against the earlier 3 it would be -2.
    EXPECT_EQ(reports(), (std::vector<std::string>{"3", "1"}));
}

}  // namespace
}  // namespace qel
