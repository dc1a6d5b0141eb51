#pragma once

// Reads a whole screen of the app's window for the contrast walk: every
// text (a button's label with its button, and each text of a button laid
// out of several) against what is drawn behind its glyphs; every switch,
// slider, check box and combo box, and every field the user types into,
// by the boundary that marks it out; each screen again at every step of a
// list or page longer than its place, and of a strip wider than its place.

#include "ContrastProbe.h"
#include "LegibleStand.h"

#include "QELChatUI/Shell/ClassicEmojiText.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

inline constexpr double boundary = 3.0;

// A control's box as drawn (a field, a check box's box, a combo box): its
// fill against the colour around it, and its frame's line against the same.
struct BoxReading {
    std::string name;
    QColor around;
    double fill = 1;
    double frame = 1;
    // What marks the box out: its fill where that stands out, else its frame.
    double boundary() const { return std::max(fill, frame); }
};

namespace detail {

// Whether a drawn switch of this name is on top at its indicator's middle
// (a switch of a page kept under another is not seen).
inline bool switchSeen(QQuickWindow& window, const std::string& name) {
    const std::vector<QQuickItem*> named = drawnWhere(window, [&](QQuickItem* item) {
        return item->inherits("QQuickSwitch") && item->objectName().toStdString() == name;
    });
    if (named.empty()) return false;
    QQuickItem* item = named.front();
    auto* indicator = item->property("indicator").value<QQuickItem*>();
    if (indicator == nullptr) return false;
    const QPointF middle = indicator->mapToScene(QPointF(indicator->width() / 2, indicator->height() / 2));
    return topmostAt(window.contentItem(), middle, item) == item;
}

// Whether a button's label is words (a letter or a digit in it), else a
// mark drawn as a glyph (an emoji, an arrow): a mark is read as an icon is.
inline bool words(const std::string& label) {
    const QString text = QString::fromStdString(label);
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Whether a button's label is emoji alone (but for spaces), which the
// app draws in the colour emoji font.
inline bool emojiAlone(const std::string& label) {
    const QString text = QString::fromStdString(label);
    const auto runs = ClassicEmojiText::runs(text);
    if (runs.empty()) return false;
    QString rest = text;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) rest.remove(it->first, it->second);
    return rest.trimmed().isEmpty();
}

inline QRgb commonest(const std::map<QRgb, int>& counts) {
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
           })->first;
}

inline void countIn(const QImage& image, const QRect& rect, std::map<QRgb, int>& counts) {
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    }
}

// A box's boundary as drawn in `image`: the colour around it (the
// commonest of a ring 3 to 5 pixels outside it), its fill (the commonest
// inside it) and its frame (the strongest colour a quarter of its edge's
// pixels reach against what is around), each against what is around.
inline bool readBox(const QImage& image, double scale, const QRectF& box, BoxReading& reading) {
    const QRect px = QRectF(box.x() * scale, box.y() * scale, box.width() * scale, box.height() * scale).toAlignedRect();
    std::map<QRgb, int> ring;
    const int near = static_cast<int>(3 * scale);
    const int far = static_cast<int>(5 * scale);
    countIn(image, QRect(px.left() - far, px.top() + px.height() / 4, far - near, px.height() / 2), ring);
    countIn(image, QRect(px.right() + near, px.top() + px.height() / 4, far - near, px.height() / 2), ring);
    countIn(image, QRect(px.left() + px.width() / 4, px.top() - far, px.width() / 2, far - near), ring);
    countIn(image, QRect(px.left() + px.width() / 4, px.bottom() + near, px.width() / 2, far - near), ring);
    std::map<QRgb, int> inside;
    countIn(image, px.adjusted(near, near, -near, -near), inside);
    if (ring.empty() || inside.empty()) return false;
    reading.around = QColor::fromRgb(commonest(ring));
    reading.fill = contrastRatio(QColor::fromRgb(commonest(inside)), reading.around);
    // The edge: two pixels either side of the box's outline,
    // along the middle half of each side (clear of rounded corners).
    std::vector<double> edge;
    const auto take = [&](const QRect& r) {
        const QRect in = r.intersected(image.rect());
        for (int y = in.top(); y <= in.bottom(); ++y) {
            for (int x = in.left(); x <= in.right(); ++x)
                edge.push_back(contrastRatio(QColor::fromRgb(image.pixel(x, y)), reading.around));
        }
    };
    const int band = std::max(2, static_cast<int>(2 * scale));
    take(QRect(px.left() + px.width() / 4, px.top() - band / 2, px.width() / 2, band));
    take(QRect(px.left() + px.width() / 4, px.bottom() - band / 2, px.width() / 2, band));
    take(QRect(px.left() - band / 2, px.top() + px.height() / 4, band, px.height() / 2));
    take(QRect(px.right() - band / 2, px.top() + px.height() / 4, band, px.height() / 2));
    if (edge.empty()) return false;
    std::sort(edge.begin(), edge.end(), std::greater<>());
    reading.frame = edge[edge.size() / 4];
    return true;
}

}  // namespace detail

// Every editable field (a text field or area that is shown, enabled, not
// read-only and drawn with a background of its own) wholly in the window
// and on top where it stands, read from `grab`: the colour around it is the
// commonest of a ring 3 to 5 pixels outside its background, its fill the
// commonest inside it, its frame the strongest colour a quarter of its
// edge's pixels reach against what is around.
inline std::vector<BoxReading> readFields(QQuickWindow& window, const QImage& grab) {
    const QImage image = detail::onWindow(window, grab);
    const double scale = image.width() / std::max(1.0, static_cast<double>(window.width()));
    const std::vector<QQuickItem*> fields = detail::drawnWhere(window, [](QQuickItem* item) {
        return (item->inherits("QQuickTextField") || item->inherits("QQuickTextArea")) && item->isEnabled() &&
               !item->property("readOnly").toBool();
    });
    std::vector<BoxReading> out;
    for (QQuickItem* field : fields) {
        auto* background = field->property("background").value<QQuickItem*>();
        if (background == nullptr || !detail::drawn(background) || !detail::paints(background)) continue;
        const QRectF box = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
        if (box.width() < 12 || box.height() < 12) continue;
        if (!QRectF(6, 6, window.width() - 12, window.height() - 12).contains(box)) continue;
        if ((box & detail::visibleRect(background)).width() < box.width() - 1) continue;
        if (detail::topmostAt(window.contentItem(), box.center(), field) != field &&
            detail::topmostAt(window.contentItem(), box.center(), background) != background) {
            continue;
        }
        BoxReading reading;
        if (!detail::readBox(image, scale, box, reading)) continue;
        reading.name = field->objectName().isEmpty() ? field->metaObject()->className() : field->objectName().toStdString();
        out.push_back(reading);
    }
    return out;
}

namespace detail {

// The shown controls of `type` under the window's content, enabled and on
// top at `at`'s middle (an item of the control, mapped to the scene), in
// the window clear of its edges.
template <typename At>
std::vector<QQuickItem*> controlsShown(QQuickWindow& window, const char* type, At at) {
    const std::vector<QQuickItem*> found =
        drawnWhere(window, [type](QQuickItem* item) { return item->inherits(type) && item->isEnabled(); });
    std::vector<QQuickItem*> out;
    for (QQuickItem* control : found) {
        QQuickItem* part = at(control);
        if (part == nullptr || !drawn(part) || part->width() < 2 || part->height() < 2) continue;
        const QRectF box = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
        if (!QRectF(6, 6, window.width() - 12, window.height() - 12).contains(box)) continue;
        if ((box & visibleRect(part)).width() < box.width() - 1 || (box & visibleRect(part)).height() < box.height() - 1) {
            continue;
        }
        if (topmostAt(window.contentItem(), box.center(), control) != control) continue;
        out.push_back(control);
    }
    return out;
}

inline std::string nameOf(const QQuickItem* item) {
    return item->objectName().isEmpty() ? item->metaObject()->className() : item->objectName().toStdString();
}

}  // namespace detail

// Every check box's box and every combo box, shown, enabled and on top,
// read from `grab` as a field's box is: each is marked out by its box
// alone, its fill where that stands out from what is around, else its
// frame.
inline std::vector<BoxReading> readBoxes(QQuickWindow& window, const QImage& grab) {
    const QImage image = detail::onWindow(window, grab);
    const double scale = image.width() / std::max(1.0, static_cast<double>(window.width()));
    std::vector<BoxReading> out;
    for (const auto& [type, part] : {std::pair{"QQuickCheckBox", "indicator"}, std::pair{"QQuickComboBox", "background"}}) {
        const auto boxOf = [part = part](QQuickItem* control) { return control->property(part).value<QQuickItem*>(); };
        for (QQuickItem* control : detail::controlsShown(window, type, boxOf)) {
            const QQuickItem* box = boxOf(control);
            if (!detail::paints(box) && box->childItems().isEmpty()) continue;
            BoxReading reading;
            if (!detail::readBox(image, scale, box->mapRectToScene(QRectF(0, 0, box->width(), box->height())), reading)) {
                continue;
            }
            reading.name = detail::nameOf(control);
            out.push_back(reading);
        }
    }
    return out;
}

// A slider as drawn: its groove (each colour that makes up an eighth of
// its middle line, clear of the handle and of its round ends: the part
// passed and the part to come) and its handle (its pixels clear of the
// groove's rows, by the glyph reading) against the colour around the
// groove (the commonest of the rows 3 to 5 pixels above and below it).
struct SliderReading {
    std::string name;
    const QQuickItem* item = nullptr;
    QColor around;
    QColor weakest;   // the groove's colour that stands out least
    double groove = 1;
    double handle = 1;
};

inline std::vector<SliderReading> readSliders(QQuickWindow& window, const QImage& grab) {
    const QImage image = detail::onWindow(window, grab);
    const double scale = image.width() / std::max(1.0, static_cast<double>(window.width()));
    const auto handleOf = [](QQuickItem* control) { return control->property("handle").value<QQuickItem*>(); };
    std::vector<SliderReading> out;
    for (QQuickItem* control : detail::controlsShown(window, "QQuickSlider", handleOf)) {
        const QQuickItem* handle = handleOf(control);
        const auto* groove = control->property("background").value<QQuickItem*>();
        if (groove == nullptr || !detail::drawn(groove) || !control->property("horizontal").toBool()) continue;
        const auto pixels = [&](const QQuickItem* item) {
            return QRectF(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).topLeft() * scale,
                          QSizeF(item->width(), item->height()) * scale)
                .toAlignedRect();
        };
        const QRect line = pixels(groove);
        const QRect knob = pixels(handle);
        const int end = line.height() / 2 + 1;
        const int near = static_cast<int>(3 * scale);
        const int far = static_cast<int>(5 * scale);
        const auto clearOfHandle = [&](int x) { return x < knob.left() - 1 || x > knob.right() + 1; };
        std::map<QRgb, int> ring;
        std::map<QRgb, int> middle;
        for (int x = line.left() + end; x <= line.right() - end; ++x) {
            if (!clearOfHandle(x)) continue;
            for (int d = near; d < far; ++d) {
                for (const int y : {line.top() - 1 - d, line.bottom() + 1 + d}) {
                    if (image.rect().contains(x, y)) ++ring[image.pixel(x, y) | 0xFF000000u];
                }
            }
            if (image.rect().contains(x, line.center().y())) ++middle[image.pixel(x, line.center().y()) | 0xFF000000u];
        }
        if (ring.empty() || middle.empty()) continue;
        SliderReading reading;
        reading.name = detail::nameOf(control);
        reading.item = control;
        reading.around = QColor::fromRgb(detail::commonest(ring));
        reading.groove = 21;
        int total = 0;
        for (const auto& entry : middle) total += entry.second;
        for (const auto& [colour, count] : middle) {
            if (count * 8 < total) continue;
            const double ratio = contrastRatio(QColor::fromRgb(colour), reading.around);
            if (ratio < reading.groove) {
                reading.groove = ratio;
                reading.weakest = QColor::fromRgb(colour);
            }
        }
        std::map<QRgb, int> counts;
        for (int y = knob.top(); y <= knob.bottom(); ++y) {
            if (y >= line.top() - 1 && y <= line.bottom() + 1) continue;
            for (int x = knob.left(); x <= knob.right(); ++x) {
                if (image.rect().contains(x, y)) ++counts[image.pixel(x, y) | 0xFF000000u];
            }
        }
        reading.handle = glyphRatio(counts, reading.around.rgb() | 0xFF000000u);
        out.push_back(reading);
    }
    return out;
}

// The walk's reading of each screen it is given: every failure an
// expectation of its own, naming the screen, the look and the item.
struct ContrastCheck {
    explicit ContrastCheck(LegibleStand& stand) : f(stand) {}

    LegibleStand& f;
    // The items read on every screen so far (names and words).
    std::set<std::string> read;
    // The sliders read so far, as items (several share a name).
    std::set<const QQuickItem*> sliders;
    // The strips wider than their place stepped across so far.
    std::set<std::string> strips;
    int screens = 0;

    void operator()(const std::string& screen, const std::vector<std::string>& expected = {}) {
        SCOPED_TRACE(screen + " " + f.scheme);
        ++screens;
        test::drainEvents();
        (void)f.window->grabWindow();
        test::drainEvents();
        expectDrawn(*f.window, "walk-contrast-" + screen + "-" + f.scheme);
        std::set<std::string> here;
        readNow(here, "");
        throughLists(*f.window, [&](const std::string& where, int) {
            if (const auto across = where.find(" across "); across != std::string::npos) strips.insert(where.substr(0, across));
            readNow(here, where);
        });
        for (const std::string& name : expected) EXPECT_TRUE(here.count(name)) << name << " was not read";
        read.insert(here.begin(), here.end());
    }

    void readNow(std::set<std::string>& here, const std::string& where) {
        SCOPED_TRACE(where);
        const QImage grab = f.window->grabWindow();
        for (const ButtonReading& r : readButtons(*f.window, grab)) {
            here.insert(r.name);
            here.insert(r.text);
            // An emoji alone (a reaction) is its font's own picture, in the
            // colours the font gives it in every app and look: a yellow
            // thumb, a red heart. Those colours are not the app's to set, and
            // a yellow one stands at some 2:1 on a light ground; it is read
            // as a picture is, drawn in its colours, not as a plain glyph a
            // fallback font draws in the entry's ink in their place.
            if (detail::emojiAlone(r.text)) {
                EXPECT_GE(r.colourful, 0.25) << r.name << " \"" << r.text << "\" is not drawn in its colours: "
                                             << r.ink.name().toStdString() << " on " << r.ground.name().toStdString();
                continue;
            }
            // Words at 4.5:1; an icon or a mark, which the button's name
            // tells a screen reader, at 3:1.
            const bool text = r.textLabel && detail::words(r.text);
            EXPECT_GE(text ? r.glyph : r.ratio, text ? legible : boundary) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString()
                                               << " on " << r.ground.name().toStdString();
        }
        for (const TextReading& r : readTexts(*f.window, grab)) {
            here.insert(r.name);
            here.insert(r.text);
            EXPECT_GE(r.glyph, legible) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
        // The texts of a button laid out of several (a row's name, time and
        // preview), each on what is drawn behind it: words at 4.5:1, a mark
        // drawn as a glyph (a ring, an arrow) at 3:1 as the button's icons.
        for (const TextReading& r : readButtonTexts(*f.window, grab)) {
            here.insert(r.name);
            here.insert(r.text);
            EXPECT_GE(r.glyph, detail::words(r.text) ? legible : boundary)
                << r.name << " \"" << r.text << "\" in its button, on " << r.ground.name().toStdString();
        }
        for (const SwitchReading& r : readSwitches(*f.window, grab)) {
            if (!detail::switchSeen(*f.window, r.name)) continue;
            here.insert(r.name);
            EXPECT_GE(r.track, boundary) << r.name << ": the track";
            EXPECT_GE(r.knob, boundary) << r.name << ": the knob";
        }
        for (const BoxReading& r : readFields(*f.window, grab)) {
            here.insert(r.name);
            EXPECT_GE(r.boundary(), boundary) << r.name << ": the field's fill " << r.fill << ", its frame " << r.frame
                                              << " on " << r.around.name().toStdString();
        }
        for (const BoxReading& r : readBoxes(*f.window, grab)) {
            here.insert(r.name);
            EXPECT_GE(r.boundary(), boundary) << r.name << ": the box's fill " << r.fill << ", its frame " << r.frame
                                              << " on " << r.around.name().toStdString();
        }
        for (const SliderReading& r : readSliders(*f.window, grab)) {
            here.insert(r.name);
            sliders.insert(r.item);
            EXPECT_GE(r.groove, boundary) << r.name << ": the groove's " << r.weakest.name().toStdString() << " on "
                                          << r.around.name().toStdString();
            EXPECT_GE(r.handle, boundary) << r.name << ": the handle on " << r.around.name().toStdString();
        }
    }
};

}  // namespace qel::testing
