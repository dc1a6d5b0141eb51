#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <span>

namespace qel {

// The hold every ink view puts on one finger, so that no other gesture (a
// sheet's drag, an enclosing flick) takes a touch that draws. It follows
// the usual gesture states; a second finger ends or fails it and lets the
// two-finger zoom run.
class ChatInkHold {
public:
    enum class State { possible, began, changed, ended, failed, cancelled };
    // What another gesture is, as far as the hold cares.
    enum class Other { ownScroll, screenEdge, other };

    // `active`: the touches down and neither lifted nor cancelled.
    void touchesBegan(int active);
    void touchesMoved();
    void touchesEnded();
    void touchesCancelled();
    // Every finger is up: ready for the next touch.
    void reset() noexcept { state_ = State::possible; }

    State state() const noexcept { return state_; }
    bool holds() const noexcept { return state_ == State::began || state_ == State::changed; }

    // The hold stops every other gesture but screen-edge drags and the ink
    // zoom's own; only the ink zoom's gestures stop the hold.
    static bool canPrevent(Other other) noexcept { return other == Other::other; }
    static bool canBePrevented(Other other) noexcept { return other == Other::ownScroll; }
    // Whether a gesture may begin on an ink view: its own and screen-edge
    // drags as they would anyway (`inherited`); any other only with two
    // fingers or more.
    static bool othersMayBegin(bool attachedHere, Other other, int touches, bool inherited) noexcept {
        if (attachedHere || other == Other::screenEdge) return inherited;
        return touches >= 2 && inherited;
    }

private:
    State state_ = State::possible;
};

// One touch point of a frame, in the ink view's own coordinates.
struct ChatInkTouchPoint {
    enum class Phase { pressed, moved, stationary, released, cancelled };
    int id = 0;
    Phase phase = Phase::moved;
    QPointF position;
};

// What an ink view does with the touches it is given.
class ChatInkTouchSink {
public:
    virtual ~ChatInkTouchSink() = default;
    virtual void inkBegan(QPointF p) = 0;
    virtual void inkMoved(std::span<const QPointF> samples) = 0;
    virtual void inkEnded(std::optional<QPointF> last) = 0;
    virtual void inkCancelled() = 0;
};

// Turns frames of touch points into ink: the first finger draws, held at
// once; a second finger abandons the stroke and no finger draws again
// until all are up. Locations are pinned to the view's bounds.
class ChatInkTouches {
public:
    explicit ChatInkTouches(QSizeF bounds = QSizeF()) : bounds_(bounds) {}

    void setBounds(QSizeF bounds) noexcept { bounds_ = bounds; }
    void frame(std::span<const ChatInkTouchPoint> points, ChatInkTouchSink& sink);
    // The touches were taken away (another item grabbed them, the window
    // lost them): a stroke in progress is abandoned.
    void cancel(ChatInkTouchSink& sink);

    bool holding() const noexcept { return hold_.holds(); }
    const std::optional<int>& finger() const noexcept { return finger_; }
    const ChatInkHold& hold() const noexcept { return hold_; }
    QPointF pinned(QPointF p) const;

private:
    QSizeF bounds_;
    ChatInkHold hold_;
    std::optional<int> finger_;
};

}  // namespace qel
