/*
 * Paints an SVG as a flat shape in one colour. The setters store a changed value, signal it and
 * schedule a repaint, and paint() loads the SVG again on each call.
 */
#include "QELChatUI/Tool/ClassicToolIcon.h"

#include <QImage>
#include <QPainter>
#include <QQmlFile>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <cmath>

namespace qel {

ClassicToolIcon::ClassicToolIcon(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ClassicToolIcon::setSource(const QUrl& value) {
    if (value == source_) return;
    source_ = value;
    Q_EMIT sourceChanged();
    update();
}

void ClassicToolIcon::setColor(const QColor& value) {
    if (value == color_) return;
    color_ = value;
    Q_EMIT colorChanged();
    update();
}

void ClassicToolIcon::paint(QPainter* painter) {
    if (source_.isEmpty() || width() <= 0 || height() <= 0) return;
    QSvgRenderer renderer(QQmlFile::urlToLocalFileOrQrc(source_));
    if (!renderer.isValid()) return;
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so that a fractional size keeps its last pixel: 20.5 wide at ratio 1.5 is 30.75,
    // so the image gets 31.
    QImage shape(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter drawing(&shape);
        drawing.setRenderHint(QPainter::Antialiasing, true);
        renderer.render(&drawing);
        // SourceIn keeps the alpha already drawn and takes the colour from the fill, so only the
        // icon's own shape is tinted.
        drawing.setCompositionMode(QPainter::CompositionMode_SourceIn);
        drawing.fillRect(shape.rect(), color_);
    }
    shape.setDevicePixelRatio(ratio);
    painter->drawImage(QRectF(0, 0, width(), height()), shape);
}

}  // namespace qel
