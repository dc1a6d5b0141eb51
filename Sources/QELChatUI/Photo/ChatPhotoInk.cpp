/*
 * Collects finger positions into one stroke and paints strokes in photo coordinates. A pen's begin
 * opens the stroke after checking the limits, and append then adds points until the limits are
 * reached. Width and least step both come from chatPhotoInkScale, so the photo size has to be set
 * on the pen before begin.
 */
#include "QELChatUI/Photo/ChatPhotoInk.h"

#include "QELChatUI/Drawing/ChatInkDocument.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// NaN compares false with everything and would pass through both min and max, so it is turned into
// 0 first.
double bounded(double value, double high) {
    if (std::isnan(value)) return 0;
    return std::min(std::max(value, 0.0), high);
}

}  // namespace

// A 3000 × 2400 photo gives 2400 ÷ 1200 = 2 pixels per unit.
double chatPhotoInkScale(QSizeF photo) {
    return std::min(photo.width(), photo.height()) / ChatInkDocument::size().height();
}

double chatPhotoInkWidth(int width, QSizeF photo) {
    const auto& widths = ChatInkDocument::widths();
    if (width < 0 || width >= static_cast<int>(widths.size())) return 0;
    return chatPhotoInkScale(photo) * widths[static_cast<std::size_t>(width)];
}

void ChatPhotoStroke::draw(QPainter& painter, QSizeF photo, bool finished) const {
    if (points.empty()) return;
    const double line = chatPhotoInkWidth(width, photo);
    if (!(line > 0)) return;
    const QColor colour = eraser ? QColor(0, 0, 0) : ink.color();

    painter.save();
    // DestinationOut uses only the source's alpha, so the eraser's black never shows; it clears
    // whatever the painter's device already holds there, which makes stroke order matter.
    painter.setCompositionMode(eraser ? QPainter::CompositionMode_DestinationOut
                                      : QPainter::CompositionMode_SourceOver);
    if (points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(points.front(), line / 2, line / 2);
    } else {
        QPainterPath path(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) {
            // Each stored point is a control point and the curve ends halfway to the next. Points
            // (0,0), (10,0), (10,10) pass (5,0) and reach (10,5); a finished stroke adds the line
            // to (10,10), while an unfinished one can grow without changing what is drawn.
            const QPointF q = points[i - 1];
            const QPointF p = points[i];
            path.quadTo(q, (q + p) / 2);
        }
        if (finished) path.lineTo(points.back());
        painter.setPen(QPen(colour, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

std::int64_t ChatPhotoPen::points(const ChatPhotoState& state) {
    std::int64_t total = 0;
    for (const ChatPhotoStroke& stroke : state.strokes) total += static_cast<std::int64_t>(stroke.points.size());
    return total;
}

bool ChatPhotoPen::full(const ChatPhotoState& state) {
    return state.strokes.size() >= strokeLimit || points(state) >= pointLimit;
}

QPointF ChatPhotoPen::clamp(QPointF point, QSizeF photo) {
    return QPointF(bounded(point.x(), photo.width()), bounded(point.y(), photo.height()));
}

void ChatPhotoPen::begin(QPointF point, ChatPhotoInk ink, int width, bool eraser, const ChatPhotoState& state) {
    if (full(state) || current) return;
    if (width < 0 || width >= static_cast<int>(ChatInkDocument::widths().size())) return;
    // Counted once here so that append need not walk the state; it holds only while the state's
    // strokes stay as they are.
    used = points(state);
    current = ChatPhotoStroke{ink, width, eraser, {clamp(point, photo)}};
}

void ChatPhotoPen::append(QPointF point) {
    if (!current || current->points.empty()) return;
    if (static_cast<std::int64_t>(current->points.size()) + used > pointLimit - 1) return;
    const QPointF next = clamp(point, photo);
    const QPointF last = current->points.back();
    const double step = chatPhotoInkScale(photo);
    // Measured from the last stored point, so slow moves add up until they count. At scale 2 a
    // move of (1.5, 1.5) is dropped.
    if (std::abs(next.x() - last.x()) >= step || std::abs(next.y() - last.y()) >= step)
        current->points.push_back(next);
}

bool operator==(const ChatPhotoPen& a, const ChatPhotoPen& b) {
    // Sides are compared one by one because QSizeF's own == is approximate.
    return a.photo.width() == b.photo.width() && a.photo.height() == b.photo.height() && a.current == b.current &&
           a.used == b.used;
}

}  // namespace qel
