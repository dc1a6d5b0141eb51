/*
 * Keeps a shared drawing as a map from author to stroke number to a cell of two registers, and
 * merges operations into it by comparing serial and hash. An operation is checked in full and
 * tested against the limits before any cell changes, which is why a refusal leaves the board as it
 * was. Strokes, register lists, summaries and the digest are all computed from the same ordered
 * rows, so equal cells give equal results on each device. An author's row must exist before an
 * operation of that author can be applied.
 */
#include "QELClassicMessaging/Canvas/CanvasBoard.h"

#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasWire.h"
#include "QELWire/Binary.h"

#include <algorithm>
#include <initializer_list>
#include <tuple>

namespace qel {

namespace {

// The explicit length keeps the closing zero byte in the label, which a plain literal conversion
// would drop; it is part of the hashed input.
constexpr std::string_view sumLabel{"yelto-canvas-1|sum\0", 19};
constexpr std::string_view digestLabel{"yelto-canvas-1|digest\0", 22};

[[noreturn]] void malformed() { throw CanvasError(CanvasError::Code::malformed); }

const std::string* text(const StrictJSONObject& op, std::string_view key) {
    const StrictJSONValue* value = op.find(key);
    return value == nullptr ? nullptr : value->stringValue();
}

// Exactly these keys, no others.
bool keysAre(const StrictJSONObject& op, std::initializer_list<std::string_view> keys) {
    // With equal sizes and distinct listed keys, finding each listed key proves that no other key
    // is present.
    if (op.size() != keys.size()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return op.contains(key); });
}

// The higher serial wins and the hash breaks a tie, so the winner doesn't depend on arrival order.
// An operation is not greater than itself, which makes a repeat harmless.
bool greater(const CanvasBoard::Register& a, const CanvasBoard::Register& b) {
    return std::tie(a.serial, a.hash) > std::tie(b.serial, b.hash);
}

std::size_t strokePoints(const std::optional<CanvasBoard::Register>& r) {
    return r && r->stroke ? r->stroke->points.size() : 0;
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Writes a register's serial and hash, or 20 zero bytes without one.
std::uint8_t* putRegister(std::uint8_t* at, const CanvasBoard::Register* r) {
    if (r == nullptr) return std::fill_n(at, 20, std::uint8_t{0});
    // Nothing is cut off here, since apply() admits serials only up to 2147483647.
    const auto serial = static_cast<std::uint32_t>(r->serial);
    *at++ = static_cast<std::uint8_t>(serial >> 24);
    *at++ = static_cast<std::uint8_t>(serial >> 16);
    *at++ = static_cast<std::uint8_t>(serial >> 8);
    *at++ = static_cast<std::uint8_t>(serial);
    return std::copy(r->hash.begin(), r->hash.end(), at);
}

}  // namespace

StrictJSONObject CanvasBoard::Register::object() const {
    StrictJSONObject out;
    out.insert("a", StrictJSONValue::makeString(author));
    out.insert("o", StrictJSONValue::makeString(text));
    out.insert("s", StrictJSONValue::makeString(signature));
    return out;
}

void CanvasBoard::addRow(const std::string& author) { rows_.try_emplace(author); }

bool CanvasBoard::hasRow(std::string_view author) const { return rows_.find(author) != rows_.end(); }

void CanvasBoard::apply(const std::string& author, const StrictJSONObject& op, std::string_view opText,
                        std::string_view signature) {
    const std::int64_t n = CanvasWire::number(op, "n", 1, maxNumber);
    const std::int64_t m = CanvasWire::number(op, "m", 1, maxSerial);
    const std::string* type = text(op, "t");
    if (type == nullptr) malformed();
    const auto row = rows_.find(author);
    if (row == rows_.end()) malformed();

    std::optional<ClassicCanvasStroke> stroke;
    if (*type == "add") {
        const StrictJSONValue* kind = op.find("k");
        if (kind == nullptr || kind->stringValue() == nullptr) malformed();
        // An add of another kind gets its own error code, which tells an unsupported object apart
        // from broken data.
        if (*kind->stringValue() != "stroke") throw CanvasError(CanvasError::Code::unsupportedObject);
        const std::string* tool = text(op, "tool");
        if (tool == nullptr) malformed();
        const std::int64_t l = CanvasWire::number(op, "l", 0, maxLayer);
        const bool eraser = *tool == "eraser";
        if (!eraser && *tool != "pen") malformed();
        // An eraser must not carry "c" and a pen must; the eraser's colour is fixed to white
        // below.
        const bool keys = eraser ? keysAre(op, {"t", "n", "m", "k", "tool", "p", "l"})
                                 : keysAre(op, {"t", "n", "m", "k", "tool", "p", "l", "c"});
        if (!keys) malformed();
        const auto color =
            eraser ? std::uint32_t{0xFFFFFF} : static_cast<std::uint32_t>(CanvasWire::number(op, "c", 0, 0xFFFFFF));
        stroke = ClassicCanvasStroke{author, n, l, color, eraser, points(CanvasWire::list(op, "p"))};
    } else if (*type == "del") {
        if (!keysAre(op, {"t", "n", "m"})) malformed();
    } else if (*type == "move") {
        const bool sized = op.contains("w");
        const bool keys = sized ? keysAre(op, {"t", "n", "m", "x", "y", "w", "h"}) : keysAre(op, {"t", "n", "m", "x", "y"});
        if (!keys) malformed();
        // The values are read only for their range checks. A move's position and size stay in the
        // signed text and are not stored as numbers.
        CanvasWire::number(op, "x", 0, width - 1);
        CanvasWire::number(op, "y", 0, height - 1);
        if (sized) {
            CanvasWire::number(op, "w", 8, width);
            CanvasWire::number(op, "h", 8, height);
        }
    } else {
        malformed();
    }

    Register r;
    r.serial = m;
    // The register keeps the first 16 bytes of the SHA-256 of the exact operation text, so two
    // texts that differ only in spelling count as different operations.
    const Bytes digest = CanvasWire::sha256(
        ByteView(reinterpret_cast<const std::uint8_t*>(opText.data()), opText.size()));
    std::copy_n(digest.begin(), r.hash.size(), r.hash.begin());
    r.author = author;
    r.text = std::string(opText);
    r.signature = std::string(signature);
    r.stroke = std::move(stroke);

    Row& cells = row->second;
    const auto found = cells.find(n);
    const Cell* cell = found == cells.end() ? nullptr : &found->second;
    // A move never touches the base, so it can't undo a delete or replace a stroke, but it may
    // create a cell that has only a top. A delete wins the base as a register without a stroke,
    // and that must stay so that an older add arriving later still loses.
    const bool replaceBase = *type != "move" && (cell == nullptr || !cell->base || greater(r, *cell->base));
    const bool replaceTop = cell == nullptr || !cell->top || greater(r, *cell->top);
    if (!replaceBase && !replaceTop) return;

    std::size_t newPoints = pointCount_;
    // Only the base's points count, and a replaced stroke gives its points back. With 63900 points
    // on the board, replacing a 200-point stroke by one of 250 gives 63950 and passes, while a new
    // stroke of 250 would give 64150 and is refused.
    if (replaceBase) {
        newPoints = pointCount_ + (r.stroke ? r.stroke->points.size() : 0) - (cell ? strokePoints(cell->base) : 0);
    }
    if (newPoints > maxPoints || (cell == nullptr && count_ >= maxCells)) {
        throw CanvasError(CanvasError::Code::capacity);
    }

    // Read now, because r is moved from below.
    const std::int64_t strokeLayer = r.stroke ? r.stroke->layer : 0;
    const bool drawn = r.stroke.has_value();
    // The first change to the board; all checks that can refuse the operation must stay above it.
    Cell& target = cells[n];
    if (replaceBase && replaceTop) {
        // The copy into top has to come before the move into base, which empties r.
        target.top = r;
        target.base = std::move(r);
    } else if (replaceBase) {
        // Reached when an add or delete arrives after a move with a higher serial: it sets the
        // base while the move stays on top.
        target.base = std::move(r);
    } else {
        target.top = std::move(r);
    }
    if (cell == nullptr) ++count_;
    pointCount_ = newPoints;
    // The highest layer accepted so far; it doesn't fall when that stroke is deleted or replaced.
    if (drawn) layer_ = std::max(layer_, strokeLayer);
}

std::vector<ClassicCanvasStroke> CanvasBoard::strokes() const {
    std::vector<ClassicCanvasStroke> out;
    for (const auto& [author, cells] : rows_) {
        for (const auto& [number, cell] : cells) {
            // Deleted cells have a base without a stroke and move-only cells have no base, so
            // neither is drawn.
            if (cell.base && cell.base->stroke) out.push_back(*cell.base->stroke);
        }
    }
    // Author and number settle equal layers, which gives a total order and the same stacking on
    // each board.
    std::sort(out.begin(), out.end(), [](const ClassicCanvasStroke& a, const ClassicCanvasStroke& b) {
        return std::tie(a.layer, a.author, a.number) < std::tie(b.layer, b.author, b.number);
    });
    return out;
}

std::vector<StrictJSONObject> CanvasBoard::registers() const {
    std::vector<StrictJSONObject> out;
    for (const auto& [author, cells] : rows_) {
        for (const auto& [number, cell] : cells) {
            if (cell.base) out.push_back(cell.base->object());
            // Equal hashes mean one operation fills both registers, so it is listed once.
            if (cell.top && (!cell.base || cell.top->hash != cell.base->hash)) out.push_back(cell.top->object());
        }
    }
    return out;
}

std::vector<CanvasBoard::Summary> CanvasBoard::summaries() const {
    std::vector<Summary> out;
    out.reserve(rows_.size());
    for (const auto& [author, cells] : rows_) {
        // The label and identifier, then 42 bytes per cell.
        Bytes input(sumLabel.size() + CanvasWire::idSize + cells.size() * 42);
        std::uint8_t* at = std::copy(sumLabel.begin(), sumLabel.end(), input.data());
        const Bytes id = Hex::decode(author, CanvasWire::idSize);
        at = std::copy(id.begin(), id.end(), at);
        // A cell takes 2 bytes of number, high byte first, and two registers of 4 + 16 bytes: 2 +
        // 20 + 20 = 42. The buffer is sized for exactly this, so a change of layout must change
        // both. Numbers up to 8192 fit in the 2 bytes.
        for (const auto& [number, cell] : cells) {
            *at++ = static_cast<std::uint8_t>(number >> 8);
            *at++ = static_cast<std::uint8_t>(number & 0xFF);
            const Register* base = cell.base ? &*cell.base : nullptr;
            const Register* top = cell.top ? &*cell.top : nullptr;
            // A top that repeats the base is written as zeros, the same as no top.
            if (top != nullptr && base != nullptr && top->hash == base->hash) top = nullptr;
            at = putRegister(at, base);
            at = putRegister(at, top);
        }
        Summary entry{author, cells.size(), {}};
        const Bytes digest = CanvasWire::sha256(input);
        std::copy_n(digest.begin(), entry.summary.size(), entry.summary.begin());
        out.push_back(std::move(entry));
    }
    return out;
}

StrictJSONValue CanvasBoard::summary() const {
    StrictJSONValue::Array out;
    for (const Summary& entry : summaries()) {
        StrictJSONValue::Array element;
        element.push_back(StrictJSONValue::makeString(entry.author));
        element.push_back(CanvasWire::numberValue(static_cast<std::int64_t>(entry.cells)));
        element.push_back(StrictJSONValue::makeString(Hex::encode(entry.summary)));
        out.push_back(StrictJSONValue::makeArray(std::move(element)));
    }
    return StrictJSONValue::makeArray(std::move(out));
}

// Hashes the label and then each author's 16-byte identifier and summary in row order, keeping the
// first 16 bytes. Authors with empty rows are included, so boards must agree on the admitted
// authors as well as on the cells.
std::string CanvasBoard::digest() const {
    Bytes input;
    append(input, digestLabel);
    for (const Summary& entry : summaries()) {
        const Bytes id = Hex::decode(entry.author, CanvasWire::idSize);
        input.insert(input.end(), id.begin(), id.end());
        input.insert(input.end(), entry.summary.begin(), entry.summary.end());
    }
    Bytes hash = CanvasWire::sha256(input);
    hash.resize(16);
    return Hex::encode(hash);
}

// Turns a flat list of x, y and width differences into absolute points, starting from zero. For
// example, 100, 200, 8, 5, -3, 0 gives (100, 200, 8) and then (105, 197, 8).
std::vector<ClassicCanvasPoint> CanvasBoard::points(const StrictJSONValue::Array& list) {
    if (list.size() < 3 || list.size() > 3 * maxStrokePoints || list.size() % 3 != 0) malformed();
    std::vector<ClassicCanvasPoint> out;
    out.reserve(list.size() / 3);
    std::int64_t at[3] = {0, 0, 0};
    for (std::size_t i = 0; i < list.size(); i += 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string* literal = list[i + k].numberText();
            if (literal == nullptr) malformed();
            const std::optional<std::int64_t> delta = CanvasWire::integer(*literal);
            // The bound covers the widest step on the board, 1599, and keeps the sums far from
            // overflow.
            if (!delta || *delta < -2000 || *delta > 2000) malformed();
            at[k] += *delta;
        }
        if (at[0] < 0 || at[0] >= width || at[1] < 0 || at[1] >= height || at[2] < 1 || at[2] > 512) malformed();
        out.push_back({at[0], at[1], at[2]});
    }
    return out;
}

// The inverse of points(), with the same limits on positions, widths and count, so its output can
// be read back.
StrictJSONValue::Array CanvasBoard::deltas(const std::vector<ClassicCanvasPoint>& points) {
    if (points.empty() || points.size() > maxStrokePoints) malformed();
    StrictJSONValue::Array out;
    out.reserve(points.size() * 3);
    // The width starts at 0 and not at the type's default of 1, to match the zero start in
    // points(); otherwise the first width would come back one too small.
    ClassicCanvasPoint previous{0, 0, 0};
    for (const ClassicCanvasPoint& p : points) {
        if (p.x < 0 || p.x >= width || p.y < 0 || p.y >= height || p.width < 1 || p.width > 512) malformed();
        out.push_back(CanvasWire::numberValue(p.x - previous.x));
        out.push_back(CanvasWire::numberValue(p.y - previous.y));
        out.push_back(CanvasWire::numberValue(p.width - previous.width));
        previous = p;
    }
    return out;
}

}  // namespace qel
