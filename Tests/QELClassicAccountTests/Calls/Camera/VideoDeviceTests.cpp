/*
 * Drives a camera device through hand-worked doubles and checks what it opens, delivers, reports
 * and shows. A picture goes from the fake source's handler onto the capture queue, through an
 * encoder engine, and back to the test as a frame; peer frames go through the viewer queue to a
 * scripted decoder. Nothing moves in the fixture tests until the test runs a queue, fires the
 * timers or advances the clock, so the order of those steps is part of each case. The watchdog
 * test is the exception and uses real timer threads to provoke a lock conflict.
 */
#include "QELClassicAccount/Calls/Camera/ClassicVideoDevice.h"

#include "../Screen/VideoTestDoubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace qel {
namespace {

using namespace testing_video;
using Level = ClassicH264EngineFactory::Level;

// Timers the test fires by hand.
class ManualTimers final : public ClassicVideoTimers {
public:
    // Shared by the list in `made` and the handle given to the device, so a test can still read
    // the intervals and the cancelled mark after the device has dropped its handle.
    struct Entry {
        double first = 0;
        double every = 0;
        std::function<void()> handler;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Entry>> made;

    std::unique_ptr<ClassicVideoTimer> repeat(double first, double every, std::function<void()> handler) override {
        auto entry = std::make_shared<Entry>(Entry{first, every, std::move(handler), false});
        made.push_back(entry);
        // Cancelling just marks the entry. Dropping the handle without a cancel leaves the entry
        // live, so `fireLive` would still call its handler.
        struct Handle final : ClassicVideoTimer {
            std::shared_ptr<Entry> entry;
            void cancel() override { entry->cancelled = true; }
        };
        auto handle = std::make_unique<Handle>();
        handle->entry = entry;
        return handle;
    }
    // Goes over a copy of the list, because a handler that makes a new timer would grow `made` and
    // invalidate the iteration. The mark is read right before each call, so a timer cancelled by
    // an earlier handler of the same round is skipped.
    void fireLive() {
        for (auto& e : std::vector(made)) {
            if (!e->cancelled) e->handler();
        }
    }
};

// A camera the test feeds picture by picture.
class ManualSource final : public ClassicCameraSource {
public:
    // One record for all the sources a `ManualSources` opens. After a camera switch the counts go
    // on from the old source, and the handler is that of whichever source started last.
    struct Shared {
        Handler handler;
        int starts = 0;
        int stops = 0;
        std::vector<ClassicCameraTurn> turns;
    };
    explicit ManualSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    bool start(Handler handler) override {
        shared_->handler = std::move(handler);
        ++shared_->starts;
        return true;
    }
    void stop() override {
        // An empty handler is how `shoot` knows that no camera is running; it also lets go of
        // whatever the device captured in it.
        shared_->handler = nullptr;
        ++shared_->stops;
    }
    void setTurn(ClassicCameraTurn turn) override { shared_->turns.push_back(turn); }

private:
    std::shared_ptr<Shared> shared_;
};

class ManualSources final : public ClassicCameraSources {
public:
    bool allowed = true;
    bool present = true;
    int opens = 0;
    std::vector<bool> fronts;
    std::shared_ptr<ManualSource::Shared> shared = std::make_shared<ManualSource::Shared>();
    bool authorized() const override { return allowed; }
    // The attempt is counted before `present` is looked at, so a missing camera still shows up in
    // `opens` and `fronts`. The turn passed here is ignored; `turns` holds just those set later
    // through `setTurn`.
    std::unique_ptr<ClassicCameraSource> open(bool front, ClassicCameraTurn) override {
        ++opens;
        fronts.push_back(front);
        if (!present) return nullptr;
        return std::make_unique<ManualSource>(shared);
    }
};

// libx264 engines that can be refused by picture size, or made to fail
// their encodes while a switch is on.
class FlakyEngine final : public ClassicH264Engine {
public:
    FlakyEngine(std::unique_ptr<ClassicH264Engine> inner, std::shared_ptr<bool> failing)
        : inner_(std::move(inner)), failing_(std::move(failing)) {}
    std::optional<Output> encode(const std::uint8_t* const p[3], const int s[3], bool key, std::int64_t pts) override {
        // A failing encode doesn't reach the inner engine, so its stream state stays as it was.
        // The flag is shared with the factory, and flipping it there affects engines already made
        // as well as later ones.
        if (*failing_) return std::nullopt;
        return inner_->encode(p, s, key, pts);
    }
    ByteView sps() const override { return inner_->sps(); }
    ByteView pps() const override { return inner_->pps(); }
    int nalLengthSize() const override { return 4; }

private:
    std::unique_ptr<ClassicH264Engine> inner_;
    std::shared_ptr<bool> failing_;
};

class FlakyCodecs final : public ClassicH264EngineFactory {
public:
    // Handed to each engine made here, so one write switches them together.
    std::shared_ptr<bool> failing = std::make_shared<bool>(false);
    std::vector<int> refusedLongSides;
    std::map<Level, int> made;
    std::vector<std::pair<int, int>> sizes;
    std::unique_ptr<ClassicH264Engine> make(Level level, int w, int h, int rate, bool constant) override {
        // Compares the longer side, so a refused 360 turns down both 202x360 and 360x202 whichever
        // way the camera is turned.
        if (std::find(refusedLongSides.begin(), refusedLongSides.end(), std::max(w, h)) != refusedLongSides.end()) {
            return nullptr;
        }
        auto inner = x264EngineFactory()->make(level, w, h, rate, constant);
        if (!inner) return nullptr;
        // Counted once the inner engine exists: refused or failed openings leave `made` and
        // `sizes` untouched, and `sizes.back()` is the last engine that really opened.
        ++made[level];
        sizes.emplace_back(w, h);
        return std::make_unique<FlakyEngine>(std::move(inner), failing);
    }
};

struct Delivered {
    Bytes frame;
    bool key;
    ClassicVideoProfile profile;
};

// A device over hand-driven queues, timers, clock and camera.
class VideoDeviceTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualQueue> capture = std::make_shared<ManualQueue>();
    std::shared_ptr<ManualQueue> viewer = std::make_shared<ManualQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<ManualSources> sources = std::make_shared<ManualSources>();
    std::shared_ptr<FlakyCodecs> codecs = std::make_shared<FlakyCodecs>();
    std::shared_ptr<ScriptedDecoder::Log> decoded = std::make_shared<ScriptedDecoder::Log>();
    std::shared_ptr<ClassicVideoDevice> device;
    std::vector<Delivered> frames;
    std::vector<ClassicVideoFailure> failures;

    // Also called by hand to get a fresh device in the middle of a test. The doubles are kept, so
    // their counts and settings carry over to the new device.
    void SetUp() override {
        ClassicVideoDevice::Parts parts;
        parts.sources = sources;
        parts.codecs = codecs;
        parts.capture = capture;
        parts.viewer = viewer;
        parts.timers = timers;
        parts.clock = clock;
        // The device owns the decoder; the test keeps the log and reads from it what reached the
        // decoder.
        parts.decoder = std::make_unique<ScriptedDecoder>(decoded);
        device = ClassicVideoDevice::make(std::move(parts));
    }

    // The opening is done by work on the capture queue, so the queue is run here before a test
    // looks at profiles, timers or failures.
    void start() {
        device->startCamera([this](Bytes f, bool key, ClassicVideoProfile p) { frames.push_back({f, key, p}); },
                            [this](ClassicVideoFailure f) { failures.push_back(f); });
        capture->runAll();
    }
    // One camera picture at the clock's time, then `dt` later.
    void shoot(double dt = 1.0 / 30.0) {
        if (sources->shared->handler) sources->shared->handler(ClassicSyntheticCamera::draw(0, 640, 360));
        // The queue is emptied before the clock moves, so the picture is submitted and its frame
        // returned at the same instant, and the encode time measured is zero.
        capture->runAll();
        clock->time += dt;
    }
};

// The production thread timers, ticking at once and then every millisecond.
// A cancel first waits until a tick has begun after it was asked, so that
// tick meets whatever the canceller holds.
class MeetingThreadTimers final : public ClassicVideoTimers {
public:
    struct Ticks {
        std::mutex lock;
        std::condition_variable ticked;
        std::uint64_t count = 0;
    };
    // The intervals asked for are ignored: a watchdog that would first tick after seconds has to
    // tick at once for the meeting to happen.
    std::unique_ptr<ClassicVideoTimer> repeat(double, double, std::function<void()> handler) override {
        auto ticks = ticks_;
        struct Handle final : ClassicVideoTimer {
            std::shared_ptr<Ticks> ticks;
            std::unique_ptr<ClassicVideoTimer> inner;
            void cancel() override {
                // Makes a second cancel harmless, such as the one from the destructor after an
                // explicit cancel.
                if (!inner) return;
                {
                    std::unique_lock hold(ticks->lock);
                    const std::uint64_t seen = ticks->count;
                    // The tick raises the count before it calls its handler. Once the count has
                    // passed `seen`, a tick that began after this cancel is at or near the
                    // handler, and if the canceller holds the lock the handler wants, neither can
                    // go on.
                    ticks->ticked.wait(hold, [&] { return ticks->count > seen; });
                }
                inner->cancel();
                inner.reset();
            }
            // Covers an owner that drops the handle without cancelling: the same meeting then
            // happens in the destructor.
            ~Handle() override { cancel(); }
        };
        auto handle = std::make_unique<Handle>();
        handle->ticks = ticks;
        handle->inner = threadVideoTimers()->repeat(0.0, 0.001, [ticks, handler = std::move(handler)] {
            {
                // The lock covers the count alone. If the handler ran under it, a tick blocked on
                // the device would also keep the canceller from reading the count, and the test
                // would hang for a reason of its own.
                std::lock_guard hold(ticks->lock);
                ++ticks->count;
            }
            ticks->ticked.notify_all();
            handler();
        });
        return handle;
    }

private:
    std::shared_ptr<Ticks> ticks_ = std::make_shared<Ticks>();
};

// Stopping, switching or closing the camera while a watchdog tick waits for
// the device's lock: the tick must not be joined under that lock. On a
// deadlock the step never returns; the wait gives up after half a minute and the
// stuck thread is left behind.
TEST(VideoDeviceWatchdog, StoppingTheCameraMeetsATickWaitingForTheLock) {
    const struct {
        const char* name;
        std::function<void(ClassicVideoDevice&)> step;
    } cases[] = {
        {"stop", [](ClassicVideoDevice& d) { d.stopCamera(); }},
        {"switch", [](ClassicVideoDevice& d) { d.switchCamera(); }},
        {"close", [](ClassicVideoDevice& d) { d.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = std::make_shared<ManualQueue>();
        ClassicVideoDevice::Parts parts;
        parts.sources = std::make_shared<ManualSources>();
        parts.codecs = std::make_shared<FlakyCodecs>();
        parts.capture = capture;
        parts.viewer = std::make_shared<ManualQueue>();
        parts.timers = std::make_shared<MeetingThreadTimers>();
        parts.clock = std::make_shared<ManualClock>();
        parts.decoder = std::make_unique<ScriptedDecoder>(std::make_shared<ScriptedDecoder::Log>());
        std::shared_ptr<ClassicVideoDevice> device = ClassicVideoDevice::make(std::move(parts));
        device->startCamera([](Bytes, bool, ClassicVideoProfile) {}, [](ClassicVideoFailure) {});
        // Opens the camera, which puts the ticking watchdog in place before the step runs.
        capture->runAll();

        // Held by pointer, since a stuck thread may outlive this round of the loop. For the same
        // reason the thread takes its own copies of the device pointer and the step.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        std::thread stepping([device, done, step = c.step] {
            step(*device);
            done->set_value();
        });
        if (finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the step deadlocked with a watchdog tick";
            // Destroying a thread that is still joinable ends the whole program, and joining a
            // stuck one would hang the test.
            stepping.detach();  // holds the device; both stay stuck
            continue;
        }
        stepping.join();
        // In the "close" case this is a second close, which has to return as well.
        device->close();
    }
}

TEST_F(VideoDeviceTest, StartingTwiceChangesNothing) {
    start();
    start();
    // The second start neither opens another camera nor adds another watchdog.
    EXPECT_EQ(sources->opens, 1);
    EXPECT_EQ(timers->made.size(), 1u);
    shoot();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].key);
    EXPECT_EQ(frames[0].profile, ClassicVideoProfile::low);
    EXPECT_EQ(device->supportedProfiles(),
              (std::vector{ClassicVideoProfile::low, ClassicVideoProfile::standard, ClassicVideoProfile::high}));
}

TEST_F(VideoDeviceTest, ACameraThatNeverDeliversFailsOnceAfterFiveSeconds) {
    start();
    ASSERT_EQ(timers->made.size(), 1u);
    // The first check comes at the five-second limit, then four a second.
    EXPECT_EQ(timers->made[0]->first, 5.0);
    EXPECT_EQ(timers->made[0]->every, 0.25);
    clock->time += 4.9;
    timers->fireLive();
    EXPECT_TRUE(failures.empty());
    clock->time += 0.1;
    timers->fireLive();
    // Another round of ticks at the same time must not report the failure again.
    timers->fireLive();
    EXPECT_EQ(failures, std::vector{ClassicVideoFailure::device});
    EXPECT_TRUE(timers->made[0]->cancelled);
    // The source is looked at after the queue has run, so the stop may be done as queued work.
    capture->runAll();
    EXPECT_EQ(sources->shared->stops, 1);
}

TEST_F(VideoDeviceTest, DeliveredFramesKeepTheWatchdogQuiet) {
    start();
    device->setWatched(true);
    // 200 pictures at 30 a second span about 6.7 s, well past the five-second limit, so the
    // watchdog must be counting from recent frames and not from the start.
    for (int i = 0; i < 200; ++i) {
        shoot();
        timers->fireLive();
    }
    EXPECT_TRUE(failures.empty());
    // A loose bound that leaves room for pictures that yield no frame.
    EXPECT_GT(frames.size(), 150u);
}

TEST_F(VideoDeviceTest, OpeningFailuresAreReported) {
    struct Case {
        const char* name;
        bool allowed;
        bool present;
        std::vector<int> refused;
        ClassicVideoFailure expected;
    } cases[] = {
        {"not authorised", false, true, {}, ClassicVideoFailure::device},
        {"no camera", true, false, {}, ClassicVideoFailure::device},
        {"no encoder at the lowest profile", true, true, {360}, ClassicVideoFailure::codec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each case; one that had already failed would carry its state into the
        // next.
        SetUp();
        failures.clear();
        sources->allowed = c.allowed;
        sources->present = c.present;
        codecs->refusedLongSides = c.refused;
        start();
        EXPECT_EQ(failures, std::vector{c.expected});
        sources->allowed = true;
        sources->present = true;
        codecs->refusedLongSides.clear();
    }
}

TEST_F(VideoDeviceTest, ProfilesOnlyFromThoseTheEncoderOpened) {
    // 480 is the long side of the standard profile, so that one drops out while low and high stay.
    codecs->refusedLongSides = {480};
    start();
    EXPECT_EQ(device->supportedProfiles(), (std::vector{ClassicVideoProfile::low, ClassicVideoProfile::high}));
    device->setProfile(ClassicVideoProfile::standard);  // not available
    device->setProfile(ClassicVideoProfile::low);       // already requested
    // Neither request put any work on the queue, so the running encoder was left alone.
    EXPECT_EQ(capture->pending(), 0u);
    device->setProfile(ClassicVideoProfile::high);
    capture->runAll();
    shoot();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().profile, ClassicVideoProfile::high);
    EXPECT_TRUE(frames.back().key);
    // Portrait: 720 x 9 / 16 is 405, and the size expected is the even number below it, 404. The
    // low profile's 202x360 comes about the same way from 202.5.
    EXPECT_EQ(codecs->sizes.back(), (std::pair{404, 720}));
}

// The encode load is the time from a picture's submission to its frame, in
// frame intervals of 30 a second, smoothed with 0.15 of each new sample; a
// frame that comes back for a profile no longer requested is dropped and
// leaves the load as it was; a new start begins from 0.
TEST_F(VideoDeviceTest, EncodeLoadIsSmoothedOverTheDeliveredFramesOfTheRequestedProfile) {
    start();
    auto encodeTaking = [&](double seconds) {
        sources->shared->handler(ClassicSyntheticCamera::draw(0, 640, 360));
        // Runs a single piece of work so the clock can move between the submission and the
        // returning frame; `runAll` would do both at one instant.
        capture->runOne();  // the picture is submitted
        clock->time += seconds;
        capture->runAll();  // its frame comes back
    };
    EXPECT_EQ(device->encodeLoad(), 0.0);
    encodeTaking(0.02);
    ASSERT_EQ(frames.size(), 1u);
    // 0.02 s x 30 = 0.6. The first sample counts in full; smoothed up from 0 it would give just
    // 0.09.
    EXPECT_NEAR(device->encodeLoad(), 0.6, 1e-9);
    // This camera is unwatched and encodes about one picture a second, so without the pause the
    // next picture would yield no frame.
    clock->time += 1.0;
    encodeTaking(0.04);
    ASSERT_EQ(frames.size(), 2u);
    // 0.04 s x 30 = 1.2, so 0.18 + 0.51 = 0.69.
    EXPECT_NEAR(device->encodeLoad(), 0.15 * 1.2 + 0.85 * 0.6, 1e-9);

    // Asked for another profile while a frame of the old one is on its way.
    clock->time += 1.0;
    sources->shared->handler(ClassicSyntheticCamera::draw(0, 640, 360));
    capture->runOne();
    device->setProfile(ClassicVideoProfile::high);
    clock->time += 0.5;
    capture->runAll();
    EXPECT_EQ(frames.size(), 2u) << "a frame of the profile no longer requested was delivered";
    // Had the dropped frame counted, its half second would be a sample of 15 and the load would
    // jump to about 2.84.
    EXPECT_NEAR(device->encodeLoad(), 0.69, 1e-9);
    clock->time += 1.0;
    encodeTaking(0.01);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames.back().profile, ClassicVideoProfile::high);
    // The average carries on across the change of profile: 0.045 + 0.5865 = 0.6315.
    EXPECT_NEAR(device->encodeLoad(), 0.15 * 0.3 + 0.85 * 0.69, 1e-9);

    device->stopCamera();
    capture->runAll();
    start();
    EXPECT_EQ(device->encodeLoad(), 0.0);
}

TEST_F(VideoDeviceTest, TurningBetweenOrientationsRebuildsTheEncoder) {
    start();
    // Starting may open several engines, so the tests below count from here and not from zero.
    const auto engines = codecs->sizes.size();
    device->setTurn(ClassicCameraTurn::landscapeLeft);
    capture->runAll();
    EXPECT_EQ(codecs->sizes.size(), engines + 1);
    EXPECT_EQ(codecs->sizes.back(), (std::pair{360, 202}));
    device->setTurn(ClassicCameraTurn::landscapeRight);
    capture->runAll();
    // The other landscape turn has the same 360x202 size, so the engine is kept, but the camera is
    // still told of the turn.
    EXPECT_EQ(codecs->sizes.size(), engines + 1);
    EXPECT_EQ(sources->shared->turns,
              (std::vector{ClassicCameraTurn::landscapeLeft, ClassicCameraTurn::landscapeRight}));
    // Watched, so that pictures a thirtieth of a second apart are encoded and not thinned to one a
    // second.
    device->setWatched(true);
    shoot();
    shoot();
    device->setTurn(ClassicCameraTurn::portrait);
    capture->runAll();
    shoot();
    EXPECT_EQ(codecs->sizes.back(), (std::pair{202, 360}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FALSE(frames[1].key);
    // The rebuilt encoder has to open with a key frame, because nothing it produces can refer to
    // the old one's pictures.
    EXPECT_TRUE(frames[2].key);
}

TEST_F(VideoDeviceTest, ThreeFailedEncodesFallBackToMainThenThreeMoreFail) {
    start();
    device->setWatched(true);
    shoot();
    ASSERT_EQ(frames.size(), 1u);
    // Indexing the map adds a zero for a level not made yet, so this holds even if main was never
    // tried.
    EXPECT_EQ(codecs->made[Level::main], 0);
    *codecs->failing = true;
    for (int i = 0; i < 3; ++i) shoot();
    // The third failure in a row opens the main engine without reporting anything to the caller.
    EXPECT_EQ(codecs->made[Level::main], 1);
    EXPECT_TRUE(failures.empty());
    *codecs->failing = false;
    shoot();
    ASSERT_EQ(frames.size(), 2u);
    // The fallback engine starts a new stream, hence a key frame; this success also comes before
    // the next run of three failures.
    EXPECT_TRUE(frames[1].key);
    *codecs->failing = true;
    for (int i = 0; i < 3; ++i) shoot();
    EXPECT_EQ(failures, std::vector{ClassicVideoFailure::codec});
    // The second run of failures reports the codec failure instead of opening main again.
    EXPECT_EQ(codecs->made[Level::main], 1);
}

TEST_F(VideoDeviceTest, UnwatchedCameraEncodesAForcedKeyFrameAboutEverySecond) {
    start();
    // 91 pictures, the last taken at 90 / 30 = 3 s.
    for (int i = 0; i <= 90; ++i) shoot();  // three seconds
    ASSERT_EQ(frames.size(), 4u);            // at 0, 1, 2 and 3 s
    for (const auto& f : frames) EXPECT_TRUE(f.key);

    frames.clear();
    device->setWatched(true);
    for (int i = 0; i < 60; ++i) shoot();
    EXPECT_GE(frames.size(), 29u);
    EXPECT_TRUE(frames.front().key);  // watching asks for a key frame
    int keys = 0;
    for (const auto& f : frames) keys += f.key ? 1 : 0;
    // Two seconds of watched video may hold the requested key frame and one more; more than that
    // would mean the forced key frames went on.
    EXPECT_LT(keys, 3);
}

TEST_F(VideoDeviceTest, StopAndSwitchStartAgainUnderANewEpoch) {
    start();
    device->switchCamera();
    capture->runAll();
    // A session begins with the front camera, and the switch opens the back one.
    EXPECT_EQ(sources->fronts, (std::vector{true, false}));
    device->stopCamera();
    capture->runAll();
    // With the handler cleared no picture goes in; this just runs the queue and moves the clock.
    shoot();
    EXPECT_TRUE(frames.empty());
    EXPECT_FALSE(sources->shared->handler);
    start();
    shoot();
    EXPECT_EQ(frames.size(), 1u);
}

// What a camera session starts from: the turn set before it (a landscape
// turn opens a landscape encoder), no preview of the camera before a switch
// or a stop, and after a stop no watching peer until told again.
TEST_F(VideoDeviceTest, ASessionStartsFromTheTurnWithoutTheOldPreviewOrWatch) {
    device->setTurn(ClassicCameraTurn::landscapeRight);
    start();
    EXPECT_EQ(codecs->sizes.back(), (std::pair{360, 202}));
    device->attachRenderer();
    shoot();
    ASSERT_TRUE(device->picture(true).has_value());
    device->switchCamera();
    // Checked before the queue runs: the old preview has to go with the call itself, not with the
    // later reopening.
    EXPECT_FALSE(device->picture(true).has_value()) << "the other camera's preview stayed";
    capture->runAll();
    shoot();
    ASSERT_TRUE(device->picture(true).has_value());
    EXPECT_FALSE(device->picture(true)->mirrored) << "the back camera's preview is mirrored";

    device->setWatched(true);
    device->stopCamera();
    EXPECT_FALSE(device->picture(true).has_value());
    capture->runAll();
    start();
    frames.clear();
    for (int i = 0; i < 30; ++i) shoot();  // one second
    // The 30 pictures span 0 to 29/30 s, so an unwatched camera encodes just the first. Had the
    // watch survived the stop, there would be many more frames.
    EXPECT_EQ(frames.size(), 1u) << "a stopped camera still counted as watched";
}

TEST_F(VideoDeviceTest, PreviewOnlyForAttachedRenderersAndClearedWithTheLast) {
    start();
    shoot();
    EXPECT_FALSE(device->picture(true).has_value());
    const auto id = device->attachRenderer();
    shoot();
    ASSERT_TRUE(device->picture(true).has_value());
    EXPECT_TRUE(device->picture(true)->mirrored);
    // Half the 640 of the picture drawn by `shoot`.
    EXPECT_EQ(device->picture(true)->image.width, 320);
    device->startWatching();
    viewer->runAll();
    device->decode(Bytes{9, 9}, true);
    viewer->runAll();
    ASSERT_TRUE(device->picture(false).has_value());
    EXPECT_FALSE(device->picture(false)->mirrored);
    EXPECT_EQ(device->decodedFrameCount(), 1u);
    device->detachRenderer(id);
    // Detaching the last renderer clears both pictures at once, the camera's own and the peer's.
    EXPECT_FALSE(device->picture(true).has_value());
    EXPECT_FALSE(device->picture(false).has_value());
}

// The peer's camera: frames of 1 to 524,288 bytes reach the decoder and
// others never do; a picture is made at most every 1/18 s, while every
// decoded frame counts.
TEST_F(VideoDeviceTest, PeerFramesWithinTheCameraBoundAndPicturesAtMostEighteenASecond) {
    device->attachRenderer();
    device->startWatching();
    viewer->runAll();
    device->decode(Bytes(524'289, 1), true);
    device->decode(Bytes{}, true);
    viewer->runAll();
    EXPECT_TRUE(decoded->frames.empty());
    device->decode(Bytes(524'288, 1), true);
    viewer->runAll();
    ASSERT_EQ(decoded->frames.size(), 1u);
    // The first red value tells which frame is showing, as the expectations match it to the first
    // byte sent. -1 means no picture and can't be mistaken for a byte.
    auto shown = [&] { return device->picture(false) ? int{device->picture(false)->image.rgba[0]} : -1; };
    EXPECT_EQ(shown(), 1);
    // 1/18 s is about 0.0556 s, so 0.055 falls just short and the 0.001 added below goes just past
    // it.
    clock->time += 0.055;
    device->decode(Bytes{2}, false);
    viewer->runAll();
    EXPECT_EQ(shown(), 1) << "a picture sooner than 1/18 s after the last";
    clock->time += 0.001;
    device->decode(Bytes{3}, false);
    viewer->runAll();
    // The interval runs from the last picture made, not the last frame decoded: frame 2 came a
    // millisecond before and doesn't hold this one back.
    EXPECT_EQ(shown(), 3);
    EXPECT_EQ(device->decodedFrameCount(), 3u);
}

TEST_F(VideoDeviceTest, CloseIsFinal) {
    start();
    device->close();
    capture->runAll();
    // A start after the close is ignored: `opens` stays at the one from before it.
    start();
    shoot();
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(sources->opens, 1);
    device->attachRenderer();
    device->startWatching();
    device->decode(Bytes{1}, true);
    viewer->runAll();
    // The viewer side is closed too, so the frame is not decoded even with a renderer attached and
    // watching asked for.
    EXPECT_EQ(device->decodedFrameCount(), 0u);
}

}  // namespace
}  // namespace qel
