/*
 * Runs the watching side of a shared screen: zoom arithmetic, a panel that asks the mailbox to
 * start or stop watching, and a viewer that pulls pictures on a timer. The viewer looks its source
 * up asynchronously in appear(), registers a renderer with it, and from then on tick() moves
 * pictures into the holder. disappear() undoes this in reverse and also asks the mailbox to stop.
 * Mailbox requests run as spawned tasks that hold their own copies of the mailbox and call id, so
 * they can outlast the object that began them.
 */
#include "QELChatUI/Calls/ClassicCallScreenView.h"

#include "QELChatUI/Calls/ClassicCallTicks.h"
#include "QELChatUI/Calls/ClassicCallVideoPanel.h"
#include "QELChatUI/Model/ClassicTask.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel {

namespace {

double clampScale(double value) {
    // Tested first because std::clamp would hand a NaN straight back.
    if (!std::isfinite(value)) return ClassicCallScreenZoom::least;
    return std::clamp(value, ClassicCallScreenZoom::least, ClassicCallScreenZoom::most);
}

double within(double value, double bound) { return std::clamp(value, -bound, bound); }

}  // namespace

// Combines the settled zoom with the pinch in progress: 2 × 3 is drawn at 4, not 6.
double ClassicCallScreenZoom::scale() const { return clampScale(zoom * pinch); }

// Half of what the enlarged picture gains over the area: side 300 at scale 2 gives 150, and scale
// 1 gives 0. It is never negative, which within() needs for its lower bound to stay below the
// upper one.
double ClassicCallScreenZoom::limit(double s, double side) { return std::max((s - 1) * side / 2, 0.0); }

// Bounds the sum only for drawing and leaves the stored offset as it is, so a pinch that shrinks
// the picture for a moment does not lose the position.
double ClassicCallScreenZoom::shiftX(double width) const { return within(offsetX + dragX, limit(scale(), width)); }

double ClassicCallScreenZoom::shiftY(double height) const { return within(offsetY + dragY, limit(scale(), height)); }

void ClassicCallScreenZoom::pinchChanged(double magnification) { pinch = magnification; }

void ClassicCallScreenZoom::pinchEnded(double magnification, double width, double height) {
    // The new zoom must be settled before the offsets are bounded by it. With zoom 3, a final
    // pinch of 0.5 and width 400, zoom becomes 1.5 and an offset of 300 is cut to 100.
    zoom = clampScale(magnification * zoom);
    pinch = 1;
    offsetX = within(offsetX, limit(zoom, width));
    offsetY = within(offsetY, limit(zoom, height));
}

void ClassicCallScreenZoom::panChanged(double dx, double dy) {
    // Looks at the settled zoom, so a drag during the first pinch from 1× moves nothing.
    if (zoom <= 1) return;
    dragX = dx;
    dragY = dy;
}

void ClassicCallScreenZoom::panEnded(double dx, double dy, double width, double height) {
    if (zoom > 1) {
        // The final distance is added to the offset in place of the live drag, not on top of it.
        offsetX = within(offsetX + dx, limit(zoom, width));
        offsetY = within(offsetY + dy, limit(zoom, height));
    }
    // Cleared at any zoom, so no leftover drag is added to later shifts.
    dragX = 0;
    dragY = 0;
}

void ClassicCallScreenZoom::reset() { *this = ClassicCallScreenZoom{}; }

void ClassicCallScreenPicture::set(std::optional<ClassicVideoPicture> next) {
    // Converted before the move below takes the picture's contents.
    image = next ? callImage(*next) : QImage();
    picture = std::move(next);
}

void ClassicCallScreenPicture::detach(ClassicCallScreenSource& viewer) {
    // The id is taken out of the holder as it is passed on, so a second detach finds nothing to
    // unregister.
    if (renderer) viewer.detachRenderer(*std::exchange(renderer, std::nullopt));
    set(std::nullopt);
}

// The panel.

ClassicCallScreenPanel::ClassicCallScreenPanel(Parts parts, ClassicVoiceSnapshot call, ClassicScenePhase scene,
                                               QObject* parent)
    : QObject(parent), parts_(std::move(parts)), call_(std::move(call)), scene_(scene) {}

ClassicCallScreenPanel::~ClassicCallScreenPanel() {
    if (parts_.gestures) parts_.gestures->cancelPending();
}

void ClassicCallScreenPanel::setCall(ClassicVoiceSnapshot call) {
    if (call == call_) return;
    call_ = std::move(call);
    Q_EMIT changed();
}

void ClassicCallScreenPanel::setScenePhase(ClassicScenePhase phase) {
    if (phase == scene_) return;
    scene_ = phase;
    Q_EMIT changed();
}

// Checks the held snapshot against the host's present state: the call may have ended, or the
// mailbox been replaced, since that snapshot was set.
bool ClassicCallScreenPanel::live() const {
    const ClassicCallHost& host = *parts_.host;
    if (!host.online() || host.busy()) return false;
    if (host.mailboxKey() == nullptr || host.mailboxKey() != parts_.box->key()) return false;
    const std::optional<ClassicVoiceSnapshot> voice = host.voice();
    return voice && voice->id == call_.id && voice->phase == ClassicVoicePhase::active;
}

bool ClassicCallScreenPanel::watchable() const {
    return call_.phase == ClassicVoicePhase::active && call_.screen.offered && call_.path == "udp" &&
           scene_ == ClassicScenePhase::active;
}

QString ClassicCallScreenPanel::tcpText() const {
    return call_.path == "udp" ? QString() : QString::fromUtf8(tcpNote);
}

QString ClassicCallScreenPanel::watchText() const {
    return call_.screen.watching ? QStringLiteral("Скрыть") : QStringLiteral("Смотреть");
}

QString ClassicCallScreenPanel::watchIcon() const {
    return call_.screen.watching ? QStringLiteral("eye.slash") : QStringLiteral("desktopcomputer");
}

QString ClassicCallScreenPanel::audioText() const {
    return call_.screen.audio ? QString::fromUtf8(audioNote) : QString();
}

QString ClassicCallScreenPanel::messageText() const {
    return call_.screen.message ? QString::fromStdString(*call_.screen.message) : QString();
}

// Stopping needs only a live call, while starting also needs watchable() and a permit for this
// tap. The held snapshot is not altered here, so the texts change only once setCall() brings a new
// one.
void ClassicCallScreenPanel::toggle() {
    if (!live()) return;
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    const UUID id = call_.id;
    if (call_.screen.watching) {
        ClassicTask::spawn([box, id]() -> asio::awaitable<void> {
            auto stopping = box->watchScreen(id, false, std::nullopt);
            co_await std::move(stopping);
        });
        return;
    }
    if (!watchable() || !parts_.gestures || !parts_.foreground) return;
    std::optional<ClassicVideoForeground::Permit> permit =
        parts_.gestures->issue(ClassicVideoPanelGestures::Action::watch, *parts_.foreground);
    if (!permit) return;
    // Runs only once the permit is granted, so a refused tap has no side effects.
    if (parts_.opening) parts_.opening();
    const ClassicVideoForeground::Permit given = *permit;
    ClassicTask::spawn([box, id, given]() -> asio::awaitable<void> {
        auto starting = box->watchScreen(id, true, given);
        co_await std::move(starting);
    });
}

// The viewer.

ClassicCallScreenViewer::ClassicCallScreenViewer(Parts parts, ClassicVoiceSnapshot call, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), call_(std::move(call)) {
    // Owned through the QObject parent, so it still exists when the destructor's body stops it
    // through disappear().
    ticks_ = new ClassicCallTicks(picturesPerSecond, this);
    connect(ticks_, &ClassicCallTicks::tick, this, &ClassicCallScreenViewer::tick);
}

ClassicCallScreenViewer::~ClassicCallScreenViewer() { disappear(); }

bool ClassicCallScreenViewer::ticking() const { return ticks_->running(); }

void ClassicCallScreenViewer::setCall(ClassicVoiceSnapshot call) {
    if (call == call_) return;
    call_ = std::move(call);
    Q_EMIT changed();
}

void ClassicCallScreenViewer::appear() {
    if (visible_) return;
    visible_ = true;
    ticks_->start();
    // Numbers this lookup, so that a result arriving after a disappear(), even one followed by a
    // new appear(), can be told apart and dropped.
    const std::uint64_t lookup = ++lookup_;
    const QPointer<ClassicCallScreenViewer> self(this);
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    const UUID id = call_.id;
    ClassicTask::spawn([self, box, id, lookup]() -> asio::awaitable<void> {
        auto finding = box->screenViewer(id);
        std::shared_ptr<ClassicCallScreenSource> viewer = co_await std::move(finding);
        // The viewer may have been destroyed or hidden during the await, so the pointer is tested
        // before any member is read.
        if (!self || self->lookup_ != lookup || !self->visible_ || !viewer) co_return;
        const ClassicCallHost& host = *self->parts_.host;
        // The mailbox and the call are compared again, since either may have changed while the
        // lookup was pending.
        if (host.mailboxKey() != box->key()) co_return;
        const std::optional<ClassicVoiceSnapshot> voice = host.voice();
        if (!voice || voice->id != id) co_return;
        self->viewer_ = std::move(viewer);
        if (!self->holder_.renderer) self->holder_.renderer = self->viewer_->attachRenderer();
    });
}

// Safe to repeat: the second call returns at once, as does the destructor's after an earlier one.
// The source is released only after the renderer is detached from it, and the signal follows when
// the holder is already empty.
void ClassicCallScreenViewer::disappear() {
    if (!visible_) return;
    visible_ = false;
    ++lookup_;
    ticks_->stop();
    if (viewer_) holder_.detach(*viewer_);
    viewer_.reset();
    Q_EMIT pictureChanged();
    stopWatching();
}

void ClassicCallScreenViewer::stopWatching() {
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    const UUID id = call_.id;
    ClassicTask::spawn([box, id]() -> asio::awaitable<void> {
        auto stopping = box->watchScreen(id, false, std::nullopt);
        co_await std::move(stopping);
    });
}

void ClassicCallScreenViewer::tick() {
    if (!viewer_ || !holder_.renderer) return;
    std::optional<ClassicVideoPicture> next = viewer_->picture();
    // With nothing new and nothing shown there is no change to report. An empty pull while a
    // picture is held goes on and clears it.
    if (!next && !holder_.picture) return;
    holder_.set(std::move(next));
    Q_EMIT pictureChanged();
}

QStringList ClassicCallScreenViewer::notes() const {
    QStringList lines;
    if (call_.screen.message) lines << QString::fromStdString(*call_.screen.message);
    if (call_.screen.audio) lines << QString::fromUtf8(ClassicCallScreenPanel::audioNote);
    return lines;
}

// Leaves the offsets alone: shiftX() and shiftY() bound them by the new size when next read.
void ClassicCallScreenViewer::setArea(double width, double height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    Q_EMIT zoomChanged();
}

void ClassicCallScreenViewer::pinchChanged(double magnification) {
    zoom_.pinchChanged(magnification);
    Q_EMIT zoomChanged();
}

void ClassicCallScreenViewer::pinchEnded(double magnification) {
    zoom_.pinchEnded(magnification, width_, height_);
    Q_EMIT zoomChanged();
}

void ClassicCallScreenViewer::panChanged(double dx, double dy) {
    zoom_.panChanged(dx, dy);
    Q_EMIT zoomChanged();
}

void ClassicCallScreenViewer::panEnded(double dx, double dy) {
    zoom_.panEnded(dx, dy, width_, height_);
    Q_EMIT zoomChanged();
}

void ClassicCallScreenViewer::doubleTap() {
    zoom_.reset();
    Q_EMIT zoomChanged();
}

// Only sends the request; the timer, renderer and last picture stay until disappear().
void ClassicCallScreenViewer::close() { stopWatching(); }

}  // namespace qel
