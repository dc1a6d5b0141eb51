/*
 * Turns speech into text in two ways: one dictation at a time, and voice-note texts with one run
 * per key. A dictation passes through startDictation(), open(), finishDictation() and finished().
 * Starting, finishing and discarding each advance generation_, and work resumed after a wait
 * compares its own number with it, so a dropped dictation cannot change a newer one. Voice-note
 * runs are told apart by a run id in the same way. Sound buffers are wiped once they are used or
 * dropped, and the audio claim is given back through releaseSound().
 */
#include "QELChatUI/Speech/ClassicSpeechDesk.h"

#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <QCoreApplication>
#include <QPointer>

#include <asio/error.hpp>

#include <atomic>
#include <system_error>
#include <utility>

namespace qel {

namespace {

constexpr double framesPerSecond = 16000;

const std::string deniedText = "Разрешите QEL доступ к микрофону в настройках устройства.";
const std::string grantedText = "Доступ к микрофону разрешён. Нажмите «Надиктовать» ещё раз.";
const std::string busyText = "Диктовка недоступна во время звонка, общего холста, записи голосового и пробы фона.";
const std::string failedText = "Не удалось включить микрофон для диктовки.";
const std::string interruptedText = "Диктовка прервана, ничего не отправлено.";
const std::string limitSentText = "Диктовка остановлена: 5 минут. Запись ушла на распознавание.";
const std::string limitDroppedText = "Диктовка остановлена: 5 минут, а чата не было на экране. Ничего не отправлено.";
const std::string shortText = "Слишком короткая диктовка — ничего не отправлено.";
const std::string notWaveText = "Запись не читается как звук WAV — она не отправлена.";
const std::string noWordsText = "Сервер не нашёл в записи слов.";

// Runs `action` on the main thread later, unless the desk is gone by then.
void post(const QPointer<voice::ClassicSpeechDesk>& desk, std::function<void(voice::ClassicSpeechDesk&)> action) {
    // The queued connection makes the action run from the event loop even when the caller is
    // already on the main thread, so a recorder callback never changes the desk in the middle of
    // another desk method. The pointer is tested there, just before use.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [desk, action = std::move(action)] {
            if (desk) action(*desk);
        },
        Qt::QueuedConnection);
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whether the text ends in a Unicode white-space or line-break scalar.
bool endsInSpace(const std::string& text) {
    if (text.empty()) return false;
    const auto last = static_cast<unsigned char>(text.back());
    // ASCII is settled without decoding. The separators 0x1C to 0x1F count as space along with the
    // usual blanks.
    if (last < 0x80) return isSpace(last) || (last >= 0x1C && last <= 0x1F);
    // Finds the start of the last UTF-8 character by stepping back over continuation bytes, whose
    // top bits are 10. For "a" followed by C2 A0 the index goes from 2 to 1, and the two bytes
    // decode to U+00A0, a no-break space, so the answer is true.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const QString scalar = QString::fromUtf8(text.data() + start, static_cast<qsizetype>(text.size() - start));
    if (scalar.isEmpty()) return false;
    const char32_t code = scalar.toUcs4().value(0);
    return QChar::isSpace(code) || code == 0x85 || code == 0x2028 || code == 0x2029;
}

std::size_t byteCount(const std::vector<Bytes>& pieces) {
    std::size_t total = 0;
    for (const Bytes& piece : pieces) total += piece.size();
    return total;
}

}  // namespace

// Joins dictated text to a draft with exactly one added space, and only where the draft does not
// already end in white space: "Hi" and "there" give "Hi there", while a draft ending in a line
// break gets the piece directly. If either side is empty the other is returned unchanged.
std::string ClassicSpeechRules::appended(const std::string& draft, const std::string& piece) {
    if (piece.empty()) return draft;
    if (draft.empty()) return piece;
    if (endsInSpace(draft)) return draft + piece;
    return draft + " " + piece;
}

// Finds the text to show by rethrowing the error and catching it by type. A null pointer, an
// attachment error without text, a system error other than an abort and any unknown exception all
// end at the general text on the last line.
std::string ClassicSpeechCopy::problem(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ClassicTranscriptProblem& problem) {
        return problem.text();
    } catch (const ClassicAttachmentError& failure) {
        if (!failure.text().empty()) return failure.text();
    } catch (const std::system_error& failure) {
        // A cancelled asio operation ends with this code, so it is worded as a cancellation and
        // not as a breakdown.
        if (failure.code() == asio::error::operation_aborted) {
            return ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::cancelled, false).text();
        }
    } catch (...) {
    }
    return ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::broken, false).text();
}

namespace voice {

// self_ is a shared cell holding the desk's address. The audio handler keeps a weak reference to
// it and can so find out that the desk is gone.
ClassicSpeechDesk::ClassicSpeechDesk(std::shared_ptr<ClassicAudioUse> audio, ClassicNoteMicrophone microphone,
                                     MakeRecorder makeRecorder, QObject* parent)
    : QObject(parent),
      audio_(std::move(audio)),
      microphone_(std::move(microphone)),
      makeRecorder_(std::move(makeRecorder)),
      self_(std::make_shared<ClassicSpeechDesk*>(this)) {}

// The cell is emptied first, so an audio handler called during the teardown finds no desk. A
// destructor cannot wait for the recorder, so a separate task takes ownership of it and cancels
// it.
ClassicSpeechDesk::~ClassicSpeechDesk() {
    *self_ = nullptr;
    for (auto& [key, run] : runs_) run.task->cancel();
    if (work_) work_->cancel();
    releaseSound();
    if (recorder_) {
        std::shared_ptr<ClassicNoteRecording> recorder = std::exchange(recorder_, nullptr);
        static_cast<void>(ClassicTask::spawn([recorder]() -> asio::awaitable<void> {
            auto cancelling = recorder->cancel();
            co_await std::move(cancelling);
        }));
    }
}

// Dictation.

void ClassicSpeechDesk::startDictation(const std::string& peer, Allowed allowed, Transcribe transcribe) {
    // Without consent or during another dictation the call does nothing and leaves the current
    // message alone.
    if (!dictationConsented_ || dictation_ != Dictation::idle) return;
    setMessage(std::nullopt);
    setDictationPeer(peer);
    // dictation_ stays idle while the permission question is open, so a second start can come in
    // meanwhile. The new number makes the first question's answer stale.
    const std::uint64_t g = ++generation_;
    switch (microphone_.state()) {
    case ClassicNotePermission::denied: setMessage(deniedText); return;
    // A granted permission does not start the recording. The user is told to press again, and
    // neither the sound nor the phase is touched here.
    case ClassicNotePermission::unknown: {
        QPointer<ClassicSpeechDesk> weak(this);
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
    setDictation(Dictation::starting);
    setSeconds(0);
    send_ = std::move(transcribe);
    QPointer<ClassicSpeechDesk> weak(this);
    work_ = ClassicTask::spawn([weak, g, allowed = std::move(allowed)]() -> asio::awaitable<void> {
        if (!weak) co_return;
        auto opening = weak->open(g, allowed);
        co_await std::move(opening);
    });
}

// Asks whether dictation is allowed, claims the audio, then starts the recorder. The desk can be
// destroyed or the dictation dropped during either wait, so weak and the generation are tested
// before members are used again.
asio::awaitable<void> ClassicSpeechDesk::open(std::uint64_t g, Allowed allowed) {
    QPointer<ClassicSpeechDesk> weak(this);
    auto asking = allowed();
    const bool may = co_await std::move(asking);
    if (!weak || weak->generation_ != g) co_return;
    std::weak_ptr<ClassicSpeechDesk*> self = self_;
    // If may is false, begin() is not called and no claim arises; both refusals show the same busy
    // text. The handler drops the dictation when the audio is taken away and returns the task
    // cancelling the recorder, or null if there is nothing to wait for.
    const bool granted =
        may && audio_->begin(ClassicAudioUse::Use::dictation, [self](ClassicAudioUse::Cause) {
            auto held = self.lock();
            if (!held || !*held) return std::shared_ptr<ClassicTask>();
            ClassicSpeechDesk& desk = **held;
            std::shared_ptr<ClassicTask> task = desk.discard();
            desk.setMessage(interruptedText);
            return task;
        });
    if (!granted) {
        setDictation(Dictation::idle);
        send_ = nullptr;
        setMessage(busyText);
        co_return;
    }
    // Recorded right after the claim, so every later way out can release it through
    // releaseSound().
    holdsSound_ = true;
    std::shared_ptr<ClassicNoteRecording> recorder = makeRecorder_();
    // Shared with the recorder's end callback, which sets it at once, while ended() runs only
    // later from the queue. finishWhole() receives the same flag, so a failure need not wait for
    // that queued step to be seen. It is atomic because the callback may run on another thread.
    ClassicNoteFailed failed = std::make_shared<std::atomic<bool>>(false);
    // Stored before the start is awaited, so discard() can reach and cancel a recorder that is
    // still starting.
    recorder_ = recorder;
    failed_ = failed;
    bool started = true;
    try {
        auto starting = recorder->start(
            limitFrames,
            [weak, g](ClassicNoteRecording::Progress progress) {
                post(weak, [progress, g](ClassicSpeechDesk& desk) {
                    // A queued report can arrive after the recording has ended or a new one has
                    // begun; it must not move the counter then.
                    if (desk.generation_ != g || desk.dictation_ != Dictation::recording) return;
                    // Frames become seconds here: 24000 frames show as 1.5.
                    desk.setSeconds(static_cast<double>(progress.frames) / framesPerSecond);
                });
            },
            [weak, g, failed](ClassicNoteRecording::End end) {
                if (end == ClassicNoteRecording::End::failed) failed->store(true);
                post(weak, [end, g](ClassicSpeechDesk& desk) { desk.ended(end, g); });
            });
        co_await std::move(starting);
    } catch (...) {
        started = false;
    }
    if (!started) {
        // If the dictation was dropped meanwhile, discard() has already taken the recorder and
        // released the sound. Cleaning up again could hit the members of a newer dictation.
        if (!weak || weak->generation_ != g) co_return;
        recorder_.reset();
        failed_.reset();
        releaseSound();
        setDictation(Dictation::idle);
        send_ = nullptr;
        setMessage(failedText);
        co_return;
    }
    if (weak && weak->generation_ == g) {
        setDictation(Dictation::recording);
        co_return;
    }
    // Dropped while the recorder started: it must not keep the audio.
    auto cancelling = recorder->cancel();
    co_await std::move(cancelling);
}

void ClassicSpeechDesk::ended(ClassicNoteRecording::End end, std::uint64_t g) {
    // Once finishDictation() or discard() has taken the recorder, a late end report has nothing
    // left to act on.
    if (generation_ != g || !recorder_) return;
    switch (end) {
    case ClassicNoteRecording::End::interrupted:
    case ClassicNoteRecording::End::failed:
        cancelDictation();
        setMessage(interruptedText);
        return;
    case ClassicNoteRecording::End::limit:
        // At the time limit the recording is sent only if its chat is the one being watched.
        // Otherwise it is dropped with a notice, so nothing goes out for a chat the user is not
        // looking at.
        if (dictationPeer_ && watchedPeer_ && *dictationPeer_ == *watchedPeer_) {
            finishDictation(limitSentText);
        } else {
            static_cast<void>(discard());
            setMessage(limitDroppedText);
        }
        return;
    }
}

void ClassicSpeechDesk::finishDictation(std::optional<std::string> note) {
    if (dictation_ != Dictation::recording || !recorder_) return;
    if (!send_ || !dictationPeer_) return;
    // Makes progress and end reports still queued from the recording stale, since they carry the
    // earlier number.
    const std::uint64_t g = ++generation_;
    // The task below becomes the recorder's owner. A discard() during sending therefore finds no
    // recorder and returns no task.
    std::shared_ptr<ClassicNoteRecording> recorder = std::exchange(recorder_, nullptr);
    ClassicNoteFailed failed = std::exchange(failed_, nullptr);
    setDictation(Dictation::sending);
    setMessage(std::move(note));
    // Set by the callback passed to the request; cancelDictation() reads it to tell whether the
    // recording had already gone out.
    heard_ = std::make_shared<ClassicSpeechHeard>();
    QPointer<ClassicSpeechDesk> weak(this);
    // The peer is copied into the task, so the text goes to the chat where the dictation was made
    // even if dictationPeer_ changes before the answer.
    work_ = ClassicTask::spawn(
        [weak, recorder, failed, g, send = send_, heard = heard_, peer = *dictationPeer_]() -> asio::awaitable<void> {
            auto finishing = finishWhole(recorder, failed);
            std::optional<std::vector<Bytes>> whole = co_await std::move(finishing);
            // The samples are wiped even when nobody wants them any more.
            if (!weak || weak->generation_ != g) {
                if (whole) ClassicVoiceNote::wipe(*whole);
                co_return;
            }
            // The recorder has finished, so the audio is freed here and other uses need not wait
            // for the server's answer.
            weak->releaseSound();
            // Lost samples anywhere in the dictation: nothing goes out.
            if (!whole) {
                weak->finished(g, std::nullopt, interruptedText, std::nullopt);
                co_return;
            }
            std::vector<Bytes> pieces = std::move(*whole);
            // The size is summed over all pieces, so many small pieces can still reach the minimum
            // together.
            if (byteCount(pieces) < smallestBytes) {
                ClassicVoiceNote::wipe(pieces);
                weak->finished(g, std::nullopt, shortText, std::nullopt);
                co_return;
            }
            Bytes wav;
            try {
                wav = ClassicVoiceNote::wav(pieces);
            } catch (const std::exception&) {
                ClassicVoiceNote::wipe(pieces);
                weak->finished(g, std::nullopt, notWaveText, std::nullopt);
                co_return;
            }
            ClassicVoiceNote::wipe(pieces);
            std::optional<std::string> text;
            std::exception_ptr failure;
            try {
                // The request gets its own copy and wipes it when it is done,
                // however long it outlives this step.
                auto sending = send(Secret::consume(wav), [heard] { heard->set(); });
                text = co_await std::move(sending);
            } catch (...) {
                failure = std::current_exception();
            }
            // Reached after success and after failure alike, because the catch above only stores
            // the exception.
            Secret::wipe(wav);
            // Only the desk's existence is tested here, as finished() compares the generation
            // itself. Text with no desk left to take it is wiped.
            if (!weak) {
                if (text) Secret::wipe(*text);
                co_return;
            }
            if (failure) {
                weak->finished(g, std::nullopt, ClassicSpeechCopy::problem(failure), std::nullopt);
            } else {
                weak->finished(g, std::move(text), std::nullopt, peer);
            }
        });
}

// Closes a dictation with either a problem or a text. The phase returns to idle before a message
// or delivery is published, so listeners find a desk that accepts a new start.
void ClassicSpeechDesk::finished(std::uint64_t g, std::optional<std::string> text, std::optional<std::string> problem,
                                 std::optional<std::string> peer) {
    if (generation_ != g) return;
    work_.reset();
    send_ = nullptr;
    heard_.reset();
    setDictation(Dictation::idle);
    setSeconds(0);
    if (problem) {
        setMessage(std::move(problem));
        return;
    }
    if (!text || !peer) return;
    // An answer without words is shown as a message and produces no delivery.
    if (text->empty()) {
        setMessage(noWordsText);
        return;
    }
    // Dictating the same words twice into one chat gives two serials, such as 4 and 5, so the
    // deliveries can be told apart.
    ++serial_;
    setDelivery(ClassicDictationDelivery{serial_, std::move(*peer), std::move(*text)});
}

void ClassicSpeechDesk::cancelDictation() {
    // A consent question is closed even when no dictation runs.
    setConsentPeer(std::nullopt);
    consentStart_ = nullptr;
    if (dictation_ == Dictation::idle) return;
    if (dictation_ == Dictation::sending && heard_) {
        // Read before discard(), which resets heard_. A message about the cancellation appears
        // only if the request had reported itself.
        const bool sent = heard_->value();
        static_cast<void>(discard());
        if (sent) setMessage(ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::cancelled, true).text());
        return;
    }
    static_cast<void>(discard());
}

// The common teardown of a dictation in any phase. It leaves message_ and dictationPeer_ alone, so
// callers set their own message afterwards. The returned task cancels the recorder; null means
// there was none to cancel.
std::shared_ptr<ClassicTask> ClassicSpeechDesk::discard() {
    // work_ is tested as well because an open permission question runs while the phase is idle.
    if (dictation_ == Dictation::idle && !work_) return nullptr;
    // Advanced before the cancel, so whatever the cancelled task still does finds its number
    // stale.
    ++generation_;
    if (work_) std::exchange(work_, nullptr)->cancel();
    send_ = nullptr;
    heard_.reset();
    setDictation(Dictation::idle);
    setSeconds(0);
    releaseSound();
    failed_.reset();
    if (!recorder_) return nullptr;
    std::shared_ptr<ClassicNoteRecording> recorder = std::exchange(recorder_, nullptr);
    return ClassicTask::spawn([recorder]() -> asio::awaitable<void> {
        auto cancelling = recorder->cancel();
        co_await std::move(cancelling);
    });
}

void ClassicSpeechDesk::releaseSound() {
    // The flag makes repeated calls harmless: end() is called once for each successful claim. It
    // is cleared first, so a call coming back from end() does nothing.
    if (!holdsSound_) return;
    holdsSound_ = false;
    audio_->end(ClassicAudioUse::Use::dictation);
}

void ClassicSpeechDesk::askConsent(const std::string& peer, std::function<void()> start) {
    if (dictation_ != Dictation::idle) return;
    setMessage(std::nullopt);
    consentStart_ = std::move(start);
    setConsentPeer(peer);
}

void ClassicSpeechDesk::proceedConsent() {
    if (!consentStart_) return;
    // Taken out of the member so it runs once, and so that start() may store a new question.
    std::function<void()> start = std::exchange(consentStart_, nullptr);
    setConsentPeer(std::nullopt);
    // Must precede start(): startDictation() returns at once without consent.
    dictationConsented_ = true;
    start();
}

void ClassicSpeechDesk::dismissConsent() {
    consentStart_ = nullptr;
    setConsentPeer(std::nullopt);
}

// Voice-note texts.

void ClassicSpeechDesk::startText(const ClassicSpeechKey& key, Prepare prepare, Transcribe transcribe) {
    // A second request for a running text is ignored, while a finished or failed one may be
    // started again.
    if (auto found = texts_.find(key); found != texts_.end() && found->second.kind == ClassicVoiceTextState::Kind::running) {
        return;
    }
    if (auto found = runs_.find(key); found != runs_.end()) {
        found->second.task->cancel();
        runs_.erase(found);
    }
    // Ids grow and are not reused, so a replaced run can recognise that the key now belongs to
    // another.
    const std::uint64_t id = ++nextRun_;
    auto heard = std::make_shared<ClassicSpeechHeard>();
    texts_[key] = ClassicVoiceTextState::running();
    Q_EMIT textsChanged();
    QPointer<ClassicSpeechDesk> weak(this);
    std::shared_ptr<ClassicTask> task = ClassicTask::spawn(
        [weak, key, id, heard, prepare = std::move(prepare), transcribe = std::move(transcribe)]() -> asio::awaitable<void> {
            ClassicVoiceTextState outcome;
            std::exception_ptr failure;
            // Declared outside the try blocks so it can be wiped on every path, including a failed
            // preparation.
            Bytes body;
            try {
                auto preparing = prepare();
                body = co_await std::move(preparing);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                try {
                    auto sending = transcribe(Secret::consume(body), [heard] { heard->set(); });
                    std::string text = co_await std::move(sending);
                    outcome = text.empty() ? ClassicVoiceTextState::failed(noWordsText)
                                           : ClassicVoiceTextState::text(std::move(text));
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            Secret::wipe(body);
            if (failure) outcome = ClassicVoiceTextState::failed(ClassicSpeechCopy::problem(failure));
            if (!weak) co_return;
            // The result counts only if the key still belongs to this run. If run 7 was cancelled
            // and run 8 started for the same key, run 7 finds id 8 here and leaves the newer state
            // alone.
            auto found = weak->runs_.find(key);
            if (found == weak->runs_.end() || found->second.id != id) co_return;
            weak->runs_.erase(found);
            weak->texts_[key] = std::move(outcome);
            Q_EMIT weak->textsChanged();
        });
    // The body ran no step yet: its first step comes from the event loop.
    runs_[key] = Run{id, std::move(task), std::move(heard)};
}

void ClassicSpeechDesk::cancelText(const ClassicSpeechKey& key) {
    auto found = runs_.find(key);
    // With no run left, cancelling simply removes the stored text or failure.
    if (found == runs_.end()) {
        forget(key);
        return;
    }
    // Read before forget() erases the run. If the request had gone out, the key gets a failed
    // state saying so; otherwise it disappears without a trace.
    const bool sent = found->second.heard->value();
    forget(key);
    if (sent) setText(key, ClassicVoiceTextState::failed(
                               ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::cancelled, true).text()));
}

void ClassicSpeechDesk::forget(const ClassicSpeechKey& key) {
    const bool had = texts_.count(key) > 0;
    drop(key);
    if (had) Q_EMIT textsChanged();
}

// Removes run and text without a signal, so openChat() and leaveChat() can drop many keys and
// announce them once.
void ClassicSpeechDesk::drop(const ClassicSpeechKey& key) {
    if (auto found = runs_.find(key); found != runs_.end()) {
        found->second.task->cancel();
        runs_.erase(found);
    }
    texts_.erase(key);
}

void ClassicSpeechDesk::setText(const ClassicSpeechKey& key, ClassicVoiceTextState state) {
    texts_[key] = std::move(state);
    Q_EMIT textsChanged();
}

std::optional<ClassicVoiceTextState> ClassicSpeechDesk::text(const ClassicSpeechKey& key) const {
    auto found = texts_.find(key);
    if (found == texts_.end()) return std::nullopt;
    return found->second;
}

std::vector<Bytes> ClassicSpeechDesk::records(const std::string& peer) const {
    std::vector<Bytes> ids;
    for (const auto& [key, state] : texts_) {
        if (key.peer == peer) ids.push_back(key.id);
    }
    // Adds runs that have no text state, so an id present in both maps is listed once.
    for (const auto& [key, run] : runs_) {
        if (key.peer == peer && texts_.count(key) == 0) ids.push_back(key.id);
    }
    return ids;
}

// Chats and the account.

void ClassicSpeechDesk::openChat(const std::string& peer) {
    // Keys are copied out first because drop() erases from the maps walked here. A key found in
    // both is listed twice, and its second drop finds nothing.
    std::vector<ClassicSpeechKey> gone;
    for (const auto& [key, state] : texts_) {
        if (key.peer != peer) gone.push_back(key);
    }
    for (const auto& [key, run] : runs_) {
        if (key.peer != peer) gone.push_back(key);
    }
    for (const ClassicSpeechKey& key : gone) drop(key);
    if (!gone.empty()) Q_EMIT textsChanged();
}

void ClassicSpeechDesk::leaveChat(const std::string& peer) {
    std::vector<ClassicSpeechKey> gone;
    for (const auto& [key, state] : texts_) {
        if (key.peer == peer) gone.push_back(key);
    }
    for (const auto& [key, run] : runs_) {
        if (key.peer == peer) gone.push_back(key);
    }
    for (const ClassicSpeechKey& key : gone) drop(key);
    if (!gone.empty()) Q_EMIT textsChanged();
    if (dictationPeer_ == peer) {
        cancelDictation();
        // Clears the notice that cancelDictation() may just have set, as its chat is being left.
        setMessage(std::nullopt);
    }
    if (consentPeer_ == peer) dismissConsent();
    if (delivery_ && delivery_->peer == peer) setDelivery(std::nullopt);
}

std::shared_ptr<ClassicTask> ClassicSpeechDesk::accountClosed(bool keepConsent) {
    for (auto& [key, run] : runs_) run.task->cancel();
    runs_.clear();
    if (!texts_.empty()) {
        texts_.clear();
        Q_EMIT textsChanged();
    }
    // discard() is used instead of cancelDictation() because no cancellation notice is wanted
    // here. Its task is returned so the caller can wait for the recorder to let go.
    std::shared_ptr<ClassicTask> task = discard();
    dismissConsent();
    setMessage(std::nullopt);
    setDelivery(std::nullopt);
    watchedPeer_.reset();
    // Consent lasts beyond the account only when the caller asks for it; otherwise the next
    // dictation needs it again.
    if (!keepConsent) dictationConsented_ = false;
    return task;
}

// Published state.

void ClassicSpeechDesk::setMessage(std::optional<std::string> message) {
    // An unchanged value emits nothing, here and in the setters below, so callers can set state
    // freely without waking the views.
    if (message_ == message) return;
    message_ = std::move(message);
    Q_EMIT messageChanged();
}

void ClassicSpeechDesk::setMessageText(const QString& text) {
    // QML has no optional string, so an empty text stands for no message.
    setMessage(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()));
}

void ClassicSpeechDesk::setDictationPeer(std::optional<std::string> peer) {
    if (dictationPeer_ == peer) return;
    dictationPeer_ = std::move(peer);
    Q_EMIT dictationPeerChanged();
}

void ClassicSpeechDesk::setDictation(Dictation dictation) {
    if (dictation_ == dictation) return;
    dictation_ = dictation;
    Q_EMIT dictationChanged();
}

void ClassicSpeechDesk::setSeconds(double seconds) {
    if (seconds_ == seconds) return;
    seconds_ = seconds;
    Q_EMIT secondsChanged();
}

void ClassicSpeechDesk::setConsentPeer(std::optional<std::string> peer) {
    if (consentPeer_ == peer) return;
    consentPeer_ = std::move(peer);
    Q_EMIT consentPeerChanged();
}

void ClassicSpeechDesk::setDelivery(std::optional<ClassicDictationDelivery> delivery) {
    if (delivery_ == delivery) return;
    delivery_ = std::move(delivery);
    Q_EMIT deliveryChanged();
}

QString ClassicSpeechDesk::dictationName() const {
    switch (dictation_) {
    case Dictation::idle: return QStringLiteral("idle");
    case Dictation::starting: return QStringLiteral("starting");
    case Dictation::recording: return QStringLiteral("recording");
    case Dictation::sending: return QStringLiteral("sending");
    }
    return QStringLiteral("idle");
}

}  // namespace voice
}  // namespace qel
