#pragma once

// Reads how legible the buttons of a drawn window are: for each button the
// user can see and press, the colour that covers most of its label's area
// (what the label is drawn on) against the drawn colour that stands out
// most from it (the text's or icon's core), as the contrast ratio of
// relative luminances, (L1 + 0.05) / (L2 + 0.05).

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace qel::testing {

inline double relativeLuminance(QColor colour) {
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

inline double contrastRatio(QColor a, QColor b) {
    const double x = relativeLuminance(a);
    const double y = relativeLuminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

struct ButtonReading {
    std::string name;   // object name, else the class
    std::string text;
    QColor ground;
    QColor ink;
    double ratio = 1;
};

namespace detail {

inline bool drawn(const QQuickItem* item) { return item->isVisible() && item->opacity() > 0.01; }

// The children in the order they are painted: by z, then as listed.
inline std::vector<QQuickItem*> paintOrder(const QQuickItem* item) {
    std::vector<QQuickItem*> children;
    for (QQuickItem* child : item->childItems()) children.push_back(child);
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    return children;
}

// Whether the item paints anything itself (a clear rectangle without a
// border does not, nor an effect that is switched off, such as the capture
// blur while nothing is captured).
inline bool paints(const QQuickItem* item) {
    if (!(item->flags() & QQuickItem::ItemHasContents)) return false;
    if (const QVariant active = item->property("active"); active.typeId() == QMetaType::Bool && !active.toBool()) {
        return false;
    }
    if (item->inherits("QQuickRectangle")) {
        const QColor colour = item->property("color").value<QColor>();
        const QObject* border = item->property("border").value<QObject*>();
        const double borderWidth = border != nullptr ? border->property("width").toDouble() : 0;
        return colour.alpha() > 0 || borderWidth > 0;
    }
    return true;
}

// The item on top at a scene point, in paint order: `target` when the
// point is on it and nothing that paints lies over it there, else what
// paints there (inside every clipping parent).
inline const QQuickItem* topmostAt(const QQuickItem* item, QPointF scene, const QQuickItem* target) {
    if (!drawn(item)) return nullptr;
    const bool inside = item->contains(item->mapFromScene(scene));
    if (item == target) return inside ? item : nullptr;
    if (item->clip() && !inside) return nullptr;
    const std::vector<QQuickItem*> children = paintOrder(item);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->z() < 0) break;
        if (const QQuickItem* hit = topmostAt(*it, scene, target)) return hit;
    }
    if (inside && paints(item)) return item;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->z() >= 0) continue;
        if (const QQuickItem* hit = topmostAt(*it, scene, target)) return hit;
    }
    return nullptr;
}

// The part of the item's scene rectangle inside every clipping parent.
inline QRectF visibleRect(const QQuickItem* item) {
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* p = item->parentItem(); p != nullptr; p = p->parentItem()) {
        if (p->clip()) rect &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    }
    return rect;
}

inline void collectButtons(QQuickItem* item, std::vector<QQuickItem*>& out) {
    if (!drawn(item)) return;
    if (item->inherits("QQuickAbstractButton")) out.push_back(item);
    for (QQuickItem* child : item->childItems()) collectButtons(child, out);
}

inline std::string label(const QQuickItem* button) {
    const QString text = button->property("text").toString();
    if (!text.isEmpty()) return text.toStdString();
    return button->property("Accessible.name").toString().toStdString();
}

}  // namespace detail

// Every button under the window's content that is shown, enabled, on the
// window and not covered by something drawn over it, read from `image`
// (a grab of `window`).
inline std::vector<ButtonReading> readButtons(QQuickWindow& window, const QImage& image) {
    std::vector<QQuickItem*> buttons;
    detail::collectButtons(window.contentItem(), buttons);
    const double scale = image.width() / std::max(1.0, static_cast<double>(window.width()));
    std::vector<ButtonReading> out;
    for (QQuickItem* button : buttons) {
        if (!button->isEnabled()) continue;
        auto* content = button->property("contentItem").value<QQuickItem*>();
        QQuickItem* face = content != nullptr && detail::drawn(content) && content->width() >= 2 && content->height() >= 2
                               ? content
                               : button;
        const QRectF full = face->mapRectToScene(QRectF(0, 0, face->width(), face->height()));
        const QRectF shown = detail::visibleRect(face) & QRectF(0, 0, window.width(), window.height());
        if (shown.width() < 4 || shown.height() < 4 || shown.width() * shown.height() < 0.6 * full.width() * full.height()) {
            continue;
        }
        // Covered: what is drawn on top at the label's middle is not the
        // button's own.
        if (detail::topmostAt(window.contentItem(), shown.center(), button) != button) continue;

        const QRect pixels = QRectF(shown.x() * scale, shown.y() * scale, shown.width() * scale, shown.height() * scale)
                                 .toAlignedRect()
                                 .intersected(image.rect());
        std::map<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
        }
        if (counts.empty()) continue;
        const QRgb ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
        ButtonReading reading;
        reading.name = button->objectName().isEmpty() ? button->metaObject()->className() : button->objectName().toStdString();
        reading.text = detail::label(button);
        reading.ground = QColor::fromRgb(ground);
        reading.ink = reading.ground;
        for (const auto& [colour, count] : counts) {
            const double ratio = contrastRatio(QColor::fromRgb(colour), reading.ground);
            if (ratio > reading.ratio) {
                reading.ratio = ratio;
                reading.ink = QColor::fromRgb(colour);
            }
        }
        // A button that shows nothing at all (no text, no icon, one colour)
        // has nothing to read.
        if (counts.size() == 1 && reading.text.empty()) continue;
        out.push_back(reading);
    }
    return out;
}

}  // namespace qel::testing
