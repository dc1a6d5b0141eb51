/*
 * Encodes bytes with libqrencode into a black-on-white picture, and paints such a picture in a Qt
 * Quick item with smoothing off so that module edges stay sharp. The encoder function and the item
 * are independent: the item draws whatever image it was last given.
 */
#include "QELChatUI/Lan/ClassicLanQR.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace qel {

namespace ClassicLanQR {

QImage image(const QByteArray& bytes, int scale) {
    if (bytes.isEmpty() || scale < 1) return {};
    struct Free {
        void operator()(QRcode* code) const { QRcode_free(code); }
    };
    // Version 0 lets the library pick the smallest symbol that holds the data.
    std::unique_ptr<QRcode, Free> code(QRcode_encodeData(static_cast<int>(bytes.size()),
                                                         reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                                         QR_ECLEVEL_M));
    if (!code || code->width <= 0) return {};
    // The quiet zone lies on both sides: 21 modules at scale 6 give (21 + 8) * 6 = 174 pixels.
    const int modules = code->width + 2 * quietZone;
    QImage out(modules * scale, modules * scale, QImage::Format_RGB32);
    out.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of a module's byte is its colour, 1 for black; white is already
            // filled in.
            if ((code->data[y * code->width + x] & 1) == 0) continue;
            for (int dy = 0; dy < scale; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(out.scanLine((y + quietZone) * scale + dy));
                for (int dx = 0; dx < scale; ++dx) line[(x + quietZone) * scale + dx] = qRgb(0, 0, 0);
            }
        }
    }
    return out;
}

}  // namespace ClassicLanQR

ClassicLanQRImage::ClassicLanQRImage(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(false); }

void ClassicLanQRImage::setImage(const QImage& image) {
    image_ = image;
    update();
    Q_EMIT imageChanged();
}

void ClassicLanQRImage::paint(QPainter* painter) {
    if (image_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Stretches the picture to the item's bounds, whatever its own size.
    painter->drawImage(boundingRect(), image_);
}

}  // namespace qel
