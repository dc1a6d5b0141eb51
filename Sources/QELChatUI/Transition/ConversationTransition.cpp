/*
 * Turns drag callbacks, page changes and item state into one offset, from which the layers'
 * position, dimming and edge shape are computed. The recogniser calls moved() during a drag and
 * finishDrag() at its end, which either jumps to the end position or spawns settle(), a coroutine
 * that steps the offset over time. Every offset change goes through setOffset(), so layersChanged
 * follows it. generation_ ties a settle to the state it began in: once reset() raises it, a
 * coroutine that resumes late ends without moving the page or emitting back.
 */
#include "QELChatUI/Transition/ConversationTransition.h"

#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELChatUI/Transition/ChatSwipeRegion.h"
#include "QELChatUI/Transition/GrapheneLattice.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

double clamp(double value, double low, double high) { return std::min(std::max(value, low), high); }

// Follows visual parents, and an item counts as inside itself.
bool inside(const QQuickItem* item, const QQuickItem* ancestor) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (at == ancestor) return true;
    }
    return false;
}

}  // namespace

ConversationTransition::ConversationTransition(QQuickItem* parent)
    : QQuickItem(parent), clock_(std::make_shared<SystemConversationSettleClock>()) {
    setFlag(ItemHasContents, false);
    rebuildPan();
}

ConversationTransition::~ConversationTransition() {
    stopSettling();
    // Deleted while the members its callbacks read still exist; the QPointer they hold clears only
    // in QObject's destructor, after those members are gone.
    delete pan_;
}

void ConversationTransition::setClock(std::shared_ptr<ConversationSettleClock> clock) {
    clock_ = std::move(clock);
}

bool ConversationTransition::slides(const ClassicClientPage& page) {
    using Kind = ClassicClientPage::Kind;
    // Without a default case, a compiler can warn about a kind added without a choice here.
    switch (page.kind()) {
    case Kind::Settings:
    case Kind::Contact:
    case Kind::Bluetooth:
    case Kind::Cloud:
    case Kind::Lan:
    case Kind::Channels:
    case Kind::Groups:
    case Kind::Conversation: return true;
    case Kind::Home:
    case Kind::Diagnostics:
    case Kind::Registration: return false;
    }
    return false;
}

void ConversationTransition::setPage(const ClassicClientPage& page) {
    if (page == page_) return;
    // The page is stored first because rebuildPan() reads it through sliding(). reset() then ends
    // the old page's drag or settle, so it cannot emit back for the new page. layersChanged is
    // emitted explicitly below, as reset() is silent when the offset was already 0.
    page_ = page;
    ++pageSerial_;
    reset();
    rebuildPan();
    Q_EMIT pageChanged();
    Q_EMIT layersChanged();
}

void ConversationTransition::setSceneActive(bool value) {
    if (value == sceneActive_) return;
    sceneActive_ = value;
    if (!value) reset();
    Q_EMIT sceneActiveChanged();
}

void ConversationTransition::setReduced(bool value) {
    if (value == reduced_) return;
    reduced_ = value;
    Q_EMIT reducedChanged();
    Q_EMIT layersChanged();
}

void ConversationTransition::setNight(bool value) {
    if (value == night_) return;
    night_ = value;
    Q_EMIT nightChanged();
    Q_EMIT layersChanged();
}

void ConversationTransition::setHomeLayer(QQuickItem* item) {
    if (item == homeLayer_) return;
    homeLayer_ = item;
    Q_EMIT homeLayerChanged();
}

// Pushes the home layer left while covered. At width 400 the shift is capped at 18 (0.055 × 400 is
// 22): -18 at offset 0, -9 at 200, 0 at 400.
double ConversationTransition::homeShift() const {
    if (!covered() || reduced_) return 0;
    const double w = areaWidth();
    const double p = 1 - std::min(pageOffset() / w, 1.0);
    return -std::min(0.055 * w, 18.0) * p;
}

double ConversationTransition::dimOpacity() const {
    if (!covered() || reduced_) return 0;
    const double p = 1 - std::min(pageOffset() / areaWidth(), 1.0);
    // With the page fully in place this is 32/255, about 0.13, or 52/255, about 0.20, at night.
    return p * (night_ ? 52.0 : 32.0) / 255.0;
}

double ConversationTransition::edgeStrength() const {
    return GrapheneEdge::of(size(), pageOffset(), reduced_).strength;
}

double ConversationTransition::edgeTip() const { return GrapheneEdge::of(size(), pageOffset(), reduced_).tip; }

bool ConversationTransition::acceptsDrags() const { return isEnabled() && sceneActive_ && !settling(); }

void ConversationTransition::setOffset(double value) {
    if (value == offset_) return;
    offset_ = value;
    Q_EMIT offsetChanged();
    Q_EMIT layersChanged();
}

void ConversationTransition::setTracking(bool value) {
    if (value == tracking_) return;
    tracking_ = value;
    Q_EMIT trackingChanged();
}

void ConversationTransition::moved(double dx) {
    setTracking(true);
    setOffset(clamp(dx, 0, areaWidth()));
}

// A missing translation springs the page back from where it stands. After a reset() tracking is
// already false, so the release of that drag does nothing.
void ConversationTransition::finishDrag(std::optional<QSizeF> translation, double width) {
    if (!tracking_) return;
    setTracking(false);
    double from = offset_;
    double to = 0;
    bool accepted = false;
    if (translation) {
        const double dx = translation->width();
        const double dy = translation->height();
        from = clamp(dx, 0, width);
        // (70, 40) completes, since 70 exceeds 60; (70, 50) springs back, since 70 is below 75.
        accepted = dx >= acceptDistance && dx > 1.5 * std::abs(dy);
        to = accepted ? width : 0;
    }
    setOffset(from);
    if (reduced_ || from == to) {
        setOffset(to);
        if (accepted) Q_EMIT back();
        return;
    }
    const double start = clock_->uptime();
    // Seconds: from 100 to 400 at width 400 is 0.75 of the way, so 85 + 97.5 ms gives 0.1825.
    const double duration = (85 + 130 * std::min(std::abs(to - from) / std::max(width, 1.0), 1.0)) / 1000;
    stopSettling();
    const std::uint64_t generation = ++generation_;
    QPointer<ConversationTransition> self(this);
    auto body = [self, from, to, accepted, start, duration, generation]() -> asio::awaitable<void> {
        if (!self) co_return;
        auto running = self->settle(from, to, accepted, start, duration, generation);
        co_await std::move(running);
    };
    settling_ = BackgroundTask::spawn(MainExecutor(), std::move(body));
    Q_EMIT settlingChanged();
}

asio::awaitable<void> ConversationTransition::settle(double from, double to, bool accepted, double start,
                                                     double duration, std::uint64_t generation) {
    // `this` is checked after every sleep: the item may be gone, or a reset
    // may have moved the generation on.
    QPointer<ConversationTransition> self(this);
    // Holds the clock for the whole run, so setClock() cannot swap it between steps.
    std::shared_ptr<ConversationSettleClock> clock = clock_;
    for (;;) {
        if (!self || generation != self->generation_) co_return;
        const double elapsed = clock->uptime() - start;
        const double q = clamp(elapsed / duration, 0, 1);
        // Quadratic ease-out: from 100 to 400, half the time (q = 0.5) already gives 325, and q =
        // 1 lands exactly on `to`.
        self->setOffset(to + (from - to) * (1 - q) * (1 - q));
        if (elapsed >= duration) break;
        auto frame = clock->sleep(frameNS);
        co_await std::move(frame);
    }
    // setOffset() emits signals whose handlers may reset or delete the item, so both conditions
    // are tested again.
    if (!self || generation != self->generation_) co_return;
    self->settling_ = BackgroundTask();
    Q_EMIT self->settlingChanged();
    if (accepted && self->sceneActive_) Q_EMIT self->back();
}

void ConversationTransition::stopSettling() {
    if (!settling_.running()) return;
    settling_.cancel();
    settling_ = BackgroundTask();
    Q_EMIT settlingChanged();
}

void ConversationTransition::reset() {
    // Raised before the cancel, so a step that still resumes finds itself outdated.
    ++generation_;
    stopSettling();
    setTracking(false);
    setOffset(0);
}

void ConversationTransition::rebuildPan() {
    if (pan_ != nullptr) {
        // This can run inside the recogniser's own callback: finishDrag() emits back, and a
        // handler may set a new page. A plain delete here would destroy the object that is still
        // calling.
        pan_->retire();
        pan_ = nullptr;
    }
    if (!sliding()) return;
    QPointer<ConversationTransition> self(this);
    ConversationPan::Config config;
    config.region = [self] { return self ? self->collectRegion() : ChatSwipeArea{}; };
    config.enabled = [self] { return self && self->acceptsDrags(); };
    config.moved = [self](double dx) {
        if (self) self->moved(dx);
    };
    config.finished = [self](std::optional<QSizeF> translation) {
        if (self) self->finishDrag(translation, self->areaWidth());
    };
    // Looks up clock_ on each call, so a later setClock() reaches this recogniser too.
    config.uptime = [self] { return self ? self->clock_->uptime() : 0.0; };
    pan_ = new ConversationPan(this, std::move(config));
}

ChatSwipeArea ConversationTransition::collectRegion() {
    ChatSwipeArea area;
    for (ChatSwipeRegion* mark : ChatSwipeRegion::all()) {
        QQuickItem* item = mark->item();
        // The list is not limited to this item, so marks outside its tree are skipped.
        if (item == nullptr || !inside(item, this) || !item->isVisible()) continue;
        if (covered() && homeLayer_ && inside(item, homeLayer_)) continue;
        const QRectF frame = item->mapRectToItem(this, item->boundingRect());
        area = area.combined(mark->excluding() ? ChatSwipeArea::excluding(frame) : ChatSwipeArea::region(frame));
    }
    feed_ = area;
    return area;
}

void ConversationTransition::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) {
        // The offset was measured against the old width.
        reset();
        Q_EMIT layersChanged();
    }
}

void ConversationTransition::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemEnabledHasChanged && !isEnabled()) reset();
    if (change == ItemVisibleHasChanged && !isVisible()) reset();
    if (change == ItemSceneChange && value.window == nullptr) reset();
}

}  // namespace qel
