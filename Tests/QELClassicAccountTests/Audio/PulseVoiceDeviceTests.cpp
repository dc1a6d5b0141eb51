// Runs against the private sound server that run-pulse-tests.sh starts: a
// null sink whose monitor is the only capture source.
#include "AudioTestSupport.h"
#include "PulseControl.h"

#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"
#include "QELClassicAccount/Audio/PulseVoiceDevice.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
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
        {"the loudspeaker", settings(), true, Code::unavailable},
        {"a source the server lacks", settings("qel-no-such-source"), false, Code::unavailable},
        {"no server there", away, false, Code::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PulseVoiceDevice device(1600, c.settings);
        try {
            device.open(true, c.speaker, [](VoiceDeviceEvent) {});
            ADD_FAILURE() << "opened";
        } catch (const ClassicVoiceError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
        device.close();
    }
    PulseVoiceDevice device(1600, settings(monitor()));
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
    auto recorder = ClassicNoteRecorder::make(io.get_executor(), settings(monitor()));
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
        PulseVoiceDevice device(16000, settings(monitor()));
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

// Run last: the server is gone afterwards.
TEST_F(PulseTest, ServerLostReportsUnavailableOnce) {
    Events events;
    PulseVoiceDevice device(16000, settings(monitor()));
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
