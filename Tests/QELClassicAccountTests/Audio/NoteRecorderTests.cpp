#include "ManualClock.h"
#include "WaveFileVoiceDevice.h"

#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace qel {
namespace {

using testing::ManualClock;
using testing::WaveFileVoiceDevice;
using testing::runReady;
using End = ClassicNoteRecorder::End;
using Progress = ClassicNoteRecorder::Progress;
using Event = VoiceDeviceEvent;

// Samples that differ from their neighbours, so a lost, doubled or moved
// block shows in the pieces.
std::vector<std::int16_t> numbered(std::size_t count) {
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((i * 7919u) ^ (i >> 5)));
    }
    return out;
}

class NoteRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { useSamples(numbered(40000)); }
    // A recording still running ends with the recorder, once its strand
    // runs the cancellation of the clock.
    void TearDown() override {
        recorder.reset();
        io.restart();
        io.poll();
    }

    void useSamples(std::vector<std::int16_t> samples) {
        samples_ = std::move(samples);
        file_ = testing::waveOf(samples_);
    }

    std::shared_ptr<ClassicNoteRecorder> makeRecorder() {
        ClassicNoteRecorder::MakeDevice make = [this]() -> std::shared_ptr<VoiceDevice> {
            auto device = std::make_shared<WaveFileVoiceDevice>(file_, ClassicNoteRecorder::captureSamples);
            if (openFailure) device->failOpenWith(*openFailure);
            devices.push_back(device);
            return device;
        };
        return ClassicNoteRecorder::make(io.get_executor(), std::move(make), clock, aside);
    }
    // From now on the recorders made keep their device work until the test
    // runs it, as a sound server that does not answer would.
    void holdAside() {
        aside = [this](std::function<void()> work) { held.push_back(std::move(work)); };
    }
    void runAside() {
        while (!held.empty()) {
            std::function<void()> work = std::move(held.front());
            held.pop_front();
            work();
        }
        runQueued();
    }

    void start(std::int64_t limit) {
        auto report = [this](Progress p) { reports.push_back(p); };
        auto ended = [this](End e) { ends.push_back(e); };
        runReady(io, recorder->start(limit, report, ended));
    }
    void expectRefused(std::int64_t limit, ClassicVoiceError expected) {
        try {
            start(limit);
            ADD_FAILURE() << "start went through";
        } catch (const ClassicVoiceError& error) {
            EXPECT_EQ(error, expected);
        }
    }

    WaveFileVoiceDevice& device() { return *devices.back(); }
    void runQueued() {
        io.restart();
        io.poll();
    }
    // The device delivers `samples` during the next 20 ms, then the tick.
    void tick(std::size_t samples) {
        device().then(WaveFileVoiceDevice::samples(samples));
        device().step();
        clock->advance(ClassicNoteRecorder::tickNanoseconds);
        runQueued();
    }
    void ticks(int count, std::size_t samples) {
        for (int i = 0; i < count; ++i) tick(samples);
    }
    void raise(Event e) {
        device().then(WaveFileVoiceDevice::event(e));
        device().step();
        runQueued();
    }
    std::vector<Bytes> finish() { return runReady(io, recorder->finish()); }
    Bytes recorded(std::size_t from, std::size_t count) const { return testing::bytesOf(samples_, from, count); }

    asio::io_context io;
    ClassicNoteRecorder::Aside aside;
    std::deque<std::function<void()>> held;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::shared_ptr<WaveFileVoiceDevice>> devices;
    std::optional<ClassicVoiceError> openFailure;
    std::shared_ptr<ClassicNoteRecorder> recorder = makeRecorder();
    std::vector<Progress> reports;
    std::vector<End> ends;

private:
    std::vector<std::int16_t> samples_;
    Bytes file_;
};

TEST_F(NoteRecorderTest, OpensTheMicrophoneOnlyAndTicksEveryTwentyMilliseconds) {
    start(16000);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(device().isOpen());
    EXPECT_TRUE(device().openedMicrophone);
    EXPECT_FALSE(device().openedSpeaker);
    EXPECT_EQ(clock->sleeping(), 1u);
    // 19 ms is not yet a tick.
    device().deliver(320);
    clock->advance(ClassicNoteRecorder::tickNanoseconds - 1'000'000);
    runQueued();
    EXPECT_EQ(device().capture().count(), 320u);
    clock->advance(1'000'000);
    runQueued();
    EXPECT_EQ(device().capture().count(), 0u);
}

TEST_F(NoteRecorderTest, ALimitOfAHundredSamplesTakesPartOfTheFirstBlock) {
    start(100);
    tick(320);
    EXPECT_EQ(reports, (std::vector<Progress>{{100, 0}}));
    EXPECT_EQ(ends, (std::vector<End>{End::limit}));
    EXPECT_FALSE(device().isOpen());
    EXPECT_EQ(clock->sleeping(), 0u);
    const std::vector<Bytes> pieces = finish();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], recorded(0, 100));
}

TEST_F(NoteRecorderTest, FiveMinutesEndAsThreeHundredFullPieces) {
    constexpr std::int64_t limit = 4'800'000;
    useSamples(numbered(static_cast<std::size_t>(limit) + 16000));
    start(limit);
    ticks(299, 16000);
    EXPECT_TRUE(ends.empty());
    tick(16000);
    EXPECT_EQ(ends, (std::vector<End>{End::limit}));
    // A report every fifth tick while recording, then the closing one.
    ASSERT_EQ(reports.size(), 60u);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i].frames, 80000 * std::int64_t(i + 1));
    EXPECT_EQ(reports.back(), (Progress{limit, 0}));

    const std::vector<Bytes> pieces = finish();
    ASSERT_EQ(pieces.size(), 300u);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(pieces[i], recorded(i * 16000, 16000));
    }
}

TEST_F(NoteRecorderTest, ADeviceThatStopsDeliveringFailsOnTheHundredFiftiethSilentTick) {
    start(1'000'000);
    ticks(3, 320);
    ticks(149, 0);
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(device().isOpen());
    tick(0);
    EXPECT_EQ(ends, (std::vector<End>{End::failed}));
    EXPECT_EQ(reports.back(), (Progress{960, 0}));
    EXPECT_FALSE(device().isOpen());
    EXPECT_EQ(finish(), (std::vector<Bytes>{recorded(0, 960)}));
}

TEST_F(NoteRecorderTest, SamplesShortOfABlockWaitForTheNextTick) {
    start(16000);
    tick(319);
    tick(1);
    tick(100);
    tick(0);
    tick(0);
    // After five ticks: one whole block taken, 100 samples still waiting.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].frames, 320);
    EXPECT_EQ(device().capture().count(), 100u);
    // Samples that make no whole block at finish are dropped.
    device().deliver(400);
    EXPECT_EQ(finish(), (std::vector<Bytes>{recorded(0, 640)}));
}

TEST_F(NoteRecorderTest, ReportsTheLoudestSampleSinceTheLastReport) {
    struct Case {
        const char* name;
        std::int16_t loudest;
        double peak;
    };
    const Case cases[] = {
        {"full negative swing", -32768, 1.0},
        {"full positive swing", 32767, 32767.0 / 32768.0},
        {"half", 16384, 0.5},
        {"negative half", -16384, 0.5},
        {"silence", 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five loud ticks, then five quiet ones.
        std::vector<std::int16_t> samples(3200, 3);
        samples[700] = c.loudest;
        samples.insert(samples.end(), 1600, 0);
        useSamples(samples);
        recorder = makeRecorder();
        reports.clear();
        start(100000);
        ticks(5, 320);
        ticks(5, 320);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0], (Progress{1600, std::max(c.peak, 3.0 / 32768.0)}));
        EXPECT_EQ(reports[1], (Progress{3200, 3.0 / 32768.0}));
        runReady(io, recorder->cancel());
    }
}

TEST_F(NoteRecorderTest, OnlyARouteChangeLeavesTheRecordingRunning) {
    struct Case {
        Event event;
        bool ends;
    };
    const Case cases[] = {
        {Event::routeChanged, false}, {Event::interrupted, true}, {Event::resume, true},
        {Event::reset, true},         {Event::unavailable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        recorder = makeRecorder();
        reports.clear();
        ends.clear();
        start(100000);
        ticks(2, 320);
        raise(c.event);
        ticks(3, 320);
        if (c.ends) {
            EXPECT_EQ(ends, (std::vector<End>{End::interrupted}));
            EXPECT_EQ(reports, (std::vector<Progress>{{640, 0}}));
            EXPECT_FALSE(device().isOpen());
            // What was recorded before the interruption is kept.
            EXPECT_EQ(finish(), (std::vector<Bytes>{recorded(0, 640)}));
        } else {
            EXPECT_TRUE(ends.empty());
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].frames, 1600);
            EXPECT_EQ(finish(), (std::vector<Bytes>{recorded(0, 1600)}));
        }
        EXPECT_EQ(clock->sleeping(), 0u);
    }
}

TEST_F(NoteRecorderTest, EventsOfAnEarlierRecordingDoNothing) {
    start(100000);
    ticks(1, 320);
    // An interruption already on its way when finish closed the device.
    EXPECT_EQ(finish(), (std::vector<Bytes>{recorded(0, 320)}));
    devices[0]->raiseLate(Event::interrupted);
    runQueued();
    EXPECT_TRUE(ends.empty());

    start(100000);
    ASSERT_EQ(devices.size(), 2u);
    devices[0]->raiseLate(Event::unavailable);
    runQueued();
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(devices[1]->isOpen());
    ticks(5, 320);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].frames, 1600);
}

TEST_F(NoteRecorderTest, StartIsRefusedWhileRecordingOrHoldingPiecesAndForALimitBelowOne) {
    const ClassicVoiceError already(ClassicVoiceError::Code::alreadyStarted);
    expectRefused(0, already);
    expectRefused(-1, already);
    EXPECT_TRUE(devices.empty());

    start(100);
    expectRefused(100, already);
    EXPECT_EQ(devices.size(), 1u);
    EXPECT_TRUE(device().isOpen());

    tick(320);
    ASSERT_EQ(ends, (std::vector<End>{End::limit}));
    // Stopped with pieces: refused until they are taken or wiped.
    expectRefused(100, already);
    EXPECT_EQ(devices.size(), 1u);
    runReady(io, recorder->cancel());
    EXPECT_TRUE(finish().empty());

    start(100);
    EXPECT_EQ(devices.size(), 2u);
    EXPECT_TRUE(device().isOpen());
}

TEST_F(NoteRecorderTest, ADeviceThatCannotOpenIsClosedAndTheRecorderStaysIdle) {
    const ClassicVoiceError failures[] = {ClassicVoiceError(ClassicVoiceError::Code::unavailable),
                                          ClassicVoiceError::audio(-3)};
    for (const ClassicVoiceError& failure : failures) {
        SCOPED_TRACE(failure.what());
        openFailure = failure;
        expectRefused(100, failure);
        EXPECT_EQ(device().closes, 1);
        EXPECT_EQ(clock->sleeping(), 0u);
    }
    openFailure.reset();
    start(100);
    EXPECT_TRUE(device().isOpen());
    EXPECT_TRUE(ends.empty());
}

TEST_F(NoteRecorderTest, FinishTakesWhatTheDeviceHoldsAndStopsTheClock) {
    EXPECT_TRUE(finish().empty());
    start(1'000'000);
    ticks(50, 320);
    device().deliver(700);
    const std::vector<Bytes> pieces = finish();
    EXPECT_EQ(pieces, (std::vector<Bytes>{recorded(0, 16000), recorded(16000, 640)}));
    EXPECT_FALSE(device().isOpen());
    EXPECT_EQ(clock->sleeping(), 0u);
    // Neither callback runs for a recording ended from outside.
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(reports.size(), 10u);
    EXPECT_TRUE(finish().empty());
}

TEST_F(NoteRecorderTest, CancelLeavesNothingToFinish) {
    start(20000);
    ticks(63, 320);
    ASSERT_EQ(ends, (std::vector<End>{End::limit}));
    runReady(io, recorder->cancel());
    EXPECT_TRUE(finish().empty());
}

TEST_F(NoteRecorderTest, ARecorderReleasedWhileRecordingClosesItsDeviceAndClock) {
    start(100000);
    ticks(3, 320);
    const std::shared_ptr<WaveFileVoiceDevice> kept = devices.back();
    recorder.reset();
    runQueued();
    EXPECT_FALSE(kept->isOpen());
    EXPECT_EQ(kept->closes, 1);
    EXPECT_EQ(clock->sleeping(), 0u);
    // A later event or time finds nothing to do.
    kept->raiseLate(Event::interrupted);
    clock->advance(ClassicNoteRecorder::tickNanoseconds);
    runQueued();
    EXPECT_TRUE(ends.empty());
}

// The device had to drop samples between two ticks (the owner fell behind
// its capture buffer): the note would have a hole, so it ends as failed
// rather than shorter.
TEST_F(NoteRecorderTest, SamplesTheDeviceDroppedEndTheRecordingAsFailed) {
    start(1'000'000);
    ticks(2, 320);
    tick(ClassicNoteRecorder::captureSamples + 320);
    EXPECT_EQ(ends, (std::vector<End>{End::failed}));
    EXPECT_FALSE(device().isOpen());
    EXPECT_EQ(clock->sleeping(), 0u);
}

// Samples lost anywhere between the start and the finish leave a hole: the
// note is never handed over, also when the loss came after the last tick,
// when the sound server reported it as a gap, or when the tick that saw it
// stopped the recording just before the user's finish arrived.
TEST_F(NoteRecorderTest, ANoteWithAHoleIsNeverHandedOver) {
    struct Case {
        const char* name;
        std::function<void()> lose;
    };
    const Case cases[] = {
        {"the buffer overflowed after the last tick",
         [this] { device().deliver(ClassicNoteRecorder::captureSamples + 320); }},
        {"the server reported a gap after the last tick",
         [this] { device().capture().countLost(1); }},
        {"a tick saw the loss and stopped the recording",
         [this] {
             tick(ClassicNoteRecorder::captureSamples + 320);
             EXPECT_EQ(ends, (std::vector<End>{End::failed}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = makeRecorder();
        ends.clear();
        start(1'000'000);
        ticks(60, 320);
        c.lose();
        try {
            finish();
            ADD_FAILURE() << "the note with a hole was handed over";
        } catch (const ClassicVoiceError& error) {
            EXPECT_EQ(error.code(), ClassicVoiceError::Code::unavailable);
        }
        EXPECT_FALSE(device().isOpen());
        EXPECT_EQ(clock->sleeping(), 0u);
        // Nothing is left, and the next recording is whole again.
        EXPECT_TRUE(finish().empty());
        start(1'000'000);
        ticks(2, 320);
        EXPECT_EQ(finish().size(), 1u);
    }
}

// The device opens aside: a start whose sound server does not answer
// leaves the strand free, and a finish or a cancel meanwhile ends it at
// once; the device that opens late is closed where it opened.
TEST_F(NoteRecorderTest, AStartWaitingForItsDeviceEndsAtOnceWhenFinishedOrCancelled) {
    struct Case {
        const char* name;
        bool finishing;
    };
    const Case cases[] = {{"finished", true}, {"cancelled", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdAside();
        recorder = makeRecorder();
        bool started = false;
        std::exception_ptr error;
        asio::co_spawn(io, recorder->start(100000, [](Progress) {}, [](End) {}),
                       [&started, &error](std::exception_ptr e) {
                           started = true;
                           error = e;
                       });
        runQueued();
        ASSERT_FALSE(started);
        EXPECT_EQ(device().opens, 0) << "opened on the recorder's strand";
        if (c.finishing) {
            EXPECT_TRUE(finish().empty());
        } else {
            runReady(io, recorder->cancel());
        }
        runQueued();
        ASSERT_TRUE(started) << "the start waited for the stalled device";
        try {
            if (error) std::rethrow_exception(error);
            ADD_FAILURE() << "started";
        } catch (const ClassicVoiceError& e) {
            EXPECT_EQ(e.code(), ClassicVoiceError::Code::alreadyStarted);
        }
        runAside();
        EXPECT_EQ(device().opens, 1);
        EXPECT_FALSE(device().isOpen()) << "the device that opened late stays open";
        EXPECT_EQ(clock->sleeping(), 0u);
        EXPECT_TRUE(ends.empty());
        // The recorder starts again as new.
        asio::co_spawn(io, recorder->start(100, [](Progress) {}, [](End) {}), [](std::exception_ptr) {});
        runQueued();
        runAside();
        EXPECT_TRUE(device().isOpen());
        runReady(io, recorder->cancel());
        runAside();
        aside = nullptr;
    }
}

// No thread can be made for the device's work: the start fails with that
// error instead of waiting for ever, a device opened for it later closes
// again, and the next start records.
TEST_F(NoteRecorderTest, AStartWhoseDeviceWorkFindsNoThreadFailsAndTheNextOneRecords) {
    bool refusing = true;
    aside = [this, &refusing](std::function<void()> work) {
        if (refusing) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        held.push_back(std::move(work));
    };
    recorder = makeRecorder();
    bool started = false;
    std::exception_ptr error;
    asio::co_spawn(io, recorder->start(100, [](Progress) {}, [](End) {}), [&started, &error](std::exception_ptr e) {
        started = true;
        error = e;
    });
    runQueued();
    ASSERT_TRUE(started) << "the start waits for a thread that was never made";
    EXPECT_THROW(std::rethrow_exception(error), std::system_error);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->opens, 0);
    refusing = false;
    asio::co_spawn(io, recorder->start(100, [](Progress) {}, [](End) {}), [](std::exception_ptr) {});
    runQueued();
    runAside();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_FALSE(devices[0]->isOpen()) << "the failed start's device stays open";
    EXPECT_TRUE(devices[1]->isOpen());
    runReady(io, recorder->cancel());
    runAside();
    aside = nullptr;
}

}  // namespace
}  // namespace qel
