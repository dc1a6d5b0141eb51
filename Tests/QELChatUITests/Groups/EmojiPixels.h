#pragma once

// How many of an item's drawn pixels have the colour emoji font's colours:
// yellow faces and red hearts are warm and strongly coloured, where a plain
// outline glyph has only the ink and its edges.

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRect>

namespace qel::test {

inline int colouredEmojiPixels(const QImage& image, const QQuickItem* item) {
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() & image.rect();
    int coloured = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int hue = c.hsvHue();
            const bool warm = hue >= 0 && (hue <= 60 || hue >= 340);
            coloured += warm && c.hsvSaturation() >= 120 && c.value() >= 120 ? 1 : 0;
        }
    }
    return coloured;
}

}  // namespace qel::test
