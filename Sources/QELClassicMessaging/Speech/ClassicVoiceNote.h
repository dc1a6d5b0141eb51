#pragma once

#include "QELWire/Bytes.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The rules of voice-note files: every note written here is a 16 kHz mono
// signed 16-bit little-endian PCM WAV; a note read may be 8-48 kHz, mono or
// stereo, 8- or 16-bit PCM, at most 15 minutes. All counts are 64-bit.
namespace ClassicVoiceNote {

inline constexpr std::string_view kind = "voice";
inline constexpr std::int64_t sampleRate = 16000;
inline constexpr std::int64_t minFrames = 8000;
inline constexpr std::int64_t maxFrames = 4800000;
inline constexpr std::size_t headerSize = 44;

// Why a file or a set of pieces is not a usable note; text() is the user text.
class Failure : public std::exception {
public:
    enum class Code { notWave, channels, width, rate, damaged, tooLong, tooShort };
    explicit Failure(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* text() const noexcept;
    const char* what() const noexcept override { return text(); }
    friend bool operator==(const Failure& a, const Failure& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

struct Info {
    std::int64_t channels = 0;
    std::int64_t rate = 0;
    // Bytes per sample, 1 or 2.
    std::int64_t width = 0;
    // Whole frames in the data chunk.
    std::int64_t frames = 0;

    double seconds() const { return static_cast<double>(frames) / static_cast<double>(rate); }
    friend bool operator==(const Info&, const Info&) = default;
};

struct Located {
    Info info;
    // Where the first PCM byte is.
    std::size_t offset = 0;
    friend bool operator==(const Located&, const Located&) = default;
};

// Checks a file and finds its PCM; reads only chunk headers and the format.
Located located(ByteView file);
Info info(ByteView file);

// One note from recorded 16 kHz mono pieces: tooShort with no pieces or under
// minFrames, damaged for an odd byte count or over maxFrames.
Bytes wav(const std::vector<Bytes>& pieces);

// "Голосовое-YYYYMMDD-HHMMSS.wav" of the instant in the named time zone (an
// identifier such as "Europe/Moscow"; an unknown one reads as UTC).
std::string name(std::chrono::system_clock::time_point at, std::string_view timeZone);

// The "seconds" of a file sent as a voice note: it must be a 16 kHz mono
// 16-bit WAV (notWave otherwise; the reader's own failures pass unchanged)
// of 8000 to 4800000 frames (tooShort, tooLong); frames / 16000 to the
// nearest tenth, ties to even.
double voiceSeconds(ByteView file);

// Zeroes every piece in place and empties the list.
void wipe(std::vector<Bytes>& pieces);

// The transcription body of an accepted note: 16 kHz mono 16-bit, at most
// 300 s. Fails with ClassicTranscriptProblem (not sent): tooLong, notVoice or
// tooLarge.
Bytes speechBody(ByteView file);

}  // namespace ClassicVoiceNote

}  // namespace qel
