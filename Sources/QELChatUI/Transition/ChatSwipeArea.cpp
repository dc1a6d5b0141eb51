/*
 * Merges swipe areas and tests points against them, normalizing frames so that a negative width or
 * height still covers its points.
 */
#include "QELChatUI/Transition/ChatSwipeArea.h"

namespace qel {

namespace {

// Half-open, so frames that touch share no point: of 0 to 10 and 10 to 20, x = 10 lies only in the
// second.
bool inside(const QRectF& frame, const QPointF& point) {
    const QRectF r = frame.normalized();
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

}  // namespace

ChatSwipeArea ChatSwipeArea::combined(const ChatSwipeArea& next) const {
    ChatSwipeArea out;
    if (bounds && next.bounds) {
        out.bounds = bounds->normalized().united(next.bounds->normalized());
    } else {
        out.bounds = bounds ? bounds : next.bounds;
    }
    out.excluded = excluded + next.excluded;
    return out;
}

bool ChatSwipeArea::admits(const QPointF& point) const {
    if (!bounds || !inside(*bounds, point)) return false;
    for (const QRectF& frame : excluded) {
        if (inside(frame, point)) return false;
    }
    return true;
}

}  // namespace qel
