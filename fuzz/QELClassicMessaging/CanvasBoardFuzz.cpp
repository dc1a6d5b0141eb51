// Board operations: the input is lines, each an author byte and an
// operation text. Properties: only the canvas's refusals are thrown; a
// second apply of any operation changes nothing; the limits hold; and the
// listed registers applied to a fresh board give the same cells, strokes,
// point count and digest.
#include "../QELWire/FuzzCheck.h"
#include "QELAccountHello/GreetingError.h"
#include "QELClassicMessaging/Canvas/CanvasBoard.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"

#include <cstddef>
#include <cstdint>
#include <string>

using qel::ByteView;
using qel::CanvasBoard;

namespace {

const std::string authors[2] = {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"};

struct Seen {
    std::size_t count, points;
    std::int64_t layer;
    std::string digest;
    std::vector<qel::ClassicCanvasStroke> strokes;
    friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const CanvasBoard& b) { return {b.count(), b.pointCount(), b.layer(), b.digest(), b.strokes()}; }

CanvasBoard fresh() {
    CanvasBoard b;
    b.addRow(authors[0]);
    b.addRow(authors[1]);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CanvasBoard board = fresh();
    std::size_t at = 0;
    while (at < size) {
        std::size_t end = at;
        while (end < size && data[end] != '\n') ++end;
        if (end > at) {
            const std::string& author = authors[data[at] & 1];
            const ByteView text(data + at + 1, end - at - 1);
            const std::string_view opText(reinterpret_cast<const char*>(text.data()), text.size());
            std::optional<qel::StrictJSONObject> op;
            try {
                op = qel::StrictJSON::object(text, 12);
            } catch (const qel::GreetingError&) {
            }
            if (op) {
                bool applied = false;
                try {
                    board.apply(author, *op, opText, "s");
                    applied = true;
                } catch (const qel::CanvasError&) {
                }
                if (applied) {
                    const Seen once = seen(board);
                    board.apply(author, *op, opText, "s");
                    QEL_FUZZ_CHECK(seen(board) == once);
                }
            }
        }
        at = end + 1;
    }
    QEL_FUZZ_CHECK(board.count() <= CanvasBoard::maxCells);
    QEL_FUZZ_CHECK(board.pointCount() <= CanvasBoard::maxPoints);
    CanvasBoard replay = fresh();
    for (const qel::StrictJSONObject& r : board.registers()) {
        const std::string& o = *r.find("o")->stringValue();
        const qel::StrictJSONObject op =
            qel::StrictJSON::object(ByteView(reinterpret_cast<const std::uint8_t*>(o.data()), o.size()), 12);
        replay.apply(*r.find("a")->stringValue(), op, o, *r.find("s")->stringValue());
    }
    // The layer is the highest ever accepted, also of an add since
    // replaced, so it is not part of what a replay rebuilds.
    Seen replayed = seen(replay);
    replayed.layer = board.layer();
    QEL_FUZZ_CHECK(replayed == seen(board));
    QEL_FUZZ_CHECK(replay.layer() <= board.layer());
    QEL_FUZZ_CHECK(replay.registers() == board.registers());
    return 0;
}
