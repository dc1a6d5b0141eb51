/*
 * Turns gestures into new state values and works out what is drawn from the state, pictures and
 * actions, read again through `Parts` on each call. A gesture hands its result to `change`, and
 * fullChanged() is the way back in: it restarts the hide timer when the touch count has moved. One
 * timer at most is held, in hiding_, and starting another cancels it. fullChanged(), refresh() and
 * setWide() settle the turn's pace through noteTurn() before they emit changed(), so a listener
 * finds the new pace in place when it reads the turn.
 */
#include "QELChatUI/Calls/ClassicCallFullVideo.h"

#include "QELChatUI/Model/ClassicClientClock.h"
#include "QELChatUI/Model/ClassicTask.h"

#include <QAccessible>
#include <QPointer>

#include <utility>

namespace qel {

namespace {
// main() returns a reference, so its empty case needs an optional that outlives the call.
const std::optional<ClassicVideoPicture> none;
}

ClassicCallFullVideo::ClassicCallFullVideo(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
    if (!parts_.clock) parts_.clock = std::make_shared<SystemClientClock>();
    if (!parts_.screenReader) parts_.screenReader = [] { return QAccessible::isActive(); };
    // The pictures are held by plain pointer and read again on later calls, so they must outlive
    // this object.
    if (parts_.pictures) connect(parts_.pictures, &ClassicCallPictures::changed, this, &ClassicCallFullVideo::refresh);
}

ClassicCallFullVideo::~ClassicCallFullVideo() {
    if (auto task = std::exchange(hiding_, nullptr)) task->cancel();
}

void ClassicCallFullVideo::appear() {
    if (shown_) return;
    shown_ = true;
    // The present count is taken as seen, so a fullChanged() with the same count does not restart
    // the timer begun here.
    lastTouches_ = full().touches;
    wait();
    Q_EMIT changed();
}

void ClassicCallFullVideo::disappear() {
    if (!shown_) return;
    shown_ = false;
    if (auto task = std::exchange(hiding_, nullptr)) task->cancel();
    Q_EMIT changed();
}

// Stores a pace only when the visible turn flips. If the state turns the picture at a fade of 250,
// turnFade_ goes from 0 to 250; a setWide(true) after that flips the picture back and sets 0.
// Updates that flip nothing leave the stored pace alone.
void ClassicCallFullVideo::noteTurn(int fade) {
    const bool turned = mainTurned();
    if (turned == lastTurned_) return;
    lastTurned_ = turned;
    if (std::exchange(turnFade_, fade) != fade) Q_EMIT paceChanged();
}

void ClassicCallFullVideo::refresh() {
    noteTurn(0);
    Q_EMIT changed();
}

void ClassicCallFullVideo::fullChanged(int fade) {
    noteTurn(fade);
    const int touches = full().touches;
    // Closing keeps the count, so it does not restart the timer; opening, and taps or controls on
    // an open view, raise it.
    if (shown_ && touches != lastTouches_) {
        lastTouches_ = touches;
        wait();
    }
    Q_EMIT changed();
}

void ClassicCallFullVideo::write(ClassicCallFullScreen next) {
    if (parts_.change) parts_.change(next);
}

void ClassicCallFullVideo::wait() {
    if (auto task = std::exchange(hiding_, nullptr)) task->cancel();
    const ClassicCallFullScreen now = full();
    // A tap that hides the controls ends here: the old timer is cancelled and there is nothing
    // left to hide.
    if (!now.controls) return;
    const int remembered = now.touches;
    const QPointer<ClassicCallFullVideo> self(this);
    const std::shared_ptr<ClassicClientClock> clock = parts_.clock;
    // The task does not exist yet when the lambda is built, so the lambda gets a holder that is
    // filled after spawn() returns. The pointer is weak so that the coroutine does not own its own
    // task.
    auto holder = std::make_shared<std::weak_ptr<ClassicTask>>();
    hiding_ = ClassicTask::spawn([self, clock, holder, remembered]() -> asio::awaitable<void> {
        auto nap = clock->sleep(ClassicCallFullScreen::hideNS);
        co_await std::move(nap);
        // The object may have gone during the sleep, and a timer replaced by a newer one no longer
        // matches hiding_; both end without writing.
        if (!self || self->hiding_ != holder->lock()) co_return;
        // Cleared before the write, so that whatever the write sets off sees no pending timer and
        // cannot cancel the task now running.
        self->hiding_.reset();
        self->write(self->full().hideAfter(remembered, self->parts_.screenReader()));
    });
    *holder = hiding_;
}

bool ClassicCallFullVideo::controls() const { return full().controls; }

bool ClassicCallFullVideo::remote() const {
    const std::optional<ClassicCallVideoActions> actions = parts_.actions ? parts_.actions() : std::nullopt;
    return actions && actions->remote;
}

// The peer's picture is chosen by the actions' remote flag, not by whether a picture has arrived:
// with the flag set and no picture yet the result is empty, even if the own one is there.
const std::optional<ClassicVideoPicture>& ClassicCallFullVideo::main() const {
    if (!parts_.pictures) return none;
    return remote() ? parts_.pictures->their() : parts_.pictures->own();
}

bool ClassicCallFullVideo::hasMain() const { return main().has_value(); }

QImage ClassicCallFullVideo::mainImage() const {
    if (!hasMain()) return {};
    return remote() ? parts_.pictures->theirImage() : parts_.pictures->ownImage();
}

bool ClassicCallFullVideo::mainMirrored() const { return hasMain() && main()->mirrored; }

bool ClassicCallFullVideo::turns() const {
    const std::optional<ClassicVideoPicture>& picture = main();
    // A 1280 by 720 peer picture can turn while the view is not wide; a square or upright one, or
    // the own picture, cannot.
    return picture && remote() && picture->image.width > picture->image.height && !wide_;
}

// The state's flag is left alone when turning stops being possible, so the turn shows again once
// the view is no longer wide.
bool ClassicCallFullVideo::mainTurned() const { return full().turned && turns(); }

QString ClassicCallFullVideo::waitingText() const {
    return remote() ? QStringLiteral("Ждём видео собеседника…") : QStringLiteral("Открываем камеру…");
}

bool ClassicCallFullVideo::showsInset() const {
    const std::optional<ClassicCallVideoActions> actions = parts_.actions ? parts_.actions() : std::nullopt;
    // With the own camera alone, its picture is already the main one, so the inset needs both
    // flags.
    return actions && actions->local && actions->remote && parts_.pictures && parts_.pictures->hasOwn();
}

QImage ClassicCallFullVideo::insetImage() const { return showsInset() ? parts_.pictures->ownImage() : QImage(); }

bool ClassicCallFullVideo::insetMirrored() const { return showsInset() && parts_.pictures->own()->mirrored; }

QString ClassicCallFullVideo::muteIcon() const {
    const auto call = parts_.call ? parts_.call() : std::nullopt;
    return call && call->muted ? QStringLiteral("mic.slash.fill") : QStringLiteral("mic.fill");
}

QString ClassicCallFullVideo::muteLabel() const {
    const auto call = parts_.call ? parts_.call() : std::nullopt;
    return call && call->muted ? QStringLiteral("Включить микрофон") : QStringLiteral("Выключить микрофон");
}

bool ClassicCallFullVideo::muteEnabled() const {
    const auto call = parts_.call ? parts_.call() : std::nullopt;
    return call && call->microphone;
}

QString ClassicCallFullVideo::cameraIcon() const {
    const auto actions = parts_.actions ? parts_.actions() : std::nullopt;
    return actions && actions->local ? QStringLiteral("video.slash.fill") : QStringLiteral("video.fill");
}

QString ClassicCallFullVideo::cameraLabel() const {
    const auto actions = parts_.actions ? parts_.actions() : std::nullopt;
    return actions && actions->local ? QStringLiteral("Выключить камеру") : QStringLiteral("Включить камеру");
}

bool ClassicCallFullVideo::cameraEnabled() const {
    const auto actions = parts_.actions ? parts_.actions() : std::nullopt;
    return actions && actions->cameraReady;
}

bool ClassicCallFullVideo::showsSwitch() const {
    const auto actions = parts_.actions ? parts_.actions() : std::nullopt;
    return actions && actions->local;
}

void ClassicCallFullVideo::tap() { write(full().tapped()); }

void ClassicCallFullVideo::doubleTap() { write(full().closed()); }

void ClassicCallFullVideo::dragEnded(double dx, double dy) {
    const ClassicCallFullScreen now = full();
    const ClassicCallFullScreen next = now.dragged(dx, dy);
    // An ordinary drag leaves the value equal, so the setter is not called for it.
    if (next != now) write(next);
}

void ClassicCallFullVideo::collapse() {
    // Two writes: the touch raises the count, say from 3 to 4, then the state is read again and
    // closed with 4 kept.
    touch();
    write(full().closed());
}

void ClassicCallFullVideo::touch() { write(full().touched()); }

void ClassicCallFullVideo::mute() {
    // The touch comes before the check, so pressing a disabled control still keeps the controls on
    // screen.
    touch();
    if (muteEnabled() && parts_.mute) parts_.mute();
}

void ClassicCallFullVideo::camera() {
    touch();
    const auto actions = parts_.actions ? parts_.actions() : std::nullopt;
    if (actions && actions->cameraReady && actions->toggleCamera) actions->toggleCamera();
}

void ClassicCallFullVideo::switchCamera() {
    touch();
    const auto actions = parts_.actions ? parts_.actions() : std::nullopt;
    if (actions && actions->local && actions->switchCamera) actions->switchCamera();
}

void ClassicCallFullVideo::turn() {
    // No touch is marked when turning is not possible; otherwise turnedOver() marks it itself, so
    // touch() is not called here.
    if (!turns()) return;
    write(full().turnedOver());
}

void ClassicCallFullVideo::end() {
    touch();
    if (parts_.end) parts_.end();
}

void ClassicCallFullVideo::setWide(bool wide) {
    if (wide == wide_) return;
    wide_ = wide;
    noteTurn(0);
    Q_EMIT changed();
}

}  // namespace qel
