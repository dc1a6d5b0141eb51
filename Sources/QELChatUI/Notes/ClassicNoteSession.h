#pragma once

// Hold-to-record voice notes: asks for the microphone, claims the audio for
// recording, drives one recorder at a time, keeps a finished recording in
// memory as a draft and hands a WAV to the conversation to queue. Nothing
// recorded reaches the disk; discarded and sent audio is overwritten with
// zeros. Every operation that starts or ends work moves `generation`, and a
// continuation that finds it moved changes nothing except wiping or
// cancelling what it holds. Main thread only.

#include "QELChatUI/Audio/ClassicAudioUse.h"
#include "QELChatUI/Desks/ClassicDeskInterfaces.h"
#include "QELClassicAccount/Audio/ClassicNoteRecording.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

enum class ClassicNotePermission { granted, denied, unknown };

// The microphone permission: its state now, and asking the user.
struct ClassicNoteMicrophone {
    std::function<ClassicNotePermission()> state;
    std::function<asio::awaitable<bool>()> ask;

    // The process audio session's record permission, asked through the
    // call media's request.
    static ClassicNoteMicrophone system();
};

// Set on the recorder's strand when a recording ends by itself as failed,
// before any finish that follows it runs there: a failure still on its way
// to the main thread when the user lets go is seen by that finish.
using ClassicNoteFailed = std::shared_ptr<std::atomic<bool>>;

// Finishes a recording the user ended: its pieces, or none when the
// recorder refused them (a hole) or the recording had failed by itself just
// before (`failed`); what the recorder handed over is wiped then.
asio::awaitable<std::optional<std::vector<Bytes>>> finishWhole(std::shared_ptr<ClassicNoteRecording> recorder,
                                                               ClassicNoteFailed failed);

class ClassicNoteSession : public QObject, public ClassicNoteDesk {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the client model")
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY phaseChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(double level READ level NOTIFY meterChanged)
    Q_PROPERTY(QString message READ messageText WRITE setMessageText NOTIFY messageChanged)
    Q_PROPERTY(bool lost READ lost WRITE setLost NOTIFY lostChanged)

public:
    enum class Kind { idle, starting, recording, finishing, draft, sending };
    struct Phase {
        Kind kind = Kind::idle;
        // Recording only: the finger no longer owns the gesture.
        bool locked = false;
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    using MakeRecorder = std::function<std::shared_ptr<ClassicNoteRecording>()>;
    using Allowed = std::function<asio::awaitable<bool>()>;
    // Queues a note; takes its own copy of the WAV, which it wipes when done.
    using Send = std::function<asio::awaitable<void>(Secret wav, std::string name)>;

    struct Setup {
        std::shared_ptr<ClassicAudioUse> audio;
        ClassicNoteMicrophone microphone;
        MakeRecorder makeRecorder;
        // Seconds of system uptime, for the meter; steady time when unset.
        std::function<double()> uptime;
        // The time zone of the note's name ("Europe/Moscow"); the system's
        // when empty.
        std::string timeZone;
    };
    explicit ClassicNoteSession(Setup setup, QObject* parent = nullptr);
    ~ClassicNoteSession() override;

    static constexpr double cancelDistance = 96;
    static constexpr double lockDistance = 72;

    // The record button's touch-down (locked false) or its accessibility
    // action (locked true).
    void press(const std::string& peer, bool locked, Allowed allowed);
    // The finger moved by (width right, height down) points.
    void drag(double width, double height);
    // The finger lifted.
    void release(Send send);
    // The panel's send button.
    void send(Send send);
    // Stops the recorder and keeps a draft with `notice`.
    std::shared_ptr<ClassicTask> keepDraft(std::optional<std::string> notice);
    // Drops everything; returns the task cancelling the recorder, if any.
    std::shared_ptr<ClassicTask> discard();
    // Drops everything for the closed account; `minimized` says the app left
    // the foreground.
    std::shared_ptr<ClassicTask> accountClosed(bool minimized) override;

    const Phase& phase() const { return phase_; }
    bool locked() const;
    double seconds() const { return seconds_; }
    const ClassicNoteMeter& meter() const { return meter_; }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    bool lost() const { return lost_; }
    void setLost(bool lost);
    const std::optional<std::string>& peer() const { return peer_; }
    const std::vector<Bytes>& pieces() const { return pieces_; }
    std::uint64_t generation() const { return generation_; }
    // The last task the session started.
    const std::shared_ptr<ClassicTask>& work() const { return work_; }
    // A WAV of the draft for listening to it (the caller's own copy); none
    // unless a draft is kept.
    std::optional<Secret> draftWav() const;

    QString phaseName() const;
    double level() const { return meter_.value; }
    QString messageText() const { return message_ ? QString::fromStdString(*message_) : QString(); }
    void setMessageText(const QString& text);

Q_SIGNALS:
    void phaseChanged();
    void secondsChanged();
    void meterChanged();
    void messageChanged();
    void lostChanged();
    void peerChanged();

private:
    asio::awaitable<void> open(std::uint64_t g, bool locked, Allowed allowed);
    void show(ClassicNoteRecording::Progress progress, std::uint64_t g);
    void ended(ClassicNoteRecording::End end, std::uint64_t g);
    // A recording the user ended turned out to have failed.
    void failRecording();
    std::shared_ptr<ClassicTask> stopped(ClassicAudioUse::Cause cause);
    void stop(bool held, Send send);
    asio::awaitable<void> deliver(std::uint64_t g, bool held, Send send);
    void endRecordingUse();
    void takePieces(std::vector<Bytes> pieces);
    void wipePieces();
    void setPhase(Phase phase);
    void setSeconds(double seconds);
    void setMeter(ClassicNoteMeter meter);

    const std::shared_ptr<ClassicAudioUse> audio_;
    const ClassicNoteMicrophone microphone_;
    const MakeRecorder makeRecorder_;
    const std::function<double()> uptime_;
    const std::string timeZone_;

    Phase phase_;
    double seconds_ = 0;
    ClassicNoteMeter meter_;
    std::optional<std::string> message_;
    bool lost_ = false;

    std::optional<std::string> peer_;
    std::shared_ptr<ClassicNoteRecording> recorder_;
    // Whether recorder_'s recording failed by itself; taken out with it.
    ClassicNoteFailed failed_;
    std::vector<Bytes> pieces_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<ClassicTask> work_;
    std::optional<std::uint64_t> doomed_;
    // Lets callbacks from the recorder's strand and the arbiter find out
    // that the session is gone.
    std::shared_ptr<ClassicNoteSession*> self_;
};

}  // namespace qel
