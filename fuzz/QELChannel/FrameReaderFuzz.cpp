// Cuts server bytes into frames (header lines and "blob" bodies) twice: in
// one piece and in pieces whose sizes the input chooses. The frames and the
// error must be the same, every line must fit the limit, and the frames with
// their line feeds must spell the bytes consumed.

#include "QELChannel/Frames.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Frame {
    qel::Bytes line;
    std::optional<qel::Bytes> body;
    bool operator==(const Frame&) const = default;
};

struct Outcome {
    std::vector<Frame> frames;
    std::optional<qel::ChannelError::Code> error;
    std::size_t consumed = 0;
};

// Feeds `data` in the given piece sizes; a body larger than 1 MiB stops the run.
Outcome cut(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& pieces) {
    Outcome out;
    qel::FrameReader reader;
    std::optional<std::int64_t> bodyLength;
    qel::Bytes pendingLine;
    std::size_t at = 0;
    std::size_t piece = 0;
    while (at < size && !out.error) {
        const std::size_t n = std::min(size - at, pieces.empty() ? size : std::max<std::size_t>(1, pieces[piece++ % pieces.size()]));
        reader.append(qel::ByteView(data + at, n));
        at += n;
        try {
            for (;;) {
                if (bodyLength) {
                    if (reader.size() < static_cast<std::size_t>(*bodyLength)) break;
                    out.frames.push_back({pendingLine, reader.takeBody(static_cast<std::size_t>(*bodyLength))});
                    out.consumed += pendingLine.size() + 1 + static_cast<std::size_t>(*bodyLength);
                    bodyLength.reset();
                    continue;
                }
                auto line = reader.line();
                if (!line) break;
                if (line->size() > qel::FrameLimits::maxLine) std::abort();
                qel::FrameHeader header(*line);
                if (header.kind == qel::FrameHeader::Kind::reply && header.id < 1) std::abort();
                if (header.kind == qel::FrameHeader::Kind::event && header.name.empty()) std::abort();
                if (header.blob && *header.blob > (1 << 20)) throw qel::ChannelError(qel::ChannelError::Code::tooLarge);
                if (header.blob) {
                    pendingLine = *line;
                    bodyLength = header.blob;
                } else {
                    out.frames.push_back({*line, std::nullopt});
                    out.consumed += line->size() + 1;
                }
            }
        } catch (const qel::ChannelError& e) {
            out.error = e.code();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte chooses how many piece sizes follow.
    const std::size_t count = std::min<std::size_t>(data[0] % 8, size - 1);
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < count; ++i) pieces.push_back(data[1 + i]);
    const std::uint8_t* bytes = data + 1 + count;
    const std::size_t length = size - 1 - count;

    const Outcome whole = cut(bytes, length, {});
    const Outcome split = cut(bytes, length, pieces);
    if (whole.error != split.error) std::abort();
    if (!(whole.frames == split.frames)) std::abort();
    // Without an error, the frames spell the consumed prefix of the input.
    if (!whole.error) {
        qel::Bytes spelled;
        for (const Frame& f : whole.frames) {
            spelled.insert(spelled.end(), f.line.begin(), f.line.end());
            spelled.push_back('\n');
            if (f.body) spelled.insert(spelled.end(), f.body->begin(), f.body->end());
        }
        if (spelled.size() != whole.consumed || !std::equal(spelled.begin(), spelled.end(), bytes)) std::abort();
    }
    return 0;
}
