/*
 * Two-finger gestures zoom and scroll the paper here. Touches on child items reach pinch() through
 * the event filter, those on the margin through touchEvent(). Each frame is compared with the
 * previous one kept in pinch_, the difference changes zoom_, and apply() copies the scale and
 * offset to the paper.
 */
#include "QELChatUI/Drawing/ChatInkViewport.h"

#include <QLineF>
#include <QTouchEvent>

#include <algorithm>
#include <vector>

namespace qel {

bool ChatInkZoom::refit(QSizeF view) {
    // Written as a negation so that NaN is refused too; the previous fit then stays.
    if (!(view.width() > 0 && view.height() > 0)) return false;
    bounds = view;
    // The smaller ratio shows the whole sheet: 1600 × 1200 in a view of 800 × 900 gives min(0.75,
    // 0.5) = 0.5, and a maximum of 2.
    const qreal s = std::min(view.height() / sheet.height(), view.width() / sheet.width());
    minimum = s;
    maximum = 4 * s;
    scale = s;
    offset = QPointF();
    place();
    return true;
}

void ChatInkZoom::zoom(qreal factor, QPointF anchor) {
    if (!(factor > 0)) return;
    // Taken before the scale changes, so the same sheet point can be put back under the anchor. At
    // scale 0.5 and offset 0, anchor (400, 300) is sheet point (800, 600); factor 2 gives scale 1
    // and offset (-400, -300).
    const QPointF onSheet = toSheet(anchor);
    scale = std::clamp(scale * factor, minimum, maximum);
    offset = anchor - onSheet * scale;
    place();
}

void ChatInkZoom::pan(QPointF delta) {
    offset += delta;
    place();
}

void ChatInkZoom::place() {
    // Centred on an axis the sheet does not fill; otherwise never past an edge.
    const auto axis = [](qreal at, qreal content, qreal view) {
        // Content 600 in a view of 800 sits at 100; content 1600 may sit anywhere from -800 to 0.
        if (content <= view) return (view - content) / 2;
        return std::clamp(at, view - content, 0.0);
    };
    offset.setX(axis(offset.x(), sheet.width() * scale, bounds.width()));
    offset.setY(axis(offset.y(), sheet.height() * scale, bounds.height()));
}

ChatInkViewport::ChatInkViewport(QQuickItem* parent) : QQuickItem(parent) {
    setClip(true);
    setFiltersChildMouseEvents(true);
    setAcceptTouchEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void ChatInkViewport::setPaper(QQuickItem* paper) {
    if (paper_ == paper) return;
    paper_ = paper;
    if (paper_) {
        // The offset is the place of the sheet's top left, while items scale about their centre by
        // default.
        paper_->setTransformOrigin(QQuickItem::TopLeft);
        zoom_.sheet = paper_->size().isEmpty() ? QSizeF(1600, 1200) : paper_->size();
    }
    refit();
    Q_EMIT paperChanged();
}

void ChatInkViewport::setFit(int fit) {
    if (fit == fitToken_) return;
    fitToken_ = fit;
    refit();
    Q_EMIT fitChanged();
}

void ChatInkViewport::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move must not refit, as that would throw away the user's zoom.
    if (newGeometry.size() != lastSize_) {
        lastSize_ = newGeometry.size();
        refit();
    }
}

void ChatInkViewport::refit() {
    if (zoom_.refit(size())) apply();
}

void ChatInkViewport::apply() {
    if (paper_) {
        paper_->setScale(zoom_.scale);
        paper_->setPosition(zoom_.offset);
    }
    Q_EMIT zoomed();
}

namespace {

std::vector<QPointF> activePoints(QTouchEvent* event, QQuickItem* into) {
    std::vector<QPointF> points;
    for (const QEventPoint& point : event->points()) {
        // A lifted finger is still listed in its last event and must not count towards the pair.
        if (point.state() == QEventPoint::State::Released) continue;
        // Filtered events carry the child's own coordinates, which shift as the paper is zoomed;
        // scene positions do not.
        points.push_back(into->mapFromScene(point.scenePosition()));
    }
    return points;
}

}  // namespace

bool ChatInkViewport::pinch(QTouchEvent* event) {
    const std::vector<QPointF> points = activePoints(event, this);
    if (points.size() < 2) {
        pinch_.reset();
        return false;
    }
    const QPointF centre = (points[0] + points[1]) / 2;
    const qreal distance = QLineF(points[0], points[1]).length();
    // The first frame of a pair only records its position, and a zero distance would make the
    // factor meaningless.
    if (pinch_ && pinch_->distance > 0 && distance > 0) {
        // The pan first brings the sheet along with the fingers, then the zoom holds the new
        // centre still. Distances 200 then 250 give a factor of 1.25.
        zoom_.pan(centre - pinch_->centre);
        zoom_.zoom(distance / pinch_->distance, centre);
        apply();
    }
    pinch_ = Pinch{centre, distance};
    // The zoom takes every finger: the paper's stroke is abandoned.
    for (const QEventPoint& point : event->points()) event->setExclusiveGrabber(point, this);
    return true;
}

bool ChatInkViewport::childMouseEventFilter(QQuickItem* item, QEvent* event) {
    Q_UNUSED(item);
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        return pinch(static_cast<QTouchEvent*>(event));
    default:
        return false;
    }
}

void ChatInkViewport::touchEvent(QTouchEvent* event) {
    // One finger on the margin around the sheet neither draws nor scrolls.
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
        pinch_.reset();
    } else {
        pinch(event);
    }
    event->accept();
}

void ChatInkViewport::touchUngrabEvent() { pinch_.reset(); }

}  // namespace qel
