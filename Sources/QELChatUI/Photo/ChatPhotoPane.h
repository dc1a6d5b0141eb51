#pragma once

// The geometry of the photo editing view: how the photo sits in the view,
// the crop frame drag, the label gesture, and the editor's tool sections.
//
// View coordinates are points of the editing view; shown and photo
// coordinates are photo pixels (see ChatPhotoCrop.h).

#include "QELChatUI/Photo/ChatPhotoCrop.h"
#include "QELChatUI/Photo/ChatPhotoEdit.h"

#include <QHashFunctions>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace qel {

// The photo fitted whole, aspect kept, into the room the view gives it and
// centred there. `shown` is the whole-pixel crop (or the whole photo)
// turned, in shown coordinates; `origin` is where its top-left corner lies
// in the view.
struct ChatPhotoPane {
    QSizeF photo;
    ChatPhotoTurn turn;
    QRectF shown;
    double scale = 1;
    QPointF origin;

    // The pane for `state` on a `photo`-sized photo in `room` (view
    // coordinates); with `whole` the stored crop is ignored. None for an
    // empty shown part or an empty, null or infinite room.
    static std::optional<ChatPhotoPane> make(const ChatPhotoState& state, QSizeF photo, bool whole,
                                             const QRectF& room);

    // Shown point ↔ view point.
    QPointF viewPoint(QPointF shownPoint) const;
    QPointF shownPoint(QPointF viewPoint) const;
    // The transform drawing shown coordinates into the view.
    QTransform drawing() const;
    // A view point in photo coordinates.
    QPointF source(QPointF viewPoint) const;

    // Exact comparison of every field.
    friend bool operator==(const ChatPhotoPane& a, const ChatPhotoPane& b);
};

// The handle of `rect` nearest to `point` within `reach` (all in one
// coordinate system); a handle exactly at `reach` counts, and among equally
// near handles the earlier one in ChatPhotoHandle's order wins.
std::optional<ChatPhotoHandle> chatPhotoHandleAt(QPointF point, const QRectF& rect, double reach);

// A crop frame drag in progress: by one handle, or of the whole frame when
// `handle` is none.
struct ChatPhotoPull {
    static constexpr double reach = 24;  // view points

    std::optional<ChatPhotoHandle> handle;
    ChatPhotoFrame start;
    QPointF from;  // shown coordinates
    std::optional<double> ratio;

    // The drag a touch at `touch` (view coordinates) starts on `frame`: a
    // handle within reach, else the whole frame when the touch is inside
    // it; none when the touch does not concern the frame.
    static std::optional<ChatPhotoPull> at(QPointF touch, const ChatPhotoPane& pane, const ChatPhotoFrame& frame,
                                           std::optional<double> ratio);
    // The frame with the finger now at `point` (shown coordinates). A whole
    // frame keeps its size and stays inside the bounds.
    ChatPhotoFrame frame(QPointF point) const;

    friend bool operator==(const ChatPhotoPull& a, const ChatPhotoPull& b);
};

// A label gesture in progress under one or two fingers. Position, scale and
// angle are always worked out afresh from `base` and `start`.
struct ChatPhotoGrip {
    static constexpr double slop = 8;  // view points

    ChatPhotoLabel label;          // as the gesture has it now
    bool moved = false;            // past the slop: a drag, not a tap
    ChatPhotoLabel base;           // when the gesture (re)started
    std::vector<QPointF> start;    // touches then, shown coordinates

    // Follows the touches now (shown coordinates, as many as `start`).
    void follow(const std::vector<QPointF>& points, const ChatPhotoPane& pane);

    friend bool operator==(const ChatPhotoGrip& a, const ChatPhotoGrip& b);

private:
    static QPointF middle(const std::vector<QPointF>& points);
};

// The editor's four tool sections, in tab order; the raw value is the tab's
// title.
class ChatPhotoSection {
public:
    enum Case { crop, color, label, ink };

    constexpr ChatPhotoSection(Case c = crop) : case_(c) {}

    static const std::array<ChatPhotoSection, 4>& all();
    static std::optional<ChatPhotoSection> fromRaw(const QString& raw);

    constexpr Case value() const { return case_; }
    QString raw() const;
    // Whether `state` holds changes of this section.
    bool changed(const ChatPhotoState& state) const;

    friend constexpr bool operator==(ChatPhotoSection, ChatPhotoSection) = default;

private:
    Case case_;
};

inline std::size_t qHash(ChatPhotoSection section, std::size_t seed = 0) noexcept {
    return qHash(section.raw(), seed);
}

}  // namespace qel

template <>
struct std::hash<qel::ChatPhotoSection> {
    std::size_t operator()(qel::ChatPhotoSection section) const noexcept { return qHash(section.raw()); }
};
