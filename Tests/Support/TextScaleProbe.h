#pragma once

// The user's text size as a test sets it by hand, and the glyphs of a text
// as a window draws them: a screen's texts in the named text styles are
// measured at one size and at another, from the grab, not from the font the
// item asks for.

#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"

#include "InkBox.h"
#include "HandTextSize.h"
#include "QtWait.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace qel::test {

// The box of the first line of ink in `area`: a longer text wraps at a
// larger size, so its whole box would grow by more than the size. A line
// is a band of rows with ink; a band much lower than the one under it (the
// breve of a "й", the dots of an "ё" over a line without tall letters)
// belongs to that one.
inline QRect firstLineInk(const QImage& grab, QRect area, QColor ink) {
    const QRect all = inkBox(grab, area, ink);
    if (all.isEmpty()) return all;
    const auto inked = [&](int y) { return !inkBox(grab, QRect(all.left(), y, all.width(), 1), ink).isEmpty(); };
    // The band of inked rows that starts at `top`, and where the next begins.
    const auto band = [&](int top) {
        int bottom = top;
        while (bottom < all.bottom() && inked(bottom + 1)) ++bottom;
        int next = bottom + 1;
        while (next <= all.bottom() && !inked(next)) ++next;
        return std::pair{bottom, next};
    };
    auto [bottom, next] = band(all.top());
    while (next <= all.bottom()) {
        const auto [nextBottom, after] = band(next);
        if (2 * (bottom - all.top() + 1) >= nextBottom - next + 1) break;
        bottom = nextBottom;
        next = after;
    }
    return inkBox(grab, QRect(all.left(), all.top(), all.width(), bottom - all.top() + 1), ink);
}

// Scrolls the nearest flickable around `item` so that the item's top
// stands near the top of its view (as far as the content goes). A list's
// content starts at its origin, above 0 where it has a header.
inline void scrollTo(QQuickItem* item) {
    QQuickItem* scroller = item ? item->parentItem() : nullptr;
    while (scroller != nullptr && !scroller->inherits("QQuickFlickable")) scroller = scroller->parentItem();
    if (scroller == nullptr) return;
    const double origin = scroller->property("originY").toDouble();
    scroller->setProperty("contentY", origin);
    const double top = item->mapToItem(scroller, QPointF(0, 0)).y();
    const double most = origin + std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
    scroller->setProperty("contentY", std::clamp(origin + top - 40, origin, most));
    drainEvents();
}

// A text item as the window draws it now, with the item scrolled into its
// view: the box of its first line of glyphs, in the item's colour, and
// whether all of it stands on that one line (not wrapped, not elided; an
// item that counts no lines stands on one).
struct DrawnText {
    QRect firstLine;
    bool oneWholeLine = true;
};

// An item the screen replaces meanwhile (its layout rebuilt at the other
// size) is drawn as nothing.
inline DrawnText drawnText(QQuickWindow& window, QQuickItem* shown) {
    const QPointer<QQuickItem> item = shown;
    if (item == nullptr) return {};
    drainEvents();
    // Drawn once so that the layouts settle before the item is found.
    (void)window.grabWindow();
    if (item == nullptr) return {};
    scrollTo(item);
    const QImage grab = window.grabWindow();
    if (item == nullptr) return {};
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    const QVariant lines = item->property("lineCount");
    const bool whole = (!lines.isValid() || lines.toInt() == 1) && !item->property("truncated").toBool();
    return {firstLineInk(grab, area, item->property("color").value<QColor>()), whole};
}

// How many times larger `large` is drawn than `regular`: by the width of a
// text that stands whole on one line at both sizes (the same glyphs side by
// side), otherwise by the height of the first line. The height is the
// rougher measure: the first line may hold other words at the other size,
// and a small text in a light colour loses its thinnest strokes (a
// descender, a breve) to smoothing.
inline double growth(const DrawnText& regular, const DrawnText& large) {
    if (regular.firstLine.isEmpty() || large.firstLine.isEmpty()) return 0;
    if (regular.oneWholeLine && large.oneWholeLine)
        return double(large.firstLine.width()) / regular.firstLine.width();
    return double(large.firstLine.height()) / regular.firstLine.height();
}

}  // namespace qel::test
