#pragma once

// Where a text's glyphs are drawn: the box of the pixels of an area that
// have the text's colour (the glyphs' cores; their smoothed edges and
// whatever lies behind do not count), so a test measures the size the text
// was really drawn at, not the size a property asks for.

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace qel::test {

inline QRect inkBox(const QImage& grab, QRect area, QColor ink, int tolerance = 160) {
    area = area.intersected(grab.rect());
    int left = area.right() + 1, top = area.bottom() + 1, right = area.left() - 1, bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = grab.pixelColor(x, y);
            const int difference =
                std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue());
            if (difference > tolerance) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace qel::test
