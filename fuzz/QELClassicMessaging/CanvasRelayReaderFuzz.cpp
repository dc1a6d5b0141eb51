// The relay's stream: the answer line, then frames, read from the same
// bytes once in one chunk and once cut into small chunks at places the
// first input byte picks. Properties: only the canvas's refusals and the
// strict reader's are thrown, and both cuts give the same line, the same
// frames and the same ending.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasFrames.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using qel::Bytes;
using qel::ByteView;

namespace {

struct Ended {};

struct Reading {
    std::optional<qel::StrictJSONObject> line;
    std::vector<std::pair<std::uint8_t, Bytes>> frames;
    std::string ending;
    friend bool operator==(const Reading&, const Reading&) = default;
};

std::string describe(const qel::CanvasError& e) { return "canvas " + std::to_string(static_cast<int>(e.code())); }

Reading read(const std::vector<Bytes>& chunks) {
    Reading out;
    qel::CanvasReadBuffer buffer;
    std::size_t next = 0;
    auto fill = [&] {
        if (next == chunks.size()) throw Ended{};
        buffer.push(chunks[next++]);
    };
    auto take = [&](std::size_t count) {
        for (;;) {
            if (std::optional<Bytes> got = buffer.take(count)) return *got;
            fill();
        }
    };
    try {
        for (;;) {
            if ((out.line = buffer.line())) break;
            fill();
        }
        for (;;) {
            const Bytes six = take(qel::CanvasFrames::inHeader);
            const qel::CanvasFrames::Header header = qel::CanvasFrames::header(six, 8, 1);
            out.frames.emplace_back(header.slot, take(header.length));
        }
    } catch (const Ended&) {
        out.ending = "end";
    } catch (const qel::CanvasError& e) {
        out.ending = describe(e);
    } catch (const qel::GreetingError&) {
        out.ending = "json";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Kept below what two chunks may hold, so the buffer's bound, which
    // depends on the cut, is never reached.
    const std::size_t length = std::min<std::size_t>(size - 1, 60000);
    const ByteView stream(data + 1, length);
    std::vector<Bytes> whole;
    if (!stream.empty()) whole.emplace_back(stream.begin(), stream.end());
    std::vector<Bytes> cut;
    std::uint32_t state = data[0] * 2654435761u + 1;
    for (std::size_t at = 0; at < stream.size();) {
        state = state * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(stream.size() - at, 1 + (state >> 16) % 97);
        cut.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + piece));
        at += piece;
    }
    const Reading a = read(whole);
    const Reading b = read(cut);
    QEL_FUZZ_CHECK(a == b);
    for (const auto& frame : a.frames) QEL_FUZZ_CHECK(frame.second.size() <= qel::CanvasFrames::maxBody);
    return 0;
}
