/*
 * Checks, measures, writes and converts voice-note WAV files. located walks the RIFF chunks to the
 * PCM, and info, voiceSeconds and speechBody build on the offset and counts it has checked, so
 * they need no bounds tests of their own. speechBody resamples to 16 kHz mono, through the
 * meanOf16 templates when the input is 16-bit at 16, 32 or 48 kHz and through a general loop
 * otherwise. wav joins recorded pieces behind the same 44-byte header that speechBody writes.
 * Faults in a file leave as Failure, which speechBody turns into ClassicTranscriptProblem.
 */
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"
#include "QELWire/Secret.h"

#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace qel::ClassicVoiceNote {

namespace {

using Code = Failure::Code;

// Little-endian reads inside the bytes of one file; none outside them.
class Reader {
public:
    explicit Reader(ByteView bytes) : bytes_(bytes) {}
    std::int64_t count() const { return static_cast<std::int64_t>(bytes_.size()); }
    std::optional<std::uint32_t> u16(std::int64_t at) const {
        if (at < 0 || at + 2 > count()) return std::nullopt;
        const std::uint8_t* p = bytes_.data() + at;
        return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    }
    std::optional<std::uint32_t> u32(std::int64_t at) const {
        if (at < 0 || at + 4 > count()) return std::nullopt;
        const std::uint8_t* p = bytes_.data() + at;
        // Widening before the shift matters for the top byte: 0x80 or more shifted left by 24 as
        // an int would run into the sign bit.
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    bool is(std::int64_t at, std::string_view tag) const {
        const auto size = static_cast<std::int64_t>(tag.size());
        // The bounds are tested before memcmp, so a tag that would run past the end compares as
        // absent instead of reading outside the file.
        return at >= 0 && at + size <= count() && std::memcmp(bytes_.data() + at, tag.data(), tag.size()) == 0;
    }

private:
    ByteView bytes_;
};

// Fields as stored in the fmt chunk, not yet judged; located checks their ranges and turns bits
// into bytes.
struct Format {
    std::int64_t channels;
    std::int64_t rate;
    std::int64_t bits;
};

constexpr std::array<std::uint8_t, 16> pcmSubformat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

[[noreturn]] void fail(Code code) { throw Failure(code); }

// Turns a read past the end into notWave, so the parsing code can use the value directly.
std::uint32_t need(std::optional<std::uint32_t> value) {
    if (!value) fail(Code::notWave);
    return *value;
}

Format readFormat(const Reader& reader, std::int64_t at, std::int64_t size, std::int64_t end) {
    // The fields read below reach up to byte 15 of the chunk, hence the minimum of 16.
    if (size < 16 || at + size > end) fail(Code::notWave);
    const std::uint32_t tag = need(reader.u16(at));
    const Format format{need(reader.u16(at + 2)), need(reader.u32(at + 4)), need(reader.u16(at + 14))};
    if (tag == 1) return format;
    // The second accepted form names its encoding by 16 bytes at offset 24, so the chunk must hold
    // 24 + 16 = 40 bytes before they are compared.
    if (tag == 0xFFFE && size >= 40 &&
        reader.is(at + 24, std::string_view(reinterpret_cast<const char*>(pcmSubformat.data()), pcmSubformat.size())))
        return format;
    fail(Code::notWave);
}

void putU16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The 44-byte header of a 16 kHz mono 16-bit file with `samples` frames.
void writeSpeechHeader(Bytes& body, std::uint64_t samples) {
    // The body must already hold at least 44 bytes, since they are overwritten in place.
    std::uint8_t* h = body.data();
    // The size fields are 32-bit, so 2 * samples has to fit; both callers cap samples at 4800000,
    // which gives 9600000.
    const auto pcm = static_cast<std::uint32_t>(2 * samples);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 8000 samples are 16000 PCM bytes, so 16036
    // is stored for a file of 16044.
    putU32(h + 4, 36 + pcm);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putU32(h + 16, 16);
    putU16(h + 20, 1);
    putU16(h + 22, 1);
    putU32(h + 24, 16000);
    putU32(h + 28, 32000);
    putU16(h + 32, 2);
    putU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putU32(h + 40, pcm);
}

// A 16-bit note whose rate is `K` times the body's: each body sample is the
// mean of K frames (each frame the mean of its channels, halves rounded
// down), the sum divided rounding down. The mean of 16-bit values stays
// within 16 bits.
template <int Channels, int K>
void meanOf16(const std::uint8_t* pcm, std::int64_t n, std::uint8_t* out) {
    for (std::int64_t i = 0; i < n; ++i) {
        // One output sample consumes K frames of Channels 2-byte samples: for stereo at 48 kHz
        // that is 2 * 2 * 3 = 12 bytes.
        const std::uint8_t* p = pcm + i * (2 * Channels * K);
        std::int32_t sum = 0;
        for (int f = 0; f < K; ++f) {
            std::int16_t s[Channels];
            // Copying instead of casting the pointer keeps the read valid when the PCM is not
            // aligned for 16-bit access.
            std::memcpy(s, p + 2 * Channels * f, sizeof s);
            std::int32_t v = s[0];
            if constexpr (Channels == 2) v = (v + s[1]) >> 1;
            sum += v;
        }
        // Integer division rounds toward zero, so negative sums are negated and rounded up first:
        // -5 over 2 gives -((5 + 1) / 2) = -3, where plain division would give -2.
        const std::int32_t value = K == 1 ? sum : sum >= 0 ? sum / K : -((-sum + K - 1) / K);
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        out[2 * i] = static_cast<std::uint8_t>(bits);
        out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
}

template <int Channels>
bool meanOf16(const std::uint8_t* pcm, std::int64_t n, std::int64_t k, std::uint8_t* out) {
    // Turns the run-time ratio into a template argument, so the compiler sees fixed loop counts.
    // False means nothing was written and the caller must convert another way.
    switch (k) {
    case 1: meanOf16<Channels, 1>(pcm, n, out); return true;
    case 2: meanOf16<Channels, 2>(pcm, n, out); return true;
    case 3: meanOf16<Channels, 3>(pcm, n, out); return true;
    default: return false;
    }
}

}  // namespace

// The messages are string literals, so the pointer stays valid after the exception is gone.
const char* Failure::text() const noexcept {
    switch (code_) {
    case Code::notWave: return "Файл не является поддерживаемым PCM WAV";
    case Code::channels: return "Поддерживается только моно или стерео WAV";
    case Code::width: return "Поддерживается только 8/16-битный PCM WAV";
    case Code::rate: return "Частота WAV вне 8–48 кГц";
    case Code::damaged: return "WAV повреждён или обрезан";
    case Code::tooLong: return "WAV длиннее 15 минут";
    case Code::tooShort: return "Слишком короткая запись";
    }
    return "Файл не является поддерживаемым PCM WAV";
}

Located located(ByteView file) {
    const Reader reader(file);
    if (!reader.is(0, "RIFF")) fail(Code::notWave);
    const std::int64_t riff = need(reader.u32(4));
    if (!reader.is(8, "WAVE")) fail(Code::notWave);
    // The RIFF size does not count the first 8 bytes. Taking the smaller value ignores bytes after
    // the RIFF part and keeps the walk inside a file shorter than it claims.
    const std::int64_t end = std::min(riff + 8, reader.count());
    if (end < 20 || reader.count() < 20) fail(Code::notWave);

    std::optional<Format> format;
    std::int64_t data = 0, dataSize = 0;
    // At the top of each round p + 8 <= end holds, first through the 20-byte minimum above and
    // then through the test at the bottom. Every step moves at least 8 bytes forward, so the walk
    // ends.
    for (std::int64_t p = 12;;) {
        const std::int64_t size = need(reader.u32(p + 4));
        const std::int64_t d = p + 8;
        if (reader.is(p, "fmt ")) {
            // The format must come before the data, because the walk stops at the first data
            // chunk; a repeated fmt chunk replaces the earlier one.
            format = readFormat(reader, d, size, end);
        } else if (reader.is(p, "data")) {
            data = d;
            dataSize = size;
            break;
        }
        // Chunks are padded to an even length that their size field does not count: a size of 5
        // moves 6 bytes past the chunk header.
        p = d + size + (size & 1);
        if (p + 8 > end || p + 8 > reader.count()) fail(Code::notWave);
    }
    if (!format) fail(Code::notWave);
    if (format->channels != 1 && format->channels != 2) fail(Code::channels);
    if (format->bits != 8 && format->bits != 16) fail(Code::width);
    if (format->rate < 8000 || format->rate > 48000) fail(Code::rate);
    const std::int64_t frame = format->channels * (format->bits / 8);
    if (dataSize < frame) fail(Code::damaged);
    // A partial frame at the end is dropped: 10 bytes of 4-byte stereo frames count as 2 frames.
    const std::int64_t frames = dataSize / frame;
    // The claimed frames are compared with the bytes really present after the data header, which
    // is what lets speechBody index the PCM freely.
    if (reader.count() - data < frames * frame) fail(Code::damaged);
    // 900 seconds at the file's own rate, exactly 15 minutes still being accepted.
    if (frames > format->rate * 900) fail(Code::tooLong);
    return {Info{format->channels, format->rate, format->bits / 8, frames}, static_cast<std::size_t>(data)};
}

Info info(ByteView file) { return located(file).info; }

// Only the joined length has to be even, so a sample may be split across two pieces. The pieces
// are taken as ready PCM and copied unchanged in list order.
Bytes wav(const std::vector<Bytes>& pieces) {
    if (pieces.empty()) fail(Code::tooShort);
    std::uint64_t total = 0;
    for (const Bytes& piece : pieces) total += piece.size();
    if (total % 2 != 0 || total / 2 > static_cast<std::uint64_t>(maxFrames)) fail(Code::damaged);
    if (total / 2 < static_cast<std::uint64_t>(minFrames)) fail(Code::tooShort);
    Bytes out(headerSize);
    // Reserving the final size first means the inserts below do not reallocate and leave further
    // copies of the audio behind.
    out.reserve(headerSize + total);
    writeSpeechHeader(out, total / 2);
    for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

std::string name(std::chrono::system_clock::time_point at, std::string_view timeZone) {
    const icu::UnicodeString zone = icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(),
                                                                                  static_cast<int32_t>(timeZone.size())));
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(zone.getBuffer(), zone.length(), "en_US", UCAL_GREGORIAN, &status);
    // These zeros stand when the calendar cannot be opened, and the name then reads
    // 00000000-000000 after its prefix.
    int fields[6] = {0, 0, 0, 0, 0, 0};
    if (U_SUCCESS(status) && calendar != nullptr) {
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
        ucal_setMillis(calendar, static_cast<UDate>(millis), &status);
        const UCalendarDateFields which[6] = {UCAL_YEAR, UCAL_MONTH, UCAL_DATE,
                                              UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND};
        for (int i = 0; i < 6; ++i) {
            // Each field gets its own copy of the status, so one failed read becomes 0 without
            // spoiling the fields after it.
            UErrorCode one = status;
            const int32_t value = ucal_get(calendar, which[i], &one);
            fields[i] = U_SUCCESS(one) ? value : 0;
        }
        // ICU counts months from 0.
        fields[1] += 1;
    }
    if (calendar != nullptr) ucal_close(calendar);
    const auto two = [](int value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    return "Голосовое-" + std::to_string(fields[0]) + two(fields[1]) + two(fields[2]) + "-" + two(fields[3]) +
           two(fields[4]) + two(fields[5]) + ".wav";
}

double voiceSeconds(ByteView file) {
    // Structural faults and the 15-minute limit are raised in here, before the stricter checks on
    // the sent form.
    const Located found = located(file);
    const Info& format = found.info;
    if (format.channels != 1 || format.rate != sampleRate || format.width != 2) throw Failure(Failure::Code::notWave);
    if (format.frames < minFrames) throw Failure(Failure::Code::tooShort);
    if (format.frames > maxFrames) throw Failure(Failure::Code::tooLong);
    // Tenths of a second are frames / 1600; a remainder of exactly half goes to the even tenth.
    std::int64_t tenths = format.frames / 1600;
    const std::int64_t rest = format.frames % 1600;
    // Worked in integers to keep ties exact: 8800 frames are 5 tenths with 800 left, a tie on an
    // odd tenth, so 0.6; 10400 are 6 tenths with 800 left and stay at 0.6.
    if (rest * 2 > 1600 || (rest * 2 == 1600 && tenths % 2 == 1)) ++tenths;
    return static_cast<double>(tenths) / 10.0;
}

void wipe(std::vector<Bytes>& pieces) {
    // Wiping has to come before clear(), after which the pieces' memory can no longer be reached.
    for (Bytes& piece : pieces) Secret::wipe(piece);
    pieces.clear();
}

Bytes speechBody(ByteView file) {
    using Reason = ClassicTranscriptProblem::Reason;
    // The largest body is 44 + 2 * 16000 * 300 = 9600044 bytes, a full 300 seconds with its
    // header.
    constexpr std::int64_t target = 16000, limit = 300, maxBody = 9600044;
    Located where;
    try {
        where = located(file);
    } catch (const Failure& failure) {
        throw ClassicTranscriptProblem(failure.code() == Code::tooLong ? Reason::tooLong : Reason::notVoice, false);
    }
    const std::int64_t channels = where.info.channels, inRate = where.info.rate, width = where.info.width;
    const std::int64_t frames = where.info.frames;
    // Compared by multiplication so that no fraction is lost: at 8000 Hz, 2400000 frames pass and
    // one more fails.
    if (inRate * limit < frames) throw ClassicTranscriptProblem(Reason::tooLong, false);
    const bool whole = inRate % target == 0;
    const std::int64_t k = inRate / target;
    // The length rounds down, dropping an incomplete group at the end: 48000 Hz with 8 frames
    // gives 2 samples. At 8000 Hz the count doubles. Two frames at 48000 Hz give 0, which is
    // refused below.
    const std::int64_t n = inRate == target ? frames : whole ? frames / k : frames * target / inRate;
    if (n < 1) throw ClassicTranscriptProblem(Reason::notVoice, false);
    if (n > target * limit) throw ClassicTranscriptProblem(Reason::tooLong, false);
    if (static_cast<std::int64_t>(headerSize) + 2 * n > maxBody) throw ClassicTranscriptProblem(Reason::tooLarge, false);

    const std::uint8_t* pcm = file.data() + where.offset;
    const std::int64_t stride = channels * width;
    const auto sample = [width](const std::uint8_t* p) -> std::int32_t {
        // 8-bit WAV samples are unsigned with silence at 128: 128 becomes 0, 0 becomes -32768 and
        // 255 becomes 32512.
        if (width == 1) return static_cast<std::int32_t>(p[0]) * 256 - 32768;
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    };
    const auto frame = [&](std::int64_t j) -> std::int32_t {
        const std::uint8_t* p = pcm + j * stride;
        if (channels == 1) return sample(p);
        // The shift rounds down for negative sums too, matching meanOf16, so both paths mix stereo
        // alike.
        return (sample(p) + sample(p + width)) >> 1;
    };
    // The mean of count frames from index from, rounded down; count must be at least 1 and the
    // range must stay within frames.
    const auto mean = [&](std::int64_t from, std::int64_t count) -> std::int64_t {
        std::int64_t sum = 0;
        for (std::int64_t j = from; j < from + count; ++j) sum += frame(j);
        return sum >= 0 ? sum / count : -((-sum + count - 1) / count);
    };

    Bytes body(headerSize + static_cast<std::size_t>(2 * n), 0);
    const double r = static_cast<double>(inRate) / static_cast<double>(target);
    std::uint8_t* out = body.data() + headerSize;
    // The usual notes, 16-bit at a whole multiple of the body's rate, in
    // one tight pass.
    if (whole && width == 2 &&
        (channels == 1 ? meanOf16<1>(pcm, n, k, out) : channels == 2 && meanOf16<2>(pcm, n, k, out))) {
        writeSpeechHeader(body, static_cast<std::uint64_t>(n));
        return body;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t value;
        if (inRate == target) {
            value = frame(i);
        } else if (whole) {
            value = mean(i * k, k);
        } else {
            // The position is computed afresh from i rather than by adding r repeatedly, so
            // rounding errors do not build up over a long note.
            const double t = r * static_cast<double>(i);
            const auto truncated = static_cast<std::int64_t>(t);
            const std::int64_t j = std::min(frames - 1, truncated);
            if (r >= 1) {
                // Between whole ratios the window is the ratio rounded down: 44100 Hz gives r =
                // 2.75625 and m = 2, so output 1 starts at 2.75625 and averages frames 2 and 3.
                // The end is cut at frames, and j <= frames - 1 leaves at least one.
                const std::int64_t m = std::max<std::int64_t>(1, static_cast<std::int64_t>(r));
                value = mean(j, std::min(j + m, frames) - j);
            } else {
                const std::int64_t a = frame(j);
                // The last frame has no successor and is interpolated with itself. At 8000 Hz
                // output 1 lies at 0.5, halfway between frames 0 and 1.
                const std::int64_t b = truncated < frames - 1 ? frame(j + 1) : a;
                value = static_cast<std::int64_t>(
                    std::nearbyint((t - static_cast<double>(j)) * static_cast<double>(b - a) + static_cast<double>(a)));
            }
        }
        value = std::clamp<std::int64_t>(value, -32768, 32767);
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        out[2 * i] = static_cast<std::uint8_t>(bits);
        out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    writeSpeechHeader(body, static_cast<std::uint64_t>(n));
    return body;
}

}  // namespace qel::ClassicVoiceNote
