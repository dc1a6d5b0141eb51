#pragma once

// Reading a message aloud: checks that reading is offered and the audio is
// free, clips the text to the server's limit, waits for a voice, then
// fetches the parts one after another (at most one ahead of the one
// playing) and plays them back to back. It also keeps the server's voice
// list with the voices' pictures, plays a greeting as a sample of a voice
// and remembers the chosen voice. Every refusal is one line in `message`
// for the chat it belongs to. Late results drop themselves by `generation`
// (reading) and `sampleGeneration` (sample); spoken audio is zeroed once it
// is no longer needed, and each player gets its own copy. Main thread only.
//
// The client model's face of the same name (Desks/) is what the model
// closes with the account; this object lives in qel::voice beside it.

#include "QELChatUI/Audio/ClassicAudioUse.h"
#include "QELChatUI/Desks/ClassicDeskInterfaces.h"
#include "QELClassicAccount/Speech/ClassicSpeakVoices.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel {

// A message of a chat.
struct ClassicSpeakKey {
    std::string peer;
    Bytes id;
    friend bool operator==(const ClassicSpeakKey&, const ClassicSpeakKey&) = default;
};

// Load and save of the chosen voice.
struct ClassicSpeakChoice {
    std::function<std::optional<std::string>()> load;
    std::function<void(const std::optional<std::string>&)> save;

    static constexpr const char* key = "qel.tts.voice";
    // The app's settings file, under `key`; none removes the key.
    static ClassicSpeakChoice standard();
};

// One sound played out.
class ClassicSpeakSound {
public:
    virtual ~ClassicSpeakSound() = default;
    // Plays `audio` (the player's own copy) and runs `ended` on the main
    // thread once it has stopped by itself; false when it could not start.
    virtual bool play(Secret audio, std::function<void()> ended) = 0;
    virtual void stop() = 0;
};

namespace ClassicSpeakRules {
// Whether a message of this kind and text may be read aloud.
bool offers(const std::optional<std::string>& kind, const std::optional<std::string>& text);
// "женский" / "мужской" and the voice's own hint, joined with ", ".
std::optional<std::string> hint(const ClassicSpeakVoice& voice);
// The spoken label of a voice card.
std::string spoken(const ClassicSpeakVoice& voice, bool chosen);
// The server's credit lines, then each built-in one they do not mention.
std::vector<std::string> attribution(const std::vector<std::string>& server);
}  // namespace ClassicSpeakRules

namespace ClassicSpeakCopy {
// The notice of a text cut at the server's limit of `n` characters.
std::string truncated(long long n);
std::string partial(long long done, long long total, const std::string& text);
std::string problem(const std::exception_ptr& error);
}  // namespace ClassicSpeakCopy

namespace voice {

class ClassicSpeakDesk final : public QObject, public qel::ClassicSpeakDesk {
    Q_OBJECT
    QML_NAMED_ELEMENT(ClassicSpeakDesk)
    QML_UNCREATABLE("owned by the client model")
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString message READ messageText WRITE setMessageText NOTIFY messageChanged)
    Q_PROPERTY(QString messagePeer READ messagePeerText NOTIFY messageChanged)
    Q_PROPERTY(QString list READ listName NOTIFY listChanged)
    Q_PROPERTY(QString listFailure READ listFailure NOTIFY listChanged)
    Q_PROPERTY(QString chosen READ chosenText NOTIFY chosenChanged)
    Q_PROPERTY(QString sampling READ samplingText NOTIFY samplingChanged)
    Q_PROPERTY(bool samplePlaying READ samplePlaying NOTIFY samplingChanged)
    Q_PROPERTY(bool consented READ consented NOTIFY consentedChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY phaseChanged)

public:
    enum class Phase { idle, asking, preparing, playing };
    struct ListState {
        enum class Kind { failed, idle, loading, loaded };
        Kind kind = Kind::idle;
        std::string text;
        friend bool operator==(const ListState&, const ListState&) = default;
    };

    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Limit = std::function<asio::awaitable<std::optional<std::int64_t>>()>;
    using IsCurrent = std::function<asio::awaitable<bool>()>;
    // The WAV of one text read by one voice.
    using Send = std::function<asio::awaitable<Bytes>(std::string text, std::string voice)>;

    struct Setup {
        std::shared_ptr<ClassicAudioUse> audio;
        ClassicSpeakChoice choice;
        std::function<asio::awaitable<ClassicSpeakVoices>()> fetch;
        std::function<std::unique_ptr<ClassicSpeakSound>()> makeSound;
        // The system clock when unset.
        Clock now;
        std::function<asio::awaitable<Bytes>(std::string path)> fetchFace;
        // A picture at side 256 when unset.
        std::function<QImage(const Bytes&)> decodeFace;
    };

    static constexpr int faceSide = 256;
    static constexpr std::chrono::seconds listAge{86400};

    explicit ClassicSpeakDesk(Setup setup, QObject* parent = nullptr);
    ~ClassicSpeakDesk() override;

    void openChat(const std::string& peer);
    void leaveChat(const std::string& peer);
    std::shared_ptr<ClassicTask> request(ClassicSpeakKey key, std::string text, Limit limit, IsCurrent isCurrent,
                                         Send send);
    void loadVoices(bool force);
    void sample(const std::string& voice);
    void stopSample();
    void start(const std::string& voice);
    void finish() override;
    void accountClosed(bool keepConsent);
    // Chooses and saves a voice that passes the identifier rule.
    void choose(const std::string& voice);

    // The model's close steps.
    void clearMessage() override { setMessage(std::nullopt, messagePeer_); }
    void withdrawConsent() override { setConsented(false); }

    std::optional<std::string> usableVoice() const;
    std::optional<std::string> name(const std::optional<std::string>& id) const;
    bool shows(const std::string& peer) const;

    Phase phase() const { return phase_; }
    const std::optional<ClassicSpeakKey>& key() const { return key_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::optional<std::string>& messagePeer() const { return messagePeer_; }
    void setMessage(std::optional<std::string> message, std::optional<std::string> peer);
    const std::vector<ClassicSpeakVoice>& voices() const { return voices_; }
    const std::vector<std::string>& attribution() const { return attribution_; }
    const ListState& list() const { return list_; }
    const std::optional<std::string>& chosen() const { return chosen_; }
    bool consented() const { return consented_; }
    const std::map<std::string, QImage>& faces() const { return faces_; }
    const std::set<std::string>& facesAsked() const { return facesAsked_; }
    const std::optional<std::string>& sampling() const { return sampling_; }
    bool samplePlaying() const { return samplePlaying_; }
    std::optional<std::string> notice() const;
    bool holdsSound() const { return holdsSound_; }
    int playingIndex() const { return playingIndex_; }
    bool hasReady() const { return ready_.has_value(); }
    std::uint64_t generation() const { return generation_; }
    const std::vector<std::string>& partTexts() const { return partTexts_; }
    const ClassicSpeakChoice& choice() const { return choice_; }

    QString phaseName() const;
    QString messageText() const { return message_ ? QString::fromStdString(*message_) : QString(); }
    void setMessageText(const QString& text);
    QString messagePeerText() const { return messagePeer_ ? QString::fromStdString(*messagePeer_) : QString(); }
    QString listName() const;
    QString listFailure() const { return QString::fromStdString(list_.text); }
    QString chosenText() const { return chosen_ ? QString::fromStdString(*chosen_) : QString(); }
    QString samplingText() const { return sampling_ ? QString::fromStdString(*sampling_) : QString(); }
    QString noticeText() const;

Q_SIGNALS:
    void phaseChanged();
    void keyChanged();
    void messageChanged();
    void voicesChanged();
    void listChanged();
    void chosenChanged();
    void facesChanged();
    void samplingChanged();
    void consentedChanged();

private:
    struct Pending {
        std::string text;
        std::optional<std::string> notice;
        IsCurrent isCurrent;
        Send send;
    };

    void fetchPart(std::size_t i, std::uint64_t g, IsCurrent isCurrent);
    void playPart(std::size_t i, std::uint64_t g, Bytes audio);
    void partEnded(std::size_t i, std::uint64_t g);
    void partFailed(std::size_t i, const std::exception_ptr& error);
    void playSample(std::uint64_t g, Bytes audio);
    void loadFaces();
    void stopSound();
    void fail(const std::string& text);
    void setPhase(Phase phase);
    void setKey(std::optional<ClassicSpeakKey> key);
    void setList(ListState list);
    void setSampling(std::optional<std::string> sampling, bool playing);
    void setConsented(bool consented);
    void setChosen(std::optional<std::string> chosen);

    const std::shared_ptr<ClassicAudioUse> audio_;
    const ClassicSpeakChoice choice_;
    const std::function<asio::awaitable<ClassicSpeakVoices>()> fetch_;
    const std::function<std::unique_ptr<ClassicSpeakSound>()> makeSound_;
    const Clock now_;
    const std::function<asio::awaitable<Bytes>(std::string)> fetchFace_;
    const std::function<QImage(const Bytes&)> decodeFace_;

    Phase phase_ = Phase::idle;
    std::optional<ClassicSpeakKey> key_;
    std::optional<std::string> message_;
    std::optional<std::string> messagePeer_;
    std::vector<ClassicSpeakVoice> voices_;
    std::vector<std::string> attribution_;
    ListState list_;
    std::optional<std::string> chosen_;
    bool consented_ = false;
    std::optional<std::chrono::system_clock::time_point> loadedAt_;
    bool fetching_ = false;
    std::map<std::string, QImage> faces_;
    std::set<std::string> facesAsked_;
    std::optional<std::string> sampling_;
    bool samplePlaying_ = false;
    std::shared_ptr<ClassicTask> sampleWork_;
    std::uint64_t sampleGeneration_ = 0;

    std::optional<Pending> pending_;
    std::shared_ptr<ClassicTask> limitWork_;
    std::vector<std::string> partTexts_;
    Send partSend_;
    std::string partVoice_;
    int playingIndex_ = -1;
    std::shared_ptr<ClassicTask> ahead_;
    std::optional<Bytes> ready_;
    std::optional<std::string> failure_;
    std::unique_ptr<ClassicSpeakSound> sound_;
    bool holdsSound_ = false;
    Bytes heard_;
    std::uint64_t generation_ = 0;
    // Lets the arbiter's stop actions find out that the desk is gone.
    std::shared_ptr<ClassicSpeakDesk*> self_;
};

}  // namespace voice
}  // namespace qel
