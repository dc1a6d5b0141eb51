/*
 * Decides which finger draws and when its stroke must be given up. ChatInkHold is a small state
 * machine, and ChatInkTouches feeds it each frame's touches, remembers the drawing finger in
 * finger_ and reports to the sink. A press is handled first, then the drawing finger's own phase,
 * then the case where no touch is left, which readies the hold for the next sequence.
 */
#include "QELChatUI/Drawing/ChatInkHold.h"

#include <algorithm>

namespace qel {

void ChatInkHold::touchesBegan(int active) {
    if (active == 1 && state_ == State::possible) {
        state_ = State::began;
    } else if (state_ == State::possible) {
        // Two fingers landing together fail the hold at once, so neither draws.
        state_ = State::failed;
    } else if (holds()) {
        // Any further press ends a running hold, whatever the active count.
        state_ = State::ended;
    }
}

void ChatInkHold::touchesMoved() {
    if (holds()) state_ = State::changed;
}

void ChatInkHold::touchesEnded() {
    if (state_ == State::possible) {
        state_ = State::failed;
    } else if (holds()) {
        state_ = State::ended;
    }
}

void ChatInkHold::touchesCancelled() {
    if (state_ == State::possible) {
        state_ = State::failed;
    } else if (holds()) {
        state_ = State::cancelled;
    }
}

QPointF ChatInkTouches::pinned(QPointF p) const {
    // std::clamp needs an upper bound no lower than the lower one, and a default QSizeF is -1 ×
    // -1, hence the inner max. In a 100 × 50 view, (120, -5) becomes (100, 0).
    return QPointF(std::clamp(p.x(), 0.0, std::max(0.0, bounds_.width())),
                   std::clamp(p.y(), 0.0, std::max(0.0, bounds_.height())));
}

void ChatInkTouches::frame(std::span<const ChatInkTouchPoint> points, ChatInkTouchSink& sink) {
    using Phase = ChatInkTouchPoint::Phase;
    int active = 0;
    bool pressed = false;
    const ChatInkTouchPoint* firstPressed = nullptr;
    for (const ChatInkTouchPoint& point : points) {
        if (point.phase != Phase::released && point.phase != Phase::cancelled) ++active;
        if (point.phase == Phase::pressed) {
            pressed = true;
            if (firstPressed == nullptr) firstPressed = &point;
        }
    }
    if (pressed) {
        // Only new touches down: a fresh sequence, whatever came before.
        const bool fresh = std::all_of(points.begin(), points.end(), [](const ChatInkTouchPoint& p) {
            return p.phase == Phase::pressed || p.phase == Phase::released || p.phase == Phase::cancelled;
        });
        // Without a fresh start the old state stays: after a zoom ended the hold, a third press
        // beside two resting fingers still draws nothing.
        if (fresh && !finger_) hold_.reset();
        hold_.touchesBegan(active);
        if (hold_.holds() && !finger_) {
            finger_ = firstPressed->id;
            sink.inkBegan(pinned(firstPressed->position));
        } else if (!hold_.holds() && finger_) {
            // A second finger: the stroke is given up for the zoom.
            finger_.reset();
            sink.inkCancelled();
        }
    }
    if (finger_) {
        // A finger that began in this same frame is found here too, but its pressed phase adds no
        // second sample.
        const auto it = std::find_if(points.begin(), points.end(),
                                     [&](const ChatInkTouchPoint& p) { return p.id == *finger_; });
        if (it != points.end()) {
            switch (it->phase) {
            case Phase::moved: {
                hold_.touchesMoved();
                const QPointF sample = pinned(it->position);
                sink.inkMoved(std::span<const QPointF>(&sample, 1));
                break;
            }
            case Phase::released:
                hold_.touchesEnded();
                // Cleared before the sink is called, so a cancel made from inside that call does
                // not report the stroke again.
                finger_.reset();
                sink.inkEnded(pinned(it->position));
                break;
            case Phase::cancelled:
                hold_.touchesCancelled();
                finger_.reset();
                sink.inkCancelled();
                break;
            case Phase::pressed:
            case Phase::stationary:
                break;
            }
        }
    }
    if (active == 0) {
        if (finger_) {
            // The finger vanished from the frames without a release.
            finger_.reset();
            sink.inkCancelled();
        }
        // Only here does a finished or failed hold become possible again once all touches are up.
        hold_.reset();
    }
}

void ChatInkTouches::cancel(ChatInkTouchSink& sink) {
    // The hold is not reset, so fingers still down cannot resume the stroke by moving.
    hold_.touchesCancelled();
    if (finger_) {
        finger_.reset();
        sink.inkCancelled();
    }
}

}  // namespace qel
