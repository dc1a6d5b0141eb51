#pragma once

// The per-process desks the client model owns and closes with the account.
// Each is the face the model uses: closing a desk may hand back the task
// that finishes when the desk has let go of the account.

#include "QELChatUI/Model/ClassicTask.h"
#include "QELChatUI/Photo/ChatPhotoDesk.h"
#include "QELClassicAccount/ClassicSession.h"

#include <memory>

namespace qel {

class ClassicAudioUse;

// Hold-to-record voice notes.
class ClassicNoteDesk {
public:
    virtual ~ClassicNoteDesk() = default;
    // Ends recording for the closed account; `minimized` says the app left
    // the foreground.
    virtual std::shared_ptr<ClassicTask> accountClosed(bool minimized) = 0;
};

// Voice-note playback.
class ClassicNotePlayerDesk {
public:
    virtual ~ClassicNotePlayerDesk() = default;
    // Forgets every remembered resume position.
    virtual void forgetPlaces() = 0;
};

// Dictation and voice-note transcription.
class ClassicSpeechDesk {
public:
    virtual ~ClassicSpeechDesk() = default;
    // Stops dictation and transcription; `keepConsent` says whether the
    // dictation consent survives.
    virtual std::shared_ptr<ClassicTask> accountClosed(bool keepConsent) = 0;
};

// Reading messages aloud.
class ClassicSpeakDesk {
public:
    virtual ~ClassicSpeakDesk() = default;
    // Stops playback and pending work.
    virtual void finish() = 0;
    // Sets the desk's message to none.
    virtual void clearMessage() = 0;
    // Sets the desk's consent flag to false.
    virtual void withdrawConsent() = 0;
};

// The Bluetooth mesh panel, its node and its owner.
class ClassicMeshDesk {
public:
    virtual ~ClassicMeshDesk() = default;
    // Stops the node (radio, links, timers, receipts); it can start again.
    virtual void stopNode() = 0;
    // Sets the owner and the error to none.
    virtual void clearOwner() = 0;
    // Makes `owner` the desk's owner; nothing happens when it already is.
    virtual void attach(const ClassicMeshOwner& owner) = 0;
    // Whether an account owns the desk now.
    virtual bool hasOwner() const = 0;
};

// Makes the desks. The four audio desks get the model's one arbiter.
class ClassicClientDesks {
public:
    virtual ~ClassicClientDesks() = default;
    virtual std::shared_ptr<ClassicNoteDesk> makeNote(std::shared_ptr<ClassicAudioUse> audio) = 0;
    virtual std::shared_ptr<ClassicNotePlayerDesk> makeNotePlayer(std::shared_ptr<ClassicAudioUse> audio) = 0;
    virtual std::shared_ptr<ClassicSpeechDesk> makeSpeech(std::shared_ptr<ClassicAudioUse> audio) = 0;
    virtual std::shared_ptr<ClassicSpeakDesk> makeSpeak(std::shared_ptr<ClassicAudioUse> audio) = 0;
    virtual std::shared_ptr<ChatPhotoDesk> makePhoto() = 0;
    virtual std::shared_ptr<ClassicMeshDesk> makeMesh() = 0;
};

// Desks that hold nothing: no notes, no spoken text, no mesh radio, so
// closing one has nothing to stop and hands back no task. The photo desk
// is the real one: it holds only values in memory. The
// live desks (ClassicLiveDesks) build on them.
class ClassicIdleDesks : public ClassicClientDesks {
public:
    std::shared_ptr<ClassicNoteDesk> makeNote(std::shared_ptr<ClassicAudioUse> audio) override;
    std::shared_ptr<ClassicNotePlayerDesk> makeNotePlayer(std::shared_ptr<ClassicAudioUse> audio) override;
    std::shared_ptr<ClassicSpeechDesk> makeSpeech(std::shared_ptr<ClassicAudioUse> audio) override;
    std::shared_ptr<ClassicSpeakDesk> makeSpeak(std::shared_ptr<ClassicAudioUse> audio) override;
    std::shared_ptr<ChatPhotoDesk> makePhoto() override;
    std::shared_ptr<ClassicMeshDesk> makeMesh() override;
};

}  // namespace qel
