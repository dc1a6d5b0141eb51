#pragma once

// The drawn emoji in an area of a grabbed window: how many of its pixels
// have the colour emoji font's colours (yellow faces and red hearts are warm
// and strongly coloured, where a plain outline glyph has only the ink and its
// edges), and how tall the coloured part is.

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRect>

#include <algorithm>

namespace qel::test {

struct EmojiPixels {
    int coloured = 0;
    int height = 0;
};

inline EmojiPixels emojiPixelsIn(const QImage& image, QRect area) {
    area &= image.rect();
    EmojiPixels out;
    int top = area.bottom() + 1;
    int bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int hue = c.hsvHue();
            const bool warm = hue >= 0 && (hue <= 60 || hue >= 340);
            if (!warm || c.hsvSaturation() < 120 || c.value() < 120) continue;
            ++out.coloured;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    out.height = bottom >= top ? bottom - top + 1 : 0;
    return out;
}

inline EmojiPixels emojiPixels(const QImage& image, const QQuickItem* item) {
    return emojiPixelsIn(image, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect());
}

inline int colouredEmojiPixels(const QImage& image, const QQuickItem* item) {
    return emojiPixels(image, item).coloured;
}

}  // namespace qel::test
