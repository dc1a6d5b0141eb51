/*
 * Writes and reads 16-bit PCM WAV data in memory and makes sine samples to fill it, so that audio
 * tests need no recorded files. waveOf() and readWave() are inverses for the samples, rate and
 * channel count, while bytesOf() gives the same little-endian sample bytes without a header.
 */
#pragma once

#include "QELWire/Bytes.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace qel::testing {

// A canonical PCM WAV of interleaved 16-bit samples.
inline Bytes waveOf(const std::vector<std::int16_t>& samples, std::uint32_t rate = 16000, std::uint16_t channels = 1) {
    Bytes out;
    auto text = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    auto u16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    text("RIFF");
    // 36 is what follows this field besides the samples: 4 for "WAVE", 24 for the fmt chunk and 8
    // for the data header. For 100 samples, data is 200, this field 236 and the file 244 bytes.
    u32(data + 36);
    text("WAVEfmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2u);
    u16(16);
    text("data");
    u32(data);
    for (std::int16_t s : samples) u16(static_cast<std::uint16_t>(s));
    return out;
}

struct Wave {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::vector<std::int16_t> samples;
};

// Reads a 16-bit PCM WAV written by waveOf or any tool: walks the chunks to
// "fmt " and "data". Throws on anything else.
inline Wave readWave(ByteView file) {
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > file.size()) throw std::runtime_error("short wave");
        return static_cast<std::uint32_t>(file[at] | (file[at + 1] << 8));
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t { return u16(at) | (u16(at + 2) << 16); };
    auto is = [&](std::size_t at, std::string_view id) {
        return at + 4 <= file.size() && std::string_view(reinterpret_cast<const char*>(file.data() + at), 4) == id;
    };
    if (!is(0, "RIFF") || !is(8, "WAVE")) throw std::runtime_error("not a wave");
    Wave wave;
    std::optional<std::uint32_t> bits;
    // Starts after the 12-byte RIFF header and stops when no full chunk header is left.
    for (std::size_t p = 12; p + 8 <= file.size();) {
        const std::uint32_t size = u32(p + 4);
        const std::size_t d = p + 8;
        if (is(p, "fmt ")) {
            if (u16(d) != 1) throw std::runtime_error("not PCM");
            wave.channels = static_cast<std::uint16_t>(u16(d + 2));
            wave.rate = u32(d + 4);
            bits = u16(d + 14);
        } else if (is(p, "data")) {
            // `bits` is still empty if no fmt chunk came first, so that order fails here too, as
            // does a data chunk longer than the file.
            if (bits != 16u || d + size > file.size()) throw std::runtime_error("unexpected data");
            // Sized once: the growth of a vector would leave copies behind.
            wave.samples.reserve(size / 2);
            // An odd last byte is dropped: a size of 5 gives 2 samples. The cast restores the
            // sign, so 0xFFFE becomes -2.
            for (std::size_t i = 0; i + 1 < size; i += 2) wave.samples.push_back(static_cast<std::int16_t>(u16(d + i)));
            return wave;
        }
        // Chunks are padded to even length: one of size 5 at 12 puts the next at 26.
        p = d + size + (size & 1);
    }
    throw std::runtime_error("no data");
}

// `count` samples of a sine at `hertz`, sampled at `rate`.
inline std::vector<std::int16_t> tone(std::size_t count, double hertz, std::uint32_t rate, double amplitude) {
    std::vector<std::int16_t> out(count);
    const double step = 2 * 3.14159265358979323846 * hertz / rate;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(step * static_cast<double>(i))));
    }
    return out;
}

// Little-endian bytes of samples, as the recorder's pieces hold them.
inline Bytes bytesOf(const std::vector<std::int16_t>& samples, std::size_t from = 0, std::size_t count = SIZE_MAX) {
    Bytes out;
    // `from` and `count` are in samples, so 2 and 3 give the 6 bytes of samples 2 to 4.
    // Subtracting avoids the overflow that from + count would have with the default count.
    for (std::size_t i = from; i < samples.size() && i - from < count; ++i) {
        const auto v = static_cast<std::uint16_t>(samples[i]);
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

}  // namespace qel::testing
