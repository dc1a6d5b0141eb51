/*
 * Checks that the recorder overwrites recorded sound before its memory is freed. Each test starts
 * a FreedMemoryWatch on a byte pattern, records a wave made of that pattern through a file-backed
 * device and a hand-driven clock, ends the recording in its own way, and expects the watch to have
 * found no copy. The first test frees an unwiped copy on purpose, which shows that a count of zero
 * elsewhere means something.
 */
#include "FreedMemory.h"
#include "ManualClock.h"
#include "WaveFileVoiceDevice.h"

#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace qel {
namespace {

using testing::FreedMemoryWatch;
using testing::ManualClock;
using testing::WaveFileVoiceDevice;
using testing::runReady;

// Sixteen bytes that appear nowhere but in the recording, repeated so every
// 20 ms block holds them whole.
constexpr std::string_view pattern = "QELvoiceSample16";

std::vector<std::int16_t> patterned(std::size_t count) {
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Two pattern bytes make one sample, low byte first, so the stored samples read as the
        // text again. Sample 0 is 'Q' | 'E' << 8 = 0x4551, and sample 9 starts at 18 % 16 = 2. The
        // pattern's even length keeps at + 1 in range.
        const std::size_t at = (2 * i) % pattern.size();
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(
            static_cast<std::uint8_t>(pattern[at]) | (static_cast<std::uint8_t>(pattern[at + 1]) << 8)));
    }
    return out;
}

// The recording's own copies (file, device) live as long as the fixture, so
// only what the recorder gives back is watched.
class NoteRecorderWipeTest : public ::testing::Test {
protected:
    // A recording still running ends with the recorder, once its strand
    // runs the cancellation of the clock.
    void TearDown() override {
        recorder.reset();
        io.restart();
        io.poll();
    }
    std::shared_ptr<ClassicNoteRecorder> makeRecorder() {
        ClassicNoteRecorder::MakeDevice make = [this]() -> std::shared_ptr<VoiceDevice> {
            auto device = std::make_shared<WaveFileVoiceDevice>(file, ClassicNoteRecorder::captureSamples);
            devices.push_back(device);
            return device;
        };
        return ClassicNoteRecorder::make(io.get_executor(), std::move(make), clock);
    }
    void start(std::int64_t limit) {
        runReady(io, recorder->start(limit, [this](ClassicNoteRecorder::Progress) { ++reports; },
                                   [this](ClassicNoteRecorder::End) { ++ends; }));
    }
    void ticks(int count, std::size_t samples) {
        for (int i = 0; i < count; ++i) {
            devices.back()->deliver(samples);
            clock->advance(ClassicNoteRecorder::tickNanoseconds);
            // A poll that runs out of work leaves the context stopped, and a stopped context runs
            // no handlers until it is restarted.
            io.restart();
            io.poll();
        }
    }

    Bytes file = testing::waveOf(patterned(80000));
    asio::io_context io;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::shared_ptr<WaveFileVoiceDevice>> devices;
    // Declared after file, io, clock and devices because makeRecorder uses io and clock during
    // construction and its lambda reaches the others.
    std::shared_ptr<ClassicNoteRecorder> recorder = makeRecorder();
    int reports = 0;
    int ends = 0;
};

TEST_F(NoteRecorderWipeTest, TheWatchSeesAnUnwipedRecording) {
    FreedMemoryWatch watch(pattern);
    {
        // The inner scope frees the bytes while the watch is still running.
        Bytes plain = testing::bytesOf(patterned(320));
    }
    EXPECT_GE(watch.stop(), 1u);
}

TEST_F(NoteRecorderWipeTest, ARecorderReleasedWhileRecordingWipesItsPieces) {
    FreedMemoryWatch watch(pattern);
    start(1'000'000);
    // One full piece and part of the next.
    ticks(60, 320);
    recorder.reset();
    io.restart();
    io.poll();
    EXPECT_EQ(watch.stop(), 0u);
    EXPECT_FALSE(devices.back()->isOpen());
    EXPECT_EQ(clock->sleeping(), 0u);
}

TEST_F(NoteRecorderWipeTest, CancelAfterAStopZeroesEveryPieceWithTheShorterLast) {
    FreedMemoryWatch watch(pattern);
    start(16000 + 1000);
    // The limit of 17000 falls in tick 54 (53 * 320 = 16960), so the recorder has stopped by
    // itself before the cancel and holds pieces of 16000 and 1000 samples.
    ticks(60, 320);
    ASSERT_EQ(ends, 1);
    runReady(io, recorder->cancel());
    EXPECT_EQ(watch.stop(), 0u);
}

TEST_F(NoteRecorderWipeTest, WipeZeroesThePiecesFinishHandsOver) {
    FreedMemoryWatch watch(pattern);
    start(1'000'000);
    // 55 * 320 = 17600 samples make one piece of 16000 and one of 1600.
    ticks(55, 320);
    std::vector<Bytes> pieces = runReady(io, recorder->finish());
    ASSERT_EQ(pieces.size(), 2u);
    ClassicNoteRecorder::wipe(pieces);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(watch.stop(), 0u);
}

}  // namespace
}  // namespace qel
