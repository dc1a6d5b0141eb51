/*
 * Renders the artwork into one coloured tile and repeats that tile over the item. The setters only
 * record a value and ask for a repaint; paint() compares the colour, source and pixel ratio with
 * those the kept tile was made of, and renders again when one differs.
 */
#include "QELChatUI/Shell/ClassicChatPattern.h"

#include <QPainter>
#include <QPixmap>
#include <QQmlFile>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace qel {

ClassicChatPattern::ClassicChatPattern(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptTouchEvents(false);
}

void ClassicChatPattern::setColor(const QColor& value) {
    if (value == color_) return;
    color_ = value;
    Q_EMIT colorChanged();
    update();
}

void ClassicChatPattern::setSource(const QUrl& value) {
    if (value == source_) return;
    source_ = value;
    Q_EMIT sourceChanged();
    update();
}

QImage ClassicChatPattern::tile(const QUrl& source, const QColor& color, qreal ratio) {
    // QSvgRenderer opens a file name, not a URL, so the source is turned into a path first.
    QSvgRenderer renderer(QQmlFile::urlToLocalFileOrQrc(source));
    if (!renderer.isValid()) return {};
    const QSizeF side = QSizeF(renderer.defaultSize()) * tileScale;
    if (side.width() < 1 || side.height() < 1) return {};
    // Artwork of 300 by 300 gives a side of 110 points, and at ratio 2 an image of 220 by 220
    // pixels.
    QImage shape(std::max(1, static_cast<int>(std::lround(side.width() * ratio))),
                 std::max(1, static_cast<int>(std::lround(side.height() * ratio))), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter drawing(&shape);
        drawing.setRenderHint(QPainter::Antialiasing, true);
        renderer.render(&drawing);
        // SourceIn keeps the alpha already drawn and replaces the colour, so the artwork's own
        // colours do not matter and its smooth edges stay smooth.
        drawing.setCompositionMode(QPainter::CompositionMode_SourceIn);
        drawing.fillRect(shape.rect(), color);
    }
    // With the ratio set, 220 pixels count as 110 points when tiled; without it the pattern would
    // be twice as large at ratio 2.
    shape.setDevicePixelRatio(ratio);
    return shape;
}

void ClassicChatPattern::paint(QPainter* painter) {
    if (width() <= 0 || height() <= 0) return;
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    if (tile_.isNull() || tileColor_ != color_ || tileFrom_ != source_ || tileRatio_ != ratio) {
        tile_ = tile(source_, color_, ratio);
        tileColor_ = color_;
        tileFrom_ = source_;
        tileRatio_ = ratio;
    }
    if (tile_.isNull()) return;
    painter->drawTiledPixmap(QRectF(0, 0, width(), height()), QPixmap::fromImage(tile_));
}

}  // namespace qel
