/*
 * Turns a message into speech in stages: request() asks for the limit and parks the clipped text
 * in pending_, start() splits that text into parts, and playPart() and partEnded() then hand over
 * to each other until finish() resets the reading. Request, part and sample coroutines hold a
 * QPointer to the desk and the counter value they began with, and check both after waiting before
 * they change anything. A sample needs a parked request and shares the player, the audio buffer
 * and the hold on the audio arbiter with the reading. The free functions above the desk build the
 * Russian labels and error lines it publishes.
 */
#include "QELChatUI/Speech/ClassicSpeakDesk.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakingText.h"

#include <QByteArray>
#include <QPointer>
#include <QSettings>

#include <asio/error.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

namespace qel {

namespace {

const std::string notCurrentText = "Исходное сообщение недоступно";
const std::string unplayableText = "Не удалось воспроизвести звук озвучки.";
const std::string noListText = "Список голосов не получен.";

std::string problemText(ClassicSpeakProblem::Reason reason) { return ClassicSpeakProblem(reason).text(); }

// Goes through QString because the text is UTF-8 with Cyrillic letters, which a byte-by-byte
// lowercase would miss.
std::string lower(std::string text) {
    return QString::fromStdString(text).toLower().toStdString();
}

// Zeroes the bytes before dropping them, since reset() alone would release the memory with the
// audio still in it. An empty optional is left alone.
void wipe(std::optional<Bytes>& bytes) {
    if (!bytes) return;
    Secret::wipe(*bytes);
    bytes.reset();
}

}  // namespace

ClassicSpeakChoice ClassicSpeakChoice::standard() {
    return {[]() -> std::optional<std::string> {
                QSettings settings;
                const QVariant value = settings.value(QString::fromLatin1(key));
                // An invalid QVariant means the key is absent, which is reported as no choice
                // rather than as an empty identifier.
                if (!value.isValid()) return std::nullopt;
                return value.toString().toStdString();
            },
            [](const std::optional<std::string>& voice) {
                QSettings settings;
                if (voice) {
                    settings.setValue(QString::fromLatin1(key), QString::fromStdString(*voice));
                } else {
                    settings.remove(QString::fromLatin1(key));
                }
            }};
}

bool ClassicSpeakRules::offers(const std::optional<std::string>& kind, const std::optional<std::string>& text) {
    // An absent kind compares unequal to "text", so a message without a kind is refused along with
    // other kinds. Text made up only of whitespace is refused too.
    if (kind != "text" || !text) return false;
    return !QString::fromStdString(*text).trimmed().isEmpty();
}

// Gender values other than "f" and "m" add nothing. With gender "f" and the hint "тёплый" the
// result is "женский, тёплый"; with neither a known gender nor a hint it is nullopt, so callers
// add no stray comma.
std::optional<std::string> ClassicSpeakRules::hint(const ClassicSpeakVoice& voice) {
    std::vector<std::string> items;
    if (voice.gender == "f") items.emplace_back("женский");
    if (voice.gender == "m") items.emplace_back("мужской");
    if (voice.hint) items.push_back(*voice.hint);
    if (items.empty()) return std::nullopt;
    std::string joined = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) joined += ", " + items[i];
    return joined;
}

std::string ClassicSpeakRules::spoken(const ClassicSpeakVoice& voice, bool chosen) {
    std::string label = voice.name;
    if (auto h = hint(voice)) label += ", " + *h;
    if (chosen) label += ", выбран";
    return label;
}

std::vector<std::string> ClassicSpeakRules::attribution(const std::vector<std::string>& server) {
    std::vector<std::string> lines = server;
    std::string joined;
    for (std::size_t i = 0; i < server.size(); ++i) {
        // The newline keeps the end of one credit and the start of the next from running together
        // into a match that neither line contains.
        if (i > 0) joined += "\n";
        joined += server[i];
    }
    joined = lower(joined);
    // The comparison ignores case and accepts a built-in credit anywhere inside the server's text,
    // so a longer server line that includes it prevents a duplicate. With an empty server list,
    // each non-empty built-in line is added.
    for (std::string_view line : ClassicSpeaking::attribution) {
        if (joined.find(lower(std::string(line))) == std::string::npos) lines.emplace_back(line);
    }
    return lines;
}

std::string ClassicSpeakCopy::truncated(long long n) {
    // Adding the modulus and reducing again keeps the remainder in 0..99 even for a negative n: -1
    // gives -1, then 99.
    const long long hundreds = ((n % 100) + 100) % 100;
    const long long tens = ((n % 10) + 10) % 10;
    const char* noun = "знаков";
    // Russian plural choice: 11 to 14 keep "знаков" whatever their last digit. So 21 gives "знак",
    // 1003 gives "знака", while 12 and 5000 give "знаков".
    if (hundreds < 11 || hundreds > 14) {
        if (tens == 1) {
            noun = "знак";
        } else if (tens >= 2 && tens <= 4) {
            noun = "знака";
        }
    }
    return "Озвучим только начало сообщения. Лимит сервера — " + std::to_string(n) + " " + noun + ".";
}

std::string ClassicSpeakCopy::partial(long long done, long long total, const std::string& text) {
    return "Озвучено " + std::to_string(done) + " из " + std::to_string(total) + " частей: " + text;
}

std::string ClassicSpeakCopy::problem(const std::exception_ptr& error) {
    try {
        // A null pointer throws nothing and falls through to the general "broken" text, as do
        // exceptions of other types.
        if (error) std::rethrow_exception(error);
    } catch (const ClassicSpeakProblem& problem) {
        return problem.text();
    } catch (const std::system_error& failure) {
        // An aborted asio operation is reported as a cancellation. Other system errors leave this
        // handler without returning and reach the general text below.
        if (failure.code() == asio::error::operation_aborted) return problemText(ClassicSpeakProblem::Reason::cancelled);
    } catch (...) {
    }
    return problemText(ClassicSpeakProblem::Reason::broken);
}

namespace voice {

// The clock and the picture decoder get defaults when unset; the other callbacks are taken as
// given. self_ is a shared cell holding this desk's address, which the arbiter's stop actions
// reach through a weak pointer.
ClassicSpeakDesk::ClassicSpeakDesk(Setup setup, QObject* parent)
    : QObject(parent),
      audio_(std::move(setup.audio)),
      choice_(std::move(setup.choice)),
      fetch_(std::move(setup.fetch)),
      makeSound_(std::move(setup.makeSound)),
      now_(setup.now ? std::move(setup.now) : Clock([] { return std::chrono::system_clock::now(); })),
      fetchFace_(std::move(setup.fetchFace)),
      decodeFace_(setup.decodeFace ? std::move(setup.decodeFace)
                                   : std::function<QImage(const Bytes&)>([](const Bytes& data) {
                                         const QByteArray bytes(reinterpret_cast<const char*>(data.data()),
                                                                static_cast<qsizetype>(data.size()));
                                         return ChatAttachmentMedia::image(bytes, faceSide, false);
                                     })),
      self_(std::make_shared<ClassicSpeakDesk*>(this)) {
    if (choice_.load) {
        std::optional<std::string> saved = choice_.load();
        // A stored identifier that fails the voice rule is ignored, so the desk starts with no
        // chosen voice. The stored value itself is left as it is.
        if (saved && ClassicSpeaking::validVoice(*saved)) chosen_ = std::move(saved);
    }
}

// The shared cell is nulled first, so a stop action the arbiter still holds finds no desk to call,
// even while the rest of the teardown runs. The work is then cancelled and the audio zeroed
// without going through finish(), which would emit change signals from an object being destroyed.
ClassicSpeakDesk::~ClassicSpeakDesk() {
    *self_ = nullptr;
    if (limitWork_) limitWork_->cancel();
    if (ahead_) ahead_->cancel();
    if (sampleWork_) sampleWork_->cancel();
    wipe(ready_);
    if (sound_) sound_->stop();
    // The hold is given back only while speaking is still the current use; otherwise another use
    // has taken over and must not be ended here.
    if (holdsSound_ && audio_->current == ClassicAudioUse::Use::speaking) audio_->end(ClassicAudioUse::Use::speaking);
    Secret::wipe(heard_);
}

// Chats.

void ClassicSpeakDesk::openChat(const std::string& peer) {
    // Reopening the chat that is being read leaves the reading running; opening another one ends
    // it. The message line follows the same rule through its own peer, because it can outlive the
    // key.
    if (key_ && key_->peer != peer) finish();
    if (messagePeer_ != peer) setMessage(std::nullopt, messagePeer_);
}

void ClassicSpeakDesk::leaveChat(const std::string& peer) {
    if (key_ && key_->peer == peer) finish();
    if (messagePeer_ == peer) setMessage(std::nullopt, messagePeer_);
}

// A request.

std::shared_ptr<ClassicTask> ClassicSpeakDesk::request(ClassicSpeakKey key, std::string text, Limit limit,
                                                       IsCurrent isCurrent, Send send) {
    // Ends the previous request before the new key is set. finish() also advances generation_, so
    // the value captured below belongs to this request alone and late answers to the earlier one
    // no longer match.
    finish();
    setMessage(std::nullopt, messagePeer_);
    setKey(key);
    const std::uint64_t g = generation_;
    QPointer<ClassicSpeakDesk> weak(this);
    limitWork_ = ClassicTask::spawn([weak, g, key, text = std::move(text), limit = std::move(limit),
                                     isCurrent = std::move(isCurrent),
                                     send = std::move(send)]() -> asio::awaitable<void> {
        std::optional<std::int64_t> most;
        std::exception_ptr failure;
        try {
            auto asking = limit();
            most = co_await std::move(asking);
        } catch (...) {
            // The failure is kept instead of being handled here, so that success and failure both
            // pass the generation check first. An outdated request therefore cannot put its error
            // into the current chat.
            failure = std::current_exception();
        }
        if (!weak || weak->generation_ != g) co_return;
        ClassicSpeakDesk& desk = *weak;
        // The handle belongs to the task now running; dropping it leaves a later finish() nothing
        // to cancel here.
        desk.limitWork_.reset();
        try {
            if (failure) std::rethrow_exception(failure);
            // No limit from the server counts as speech being unavailable; the text is not sent
            // without a known limit.
            if (!most) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::unavailable);
            const ClassicAudioUse& audio = *desk.audio_;
            // Tested after the wait, so it reflects the audio state at this moment. This only
            // refuses early: the audio is not claimed until sample() or start() calls begin().
            if (audio.inCall || audio.current == ClassicAudioUse::Use::trial ||
                audio.current == ClassicAudioUse::Use::recording || audio.current == ClassicAudioUse::Use::dictation) {
                throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::busy);
            }
            ClassicSpeaking::ClippedText clipped = ClassicSpeaking::clippedMessage(text, *most);
            std::optional<std::string> notice;
            if (clipped.truncated) notice = ClassicSpeakCopy::truncated(*most);
            // Stored before the phase change because the notice property reads pending_ and is
            // refreshed by phaseChanged.
            desk.pending_ = Pending{std::move(clipped.text), std::move(notice), isCurrent, send};
            desk.setPhase(Phase::asking);
            desk.loadVoices(true);
        } catch (...) {
            // Uses the captured key for the message, since key_ is cleared here and could no
            // longer name the chat.
            desk.setKey(std::nullopt);
            desk.setMessage(ClassicSpeakCopy::problem(std::current_exception()), key.peer);
        }
    });
    return limitWork_;
}

// The voice list and the pictures.

void ClassicSpeakDesk::loadVoices(bool force) {
    // One fetch runs at a time. A call made meanwhile is dropped, even with force set, and its
    // caller sees the result of the running fetch through the signals.
    if (fetching_ || !fetch_) return;
    bool quiet = false;
    if (list_.kind == ListState::Kind::loaded && loadedAt_) {
        // The list counts as old from exactly 24 hours. At 23 hours an unforced call does nothing
        // and a forced one refreshes quietly; at 24 hours both show the loading state and fetch
        // again.
        const bool old = now_() - *loadedAt_ >= listAge;
        if (!old) {
            if (!force) return;
            quiet = true;
        }
    }
    fetching_ = true;
    // A quiet refresh keeps the loaded state, so usableVoice() goes on working while the answer is
    // awaited, and a failed refresh leaves the old list in place.
    if (!quiet) setList({ListState::Kind::loading, {}});
    QPointer<ClassicSpeakDesk> weak(this);
    auto fetch = fetch_;
    static_cast<void>(ClassicTask::spawn([weak, fetch, quiet]() -> asio::awaitable<void> {
        std::optional<ClassicSpeakVoices> answer;
        std::string failed = noListText;
        try {
            auto fetching = fetch();
            answer = co_await std::move(fetching);
        } catch (const ClassicSpeakProblem& problem) {
            failed = problem.text();
        } catch (...) {
        }
        if (!weak) co_return;
        ClassicSpeakDesk& desk = *weak;
        // Cleared on success and failure alike; left set, it would block every later load.
        desk.fetching_ = false;
        if (answer) {
            // The voices are replaced before the state becomes loaded, so listeners to listChanged
            // already see the new ones. After a quiet refresh the state does not change and only
            // voicesChanged announces the update.
            desk.voices_ = std::move(answer->voices);
            desk.attribution_ = std::move(answer->attribution);
            desk.loadedAt_ = desk.now_();
            Q_EMIT desk.voicesChanged();
            desk.setList({ListState::Kind::loaded, {}});
            desk.loadFaces();
        } else if (!quiet) {
            desk.setList({ListState::Kind::failed, failed});
        }
    }));
}

void ClassicSpeakDesk::loadFaces() {
    std::vector<std::string> paths;
    for (const ClassicSpeakVoice& voice : voices_) {
        if (!voice.avatar || !ClassicSpeaking::validAvatarPath(*voice.avatar)) continue;
        // insert() reports whether the path is new, so voices sharing a picture cause one
        // download, and a reloaded list does not ask again. The path stays marked even if its
        // download fails.
        if (!facesAsked_.insert(*voice.avatar).second) continue;
        paths.push_back(*voice.avatar);
    }
    if (paths.empty() || !fetchFace_) return;
    QPointer<ClassicSpeakDesk> weak(this);
    auto fetchFace = fetchFace_;
    auto decode = decodeFace_;
    static_cast<void>(ClassicTask::spawn([weak, fetchFace, decode, paths]() -> asio::awaitable<void> {
        // The pictures are fetched one at a time and published as each arrives. A failed download
        // or an undecodable picture skips only that path.
        for (const std::string& path : paths) {
            if (!weak) co_return;
            Bytes data;
            bool got = true;
            try {
                auto fetching = fetchFace(path);
                data = co_await std::move(fetching);
            } catch (...) {
                got = false;
            }
            // The desk may have gone during the wait, so the pointer is checked again before the
            // picture is stored.
            if (!weak) co_return;
            if (!got) continue;
            QImage image = decode(data);
            if (image.isNull()) continue;
            weak->faces_[path] = std::move(image);
            Q_EMIT weak->facesChanged();
        }
    }));
}

// The sample.

void ClassicSpeakDesk::sample(const std::string& voice) {
    // A sample is possible only while a request waits for its voice, because the greeting is sent
    // through that request's own callback.
    if (phase_ != Phase::asking || !pending_ || !key_) return;
    auto found = std::find_if(voices_.begin(), voices_.end(), [&](const ClassicSpeakVoice& v) { return v.id == voice; });
    if (found == voices_.end()) return;
    // Ends an earlier sample and releases its hold before a new one is asked for.
    stopSample();
    std::weak_ptr<ClassicSpeakDesk*> self = self_;
    const bool granted = audio_->begin(ClassicAudioUse::Use::speaking, [self](ClassicAudioUse::Cause) {
        // The arbiter may run this after the desk is destroyed: the weak pointer then no longer
        // locks, or the cell holds null. The sample is stopped before the action returns, so no
        // task is handed back.
        if (auto held = self.lock(); held && *held) (*held)->stopSample();
        return std::shared_ptr<ClassicTask>();
    });
    if (!granted) {
        setMessage(problemText(ClassicSpeakProblem::Reason::busy), key_->peer);
        return;
    }
    holdsSound_ = true;
    setConsented(true);
    // Taken after the old sample has ended, so answers and end callbacks from earlier samples
    // carry a smaller number and are ignored.
    const std::uint64_t g = ++sampleGeneration_;
    setSampling(voice, false);
    // Built now, because found points into voices_, which a list refresh can replace while the
    // greeting is being fetched.
    std::string text = "Здравствуйте! Меня зовут " + found->name + ".";
    QPointer<ClassicSpeakDesk> weak(this);
    sampleWork_ = ClassicTask::spawn(
        [weak, g, send = pending_->send, text = std::move(text), voice]() -> asio::awaitable<void> {
            Bytes audio;
            std::exception_ptr failure;
            try {
                auto sending = send(text, voice);
                audio = co_await std::move(sending);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!weak || weak->sampleGeneration_ != g) {
                // The sample was stopped or replaced during the wait, so its audio is zeroed
                // instead of played.
                Secret::wipe(audio);
                co_return;
            }
            if (failure) {
                weak->stopSample();
                if (weak->key_) weak->setMessage(ClassicSpeakCopy::problem(failure), weak->key_->peer);
                co_return;
            }
            weak->playSample(g, std::move(audio));
        });
}

// Keeps the bytes in heard_ and gives the player a separate copy, so stopSound() can zero the
// desk's copy without touching memory the player uses.
void ClassicSpeakDesk::playSample(std::uint64_t g, Bytes audio) {
    Secret::wipe(heard_);
    heard_ = std::move(audio);
    if (!key_) {
        stopSample();
        return;
    }
    sound_ = makeSound_();
    QPointer<ClassicSpeakDesk> weak(this);
    const bool playing = sound_->play(Secret(heard_), [weak, g] {
        // The counter check keeps a late end signal from stopping a newer sample.
        if (weak && weak->sampleGeneration_ == g) weak->stopSample();
    });
    if (playing) {
        setSampling(sampling_, true);
        return;
    }
    const std::string peer = key_->peer;
    stopSample();
    setMessage(unplayableText, peer);
}

void ClassicSpeakDesk::stopSample() {
    // Without this check a call with no sample running would go on to stopSound() and cut off a
    // reading, which uses the same player.
    if (!sampling_) return;
    ++sampleGeneration_;
    // The member is emptied before the cancel, so anything the cancel triggers finds no task left
    // to cancel again.
    if (sampleWork_) std::exchange(sampleWork_, nullptr)->cancel();
    setSampling(std::nullopt, false);
    stopSound();
}

// Reading.

void ClassicSpeakDesk::start(const std::string& voice) {
    if (!pending_ || !key_) return;
    std::weak_ptr<ClassicSpeakDesk*> self = self_;
    const bool granted = audio_->begin(ClassicAudioUse::Use::speaking, [self](ClassicAudioUse::Cause) {
        if (auto held = self.lock(); held && *held) (*held)->finish();
        return std::shared_ptr<ClassicTask>();
    });
    if (!granted) {
        // Copied first because finish() clears key_, and the message still has to name the chat.
        const std::string peer = key_->peer;
        finish();
        setMessage(problemText(ClassicSpeakProblem::Reason::busy), peer);
        return;
    }
    holdsSound_ = true;
    setConsented(true);
    // A new generation for the reading itself; results still tied to the request phase stop
    // matching.
    const std::uint64_t g = ++generation_;
    // Moving the request out also takes its notice away, and a later sample() is refused because
    // pending_ is empty.
    Pending pending = std::move(*pending_);
    pending_.reset();
    partTexts_ = ClassicSpeaking::parts(pending.text);
    // The parts now hold the text, so the undivided copy is zeroed. The parts are zeroed in
    // finish().
    Secret::wipe(pending.text);
    partSend_ = pending.send;
    partVoice_ = voice;
    playingIndex_ = -1;
    if (partTexts_.empty()) {
        finish();
        return;
    }
    setPhase(Phase::preparing);
    // Only the first part gets the check that the message is still current; the later ones are
    // requested with a null check.
    fetchPart(0, g, pending.isCurrent);
}

void ClassicSpeakDesk::fetchPart(std::size_t i, std::uint64_t g, IsCurrent isCurrent) {
    if (!partSend_ || i >= partTexts_.size()) return;
    QPointer<ClassicSpeakDesk> weak(this);
    // The coroutine takes its own copies of the text, voice and callback, because finish() clears
    // those members and may run during the wait.
    ahead_ = ClassicTask::spawn([weak, g, i, isCurrent = std::move(isCurrent), send = partSend_,
                                 text = partTexts_[i], voice = partVoice_]() -> asio::awaitable<void> {
        Bytes audio;
        std::exception_ptr failure;
        try {
            if (isCurrent) {
                auto asking = isCurrent();
                const bool current = co_await std::move(asking);
                // The message is no longer current, so its text is never sent. The reading ends
                // with a notice, unless it has already been replaced.
                if (!current) {
                    if (weak && weak->generation_ == g && weak->key_) weak->fail(notCurrentText);
                    co_return;
                }
            }
            auto sending = send(text, voice);
            audio = co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!weak || weak->generation_ != g) {
            Secret::wipe(audio);
            co_return;
        }
        if (failure) {
            weak->partFailed(i, failure);
            co_return;
        }
        // Must come before playPart(), which can start the next fetch and store its handle in
        // ahead_; a later reset would drop that new handle.
        weak->ahead_.reset();
        // A live player means the previous part is still sounding, so this one waits in ready_.
        // Without one there is a gap to fill and the part plays at once. For example, part 1
        // arriving during part 0 is parked, while part 2 arriving after part 1 has ended starts
        // immediately.
        if (weak->sound_) {
            weak->ready_ = std::move(audio);
        } else {
            weak->playPart(i, g, std::move(audio));
        }
    });
}

void ClassicSpeakDesk::playPart(std::size_t i, std::uint64_t g, Bytes audio) {
    if (!key_) {
        Secret::wipe(audio);
        finish();
        return;
    }
    Secret::wipe(heard_);
    heard_ = std::move(audio);
    sound_ = makeSound_();
    // Set before play() so that the end callback of this part matches the index partEnded()
    // compares against.
    playingIndex_ = static_cast<int>(i);
    QPointer<ClassicSpeakDesk> weak(this);
    const bool playing = sound_->play(Secret(heard_), [weak, i, g] {
        if (weak) weak->partEnded(i, g);
    });
    if (!playing) {
        fail(unplayableText);
        return;
    }
    setPhase(Phase::playing);
    // The next fetch starts only once this part plays, which limits the lead to one part and the
    // single ready_ slot to one use at a time.
    if (i + 1 < partTexts_.size()) fetchPart(i + 1, g, nullptr);
}

void ClassicSpeakDesk::partEnded(std::size_t i, std::uint64_t g) {
    // Ignores an end signal from a finished reading or from a part that is no longer the one
    // playing.
    if (g != generation_ || static_cast<int>(i) != playingIndex_) return;
    // Emptying sound_ matters beyond stopping the player: fetchPart() reads a null sound_ as
    // permission to play an arriving part directly.
    if (sound_) std::exchange(sound_, nullptr)->stop();
    Secret::wipe(heard_);
    heard_.clear();
    // The next part failed while this one was sounding. The error was held back so the listener
    // could hear this part to its end.
    if (failure_) {
        // finish() clears failure_, so the text is taken out first.
        const std::string text = std::move(*failure_);
        fail(text);
        return;
    }
    if (i + 1 < partTexts_.size()) {
        if (ready_) {
            Bytes next = std::move(*ready_);
            ready_.reset();
            playPart(i + 1, g, std::move(next));
        } else {
            // The next part is still on its way; fetchPart() will play it on arrival. The hold on
            // the audio is kept through the gap.
            setPhase(Phase::preparing);
        }
        return;
    }
    finish();
}

// The index equals the number of parts before the failed one: a failure at index 2 of 5 reads
// "Озвучено 2 из 5 частей" followed by the reason. A text of a single part shows the reason alone.
void ClassicSpeakDesk::partFailed(std::size_t i, const std::exception_ptr& error) {
    ahead_.reset();
    std::string text = ClassicSpeakCopy::problem(error);
    if (partTexts_.size() > 1) {
        text = ClassicSpeakCopy::partial(static_cast<long long>(i), static_cast<long long>(partTexts_.size()), text);
    }
    if (sound_) {
        failure_ = std::move(text);
        return;
    }
    fail(text);
}

// Finishes the reading and shows `text` in the chat it belonged to.
void ClassicSpeakDesk::fail(const std::string& text) {
    // The peer is copied before finish() clears the key. Without a key there is no chat to
    // address, and no message is set.
    const std::optional<std::string> peer = key_ ? std::optional<std::string>(key_->peer) : std::nullopt;
    finish();
    if (peer) setMessage(text, peer);
}

// Returns the reading to idle and may be called at any time: on an idle desk the setters emit
// nothing, though generation_ still advances. It leaves the message line alone, so callers set
// theirs afterwards, and it keeps consent, the voice list and the chosen voice.
void ClassicSpeakDesk::finish() {
    ++generation_;
    if (limitWork_) std::exchange(limitWork_, nullptr)->cancel();
    if (ahead_) std::exchange(ahead_, nullptr)->cancel();
    wipe(ready_);
    failure_.reset();
    for (std::string& part : partTexts_) Secret::wipe(part);
    partTexts_.clear();
    partSend_ = nullptr;
    playingIndex_ = -1;
    if (pending_) Secret::wipe(pending_->text);
    pending_.reset();
    // stopSample() includes stopSound() but does nothing when no sample is active, so a reading's
    // player needs the other branch.
    if (sampling_) {
        stopSample();
    } else {
        stopSound();
    }
    setPhase(Phase::idle);
    setKey(std::nullopt);
}

void ClassicSpeakDesk::stopSound() {
    if (sound_) std::exchange(sound_, nullptr)->stop();
    if (holdsSound_) {
        // Cleared before end() is called, so a nested call does not release the hold twice.
        holdsSound_ = false;
        if (audio_->current == ClassicAudioUse::Use::speaking) audio_->end(ClassicAudioUse::Use::speaking);
    }
    Secret::wipe(heard_);
    heard_.clear();
}

// The voice list, the pictures and the chosen voice survive the close; consent goes unless the
// caller keeps it.
void ClassicSpeakDesk::accountClosed(bool keepConsent) {
    finish();
    clearMessage();
    if (!keepConsent) withdrawConsent();
}

// Checks only the form of the identifier, not whether the list contains it; usableVoice() does
// that when the choice is needed.
void ClassicSpeakDesk::choose(const std::string& voice) {
    if (!ClassicSpeaking::validVoice(voice)) return;
    setChosen(voice);
    if (choice_.save) choice_.save(voice);
}

// Derived values.

std::optional<std::string> ClassicSpeakDesk::usableVoice() const {
    // While the list is loading or has failed the answer is nullopt, even if voices_ still holds
    // an earlier list.
    if (!chosen_ || list_.kind != ListState::Kind::loaded) return std::nullopt;
    for (const ClassicSpeakVoice& voice : voices_) {
        if (voice.id == *chosen_) return chosen_;
    }
    return std::nullopt;
}

// Unlike usableVoice(), this ignores the list state, so a name can still be found in the earlier
// voices during a reload.
std::optional<std::string> ClassicSpeakDesk::name(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    for (const ClassicSpeakVoice& voice : voices_) {
        if (voice.id == *id) return voice.name;
    }
    return std::nullopt;
}

bool ClassicSpeakDesk::shows(const std::string& peer) const {
    return phase_ != Phase::idle && key_ && key_->peer == peer;
}

std::optional<std::string> ClassicSpeakDesk::notice() const {
    // The notice exists only while a request waits for its voice, since start() and finish() both
    // empty pending_.
    if (!pending_) return std::nullopt;
    return pending_->notice;
}

// Published state.

void ClassicSpeakDesk::setMessage(std::optional<std::string> message, std::optional<std::string> peer) {
    // Text and peer are compared together because one signal serves both properties; the same text
    // moved to another chat still counts as a change.
    if (message_ == message && messagePeer_ == peer) return;
    message_ = std::move(message);
    messagePeer_ = std::move(peer);
    Q_EMIT messageChanged();
}

void ClassicSpeakDesk::setMessageText(const QString& text) {
    // An empty string from QML clears the message, and the peer is kept.
    setMessage(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()), messagePeer_);
}

void ClassicSpeakDesk::setPhase(Phase phase) {
    if (phase_ == phase) {
        // The pending notice may have changed with the request.
        if (phase == Phase::asking) Q_EMIT phaseChanged();
        return;
    }
    phase_ = phase;
    Q_EMIT phaseChanged();
}

void ClassicSpeakDesk::setKey(std::optional<ClassicSpeakKey> key) {
    if (key_ == key) return;
    key_ = std::move(key);
    Q_EMIT keyChanged();
}

void ClassicSpeakDesk::setList(ListState list) {
    if (list_ == list) return;
    list_ = std::move(list);
    Q_EMIT listChanged();
}

void ClassicSpeakDesk::setSampling(std::optional<std::string> sampling, bool playing) {
    if (sampling_ == sampling && samplePlaying_ == playing) return;
    sampling_ = std::move(sampling);
    samplePlaying_ = playing;
    Q_EMIT samplingChanged();
}

void ClassicSpeakDesk::setConsented(bool consented) {
    if (consented_ == consented) return;
    consented_ = consented;
    Q_EMIT consentedChanged();
}

void ClassicSpeakDesk::setChosen(std::optional<std::string> chosen) {
    if (chosen_ == chosen) return;
    chosen_ = std::move(chosen);
    Q_EMIT chosenChanged();
}

QString ClassicSpeakDesk::phaseName() const {
    switch (phase_) {
    case Phase::idle: return QStringLiteral("idle");
    case Phase::asking: return QStringLiteral("asking");
    case Phase::preparing: return QStringLiteral("preparing");
    case Phase::playing: return QStringLiteral("playing");
    }
    return QStringLiteral("idle");
}

QString ClassicSpeakDesk::listName() const {
    switch (list_.kind) {
    case ListState::Kind::failed: return QStringLiteral("failed");
    case ListState::Kind::idle: return QStringLiteral("idle");
    case ListState::Kind::loading: return QStringLiteral("loading");
    case ListState::Kind::loaded: return QStringLiteral("loaded");
    }
    return QStringLiteral("idle");
}

QString ClassicSpeakDesk::noticeText() const {
    std::optional<std::string> n = notice();
    return n ? QString::fromStdString(*n) : QString();
}

}  // namespace voice
}  // namespace qel
