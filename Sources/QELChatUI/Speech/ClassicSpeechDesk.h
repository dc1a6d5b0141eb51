#pragma once

// Dictation and the text of received voice notes: records the user's voice
// for the composer of the open chat, sends it for recognition and hands
// the text over as a delivery; sends a voice note's body for recognition
// and keeps the answer per chat and message for the row under the note.
// Nothing is stored: consent, states and texts live in memory, and every
// recorded piece, WAV and body is wiped once its request is over (each
// request gets its own copy, which it wipes itself). Late results drop
// themselves by the dictation generation or the run's identifier.
// Main thread only.
//
// The client model's face of the same name (Desks/) is the narrow part the
// model closes with the account; this object lives in qel::voice so both
// names can stand side by side.

#include "QELChatUI/Audio/ClassicAudioUse.h"
#include "QELChatUI/Desks/ClassicDeskInterfaces.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELClassicAccount/Audio/ClassicNoteRecording.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// A voice note of a chat.
struct ClassicSpeechKey {
    std::string peer;
    Bytes id;
    friend bool operator==(const ClassicSpeechKey&, const ClassicSpeechKey&) = default;
    friend auto operator<=>(const ClassicSpeechKey&, const ClassicSpeechKey&) = default;
};

// The text state of one voice note.
struct ClassicVoiceTextState {
    enum class Kind { text, failed, running };
    Kind kind = Kind::running;
    // The recognised text (text) or the message to show (failed).
    std::string value;

    static ClassicVoiceTextState text(std::string t) { return {Kind::text, std::move(t)}; }
    static ClassicVoiceTextState failed(std::string m) { return {Kind::failed, std::move(m)}; }
    static ClassicVoiceTextState running() { return {Kind::running, {}}; }
    friend bool operator==(const ClassicVoiceTextState&, const ClassicVoiceTextState&) = default;
};

// A recognised dictation waiting for the composer.
struct ClassicDictationDelivery {
    std::uint64_t serial = 0;
    std::string peer;
    std::string text;
    friend bool operator==(const ClassicDictationDelivery&, const ClassicDictationDelivery&) = default;
};

// Whether a recording has started to go out to the speech host; written
// from any thread.
class ClassicSpeechHeard {
public:
    void set() {
        std::lock_guard guard(lock_);
        value_ = true;
    }
    bool value() const {
        std::lock_guard guard(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    bool value_ = false;
};

namespace ClassicSpeechRules {
// The draft with a dictated piece joined on: one space between them unless
// the draft is empty or ends in white space; nothing trimmed or cut.
std::string appended(const std::string& draft, const std::string& piece);
}  // namespace ClassicSpeechRules

namespace ClassicSpeechCopy {
// The user text of a recognition failure.
std::string problem(const std::exception_ptr& error);
}  // namespace ClassicSpeechCopy

namespace voice {

class ClassicSpeechDesk final : public QObject, public qel::ClassicSpeechDesk {
    Q_OBJECT
    QML_NAMED_ELEMENT(ClassicSpeechDesk)
    QML_UNCREATABLE("owned by the client model")
    Q_PROPERTY(QString dictation READ dictationName NOTIFY dictationChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(QString message READ messageText WRITE setMessageText NOTIFY messageChanged)
    Q_PROPERTY(QString consentPeer READ consentPeerText NOTIFY consentPeerChanged)
    Q_PROPERTY(QString dictationPeer READ dictationPeerText NOTIFY dictationPeerChanged)

public:
    enum class Dictation { idle, starting, recording, sending };

    using MakeRecorder = std::function<std::shared_ptr<ClassicNoteRecording>()>;
    using Allowed = std::function<asio::awaitable<bool>()>;
    // Sends a WAV or voice-note body (the callee's own copy, which it wipes)
    // and returns the text; `sound` runs once the audio starts to go out.
    using Transcribe = std::function<asio::awaitable<std::string>(Secret body, std::function<void()> sound)>;
    // The body of a voice note to send.
    using Prepare = std::function<asio::awaitable<Bytes>()>;

    static constexpr std::int64_t limitFrames = 4800000;
    static constexpr std::size_t smallestBytes = 16000;

    ClassicSpeechDesk(std::shared_ptr<ClassicAudioUse> audio, ClassicNoteMicrophone microphone,
                      MakeRecorder makeRecorder, QObject* parent = nullptr);
    ~ClassicSpeechDesk() override;

    // Dictation.
    void startDictation(const std::string& peer, Allowed allowed, Transcribe transcribe);
    void finishDictation(std::optional<std::string> note);
    void cancelDictation();
    void askConsent(const std::string& peer, std::function<void()> start);
    // The prompt's buttons: "Продолжить" runs the kept start.
    void proceedConsent();
    void dismissConsent();

    // Voice-note texts.
    void startText(const ClassicSpeechKey& key, Prepare prepare, Transcribe transcribe);
    void cancelText(const ClassicSpeechKey& key);
    void forget(const ClassicSpeechKey& key);
    // Sets a note's state directly (the row's unavailability text).
    void setText(const ClassicSpeechKey& key, ClassicVoiceTextState state);
    std::vector<Bytes> records(const std::string& peer) const;

    void openChat(const std::string& peer);
    void leaveChat(const std::string& peer);
    std::shared_ptr<ClassicTask> accountClosed(bool keepConsent) override;

    const std::map<ClassicSpeechKey, ClassicVoiceTextState>& texts() const { return texts_; }
    std::optional<ClassicVoiceTextState> text(const ClassicSpeechKey& key) const;
    Dictation dictation() const { return dictation_; }
    double seconds() const { return seconds_; }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    const std::optional<ClassicDictationDelivery>& delivery() const { return delivery_; }
    const std::optional<std::string>& consentPeer() const { return consentPeer_; }
    const std::optional<std::string>& dictationPeer() const { return dictationPeer_; }
    void setDictationPeer(std::optional<std::string> peer);
    bool dictationConsented() const { return dictationConsented_; }
    void setDictationConsented(bool consented) { dictationConsented_ = consented; }
    bool hasConsentStart() const { return static_cast<bool>(consentStart_); }
    const std::optional<std::string>& watchedPeer() const { return watchedPeer_; }
    void setWatchedPeer(std::optional<std::string> peer) { watchedPeer_ = std::move(peer); }
    std::uint64_t serial() const { return serial_; }
    std::uint64_t taken() const { return taken_; }
    void setTaken(std::uint64_t serial) { taken_ = serial; }
    std::uint64_t generation() const { return generation_; }
    bool holdsSound() const { return holdsSound_; }
    const std::shared_ptr<ClassicTask>& work() const { return work_; }

    QString dictationName() const;
    QString messageText() const { return message_ ? QString::fromStdString(*message_) : QString(); }
    void setMessageText(const QString& text);
    QString consentPeerText() const { return consentPeer_ ? QString::fromStdString(*consentPeer_) : QString(); }
    QString dictationPeerText() const {
        return dictationPeer_ ? QString::fromStdString(*dictationPeer_) : QString();
    }
    // The QML close of the notice row.
    Q_INVOKABLE void closeMessage() { setMessage(std::nullopt); }

Q_SIGNALS:
    void textsChanged();
    void dictationChanged();
    void secondsChanged();
    void messageChanged();
    void deliveryChanged();
    void consentPeerChanged();
    void dictationPeerChanged();

private:
    struct Run {
        std::uint64_t id = 0;
        std::shared_ptr<ClassicTask> task;
        std::shared_ptr<ClassicSpeechHeard> heard;
    };

    asio::awaitable<void> open(std::uint64_t g, Allowed allowed);
    void ended(ClassicNoteRecording::End end, std::uint64_t g);
    void finished(std::uint64_t g, std::optional<std::string> text, std::optional<std::string> problem,
                  std::optional<std::string> peer);
    std::shared_ptr<ClassicTask> discard();
    void releaseSound();
    void drop(const ClassicSpeechKey& key);
    void setDictation(Dictation dictation);
    void setSeconds(double seconds);
    void setConsentPeer(std::optional<std::string> peer);
    void setDelivery(std::optional<ClassicDictationDelivery> delivery);

    const std::shared_ptr<ClassicAudioUse> audio_;
    const ClassicNoteMicrophone microphone_;
    const MakeRecorder makeRecorder_;

    std::map<ClassicSpeechKey, ClassicVoiceTextState> texts_;
    Dictation dictation_ = Dictation::idle;
    double seconds_ = 0;
    std::optional<std::string> message_;
    std::optional<ClassicDictationDelivery> delivery_;
    std::optional<std::string> consentPeer_;

    std::optional<std::string> dictationPeer_;
    bool dictationConsented_ = false;
    std::function<void()> consentStart_;
    std::optional<std::string> watchedPeer_;
    std::shared_ptr<ClassicSpeechHeard> heard_;
    std::map<ClassicSpeechKey, Run> runs_;
    std::uint64_t nextRun_ = 0;
    std::shared_ptr<ClassicNoteRecording> recorder_;
    // Whether recorder_'s recording failed by itself; taken out with it.
    ClassicNoteFailed failed_;
    bool holdsSound_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<ClassicTask> work_;
    std::uint64_t serial_ = 0;
    std::uint64_t taken_ = 0;
    Transcribe send_;
    // Lets the arbiter's stop action find out that the desk is gone.
    std::shared_ptr<ClassicSpeechDesk*> self_;
};

}  // namespace voice
}  // namespace qel
