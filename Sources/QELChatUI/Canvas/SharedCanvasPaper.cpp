/*
 * Shows the shared canvas and feeds it finger input through two separate items. The touch item
 * turns samples into append(), a lifted finger into commit() and a cancelled one into
 * cancelGesture(). The view's inkChanged signal then makes the paper item repaint by calling back
 * into the view.
 */
#include "QELChatUI/Canvas/SharedCanvasPaper.h"

#include <QPainter>

namespace qel {

SharedCanvasPaper::SharedCanvasPaper(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(false);
    setAntialiasing(true);
}

void SharedCanvasPaper::setView(ClassicSharedCanvasView* view) {
    if (view_ == view) return;
    // Without this the previous view would go on triggering repaints here.
    if (view_) disconnect(view_, nullptr, this, nullptr);
    view_ = view;
    if (view_) connect(view_, &ClassicSharedCanvasView::inkChanged, this, [this] { update(); });
    update();
    Q_EMIT viewChanged();
}

void SharedCanvasPaper::paint(QPainter* painter) {
    const QRectF area(0, 0, width(), height());
    // Filled before the view check, so a paper without a view is still blank white.
    painter->fillRect(area, Qt::white);
    if (!view_ || width() <= 0 || height() <= 0) return;
    painter->save();
    painter->setClipRect(area);
    view_->paint(*painter, width(), height());
    painter->restore();
}

SharedCanvasTouches::SharedCanvasTouches(QQuickItem* parent) : ChatInkTouchView(parent) {
    setFlag(ItemHasContents, false);
}

void SharedCanvasTouches::setView(ClassicSharedCanvasView* view) {
    if (view_ == view) return;
    // A stroke under way belongs to the screen it began on.
    abandon();
    // Changed only after abandon(), so a cancel raised there still reaches the old view.
    view_ = view;
    Q_EMIT viewChanged();
}

void SharedCanvasTouches::sample(QPointF location) {
    if (view_) view_->append(location, width(), height());
}

void SharedCanvasTouches::inkBegan(QPointF p) { sample(p); }

void SharedCanvasTouches::inkMoved(std::span<const QPointF> samples) {
    for (const QPointF& p : samples) sample(p);
}

void SharedCanvasTouches::inkEnded(std::optional<QPointF> last) {
    // The lift point has to be appended before commit() to be part of the stroke.
    if (last) sample(*last);
    if (view_) view_->commit();
}

void SharedCanvasTouches::inkCancelled() {
    if (view_) view_->cancelGesture();
}

}  // namespace qel
