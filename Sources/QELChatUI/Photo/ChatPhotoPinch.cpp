/*
 * Turns the touchscreen events of a window into began, changed and ended signals for a pinch over
 * one item. The item watches the window through an event filter, keeps the ids of fingers that
 * landed on it and passes their points to the recogniser, which derives a centre and a running
 * scale. The coordinator then restarts the scale at each change of finger count and calls the
 * owner. The filter returns false throughout, so other items still get the touches.
 */
#include "QELChatUI/Photo/ChatPhotoPinch.h"

#include <QEvent>
#include <QEventPoint>
#include <QInputDevice>
#include <QQuickWindow>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel {

namespace {

using Phase = ChatInkTouchPoint::Phase;
using State = ChatPhotoPinchRecognizer::State;

bool down(const ChatInkTouchPoint& point) {
    return point.phase == Phase::pressed || point.phase == Phase::moved || point.phase == Phase::stationary;
}

}  // namespace

// The recogniser

std::optional<ChatPhotoPinchRecognizer::Report> ChatPhotoPinchRecognizer::frame(
    std::span<const ChatInkTouchPoint> points) {
    // A finished state lasts until the next frame, which may already begin a new pinch.
    if (state_ == State::ended || state_ == State::cancelled || state_ == State::failed) state_ = State::possible;

    std::vector<QPointF> fingers;
    bool moved = false;
    for (const ChatInkTouchPoint& point : points) {
        if (!down(point)) continue;
        fingers.push_back(point.position);
        moved = moved || point.phase == Phase::moved;
    }
    const int n = static_cast<int>(fingers.size());
    // The span is the mean distance of the fingers from their centre, which works for two or more:
    // fingers at x = 100 and x = 200 on one line have centre 150 and span 50.
    QPointF centre(0, 0);
    for (QPointF p : fingers) centre += p;
    if (n > 0) centre /= n;
    double span = 0;
    for (QPointF p : fingers) span += std::hypot(p.x() - centre.x(), p.y() - centre.y());
    if (n > 0) span /= n;

    if (state_ == State::possible) {
        // Two resting fingers do not begin a pinch; one of them has to move. The span at that
        // moment becomes the reference for scale 1.
        if (n < 2 || !moved) return std::nullopt;
        state_ = State::began;
        count_ = n;
        span_ = span;
        scale_ = 1;
        current_ = 1;
        return Report{state_, n, current_, centre};
    }

    if (n == 0) {
        state_ = State::ended;
        return Report{state_, 0, current_, centre};
    }
    if (n != count_) {
        // Fingers came or went: the scale runs on from where it is.
        scale_ = current_;
        // Taking the new span as reference avoids a jump: if the scale was 1.5 when a third finger
        // landed, this frame gives 1.5 × span / span = 1.5.
        count_ = n;
        span_ = span;
    }
    // From a reference span of 50, a span of 75 gives 1 × 75 / 50 = 1.5. A single finger, or
    // fingers on one spot, have no usable span, so the scale holds.
    current_ = count_ >= 2 && span_ > 1e-9 ? scale_ * span / span_ : scale_;
    state_ = State::changed;
    return Report{state_, n, current_, centre};
}

// Yields a report only when a pinch was running, so calling it while idle tells the owner nothing.
std::optional<ChatPhotoPinchRecognizer::Report> ChatPhotoPinchRecognizer::cancel() {
    if (state_ != State::began && state_ != State::changed) {
        state_ = State::possible;
        return std::nullopt;
    }
    state_ = State::cancelled;
    return Report{state_, 0, current_, QPointF()};
}

// What the owner hears

void ChatPhotoPinchCoordinator::pinched(State state, int touches, double scale, std::optional<QPointF> location) {
    // Handled before the checks of location and enabled, so a pinch that was announced also gets
    // its ended call when the item has been disabled or has left its window.
    if (state == State::ended || state == State::cancelled || state == State::failed) {
        fingers = 0;
        if (active) {
            active = false;
            if (config.ended) config.ended();
        }
        return;
    }
    if (state != State::began && state != State::changed) return;
    if (!location) return;
    if (touches < 2) {
        // Down to one finger the pinch stays active but silent. Recording the count makes a
        // returning second finger differ from it, which leads to a new began below.
        fingers = touches;
        return;
    }
    if (active && touches == fingers) {
        // The owner gets the scale since the latest began: with base 1.5, a recogniser scale of
        // 1.8 is passed on as 1.2. The lower bound prevents division by zero.
        if (config.enabled && config.changed) config.changed(scale / std::max(base, 0.0001), *location);
        return;
    }
    if (!config.enabled) return;
    active = true;
    fingers = touches;
    // Also reached when the finger count changes mid-pinch, so began can come several times before
    // one ended, and the owner must take its starting values afresh each time.
    base = scale;
    if (config.began) config.began(*location);
}

// The item

ChatPhotoPinch::ChatPhotoPinch(QQuickItem* parent) : QQuickItem(parent) {
    // The item accepts no input itself; touches reach it only through the window's event filter.
    setAcceptTouchEvents(false);
    setAcceptedMouseButtons(Qt::NoButton);
    coordinator_.config.began = [this](QPointF point) { Q_EMIT began(point); };
    coordinator_.config.changed = [this](double scale, QPointF point) { Q_EMIT changed(scale, point); };
    coordinator_.config.ended = [this] { Q_EMIT ended(); };
}

ChatPhotoPinch::~ChatPhotoPinch() {
    if (watched_) watched_->removeEventFilter(this);
}

void ChatPhotoPinch::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) attach(value.window);
}

void ChatPhotoPinch::attach(QQuickWindow* window) {
    if (watched_ == window) return;
    if (watched_) watched_->removeEventFilter(this);
    fingers_.clear();
    // Ends a running pinch before the switch, since its remaining touches belong to the old
    // window.
    report(recognizer_.cancel());
    watched_ = window;
    if (window) window->installEventFilter(this);
}

bool ChatPhotoPinch::frontmost() const {
    // Popups are presented in the window's overlay; the one on top keeps
    // the touches on it.
    QQuickItem* top = nullptr;
    for (QQuickItem* child : window()->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay")) continue;
        for (QQuickItem* popup : child->childItems()) {
            if (!popup->isVisible() || !popup->inherits("QQuickPopupItem")) continue;
            // On equal z the later child wins.
            if (!top || popup->z() >= top->z()) top = popup;
        }
    }
    if (!top) return true;
    for (const QQuickItem* item = this; item; item = item->parentItem()) {
        if (item == top) return true;
    }
    return false;
}

bool ChatPhotoPinch::receives(QPointF scenePoint) const {
    // The window test must come before frontmost(), which dereferences window() unchecked.
    if (!isEnabled() || !window()) return false;
    if (!QRectF(0, 0, width(), height()).contains(mapFromScene(scenePoint))) return false;
    return frontmost();
}

bool ChatPhotoPinch::eventFilter(QObject* object, QEvent* event) {
    if (object != watched_) return false;
    switch (event->type()) {
    case QEvent::TouchCancel:
        fingers_.clear();
        report(recognizer_.cancel());
        return false;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: break;
    default: return false;
    }

    const auto* touch = static_cast<QTouchEvent*>(event);
    // Fingers on the screen only, not a touchpad's.
    if (touch->device() && touch->device()->type() != QInputDevice::DeviceType::TouchScreen) return false;
    std::vector<ChatInkTouchPoint> frame;
    for (const QEventPoint& point : touch->points()) {
        const int id = point.id();
        // Only the landing place counts: a finger that slides in from outside stays ignored, and
        // one that slides off the item is still followed.
        if (point.state() == QEventPoint::Pressed && receives(point.scenePosition())) fingers_.insert(id);
        if (!fingers_.contains(id)) continue;
        Phase phase = Phase::moved;
        switch (point.state()) {
        case QEventPoint::Pressed: phase = Phase::pressed; break;
        case QEventPoint::Stationary: phase = Phase::stationary; break;
        case QEventPoint::Released:
            phase = Phase::released;
            // The id is forgotten but the released point still goes into the frame, where the
            // recogniser leaves it out of its count and can end the pinch at zero.
            fingers_.remove(id);
            break;
        default: phase = Phase::moved; break;
        }
        frame.push_back(ChatInkTouchPoint{id, phase, point.scenePosition()});
    }
    if (event->type() == QEvent::TouchEnd) fingers_.clear();
    // An empty frame matters only while a pinch is running, because it ends it.
    if (!frame.empty() || recognizer_.state() == State::began || recognizer_.state() == State::changed)
        report(recognizer_.frame(frame));
    return false;
}

void ChatPhotoPinch::report(const std::optional<ChatPhotoPinchRecognizer::Report>& report) {
    if (!report) return;
    // Read afresh for each report, so disabling the item mid-pinch silences changed without losing
    // the final ended.
    coordinator_.config.enabled = isEnabled();
    std::optional<QPointF> location;
    if (window()) location = mapFromScene(report->location);
    coordinator_.pinched(report->state, report->touches, report->scale, location);
}

}  // namespace qel
