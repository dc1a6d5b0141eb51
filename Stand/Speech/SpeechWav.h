#pragma once

// The sound files of the speech host: the check of an uploaded recording
// (16 kHz mono 16-bit PCM in a RIFF WAVE file) and the file around the
// samples it speaks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::stand {

struct SpeechRecording {
    enum class Verdict {
        good,
        notVoice,  // not a WAV file of 16 kHz mono 16-bit PCM
        damaged,   // a WAV file whose chunks do not hold together
        tooLong,   // more than maxSeconds of sound
    };
    static constexpr std::int64_t rate = 16000;
    static constexpr std::int64_t maxSeconds = 300;

    Verdict verdict = Verdict::notVoice;
    // The samples of the data chunk (good only).
    std::vector<std::int16_t> samples;
};

// Reads a recording: RIFF and WAVE first (else notVoice), then the chunks in
// order, each inside the file (else damaged); a "fmt " chunk before the
// "data" chunk that says PCM, one channel, 16000 Hz, 16 bits (else
// notVoice); a data chunk of whole samples (else damaged).
SpeechRecording readRecording(std::string_view file);

// A 44-byte-headed PCM WAV file of mono 16-bit samples at `rate`.
std::string wavOf(const std::vector<std::int16_t>& samples, std::uint32_t rate);

}  // namespace qel::stand
