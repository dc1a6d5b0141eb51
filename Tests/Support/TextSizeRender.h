#pragma once

// Screens drawn at a text size the test sets: the user's text size said by
// hand to a window, and the size a text was really drawn at, read from the
// window's pixels.

#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"
#include "HandTextSize.h"
#include "QtWait.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace qel::test {

// How much ink a text item's glyphs put on the window, to tell the size a
// text is really drawn at: each pixel of the item's box (as far as it lies
// in the window) counts by how far it has gone from the box's background
// (its most common colour) towards the text's colour, so smoothed edges
// count by their share and a faded text counts less by the same share at
// every size. The glyphs' area, and so this amount, grows with the square
// of the size, however the lines wrap: twice the size is four times the
// ink (see `drawnSizeRatio`).
// The ink of `ink`-coloured glyphs inside `area` of a grab, in the grab's
// pixels, against the area's most common colour, counted as `drawnInk` says.
inline double inkIn(const QImage& grab, QRect area, const QColor& ink) {
    area = area.intersected(grab.rect());
    if (area.isEmpty()) return 0;
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) ++counts[grab.pixel(x, y) | 0xFF000000u];
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) most = it.value(), background = it.key();
    }
    const double dr = ink.red() - qRed(background), dg = ink.green() - qGreen(background),
                 db = ink.blue() - qBlue(background);
    const double span = dr * dr + dg * dg + db * db;
    if (span < 1) return 0;
    double mass = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = grab.pixel(x, y);
            const double share =
                ((qRed(p) - qRed(background)) * dr + (qGreen(p) - qGreen(background)) * dg +
                 (qBlue(p) - qBlue(background)) * db) / span;
            mass += std::clamp(share, 0.0, 1.0);
        }
    }
    return mass;
}

inline double drawnInk(QQuickWindow& window, QQuickItem* item) {
    if (item == nullptr) return 0;
    const QImage grab = window.grabWindow();
    const double ratio = grab.devicePixelRatio();
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect area = QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect();
    return inkIn(grab, area, item->property("color").value<QColor>()) / (ratio * ratio);
}

// How many times larger a text was drawn the second time than the first,
// from the ink of each.
inline double drawnSizeRatio(double first, double second) {
    return first > 0 ? std::sqrt(second / first) : 0;
}

}  // namespace qel::test
