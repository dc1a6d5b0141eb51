/*
 * Takes a voice note from touch-down to the send queue. A press checks the permission and spawns
 * open, which claims the audio and starts a recorder, whose progress and end come back as queued
 * calls on the main thread. A stopped recording either becomes a draft through keepDraft or goes
 * on to deliver through stop, and discard drops it from whatever phase it is in. Coroutines that
 * change the session carry the generation they began with and compare it after a wait, so a later
 * step makes them stale without having to reach them.
 */
#include "QELChatUI/Notes/ClassicNoteSession.h"

#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

namespace qel {

namespace {

// Turns frame counts into seconds: 40000 frames are 2.5 s.
constexpr double framesPerSecond = 16000;

const std::string deniedText = "Разрешите QEL доступ к микрофону в настройках устройства.";
const std::string grantedText = "Доступ к микрофону разрешён. Нажмите и удерживайте ещё раз.";
const std::string unavailableText = "Голосовое недоступно во время звонка, общего холста и пробы фона.";
const std::string failedText = "Не удалось записать голосовое.";
const std::string interruptedText = "Запись прервана, голосовое не сохранено.";
const std::string limitText = "Запись остановлена: 5 минут.";
const std::string callText = "Запись остановлена звонком.";
// Chosen when a finger was holding the recording; shortText leaves out the advice to hold, since a
// locked recording has no held button.
const std::string shortHeldText = "Слишком короткая запись. Удерживайте кнопку.";
const std::string shortText = "Слишком короткая запись.";
const std::string sendFailedText = "Не удалось отправить голосовое.";

// Steady rather than wall time, so a change of the system clock cannot move the meter's time
// backwards.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs `action` on the main thread later, unless the session is gone by then.
void post(const QPointer<ClassicNoteSession>& session, std::function<void(ClassicNoteSession&)> action) {
    // The application object is the context, so the lambda runs on its thread. The pointer is
    // tested there, just before use, and not on the recorder's strand, where the session could go
    // away between test and call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [session, action = std::move(action)] {
            if (session) action(*session);
        },
        Qt::QueuedConnection);
}

}  // namespace

asio::awaitable<std::optional<std::vector<Bytes>>> finishWhole(std::shared_ptr<ClassicNoteRecording> recorder,
                                                               ClassicNoteFailed failed) {
    std::vector<Bytes> pieces;
    try {
        // finish is called inside the try as well as awaited there, so a throw from either ends as
        // no pieces.
        auto finishing = recorder->finish();
        pieces = co_await std::move(finishing);
    } catch (...) {
        co_return std::nullopt;
    }
    // Read after the wait, because the recorder's strand may set the flag while finish is still
    // pending. A null flag counts as not failed.
    if (failed && failed->load()) {
        ClassicVoiceNote::wipe(pieces);
        co_return std::nullopt;
    }
    co_return pieces;
}

ClassicNoteMicrophone ClassicNoteMicrophone::system() {
    return {[] {
                switch (ClassicAudioSession::shared().recordPermission()) {
                case ClassicAudioSession::Permission::granted: return ClassicNotePermission::granted;
                case ClassicAudioSession::Permission::undetermined: return ClassicNotePermission::unknown;
                case ClassicAudioSession::Permission::denied: break;
                }
                // Also reached by a value outside the three cases, so an unknown state reads as
                // denied.
                return ClassicNotePermission::denied;
            },
            []() -> asio::awaitable<bool> {
                auto asking = ClassicVoiceMedia::requestMicrophone();
                co_return co_await std::move(asking);
            }};
}

// self_ is a shared cell holding a plain pointer. The audio callback keeps only a weak reference
// to the cell, and the destructor nulls the pointer, so a callback that still gets hold of the
// cell finds null instead of a destroyed session.
ClassicNoteSession::ClassicNoteSession(Setup setup, QObject* parent)
    : QObject(parent),
      audio_(std::move(setup.audio)),
      microphone_(std::move(setup.microphone)),
      makeRecorder_(std::move(setup.makeRecorder)),
      uptime_(setup.uptime ? std::move(setup.uptime) : std::function<double()>(steadySeconds)),
      timeZone_(std::move(setup.timeZone)),
      self_(std::make_shared<ClassicNoteSession*>(this)) {}

ClassicNoteSession::~ClassicNoteSession() {
    *self_ = nullptr;
    wipePieces();
}

// False only while a finger may still own the gesture. Idle, finishing, draft and sending count as
// locked, not just a recording pinned by a drag.
bool ClassicNoteSession::locked() const {
    if (phase_.kind == Kind::starting) return false;
    if (phase_.kind == Kind::recording) return phase_.locked;
    return true;
}

void ClassicNoteSession::press(const std::string& peer, bool locked, Allowed allowed) {
    // A press during another phase changes nothing, not even the message or the peer.
    if (phase_.kind != Kind::idle) return;
    setMessage(std::nullopt);
    setLost(false);
    if (peer_ != peer) {
        peer_ = peer;
        Q_EMIT peerChanged();
    }
    // Moved even when the permission turns out to be denied: an earlier permission question still
    // waiting for its answer becomes stale and cannot overwrite the new message.
    const std::uint64_t g = ++generation_;
    switch (microphone_.state()) {
    case ClassicNotePermission::denied: setMessage(deniedText); return;
    case ClassicNotePermission::unknown: {
        QPointer<ClassicNoteSession> weak(this);
        // The coroutine works on a copy of ask, since the session that owns microphone_ may be
        // gone while the user decides. A granted answer only asks for another press; it does not
        // start recording, because the finger has probably been lifted by then.
        auto ask = microphone_.ask;
        work_ = ClassicTask::spawn([weak, ask, g]() -> asio::awaitable<void> {
            auto asking = ask();
            const bool granted = co_await std::move(asking);
            if (!weak || weak->generation_ != g) co_return;
            weak->setMessage(granted ? grantedText : deniedText);
        });
        return;
    }
    case ClassicNotePermission::granted: break;
    }
    // Set before the first wait, so a lift right after the touch finds something to drop and a
    // second press is refused.
    setPhase({Kind::starting, false});
    setSeconds(0);
    setMeter({});
    QPointer<ClassicNoteSession> weak(this);
    work_ = ClassicTask::spawn([weak, g, locked, allowed = std::move(allowed)]() -> asio::awaitable<void> {
        if (!weak) co_return;
        auto opening = weak->open(g, locked, allowed);
        co_await std::move(opening);
    });
}

// Asks `allowed` first, then claims the audio, then starts the recorder. A refusal at either of
// the first two steps goes back to idle before a recorder exists.
asio::awaitable<void> ClassicNoteSession::open(std::uint64_t g, bool locked, Allowed allowed) {
    QPointer<ClassicNoteSession> weak(this);
    auto asking = allowed();
    const bool may = co_await std::move(asking);
    // The session may have been destroyed during the wait, so `weak` is tested before a member is
    // touched. This order matters after every co_await in this method.
    if (!weak || weak->generation_ != g) co_return;
    if (!may) {
        setPhase({});
        setMessage(unavailableText);
        co_return;
    }
    std::weak_ptr<ClassicNoteSession*> self = self_;
    // The callback returns the task that ends the recorder, or null when the session is gone or
    // has no recorder to end.
    const bool granted = audio_->begin(ClassicAudioUse::Use::recording, [self](ClassicAudioUse::Cause cause) {
        if (auto held = self.lock(); held && *held) return (*held)->stopped(cause);
        return std::shared_ptr<ClassicTask>();
    });
    if (!granted) {
        setPhase({});
        setMessage(unavailableText);
        co_return;
    }
    std::shared_ptr<ClassicNoteRecording> recorder = makeRecorder_();
    ClassicNoteFailed failed = std::make_shared<std::atomic<bool>>(false);
    // Stored before start is awaited, so a discard in the meantime can take the recorder out and
    // cancel it.
    recorder_ = recorder;
    failed_ = failed;
    bool started = true;
    try {
        // The recorder's callbacks may run off the main thread. They hold no owning reference to
        // the session and reach it only through post; the failure flag is the one thing they write
        // directly, which is why it is atomic.
        auto starting = recorder->start(
            ClassicVoiceNote::maxFrames,
            [weak, g](ClassicNoteRecording::Progress progress) {
                post(weak, [progress, g](ClassicNoteSession& session) { session.show(progress, g); });
            },
            [weak, g, failed](ClassicNoteRecording::End end) {
                if (end == ClassicNoteRecording::End::failed) failed->store(true);
                post(weak, [end, g](ClassicNoteSession& session) { session.ended(end, g); });
            });
        co_await std::move(starting);
    } catch (...) {
        // Whatever the start threw: the phase and the audio must not stay
        // held by a recorder that never ran.
        started = false;
    }
    if (!started) {
        // A moved generation means that another step has taken the recorder out and answers for
        // the audio claim. Clearing the fields here could then hit a newer recording.
        if (!weak || weak->generation_ != g) co_return;
        recorder_.reset();
        failed_.reset();
        endRecordingUse();
        setPhase({});
        setMessage(failedText);
        co_return;
    }
    if (weak && weak->generation_ == g) {
        setPhase({Kind::recording, locked});
        co_return;
    }
    // Let go of, or dropped, while the recorder started.
    auto cancelling = recorder->cancel();
    co_await std::move(cancelling);
}

void ClassicNoteSession::show(ClassicNoteRecording::Progress progress, std::uint64_t g) {
    // Progress is queued, so it can arrive after the recording was stopped or after a new one
    // began; such a report is dropped.
    if (generation_ != g || phase_.kind != Kind::recording) return;
    setSeconds(static_cast<double>(progress.frames) / framesPerSecond);
    // The meter is advanced on a copy, as setMeter compares it with the stored one to decide
    // whether to signal.
    ClassicNoteMeter next = meter_;
    next.show(progress.peak, uptime_());
    setMeter(next);
}

// Only a call that breaks into a running recording keeps the audio so far. Another cause, or a
// call in another phase, drops the note.
std::shared_ptr<ClassicTask> ClassicNoteSession::stopped(ClassicAudioUse::Cause cause) {
    if (cause == ClassicAudioUse::Cause::call && phase_.kind == Kind::recording) return keepDraft(callText);
    return discard();
}

void ClassicNoteSession::ended(ClassicNoteRecording::End end, std::uint64_t g) {
    // When the user ends the recording first, keepDraft, stop or discard has already moved the
    // generation, so the recorder's own end does not act a second time.
    if (generation_ != g || !recorder_) return;
    switch (end) {
    case ClassicNoteRecording::End::limit: static_cast<void>(keepDraft(limitText)); return;
    case ClassicNoteRecording::End::interrupted:
        static_cast<void>(discard());
        setMessage(interruptedText);
        return;
    case ClassicNoteRecording::End::failed:
        static_cast<void>(discard());
        setMessage(failedText);
        return;
    }
}

void ClassicNoteSession::drag(double width, double height) {
    // Once locked, further movement of the same finger neither cancels nor unlocks the recording.
    if (phase_ != Phase{Kind::recording, false}) return;
    // Each axis becomes a fraction of its threshold, with left and up positive. A move of (-48,
    // -72) gives 0.5 and 1 and locks; (-120, -72) gives 1.25 and 1 and cancels.
    const double a = width / -cancelDistance;
    const double b = height / -lockDistance;
    // Comparisons with NaN are false, so without the test a NaN width would pass the `< 1` check,
    // fail `a >= b` and lock the recording.
    if (std::isnan(a) || std::isnan(b) || std::max(a, b) < 1) return;
    // A tie goes to cancelling.
    if (a >= b) {
        static_cast<void>(discard());
    } else {
        setPhase({Kind::recording, true});
    }
}

void ClassicNoteSession::release(Send send) {
    // Lifted before the recorder was running. discard makes open stale, and open cancels the
    // recorder itself if its start still succeeds.
    if (phase_.kind == Kind::starting) {
        static_cast<void>(discard());
        setMessage(shortHeldText);
        return;
    }
    // A lift after locking does nothing, so a locked recording runs on until it is sent, kept,
    // dropped or ended by the recorder or the audio.
    if (phase_ == Phase{Kind::recording, false}) stop(true, std::move(send));
}

void ClassicNoteSession::failRecording() {
    static_cast<void>(discard());
    setMessage(failedText);
}

std::shared_ptr<ClassicTask> ClassicNoteSession::keepDraft(std::optional<std::string> notice) {
    if (!recorder_) return nullptr;
    // Read before the phase is overwritten; it only chooses the wording if the note proves too
    // short.
    const bool held = phase_ == Phase{Kind::recording, false};
    // From here the coroutine owns the recorder and its flag. A second stop finds recorder_ empty
    // and returns.
    std::shared_ptr<ClassicNoteRecording> recorder = std::exchange(recorder_, nullptr);
    ClassicNoteFailed failed = std::exchange(failed_, nullptr);
    const std::uint64_t g = ++generation_;
    setPhase({Kind::finishing, false});
    QPointer<ClassicNoteSession> weak(this);
    work_ = ClassicTask::spawn([weak, recorder, failed, g, held, notice = std::move(notice)]() -> asio::awaitable<void> {
        auto finishing = finishWhole(recorder, failed);
        std::optional<std::vector<Bytes>> pieces = co_await std::move(finishing);
        if (!weak || weak->generation_ != g) {
            // Dropped while finishing. discard could not wipe these pieces, as they had not
            // reached the session yet, so it falls to the coroutine.
            if (pieces) ClassicVoiceNote::wipe(*pieces);
            if (weak) weak->endRecordingUse();
            co_return;
        }
        weak->endRecordingUse();
        if (!pieces) {
            weak->failRecording();
            co_return;
        }
        weak->takePieces(std::move(*pieces));
        std::int64_t bytes = 0;
        for (const Bytes& piece : weak->pieces_) bytes += static_cast<std::int64_t>(piece.size());
        // A frame is two bytes: pieces of 32000 bytes hold 16000 frames, or 1 s. This count
        // replaces the last progress report as the note's length.
        const std::int64_t frames = bytes / 2;
        weak->setSeconds(static_cast<double>(frames) / framesPerSecond);
        if (frames < ClassicVoiceNote::minFrames) {
            // discard wipes the pieces just taken and returns to idle; the message is set
            // afterwards to explain why no draft appeared.
            static_cast<void>(weak->discard());
            weak->setMessage(held ? shortHeldText : shortText);
            co_return;
        }
        weak->setPhase({Kind::draft, false});
        weak->setMessage(notice);
    });
    return work_;
}

// Sends a draft, or stops a locked recording and sends it. In the other phases it does nothing, so
// a second tap cannot queue the note twice.
void ClassicNoteSession::send(Send send) {
    if (phase_.kind == Kind::draft) {
        const std::uint64_t g = ++generation_;
        setPhase({Kind::sending, false});
        QPointer<ClassicNoteSession> weak(this);
        work_ = ClassicTask::spawn([weak, g, send = std::move(send)]() -> asio::awaitable<void> {
            if (!weak) co_return;
            auto delivering = weak->deliver(g, false, send);
            co_await std::move(delivering);
        });
        return;
    }
    if (phase_ == Phase{Kind::recording, true}) stop(false, std::move(send));
}

void ClassicNoteSession::stop(bool held, Send send) {
    if (!recorder_) return;
    std::shared_ptr<ClassicNoteRecording> recorder = std::exchange(recorder_, nullptr);
    ClassicNoteFailed failed = std::exchange(failed_, nullptr);
    const std::uint64_t g = ++generation_;
    // Already sending while the recorder still finishes, so the panel shows progress and another
    // release or send has no recording to act on.
    setPhase({Kind::sending, false});
    QPointer<ClassicNoteSession> weak(this);
    work_ = ClassicTask::spawn([weak, recorder, failed, g, held, send = std::move(send)]() -> asio::awaitable<void> {
        auto finishing = finishWhole(recorder, failed);
        std::optional<std::vector<Bytes>> pieces = co_await std::move(finishing);
        if (!weak || weak->generation_ != g) {
            if (pieces) ClassicVoiceNote::wipe(*pieces);
            if (weak) weak->endRecordingUse();
            co_return;
        }
        weak->endRecordingUse();
        // Lost samples anywhere in the note: it is not sent.
        if (!pieces) {
            weak->failRecording();
            co_return;
        }
        // The session keeps the pieces during delivery, so a failed send can fall back to a draft
        // without losing the audio.
        weak->takePieces(std::move(*pieces));
        auto delivering = weak->deliver(g, held, send);
        co_await std::move(delivering);
    });
}

// Builds the WAV, hands it to `send` and settles the phase. Errors are stored and judged after the
// try, once it is known that the session still exists and that this send is still the current one.
asio::awaitable<void> ClassicNoteSession::deliver(std::uint64_t g, bool held, Send send) {
    QPointer<ClassicNoteSession> weak(this);
    std::exception_ptr failure;
    bool tooShort = false;
    try {
        // The queue gets its own copy: it may still read the note after
        // this step has wiped the session's pieces.
        Bytes built = ClassicVoiceNote::wav(pieces_);
        Secret wav = Secret::consume(built);
        // Named in the user's zone of the moment, unless the setup named one.
        std::string name = ClassicVoiceNote::name(
            std::chrono::system_clock::now(),
            timeZone_.empty() ? QTimeZone::systemTimeZoneId().toStdString() : timeZone_);
        auto sending = send(std::move(wav), std::move(name));
        co_await std::move(sending);
    } catch (const ClassicVoiceNote::Failure& e) {
        tooShort = e.code() == ClassicVoiceNote::Failure::Code::tooShort;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!weak) co_return;
    if (!failure) {
        // The note was queued but the session has moved on, so its phase and pieces are no longer
        // this send's to reset.
        if (generation_ != g) co_return;
        ++generation_;
        wipePieces();
        setPhase({});
        setSeconds(0);
        co_return;
    }
    if (generation_ != g) {
        // Only a send that accountClosed marked reports a loss. A send begun at generation 7 is
        // marked 7 and discard moves the session to 8; if it then fails, g is 7, differs from 8
        // and matches the mark.
        if (doomed_ == g) setLost(true);
        co_return;
    }
    if (tooShort) {
        static_cast<void>(discard());
        setMessage(held ? shortHeldText : shortText);
        co_return;
    }
    std::string text = sendFailedText;
    // Rethrown only to recover the type: an attachment error with a text of its own replaces the
    // general message, and other errors keep it.
    try {
        std::rethrow_exception(failure);
    } catch (const ClassicAttachmentError& e) {
        if (!e.text().empty()) text = e.text();
    } catch (...) {
    }
    // The pieces were not wiped, so the user can listen to the note or send it again.
    setPhase({Kind::draft, false});
    setMessage(text);
}

// Returns null when idle or when there is no recorder to cancel. The generation moves first, so
// whatever is still waiting becomes stale. Wiping during a send does not harm it, since the queue
// has its own copy.
std::shared_ptr<ClassicTask> ClassicNoteSession::discard() {
    if (phase_.kind == Kind::idle) return nullptr;
    ++generation_;
    setPhase({});
    setSeconds(0);
    wipePieces();
    endRecordingUse();
    failed_.reset();
    if (!recorder_) return nullptr;
    std::shared_ptr<ClassicNoteRecording> recorder = std::exchange(recorder_, nullptr);
    // Captures only the recorder, so the cancel completes even if the session is destroyed
    // meanwhile.
    return ClassicTask::spawn([recorder]() -> asio::awaitable<void> {
        auto cancelling = recorder->cancel();
        co_await std::move(cancelling);
    });
}

std::shared_ptr<ClassicTask> ClassicNoteSession::accountClosed(bool minimized) {
    // Read before discard resets the phase. A note being sent is not reported lost yet, because
    // its send may still succeed; deliver decides that later.
    const bool quiet = phase_.kind == Kind::idle || phase_.kind == Kind::sending;
    // Must come before discard, which moves the generation that the running send compares with.
    if (phase_.kind == Kind::sending && minimized) doomed_ = generation_;
    std::shared_ptr<ClassicTask> task = discard();
    setMessage(std::nullopt);
    if (minimized && !quiet) setLost(true);
    return task;
}

std::optional<Secret> ClassicNoteSession::draftWav() const {
    if (phase_.kind != Kind::draft) return std::nullopt;
    try {
        Bytes wav = ClassicVoiceNote::wav(pieces_);
        return Secret::consume(wav);
    } catch (const ClassicVoiceNote::Failure&) {
        return std::nullopt;
    }
}

// Can run again after the claim has ended: discarding a draft calls it a second time, after
// keepDraft did.
void ClassicNoteSession::endRecordingUse() { audio_->end(ClassicAudioUse::Use::recording); }

void ClassicNoteSession::takePieces(std::vector<Bytes> pieces) {
    // Wiped before the assignment, which would otherwise free the old audio without overwriting
    // it.
    wipePieces();
    pieces_ = std::move(pieces);
}

void ClassicNoteSession::wipePieces() { ClassicVoiceNote::wipe(pieces_); }

QString ClassicNoteSession::phaseName() const {
    switch (phase_.kind) {
    case Kind::idle: return QStringLiteral("idle");
    case Kind::starting: return QStringLiteral("starting");
    case Kind::recording: return QStringLiteral("recording");
    case Kind::finishing: return QStringLiteral("finishing");
    case Kind::draft: return QStringLiteral("draft");
    case Kind::sending: return QStringLiteral("sending");
    }
    return {};
}

// Signals only a real change, and stores the value first so a slot reads the new one. The other
// setters follow the same pattern.
void ClassicNoteSession::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    Q_EMIT phaseChanged();
}

void ClassicNoteSession::setSeconds(double seconds) {
    if (seconds == seconds_) return;
    seconds_ = seconds;
    Q_EMIT secondsChanged();
}

void ClassicNoteSession::setMeter(ClassicNoteMeter meter) {
    if (meter == meter_) return;
    meter_ = meter;
    Q_EMIT meterChanged();
}

void ClassicNoteSession::setMessage(std::optional<std::string> message) {
    if (message == message_) return;
    message_ = std::move(message);
    Q_EMIT messageChanged();
}

// Empty text means no message, matching messageText, which returns an empty string for none.
void ClassicNoteSession::setMessageText(const QString& text) {
    setMessage(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()));
}

void ClassicNoteSession::setLost(bool lost) {
    if (lost == lost_) return;
    lost_ = lost;
    Q_EMIT lostChanged();
}

}  // namespace qel
