/*
 * Turns call snapshots, scene changes and taps into the state of the camera block and into
 * requests to the call's mailbox. Snapshots and scene changes go through refresh(), which first
 * settles the renderer and the ticks and then signals the bindings. A tap leaves the snapshot as
 * it is: it sends a request, and the new video state arrives through setCall(). Asynchronous
 * answers hold the panel weakly and check that they still belong to it, by a counter for the
 * device lookup and by task identity for the permission. Pictures go from the device through
 * tick() into the shared pictures.
 */
#include "QELChatUI/Calls/ClassicCallVideoPanel.h"

#include "QELChatUI/Calls/ClassicCallTicks.h"
#include "QELChatUI/Model/ClassicTask.h"
#include "QELChatUI/Rotation/QELRotation.h"
#include "QELClassicMessaging/Calls/ClassicVoiceNetwork.h"

#include <stdexcept>

#include <utility>

namespace qel {

namespace {

// Translates between two distinct enums that share a name; a value outside the three cases counts
// as portrait.
ClassicCameraTurn engineTurn(ClassicCameraTurns::ClassicCameraTurn turn) {
    switch (turn) {
    case ClassicCameraTurns::ClassicCameraTurn::Portrait: return ClassicCameraTurn::portrait;
    case ClassicCameraTurns::ClassicCameraTurn::LandscapeLeft: return ClassicCameraTurn::landscapeLeft;
    case ClassicCameraTurns::ClassicCameraTurn::LandscapeRight: return ClassicCameraTurn::landscapeRight;
    }
    return ClassicCameraTurn::portrait;
}

// Cleanup function for callImage: Qt calls it once the last QImage sharing the pixels is gone.
void cleanPicture(void* held) { delete static_cast<ClassicVideoPicture*>(held); }

}  // namespace

ClassicSystemCameraAccess::ClassicSystemCameraAccess()
    : settings_([] { return ClassicVoiceNetwork::cameraSettings(); }) {}

// A refused setting becomes a plain "no" here, so the caller sees a denial rather than an
// exception.
asio::awaitable<bool> ClassicSystemCameraAccess::request() {
    ClassicCameraSettings settings;
    try {
        settings = settings_();
    } catch (const std::invalid_argument&) {
        co_return false;
    }
    co_return systemCameraSources(std::move(settings))->authorized();
}

QImage callImage(ClassicVideoPicture picture) {
    if (!picture.image.valid()) return {};
    // QImage does not copy this buffer, so the picture moves to the heap and lives until
    // cleanPicture deletes it. A row is width * 4 bytes, without padding: 640 pixels take 2,560
    // bytes.
    auto* held = new ClassicVideoPicture(std::move(picture));
    const ClassicVideoImage& image = held->image;
    return QImage(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888,
                  &cleanPicture, held);
}

void ClassicCallPictures::setOwn(std::optional<ClassicVideoPicture> picture) {
    // Nothing replaced by nothing stays silent, which matters because arrangePictures() clears
    // unused pictures on every refresh. A present picture always signals, even if it equals the
    // last one.
    if (!picture && !own_) return;
    // callImage gets its own copy, so this must come before the move on the next line.
    ownImage_ = picture ? callImage(*picture) : QImage();
    own_ = std::move(picture);
    Q_EMIT changed();
}

void ClassicCallPictures::setTheir(std::optional<ClassicVideoPicture> picture) {
    if (!picture && !their_) return;
    theirImage_ = picture ? callImage(*picture) : QImage();
    their_ = std::move(picture);
    Q_EMIT changed();
}

void ClassicCallPictures::detach(ClassicCallCamera& camera) {
    // The token is cleared as it is handed over, so a second detach cannot unregister it again.
    // The camera passed in has to be the one that issued it.
    if (renderer) camera.detachRenderer(*std::exchange(renderer, std::nullopt));
    setOwn(std::nullopt);
    setTheir(std::nullopt);
}

// The panel starts hidden whatever the scene is; the device lookup and the ticks wait for
// appear().
ClassicCallVideoPanel::ClassicCallVideoPanel(Parts parts, ClassicVoiceSnapshot call, ClassicScenePhase scene,
                                             QObject* parent)
    : QObject(parent), parts_(std::move(parts)), call_(std::move(call)), scene_(scene) {
    if (!parts_.camera) parts_.camera = std::make_shared<ClassicSystemCameraAccess>();
    ticks_ = new ClassicCallTicks(picturesPerSecond, this);
    connect(ticks_, &ClassicCallTicks::tick, this, &ClassicCallVideoPanel::tick);
    if (parts_.pictures) {
        // Every change of the shared pictures is passed on as picturesChanged, so tick() needs no
        // signal of its own.
        connect(parts_.pictures, &ClassicCallPictures::changed, this, &ClassicCallVideoPanel::picturesChanged);
    }
    if (parts_.rotation) {
        turn_ = engineTurn(parts_.rotation->camera());
        connect(parts_.rotation, &QELRotation::cameraChanged, this, [this] {
            if (parts_.rotation) setTurn(engineTurn(parts_.rotation->camera()));
        });
    }
}

// The shared pictures outlive the panel, so its renderer token and pictures must be given up here,
// while the device is still held.
ClassicCallVideoPanel::~ClassicCallVideoPanel() { disappear(); }

bool ClassicCallVideoPanel::ticking() const { return ticks_->running(); }

void ClassicCallVideoPanel::setCall(ClassicVoiceSnapshot call) {
    if (call == call_) return;
    const bool wasAvailable = call_.video.available;
    call_ = std::move(call);
    // Without video there is nothing left to start, so an unanswered permission request is
    // dropped.
    if (wasAvailable && !call_.video.available) cancelPermission();
    // A camera that came with the video after the panel appeared.
    if (!wasAvailable && call_.video.available && visible_ && !device_) lookUpDevice();
    refresh();
}

// While hidden, only the phase is stored, and appear() derives active_ from it. Any phase but
// active hides the pictures, but only background drops a permission request; in between, the
// request stays and its answer is checked by live().
void ClassicCallVideoPanel::setScenePhase(ClassicScenePhase phase) {
    if (phase == scene_) return;
    scene_ = phase;
    if (!visible_) return;
    active_ = phase == ClassicScenePhase::active;
    if (phase == ClassicScenePhase::background) cancelPermission();
    refresh();
}

void ClassicCallVideoPanel::setExpanded(bool expanded, int fade) {
    if (expanded == expanded_) return;
    if (std::exchange(expandFade_, fade) != fade) Q_EMIT paceChanged();
    expanded_ = expanded;
    Q_EMIT changed();
    // hasMain and showsInset depend on expanded_ but notify through picturesChanged, so both
    // signals are needed.
    Q_EMIT picturesChanged();
}

// The turn is kept even without a device; lookUpDevice() applies it to the one it finds.
void ClassicCallVideoPanel::setTurn(ClassicCameraTurn turn) {
    if (turn == turn_) return;
    turn_ = turn;
    if (device_) device_->setTurn(turn);
}

void ClassicCallVideoPanel::appear() {
    if (visible_) return;
    visible_ = true;
    active_ = scene_ == ClassicScenePhase::active;
    lookUpDevice();
    refresh();
}

void ClassicCallVideoPanel::disappear() {
    if (!visible_) return;
    visible_ = false;
    active_ = false;
    cancelPermission();
    // Makes the answer of a lookup still under way stale.
    ++lookup_;
    // Has to run before the device is released: detaching the renderer needs it, and visible_ is
    // already false, so the pictures count as hidden.
    arrangePictures();
    device_.reset();
    refresh();
}

// Finds the call's camera asynchronously. The mailbox and call id are captured at the start, so
// the answer can be compared with what the host holds by then.
void ClassicCallVideoPanel::lookUpDevice() {
    const std::uint64_t lookup = ++lookup_;
    const QPointer<ClassicCallVideoPanel> self(this);
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    const UUID id = call_.id;
    ClassicTask::spawn([self, box, id, lookup]() -> asio::awaitable<void> {
        auto finding = box->videoDevice(id);
        std::shared_ptr<ClassicCallCamera> device = co_await std::move(finding);
        // The counter tells lookups apart where visible_ cannot: appear, disappear, appear gives
        // lookups 1 and 3, and the answer to 1 is dropped although the panel is visible again.
        if (!self || self->lookup_ != lookup || !self->visible_) co_return;
        const ClassicCallHost& host = *self->parts_.host;
        if (host.mailboxKey() != box->key()) co_return;
        const std::optional<ClassicVoiceSnapshot> voice = host.voice();
        if (!voice || voice->id != id) co_return;
        self->device_ = std::move(device);
        if (self->device_) self->device_->setTurn(self->turn_);
        self->refresh();
    });
}

// Asks the host for the current voice instead of trusting call_, which is only as new as the last
// setCall(). The mailbox key must match too, so an action cannot go to a mailbox the host no
// longer uses.
bool ClassicCallVideoPanel::live() const {
    if (!visible_ || !active_) return false;
    const ClassicCallHost& host = *parts_.host;
    if (!host.online() || host.busy()) return false;
    if (host.mailboxKey() == nullptr || host.mailboxKey() != parts_.box->key()) return false;
    const std::optional<ClassicVoiceSnapshot> voice = host.voice();
    return voice && voice->id == call_.id && voice->phase == ClassicVoicePhase::active && voice->video.available;
}

bool ClassicCallVideoPanel::showsPictures() const noexcept {
    return active_ && (call_.video.watching || call_.video.sending) && device_ != nullptr;
}

std::optional<ClassicCallVideoActions> ClassicCallVideoPanel::actions() const {
    if (!showsPictures()) return std::nullopt;
    ClassicCallVideoActions published;
    published.local = call_.video.sending;
    published.remote = call_.video.watching;
    published.cameraReady = cameraEnabled();
    // The callbacks may outlive the panel and then do nothing. They do not freeze the state
    // either: each press goes through the live() check again.
    const QPointer<ClassicCallVideoPanel> self(const_cast<ClassicCallVideoPanel*>(this));
    published.toggleCamera = [self] {
        if (self) self->toggleCamera();
    };
    published.switchCamera = [self] {
        if (self) self->switchCamera();
    };
    return published;
}

QString ClassicCallVideoPanel::tcpText() const {
    if (!call_.video.blockedByTCP) return {};
    return QString::fromUtf8(ClassicVideoSnapshot::tcpReason.data(),
                             static_cast<qsizetype>(ClassicVideoSnapshot::tcpReason.size()));
}

// Gives way to tcpText(), so at most one of the two lines has text.
QString ClassicCallVideoPanel::messageText() const {
    if (call_.video.blockedByTCP || !call_.video.message) return {};
    return QString::fromStdString(*call_.video.message);
}

QString ClassicCallVideoPanel::cameraText() const {
    return call_.video.sending ? QStringLiteral("Выключить камеру") : QStringLiteral("Включить камеру");
}

QString ClassicCallVideoPanel::cameraIcon() const {
    return call_.video.sending ? QStringLiteral("video.slash.fill") : QStringLiteral("video.fill");
}

QString ClassicCallVideoPanel::watchText() const {
    return call_.video.watching ? QStringLiteral("Скрыть видео") : QStringLiteral("Смотреть видео");
}

QString ClassicCallVideoPanel::watchIcon() const {
    return call_.video.watching ? QStringLiteral("eye.slash") : QStringLiteral("eye");
}

QString ClassicCallVideoPanel::sendingText() const {
    if (!call_.video.available || !call_.video.sending) return {};
    return call_.video.peerWatching ? QStringLiteral("Собеседник смотрит ваше видео")
                                    : QStringLiteral("Ваша камера включена");
}

bool ClassicCallVideoPanel::hasMain() const noexcept { return !expanded_ && mainPicture(); }

// While watching, only the peer's picture counts. Until it arrives this is false even if the own
// picture is there, so the waiting text can show instead of a swapped picture.
bool ClassicCallVideoPanel::mainPicture() const noexcept {
    if (!parts_.pictures) return false;
    return call_.video.watching ? parts_.pictures->hasTheir() : parts_.pictures->hasOwn();
}

QImage ClassicCallVideoPanel::mainImage() const {
    if (!mainPicture()) return {};
    return call_.video.watching ? parts_.pictures->theirImage() : parts_.pictures->ownImage();
}

bool ClassicCallVideoPanel::mainMirrored() const noexcept {
    if (!mainPicture()) return false;
    // mainPicture() has just confirmed that the chosen optional holds a value, which the
    // dereference below relies on.
    const auto& picture = call_.video.watching ? parts_.pictures->their() : parts_.pictures->own();
    return picture->mirrored;
}

QString ClassicCallVideoPanel::waitingText() const {
    return call_.video.watching ? QStringLiteral("Ждём видео собеседника…") : QStringLiteral("Открываем камеру…");
}

bool ClassicCallVideoPanel::showsInset() const noexcept { return !expanded_ && insetPicture(); }

bool ClassicCallVideoPanel::insetPicture() const noexcept {
    return parts_.pictures && call_.video.watching && call_.video.sending && parts_.pictures->hasOwn();
}

QImage ClassicCallVideoPanel::insetImage() const { return insetPicture() ? parts_.pictures->ownImage() : QImage(); }

bool ClassicCallVideoPanel::insetMirrored() const noexcept { return insetPicture() && parts_.pictures->own()->mirrored; }

// Switches the camera by the last snapshot. Off is sent at once; on first waits for camera access,
// with pending_ blocking further taps and cameraEnabled() until the answer.
void ClassicCallVideoPanel::toggleCamera() {
    if (!live() || pending_ || !parts_.gestures || !parts_.foreground) return;
    std::optional<ClassicVideoForeground::Permit> permit =
        parts_.gestures->issue(ClassicVideoPanelGestures::Action::camera, *parts_.foreground);
    if (!permit) return;
    denial_.reset();
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    const UUID id = call_.id;
    if (call_.video.sending) {
        // Turning off needs no permit and asks for nothing.
        ClassicTask::spawn([box, id]() -> asio::awaitable<void> {
            auto stopping = box->setCamera(id, false, std::nullopt);
            co_await std::move(stopping);
        });
        // Shows the cleared denial; the button's text changes only when a new snapshot arrives.
        refresh();
        return;
    }
    const QPointer<ClassicCallVideoPanel> self(this);
    const std::shared_ptr<ClassicCameraAccess> camera = parts_.camera;
    // Lets the coroutine recognise its own task. It is filled after spawn returns, since the task
    // does not exist before, and is weak so that the coroutine does not own itself.
    auto holder = std::make_shared<std::weak_ptr<ClassicTask>>();
    const ClassicVideoForeground::Permit given = *permit;
    pending_ = ClassicTask::spawn([self, box, id, camera, holder, given]() -> asio::awaitable<void> {
        // The null check on pending_ matters: after a cancel it is null, and an expired holder
        // also locks to null, so the comparison alone could match.
        auto ours = [&] { return self && self->visible_ && self->pending_ && self->pending_ == holder->lock(); };
        auto asking = camera->request();
        const bool granted = co_await std::move(asking);
        if (!ours()) co_return;
        // The user may take long to answer, so a grant alone is not enough. If the permit has
        // lapsed or the call is no longer live, the camera stays off and grantedText asks for a
        // new tap.
        if (granted && given.isCurrent() && self->live()) {
            auto starting = box->setCamera(id, true, given);
            co_await std::move(starting);
            // The panel may have changed during the wait; a newer request in pending_ must not be
            // cleared by this one.
            if (self && self->pending_ == holder->lock()) {
                self->pending_.reset();
                self->refresh();
            }
            co_return;
        }
        self->denial_ = granted ? grantedText : refusedText;
        self->pending_.reset();
        self->refresh();
    });
    *holder = pending_;
    refresh();
}

// Hiding needs a permit as well as watching. The target value is fixed at the tap, so two taps
// before a new snapshot would ask for the same state rather than undo each other.
void ClassicCallVideoPanel::toggleWatch() {
    if (!live() || !parts_.gestures || !parts_.foreground) return;
    std::optional<ClassicVideoForeground::Permit> permit =
        parts_.gestures->issue(ClassicVideoPanelGestures::Action::watch, *parts_.foreground);
    if (!permit) return;
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    const UUID id = call_.id;
    const bool enabled = !call_.video.watching;
    const ClassicVideoForeground::Permit given = *permit;
    ClassicTask::spawn([box, id, enabled, given]() -> asio::awaitable<void> {
        auto watching = box->watchCamera(id, enabled, given);
        co_await std::move(watching);
    });
}

void ClassicCallVideoPanel::switchCamera() {
    if (live() && device_) device_->switchCamera();
}

void ClassicCallVideoPanel::expand() {
    if (parts_.expand) parts_.expand();
}

void ClassicCallVideoPanel::cancelPermission() {
    if (parts_.gestures) parts_.gestures->cancelPending();
    // pending_ is emptied before the cancel, so a coroutine that still resumes fails its ownership
    // check and leaves the panel alone.
    if (auto task = std::exchange(pending_, nullptr)) task->cancel();
}

// Acts only when the shown state flips, with picturesShown_ as memory, so repeated refreshes
// neither attach twice nor restart the ticks.
void ClassicCallVideoPanel::arrangePictures() {
    const bool shows = visible_ && showsPictures();
    ClassicCallPictures* pictures = parts_.pictures;
    if (shows && !picturesShown_) {
        picturesShown_ = true;
        // device_ is not null here, because showsPictures() requires it. A token already held is
        // kept.
        if (pictures && !pictures->renderer) pictures->renderer = device_->attachRenderer();
        ticks_->start();
    } else if (!shows && picturesShown_) {
        picturesShown_ = false;
        ticks_->stop();
        if (pictures && device_) pictures->detach(*device_);
    }
    // Runs on every refresh, as one picture can end while the other goes on: when watching stops
    // but the camera still sends, the view stays up and only the peer's last picture goes.
    if (pictures) {
        if (!call_.video.watching) pictures->setTheir(std::nullopt);
        if (!call_.video.sending) pictures->setOwn(std::nullopt);
    }
}

void ClassicCallVideoPanel::tick() {
    ClassicCallPictures* pictures = parts_.pictures;
    if (!picturesShown_ || !pictures || !pictures->renderer || !device_) return;
    // A pull that returns nothing clears the picture too, so an old frame does not linger.
    pictures->setOwn(call_.video.sending ? device_->picture(true) : std::nullopt);
    pictures->setTheir(call_.video.watching ? device_->picture(false) : std::nullopt);
}

void ClassicCallVideoPanel::refresh() {
    // Comes before the signals, so bindings read the settled state.
    arrangePictures();
    Q_EMIT changed();
    Q_EMIT picturesChanged();
    Q_EMIT actionsChanged();
}

}  // namespace qel
