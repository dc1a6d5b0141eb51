#pragma once

// Reads how legible the buttons of a drawn window are: for each button the
// user can see and press, the colour that covers most of its label's area
// (what the label is drawn on) against the drawn colour that stands out
// most from it (the text's or icon's core), as the contrast ratio of
// relative luminances, (L1 + 0.05) / (L2 + 0.05).

#include "QtWait.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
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
    // The label's strokes as drawn: the contrast that an eighth of the
    // pixels differing from the ground reach at least (the glyphs' cores,
    // not their anti-aliased edges, nor one stray pixel).
    double glyph = 1;
    // Whether the label is a text item (the glyph reading applies); an
    // icon or a drawn face is read by its strongest colour.
    bool textLabel = false;
    // The share of the pixels differing from the ground that are of a
    // colour of their own, not a grey nor a blend of a grey ink with the
    // ground: near 1 for a colour emoji, near 0 for a glyph in a plain ink.
    double colourful = 0;
    // The reading that applies: the glyphs of a text label, else `ratio`.
    double legibility() const { return textLabel ? glyph : ratio; }
};

// The glyph reading of `counts` (pixel colours with how often each is
// drawn) on `ground`: sorted by contrast to the ground, the ratio of the
// pixel an eighth of the way down the drawn ones (the strokes' cores of
// small text are thin: most of its pixels are edges).
inline double glyphRatio(const std::map<QRgb, int>& counts, QRgb ground) {
    std::vector<std::pair<double, int>> drawn;
    int total = 0;
    for (const auto& [colour, count] : counts) {
        if (colour == ground) continue;
        const double ratio = contrastRatio(QColor::fromRgb(colour), QColor::fromRgb(ground));
        if (ratio < 1.05) continue;
        drawn.emplace_back(ratio, count);
        total += count;
    }
    if (total == 0) return 1;
    std::sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    int seen = 0;
    for (const auto& [ratio, count] : drawn) {
        seen += count;
        if (seen * 8 >= total) return ratio;
    }
    return drawn.back().first;
}

// Of the pixels in `counts` that differ from `ground`, the share whose
// channels spread apart further than a blend of the ground with any
// neutral ink would: a colour of their own.
inline double colourfulShare(const std::map<QRgb, int>& counts, QRgb ground) {
    const auto spread = [](QRgb c) {
        return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
    };
    const int grounds = spread(ground);
    int drawn = 0;
    int coloured = 0;
    for (const auto& [colour, count] : counts) {
        if (contrastRatio(QColor::fromRgb(colour), QColor::fromRgb(ground)) < 1.05) continue;
        drawn += count;
        if (spread(colour) >= grounds + 64) coloured += count;
    }
    return drawn == 0 ? 0 : static_cast<double>(coloured) / drawn;
}

namespace detail {

// The grab as the screen shows it: where the scene leaves a pixel
// translucent, the window's own colour shows through.
inline QImage onWindow(const QQuickWindow& window, const QImage& image) {
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(window.color().rgb());
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

inline bool drawn(const QQuickItem* item) { return item->isVisible() && item->opacity() > 0.01; }

// The drawn items of the window for which `take` holds, in the order of a
// walk from its content down (an item not drawn hides its children too).
template <typename Take>
std::vector<QQuickItem*> drawnWhere(QQuickWindow& window, Take take) {
    std::vector<QQuickItem*> out;
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!drawn(item)) continue;
        if (take(item)) out.push_back(item);
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return out;
}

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

// A frame (a rectangle with no fill) paints only its border: a scene
// point further inside shows what lies under it.
inline bool hollowAt(const QQuickItem* item, QPointF scene) {
    if (!item->inherits("QQuickRectangle") || item->property("color").value<QColor>().alpha() > 0) return false;
    const QObject* border = item->property("border").value<QObject*>();
    const double edge = border != nullptr ? border->property("width").toDouble() : 0;
    const QPointF at = item->mapFromScene(scene);
    return at.x() > edge && at.y() > edge && at.x() < item->width() - edge && at.y() < item->height() - edge;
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
    if (inside && paints(item) && !hollowAt(item, scene)) return item;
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

// What a button shows as its label: its content item where that is drawn
// and not a speck, else the whole button.
inline QQuickItem* faceOf(QQuickItem* button) {
    auto* content = button->property("contentItem").value<QQuickItem*>();
    return content != nullptr && drawn(content) && content->width() >= 2 && content->height() >= 2 ? content : button;
}

// Whether the button's face is a label alone (a text, or a text with its
// icon), read with the button as one face; a face laid out of several
// items (a row of a title, a time and a preview) is not: its texts are
// each read as a text.
inline bool labelFace(QQuickItem* button) {
    const QQuickItem* face = faceOf(button);
    return face != button && (face->inherits("QQuickText") || face->inherits("QQuickIconLabel"));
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
inline std::vector<ButtonReading> readButtons(QQuickWindow& window, const QImage& grab) {
    const QImage image = detail::onWindow(window, grab);
    std::vector<QQuickItem*> buttons;
    detail::collectButtons(window.contentItem(), buttons);
    const double scale = image.width() / std::max(1.0, static_cast<double>(window.width()));
    std::vector<ButtonReading> out;
    for (QQuickItem* button : buttons) {
        if (!button->isEnabled()) continue;
        QQuickItem* face = detail::faceOf(button);
        // A text label padded past what it stands beside (a switch's label
        // beside its indicator) is read on its text alone.
        QRectF area(0, 0, face->width(), face->height());
        if (const double left = face->property("leftPadding").toDouble(); face->inherits("QQuickText") && left > 0) {
            area = QRectF(left, 0, std::min(face->width() - left, face->property("contentWidth").toDouble()),
                          face->height());
        }
        const QRectF full = face->mapRectToScene(area);
        const QRectF shown = full & detail::visibleRect(face) & QRectF(0, 0, window.width(), window.height());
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
        reading.glyph = glyphRatio(counts, ground);
        reading.colourful = colourfulShare(counts, ground);
        reading.textLabel = detail::labelFace(button) && !reading.text.empty();
        // A button that shows nothing at all (no text, no icon, one colour)
        // has nothing to read.
        if (counts.size() == 1 && reading.text.empty()) continue;
        out.push_back(reading);
    }
    return out;
}

struct TextReading {
    std::string name;   // object name, else the class
    std::string text;
    QColor ground;
    double glyph = 1;
};

namespace detail {

// The texts under `item`: with `inButtons` false those outside every
// button, else those inside an enabled button whose face is laid out of
// several items (`under`: inside one already).
inline void collectTexts(QQuickItem* item, std::vector<QQuickItem*>& out, bool inButtons = false, bool under = false) {
    if (!drawn(item)) return;
    // A button's label is read with the button, on the button's face; so
    // is a face of several items, each of its texts besides on its own.
    if (item->inherits("QQuickAbstractButton")) {
        if (!inButtons || !item->isEnabled() || labelFace(item)) return;
        under = true;
    }
    if (under == inButtons &&
        (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput")) &&
        !item->property("text").toString().trimmed().isEmpty()) {
        out.push_back(item);
    }
    for (QQuickItem* child : item->childItems()) collectTexts(child, out, inButtons, under);
}

inline std::vector<TextReading> readTextsOf(QQuickWindow& window, const QImage& grab, const std::vector<QQuickItem*>& texts);

}  // namespace detail

// Every text under the window's content (outside buttons) that is shown,
// on the window (most of it, or a line at least of a longer one) and not
// covered, as the item tree tells, read from `image` (a grab of `window`):
// the colour that covers most of the text's box is its ground, the glyph
// reading its strokes (the pixels nearer its colour) against it; a text
// whose box is of that one colour is drawn in it, and reads at 1:1.
inline std::vector<TextReading> readTexts(QQuickWindow& window, const QImage& grab) {
    std::vector<QQuickItem*> texts;
    detail::collectTexts(window.contentItem(), texts);
    return detail::readTextsOf(window, grab, texts);
}

// Every text inside a button whose face is laid out of several items (a
// chat's row: its name, its time, its preview), each read as `readTexts`
// reads a text, on the ground behind it: the button's own reading, by its
// strongest colour, does not show a faint one beside a bold one.
inline std::vector<TextReading> readButtonTexts(QQuickWindow& window, const QImage& grab) {
    std::vector<QQuickItem*> texts;
    detail::collectTexts(window.contentItem(), texts, true);
    return detail::readTextsOf(window, grab, texts);
}

inline std::vector<TextReading> detail::readTextsOf(QQuickWindow& window, const QImage& grab,
                                                    const std::vector<QQuickItem*>& texts) {
    const QImage image = detail::onWindow(window, grab);
    const double scale = image.width() / std::max(1.0, static_cast<double>(window.width()));
    std::vector<TextReading> out;
    for (QQuickItem* text : texts) {
        // A text's box is its lines; a field's, the field inside its
        // paddings (its text sits there, on its own fill, clear of the
        // frame drawn along its edges).
        const bool field = text->inherits("QQuickTextInput");
        const double fieldLeft = field ? std::max(0.0, text->property("leftPadding").toDouble()) : 0;
        const double fieldTop = field ? std::max(0.0, text->property("topPadding").toDouble()) : 0;
        const double w = field ? std::max(1.0, text->width() - fieldLeft - text->property("rightPadding").toDouble())
                               : std::min(text->width(), std::max(1.0, text->property("contentWidth").toDouble()));
        const double h = field ? std::max(1.0, text->height() - fieldTop - text->property("bottomPadding").toDouble())
                               : std::min(text->height(), std::max(1.0, text->property("contentHeight").toDouble()));
        // A text's lines stand inside its paddings (none: the whole box).
        const double padLeft = field ? 0 : text->property("leftPadding").toDouble();
        const double padRight = field ? 0 : text->property("rightPadding").toDouble();
        const double padTop = field ? 0 : text->property("topPadding").toDouble();
        const double padBottom = field ? 0 : text->property("bottomPadding").toDouble();
        const double inner = std::max(1.0, text->width() - padLeft - padRight);
        const double tall = std::max(1.0, text->height() - padTop - padBottom);
        double left = padLeft + fieldLeft;
        if (field) {
        } else if (const int align = text->property("horizontalAlignment").toInt(); align == Qt::AlignHCenter) {
            left += (inner - std::min(w, inner)) / 2;
        } else if (align == Qt::AlignRight) {
            left += inner - std::min(w, inner);
        }
        // Lines centred or set at the bottom of a taller text stand there.
        double top = padTop + fieldTop;
        if (!field) {
            if (const int align = text->property("verticalAlignment").toInt(); align == Qt::AlignVCenter) {
                top += (tall - std::min(h, tall)) / 2;
            } else if (align == Qt::AlignBottom) {
                top += tall - std::min(h, tall);
            }
        }
        const QRectF full = text->mapRectToScene(QRectF(left, top, w, h));
        const QRectF shown = full & detail::visibleRect(text) & QRectF(0, 0, window.width(), window.height());
        if (shown.width() < 4 || shown.height() < 4) continue;
        // Most of it on the window, or, of a text longer than its place (a
        // long message, a file's lines), the part on it where that holds a
        // line at least: what the user reads there.
        const double line = QFontMetricsF(text->property("font").value<QFont>()).lineSpacing();
        if (shown.width() * shown.height() < 0.6 * full.width() * full.height() &&
            (shown.height() < line || shown.width() < std::min(full.width(), 2 * line))) {
            continue;
        }
        if (detail::topmostAt(window.contentItem(), shown.center(), text) != text) continue;
        const QRect pixels = QRectF(shown.x() * scale, shown.y() * scale, shown.width() * scale, shown.height() * scale)
                                 .toAlignedRect()
                                 .intersected(image.rect());
        std::map<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
        }
        // A text shown (on the window, on top, not clipped away) whose box
        // is of one colour is drawn in its ground's colour: it reads at 1:1.
        if (counts.empty()) continue;
        const QRgb ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
        TextReading reading;
        reading.name = text->objectName().isEmpty() ? text->metaObject()->className() : text->objectName().toStdString();
        reading.text = text->property("text").toString().toStdString();
        reading.ground = QColor::fromRgb(ground);
        // The glyphs are the pixels nearer the text's own colour than the
        // ground (whatever else shows in the box, a neighbour's edge, is
        // not the text's).
        const QColor ink = text->property("color").value<QColor>();
        const auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        std::map<QRgb, int> glyphs;
        for (const auto& [colour, count] : counts) {
            const QColor c = QColor::fromRgb(colour);
            if (!ink.isValid() || distance(c, ink) < distance(c, QColor::fromRgb(ground))) glyphs[colour] = count;
        }
        glyphs[ground] = 1;
        reading.glyph = glyphRatio(glyphs, ground);
        out.push_back(reading);
    }
    return out;
}

// A switch's indicator as drawn: its track (the middle of the half the
// knob is not on) and the knob's ring (its rows above the track) against
// the colour around the switch.
struct SwitchReading {
    std::string name;
    double track = 1;
    double knob = 1;
};

inline std::vector<SwitchReading> readSwitches(QQuickWindow& window, const QImage& grab) {
    const QImage image = detail::onWindow(window, grab);
    const std::vector<QQuickItem*> all =
        detail::drawnWhere(window, [](QQuickItem* item) { return item->inherits("QQuickSwitch"); });
    const double scale = image.width() / std::max(1.0, static_cast<double>(window.width()));
    const auto at = [&](QPointF scene) {
        const QPoint p = (scene * scale).toPoint();
        return image.rect().contains(p) ? QColor::fromRgb(image.pixel(p)) : QColor();
    };
    std::vector<SwitchReading> out;
    for (QQuickItem* control : all) {
        auto* indicator = control->property("indicator").value<QQuickItem*>();
        if (indicator == nullptr || indicator->childItems().isEmpty()) continue;
        QQuickItem* knob = indicator->childItems().first();
        const QRectF track = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
        const QRectF ring = knob->mapRectToScene(QRectF(0, 0, knob->width(), knob->height()));
        if (!QRectF(0, 0, window.width(), window.height()).contains(track)) continue;
        // Around the switch: just left of the indicator, at its middle.
        const QColor around = at(QPointF(track.left() - 3, track.center().y()));
        const bool knobLeft = ring.center().x() < track.center().x();
        const QColor trackColour =
            at(QPointF(knobLeft ? (ring.right() + track.right()) / 2 : (track.left() + ring.left()) / 2, track.center().y()));
        SwitchReading reading;
        reading.name = control->objectName().toStdString();
        reading.track = contrastRatio(trackColour, around);
        // The knob's ring where it stands out over the page: the top rows
        // of the knob above the track's middle band.
        std::map<QRgb, int> counts;
        const QRect rows = QRectF(ring.left() * scale, ring.top() * scale, ring.width() * scale, 4 * scale)
                               .toAlignedRect()
                               .intersected(image.rect());
        for (int y = rows.top(); y <= rows.bottom(); ++y) {
            for (int x = rows.left(); x <= rows.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
        }
        reading.knob = glyphRatio(counts, around.rgb() | 0xFF000000u);
        out.push_back(reading);
    }
    return out;
}

// The drawn lists and pages whose content is longer than their place
// (`along` vertical), or the strips wider than theirs (horizontal): a row of
// chips or cards that goes on past the window's edge.
inline std::vector<QQuickItem*> overflowing(QQuickWindow& window, Qt::Orientation along) {
    const bool down = along == Qt::Vertical;
    return detail::drawnWhere(window, [down](QQuickItem* item) {
        const double place = down ? item->height() : item->width();
        return item->inherits("QQuickFlickable") && place > 40 &&
               item->property(down ? "contentHeight" : "contentWidth").toDouble() > place + 2 &&
               item->property("interactive").toBool();
    });
}

namespace detail {

// The pages above `strip` scrolled, each only as far as it takes, so that
// the strip stands inside each one's place; each page and where it was.
inline std::vector<std::pair<QPointer<QQuickItem>, double>> bringIntoPlace(QQuickItem* strip) {
    std::vector<std::pair<QPointer<QQuickItem>, double>> moved;
    for (QQuickItem* page = strip->parentItem(); page != nullptr; page = page->parentItem()) {
        if (!page->inherits("QQuickFlickable")) continue;
        const double contentHeight = page->property("contentHeight").toDouble();
        if (contentHeight <= page->height() + 2) continue;
        const QRectF at = strip->mapRectToItem(page, QRectF(0, 0, strip->width(), strip->height()));
        if (at.top() >= 0 && at.bottom() <= page->height()) continue;
        const double y = page->property("contentY").toDouble();
        const double origin = page->property("originY").toDouble();
        const double wanted = std::clamp(y + at.top() - 8, origin, origin + contentHeight - page->height());
        moved.emplace_back(page, y);
        page->setProperty("contentY", wanted);
        test::drainEvents();
    }
    return moved;
}

}  // namespace detail

// `read` (told where the lists stand, and the step: 0 the first) at each
// step of every list or page longer than its place, from its start to its
// end, then at each step of every strip wider than its place, each brought
// into its pages' place first; each is put back as it was after. Every
// step is drawn before it is read (the first grab of a step lays out what
// came into view).
inline void throughLists(QQuickWindow& window, const std::function<void(const std::string&, int)>& read) {
    for (const Qt::Orientation along : {Qt::Vertical, Qt::Horizontal}) {
        const bool down = along == Qt::Vertical;
        std::vector<QPointer<QQuickItem>> lists;
        for (QQuickItem* list : overflowing(window, along)) lists.emplace_back(list);
        for (const QPointer<QQuickItem>& list : lists) {
            if (!list || !detail::drawn(list)) continue;
            const auto moved = down ? std::vector<std::pair<QPointer<QQuickItem>, double>>{} : detail::bringIntoPlace(list);
            const char* at = down ? "contentY" : "contentX";
            const double origin = list->property(down ? "originY" : "originX").toDouble();
            const double start = list->property(at).toDouble();
            const double place = down ? list->height() : list->width();
            const double end = origin + list->property(down ? "contentHeight" : "contentWidth").toDouble() - place;
            const double step = std::max(40.0, place * 0.75);
            int steps = 0;
            for (double p = origin; steps < 40 && list; p = std::min(end, p + step), ++steps) {
                list->setProperty(at, p);
                test::drainEvents();
                (void)window.grabWindow();
                test::drainEvents();
                if (!list) break;
                // Named by its own name, else by its scroll view's.
                QString name = list->objectName();
                if (name.isEmpty() && list->parentItem() != nullptr) name = list->parentItem()->objectName();
                read(name.toStdString() + (down ? " at " : " across ") + std::to_string(static_cast<int>(p)), steps);
                if (p >= end) break;
            }
            if (list) list->setProperty(at, start);
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                if (it->first) it->first->setProperty("contentY", it->second);
            }
            test::drainEvents();
        }
    }
}

}  // namespace qel::testing
