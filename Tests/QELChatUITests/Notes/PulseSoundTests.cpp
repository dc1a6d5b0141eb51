// The sound output through a private PulseAudio server with a null sink: a
// three-second tone played at 1.5× is recorded back from the sink's monitor
// and must be audible for about two seconds of samples, not three.
#include "QELChatUI/Audio/ClassicSoundPlayer.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

constexpr int monitorRate = 16000;

Bytes tone(double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * 16000);
    Bytes pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000));
        pcm[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
        pcm[2 * i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
    }
    return ClassicVoiceNote::wav({pcm});
}

// Loading a sound (on the caller's thread, the main one in the app) only
// reads where its samples lie: they become floats a block at a time while
// it plays, never all at once. A five-minute note would take 19 MB of floats.
TEST(PulseSound, LoadingALongNoteTurnsNothingIntoFloats) {
    const Bytes file = tone(300);
    // In use: the heap's and what large blocks the allocator mapped apart.
    const auto inUse = [] {
        const struct mallinfo2 info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = inUse();
    std::unique_ptr<ClassicSoundPlayer> player = makePulseSoundOutput("", "")->make(Secret(file));
    const std::size_t after = inUse();
    EXPECT_NEAR(player->duration(), 300.0, 1e-9);
    // The player keeps its own copy of the file, and little beside it.
    EXPECT_LT(after - std::min(after, before), file.size() + (1u << 20));
}

TEST(PulseSound, APlayedNoteAtOneAndAHalfIsTwoThirdsAsLong) {
    if (std::getenv("QEL_TEST_PULSE_MISSING") != nullptr) GTEST_SKIP() << "pulseaudio is not installed";
    const char* server = std::getenv("QEL_TEST_PULSE_SERVER");
    const char* sink = std::getenv("QEL_TEST_PULSE_SINK");
    ASSERT_TRUE(server != nullptr && sink != nullptr) << "run through run-pulse-tests.sh";

    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = monitorRate;
    sampleFormat.channels = 1;
    int error = 0;
    const std::string monitor = std::string(sink) + ".monitor";
    pa_simple* recorder =
        pa_simple_new(server, "qel-test", PA_STREAM_RECORD, monitor.c_str(), "monitor", &sampleFormat, nullptr, nullptr, &error);
    ASSERT_NE(recorder, nullptr) << pa_strerror(error);
    std::atomic<bool> recording{true};
    std::vector<std::int16_t> heard;
    std::thread reading([&] {
        std::vector<std::int16_t> block(320);
        while (recording) {
            if (pa_simple_read(recorder, block.data(), block.size() * 2, &error) < 0) return;
            heard.insert(heard.end(), block.begin(), block.end());
        }
    });

    std::shared_ptr<ClassicSoundOutput> output = makePulseSoundOutput(server, sink);
    Bytes file = tone(3);
    std::unique_ptr<ClassicSoundPlayer> player = output->make(Secret(file));
    EXPECT_NEAR(player->duration(), 3.0, 1e-9);
    player->setRate(1.5f);
    ASSERT_TRUE(player->play());
    // Real sound takes real time: wait for the output to finish, with a bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player->playing() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(player->playing());
    EXPECT_NEAR(player->currentTime(), 3.0, 0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recording = false;
    reading.join();
    pa_simple_free(recorder);

    std::size_t loud = 0;
    for (const std::int16_t sample : heard) {
        if (std::abs(static_cast<int>(sample)) > 1000) ++loud;
    }
    // A 440 Hz sine is above the threshold for about 92% of its samples.
    const double seconds = static_cast<double>(loud) / 0.92 / monitorRate;
    EXPECT_GT(seconds, 1.7) << "heard " << heard.size() << " samples";
    EXPECT_LT(seconds, 2.3);
}

}  // namespace
}  // namespace qel
