/*
 * Follows one finger through the touch events of the anchor's window and reports a rightward swipe
 * through the config's callbacks. The event filter hands touches to handle(), which moves the
 * phase from idle to possible on an admitted press, to began once a move qualifies, and to
 * ignoring after a refusal, a failure or a lift. TouchEnd and TouchCancel return it to idle, so
 * one touch sequence gets at most one attempt.
 */
#include "QELChatUI/Transition/ConversationPan.h"

#include <QCoreApplication>
#include <QEventPoint>
#include <QGuiApplication>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel {

namespace {

// opacity() is an item's own value and does not include its ancestors', so the whole parent chain
// is walked to find a transparent one.
bool shown(const QQuickItem* item) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0) return false;
    }
    return true;
}

// Goes by the property, not the type: an item without selectedText gives an invalid QVariant and
// does not count.
bool selects(const QQuickItem* item) {
    const QVariant selected = item->property("selectedText");
    return selected.isValid() && !selected.toString().isEmpty();
}

// The topmost shown item under a scene point, searched from `item` down.
QQuickItem* itemAt(QQuickItem* item, const QPointF& scene) {
    QList<QQuickItem*> children = item->childItems();
    // The stable sort keeps siblings of equal z in their child order, so the reverse walk meets
    // the one painted last first.
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        QQuickItem* child = *it;
        if (!child->isVisible() || child->opacity() <= 0) continue;
        if (!child->contains(child->mapFromScene(scene))) continue;
        return itemAt(child, scene);
    }
    return item;
}

// Whether an open popup (not a tool tip) lies over the window's content.
bool popupOpen(QQuickWindow& window) {
    for (QQuickItem* child : window.contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay")) continue;
        for (QQuickItem* over : child->childItems()) {
            if (!over->isVisible()) continue;
            // The overlay's child is only the popup's visual item; its QObject parent is what
            // tells a tool tip from a menu or dialog.
            const QObject* owner = over->parent();
            if (owner != nullptr && owner->inherits("QQuickToolTip")) continue;
            return true;
        }
    }
    return false;
}

}  // namespace

ConversationPan::ConversationPan(QQuickItem* anchor, Config config) : anchor_(anchor), config_(std::move(config)) {
    QObject::connect(anchor, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) { attach(window); });
    attach(anchor->window());
}

ConversationPan::~ConversationPan() { attach(nullptr); }

void ConversationPan::retire() {
    attach(nullptr);
    config_ = {};
    // Otherwise a windowChanged arriving before the deferred deletion would install the filter
    // again.
    if (anchor_) QObject::disconnect(anchor_, nullptr, this, nullptr);
    deleteLater();
}

// The same window returns early and keeps the touch under way; a different one, or null, resets
// the touch state without calling finished.
void ConversationPan::attach(QQuickWindow* window) {
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    phase_ = Phase::idle;
    primary_ = -1;
    swallowing_ = false;
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool ConversationPan::eventFilter(QObject* watched, QEvent* event) {
    // The cancel sent by cancelItems() comes through this filter too. Without the flag it would
    // reach handle() and end the swipe that has just begun.
    if (watched != window_ || cancelling_) return false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: return handle(*static_cast<QTouchEvent*>(event));
    default: return false;
    }
}

bool ConversationPan::shouldReceive(const QPointF& scene) const {
    if (!enabled()) return false;
    if (!anchor_ || anchor_->window() == nullptr) return false;
    QQuickWindow& window = *anchor_->window();
    const QPointF at = anchor_->mapFromScene(scene);
    if (!anchor_->contains(at)) return false;
    if (!config_.region || !config_.region().admits(at)) return false;
    if (popupOpen(window)) return false;
    // The hit item may be a child inside a text control, so its ancestors are checked as well.
    for (const QQuickItem* item = itemAt(window.contentItem(), scene); item != nullptr; item = item->parentItem()) {
        if (item->inherits("QQuickTextInput")) return false;
        if (selects(item)) return false;
    }
    if (window.isVisible() && window.opacity() > 0) {
        const QQuickItem* focused = window.activeFocusItem();
        if (focused != nullptr && shown(focused) && selects(focused)) return false;
    }
    return true;
}

bool ConversationPan::handle(QTouchEvent& event) {
    const QPointingDevice* device = event.pointingDevice();
    if (device == nullptr || device->type() != QInputDevice::DeviceType::TouchScreen) return false;
    if (!anchor_) return false;

    // Returning false lets the cancel reach the items too, even after a swipe began.
    if (event.type() == QEvent::TouchCancel) {
        if (phase_ == Phase::possible || phase_ == Phase::began) finish(std::nullopt);
        phase_ = Phase::idle;
        primary_ = -1;
        swallowing_ = false;
        return false;
    }

    // Once a swipe began, the rest of that touch stays with it.
    bool swallow = swallowing_;
    std::vector<const QEventPoint*> pressed;
    for (const QEventPoint& point : event.points()) {
        if (point.state() == QEventPoint::Pressed) pressed.push_back(&point);
    }
    if (!pressed.empty()) {
        if (phase_ == Phase::idle) {
            // Exactly one finger, and no other on the screen.
            if (pressed.size() == 1 && event.points().size() == 1 && shouldReceive(pressed.front()->scenePosition())) {
                phase_ = Phase::possible;
                primary_ = pressed.front()->id();
                origin_ = anchor_->mapFromScene(pressed.front()->scenePosition());
                start_ = config_.uptime ? config_.uptime() : 0;
            } else {
                // Holds until the sequence ends, so after a two-finger start, lifting one finger
                // and putting it down again cannot begin a swipe.
                phase_ = Phase::ignoring;
            }
        } else if (phase_ == Phase::possible || phase_ == Phase::began) {
            giveUp();
        }
    }

    const QEventPoint* point = nullptr;
    if (phase_ == Phase::possible || phase_ == Phase::began) {
        for (const QEventPoint& each : event.points()) {
            if (each.id() == primary_) point = &each;
        }
    }
    // The press itself only sets the origin; movement is judged from later events.
    if (point != nullptr && point->state() != QEventPoint::Pressed) {
        const QPointF at = anchor_->mapFromScene(point->scenePosition());
        const double dx = at.x() - origin_.x();
        const double dy = at.y() - origin_.y();
        if (point->state() == QEventPoint::Released) {
            if (phase_ == Phase::began) {
                finish(enabled() ? std::optional<QSizeF>(QSizeF(dx, dy)) : std::nullopt);
            } else {
                // A lift before the swipe began, such as a plain tap, still reports finished with
                // none.
                finish(std::nullopt);
            }
            phase_ = Phase::ignoring;
        } else if (point->state() == QEventPoint::Updated && phase_ == Phase::possible) {
            const double now = config_.uptime ? config_.uptime() : 0;
            const double slop = QGuiApplication::styleHints()->startDragDistance();
            // Checked only when the finger moves, so one that rests for 0.6 s fails at its next
            // movement. Without an uptime callback both times are 0 and the limit does not apply.
            if (now - start_ >= startWindow) {
                giveUp();
            } else if (std::hypot(dx, dy) >= slop) {
                // With dx = 30, dy = 15 gives 22.5 and begins the swipe, while dy = 20 gives
                // exactly 30 and fails. A leftward move has a negative dx and always fails.
                if (enabled() && 1.5 * std::abs(dy) < dx) {
                    phase_ = Phase::began;
                    cancelItems(event);
                    swallowing_ = true;
                    swallow = true;
                    // dx is measured from the press, so the first step already includes the drag
                    // distance.
                    if (config_.moved) config_.moved(dx);
                } else {
                    giveUp();
                }
            }
        } else if (point->state() == QEventPoint::Updated && phase_ == Phase::began) {
            // Being disabled in mid-swipe only silences moved; the phase stays began, and
            // enabled() is asked again at the lift.
            if (enabled() && config_.moved) config_.moved(dx);
        }
    }

    // The local swallow keeps its value through this reset, so the final lift of a swipe is still
    // withheld from the items.
    if (event.type() == QEvent::TouchEnd) {
        phase_ = Phase::idle;
        primary_ = -1;
        swallowing_ = false;
    }
    if (swallow) {
        event.accept();
        return true;
    }
    return false;
}

void ConversationPan::giveUp() {
    finish(std::nullopt);
    phase_ = Phase::ignoring;
}

void ConversationPan::finish(std::optional<QSizeF> translation) {
    if (config_.finished) config_.finished(translation);
}

void ConversationPan::cancelItems(QTouchEvent& event) {
    if (!window_) return;
    QTouchEvent cancel(QEvent::TouchCancel, event.pointingDevice(), event.modifiers(), event.points());
    cancelling_ = true;
    // sendEvent() delivers before it returns, so cancelling_ covers just this event and what its
    // delivery sets off.
    QCoreApplication::sendEvent(window_, &cancel);
    cancelling_ = false;
}

}  // namespace qel
