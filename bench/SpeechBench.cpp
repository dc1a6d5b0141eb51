// The speech host's answers and the transcription body.
//
// speech_reader/qel: a 16 MiB answer read in 64 KiB pieces, once with a
// Content-Length and once in 16 KiB chunks, by the answer reader.
// speech_reader/raw: the same pieces of both streams copied into one buffer.
//
// speech_body/qel: the transcription body of a 300-second 48 kHz stereo
// 16-bit note (mixed, resampled to 16 kHz, written with its header).
// speech_body/raw: one pass over the note's samples, summing them.
#include "QELClassicAccount/Speech/ClassicSpeechReader.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// Serves as the body size of both streams, as the reader's first argument and as the size the
// result is checked against.
constexpr std::size_t answerSize = 16u << 20;
constexpr std::size_t readSize = 64u << 10;

qel::Bytes lengthAnswer() {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " + std::to_string(answerSize) + "\r\n\r\n";
    qel::Bytes out = qel::bytesOf(head);
    out.resize(out.size() + answerSize, 0x5A);
    return out;
}

// Splits the body into 1,024 chunks, each with six bytes of size line before it and two bytes of
// line end after it.
qel::Bytes chunkedAnswer() {
    qel::Bytes out = qel::bytesOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    constexpr std::size_t chunk = 16u << 10;
    // The chunk size in hexadecimal: 0x4000 is 16,384. It has to change together with chunk, and
    // answerSize must stay a multiple of chunk.
    const qel::Bytes size = qel::bytesOf("4000\r\n");
    for (std::size_t at = 0; at < answerSize; at += chunk) {
        out.insert(out.end(), size.begin(), size.end());
        out.resize(out.size() + chunk, 0xA5);
        out.push_back('\r');
        out.push_back('\n');
    }
    // A chunk of size zero and an empty line end the body.
    const qel::Bytes end = qel::bytesOf("0\r\n\r\n");
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// Builds both streams on the first call and hands out references afterwards. Index 0 is the
// Content-Length stream, any other the chunked one.
const qel::Bytes& streams(int which) {
    static const qel::Bytes length = lengthAnswer();
    static const qel::Bytes chunked = chunkedAnswer();
    return which == 0 ? length : chunked;
}

void speechReaderQel(benchmark::State& state) {
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            const qel::Bytes& stream = streams(which);
            // A fresh reader for each stream, since it carries its progress from one piece to the
            // next.
            qel::ClassicSpeechReader reader(answerSize, 8);
            std::optional<qel::ClassicSpeechAnswer> answer;
            for (std::size_t at = 0; at < stream.size() && !answer; at += readSize) {
                const std::size_t count = std::min(readSize, stream.size() - at);
                // The flag is true only for the piece that reaches the end of the stream. The
                // chunked stream has 16,785,460 bytes, so that is the 257th piece, with 8,244
                // bytes.
                answer = reader.feed(qel::ByteView(stream.data() + at, count), at + count == stream.size());
            }
            // Comparing the size shows that the chunk framing was removed and no body byte lost;
            // otherwise the run is reported as an error.
            if (!answer || answer->body.size() != answerSize) state.SkipWithError("answer not read");
            benchmark::DoNotOptimize(answer);
        }
    }
}

void speechReaderRaw(benchmark::State& state) {
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            const qel::Bytes& stream = streams(which);
            qel::Bytes copy;
            for (std::size_t at = 0; at < stream.size(); at += readSize) {
                const std::size_t count = std::min(readSize, stream.size() - at);
                // Copies heads and chunk framing too, without interpreting them. Nothing is
                // reserved, so the time includes the buffer's growth.
                copy.insert(copy.end(), stream.data() + at, stream.data() + at + count);
            }
            benchmark::DoNotOptimize(copy);
        }
    }
}

const qel::Bytes& note() {
    static const qel::Bytes file = [] {
        // A frame is two 16-bit samples, so 14,400,000 frames make 57,600,000 bytes, which fits
        // the 32-bit size fields.
        constexpr std::uint32_t rate = 48000, frames = rate * 300, data = frames * 4;
        qel::Bytes out = qel::bytesOf("RIFF");
        // Writes the lowest byte first, as WAV requires: 48000 in four bytes becomes 80 BB 00 00.
        const auto put = [&out](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        };
        // The RIFF size leaves out its own first eight bytes, so the 44-byte header counts as 36.
        put(36 + data, 4);
        const qel::Bytes format = qel::bytesOf("WAVEfmt ");
        out.insert(out.end(), format.begin(), format.end());
        // The format block: 16 bytes long, PCM, two channels, the rate, 192,000 bytes a second,
        // four bytes a frame, 16 bits a sample.
        put(16, 4);
        put(1, 2);
        put(2, 2);
        put(rate, 4);
        put(rate * 4, 4);
        put(4, 2);
        put(16, 2);
        const qel::Bytes tag = qel::bytesOf("data");
        out.insert(out.end(), tag.begin(), tag.end());
        put(data, 4);
        // The product wraps at 32 bits and its upper half becomes the sample, so i = 1 gives
        // 0x9E37. The signal varies strongly yet is the same in each run.
        for (std::uint32_t i = 0; i < frames * 2; ++i) put(static_cast<std::uint16_t>(i * 2654435761u >> 16), 2);
        return out;
    }();
    return file;
}

void speechBodyQel(benchmark::State& state) {
    const qel::Bytes& file = note();
    for (auto _ : state) {
        qel::Bytes body = qel::ClassicVoiceNote::speechBody(file);
        // Expects a 44-byte header and 300 seconds of mono 16-bit sound at 16 kHz, 9,600,044 bytes
        // in all.
        if (body.size() != 44 + 2 * 16000 * 300) state.SkipWithError("wrong body");
        benchmark::DoNotOptimize(body);
    }
}

void speechBodyRaw(benchmark::State& state) {
    const qel::Bytes& file = note();
    for (auto _ : state) {
        // 64 bits, because 28,800,000 samples of up to 32,768 in magnitude could overflow 32.
        std::int64_t sum = 0;
        // Starts behind the 44-byte header that note() writes. The cast to a signed type restores
        // negative samples: FF FF becomes -1, not 65,535.
        for (std::size_t at = 44; at + 1 < file.size(); at += 2)
            sum += static_cast<std::int16_t>(static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8)));
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(speechReaderQel)->Name("speech_reader/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(speechReaderRaw)->Name("speech_reader/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(speechBodyQel)->Name("speech_body/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(speechBodyRaw)->Name("speech_body/raw")->Unit(benchmark::kMillisecond);
