/*
 * Turns drag, pinch and zoom input into a page offset and into requests to turn or close. The
 * first accepted or refused drag step decides whether the page follows the finger or ignores the
 * rest of the drag. When a followed drag ends or is broken off, a coroutine eases the offset to
 * zero or to the full width. A generation counter tells that coroutine when it has been
 * superseded, and a close is requested only once the offset has arrived.
 */
#include "QELChatUI/Attachments/ChatPictureCurtainState.h"

#include "QELChatUI/Attachments/ChatPhotoAlbum.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELChatUI/Transition/ConversationSettleClock.h"
#include "QELChatUI/Transition/GrapheneLattice.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel {

ChatPictureCurtainState::ChatPictureCurtainState(QObject* parent)
    : QObject(parent), clock_(std::make_shared<SystemConversationSettleClock>()) {}

ChatPictureCurtainState::~ChatPictureCurtainState() {
    ++generation_;
    settling_.cancel();
}

double ChatPictureCurtainState::strength() const {
    return GrapheneEdge::of(QSizeF(areaWidth_, areaHeight_), offset_, reduced_).strength;
}

double ChatPictureCurtainState::tip() const {
    return GrapheneEdge::of(QSizeF(areaWidth_, areaHeight_), offset_, reduced_).tip;
}

void ChatPictureCurtainState::setClock(std::shared_ptr<ConversationSettleClock> clock) { clock_ = std::move(clock); }

void ChatPictureCurtainState::setPinching(bool pinching) {
    if (pinching == pinching_) return;
    pinching_ = pinching;
    if (pinching) {
        // Stays set after the pinch ends, until the next touch begins, so the rest of this touch
        // cannot turn or close.
        pinched_ = true;
        if (tracking_) springBack();
    }
    Q_EMIT changed();
}

void ChatPictureCurtainState::setZoom(double zoom) {
    if (zoom == zoom_) return;
    zoom_ = zoom;
    if (zoom > 1 && tracking_) springBack();
    Q_EMIT changed();
}

void ChatPictureCurtainState::touchBegan() {
    touching_ = true;
    pinched_ = pinching_;
}

void ChatPictureCurtainState::dragChanged(double dx, double dy, double width) {
    if (!enabled_ || settling() || rejected_) return;
    if (!tracking_) {
        // Direction is judged on the first step only: (30, 10) passes as 30 > 15, while (10, 10)
        // is refused. Leftward drags are refused too, so the page does not move for them.
        if (pinching_ || zoom_ > 1 || !(dx > 1.5 * std::abs(dy))) {
            rejected_ = true;
            return;
        }
        tracking_ = true;
    }
    // Kept for springBack, which is also called where no width is at hand.
    span_ = width;
    offset_ = std::min(std::max(dx, 0.0), std::max(width, 1.0));
    Q_EMIT changed();
}

void ChatPictureCurtainState::dragEnded(double dx, double dy, double predictedDx, double width) {
    if (!enabled_) return;
    // Cleared before the settling check, so the next drag is judged afresh even if this one ended
    // during a settle.
    rejected_ = false;
    const ChatPhotoSwipe outcome = ChatPictureCurtain::classify(QSizeF(dx, dy), QSizeF(predictedDx, 0), width, zoom_,
                                                                pinched_ || pinching_, hasPrevious_, hasNext_);
    if (settling()) return;
    if (tracking_) {
        tracking_ = false;
        // Only a close runs the page out to the full width; for a turn it eases back to 0 while
        // the neighbour is requested.
        settle(std::min(std::max(dx, 0.0), std::max(width, 1.0)), outcome == ChatPhotoSwipe::close, width);
        if (outcome == ChatPhotoSwipe::previous) Q_EMIT turnRequested(-1);
        if (outcome == ChatPhotoSwipe::next) Q_EMIT turnRequested(1);
        return;
    }
    // A leftward drag was refused for tracking but still turns to the next picture here. Previous
    // and close need a page that followed the finger.
    if (outcome == ChatPhotoSwipe::next) Q_EMIT turnRequested(1);
}

void ChatPictureCurtainState::touchEnded() {
    touching_ = false;
    QPointer<ChatPictureCurtainState> self(this);
    // On the next turn of the main loop, so that a drag end that comes with
    // the release is seen first.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->touching_ || self->settling()) return;
        self->rejected_ = false;
        if (self->tracking_) self->springBack();
    });
}

void ChatPictureCurtainState::disappeared() {
    // A step that still wakes after the cancel finds another generation and leaves, so the offset
    // stays put and no close is requested.
    ++generation_;
    settling_.cancel();
    settling_ = BackgroundTask();
}

void ChatPictureCurtainState::springBack() {
    tracking_ = false;
    settle(offset_, false, span_);
}

void ChatPictureCurtainState::settle(double from, bool commit, double width) {
    offset_ = from;
    const double target = commit ? width : 0;
    if (reduced_ || target == from) {
        offset_ = target;
        Q_EMIT changed();
        if (commit) Q_EMIT closeRequested();
        return;
    }
    // Time grows with the distance left: 200 of a width of 400 takes 0.5 * 130 + 85 = 150 ms.
    const double seconds = (std::min(std::abs(target - from) / (width > 1 ? width : 1), 1.0) * 130 + 85) / 1000;
    const double start = clock_->uptime();
    const std::uint64_t generation = ++generation_;
    QPointer<ChatPictureCurtainState> self(this);
    settling_ = BackgroundTask::spawn(MainExecutor(), [self, from, target, seconds, start, commit, generation]() -> asio::awaitable<void> {
        if (!self) co_return;
        auto op = self->settleSteps(from, target, seconds, start, commit, generation);
        co_await std::move(op);
    });
    Q_EMIT changed();
}

asio::awaitable<void> ChatPictureCurtainState::settleSteps(double from, double target, double seconds, double start,
                                                           bool commit, std::uint64_t generation) {
    QPointer<ChatPictureCurtainState> self(this);
    // Held locally, so a sleep in progress keeps its clock even if the state is destroyed or given
    // another one.
    const std::shared_ptr<ConversationSettleClock> clock = clock_;
    for (;;) {
        // Repeated after each sleep, before any member is touched, because the object may have
        // gone or a newer settle begun.
        if (!self || self->generation_ != generation) co_return;
        const double elapsed = clock->uptime() - start;
        // The remaining share is squared: at half the time r is 0.5, so a move from 200 to 0
        // stands at 50. A clock that went backwards holds the page at its start.
        const double r = elapsed < 0 ? 1 : 1 - std::min(elapsed / seconds, 1.0);
        self->offset_ = target + (from - target) * r * r;
        Q_EMIT self->changed();
        if (!(elapsed < seconds)) break;
        auto op = clock->sleep(stepNS);
        co_await std::move(op);
    }
    // Dropped before the signals, so their handlers do not find this settle still in progress.
    self->settling_ = BackgroundTask();
    Q_EMIT self->changed();
    if (commit) Q_EMIT self->closeRequested();
}

}  // namespace qel
