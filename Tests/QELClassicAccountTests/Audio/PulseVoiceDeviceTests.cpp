// Runs against the private sound server that run-pulse-tests.sh starts: a
// null sink whose monitor is the only capture source, and the sources the
// tests load.
#include "AudioTestSupport.h"
#include "PulseControl.h"

#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"
#include "QELClassicAccount/Audio/PulseVoiceDevice.h"
#include "QELClassicAccount/Audio/Detail/PulseLoop.h"
#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

using namespace std::chrono_literals;

// Waits for real audio from a real server; generous, never a measure of speed.
constexpr auto patience = 20s;

class PulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("QEL_TEST_PULSE_MISSING") != nullptr) GTEST_SKIP() << "pulseaudio is not installed";
        const char* server = std::getenv("QEL_TEST_PULSE_SERVER");
        const char* sink = std::getenv("QEL_TEST_PULSE_SINK");
        ASSERT_TRUE(server != nullptr && sink != nullptr) << "run through run-pulse-tests.sh";
        server_ = server;
        sink_ = sink;
    }

    PulseVoiceSettings settings(std::string source = {}) const {
        PulseVoiceSettings s;
        s.server = server_;
        s.source = std::move(source);
        return s;
    }
    std::string monitor() const { return sink_ + ".monitor"; }

    // Plays interleaved 16-bit samples into the null sink and waits until
    // the server has played them.
    void play(const testing::Wave& wave) const {
        const pa_sample_spec format{PA_SAMPLE_S16LE, wave.rate, static_cast<std::uint8_t>(wave.channels)};
        int error = 0;
        pa_simple* out = pa_simple_new(server_.c_str(), "QEL test", PA_STREAM_PLAYBACK, sink_.c_str(), "tone",
                                       &format, nullptr, nullptr, &error);
        ASSERT_NE(out, nullptr) << pa_strerror(error);
        ASSERT_EQ(pa_simple_write(out, wave.samples.data(), wave.samples.size() * 2, &error), 0) << pa_strerror(error);
        ASSERT_EQ(pa_simple_drain(out, &error), 0) << pa_strerror(error);
        pa_simple_free(out);
    }

    std::string server_;
    std::string sink_;
};

// Collects device events from the device's thread.
struct Events {
    void add(VoiceDeviceEvent e) {
        std::lock_guard guard(lock);
        seen.push_back(e);
        changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, patience, [&] { return seen.size() >= count; });
    }
    std::vector<VoiceDeviceEvent> list() {
        std::lock_guard guard(lock);
        return seen;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<VoiceDeviceEvent> seen;
};

TEST_F(PulseTest, TheMicrophoneIsGrantedWhenTheServerOffersTheSource) {
    struct Case {
        const char* name;
        std::string server;
        std::string source;
        bool granted;
    };
    const Case cases[] = {
        {"the default source", server_, "", true},
        {"the monitor by name", server_, monitor(), true},
        {"a source the server lacks", server_, "qel-no-such-source", false},
        {"no server there", "unix:/nonexistent/qel/native", "", false},
    };
    asio::io_context io;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PulseVoiceSettings s = settings(c.source);
        s.server = c.server;
        EXPECT_EQ(testing::runToEnd(io, [s]() { return ClassicVoiceMedia::requestMicrophone(s); }), c.granted);
    }
}

TEST_F(PulseTest, OpeningRefusesWhatItCannotDo) {
    using Code = ClassicVoiceError::Code;
    struct Case {
        const char* name;
        PulseVoiceSettings settings;
        bool speaker;
        Code code;
    };
    PulseVoiceSettings away = settings();
    away.server = "unix:/nonexistent/qel/native";
    const Case cases[] = {
        {"a source the server lacks", settings("qel-no-such-source"), false, Code::unavailable},
        {"no server there", away, false, Code::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PulseVoiceDevice device(1600, false, c.settings);
        try {
            device.open(true, c.speaker, [](VoiceDeviceEvent) {});
            ADD_FAILURE() << "opened";
        } catch (const ClassicVoiceError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
        device.close();
    }
    PulseVoiceDevice device(1600, false, settings(monitor()));
    device.open(true, false, [](VoiceDeviceEvent) {});
    try {
        device.open(true, false, [](VoiceDeviceEvent) {});
        ADD_FAILURE() << "opened twice";
    } catch (const ClassicVoiceError& error) {
        EXPECT_EQ(error.code(), Code::alreadyStarted);
    }
    device.close();
    device.close();
    EXPECT_EQ(device.capture().count(), 0u);
}

TEST_F(PulseTest, AllStepsOfAnOpeningShareOneDeadline) {
    struct Case {
        const char* name;
        // How much later each reading of the clock is than the one before:
        // how long the server takes over each step of the opening.
        std::chrono::milliseconds perStep;
        bool opens;
    };
    const Case cases[] = {
        {"a server that answers at once", 0ms, true},
        {"each step within the timeout, all of them past it", 2000ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        PulseVoiceSettings s = settings(monitor());
        s.timeout = 5000ms;
        s.clock = [now, step = c.perStep] {
            const auto read = *now;
            *now += step;
            return read;
        };
        PulseVoiceDevice device(1600, false, s);
        if (c.opens) {
            EXPECT_NO_THROW(device.open(true, false, [](VoiceDeviceEvent) {}));
        } else {
            EXPECT_THROW(device.open(true, false, [](VoiceDeviceEvent) {}), ClassicVoiceError);
        }
        device.close();
    }
}

// The recorder as the app makes it, its device's work on `lane`, which the
// test joins before the executor goes.
std::shared_ptr<ClassicNoteRecorder> pulseRecorder(asio::io_context& io, asio::thread_pool& lane,
                                                   PulseVoiceSettings s) {
    ClassicNoteRecorder::MakeDevice makeDevice = [s]() -> std::shared_ptr<VoiceDevice> {
        return std::make_shared<PulseVoiceDevice>(ClassicNoteRecorder::captureSamples, true, s);
    };
    return ClassicNoteRecorder::make(io.get_executor(), std::move(makeDevice),
                                     std::make_shared<SystemChannelClock>(),
                                     [&lane](std::function<void()> work) { asio::post(lane, std::move(work)); });
}

// Counts sign changes over the loud part of a recording: twice the tone's
// frequency per second, at the rate the recording really has.
double toneHertz(const std::vector<std::int16_t>& samples, double rate) {
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 2000) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= last) return 0;
    std::size_t crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    return static_cast<double>(crossings) / 2.0 / (static_cast<double>(last - first) / rate);
}

TEST_F(PulseTest, AWavePlayedIntoTheSinkIsRecordedBackFromItsMonitorAtSixteenKilohertz) {
    // A 48 kHz stereo file, as a player would hand it over: 1.5 s of 1 kHz.
    std::vector<std::int16_t> stereo;
    for (std::int16_t s : testing::tone(72000, 1000, 48000, 12000)) stereo.insert(stereo.end(), {s, s});
    const testing::Wave wave = testing::readWave(testing::waveOf(stereo, 48000, 2));

    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    asio::thread_pool lane(1);
    auto recorder = pulseRecorder(io, lane, settings(monitor()));
    std::promise<ClassicNoteRecorder::End> ended;
    std::mutex lock;
    double loudest = 0;
    auto report = [&](ClassicNoteRecorder::Progress p) {
        std::lock_guard guard(lock);
        loudest = std::max(loudest, p.peak);
    };
    auto end = [&](ClassicNoteRecorder::End e) { ended.set_value(e); };
    asio::co_spawn(io, recorder->start(32000, report, end), asio::use_future).get();
    play(wave);
    auto endedFuture = ended.get_future();
    ASSERT_EQ(endedFuture.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(endedFuture.get(), ClassicNoteRecorder::End::limit);
    std::vector<Bytes> pieces = asio::co_spawn(io, recorder->finish(), asio::use_future).get();
    lane.join();
    work.reset();
    runner.join();

    ASSERT_EQ(pieces.size(), 2u);
    std::vector<std::int16_t> samples;
    for (const Bytes& piece : pieces) {
        ASSERT_EQ(piece.size(), 32000u);
        for (std::size_t i = 0; i + 1 < piece.size(); i += 2) {
            samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(piece[i] | (piece[i + 1] << 8))));
        }
    }
    ClassicNoteRecorder::wipe(pieces);
    double energy = 0;
    for (std::int16_t s : samples) energy += static_cast<double>(s) * s;
    EXPECT_GT(std::sqrt(energy / static_cast<double>(samples.size())), 1000.0);
    EXPECT_GT(loudest, 0.1);
    // Read at 16 kHz, the tone must still be 1 kHz.
    EXPECT_NEAR(toneHertz(samples, 16000), 1000, 30);
}

TEST_F(PulseTest, AStreamMovedToAnotherSourceReportsARouteChange) {
    testing::PulseControl control(server_);
    const std::uint32_t other = control.loadModule("module-null-sink", "sink_name=qelother");
    Events events;
    {
        PulseVoiceDevice device(16000, true, settings(monitor()));
        device.open(true, false, [&events](VoiceDeviceEvent e) { events.add(e); });
        const std::vector<std::uint32_t> recordings = control.recordings();
        ASSERT_EQ(recordings.size(), 1u);
        ASSERT_TRUE(control.moveRecording(recordings[0], "qelother.monitor"));
        ASSERT_TRUE(events.waitFor(1));
        device.close();
    }
    EXPECT_EQ(events.list(), (std::vector<VoiceDeviceEvent>{VoiceDeviceEvent::routeChanged}));
    control.unloadModule(other);
}

// A sound system that always grants, so the session's steps are the test's.
struct GrantingSystem : ClassicAudioSystem {
    Permission recordPermission() override { return Permission::granted; }
    bool requestRecordPermission() override { return true; }
    bool applyCategory(int, int, std::uint32_t) override { return true; }
    bool applyActive(bool, bool) override { return true; }
    bool applyOverride(bool) override { return true; }
};

// A sweep from 200 Hz to 3 kHz: well inside the band every resampler keeps.
std::vector<std::int16_t> sweep(std::size_t count) {
    std::vector<std::int16_t> out(count);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double f = 200.0 + 2800.0 * static_cast<double>(i) / static_cast<double>(count);
        phase += 2.0 * 3.14159265358979 * f / 16000.0;
        out[i] = static_cast<std::int16_t>(9000.0 * std::sin(phase));
    }
    return out;
}

// The best normalised correlation of `probe` inside `heard` over all shifts.
double bestCorrelation(const std::vector<std::int16_t>& probe, const std::vector<std::int16_t>& heard) {
    double probeEnergy = 0;
    for (std::int16_t s : probe) probeEnergy += static_cast<double>(s) * s;
    double best = 0;
    for (std::size_t shift = 0; shift + probe.size() <= heard.size(); ++shift) {
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < probe.size(); ++i) {
            dot += static_cast<double>(probe[i]) * heard[shift + i];
            energy += static_cast<double>(heard[shift + i]) * heard[shift + i];
        }
        if (energy > 0) best = std::max(best, dot / std::sqrt(probeEnergy * energy));
    }
    return best;
}

TEST_F(PulseTest, WhatTheDevicePlaysComesBackFromTheSinksMonitor) {
    ClassicAudioSession session(std::make_shared<GrantingSystem>());
    PulseVoiceSettings s = settings(monitor());
    s.sink = sink_;
    PulseVoiceDevice device(16000, false, s, &session);
    device.open(true, false, [](VoiceDeviceEvent) {});
    EXPECT_TRUE(session.active());
    EXPECT_EQ(session.category(), ClassicAudioSession::Category::playAndRecord);
    // The null sink has no ports: it is not the loudspeaker, and nothing is
    // boosted.
    EXPECT_EQ(device.playingOnSpeaker(), std::optional<bool>(false));
    EXPECT_FALSE(device.boostWanted());

    const std::vector<std::int16_t> probe = sweep(8000);
    std::vector<std::int16_t> heard;
    // A quarter second of silence first, so that the probe plays once the
    // stream runs steadily.
    constexpr std::size_t lead = 4000;
    std::size_t next = 0;
    const auto until = std::chrono::steady_clock::now() + patience;
    // Keep the 100 ms output buffer full as the server drains it, and collect
    // what the monitor records, until half a second after the probe.
    while (heard.size() < lead + probe.size() + 16000 && std::chrono::steady_clock::now() < until) {
        while (device.output().count() <= 1280) {
            Bytes frame(640, 0);
            for (std::size_t i = 0; i < 320; ++i) {
                const std::int16_t v = next >= lead && next - lead < probe.size() ? probe[next - lead] : 0;
                ++next;
                frame[2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF);
                frame[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
            }
            EXPECT_TRUE(device.play(frame));
        }
        while (auto captured = device.capturedFrame()) {
            for (std::size_t i = 0; i < 320; ++i) {
                heard.push_back(static_cast<std::int16_t>(
                    static_cast<std::uint16_t>((*captured)[2 * i] | ((*captured)[2 * i + 1] << 8))));
            }
        }
        // Paces the feeding of a real-time stream; nothing waits on it.
        std::this_thread::sleep_for(2ms);
    }
    device.close();
    EXPECT_FALSE(session.active());
    ASSERT_GE(heard.size(), probe.size());
    // Piece by piece: a buffer the playback thread once found busy plays a
    // request of silence instead (it never waits for the lock), which on a
    // loaded machine may cut into a piece or two.
    int matched = 0;
    for (std::size_t at = 0; at < probe.size(); at += 1000) {
        const std::vector<std::int16_t> piece(probe.begin() + static_cast<std::ptrdiff_t>(at),
                                              probe.begin() + static_cast<std::ptrdiff_t>(at + 1000));
        if (bestCorrelation(piece, heard) > 0.9) ++matched;
    }
    EXPECT_GE(matched, 6) << "of 8 pieces of the probe";
}

// The server's sink questions, until the test says hold: from then on each
// question is kept unanswered, as a slow server would, and the test sees
// whether it was cancelled.
class HeldSinkQuestions final : public detail::PulseSinkQuestions {
public:
    std::unique_ptr<detail::PulseQuestion> ask(pa_context* context, std::uint32_t index, pa_sink_info_cb_t answer,
                                               void* userdata) override {
        std::lock_guard guard(lock_);
        if (!holding_) return server_.ask(context, index, answer, userdata);
        auto cancelled = std::make_shared<bool>(false);
        held_.push_back(cancelled);
        changed_.notify_all();
        return std::make_unique<Held>(lock_, std::move(cancelled));
    }
    void hold() {
        std::lock_guard guard(lock_);
        holding_ = true;
    }
    bool waitForHeld(std::chrono::seconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [this] { return !held_.empty(); });
    }
    // How many held questions are still waiting for their answer.
    int unanswerable() {
        std::lock_guard guard(lock_);
        int running = 0;
        for (const auto& cancelled : held_) running += *cancelled ? 0 : 1;
        return running;
    }

private:
    class Held final : public detail::PulseQuestion {
    public:
        Held(std::mutex& lock, std::shared_ptr<bool> cancelled) : lock_(lock), cancelled_(std::move(cancelled)) {}
        void cancel() override {
            std::lock_guard guard(lock_);
            *cancelled_ = true;
        }

    private:
        std::mutex& lock_;
        std::shared_ptr<bool> cancelled_;
    };

    detail::PulseServerSinkQuestions server_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool holding_ = false;
    std::vector<std::shared_ptr<bool>> held_;
};

// The playback moved to another sink: the device asks about the new sink
// without waiting. A close before the answer cancels the question, so the
// answer, which would update the route from the closed device's state,
// never comes.
TEST_F(PulseTest, ASinkQuestionStillOpenAtCloseIsCancelled) {
    testing::PulseControl control(server_);
    const std::uint32_t other = control.loadModule("module-null-sink", "sink_name=qelaside");
    ClassicAudioSession session(std::make_shared<GrantingSystem>());
    auto questions = std::make_shared<HeldSinkQuestions>();
    PulseVoiceSettings s = settings();
    s.sink = sink_;
    s.sinkQuestions = questions;
    {
        PulseVoiceDevice device(16000, false, s, &session);
        device.open(false, false, [](VoiceDeviceEvent) {});
        questions->hold();
        const std::vector<std::uint32_t> playbacks = control.playbacks();
        ASSERT_EQ(playbacks.size(), 1u);
        ASSERT_TRUE(control.movePlayback(playbacks[0], "qelaside"));
        ASSERT_TRUE(questions->waitForHeld(patience));
        EXPECT_EQ(questions->unanswerable(), 1) << "a newer question cancels the one before it";
        device.close();
        EXPECT_EQ(questions->unanswerable(), 0) << "a late answer would run on the closed device";
    }
    control.unloadModule(other);
}

// A loudspeaker switch asks the server several things; a server that stops
// answering holds it for one timeout in all, not one per question.
TEST_F(PulseTest, ALoudspeakerSwitchTakesOneTimeoutInAll) {
    ClassicAudioSession session(std::make_shared<GrantingSystem>());
    auto questions = std::make_shared<HeldSinkQuestions>();
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    auto step = std::make_shared<std::chrono::milliseconds>(0);
    PulseVoiceSettings s = settings();
    s.sink = sink_;
    s.sinkQuestions = questions;
    s.timeout = 10s;
    // From the switch on, each reading of the clock is a whole timeout later.
    s.clock = [now, step] {
        const auto read = *now;
        *now += *step;
        return read;
    };
    PulseVoiceDevice device(1600, false, s, &session);
    device.open(false, false, [](VoiceDeviceEvent) {});
    questions->hold();
    *step = s.timeout;
    const auto began = std::chrono::steady_clock::now();
    device.setSpeaker(true);
    EXPECT_LT(std::chrono::steady_clock::now() - began, s.timeout) << "each question waited a timeout of its own";
    device.close();
}

// The server's sink questions, answered late: until the test lets them
// through, each question is asked of the server again and again and its
// answers are kept back, as a slow server would keep an opening waiting
// while the rest of the server goes on.
class LateSinkQuestions final : public detail::PulseSinkQuestions {
public:
    std::unique_ptr<detail::PulseQuestion> ask(pa_context* context, std::uint32_t index, pa_sink_info_cb_t answer,
                                               void* userdata) override {
        auto question = std::make_unique<Late>(*this, context, index, answer, userdata);
        question->again();
        std::lock_guard guard(lock_);
        ++asked_;
        changed_.notify_all();
        return question;
    }
    bool waitForAsked(std::chrono::seconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [this] { return asked_ > 0; });
    }
    void letThrough() { through_ = true; }

private:
    // Touched with the loop locked, or from its callbacks.
    class Late final : public detail::PulseQuestion {
    public:
        Late(LateSinkQuestions& owner, pa_context* context, std::uint32_t index, pa_sink_info_cb_t answer,
             void* userdata)
            : owner_(owner), context_(context), index_(index), answer_(answer), userdata_(userdata) {}
        ~Late() override { drop(); }
        Late(const Late&) = delete;
        Late& operator=(const Late&) = delete;

        void again() {
            drop();
            operation_ = owner_.through_ ? pa_context_get_sink_info_by_index(context_, index_, answer_, userdata_)
                                         : pa_context_get_sink_info_by_index(context_, index_, &Late::onKept, this);
        }
        void cancel() override { drop(); }

    private:
        static void onKept(pa_context*, const pa_sink_info*, int eol, void* userdata) {
            if (eol != 0) static_cast<Late*>(userdata)->again();
        }
        void drop() {
            if (operation_ == nullptr) return;
            if (pa_operation_get_state(operation_) == PA_OPERATION_RUNNING) pa_operation_cancel(operation_);
            pa_operation_unref(operation_);
            operation_ = nullptr;
        }

        LateSinkQuestions& owner_;
        pa_context* context_;
        std::uint32_t index_;
        pa_sink_info_cb_t answer_;
        void* userdata_;
        pa_operation* operation_ = nullptr;
    };

    std::atomic<bool> through_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    int asked_ = 0;
};

// While the sink has not answered, more than the capture buffer holds goes
// by on the server: none of it may count against the note, which starts
// when the device is open and is recorded whole.
TEST_F(PulseTest, ASinkAnsweringLateLeavesTheNoteWhole) {
    auto questions = std::make_shared<LateSinkQuestions>();
    PulseVoiceSettings s = settings(monitor());
    s.sinkQuestions = questions;
    s.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(patience);
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    asio::thread_pool lane(1);
    auto recorder = pulseRecorder(io, lane, s);
    std::promise<ClassicNoteRecorder::End> ended;
    auto end = [&](ClassicNoteRecorder::End e) { ended.set_value(e); };
    auto started = asio::co_spawn(io, recorder->start(8000, {}, end), asio::use_future);
    ASSERT_TRUE(questions->waitForAsked(patience));
    // A second and a half of the server's time, longer than the buffer's.
    play(testing::Wave{16000, 1, testing::tone(24000, 440, 16000, 8000)});
    questions->letThrough();
    EXPECT_NO_THROW(started.get());
    auto endedFuture = ended.get_future();
    const bool over = endedFuture.wait_for(patience) == std::future_status::ready;
    EXPECT_TRUE(over);
    if (over) {
        EXPECT_EQ(endedFuture.get(), ClassicNoteRecorder::End::limit);
    }
    std::vector<Bytes> pieces;
    EXPECT_NO_THROW(pieces = asio::co_spawn(io, recorder->finish(), asio::use_future).get()) << "a hole in the note";
    lane.join();
    work.reset();
    runner.join();
    std::size_t bytes = 0;
    for (const Bytes& piece : pieces) bytes += piece.size();
    EXPECT_EQ(bytes, 16000u);
    ClassicNoteRecorder::wipe(pieces);
}

// A capture stream the server ends before the device is open reports
// nothing to anyone: the opening fails rather than hand over a device that
// records nothing.
TEST_F(PulseTest, ACaptureStreamLostWhileOpeningFailsTheOpening) {
    auto questions = std::make_shared<LateSinkQuestions>();
    PulseVoiceSettings s = settings(monitor());
    s.sinkQuestions = questions;
    s.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(patience);
    PulseVoiceDevice device(1600, false, s);
    auto opening = std::async(std::launch::async, [&device] { device.open(true, false, [](VoiceDeviceEvent) {}); });
    ASSERT_TRUE(questions->waitForAsked(patience));
    {
        testing::PulseControl control(server_);
        const std::vector<std::uint32_t> recordings = control.recordings();
        ASSERT_EQ(recordings.size(), 1u);
        ASSERT_TRUE(control.killRecording(recordings[0]));
    }
    questions->letThrough();
    EXPECT_THROW(opening.get(), ClassicVoiceError);
    device.close();
}

TEST_F(PulseTest, SessionNoticesBecomeDeviceEventsByTheirReason) {
    using Kind = ClassicAudioNotice::Kind;
    using Reason = ClassicAudioNotice::RouteReason;
    struct Case {
        const char* name;
        ClassicAudioNotice notice;
        std::optional<VoiceDeviceEvent> event;
    };
    const Case cases[] = {
        {"interruption began", {Kind::interruptionBegan, false, Reason::unknown}, VoiceDeviceEvent::interrupted},
        {"interruption ended, resume", {Kind::interruptionEnded, true, Reason::unknown}, VoiceDeviceEvent::resume},
        {"interruption ended, no resume", {Kind::interruptionEnded, false, Reason::unknown},
         VoiceDeviceEvent::unavailable},
        {"server reset", {Kind::mediaServicesReset, false, Reason::unknown}, VoiceDeviceEvent::reset},
        {"loudspeaker chosen", {Kind::routeChange, false, Reason::override}, VoiceDeviceEvent::routeChanged},
        {"headphones out", {Kind::routeChange, false, Reason::oldDeviceUnavailable}, VoiceDeviceEvent::routeChanged},
        {"no route for the category", {Kind::routeChange, false, Reason::noSuitableRouteForCategory}, std::nullopt},
        {"unknown reason", {Kind::routeChange, false, Reason::unknown}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicAudioSession session(std::make_shared<GrantingSystem>());
        PulseVoiceDevice device(1600, false, settings(monitor()), &session);
        std::vector<VoiceDeviceEvent> seen;
        device.open(true, false, [&seen](VoiceDeviceEvent e) { seen.push_back(e); });
        seen.clear();
        session.post(c.notice);
        device.close();
        // Posted on this thread: the event, if any, has been handled.
        if (c.event) {
            EXPECT_EQ(seen, std::vector<VoiceDeviceEvent>{*c.event});
        } else {
            EXPECT_TRUE(seen.empty());
        }
        // After close nothing reaches the handler.
        session.post(c.notice);
        EXPECT_EQ(seen.size(), c.event ? 1u : 0u);
    }
}

TEST_F(PulseTest, AYieldingDeviceLeavesASessionAnotherUserHasTaken) {
    struct Case {
        const char* name;
        bool yields;
        bool takenOver;
        bool activeAfter;
    };
    const Case cases[] = {
        {"yielding, taken over", true, true, true},
        {"yielding, untouched", true, false, false},
        {"not yielding, taken over", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicAudioSession session(std::make_shared<GrantingSystem>());
        PulseVoiceDevice device(1600, c.yields, settings(monitor()), &session);
        device.open(true, false, [](VoiceDeviceEvent) {});
        if (c.takenOver) session.setCategory(ClassicAudioSession::Category::playback, ClassicAudioSession::Mode::standard, 0);
        device.close();
        EXPECT_EQ(session.active(), c.activeAfter);
    }
}

// A source without dynamic latency, as a tone generator is: it grants 2 s
// where 20 ms were asked for and sends them at once.
class SineSourceTest : public PulseTest {
protected:
    void SetUp() override {
        PulseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        control_.emplace(server_);
        module_ = control_->loadModule("module-sine-source", "source_name=qelsine frequency=440");
    }
    void TearDown() override {
        if (control_) control_->unloadModule(module_);
    }

    std::optional<testing::PulseControl> control_;
    std::uint32_t module_ = 0;
};

TEST_F(SineSourceTest, AVoiceNoteKeepsWhatTheSourceSentInItsBursts) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    asio::thread_pool lane(1);
    auto recorder = pulseRecorder(io, lane, settings("qelsine"));
    std::mutex lock;
    std::condition_variable changed;
    std::int64_t frames = 0;
    std::optional<ClassicNoteRecorder::End> ended;
    auto report = [&](ClassicNoteRecorder::Progress p) {
        std::lock_guard guard(lock);
        frames = p.frames;
        changed.notify_all();
    };
    auto end = [&](ClassicNoteRecorder::End e) {
        std::lock_guard guard(lock);
        ended = e;
        changed.notify_all();
    };
    const auto began = std::chrono::steady_clock::now();
    asio::co_spawn(io, recorder->start(16000 * 60, report, end), asio::use_future).get();
    {
        // Four seconds of sound, however the source sends them.
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, patience, [&] { return frames >= 4 * 16000 || ended; }));
        EXPECT_FALSE(ended) << "the recording ended by itself";
    }
    std::vector<Bytes> pieces = asio::co_spawn(io, recorder->finish(), asio::use_future).get();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    lane.join();
    work.reset();
    runner.join();
    std::size_t kept = 0;
    for (const Bytes& piece : pieces) kept += piece.size() / 2;
    ClassicNoteRecorder::wipe(pieces);
    EXPECT_GE(static_cast<double>(kept), 0.9 * 16000 * elapsed.count())
        << kept << " samples in " << elapsed.count() << " s";
}

// A source whose fragments are longer than the owners wait for a sample
// would look like a microphone that went silent: the device says so at once.
TEST_F(SineSourceTest, ASourceSendingLongerThanTheOwnersWaitIsRefused) {
    PulseVoiceSettings s = settings("qelsine");
    s.longestFragment = 16000;
    ClassicAudioSession session(std::make_shared<GrantingSystem>());
    PulseVoiceDevice device(1600, false, s, &session);
    try {
        device.open(true, false, [](VoiceDeviceEvent) {});
        ADD_FAILURE() << "opened";
    } catch (const ClassicVoiceError& error) {
        EXPECT_EQ(error, ClassicVoiceError::audio(PA_ERR_TOOLARGE));
    }
    EXPECT_FALSE(session.active()) << "the failed opening kept the session";
    device.close();
}

TEST_F(SineSourceTest, ACallCarriesNearlyEveryFrameOfTheMicrophone) {
    const Bytes id(16, 1), callerShare(32, 2), calleeShare(32, 3);
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    asio::thread_pool lane(1);
    // The call's engine as the app makes it, its device's work on `lane`.
    auto media = ClassicVoiceMedia::make(io.get_executor(), id, callerShare, calleeShare, true, settings("qelsine"));
    media->setAside([&lane](std::function<void()> piece) { asio::post(lane, std::move(piece)); });
    ClassicVoicePackets peer(id, callerShare, calleeShare, false);
    // For each tick from the first frame with sound on, whether its packet
    // carried sound.
    constexpr std::size_t ticks = 250;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> heard;
    auto send = [&](Bytes packet) -> asio::awaitable<void> {
        const auto opened = peer.open(packet);
        const bool sound = opened && std::any_of(opened->frame.begin(), opened->frame.end(),
                                                 [](std::uint8_t b) { return b != 0; });
        std::lock_guard guard(lock);
        if ((sound || !heard.empty()) && heard.size() < ticks) heard.push_back(sound);
        changed.notify_all();
        co_return;
    };
    bool failed = false;
    asio::co_spawn(io, media->startAside(true, send, [&] { failed = true; }), asio::use_future).get();
    std::vector<bool> seen;
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, patience, [&] { return heard.size() >= ticks; }));
        seen = heard;
    }
    media->close();
    lane.join();
    work.reset();
    runner.join();
    EXPECT_FALSE(failed);
    ASSERT_EQ(seen.size(), ticks);
    const auto frames = std::count(seen.begin(), seen.end(), true);
    EXPECT_GE(frames * 50, static_cast<std::ptrdiff_t>(45 * ticks)) << frames << " frames in " << ticks << " ticks";
}

// Run last: the server is gone afterwards.
TEST_F(PulseTest, ServerLostReportsUnavailableOnce) {
    Events events;
    PulseVoiceDevice device(16000, true, settings(monitor()));
    device.open(true, false, [&events](VoiceDeviceEvent e) { events.add(e); });
    {
        testing::PulseControl control(server_);
        control.stopServer();
    }
    ASSERT_TRUE(events.waitFor(1));
    device.close();
    EXPECT_EQ(events.list(), (std::vector<VoiceDeviceEvent>{VoiceDeviceEvent::unavailable}));
}

}  // namespace
}  // namespace qel
