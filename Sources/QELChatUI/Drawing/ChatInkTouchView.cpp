/*
 * Touch events and left-button mouse events are turned into frames of points that all pass through
 * deliver(), which feeds touches_ and then sets the keep-grab flags to match whether a finger is
 * still held. A cancelled touch or a lost grab ends the stroke through touches_.cancel() instead.
 * The surface receives the ink callbacks, writes them into its document and repaints whenever the
 * document's revision changes.
 */
#include "QELChatUI/Drawing/ChatInkTouchView.h"

#include "QELChatUI/Drawing/ChatInkDocument.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

namespace qel {

ChatInkTouchView::ChatInkTouchView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptTouchEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void ChatInkTouchView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    touches_.setBounds(newGeometry.size());
}

void ChatInkTouchView::keepGrab(bool keep) {
    // These flags ask items such as a Flickable not to steal the grab in mid-stroke, so they have
    // to drop again as soon as no finger is held.
    setKeepTouchGrab(keep);
    setKeepMouseGrab(keep);
}

bool ChatInkTouchView::deliver(std::span<const ChatInkTouchPoint> points) {
    // The frame goes first because it can change holding(), which the grab flags and the result
    // are read from.
    touches_.frame(points, *this);
    keepGrab(touches_.holding());
    return touches_.holding();
}

void ChatInkTouchView::abandon() {
    touches_.cancel(*this);
    keepGrab(false);
}

namespace {

ChatInkTouchPoint::Phase phaseOf(QEventPoint::State state) {
    switch (state) {
    case QEventPoint::State::Pressed: return ChatInkTouchPoint::Phase::pressed;
    case QEventPoint::State::Released: return ChatInkTouchPoint::Phase::released;
    case QEventPoint::State::Stationary: return ChatInkTouchPoint::Phase::stationary;
    case QEventPoint::State::Updated: return ChatInkTouchPoint::Phase::moved;
    // QEventPoint also has an Unknown state; it is passed on as a finger that did nothing.
    default: return ChatInkTouchPoint::Phase::stationary;
    }
}

}  // namespace

void ChatInkTouchView::touchEvent(QTouchEvent* event) {
    if (event->type() == QEvent::TouchCancel) {
        touches_.cancel(*this);
        keepGrab(false);
        event->accept();
        return;
    }
    // The whole event goes on as one frame, so fingers that are down together are seen together.
    std::vector<ChatInkTouchPoint> points;
    points.reserve(event->points().size());
    for (const QEventPoint& point : event->points()) {
        points.push_back({point.id(), phaseOf(point.state()), point.position()});
    }
    deliver(points);
    event->accept();
}

void ChatInkTouchView::touchUngrabEvent() { abandon(); }

void ChatInkTouchView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The mouse plays one finger with a fixed id, which joins press, moves and release into one
    // stroke.
    const ChatInkTouchPoint point{mouseFinger, ChatInkTouchPoint::Phase::pressed, event->position()};
    deliver(std::span<const ChatInkTouchPoint>(&point, 1));
    event->accept();
}

void ChatInkTouchView::mouseMoveEvent(QMouseEvent* event) {
    // The button is not checked here because Qt reports NoButton for move events.
    const ChatInkTouchPoint point{mouseFinger, ChatInkTouchPoint::Phase::moved, event->position()};
    deliver(std::span<const ChatInkTouchPoint>(&point, 1));
    event->accept();
}

void ChatInkTouchView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const ChatInkTouchPoint point{mouseFinger, ChatInkTouchPoint::Phase::released, event->position()};
    deliver(std::span<const ChatInkTouchPoint>(&point, 1));
    event->accept();
}

void ChatInkTouchView::mouseUngrabEvent() { abandon(); }

ChatInkSurface::ChatInkSurface(QQuickItem* parent) : ChatInkTouchView(parent) {
    // Opaque painting means that paint() has to cover the whole item, hence the white fill when
    // there is no document.
    setOpaquePainting(true);
    setSize(ChatInkDocument::size());
    setImplicitSize(ChatInkDocument::sheetWidth, ChatInkDocument::sheetHeight);
    // One backing pixel per sheet unit, whatever the zoom.
    setTextureSize(QSize(ChatInkDocument::sheetWidth, ChatInkDocument::sheetHeight));
}

void ChatInkSurface::setDocument(ChatInkDocument* document) {
    if (document_ == document) return;
    // Without this the previous document would go on repainting the surface. On the first call the
    // connection is empty and disconnecting does nothing.
    QObject::disconnect(redraw_);
    document_ = document;
    if (document_) {
        redraw_ = connect(document_, &ChatInkDocument::revisionChanged, this, [this] { update(); });
    }
    update();
    Q_EMIT documentChanged();
}

void ChatInkSurface::paint(QPainter* painter) {
    if (!document_) {
        painter->fillRect(QRectF(0, 0, width(), height()), Qt::white);
        return;
    }
    painter->save();
    if (width() > 0 && height() > 0) {
        // Maps sheet units to the item's size: an item 800 wide over the 1600 sheet gives 0.5, so
        // sheet x 1600 lands on the right edge.
        painter->scale(width() / ChatInkDocument::sheetWidth, height() / ChatInkDocument::sheetHeight);
    }
    document_->draw(*painter);
    painter->restore();
}

void ChatInkSurface::inkBegan(QPointF p) {
    if (document_) document_->begin(p);
}

void ChatInkSurface::inkMoved(std::span<const QPointF> samples) {
    if (!document_) return;
    for (const QPointF& sample : samples) document_->append(sample);
}

void ChatInkSurface::inkEnded(std::optional<QPointF> last) {
    if (!document_) return;
    // The final position has to join the stroke before end() closes it.
    if (last) document_->append(*last);
    document_->end();
}

void ChatInkSurface::inkCancelled() {
    if (document_) document_->discard();
}

}  // namespace qel
