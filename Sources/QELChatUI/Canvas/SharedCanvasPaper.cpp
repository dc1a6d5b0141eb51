#include "QELChatUI/Canvas/SharedCanvasPaper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

#include <algorithm>

namespace qel {

SharedCanvasPaper::SharedCanvasPaper(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(false);
    setAntialiasing(true);
}

void SharedCanvasPaper::setView(ClassicSharedCanvasView* view) {
    if (view_ == view) return;
    if (view_) disconnect(view_, nullptr, this, nullptr);
    view_ = view;
    if (view_) connect(view_, &ClassicSharedCanvasView::inkChanged, this, [this] { update(); });
    update();
    Q_EMIT viewChanged();
}

void SharedCanvasPaper::paint(QPainter* painter) {
    const QRectF area(0, 0, width(), height());
    painter->fillRect(area, Qt::white);
    if (!view_ || width() <= 0 || height() <= 0) return;
    painter->save();
    painter->setClipRect(area);
    view_->paint(*painter, width(), height());
    painter->restore();
}

SharedCanvasTouches::SharedCanvasTouches(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptTouchEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void SharedCanvasTouches::setView(ClassicSharedCanvasView* view) {
    if (view_ == view) return;
    view_ = view;
    finger_.reset();
    Q_EMIT viewChanged();
}

void SharedCanvasTouches::sample(QPointF location) {
    if (view_) view_->append(location, width(), height());
}

void SharedCanvasTouches::finish() {
    if (view_) view_->commit();
}

void SharedCanvasTouches::cancel() {
    if (view_) view_->cancelGesture();
}

void SharedCanvasTouches::touchEvent(QTouchEvent* event) {
    event->accept();
    if (event->type() == QEvent::TouchCancel) {
        finger_.reset();
        cancel();
        return;
    }
    const auto& points = event->points();
    const bool began = std::any_of(points.begin(), points.end(),
                                   [](const QEventPoint& p) { return p.state() == QEventPoint::Pressed; });
    if (began) {
        const auto down = std::count_if(points.begin(), points.end(),
                                        [](const QEventPoint& p) { return p.state() != QEventPoint::Released; });
        const auto first = std::find_if(points.begin(), points.end(),
                                        [](const QEventPoint& p) { return p.state() == QEventPoint::Pressed; });
        if (!finger_ && down == 1) {
            finger_ = first->id();
            event->setExclusiveGrabber(*first, this);
            sample(first->position());
        } else {
            finger_.reset();
            cancel();
        }
        return;
    }
    if (!finger_) return;
    for (const QEventPoint& p : points) {
        if (p.id() != *finger_) continue;
        if (p.state() == QEventPoint::Updated) {
            sample(p.position());
        } else if (p.state() == QEventPoint::Released) {
            sample(p.position());
            finger_.reset();
            finish();
        }
        return;
    }
}

void SharedCanvasTouches::touchUngrabEvent() {
    if (!finger_) return;
    finger_.reset();
    cancel();
}

void SharedCanvasTouches::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (finger_) {
        finger_.reset();
        cancel();
        return;
    }
    finger_ = mouseFinger;
    sample(event->position());
}

void SharedCanvasTouches::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (finger_ == mouseFinger) sample(event->position());
}

void SharedCanvasTouches::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (finger_ != mouseFinger) return;
    sample(event->position());
    finger_.reset();
    finish();
}

void SharedCanvasTouches::mouseUngrabEvent() {
    if (finger_ != mouseFinger) return;
    finger_.reset();
    cancel();
}

}  // namespace qel
