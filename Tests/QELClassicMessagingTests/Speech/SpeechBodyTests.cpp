/*
 * Builds WAV files in memory, passes them through note::speechBody and compares what comes back
 * with expected samples or an expected failure reason. wave() writes the input, and body()
 * converts it, checks the new header through note::located and returns samples or reason in one
 * variant, so a single table can hold both outcomes. The expected output is mono, 16-bit, 16 kHz
 * whatever the input was. Exact rounding is pinned by short hand-computed files, and the wider mix
 * of rates, widths and channel counts by comparison with a sine tone.
 */
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

namespace qel {
namespace {

namespace note = ClassicVoiceNote;
using Reason = ClassicTranscriptProblem::Reason;

// The cast keeps the low eight bits of each shift, so the lowest byte goes out first: 16000
// (0x3E80) in four bytes becomes 80 3E 00 00.
void putLE(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A PCM WAV file of interleaved samples: 16-bit signed, or 8-bit where each
// sample is given as its unsigned byte.
Bytes wave(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, const std::vector<int>& samples) {
    const std::uint32_t width = bits / 8;
    const auto data = static_cast<std::uint32_t>(samples.size() * width);
    Bytes out = bytesOf("RIFF");
    // The RIFF size counts what follows its own field: 4 for WAVE, 24 for the fmt chunk, 8 for the
    // data header, then the data and its pad. Three 16-bit samples give 36 + 6 = 42 in a file of
    // 50 bytes.
    putLE(out, 36 + data + (data & 1), 4);
    for (const char c : std::string_view("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    putLE(out, 16, 4);
    putLE(out, 1, 2);
    putLE(out, channels, 2);
    putLE(out, rate, 4);
    // Bytes per second, then bytes per frame: 48 kHz stereo at 16 bits gives 192000 and 4.
    putLE(out, rate * channels * width, 4);
    putLE(out, channels * width, 2);
    putLE(out, bits, 2);
    for (const char c : std::string_view("data")) out.push_back(static_cast<std::uint8_t>(c));
    putLE(out, data, 4);
    // Going through int16_t and uint16_t turns -1 into FF FF. At 8 bits only the low byte is
    // written, so 0x80 and 255 pass unchanged.
    for (const int s : samples) putLE(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(s)), static_cast<int>(width));
    // RIFF chunks are padded to an even length. The data size above leaves the pad out, while the
    // RIFF size includes it.
    if (data & 1) out.push_back(0);
    return out;
}

using Built = std::variant<std::vector<int>, Reason>;

// The samples of a body after checking its header, or the failure.
Built body(const Bytes& file) {
    try {
        const Bytes out = note::speechBody(file);
        const note::Located read = note::located(out);
        // The frame count must agree with the real size of the output: two bytes a frame after the
        // 44 header bytes. These checks are EXPECT because the ASSERT macros return void and can't
        // be used in a function with a result.
        EXPECT_EQ(read.info, (note::Info{1, 16000, 2, static_cast<std::int64_t>((out.size() - 44) / 2)}));
        EXPECT_EQ(read.offset, 44u);
        std::vector<int> samples;
        // The bytes are joined as unsigned and only then read as signed, so FF FF gives -1 and not
        // 65535.
        for (std::size_t at = 44; at + 1 < out.size(); at += 2)
            samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(out[at] | (out[at + 1] << 8))));
        return samples;
    } catch (const ClassicTranscriptProblem& problem) {
        // Every failure caught here must also say that nothing was sent.
        EXPECT_FALSE(problem.sent());
        return problem.reason();
    }
}

// Channels are mixed first and frames averaged second, rounding down each time. In the first case
// the pairs (-1,0), (3,4), (10,11) mix to -1, 3, 10 with mean 4, and 100, 200, -7 give 293 / 3, so
// 97. At 44.1 kHz output i starts at frame i * 2.75625 cut to 0, 2, 5, and the pairs there average
// to 50, 250, 550.
TEST(SpeechBody, KnownAnswers) {
    Bytes cut = wave(1, 16000, 16, {1, 2, 3});
    // Leaves 46 of 50 bytes: the header still announces three samples but only one is there.
    cut.resize(cut.size() - 4);
    struct Case {
        const char* name;
        Bytes file;
        Built expected;
    };
    // At 8 kHz the midpoint of 100 and 201 is 150.5, which goes to the even 150. An 8-bit sample b
    // becomes (b - 128) * 256, so 255 gives 32512. A single 48 kHz frame is a third of an output
    // sample, which leaves nothing to send and counts as notVoice.
    const std::vector<Case> cases = {
        {"48 kHz stereo: floor mean of three mixed frames",
         wave(2, 48000, 16, {-1, 0, 3, 4, 10, 11, 100, 100, 200, 201, -7, -7}), std::vector<int>{(-1 + 3 + 10) / 3, 97}},
        {"32 kHz: floor mean of two", wave(1, 32000, 16, {-3, 0, 5, 6, 32767, 32767}), std::vector<int>{-2, 5, 32767}},
        {"48 kHz stereo: a negative mean rounds down, not towards zero",
         wave(2, 48000, 16, {-1, 0, 0, 0, 0, 0, -32768, -32768, -32768, -32767, -32767, -32768}),
         std::vector<int>{-1, -32768}},
        {"48 kHz mono: the top stays in range", wave(1, 48000, 16, {32767, 32767, 32767, -5, 0, 0}),
         std::vector<int>{32767, -2}},
        {"32 kHz stereo: mixed halves round down", wave(2, 32000, 16, {-3, 0, 1, 0, 7, 8, 9, 9}),
         std::vector<int>{-1, 8}},
        {"16 kHz stereo, one frame each", wave(2, 16000, 16, {5, 6, -5, -6, 32767, 32767}),
         std::vector<int>{5, -6, 32767}},
        {"44.1 kHz: two frames from the truncated position",
         wave(1, 44100, 16, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900}), std::vector<int>{50, 250, 550}},
        {"22.05 kHz: one frame each",
         wave(1, 22050, 16, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900}),
         std::vector<int>{0, 100, 200, 400, 500, 600, 800}},
        {"8 kHz: midpoints, ties to even, the last frame repeated",
         wave(1, 8000, 16, {0, 100, 201}), std::vector<int>{0, 50, 100, 150, 201, 201}},
        {"8-bit silence", wave(1, 16000, 8, {0x80, 0x80, 0x80}), std::vector<int>{0, 0, 0}},
        {"8-bit extremes", wave(1, 16000, 8, {0, 255}), std::vector<int>{-32768, 32512}},
        {"stereo pair of -1 and 0", wave(2, 16000, 16, {-1, 0, -32768, -32768}), std::vector<int>{-1, -32768}},
        {"one frame at 48 kHz", wave(1, 48000, 16, {5}), Reason::notVoice},
        {"damaged", cut, Reason::notVoice},
        {"not a WAV", bytesOf("no wave here, only words"), Reason::notVoice},
        {"24-bit", wave(1, 16000, 24, {}), Reason::notVoice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Variants are equal only if they hold the same alternative, so a reason can't pass for
        // samples.
        EXPECT_EQ(body(c.file), c.expected);
    }
}

// The two pieces form one note that already has the target format, so the conversion must return
// it byte for byte. Their byte patterns differ, which would expose a lost or swapped piece.
TEST(SpeechBody, AWrittenNoteComesBackAsItIs) {
    std::vector<Bytes> pieces = {Bytes(16000), Bytes(6002)};
    for (std::size_t i = 0; i < pieces[0].size(); ++i) pieces[0][i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < pieces[1].size(); ++i) pieces[1][i] = static_cast<std::uint8_t>(i * 13 + 1);
    const Bytes file = note::wav(pieces);
    EXPECT_EQ(note::speechBody(file), file);
}

TEST(SpeechBody, LengthLimits) {
    // 300 s pass at any rate; a frame more is too long, as is anything past 15 minutes.
    const auto silent = [](std::uint32_t rate, std::size_t frames) {
        // 0x80 is the midpoint of unsigned 8-bit audio, and one byte a frame keeps these long
        // inputs small.
        return wave(1, rate, 8, std::vector<int>(frames, 0x80));
    };
    const Built fits = body(silent(8000, 8000 * 300));
    ASSERT_TRUE(std::holds_alternative<std::vector<int>>(fits));
    // The 8 kHz input doubles: 2,400,000 frames become 4,800,000 samples.
    EXPECT_EQ(std::get<std::vector<int>>(fits).size(), 16000u * 300);
    EXPECT_EQ(body(silent(8000, 8000 * 300 + 1)), Built(Reason::tooLong));
    EXPECT_EQ(body(silent(16000, 16000 * 600)), Built(Reason::tooLong));
    EXPECT_EQ(body(silent(8000, 8000 * 900 + 1)), Built(Reason::tooLong));
}

// A tone recorded at other rates, widths and channel counts comes out close to
// the same tone sampled at 16 kHz.
TEST(SpeechBody, ConvertedSpeechFollowsTheSignal) {
    // With the channel offset the peak is 12800, well inside 16 bits. As 8-bit values the tone
    // runs from 78 to 178, so the clamp below doesn't distort it.
    constexpr double frequency = 200, amplitude = 12000, seconds = 0.25;
    const auto tone = [&](double t) { return amplitude * std::sin(2 * std::numbers::pi * frequency * t); };
    for (const std::uint32_t rate : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
        for (const std::uint32_t channels : {1u, 2u}) {
            for (const std::uint32_t bits : {8u, 16u}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels, " +
                             std::to_string(bits) + " bits");
                const auto frames = static_cast<std::size_t>(rate * seconds);
                std::vector<int> samples;
                for (std::size_t j = 0; j < frames; ++j) {
                    const double value = tone(static_cast<double>(j) / rate);
                    for (std::uint32_t c = 0; c < channels; ++c) {
                        // The channels sit apart by a fixed offset that the mix cancels.
                        const double offset = channels == 2 ? (c == 0 ? 800.0 : -800.0) : 0.0;
                        const int pcm = static_cast<int>(std::lround(value + offset));
                        samples.push_back(bits == 8 ? std::clamp((pcm + 32768) / 256, 0, 255) : pcm);
                    }
                }
                const Built built = body(wave(channels, rate, bits, samples));
                ASSERT_TRUE(std::holds_alternative<std::vector<int>>(built));
                const std::vector<int>& out = std::get<std::vector<int>>(built);
                // Whole multiples of 16 kHz are divided down (12000 frames at 48 kHz give 4000),
                // and other rates scale with truncation: 2756 frames at 11025 Hz give 3999.
                const std::size_t expected = rate == 16000 ? frames
                                             : rate % 16000 == 0 ? frames / (rate / 16000)
                                                                 : frames * 16000 / rate;
                ASSERT_EQ(out.size(), expected);
                double worst = 0;
                // The last frame repeats the last input instead of reaching past it.
                for (std::size_t i = 0; i + 1 < out.size(); ++i) {
                    const double want = tone(static_cast<double>(i) / 16000);
                    worst = std::max(worst, std::abs(out[i] - want));
                }
                // The bound covers timing shift plus 8-bit rounding. The tone climbs at most about
                // 15.1 million units a second, so reading up to one 22.05 kHz frame early costs
                // under 690, and an 8-bit step adds less than 256.
                EXPECT_LT(worst, 1000) << "worst error " << worst;
            }
        }
    }
}

}  // namespace
}  // namespace qel
