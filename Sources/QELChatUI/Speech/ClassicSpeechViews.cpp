/*
 * Holds the logic behind three pieces of speech UI: the text row under a voice note, the dictation
 * button and the dictation strip. They keep little state of their own, mainly the consent prompt
 * and availability checks, and read the rest from the shared desk, passing its signals on as
 * changed(). Requests travel from a view to the desk together with callbacks that reach the speech
 * mailbox. Availability checks run as separate tasks, so their answers are matched against a
 * counter and a weak pointer before they touch a view.
 */
#include "QELChatUI/Speech/ClassicSpeechViews.h"

#include "QELChatUI/Model/ClassicTask.h"
#include "QELChatUI/Notes/ClassicNoteCopy.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <utility>

namespace qel {

namespace {

const std::string unavailableText = "Служба распознавания пока недоступна. Голосовое осталось на устройстве.";
const std::string dictationUnavailableText = "Диктовка недоступна: служба распознавания пока не подключена.";

using Dictation = voice::ClassicSpeechDesk::Dictation;

}  // namespace

QString ClassicSpeechConsent::voiceText(const QString& host) {
    return QStringLiteral("Голосовое уйдёт на сервер распознавания QEL (") + host +
           QStringLiteral("). Сервер услышит эту запись и вернёт текст. Другие сообщения и ключи переписки "
                          "останутся на устройстве.");
}

QString ClassicSpeechConsent::dictation(const QString& host) {
    return QStringLiteral("Диктовка отправит ваш голос на сервер распознавания QEL (") + host +
           QStringLiteral("). Сервер услышит запись и вернёт текст в поле ввода. Само сообщение не отправится.");
}

QString ClassicSpeechConsent::speaking(const QString& host) {
    return QStringLiteral("Текст уйдёт на сервер озвучки QEL (") + host +
           QStringLiteral("). Сервер вернёт звук и ничего не сохранит.");
}

// The voice-note text row.

ClassicVoiceTextRow::ClassicVoiceTextRow(voice::ClassicSpeechDesk* desk, std::shared_ptr<ClassicSpeechMailbox> box,
                                         StoredMessage record, std::string peer, QString speechHost, QObject* parent)
    : QObject(parent),
      desk_(desk),
      box_(std::move(box)),
      record_(std::move(record)),
      peer_(std::move(peer)),
      host_(std::move(speechHost)) {
    // textsChanged carries no key, so a change to one note's text makes each connected row signal
    // changed() and read its own state again.
    if (desk_) connect(desk_, &voice::ClassicSpeechDesk::textsChanged, this, &ClassicVoiceTextRow::changed);
}

// The open prompt wins over what the desk holds. A note in state "failed" whose check succeeds
// shows "consent", and goes back to "failed" if the prompt is cancelled, because the desk's entry
// was left alone.
QString ClassicVoiceTextRow::state() const {
    if (asking_) return QStringLiteral("consent");
    if (!desk_) return QStringLiteral("offer");
    const std::optional<ClassicVoiceTextState> held = desk_->text(key());
    if (!held) return QStringLiteral("offer");
    switch (held->kind) {
    case ClassicVoiceTextState::Kind::running: return QStringLiteral("running");
    case ClassicVoiceTextState::Kind::text: return QStringLiteral("text");
    case ClassicVoiceTextState::Kind::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("offer");
}

// Also returns the message of a failed note, since both share the value field; a running note
// gives an empty text.
QString ClassicVoiceTextRow::text() const {
    if (!desk_) return {};
    const std::optional<ClassicVoiceTextState> held = desk_->text(key());
    return held ? QString::fromStdString(held->value) : QString();
}

void ClassicVoiceTextRow::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Q_EMIT changed();
}

// Asks whether recognition is available before showing the prompt. checking_ blocks a second check
// while one is pending, and a check that throws counts as unavailable.
void ClassicVoiceTextRow::show() {
    if (checking_ || !enabled_) return;
    checking_ = true;
    Q_EMIT changed();
    QPointer<ClassicVoiceTextRow> weak(this);
    auto box = box_;
    // Remembers which appearance of the row asked. If shown_ is 3 here and disappeared() makes it
    // 4 before the answer, the late answer opens no prompt and leaves checking_ alone, as that
    // flag may by then belong to a newer check.
    const std::uint64_t shown = shown_;
    static_cast<void>(ClassicTask::spawn([weak, box, shown]() -> asio::awaitable<void> {
        bool available = false;
        try {
            auto asking = box->transcriptionAvailable();
            available = co_await std::move(asking);
        } catch (...) {
        }
        // The row can be destroyed while the check is suspended, so no member may be touched
        // before this test.
        if (!weak) co_return;
        const bool onScreen = weak->shown_ == shown;
        if (onScreen) weak->checking_ = false;
        if (available) {
            if (onScreen) weak->asking_ = true;
        } else if (weak->desk_) {
            // This runs even when the row has left the screen: the outcome is kept in the desk
            // under the note's key, so the row finds it on its return.
            weak->desk_->forget(weak->key());
            weak->desk_->setText(weak->key(), ClassicVoiceTextState::failed(unavailableText));
        }
        Q_EMIT weak->changed();
    }));
}

void ClassicVoiceTextRow::send() {
    if (!asking_) return;
    // Cleared before the request starts, so a second press finds no open prompt and one consent
    // sends the note once.
    asking_ = false;
    Q_EMIT changed();
    if (!desk_) return;
    auto box = box_;
    // Both callbacks own the mailbox pointer and the record instead of pointing at the row, so the
    // desk can go on with them after the row is destroyed.
    StoredMessage record = record_;
    desk_->startText(
        key(),
        [box, record]() -> asio::awaitable<Bytes> {
            const ClassicTranscriptProblem notVoice(ClassicTranscriptProblem::Reason::notVoice, false);
            // Checked before anything is awaited: a note that is not incoming is refused without
            // asking the mailbox. Missing, unready or other attachments below end in the same
            // problem.
            if (record.direction != RecordDirection::incoming) throw notVoice;
            auto asking = box->attachment(record);
            std::optional<ClassicAttachmentInfo> info = co_await std::move(asking);
            if (!info || !info->ready || info->kind != ClassicVoiceNote::kind) throw notVoice;
            auto reading = box->attachmentBytes(record);
            Bytes file = co_await std::move(reading);
            // The guard wipes the file's bytes on leaving, also when speechBody throws. The
            // returned body is built before the guard runs.
            WipeOnExit wipe{file};
            co_return ClassicVoiceNote::speechBody(file);
        },
        [box](Secret body, std::function<void()> sound) -> asio::awaitable<std::string> {
            auto sending = box->transcribe(std::move(body), std::move(sound));
            co_return co_await std::move(sending);
        });
}

void ClassicVoiceTextRow::cancelConsent() {
    if (!asking_) return;
    asking_ = false;
    Q_EMIT changed();
}

void ClassicVoiceTextRow::cancel() {
    if (desk_) desk_->cancelText(key());
}

void ClassicVoiceTextRow::hide() {
    if (desk_) desk_->forget(key());
}

// Moves the counter even when nothing is open, and clears checking_ so that show() can start
// afresh while an old check is still pending. A recognition already handed to the desk is not
// cancelled here.
void ClassicVoiceTextRow::disappeared() {
    ++shown_;
    if (!asking_ && !checking_) return;
    asking_ = false;
    checking_ = false;
    Q_EMIT changed();
}

// The dictation button.

ClassicDictationButton::ClassicDictationButton(voice::ClassicSpeechDesk* desk, std::shared_ptr<ClassicSpeechMailbox> box,
                                               std::string peer, Allowed allowed, QObject* parent)
    : QObject(parent), desk_(desk), box_(std::move(box)), peer_(std::move(peer)), allowed_(std::move(allowed)) {
    if (desk_) {
        connect(desk_, &voice::ClassicSpeechDesk::dictationChanged, this, &ClassicDictationButton::changed);
        connect(desk_, &voice::ClassicSpeechDesk::dictationPeerChanged, this, &ClassicDictationButton::changed);
    }
}

// True for starting, recording and sending alike, but only in the chat that owns the dictation.
// With no dictation peer set the comparison is false.
bool ClassicDictationButton::active() const {
    return desk_ && desk_->dictation() != Dictation::idle && desk_->dictationPeer() == peer_;
}

void ClassicDictationButton::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Q_EMIT changed();
}

QString ClassicDictationButton::label() const {
    return active() ? QStringLiteral("Закончить диктовку") : QStringLiteral("Надиктовать");
}

QString ClassicDictationButton::hint() const {
    return available_ ? QStringLiteral("Надиктовать текст — голос уйдёт на сервер распознавания")
                      : QString::fromStdString(dictationUnavailableText);
}

void ClassicDictationButton::check() {
    // Only the latest check may change the button. If checks 1 and 2 overlap, the answer to 1 is
    // dropped whenever it arrives, because checks_ is already 2.
    const std::uint64_t mine = ++checks_;
    QPointer<ClassicDictationButton> weak(this);
    auto box = box_;
    static_cast<void>(ClassicTask::spawn([weak, box, mine]() -> asio::awaitable<void> {
        bool available = false;
        try {
            auto asking = box->transcriptionAvailable();
            available = co_await std::move(asking);
        } catch (...) {
        }
        if (!weak || weak->checks_ != mine || weak->available_ == available) co_return;
        weak->available_ = available;
        Q_EMIT weak->changed();
    }));
}

void ClassicDictationButton::tap() {
    if (!enabled_ || !desk_) return;
    // Tested before available_, so a dictation under way can still be finished after a check has
    // found the service unavailable.
    if (active()) {
        begin();
        return;
    }
    if (available_) {
        // When another chat is dictating, this skips the prompt and begin() then does nothing,
        // since the desk is neither idle nor recording for this chat.
        if (desk_->dictation() != Dictation::idle || desk_->dictationConsented()) {
            begin();
        } else {
            // The desk keeps this start until the prompt is answered, by which time the button may
            // be gone.
            QPointer<ClassicDictationButton> weak(this);
            desk_->askConsent(peer_, [weak] {
                if (weak) weak->begin();
            });
        }
        return;
    }
    if (desk_->dictation() == Dictation::idle) {
        // The strip shows a notice only in the chat named by dictationPeer, so the peer goes with
        // the message. The idle test keeps this from taking a running dictation away from its
        // chat.
        desk_->setDictationPeer(peer_);
        desk_->setMessage(dictationUnavailableText);
    }
}

// One action both starts and ends a dictation. Presses during starting or sending fall through
// both tests and are ignored.
void ClassicDictationButton::begin() {
    if (!desk_) return;
    if (desk_->dictation() == Dictation::idle) {
        auto box = box_;
        desk_->startDictation(peer_, allowed_, [box](Secret wav, std::function<void()> sound) -> asio::awaitable<std::string> {
            auto sending = box->transcribe(std::move(wav), std::move(sound));
            co_return co_await std::move(sending);
        });
        return;
    }
    if (desk_->dictation() == Dictation::recording && desk_->dictationPeer() == peer_) desk_->finishDictation(std::nullopt);
}

// The dictation strip.

ClassicDictationStrip::ClassicDictationStrip(voice::ClassicSpeechDesk* desk, std::string peer, QString speechHost,
                                             QObject* parent)
    : QObject(parent), desk_(desk), peer_(std::move(peer)), host_(std::move(speechHost)) {
    if (!desk_) return;
    // The signals fit in one list because they share the same type; one with arguments would need
    // its own connect.
    for (auto signal : {&voice::ClassicSpeechDesk::dictationChanged, &voice::ClassicSpeechDesk::dictationPeerChanged,
                        &voice::ClassicSpeechDesk::messageChanged, &voice::ClassicSpeechDesk::secondsChanged,
                        &voice::ClassicSpeechDesk::consentPeerChanged}) {
        connect(desk_, signal, this, &ClassicDictationStrip::changed);
    }
}

bool ClassicDictationStrip::consentShown() const { return desk_ && desk_->consentPeer() == peer_; }

// Does not ask whether a dictation is running, so a problem stays readable after the desk returns
// to idle, as long as dictationPeer still names this chat.
QString ClassicDictationStrip::notice() const {
    if (!desk_ || !desk_->message() || desk_->dictationPeer() != peer_) return {};
    return QString::fromStdString(*desk_->message());
}

bool ClassicDictationStrip::statusShown() const {
    return desk_ && desk_->dictation() != Dictation::idle && desk_->dictationPeer() == peer_;
}

QString ClassicDictationStrip::statusText() const {
    if (!statusShown()) return {};
    // Only sending has its own text; starting already shows the same line as recording.
    if (desk_->dictation() == Dictation::sending) return QStringLiteral("Распознаём диктовку…");
    return QStringLiteral("Идёт диктовка… Нажмите ещё раз, чтобы закончить");
}

bool ClassicDictationStrip::timeShown() const { return statusShown() && desk_->dictation() == Dictation::recording; }

QString ClassicDictationStrip::timeText() const {
    return timeShown() ? ClassicNoteCopy::time(desk_->seconds()) : QString();
}

// Complements timeShown(): while the status is visible, recording shows the time, and starting or
// sending shows progress, never both.
bool ClassicDictationStrip::progressShown() const {
    return statusShown() && desk_->dictation() != Dictation::recording;
}

void ClassicDictationStrip::proceed() {
    if (desk_) desk_->proceedConsent();
}

void ClassicDictationStrip::dismiss() {
    if (desk_) desk_->dismissConsent();
}

void ClassicDictationStrip::closeNotice() {
    if (desk_) desk_->setMessage(std::nullopt);
}

// The desk holds a single dictation, so the call names no chat and applies to whichever one is
// under way.
void ClassicDictationStrip::cancel() {
    if (desk_) desk_->cancelDictation();
}

}  // namespace qel
