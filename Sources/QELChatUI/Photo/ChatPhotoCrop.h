#pragma once

// Turns, mirroring and the crop frame of the photo editor.
//
// Photo coordinates are those of the photo as picked (W × H pixels, origin
// top left, y down): the stored crop, the strokes and the label centres live
// there. Shown coordinates are the photo after mirroring and then turning
// clockwise by quarters (H × W on odd turns): the frame being dragged lives
// there.

#include <QHashFunctions>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

namespace qel {

// Clockwise quarter turns and a left-right mirror applied before turning.
// A `quarters` outside 1…3 counts as 0 in every map.
struct ChatPhotoTurn {
    int quarters = 0;
    bool mirrored = false;

    // Photo point or rectangle → shown, for a photo of `photo` size (W × H).
    QPointF seen(QPointF point, QSizeF photo) const;
    QRectF seen(const QRectF& rect, QSizeF photo) const;
    // Shown point or rectangle → photo; `photo` is the unturned size. Undoes
    // `seen` exactly.
    QPointF source(QPointF point, QSizeF photo) const;
    QRectF source(const QRectF& rect, QSizeF photo) const;
    // The map of `seen` as a transform, to draw the photo and its ink turned.
    QTransform transform(QSizeF photo) const;
    // The photo size as shown: swapped on odd turns.
    QSizeF shown(QSizeF photo) const;

    friend bool operator==(const ChatPhotoTurn&, const ChatPhotoTurn&) = default;
};

// The crop presets, in the order of the preset chips; the raw value is the
// chip's label.
class ChatPhotoAspect {
public:
    enum Case { free, original, square, fourThree, sixteenNine };

    constexpr ChatPhotoAspect(Case c = free) : case_(c) {}

    static const std::array<ChatPhotoAspect, 5>& all();
    static std::optional<ChatPhotoAspect> fromRaw(const QString& raw);

    constexpr Case value() const { return case_; }
    QString raw() const;
    // Width ÷ height for a frame on a photo of `size`; none for `free` and
    // for a size whose width or height is not above 0. The upright ratios
    // apply to a portrait size.
    std::optional<double> ratio(QSizeF size) const;

    friend constexpr bool operator==(ChatPhotoAspect, ChatPhotoAspect) = default;

private:
    Case case_;
};

// The eight grips of the crop frame, corners and edge middles, clockwise
// from the top left.
class ChatPhotoHandle {
public:
    enum Case { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

    constexpr ChatPhotoHandle(Case c) : case_(c) {}

    static const std::array<ChatPhotoHandle, 8>& all();

    constexpr Case value() const { return case_; }
    // Which edges of the frame the handle moves.
    bool movesLeft() const { return case_ == topLeft || case_ == bottomLeft || case_ == left; }
    bool movesRight() const { return case_ == topRight || case_ == right || case_ == bottomRight; }
    bool movesTop() const { return case_ == topLeft || case_ == top || case_ == topRight; }
    bool movesBottom() const { return case_ == bottomRight || case_ == bottom || case_ == bottomLeft; }
    bool isCorner() const { return case_ == topLeft || case_ == topRight || case_ == bottomRight || case_ == bottomLeft; }
    // Where the handle sits on `rect`.
    QPointF point(const QRectF& rect) const;

    friend constexpr bool operator==(ChatPhotoHandle, ChatPhotoHandle) = default;

private:
    Case case_;
};

// The crop frame while it is edited: `rect` in shown coordinates inside the
// turned photo `size`. No drag makes it narrower than min(width, 32) or
// lower than min(height, 32).
struct ChatPhotoFrame {
    static constexpr double least = 32;

    QSizeF size;
    QRectF rect;

    // Moves the handle's edges by `by`, clamped to the bounds and the least
    // size; with a usable `ratio` (finite, above 0) the frame keeps it and
    // stays against its fixed side. Always applied to the frame as it was
    // when the finger went down, with the whole movement since.
    void drag(ChatPhotoHandle handle, QPointF by, std::optional<double> ratio);
    // Puts a `width` × `height` rectangle into the frame, grown to the least
    // size and shrunk to the bounds with its shape kept, centred on the
    // current rectangle as far as the bounds allow. `ratio` is carried by
    // the size already and not used. A size not above 0 changes nothing.
    void place(double width, double height, std::optional<double> ratio);

    // Exact comparison of the size and the rectangle.
    friend bool operator==(const ChatPhotoFrame& a, const ChatPhotoFrame& b);
};

// The stored crop (photo coordinates; none for the whole photo) as whole
// pixels inside a `width` × `height` bitmap: widened outwards to whole
// pixels, cut to the bitmap, and at least min(width, 32) × min(height, 32).
QRect chatPhotoPixels(const std::optional<QRectF>& crop, int width, int height);

// Exact equality of rectangles (QRectF's own operator is fuzzy).
inline bool chatPhotoSameRect(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

inline std::size_t qHash(ChatPhotoAspect aspect, std::size_t seed = 0) noexcept { return qHash(aspect.raw(), seed); }
inline std::size_t qHash(ChatPhotoHandle handle, std::size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(handle.value()), seed);
}

}  // namespace qel

template <>
struct std::hash<qel::ChatPhotoAspect> {
    std::size_t operator()(qel::ChatPhotoAspect aspect) const noexcept { return qHash(aspect.raw()); }
};

template <>
struct std::hash<qel::ChatPhotoHandle> {
    std::size_t operator()(qel::ChatPhotoHandle handle) const noexcept {
        return std::hash<int>{}(static_cast<int>(handle.value()));
    }
};
