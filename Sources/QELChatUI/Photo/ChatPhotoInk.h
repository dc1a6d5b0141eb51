#pragma once

// The pen of the photo editor's ink section: it builds the stroke under the
// finger in photo coordinates. Pen widths and the least step scale with the
// photo's shorter side against the drawing sheet's 1200-unit height, so one
// pen looks alike on a small and a large photo. Strokes are drawn by
// ChatPhotoStroke::draw (ChatPhotoEdit.h).

#include "QELChatUI/Photo/ChatPhotoEdit.h"

#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <optional>

namespace qel {

// min(W, H) ÷ 1200 for a W × H photo: pixels per sheet unit.
double chatPhotoInkScale(QSizeF photo);
// The drawn width in photo pixels of width choice `width` (0…2); 0 for a
// choice outside the pen widths.
double chatPhotoInkWidth(int width, QSizeF photo);

// The stroke being drawn. An edit state holds at most 700 strokes and
// 80,000 points in all, the stroke being drawn included.
struct ChatPhotoPen {
    static constexpr std::size_t strokeLimit = 700;
    static constexpr std::int64_t pointLimit = 80'000;

    QSizeF photo;                            // points are kept inside it
    std::optional<ChatPhotoStroke> current;  // none between strokes
    std::int64_t used = 0;                   // the state's points when `current` began

    // The points of all strokes of `state`.
    static std::int64_t points(const ChatPhotoState& state);
    // Whether `state` can take no further stroke.
    static bool full(const ChatPhotoState& state);
    // `point` inside the photo; a coordinate that is not a number becomes 0.
    static QPointF clamp(QPointF point, QSizeF photo);

    // Starts a stroke at `point` unless one is being drawn, `width` is not a
    // pen width or `state` is full. The caller reads `current` to know.
    void begin(QPointF point, ChatPhotoInk ink, int width, bool eraser, const ChatPhotoState& state);
    // Adds `point` when the limits allow and it lies at least one scale
    // step from the last point on some axis; a smaller move is dropped.
    void append(QPointF point);

    friend bool operator==(const ChatPhotoPen& a, const ChatPhotoPen& b);
};

}  // namespace qel
