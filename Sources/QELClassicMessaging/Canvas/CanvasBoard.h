#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELWire/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One sample of a stroke on the 1600 x 1200 board.
struct ClassicCanvasPoint {
    std::int64_t x = 0;      // 0...1599
    std::int64_t y = 0;      // 0...1199
    std::int64_t width = 1;  // 1...512
    friend bool operator==(const ClassicCanvasPoint&, const ClassicCanvasPoint&) = default;
};

struct ClassicCanvasStroke {
    std::string author;        // participant identifier, 32 lower-case hex digits
    std::int64_t number = 0;   // 1...8192 in the author's row
    std::int64_t layer = 0;    // 0...0x1FFF0000000000
    std::uint32_t color = 0;   // 0xRRGGBB; 0xFFFFFF for an eraser
    bool eraser = false;
    std::vector<ClassicCanvasPoint> points;  // 1...1000, in drawing order

    // The author, "/" and the number.
    std::string id() const { return author + "/" + std::to_string(number); }
    friend bool operator==(const ClassicCanvasStroke&, const ClassicCanvasStroke&) = default;
};

// The replicated board of a room: for each author and stroke number a cell
// of two registers, the winning add or delete and the latest operation of
// any kind, so that boards that applied the same signed operations in any
// order hold the same cells and digest. Refusals throw CanvasError and
// leave the board unchanged.
class CanvasBoard {
public:
    static constexpr std::int64_t width = 1600;
    static constexpr std::int64_t height = 1200;
    static constexpr std::size_t maxCells = 1024;
    static constexpr std::size_t maxPoints = 64000;
    static constexpr std::size_t maxStrokePoints = 1000;
    static constexpr std::int64_t maxNumber = 8192;
    static constexpr std::int64_t maxSerial = 2147483647;
    static constexpr std::int64_t maxLayer = 0x1FFF0000000000;

    struct Register {
        std::int64_t serial = 0;
        std::array<std::uint8_t, 16> hash{};
        std::string author;
        std::string text;
        std::string signature;
        std::optional<ClassicCanvasStroke> stroke;

        // {"a": author, "o": text, "s": signature}.
        StrictJSONObject object() const;
    };

    struct Cell {
        std::optional<Register> base;
        std::optional<Register> top;
    };

    struct Summary {
        std::string author;
        std::size_t cells = 0;
        std::array<std::uint8_t, 16> summary{};
    };

    using Row = std::map<std::int64_t, Cell>;

    // Adds an empty row for an admitted author; nothing when it has one.
    void addRow(const std::string& author);
    bool hasRow(std::string_view author) const;

    // Applies one operation signed by `author`, whose signature the caller
    // checked: `op` is `text` parsed. A stale or repeated operation changes
    // nothing and is no error.
    void apply(const std::string& author, const StrictJSONObject& op, std::string_view text,
               std::string_view signature);

    // The strokes to draw, first drawn first.
    std::vector<ClassicCanvasStroke> strokes() const;
    // The register objects, authors ascending, cells ascending, each cell's
    // base then its top when the top is another operation.
    std::vector<StrictJSONObject> registers() const;
    // Per-author summaries, authors ascending. Throws the hex reader's
    // error for a row key that is not an identifier in hex.
    std::vector<Summary> summaries() const;
    // [[author, cells, summary in hex], ...].
    StrictJSONValue summary() const;
    // 32 lower-case hex digits.
    std::string digest() const;

    static std::vector<ClassicCanvasPoint> points(const StrictJSONValue::Array& list);
    static StrictJSONValue::Array deltas(const std::vector<ClassicCanvasPoint>& points);

    const std::map<std::string, Row, std::less<>>& rows() const noexcept { return rows_; }
    std::size_t count() const noexcept { return count_; }
    std::size_t pointCount() const noexcept { return pointCount_; }
    std::int64_t layer() const noexcept { return layer_; }

private:
    std::map<std::string, Row, std::less<>> rows_;
    std::size_t count_ = 0;
    std::size_t pointCount_ = 0;
    std::int64_t layer_ = 0;
};

}  // namespace qel
