#pragma once

// The one voice-note player of the process: every bubble of every chat
// observes it, so at most one note sounds at a time and a note that starts
// stops the one before. Its callers hand it the whole WAV; it reads no store
// and no network. The position is polled every 100 ms; a sound that stopped
// by itself is the end. Main thread only.

#include "QELChatUI/Audio/ClassicAudioUse.h"
#include "QELChatUI/Audio/ClassicSoundPlayer.h"
#include "QELChatUI/Desks/ClassicDeskInterfaces.h"
#include "QELChatUI/Notes/ClassicNoteListening.h"
#include "QELChatUI/Notes/ClassicNoteTicker.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicAudioSession;

class ClassicNotePlayer : public QObject, public ClassicNotePlayerDesk {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the client model")
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double length READ length NOTIFY lengthChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY playingChanged)
    Q_PROPERTY(qel::ClassicNoteSettings* settings READ settingsObject CONSTANT)

public:
    // The id under which the recording panel plays its draft.
    static const Bytes& draft();

    struct Setup {
        std::shared_ptr<ClassicAudioUse> audio;
        std::shared_ptr<ClassicSoundOutput> output;
        // The process's audio session (ClassicAudioSession::shared()).
        ClassicAudioSession* session = nullptr;
        std::unique_ptr<ClassicNoteTicker> ticker;
    };
    explicit ClassicNotePlayer(Setup setup, QObject* parent = nullptr);
    ~ClassicNotePlayer() override;

    // Stops what is loaded (keeping its place), loads `file` (the player
    // takes its own copy) and starts at `from` when that is at least 0.5 s
    // before the end, else at 0. Plays at the settings' speed when `peer`
    // is the settings' chat, else at 1.0. False (and idle) when the file is
    // not a voice note, the arbiter refuses, the audio session or the
    // output fails.
    bool play(const Bytes& id, ByteView file, std::optional<std::string> peer, double from);
    void pause();
    bool resume();
    void seek(double to);
    void release(bool keeping);
    // The bubble's speed button changed the rate of the loaded note's chat.
    void setRate(float rate);

    const std::optional<Bytes>& playing() const { return playing_; }
    const std::optional<std::string>& peer() const { return peer_; }
    double position() const { return position_; }
    double length() const { return length_; }
    bool paused() const { return paused_; }
    bool loaded() const { return playing_.has_value(); }
    const ClassicNotePlaces& places() const { return places_; }
    void setPlaces(ClassicNotePlaces places);
    const std::optional<ClassicNoteFinish>& finished() const { return finished_; }
    ClassicNoteSettings& settings() { return settings_; }
    ClassicNoteSettings* settingsObject() { return &settings_; }

    // Forgets every kept place (the account closed).
    void forgetPlaces() override;

Q_SIGNALS:
    void playingChanged();
    void positionChanged();
    void lengthChanged();
    void pausedChanged();
    void placesChanged();
    void finishedChanged();

private:
    void tick();
    void ended(float rate);
    void keepPlace();
    void setPosition(double value);
    void setLength(double value);
    void setPaused(bool value);
    void setPlaying(std::optional<Bytes> value);
    void setFinished(std::optional<ClassicNoteFinish> value);
    void clearPlace(const std::string& peer, const Bytes& id);

    ClassicNoteSettings settings_;
    const std::shared_ptr<ClassicAudioUse> audio_;
    const std::shared_ptr<ClassicSoundOutput> output_;
    ClassicAudioSession* const session_;
    const std::unique_ptr<ClassicNoteTicker> ticker_;

    std::optional<Bytes> playing_;
    double position_ = 0;
    double length_ = 0;
    bool paused_ = false;
    ClassicNotePlaces places_;
    std::optional<ClassicNoteFinish> finished_;

    std::unique_ptr<ClassicSoundPlayer> player_;
    bool clockRunning_ = false;
    bool sessionActive_ = false;
    std::optional<std::string> peer_;
    double seen_ = 0;
    std::uint64_t endings_ = 0;
    // Lets the arbiter's stop action and the clock find out that the player
    // is gone.
    std::shared_ptr<ClassicNotePlayer*> self_;
};

}  // namespace qel
