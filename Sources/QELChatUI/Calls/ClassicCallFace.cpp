/*
 * Drives the screen of one call from four inputs: newer snapshots, scene changes, being put on or
 * taken off screen, and taps. Inputs update the stored state first, then bring the ring, the
 * duration timer and the video and screen panels in line with it and emit signals for the layout.
 * Accepting or placing a call runs ask(), continuePermission() and start() in that order, with
 * tasks that carry the prompt number they were born under and give up once it has moved. Calls on
 * the mailbox do not alter the stored snapshot; their effect shows when setCall() brings the next
 * one.
 */
#include "QELChatUI/Calls/ClassicCallFace.h"

#include "QELChatUI/Calls/ClassicVoiceLook.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Model/ClassicClientClock.h"
#include "QELChatUI/Model/ClassicTask.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel {

asio::awaitable<bool> ClassicVoiceMicrophoneAccess::request() {
    auto asking = ClassicVoiceMedia::requestMicrophone();
    co_return co_await std::move(asking);
}

// `ring_` is moved out of `parts_`, which works because `parts_` is declared, and so initialised,
// before it. From here on the ring is reached through `ring_`; `parts_.ring` is null.
ClassicCallFace::ClassicCallFace(Parts parts, Host host, std::optional<ClassicVoiceSnapshot> call,
                                 std::optional<ClassicVoicePreview> preview, ClassicScenePhase scene, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      host_(std::move(host)),
      call_(std::move(call)),
      preview_(std::move(preview)),
      scene_(scene),
      ring_(std::move(parts_.ring)) {
    // A face built on a call that has already ended sees no phase change, so this is the end time
    // its duration uses.
    endedAt_ = nowMS();
    // The running duration turns over on the call's own seconds.
    seconds_.setSingleShot(true);
    // A coarse timer may fire a few percent early, which would repaint the old second just before
    // it turns over.
    seconds_.setTimerType(Qt::PreciseTimer);
    // Each tick works out the next delay from the clock again, so lateness does not add up over a
    // long call.
    connect(&seconds_, &QTimer::timeout, this, [this] {
        Q_EMIT durationChanged();
        refreshDurationTimer();
    });

    // Made before the full-screen video, which is handed this pointer below.
    pictures_ = new ClassicCallPictures(this);
    // These callbacks read the face's live members through a bare `this`, so the full-screen video
    // must be quiet before those members are destroyed; the destructor sees to that.
    ClassicCallFullVideo::Parts full;
    full.full = [this] { return full_; };
    full.change = [this](ClassicCallFullScreen next) { change(next); };
    full.actions = [this]() -> std::optional<ClassicCallVideoActions> {
        return videoPanel_ ? videoPanel_->actions() : std::nullopt;
    };
    full.call = [this] { return call_; };
    full.mute = [this] { toggleMute(); };
    full.end = [this] { end(); };
    full.pictures = pictures_;
    full.clock = parts_.clock;
    full.screenReader = parts_.screenReader;
    fullVideo_ = new ClassicCallFullVideo(std::move(full), this);
}

// hidden() does nothing for a face that is already off screen, hence the separate stopRing().
// disappear() has to come here because child objects are deleted by the QObject base, after this
// class's members are gone.
ClassicCallFace::~ClassicCallFace() {
    hidden();
    stopRing();
    fullVideo_->disappear();
}

// The duration text, the frozen end time and the tick delay all read this one clock, so their
// differences agree.
double ClassicCallFace::nowMS() const {
    if (parts_.now) return parts_.now();
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch());
}

// An equal snapshot has no effect at all. The old phase and loudspeaker state are copied out
// before `call_` is replaced, and the helpers run after it because they read the new call.
// notePeerSpeaker() runs on a real change alone, so an unrelated update, such as mute, does not
// cut a running notice short.
void ClassicCallFace::setCall(std::optional<ClassicVoiceSnapshot> call) {
    if (call == call_) return;
    const std::optional<ClassicVoicePhase> before = call_ ? std::optional(call_->phase) : std::nullopt;
    const std::optional<bool> speakerBefore = call_ ? std::optional(call_->peerSpeaker) : std::nullopt;
    call_ = std::move(call);
    const std::optional<ClassicVoicePhase> after = call_ ? std::optional(call_->phase) : std::nullopt;
    const std::optional<bool> speakerAfter = call_ ? std::optional(call_->peerSpeaker) : std::nullopt;
    if (before != after) applyPhase(before);
    if (speakerBefore != speakerAfter) notePeerSpeaker(speakerAfter);
    refreshDurationTimer();
    arrangePanels();
    Q_EMIT changed();
    Q_EMIT durationChanged();
}

// Called on a change of phase, so further snapshots of an ended call leave `endedAt_`, and with it
// the shown duration, where they were. Ending also voids an answer prompt still waiting for the
// user.
void ClassicCallFace::applyPhase(std::optional<ClassicVoicePhase>) {
    if (call_ && call_->phase == ClassicVoicePhase::ended) {
        endedAt_ = nowMS();
        clearPrompt();
    }
    updateRing();
}

// Off screen just the phase is stored, and shown() picks it up later. On screen, becoming active
// resumes a microphone answer that arrived while the scene was not active. Going to the background
// drops the prompt, whereas any other loss of the active state keeps it.
void ClassicCallFace::setScenePhase(ClassicScenePhase phase) {
    if (phase == scene_) return;
    scene_ = phase;
    if (!visible_) return;
    foregroundForAction_ = phase == ClassicScenePhase::active;
    if (foregroundForAction_) continuePermission();
    if (phase == ClassicScenePhase::background) clearPrompt();
    updateRing();
    arrangePanels();
    Q_EMIT changed();
}

void ClassicCallFace::setDeveloper(std::string login, std::optional<ClassicDeveloperState> developer) {
    parts_.login = std::move(login);
    parts_.developer = developer;
    Q_EMIT changed();
}

// Takes the peer's loudspeaker state as the baseline: if it is already on when the face appears,
// switching it off later still gives the notice.
void ClassicCallFace::shown() {
    visible_ = true;
    foregroundForAction_ = scene_ == ClassicScenePhase::active;
    lastPeerSpeaker_ = call_ && call_->peerSpeaker;
    updateRing();
    refreshDurationTimer();
    arrangePanels();
    Q_EMIT changed();
}

// `visible_` is cleared first because arrangePanels() reads it to drop the panels and the viewer.
// It is called here as well as through setFull(), since setFull() returns early when the
// full-screen video was already closed. Pending gestures are cancelled so that none acts on a face
// that has left the screen.
void ClassicCallFace::hidden() {
    if (!visible_) return;
    visible_ = false;
    setFull(full_.closed(), false);
    videoGestures_.cancelPending();
    screenGestures_.cancelPending();
    arrangePanels();
    foregroundForAction_ = false;
    if (auto notice = std::exchange(speakerNotice_, nullptr)) notice->cancel();
    peerSpeakerOff_ = false;
    stopRing();
    clearPrompt();
    seconds_.stop();
    Q_EMIT changed();
}

std::string ClassicCallFace::peerLogin() const {
    if (call_) return call_->peer;
    if (preview_) return preview_->peer;
    return {};
}

// A call wins over a preview, so once a snapshot exists the preview's identifier no longer counts.
std::optional<UUID> ClassicCallFace::id() const {
    if (call_) return call_->id;
    if (preview_) return preview_->id;
    return std::nullopt;
}

// The host must serve the same mailbox this face was built with, be online and not be busy. A
// preview also needs that no call exists yet, so one arriving meanwhile blocks dialling. A call
// passes while the live one has this identifier and is still incoming; once it moves on to
// connecting, this turns false and later steps of the prompt stop.
bool ClassicCallFace::current(const UUID& id) const {
    const ClassicCallHost& host = *parts_.host;
    if (host.mailboxKey() == nullptr || host.mailboxKey() != parts_.box->key()) return false;
    if (!host.online() || host.busy()) return false;
    const std::optional<ClassicVoiceSnapshot> voice = host.voice();
    if (!call_) return preview_ && preview_->id == id && !voice;
    return voice && voice->id == id && voice->phase == ClassicVoicePhase::incoming;
}

// No call means the preview. The return after the switch covers a value outside the enumerators.
ClassicCallFace::Phase ClassicCallFace::phase() const noexcept {
    if (!call_) return Phase::Preview;
    switch (call_->phase) {
    case ClassicVoicePhase::connecting: return Phase::Connecting;
    case ClassicVoicePhase::calling: return Phase::Calling;
    case ClassicVoicePhase::incoming: return Phase::Incoming;
    case ClassicVoicePhase::active: return Phase::Active;
    case ClassicVoicePhase::ended: return Phase::Ended;
    }
    return Phase::Ended;
}

QString ClassicCallFace::stateText() const {
    switch (phase()) {
    case Phase::Preview: return QStringLiteral("Голосовой звонок");
    case Phase::Connecting: return QStringLiteral("Устанавливаем связь…");
    case Phase::Calling: return QStringLiteral("Вызов…");
    case Phase::Incoming: return QStringLiteral("Входящий звонок");
    case Phase::Active:
        return call_->video.sending || call_->video.watching ? QStringLiteral("Видеозвонок")
                                                             : QStringLiteral("Идёт звонок");
    case Phase::Ended:
        return call_->message ? QString::fromStdString(*call_->message) : QStringLiteral("Вызов завершён");
    }
    return {};
}

bool ClassicCallFace::showsAvatar() const noexcept {
    return !call_ || !(call_->video.sending || call_->video.watching);
}

bool ClassicCallFace::avatarDeveloper() const noexcept {
    const std::string peer = peerLogin();
    const std::string_view login = DeveloperKeys::login;
    if (!ClassicDeveloper::shown(parts_.login, login)) return false;
    return ClassicDeveloper::showsAvatar(peer, parts_.developer, login);
}

// An active call counts up to now, any other phase up to `endedAt_`. A call started at 10 000 and
// ended at 75 400 stays at 65 400 ms however long the face remains open.
QString ClassicCallFace::durationText() const {
    if (!call_ || !call_->startedMS) return {};
    const auto started = static_cast<double>(*call_->startedMS);
    const double to = call_->phase == ClassicVoicePhase::active ? nowMS() : endedAt_;
    return QString::fromStdString(ClassicVoiceLook::duration(started, to));
}

// Phase Active implies that `call_` is present, so this and the texts below may dereference it
// after the phase check. Any path other than "udp", an empty one included, reads as TCP.
QString ClassicCallFace::routeText() const {
    if (phase() != Phase::Active) return {};
    return QStringLiteral("Через сервер QEL · звук по ") +
           (call_->path == "udp" ? QStringLiteral("UDP") : QStringLiteral("TCP"));
}

QString ClassicCallFace::peerMutedText() const {
    if (phase() != Phase::Active || !call_->peerMuted) return {};
    return QStringLiteral("Микрофон собеседника выключен");
}

// The loudspeaker being on outranks the notice that it was switched off.
QString ClassicCallFace::peerSpeakerText() const {
    if (phase() != Phase::Active) return {};
    if (call_->peerSpeaker) return QStringLiteral("У собеседника включена громкая связь");
    if (peerSpeakerOff_) return QStringLiteral("Собеседник выключил громкую связь");
    return {};
}

QString ClassicCallFace::noMicrophoneText() const {
    if (phase() != Phase::Active || call_->microphone) return {};
    return QStringLiteral("Вы слушаете без микрофона");
}

QString ClassicCallFace::speakerProblemText() const {
    if (phase() != Phase::Active || !call_->noSoundOutput) return {};
    return QStringLiteral("Громкая связь недоступна: нет устройства вывода звука");
}

bool ClassicCallFace::showsEnd() const noexcept {
    const Phase p = phase();
    return p == Phase::Connecting || p == Phase::Calling || p == Phase::Active;
}

// Rings for an incoming call on a visible, active face until the user accepts. `asked_` silences
// it from the tap onwards, before the phase has changed, and resetting `asked_` lets it ring
// again.
void ClassicCallFace::updateRing() {
    if (!ring_) return;
    const bool rings = visible_ && scene_ == ClassicScenePhase::active && call_ &&
                       call_->phase == ClassicVoicePhase::incoming && !asked_;
    if (rings) {
        ring_->start();
    } else {
        ring_->stop();
    }
    Q_EMIT changed();
}

void ClassicCallFace::stopRing() {
    if (ring_) ring_->stop();
}

// `asked_` makes a second tap a no-op while the first is being worked on. A new attempt also
// removes the previous failure text.
void ClassicCallFace::ask() {
    const std::optional<UUID> id = this->id();
    if (!id) return;
    if (!foregroundForAction_ || !current(*id) || asked_) return;
    asked_ = true;
    error_.reset();
    stopRing();
    const QPointer<ClassicCallFace> self(this);
    const std::uint64_t prompt = prompt_;
    const std::shared_ptr<ClassicMicrophoneAccess> microphone = parts_.microphone;
    const UUID call = *id;
    // The user may take long to answer, so the task holds the face weakly and the microphone
    // access strongly, and after the wait checks that face, prompt and call are all still the
    // same.
    permission_ = ClassicTask::spawn([self, prompt, microphone, call]() -> asio::awaitable<void> {
        auto asking = microphone->request();
        const bool granted = co_await std::move(asking);
        if (!self || self->prompt_ != prompt || !self->current(call)) co_return;
        // The answer is stored instead of acted on directly: if the scene is not active now,
        // continuePermission() returns and setScenePhase() calls it again later.
        self->approved_ = granted;
        self->continuePermission();
    });
    Q_EMIT changed();
}

// Reached from the permission task and from the scene's return to active. Without an answer it
// does nothing, and taking the answer empties `approved_`, so one answer starts one call. A
// refusal raises the warning, from which start() can still go ahead without a microphone.
void ClassicCallFace::continuePermission() {
    if (!foregroundForAction_) return;
    const std::optional<UUID> id = this->id();
    if (!id || !current(*id)) return;
    if (!approved_) return;
    const bool granted = *std::exchange(approved_, std::nullopt);
    if (granted) {
        start(true);
    } else {
        warning_ = true;
        Q_EMIT changed();
    }
}

// With a call present this answers it, otherwise it dials the preview's peer. Both the choice and
// the peer are fixed here, before the task runs.
void ClassicCallFace::start(bool withMicrophone) {
    const std::optional<UUID> id = this->id();
    if (!id || !current(*id) || !foregroundForAction_) return;
    warning_ = false;
    asked_ = true;
    const QPointer<ClassicCallFace> self(this);
    const std::uint64_t prompt = prompt_;
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    const UUID call = *id;
    const bool answering = call_.has_value();
    const std::string peer = peerLogin();
    // Replaces the handle: the permission task that may run this ends by itself.
    permission_ = ClassicTask::spawn([self, prompt, box, call, answering, peer, withMicrophone]() -> asio::awaitable<void> {
        // Checked again inside the task because the call, the prompt or the scene may have changed
        // between spawning and running.
        auto live = [&] { return self && self->prompt_ == prompt && self->current(call) && self->foregroundForAction_; };
        if (!live()) co_return;
        std::exception_ptr failure;
        try {
            if (answering) {
                auto answer = box->answerVoice(call, withMicrophone);
                co_await std::move(answer);
            } else {
                auto dial = box->dialVoice(peer, withMicrophone);
                co_await std::move(dial);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Success leaves `asked_` set, so the ring stays silent until the next snapshot brings the
        // new phase.
        if (!failure) co_return;
        // A failure is dropped when the prompt was cleared or the call is no longer waiting for an
        // answer; the text would then describe something already over.
        if (!self || self->prompt_ != prompt || !self->current(call)) co_return;
        self->error_ = ClassicMessageCopy::error(failure, startFailed);
        // Clearing the prompt cancels this very task, so nothing is awaited after it. It leaves
        // `error_` alone and resets `asked_`, which lets the user try again and lets a call that
        // is still incoming ring once more.
        self->clearPrompt();
        self->updateRing();
    });
    Q_EMIT changed();
}

// Moving the number stops a task that wakes despite the cancel, as each compares it after waiting.
// The ring is not touched here; callers that want it back call updateRing().
void ClassicCallFace::clearPrompt() {
    ++prompt_;
    if (auto task = std::exchange(permission_, nullptr)) task->cancel();
    asked_ = false;
    warning_ = false;
    approved_.reset();
    Q_EMIT changed();
}

// Unlike clearPrompt() alone, this makes a call that is still incoming ring again.
void ClassicCallFace::cancelPrompt() {
    clearPrompt();
    updateRing();
}

// Has no `current` check, so hanging up is also tried while offline or busy. A preview has nothing
// on the mailbox to end and is just closed through the host.
void ClassicCallFace::end() {
    clearPrompt();
    stopRing();
    if (!call_) {
        preview_.reset();
        if (host_.closePreview) host_.closePreview();
        Q_EMIT changed();
        return;
    }
    // The call is copied as it was at the tap, and the task holds the mailbox rather than the
    // face, so the face may go away while it runs. Ended calls are dismissed; all other phases,
    // declining an incoming call included, go through endVoice().
    const ClassicVoiceSnapshot tapped = *call_;
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    ClassicTask::spawn([box, tapped]() -> asio::awaitable<void> {
        if (tapped.phase == ClassicVoicePhase::ended) {
            auto dismiss = box->dismissVoice(tapped.id);
            co_await std::move(dismiss);
        } else {
            auto ending = box->endVoice(tapped.id);
            co_await std::move(ending);
        }
    });
    Q_EMIT changed();
}

// Sends the wanted state, not a flip: two quick taps on an unmuted call before a new snapshot
// arrives both ask for muted.
void ClassicCallFace::toggleMute() {
    if (!call_ || call_->phase != ClassicVoicePhase::active) return;
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    const UUID id = call_->id;
    const bool muted = !call_->muted;
    ClassicTask::spawn([box, id, muted]() -> asio::awaitable<void> {
        auto muting = box->muteVoice(id, muted);
        co_await std::move(muting);
    });
}

// Works like toggleMute(), with the target taken from the snapshot at the tap, but in any phase of
// a call.
void ClassicCallFace::toggleSpeaker() {
    if (!call_) return;
    const std::shared_ptr<ClassicCallMailbox> box = parts_.box;
    const UUID id = call_->id;
    const bool enabled = !call_->speaker;
    ClassicTask::spawn([box, id, enabled]() -> asio::awaitable<void> {
        auto switching = box->speakerVoice(id, enabled);
        co_await std::move(switching);
    });
}

// A gesture still pending would otherwise act after the user has moved on to the chat.
void ClassicCallFace::openChat() {
    videoGestures_.cancelPending();
    screenGestures_.cancelPending();
    const std::optional<UUID> id = this->id();
    if (id && host_.openChat) host_.openChat(*id);
}

// The notice needs a change from on to off during an active call; a call that vanished gives none.
// Any older notice is cancelled first, so switching on, or off again, starts afresh. Without a
// clock the notice stays until the next change or until the face is hidden.
void ClassicCallFace::notePeerSpeaker(std::optional<bool> value) {
    if (auto notice = std::exchange(speakerNotice_, nullptr)) notice->cancel();
    peerSpeakerOff_ = lastPeerSpeaker_ && value.has_value() && !*value && call_ &&
                      call_->phase == ClassicVoicePhase::active;
    lastPeerSpeaker_ = value.value_or(false);
    if (!peerSpeakerOff_ || !parts_.clock) return;
    const QPointer<ClassicCallFace> self(this);
    const std::shared_ptr<ClassicClientClock> clock = parts_.clock;
    // The task has to recognise its own handle, which exists once spawn() has returned, so it is
    // passed in through this holder. The pointer is weak because a strong one would make the task
    // keep itself alive.
    auto holder = std::make_shared<std::weak_ptr<ClassicTask>>();
    speakerNotice_ = ClassicTask::spawn([self, clock, holder]() -> asio::awaitable<void> {
        auto nap = clock->sleep(speakerNoticeNS);
        co_await std::move(nap);
        // If another notice has replaced this one, its flag and handle must be left alone.
        if (!self || self->speakerNotice_ != holder->lock()) co_return;
        self->peerSpeakerOff_ = false;
        self->speakerNotice_.reset();
        Q_EMIT self->changed();
    });
    *holder = speakerNotice_;
}

// With a start of 10 000, 12 300 gives 700 and exactly 12 000 gives a full 1000. 12 999.6 leaves
// 0.4, rounded up to 1, so the tick does not come before the boundary and the timer is not armed
// with 0. A clock behind the start counts as zero elapsed and gives 1000.
int ClassicCallFace::untilNextSecond(double startedMS, double nowMS) {
    const double since = std::max(nowMS - startedMS, 0.0);
    const double left = 1000 - std::fmod(since, 1000);
    return std::clamp(static_cast<int>(std::ceil(left)), 1, 1000);
}

// A timer already running is left alone, so snapshots arriving within a second do not shift its
// tick. A single-shot timer is inactive by the time its timeout is delivered, which is why the
// handler can re-arm it through here.
void ClassicCallFace::refreshDurationTimer() {
    const bool running = visible_ && call_ && call_->phase == ClassicVoicePhase::active && call_->startedMS;
    if (running && !seconds_.isActive()) {
        seconds_.start(untilNextSecond(static_cast<double>(*call_->startedMS), nowMS()));
    } else if (!running) {
        seconds_.stop();
    }
}

// Needs video flowing in at least one direction as well as being available. Visibility is not part
// of this rule.
bool ClassicCallFace::fullAllowed() const noexcept {
    return call_ && call_->phase == ClassicVoicePhase::active && call_->video.available &&
           (call_->video.sending || call_->video.watching) && scene_ == ClassicScenePhase::active;
}

bool ClassicCallFace::screenShown() const noexcept {
    return call_ && call_->phase == ClassicVoicePhase::active && call_->screen.watching &&
           scene_ == ClassicScenePhase::active;
}

// Being open is not enough: until the panel publishes its actions the full-screen video has no
// camera controls to offer.
bool ClassicCallFace::showsFull() const {
    return full_.isOpen && fullAllowed() && videoPanel_ && videoPanel_->actions().has_value();
}

void ClassicCallFace::expandVideo() {
    if (!fullAllowed() || full_.isOpen) return;
    setFull(full_.opened(), true);
}

void ClassicCallFace::collapseVideo() { setFull(full_.closed(), true); }

void ClassicCallFace::change(ClassicCallFullScreen full) { setFull(full, true); }

void ClassicCallFace::setReduced(bool reduced) {
    if (reduced == reduced_) return;
    reduced_ = reduced;
    Q_EMIT motionChanged();
}

// The early return for an equal state also ends the mutual calls with arrangePanels(). `full_` is
// stored before the panel and the full-screen video are told, because the latter reads it back
// through its callback.
void ClassicCallFace::setFull(ClassicCallFullScreen full, bool animated) {
    if (full == full_) return;
    // Told before the video comes or goes, so that it does so at this pace.
    if (std::exchange(fullAnimated_, animated) != animated) Q_EMIT motionChanged();
    full_ = full;
    if (videoPanel_) videoPanel_->setExpanded(full_.isOpen, fullFade());
    fullVideo_->fullChanged(fullFade());
    arrangePanels();
    Q_EMIT panelsChanged();
}

// Brings three optional children in line with the call: each is built when its condition becomes
// true, fed while it holds and dropped when it fails. Safe to repeat, as an unchanged state builds
// and drops nothing.
void ClassicCallFace::arrangePanels() {
    const bool active = visible_ && call_ && call_->phase == ClassicVoicePhase::active;
    // The full-screen video closes at once when it stops being allowed.
    const bool allowed = fullAllowed();
    if (fullWasAllowed_ && !allowed && full_.isOpen) {
        // Recorded before setFull(), which runs this method again from within. That inner pass
        // finds the video closed, skips this branch and does all the arranging, so the outer one
        // just returns.
        fullWasAllowed_ = allowed;
        setFull(full_.closed(), false);
        return;
    }
    fullWasAllowed_ = allowed;
    bool changedPanels = false;

    // The panel also appears when video cannot be used, as long as there is a reason to show:
    // blocked by TCP, or a message.
    const bool video = active && (call_->video.available || call_->video.blockedByTCP || call_->video.message);
    if (video && !videoPanel_) {
        ClassicCallVideoPanel::Parts parts;
        parts.host = parts_.host;
        parts.box = parts_.box;
        parts.foreground = parts_.foreground;
        parts.gestures = &videoGestures_;
        parts.pictures = pictures_;
        parts.camera = parts_.camera;
        parts.rotation = parts_.rotation;
        const QPointer<ClassicCallFace> self(this);
        parts.expand = [self] {
            if (self) self->expandVideo();
        };
        videoPanel_ = new ClassicCallVideoPanel(std::move(parts), *call_, scene_, this);
        videoPanel_->setExpanded(full_.isOpen);
        // Connected before appear(), so that actions published while appearing already reach the
        // full-screen video.
        connect(videoPanel_, &ClassicCallVideoPanel::actionsChanged, this, [this] {
            fullVideo_->refresh();
            arrangeFullVideo();
        });
        videoPanel_->appear();
        changedPanels = true;
    } else if (!video && videoPanel_) {
        ClassicCallVideoPanel* old = videoPanel_;
        // Cleared before disappear(), so that a signal sent on the way out finds no panel and
        // showsFull() is false. Deletion is deferred because the panel's own code may be further
        // up the call stack.
        videoPanel_ = nullptr;
        old->disappear();
        old->deleteLater();
        changedPanels = true;
    } else if (videoPanel_) {
        videoPanel_->setCall(*call_);
        videoPanel_->setScenePhase(scene_);
    }

    const bool screen = active && (call_->screen.offered || call_->screen.watching);
    if (screen && !screenPanel_) {
        ClassicCallScreenPanel::Parts parts;
        parts.host = parts_.host;
        parts.box = parts_.box;
        parts.foreground = parts_.foreground;
        parts.gestures = &screenGestures_;
        const QPointer<ClassicCallFace> self(this);
        parts.opening = [self] {
            if (self) self->collapseVideo();
        };
        screenPanel_ = new ClassicCallScreenPanel(std::move(parts), *call_, scene_, this);
        changedPanels = true;
    } else if (!screen && screenPanel_) {
        ClassicCallScreenPanel* old = screenPanel_;
        screenPanel_ = nullptr;
        old->deleteLater();
        changedPanels = true;
    } else if (screenPanel_) {
        screenPanel_->setCall(*call_);
        screenPanel_->setScenePhase(scene_);
    }

    // The viewer follows watching, not the offer: a screen that is offered but not watched has a
    // panel and no viewer.
    const bool viewer = visible_ && screenShown();
    if (viewer && !screenViewer_) {
        screenViewer_ = new ClassicCallScreenViewer({parts_.host, parts_.box}, *call_, this);
        screenViewer_->appear();
        changedPanels = true;
    } else if (!viewer && screenViewer_) {
        ClassicCallScreenViewer* old = screenViewer_;
        screenViewer_ = nullptr;
        old->disappear();
        old->deleteLater();
        changedPanels = true;
    } else if (screenViewer_) {
        screenViewer_->setCall(*call_);
    }

    // Comes after the panels are settled, since showsFull() asks the current video panel for its
    // actions.
    arrangeFullVideo();
    fullVideo_->refresh();
    if (changedPanels) Q_EMIT panelsChanged();
}

// Runs on every pass and whenever the panel's actions change; `fullShown_` limits the signal to
// real changes of visibility.
void ClassicCallFace::arrangeFullVideo() {
    const bool shows = showsFull();
    if (shows) {
        fullVideo_->appear();
    } else {
        fullVideo_->disappear();
    }
    if (shows != fullShown_) {
        fullShown_ = shows;
        Q_EMIT panelsChanged();
    }
}

}  // namespace qel
