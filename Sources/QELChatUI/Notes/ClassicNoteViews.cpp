/*
 * Turns the session, the player and the listening settings into values and actions for the record
 * button, the panel, the notices, the bubble and the series toggle. Most getters compute from
 * those sources on the spot, and a single changed signal per object, fed by watchSession and
 * watchPlayer, says that they may differ. The session may belong to another conversation, so the
 * panel and the notice compare its peer with their own before showing. Actions flow the other way:
 * the button and the panel call the session, while the bubble asks for playback by signal.
 */
#include "QELChatUI/Notes/ClassicNoteViews.h"

#include "QELChatUI/Notes/ClassicNoteCopy.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <algorithm>

namespace qel {

namespace {

const char* const unavailableText = "Голосовое недоступно во время звонка, общего холста и пробы фона.";

// Funnels the session's signals into the owner's one changed signal. Null is accepted, so a setter
// can pass on a cleared session.
template <class Owner>
void watchSession(Owner* owner, ClassicNoteSession* session) {
    if (session == nullptr) return;
    for (auto signal : {&ClassicNoteSession::phaseChanged, &ClassicNoteSession::secondsChanged,
                        &ClassicNoteSession::meterChanged, &ClassicNoteSession::messageChanged,
                        &ClassicNoteSession::lostChanged, &ClassicNoteSession::peerChanged}) {
        QObject::connect(session, signal, owner, &Owner::changed);
    }
}

template <class Owner>
void watchPlayer(Owner* owner, ClassicNotePlayer* player) {
    if (player == nullptr) return;
    for (auto signal : {&ClassicNotePlayer::playingChanged, &ClassicNotePlayer::positionChanged,
                        &ClassicNotePlayer::lengthChanged, &ClassicNotePlayer::pausedChanged,
                        &ClassicNotePlayer::placesChanged, &ClassicNotePlayer::finishedChanged}) {
        QObject::connect(player, signal, owner, &Owner::changed);
    }
    // The settings are a separate sender, so whoever disconnects a player must also disconnect its
    // settings object, as the setPlayer methods do.
    QObject::connect(player->settingsObject(), &ClassicNoteSettings::changed, owner, &Owner::changed);
}

// False until the first press, since the session has no peer before that.
bool sessionOf(const QPointer<ClassicNoteSession>& session, const QString& peer) {
    return session && session->peer() && *session->peer() == peer.toStdString();
}

}  // namespace

// MARK: - Button

void ClassicNoteButton::setActions(ClassicNoteSession::Send send, ClassicNoteSession::Allowed allowed) {
    send_ = std::move(send);
    allowed_ = std::move(allowed);
}

void ClassicNoteButton::setSession(ClassicNoteSession* session) {
    if (session == session_) return;
    session_ = session;
    Q_EMIT changed();
}

void ClassicNoteButton::setPeer(const QString& peer) {
    if (peer == peer_) return;
    peer_ = peer;
    Q_EMIT changed();
}

void ClassicNoteButton::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Q_EMIT changed();
}

// The first move of a touch doubles as the touch-down: it presses and then drags in the same call.
// The session ignores the drag until the recorder is running.
void ClassicNoteButton::move(double width, double height) {
    if (!enabled_ || !session_) return;
    if (!pressed_) {
        // Stays set until lift or cancel. If the press was refused, for lack of permission say,
        // later moves of the same touch do not press again.
        pressed_ = true;
        Q_EMIT changed();
        session_->press(peer_.toStdString(), false, allowed_);
    }
    session_->drag(width, height);
}

// Does not look at enabled_, because a button disabled during the hold must still end the
// recording. The session ignores a release that has nothing to end.
void ClassicNoteButton::lift() {
    if (pressed_) {
        pressed_ = false;
        Q_EMIT changed();
    }
    if (session_) session_->release(send_);
}

// Ends the touch without a lift, so nothing is sent: a recorder still starting is dropped, and a
// running recording, locked or not, is kept as a draft.
void ClassicNoteButton::cancel() {
    if (!pressed_) return;
    pressed_ = false;
    Q_EMIT changed();
    if (!session_) return;
    switch (session_->phase().kind) {
    case ClassicNoteSession::Kind::starting: static_cast<void>(session_->discard()); break;
    case ClassicNoteSession::Kind::recording:
        static_cast<void>(session_->keepDraft(std::string("Запись остановлена.")));
        break;
    default: break;
    }
}

// Starts an already locked recording, which needs no finger. pressed_ stays untouched, so no lift
// or cancel is expected to follow.
void ClassicNoteButton::activate() {
    if (!enabled_ || !session_) return;
    session_->press(peer_.toStdString(), true, allowed_);
}

// MARK: - Panel

void ClassicNotePanel::setSession(ClassicNoteSession* session) {
    if (session == session_) return;
    // Null signal and slot drop every connection from the old session to this panel; otherwise it
    // would go on triggering changed.
    if (session_) QObject::disconnect(session_, nullptr, this, nullptr);
    session_ = session;
    watchSession(this, session);
    Q_EMIT changed();
}

void ClassicNotePanel::setPlayer(ClassicNotePlayer* player) {
    if (player == player_) return;
    if (player_) {
        QObject::disconnect(player_, nullptr, this, nullptr);
        QObject::disconnect(player_->settingsObject(), nullptr, this, nullptr);
    }
    player_ = player;
    watchPlayer(this, player);
    Q_EMIT changed();
}

void ClassicNotePanel::setPeer(const QString& peer) {
    if (peer == peer_) return;
    peer_ = peer;
    Q_EMIT changed();
}

bool ClassicNotePanel::is(ClassicNoteSession::Kind kind) const { return session_ && session_->phase().kind == kind; }

bool ClassicNotePanel::shown() const { return sessionOf(session_, peer_) && !is(ClassicNoteSession::Kind::idle); }

QString ClassicNotePanel::leading() const {
    // Only a draft or a locked recording can be deleted by a tap. While a finger holds the
    // recording, the drag to the left does that.
    const bool removable = is(ClassicNoteSession::Kind::draft) ||
                           (session_ && session_->phase() == ClassicNoteSession::Phase{ClassicNoteSession::Kind::recording, true});
    return removable ? QStringLiteral("delete") : QStringLiteral("microphone");
}

bool ClassicNotePanel::draftPlaying() const { return player_ && player_->playing() == ClassicNotePlayer::draft(); }

QString ClassicNotePanel::time() const {
    if (!session_) return ClassicNoteCopy::time(0);
    // While the draft plays this is the playback position, otherwise the recorded length.
    return ClassicNoteCopy::time(draftPlaying() ? player_->position() : session_->seconds());
}

bool ClassicNotePanel::levelShown() const { return is(ClassicNoteSession::Kind::recording); }

// A negative meter value is shown as zero.
double ClassicNotePanel::level() const { return session_ ? std::max(0.0, session_->meter().value) : 0; }

QString ClassicNotePanel::hint() const {
    if (session_ && session_->phase() == ClassicNoteSession::Phase{ClassicNoteSession::Kind::recording, false}) {
        return QStringLiteral("‹ Влево — отмена  ·  ↑ Вверх — закрепить");
    }
    return {};
}

QString ClassicNotePanel::trailing() const {
    if (!session_) return QStringLiteral("none");
    const ClassicNoteSession::Phase& phase = session_->phase();
    switch (phase.kind) {
    case ClassicNoteSession::Kind::draft: return QStringLiteral("draft");
    case ClassicNoteSession::Kind::recording: return phase.locked ? QStringLiteral("locked") : QStringLiteral("none");
    case ClassicNoteSession::Kind::starting:
    case ClassicNoteSession::Kind::finishing:
    case ClassicNoteSession::Kind::sending: return QStringLiteral("progress");
    case ClassicNoteSession::Kind::idle: break;
    }
    return QStringLiteral("none");
}

QString ClassicNotePanel::playLabel() const {
    return draftPlaying() ? QStringLiteral("Остановить") : QStringLiteral("Прослушать");
}

// False while starting or while a finger holds the recording, the two cases in which the gesture
// still belongs to the button.
bool ClassicNotePanel::takesTouches() const { return session_ && session_->locked(); }

// Called before the draft is deleted or sent, so it does not go on sounding. A note playing from a
// bubble is left alone.
void ClassicNotePanel::quiet() {
    if (draftPlaying()) player_->release(true);
}

void ClassicNotePanel::remove() {
    quiet();
    if (session_) static_cast<void>(session_->discard());
}

void ClassicNotePanel::stop() {
    // Works on a locked recording only; the draft appears without a notice, because the user asked
    // for the stop.
    if (session_ && session_->phase() == ClassicNoteSession::Phase{ClassicNoteSession::Kind::recording, true}) {
        static_cast<void>(session_->keepDraft(std::nullopt));
    }
}

void ClassicNotePanel::listen() {
    if (!player_ || !session_) return;
    // Tested before the phase, so a second tap stops the playback whatever the session is doing.
    if (draftPlaying()) {
        player_->release(true);
        return;
    }
    if (!is(ClassicNoteSession::Kind::draft)) return;
    // A copy local to this call: the view given to play is valid only until this method returns.
    std::optional<Secret> wav = session_->draftWav();
    if (!wav) return;
    if (!player_->play(ClassicNotePlayer::draft(), wav->view(), std::nullopt, 0)) {
        session_->setMessage(std::string(unavailableText));
    }
}

// The session decides what this means: a draft is sent as it is, and a locked recording is stopped
// first.
void ClassicNotePanel::sendNote() {
    quiet();
    if (session_) session_->send(send_);
}

// MARK: - Rows

void ClassicNoteNotice::setSession(ClassicNoteSession* session) {
    if (session == session_) return;
    if (session_) QObject::disconnect(session_, nullptr, this, nullptr);
    session_ = session;
    watchSession(this, session);
    Q_EMIT changed();
}

void ClassicNoteNotice::setPeer(const QString& peer) {
    if (peer == peer_) return;
    peer_ = peer;
    Q_EMIT changed();
}

// The message belongs to the peer last pressed, so it stays hidden in other conversations.
bool ClassicNoteNotice::shown() const { return sessionOf(session_, peer_) && session_->message().has_value(); }

QString ClassicNoteNotice::text() const { return shown() ? session_->messageText() : QString(); }

void ClassicNoteNotice::close() {
    if (session_) session_->setMessage(std::nullopt);
}

void ClassicNoteLost::setSession(ClassicNoteSession* session) {
    if (session == session_) return;
    if (session_) QObject::disconnect(session_, nullptr, this, nullptr);
    session_ = session;
    watchSession(this, session);
    Q_EMIT changed();
}

void ClassicNoteLost::close() {
    if (session_) session_->setLost(false);
}

// MARK: - Bubble

void ClassicNoteBubble::setPlayer(ClassicNotePlayer* player) {
    if (player == player_) return;
    if (player_) {
        QObject::disconnect(player_, nullptr, this, nullptr);
        QObject::disconnect(player_->settingsObject(), nullptr, this, nullptr);
    }
    player_ = player;
    watchPlayer(this, player);
    Q_EMIT changed();
}

void ClassicNoteBubble::setPeer(const QString& peer) {
    if (peer == peer_) return;
    peer_ = peer;
    Q_EMIT changed();
}

void ClassicNoteBubble::setNoteId(const QByteArray& id) {
    if (id == id_) return;
    id_ = id;
    Q_EMIT changed();
}

void ClassicNoteBubble::setSeconds(double seconds) {
    // A negative length, or NaN, which fails the comparison too, means unknown and is shown as a
    // dash.
    const std::optional<double> value = seconds >= 0 ? std::optional<double>(seconds) : std::nullopt;
    if (value == seconds_) return;
    seconds_ = value;
    Q_EMIT changed();
}

void ClassicNoteBubble::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Q_EMIT changed();
}

Bytes ClassicNoteBubble::idBytes() const { return Bytes(id_.begin(), id_.end()); }

// True for a paused note as well; sounding() is the one that excludes the pause.
bool ClassicNoteBubble::active() const { return player_ && player_->playing() == idBytes(); }

bool ClassicNoteBubble::sounding() const { return active() && !player_->paused(); }

std::optional<double> ClassicNoteBubble::kept() const {
    // While the note is in the player the slider already shows the place, so none is offered.
    if (!player_ || active()) return std::nullopt;
    return player_->places().place(peer_.toStdString(), idBytes());
}

QString ClassicNoteBubble::time() const {
    if (!active()) return seconds_ ? ClassicNoteCopy::time(*seconds_) : QStringLiteral("—");
    const double at = scrub_ ? *scrub_ : player_->position();
    // Falls back to the length given to the bubble while the player reports none: at 5 s with
    // length 0 and seconds_ 12, the total shown is 12 s.
    const double total = player_->length() > 0 ? player_->length() : seconds_.value_or(0);
    return ClassicNoteCopy::time(at) + QStringLiteral(" / ") + ClassicNoteCopy::time(total);
}

QString ClassicNoteBubble::speed() const {
    if (!player_) return speedLabel(ClassicNoteSpeed::normal);
    const ClassicNoteListening& listening = player_->settings().listening();
    // The settings keep listening choices for one peer at a time, so a bubble of another
    // conversation shows normal speed.
    return speedLabel(listening.peer == peer_.toStdString() ? listening.speed : ClassicNoteSpeed::normal);
}

double ClassicNoteBubble::sliderValue() const {
    if (!active()) return 0;
    const double at = scrub_ ? *scrub_ : player_->position();
    // std::clamp needs an upper bound not below the lower one, hence the inner max. A scrub to 14
    // in a 12 s note gives 12.
    return std::clamp(at, 0.0, std::max(0.0, player_->length()));
}

QString ClassicNoteBubble::sliderText() const { return ClassicNoteCopy::time(sliderValue()); }

bool ClassicNoteBubble::seriesOn() const {
    if (!player_) return false;
    const ClassicNoteListening& listening = player_->settings().listening();
    return listening.series && listening.peer == peer_.toStdString();
}

QString ClassicNoteBubble::offer() const {
    const std::optional<double> place = kept();
    return place ? QStringLiteral("Остановились на ") + ClassicNoteCopy::time(*place) : QString();
}

// Pauses a sounding note, resumes a paused one and otherwise asks for the note from its kept
// place, or from 0. enabled_ blocks only a new start, so a note already in the player can still be
// paused.
void ClassicNoteBubble::tapPlay() {
    if (!player_) return;
    if (sounding()) {
        player_->pause();
    } else if (!active()) {
        if (!enabled_) return;
        Q_EMIT listenRequested(kept().value_or(0));
    } else {
        player_->resume();
    }
}

void ClassicNoteBubble::cycleSpeed() {
    if (!player_) return;
    const std::string peer = peer_.toStdString();
    const ClassicNoteSpeed next = player_->settings().cycle(peer);
    // The rate changes at once only if the loaded audio is from this conversation; another peer's
    // note must keep its speed.
    if (player_->loaded() && player_->peer() == peer) player_->setRate(rate(next));
}

void ClassicNoteBubble::toggleSeries() {
    // seriesOn is false when the series belongs to another peer, so the first toggle here turns it
    // on for this one.
    if (player_) player_->settings().turnSeries(!seriesOn(), peer_.toStdString());
}

// During a drag the value is only remembered and shown, so the player is not asked to seek at each
// step. Outside a drag it seeks at once.
void ClassicNoteBubble::slide(double value) {
    if (dragging_) {
        scrub_ = value;
        Q_EMIT changed();
        return;
    }
    if (player_) player_->seek(value);
}

void ClassicNoteBubble::setDragging(bool dragging) {
    if (dragging) {
        dragging_ = true;
        return;
    }
    dragging_ = false;
    // One seek, to the last scrubbed value; a drag that never moved has none and leaves the
    // position alone. The scrub is cleared afterwards, so the getters follow the player again.
    if (scrub_ && player_) player_->seek(*scrub_);
    scrub_.reset();
    Q_EMIT changed();
}

// Drops an unfinished drag without seeking, since the user never let go at a chosen place.
void ClassicNoteBubble::disappeared() {
    if (!dragging_ && !scrub_) return;
    dragging_ = false;
    scrub_.reset();
    Q_EMIT changed();
}

void ClassicNoteBubble::resumeKept() {
    const std::optional<double> place = kept();
    if (enabled_ && place) Q_EMIT listenRequested(*place);
}

// Passes 0 explicitly to ignore the kept place, which tapPlay would have used.
void ClassicNoteBubble::fromStart() {
    if (enabled_) Q_EMIT listenRequested(0);
}

// MARK: - Series toggle

void ClassicNoteSeriesToggle::setSettings(ClassicNoteSettings* settings) {
    if (settings == settings_) return;
    // Only the previous settings object is disconnected, so replacing it does not leave two
    // sources triggering changed.
    if (settings_) QObject::disconnect(settings_, nullptr, this, nullptr);
    settings_ = settings;
    if (settings) QObject::connect(settings, &ClassicNoteSettings::changed, this, &ClassicNoteSeriesToggle::changed);
    Q_EMIT changed();
}

void ClassicNoteSeriesToggle::setPeer(const QString& peer) {
    if (peer == peer_) return;
    peer_ = peer;
    Q_EMIT changed();
}

bool ClassicNoteSeriesToggle::checked() const {
    // A series switched on for another peer reads as off here.
    return settings_ && settings_->listening().series && settings_->listening().peer == peer_.toStdString();
}

void ClassicNoteSeriesToggle::setChecked(bool on) {
    if (settings_) settings_->turnSeries(on, peer_.toStdString());
}

}  // namespace qel
