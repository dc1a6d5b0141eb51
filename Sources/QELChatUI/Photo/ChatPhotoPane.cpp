/*
 * Maps touches on the screen to the photo and turns drags into crop frames and label changes.
 * Three coordinate systems meet here: the photo, the photo as shown after its turn, and the view;
 * a pane made by ChatPhotoPane::make links them. ChatPhotoPull and ChatPhotoGrip keep the state
 * from the start of a gesture and work out each result from it, so rounding and clamping do not
 * build up. ChatPhotoSection names the editor's sections and tells which of them hold changes.
 */
#include "QELChatUI/Photo/ChatPhotoPane.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

namespace {

bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// A photo side as whole pixels; 0 for what is no usable size.
int wholePixels(double side) {
    // Limited to the largest int because casting a larger double is undefined. Fractions are cut,
    // so 1999.7 gives 1999 and 0.4 gives 0.
    if (!std::isfinite(side) || side <= 0) return 0;
    return static_cast<int>(std::min(side, static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

// The pane

std::optional<ChatPhotoPane> ChatPhotoPane::make(const ChatPhotoState& state, QSizeF photo, bool whole,
                                                 const QRectF& room) {
    const std::optional<QRectF> crop = whole ? std::nullopt : state.crop;
    const int width = wholePixels(photo.width());
    const int height = wholePixels(photo.height());
    const QRect pixels = ChatPhotoState::pixels(crop, width, height);
    const QRectF shown = state.turn.seen(QRectF(pixels), photo);
    // The negated comparisons refuse NaN as well as empty sizes, so the divisions below have
    // divisors above zero.
    if (!(shown.width() > 0) || !(shown.height() > 0) || !finite(shown)) return std::nullopt;
    if (!finite(room) || !(room.width() > 0) || !(room.height() > 0)) return std::nullopt;

    ChatPhotoPane pane;
    pane.photo = photo;
    pane.turn = state.turn;
    pane.shown = shown;
    // The smaller ratio fits both sides. An area of 2000 × 1000 in a 400 × 300 room at (0, 0) gets
    // scale 0.2 and, centred, the origin (0, 50).
    pane.scale = std::min(room.height() / shown.height(), room.width() / shown.width());
    pane.origin = QPointF(room.center().x() - shown.width() * pane.scale / 2,
                          room.center().y() - shown.height() * pane.scale / 2);
    return pane;
}

// With origin (0, 50), scale 0.2 and a shown area starting at (100, 50), the point (600, 300)
// lands at (100, 100). shownPoint is the inverse.
QPointF ChatPhotoPane::viewPoint(QPointF shownPoint) const {
    return origin + (shownPoint - shown.topLeft()) * scale;
}

QPointF ChatPhotoPane::shownPoint(QPointF viewPoint) const {
    return (viewPoint - origin) / scale + shown.topLeft();
}

QTransform ChatPhotoPane::drawing() const {
    // The same mapping as viewPoint, with the shown area's corner folded into the translation; the
    // two must be changed together.
    return QTransform(scale, 0, 0, scale, origin.x() - scale * shown.left(), origin.y() - scale * shown.top());
}

// The scaling is undone before the turn, since the turn works on shown coordinates.
QPointF ChatPhotoPane::source(QPointF viewPoint) const { return turn.source(shownPoint(viewPoint), photo); }

bool operator==(const ChatPhotoPane& a, const ChatPhotoPane& b) {
    return a.photo.width() == b.photo.width() && a.photo.height() == b.photo.height() && a.turn == b.turn &&
           chatPhotoSameRect(a.shown, b.shown) && a.scale == b.scale && chatPhotoSamePoint(a.origin, b.origin);
}

// Handles

std::optional<ChatPhotoHandle> chatPhotoHandleAt(QPointF point, const QRectF& rect, double reach) {
    double best = reach;
    std::optional<ChatPhotoHandle> found;
    for (ChatPhotoHandle handle : ChatPhotoHandle::all()) {
        const QPointF at = handle.point(rect);
        const double r = std::hypot(at.x() - point.x(), at.y() - point.y());
        // Equality counts only while nothing is found: a handle exactly at the reach is taken, and
        // of two equally near the earlier in all() wins.
        if (r < best || (r == best && !found)) {
            best = r;
            found = handle;
        }
    }
    return found;
}

// The crop frame drag

std::optional<ChatPhotoPull> ChatPhotoPull::at(QPointF touch, const ChatPhotoPane& pane, const ChatPhotoFrame& frame,
                                               std::optional<double> ratio) {
    // The frame is brought into the view before the test, so the reach is the same on screen at
    // any zoom. A touch inside the frame but near no handle gives a pull without a handle, which
    // moves the whole frame.
    const QRectF inView = pane.drawing().mapRect(frame.rect);
    const std::optional<ChatPhotoHandle> handle = chatPhotoHandleAt(touch, inView, reach);
    if (!handle && !inView.contains(touch)) return std::nullopt;
    return ChatPhotoPull{handle, frame, pane.shownPoint(touch), ratio};
}

ChatPhotoFrame ChatPhotoPull::frame(QPointF point) const {
    // The point is in shown coordinates, like the start stored by at().
    const QPointF d = point - from;
    ChatPhotoFrame out = start;
    if (handle) {
        out.drag(*handle, d, ratio);
        return out;
    }
    // Keeps the frame inside the photo without resizing it. In a width of 1000, a frame 600 wide
    // at 100 pulled by 500 stops at 400.
    const double x = std::min(std::max(start.rect.x() + d.x(), 0.0), start.size.width() - start.rect.width());
    const double y = std::min(std::max(start.rect.y() + d.y(), 0.0), start.size.height() - start.rect.height());
    out.rect.moveTo(x, y);
    return out;
}

bool operator==(const ChatPhotoPull& a, const ChatPhotoPull& b) {
    return a.handle == b.handle && a.start == b.start && chatPhotoSamePoint(a.from, b.from) && a.ratio == b.ratio;
}

// The label gesture

QPointF ChatPhotoGrip::middle(const std::vector<QPointF>& points) {
    if (points.empty()) return QPointF(0, 0);
    QPointF sum(0, 0);
    for (QPointF p : points) sum += p;
    return sum / static_cast<double>(points.size());
}

void ChatPhotoGrip::follow(const std::vector<QPointF>& points, const ChatPhotoPane& pane) {
    // A different number of fingers than at the start is ignored, so a finger added or lifted
    // needs a new grip.
    if (points.empty() || points.size() != start.size()) return;
    const QPointF c0 = middle(start);
    const QPointF c1 = middle(points);
    if (!moved) {
        // The slop is compared in view units. It holds back one finger only, and once passed it is
        // not tested again, so the label can return to its start.
        if (points.size() == 1 && std::hypot(c1.x() - c0.x(), c1.y() - c0.y()) * pane.scale < slop) return;
        moved = true;
    }

    ChatPhotoLabel next = base;
    if (points.size() == 2) {
        const QPointF first = start[1] - start[0];
        const QPointF second = points[1] - points[0];
        const double firstLength = std::hypot(first.x(), first.y());
        const double secondLength = std::hypot(second.x(), second.y());
        // Fingers almost on the same spot give no usable ratio or direction; the label then only
        // moves.
        if (firstLength > 0.001 && secondLength > 0.001) {
            // The difference may leave the half-turn range: from 170 to −170 degrees gives −340,
            // which pinch normalises to the same angle as 20.
            const double turned =
                (std::atan2(second.y(), second.x()) - std::atan2(first.y(), first.x())) * 180 / M_PI;
            next.pinch(secondLength / firstLength, turned, pane.turn);
        }
    }

    const QPointF centre = pane.turn.seen(base.center, pane.photo);
    QPointF target = centre + (c1 - c0);
    // Keeps the label's centre, though not its whole box, within the shown area.
    target.setX(std::clamp(target.x(), pane.shown.left(), pane.shown.right()));
    target.setY(std::clamp(target.y(), pane.shown.top(), pane.shown.bottom()));
    next.move(target - centre, pane.turn, pane.photo);
    label = next;
}

bool operator==(const ChatPhotoGrip& a, const ChatPhotoGrip& b) {
    // With both ends given, std::equal also returns false for lists of different length.
    return a.label == b.label && a.moved == b.moved && a.base == b.base &&
           std::equal(a.start.begin(), a.start.end(), b.start.begin(), b.start.end(), chatPhotoSamePoint);
}

// Sections

const std::array<ChatPhotoSection, 4>& ChatPhotoSection::all() {
    // This order is the tab order: ChatPhotoEditorRules reads titles from it by index.
    static const std::array<ChatPhotoSection, 4> cases{crop, color, label, ink};
    return cases;
}

std::optional<ChatPhotoSection> ChatPhotoSection::fromRaw(const QString& raw) {
    for (ChatPhotoSection section : all()) {
        if (section.raw() == raw) return section;
    }
    return std::nullopt;
}

// The text is both the tab title and the value fromRaw matches exactly, so rewording one changes
// what fromRaw accepts.
QString ChatPhotoSection::raw() const {
    switch (case_) {
    case crop: return QStringLiteral("Обрезать");
    case color: return QStringLiteral("Цвет");
    case label: return QStringLiteral("Надпись");
    case ink: return QStringLiteral("Рисовать");
    }
    return {};
}

bool ChatPhotoSection::changed(const ChatPhotoState& state) const {
    // Clears this section's part in a copy and compares it with the state. A turn or mirror
    // without a crop therefore still marks the crop section as changed.
    ChatPhotoState reset = state;
    switch (case_) {
    case crop:
        reset.crop.reset();
        reset.turn = ChatPhotoTurn{};
        break;
    case color: reset.color = ChatPhotoColor{}; break;
    case label: reset.labels.clear(); break;
    case ink: reset.strokes.clear(); break;
    }
    return !(reset == state);
}

}  // namespace qel
