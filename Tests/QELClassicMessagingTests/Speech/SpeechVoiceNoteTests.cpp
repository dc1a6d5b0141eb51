/*
 * Builds small WAV files byte by byte and checks what ClassicVoiceNote reads from them, refuses,
 * or writes itself. The helpers nest: fmt and chunk make chunks, riff wraps them in a file, and
 * wave is the usual fmt-plus-data pair. The tables of cases pair such files with either an
 * expected result or a failure code, and thrown failures are turned into values so that both kinds
 * compare with one EXPECT_EQ. The later tests cover the duration of a voice attachment, the
 * joining of recorded pieces into a file, the file's name in a time zone and the failure texts.
 */
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qel {
namespace {

namespace note = ClassicVoiceNote;
using Code = note::Failure::Code;
using Reason = ClassicTranscriptProblem::Reason;

// Writes the low `bytes` bytes of the value, least significant first, and silently drops higher
// ones: 16000 (0x3E80) in two bytes becomes 80 3E.
void putLE(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One chunk; `declared` overrides the size written in its header.
Bytes chunk(std::string_view id, const Bytes& contents, std::optional<std::uint32_t> declared = std::nullopt) {
    // The pad byte depends on the real contents, not on `declared`, and isn't counted in the size:
    // three bytes of LIST declare 3 but take 8 + 3 + 1 = 12 bytes in the file.
    Bytes out = bytesOf(id);
    putLE(out, declared ? *declared : contents.size(), 4);
    out.insert(out.end(), contents.begin(), contents.end());
    if (contents.size() % 2 == 1) out.push_back(0);
    return out;
}

const Bytes pcmGuid = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The defaults give a plain 16-byte PCM format chunk. Byte rate and frame size are derived from
// the other arguments, so they agree with them: 16000 Hz mono 16-bit gives 32000 and 2. With no
// channels both are 0, which lets the test reach the channel check.
Bytes fmt(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t tag = 1,
          std::size_t size = 16, const Bytes& subformat = pcmGuid) {
    Bytes out;
    putLE(out, tag, 2);
    putLE(out, channels, 2);
    putLE(out, rate, 4);
    putLE(out, rate * channels * bits / 8, 4);
    putLE(out, channels * bits / 8, 2);
    putLE(out, bits, 2);
    // Resizing works both ways: 14 cuts off the bits field, 18 adds two zero bytes, and 40 leaves
    // room for the sub-format. The extra bytes before the sub-format stay zero.
    out.resize(size, 0);
    // The 16 bytes of the sub-format fill offsets 24 to 39, so a shorter chunk has no room for
    // them and the copy must be skipped.
    if (size >= 40) std::copy(subformat.begin(), subformat.end(), out.begin() + 24);
    return chunk("fmt ", out);
}

// "RIFF", its size (the real one unless given), "WAVE" and the chunks.
Bytes riff(const std::vector<Bytes>& chunks, std::optional<std::uint32_t> size = std::nullopt) {
    // The chunks are gathered first because the size in front of them must be known. It counts
    // "WAVE" and the chunks but not the first eight bytes: a mono 16-bit file with 4 bytes of data
    // is 48 bytes long and says 40.
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out = bytesOf("RIFF");
    putLE(out, size ? *size : body.size() + 4, 4);
    const Bytes wave = bytesOf("WAVE");
    out.insert(out.end(), wave.begin(), wave.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The samples start at offset 44 here: 12 bytes of RIFF header, 24 of the format chunk and 8 of
// the data header.
Bytes wave(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, const Bytes& pcm) {
    return riff({fmt(channels, rate, bits), chunk("data", pcm)});
}

using Checked = std::variant<note::Located, Code>;

// Catches just note::Failure, so an exception of another type escapes and fails the test instead
// of passing for a refusal.
Checked check(const Bytes& file) {
    try {
        return note::located(file);
    } catch (const note::Failure& failure) {
        return failure.code();
    }
}

// `width` is bytes per sample, not bits, `frames` counts one sample for each channel as one frame,
// and `offset` is where the first sample lies in the file. Stereo 16-bit data of 400 bytes is
// therefore 400 / (2 * 2) = 100 frames.
note::Located found(std::int64_t channels, std::int64_t rate, std::int64_t width, std::int64_t frames,
                    std::size_t offset) {
    return note::Located{note::Info{channels, rate, width, frames}, offset};
}

// The offsets show how chunks are walked: a 12-byte LIST chunk moves the data from 44 to 56, and a
// second format chunk moves it to 68. Some cases break two rules to fix the order of the checks:
// three channels of 24 bits report the channels, not the width.
TEST(SpeechVoiceNote, ChecksFiles) {
    const Bytes second(32000, 0);
    // The data header still promises 100 bytes while 98 are left, so the file is damaged rather
    // than one frame shorter.
    Bytes truncatedTail = wave(1, 16000, 16, Bytes(100, 1));
    truncatedTail.resize(truncatedTail.size() - 2);
    Bytes notRiff = wave(1, 16000, 16, Bytes(4, 0));
    notRiff[3] = 'X';
    // The declared size covers "WAVE" (4) and the format chunk (24) and ends there. The data chunk
    // is present in the bytes but lies outside the RIFF, so it must not be found.
    Bytes shortRiff = riff({fmt(1, 16000, 16), chunk("data", Bytes(4, 0))}, 4 + 24);
    struct Case {
        const char* name;
        Bytes file;
        Checked expected;
    };
    const std::vector<Case> cases = {
        {"mono 8 kHz 8-bit", wave(1, 8000, 8, Bytes(8000, 0x80)), found(1, 8000, 1, 8000, 44)},
        {"stereo 48 kHz", wave(2, 48000, 16, Bytes(400, 0)), found(2, 48000, 2, 100, 44)},
        {"odd LIST chunk skipped with its pad",
         riff({fmt(1, 16000, 16), chunk("LIST", Bytes(3, 'x')), chunk("data", Bytes(4, 0))}), found(1, 16000, 2, 2, 56)},
        {"later fmt replaces the earlier",
         riff({fmt(2, 8000, 8), fmt(1, 22050, 16), chunk("data", Bytes(6, 0))}), found(1, 22050, 2, 3, 68)},
        {"extensible PCM", riff({fmt(1, 16000, 16, 0xFFFE, 40), chunk("data", Bytes(4, 0))}), found(1, 16000, 2, 2, 68)},
        {"extensible other sub-format",
         riff({fmt(1, 16000, 16, 0xFFFE, 40, Bytes(16, 7)), chunk("data", Bytes(4, 0))}), Code::notWave},
        {"extensible of 18 bytes", riff({fmt(1, 16000, 16, 0xFFFE, 18), chunk("data", Bytes(4, 0))}), Code::notWave},
        {"float format", riff({fmt(1, 16000, 32, 3), chunk("data", Bytes(4, 0))}), Code::notWave},
        {"format chunk of 14 bytes", riff({fmt(1, 16000, 16, 1, 14), chunk("data", Bytes(4, 0))}), Code::notWave},
        {"data before fmt", riff({chunk("data", Bytes(4, 0)), fmt(1, 16000, 16)}), Code::notWave},
        {"fmt is the last chunk", riff({chunk("junk", Bytes(4, 0)), fmt(1, 16000, 16)}), Code::notWave},
        {"24-bit stereo", wave(2, 16000, 24, Bytes(12, 0)), Code::width},
        {"3 channels of 24 bits", wave(3, 16000, 24, Bytes(18, 0)), Code::channels},
        {"no channels", wave(0, 16000, 16, Bytes(4, 0)), Code::channels},
        {"7999 Hz", wave(1, 7999, 16, Bytes(4, 0)), Code::rate},
        {"48001 Hz", wave(1, 48001, 16, Bytes(4, 0)), Code::rate},
        {"data longer than the file", riff({fmt(1, 16000, 16), chunk("data", Bytes(4, 0), 6)}), Code::damaged},
        {"last frame cut", truncatedTail, Code::damaged},
        {"empty data", wave(1, 16000, 16, {}), Code::damaged},
        {"half a stereo frame", wave(2, 16000, 16, Bytes(3, 0)), Code::damaged},
        {"odd byte of 16-bit mono ignored", wave(1, 16000, 16, Bytes(5, 0)), found(1, 16000, 2, 2, 44)},
        {"data beyond the RIFF size", shortRiff, Code::notWave},
        {"not RIFF", notRiff, Code::notWave},
        {"too short", riff({}), Code::notWave},
        {"nothing", Bytes{}, Code::notWave},
    };
    // The trace puts the case's name into a failure message, since the line number is the same for
    // the whole table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.file), c.expected);
    }
}

TEST(SpeechVoiceNote, FifteenMinutesAtMost) {
    for (const std::uint32_t rate : {8000u, 48000u}) {
        SCOPED_TRACE(rate);
        // 900 seconds of 8-bit mono take one byte a frame: 7,200,000 bytes at 8000 Hz and
        // 43,200,000 at 48000 Hz. The limit thus follows the duration, not the file's size, and is
        // itself still accepted.
        const std::uint32_t frames = rate * 900;
        // The data is declared but only its end matters: give the file the bytes it claims.
        const Bytes exact = wave(1, rate, 8, Bytes(frames, 0x80));
        EXPECT_EQ(check(exact), Checked(found(1, rate, 1, frames, 44)));
        EXPECT_EQ(check(wave(1, rate, 8, Bytes(frames + 1, 0x80))), Checked(Code::tooLong));
    }
}

// A voice attachment is held to narrower rules than a file in general: 16 kHz, mono, 16 bits, from
// 0.5 to 300 seconds, both ends included. The result is rounded to tenths with ties to even: 10400
// frames are 0.65 s and give 0.6, while 12000 are 0.75 s and give 0.8.
TEST(SpeechVoiceNote, SecondsOfAVoiceAttachment) {
    struct Case {
        const char* name;
        Bytes file;
        std::variant<double, Code> expected;
    };
    const auto mono = [](std::size_t frames) { return wave(1, 16000, 16, Bytes(frames * 2, 1)); };
    const std::vector<Case> cases = {
        {"half a second", mono(8000), 0.5},
        {"one frame short", mono(7999), Code::tooShort},
        {"tie rounds down to even", mono(10400), 0.6},
        {"tie rounds up to even", mono(12000), 0.8},
        {"just over a tie", mono(12001), 0.8},
        {"five minutes", mono(4800000), 300.0},
        {"one frame over", mono(4800001), Code::tooLong},
        {"stereo", wave(2, 16000, 16, Bytes(40000, 1)), Code::notWave},
        {"44.1 kHz", wave(1, 44100, 16, Bytes(40000, 1)), Code::notWave},
        {"8-bit", wave(1, 16000, 8, Bytes(20000, 1)), Code::notWave},
        {"not a WAV", bytesOf("RIFX not at all a wave file, just text here"), Code::notWave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::variant<double, Code> got;
        try {
            got = note::voiceSeconds(c.file);
        } catch (const note::Failure& failure) {
            got = failure.code();
        }
        // The doubles are compared exactly, so the rounded result must be the same double as the
        // literal, not merely close to it.
        EXPECT_EQ(got, c.expected);
    }
}

TEST(SpeechVoiceNote, JoinsPieces) {
    // The byte counter runs on from one piece to the next and wraps at 256, so a byte's value
    // tells its place in the joined audio, and a lost, repeated or swapped piece would show.
    const auto joined = [](const std::vector<std::size_t>& sizes) -> std::variant<Bytes, Code> {
        std::vector<Bytes> pieces;
        std::uint8_t next = 1;
        for (const std::size_t size : sizes) {
            Bytes piece(size);
            for (auto& b : piece) b = next++;
            pieces.push_back(std::move(piece));
        }
        try {
            return note::wav(pieces);
        } catch (const note::Failure& failure) {
            return failure.code();
        }
    };
    EXPECT_EQ(joined({}), (std::variant<Bytes, Code>(Code::tooShort)));
    EXPECT_EQ(joined({15998}), (std::variant<Bytes, Code>(Code::tooShort)));
    // The odd piece is reported as damaged even though the 15999 bytes in all are also below the
    // half-second minimum of 16000.
    EXPECT_EQ(joined({15000, 999}), (std::variant<Bytes, Code>(Code::damaged)));
    // 9600000 bytes are 4800000 samples, exactly five minutes. One sample more is refused as
    // damaged, not as tooLong; the next line checks that the limit itself passes.
    EXPECT_EQ(joined({9600000, 2}), (std::variant<Bytes, Code>(Code::damaged)));
    ASSERT_TRUE(std::holds_alternative<Bytes>(joined({9600000})));

    const auto file = joined({6000, 10000});
    ASSERT_TRUE(std::holds_alternative<Bytes>(file));
    const Bytes& bytes = std::get<Bytes>(file);
    ASSERT_EQ(bytes.size(), 16044u);
    // The data chunk is left empty but declares 16000 bytes, which yields the bare 44-byte header.
    // The RIFF size is given by hand because the samples are absent: 36 + 16000 = 16036.
    Bytes header = riff({fmt(1, 16000, 16), chunk("data", {}, 16000)}, 16036);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 44), header);
    EXPECT_EQ(bytes[44], 1);
    // The first byte of the second piece is number 6001, which wraps to 113. Finding it here shows
    // that the pieces meet with no gap.
    EXPECT_EQ(bytes[44 + 6000], static_cast<std::uint8_t>(6001));
    // Reads the written file back, so the writer and the reader must agree: 16000 bytes are 8000
    // frames, or half a second.
    const note::Located read = note::located(bytes);
    EXPECT_EQ(read, found(1, 16000, 2, 8000, 44));
    EXPECT_DOUBLE_EQ(read.info.seconds(), 0.5);
}

// One instant gives three names, and the date must move with the zone as well as the hour:
// 21:07:09 UTC is already the next day in Moscow (UTC+3) and 16:07:09 in New York (UTC-5 in early
// March).
TEST(SpeechVoiceNote, NamesByTheLocalTime) {
    // 2026-03-05 21:07:09 UTC.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1772744829));
    EXPECT_EQ(note::name(at, "UTC"), "Голосовое-20260305-210709.wav");
    EXPECT_EQ(note::name(at, "Europe/Moscow"), "Голосовое-20260306-000709.wav");
    EXPECT_EQ(note::name(at, "America/New_York"), "Голосовое-20260305-160709.wav");
}

// Failure texts shown to the user.
TEST(SpeechVoiceNote, FailureTexts) {
    const std::vector<std::pair<Code, std::string>> texts = {
        {Code::notWave, "Файл не является поддерживаемым PCM WAV"},
        {Code::channels, "Поддерживается только моно или стерео WAV"},
        {Code::width, "Поддерживается только 8/16-битный PCM WAV"},
        {Code::rate, "Частота WAV вне 8–48 кГц"},
        {Code::damaged, "WAV повреждён или обрезан"},
        {Code::tooLong, "WAV длиннее 15 минут"},
        {Code::tooShort, "Слишком короткая запись"},
    };
    // The texts are compared whole, so a change of wording or punctuation has to be made here too.
    for (const auto& [code, text] : texts) EXPECT_EQ(note::Failure(code).text(), text);
}

}  // namespace
}  // namespace qel
