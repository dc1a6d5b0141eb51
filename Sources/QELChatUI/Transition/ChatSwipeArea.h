#pragma once

// Where a swipe-back may start, in the transition's coordinates: the union
// of the frames marked as swipe region (none when nothing is marked) and
// the frames where a swipe may not start, in the order they were collected.

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace qel {

struct ChatSwipeArea {
    std::optional<QRectF> bounds;
    QList<QRectF> excluded;

    // A region frame, or an excluded one.
    static ChatSwipeArea region(const QRectF& frame) { return ChatSwipeArea{frame, {}}; }
    static ChatSwipeArea excluding(const QRectF& frame) { return ChatSwipeArea{std::nullopt, {frame}}; }

    // Bounds united (none is neutral), this value's exclusions followed by
    // the next value's.
    ChatSwipeArea combined(const ChatSwipeArea& next) const;
    // Inside the bounds and outside every excluded frame; a frame holds the
    // points from its top-left corner up to, not including, its far edges.
    bool admits(const QPointF& point) const;

    friend bool operator==(const ChatSwipeArea&, const ChatSwipeArea&) = default;
};

}  // namespace qel
