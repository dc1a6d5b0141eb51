/*
 * Paints one stored image through a transform built from the stored view settings. Setters save a
 * value, emit the one shared change signal and request a repaint, so the drawing work waits for
 * paint(). There turnedArea() gives the box for the current turn and fitted() places the image in
 * it.
 */
#include "QELChatUI/Calls/ClassicCallPictureItem.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qel {

ClassicCallPictureItem::ClassicCallPictureItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ClassicCallPictureItem::setImage(const QImage& image) {
    image_ = image;
    Q_EMIT imageChanged();
    update();
}

void ClassicCallPictureItem::setMirrored(bool value) {
    if (mirrored_ == value) return;
    mirrored_ = value;
    Q_EMIT imageChanged();
    update();
}

void ClassicCallPictureItem::setTurn(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (turn_ == value) return;
    turn_ = value;
    Q_EMIT imageChanged();
    update();
}

void ClassicCallPictureItem::setMagnification(double value) {
    if (magnification_ == value) return;
    magnification_ = value;
    Q_EMIT imageChanged();
    update();
}

void ClassicCallPictureItem::setShiftX(double value) {
    if (shiftX_ == value) return;
    shiftX_ = value;
    Q_EMIT imageChanged();
    update();
}

void ClassicCallPictureItem::setShiftY(double value) {
    if (shiftY_ == value) return;
    shiftY_ = value;
    Q_EMIT imageChanged();
    update();
}

void ClassicCallPictureItem::setRadius(double value) {
    value = std::max(value, 0.0);
    if (radius_ == value) return;
    radius_ = value;
    Q_EMIT imageChanged();
    update();
}

QRectF ClassicCallPictureItem::fitted(QSizeF picture, QSizeF area) {
    if (picture.isEmpty() || area.isEmpty()) return {};
    // The smaller ratio wins so that both sides fit: 1600 × 900 in 400 × 800 takes 0.25, giving
    // 400 × 225 at (0, 287.5).
    const double ratio = std::min(area.width() / picture.width(), area.height() / picture.height());
    const QSizeF size(picture.width() * ratio, picture.height() * ratio);
    return QRectF(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

// Blends each side linearly towards the other: 400 × 800 becomes 600 × 600 at 0.5 and 800 × 400 at
// 1.
QSizeF ClassicCallPictureItem::turnedArea(QSizeF size, double turn) {
    return QSizeF(size.width() + (size.height() - size.width()) * turn,
                  size.height() + (size.width() - size.height()) * turn);
}

void ClassicCallPictureItem::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->save();
    if (radius_ > 0) {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(0, 0, width(), height()), radius_, radius_);
        // Set before the transforms below, so the frame stays put while the picture moves inside
        // it.
        painter->setClipPath(frame);
    }
    // About the centre: shift, scale, then the quarter turn and the mirror.
    painter->translate(width() / 2 + shiftX_, height() / 2 + shiftY_);
    painter->scale(magnification_, magnification_);
    const QSizeF area = turnedArea(QSizeF(width(), height()), turn_);
    if (turn_ > 0) painter->rotate(90 * turn_);
    // The transform added last meets the picture first, so the flip runs along the picture's own
    // width at any turn.
    if (mirrored_) painter->scale(-1, 1);
    // The origin is now the item's centre, so the box moves back by half its size.
    const QRectF target = fitted(QSizeF(image_.size()), area).translated(-area.width() / 2, -area.height() / 2);
    painter->drawImage(target, image_);
    painter->restore();
}

}  // namespace qel
