#include "Speech/SpeechWav.h"

namespace qel::stand {

namespace {

std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

SpeechRecording readRecording(std::string_view file) {
    using Verdict = SpeechRecording::Verdict;
    SpeechRecording result;
    if (file.size() < 12 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE") return result;
    // The RIFF size may not promise more than the file holds.
    if (std::uint64_t{le32(file, 4)} + 8 > file.size()) {
        result.verdict = Verdict::damaged;
        return result;
    }
    const std::uint64_t end = std::uint64_t{le32(file, 4)} + 8;
    bool haveFormat = false;
    std::uint64_t at = 12;
    while (at + 8 <= end) {
        const std::string_view id = file.substr(static_cast<std::size_t>(at), 4);
        const std::uint64_t size = le32(file, static_cast<std::size_t>(at + 4));
        const std::uint64_t start = at + 8;
        if (start + size > end) {
            result.verdict = Verdict::damaged;
            return result;
        }
        if (id == "fmt ") {
            if (size < 16) {
                result.verdict = Verdict::damaged;
                return result;
            }
            const auto s = static_cast<std::size_t>(start);
            const std::uint16_t format = le16(file, s);
            const std::uint16_t channels = le16(file, s + 2);
            const std::uint32_t rate = le32(file, s + 4);
            const std::uint32_t byteRate = le32(file, s + 8);
            const std::uint16_t align = le16(file, s + 12);
            const std::uint16_t bits = le16(file, s + 14);
            if (format != 1 || channels != 1 || rate != SpeechRecording::rate || bits != 16) return result;
            if (byteRate != rate * 2 || align != 2) {
                result.verdict = Verdict::damaged;
                return result;
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || size % 2 != 0) {
                result.verdict = Verdict::damaged;
                return result;
            }
            if (size > static_cast<std::uint64_t>(SpeechRecording::rate * 2 * SpeechRecording::maxSeconds)) {
                result.verdict = Verdict::tooLong;
                return result;
            }
            result.samples.resize(static_cast<std::size_t>(size / 2));
            for (std::size_t i = 0; i < result.samples.size(); ++i) {
                result.samples[i] = static_cast<std::int16_t>(le16(file, static_cast<std::size_t>(start) + 2 * i));
            }
            result.verdict = Verdict::good;
            return result;
        }
        // Chunks are padded to an even size.
        at = start + size + (size % 2);
    }
    result.verdict = Verdict::damaged;
    return result;
}

std::string wavOf(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + data);
    out += "RIFF";
    put32(out, 36 + data);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, data);
    for (const std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace qel::stand
