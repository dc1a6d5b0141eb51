/*
 * Paints up to two colours through one rounded path, the veil after the colour so that it lies on
 * top. Each setter ignores an equal value and otherwise stores it, emits the shared signal and
 * asks for a repaint, which reads the fields afresh.
 */
#include "QELChatUI/Shell/ClassicRoundedFill.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qel {

ClassicRoundedFill::ClassicRoundedFill(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ClassicRoundedFill::setColor(const QColor& value) {
    if (color_ == value) return;
    color_ = value;
    Q_EMIT changed();
    update();
}

void ClassicRoundedFill::setVeil(const QColor& value) {
    if (veil_ == value) return;
    veil_ = value;
    Q_EMIT changed();
    update();
}

void ClassicRoundedFill::setShape(const QRectF& value) {
    if (shape_ == value) return;
    shape_ = value;
    Q_EMIT changed();
    update();
}

void ClassicRoundedFill::setRadius(double value) {
    // Clamped before the comparison: -5 given to a radius of 0 emits nothing and repaints nothing.
    value = std::max(value, 0.0);
    if (radius_ == value) return;
    radius_ = value;
    Q_EMIT changed();
    update();
}

void ClassicRoundedFill::paint(QPainter* painter) {
    // Without a shape of its own the item's frame is the shape.
    const QRectF frame = shape_.isEmpty() ? QRectF(0, 0, width(), height()) : shape_;
    QPainterPath path;
    path.addRoundedRect(frame, radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const QColor& colour : {color_, veil_}) {
        // Fully transparent layers, the default for both, cost no drawing.
        if (colour.alpha() == 0) continue;
        painter->setBrush(colour);
        painter->drawPath(path);
    }
}

}  // namespace qel
