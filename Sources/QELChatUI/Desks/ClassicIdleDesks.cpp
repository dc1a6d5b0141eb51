/*
 * Supplies desks whose methods do nothing, so a caller can create and close them like working
 * ones. Each make method returns a new object behind its interface, and the desks share no state.
 * The photo desk differs: it is an ordinary ChatPhotoDesk.
 */
#include "QELChatUI/Audio/ClassicAudioUse.h"
#include "QELChatUI/Desks/ClassicDeskInterfaces.h"

namespace qel {
namespace {

class IdleNote final : public ClassicNoteDesk {
public:
    // Null means there is no task to wait for, so the caller must test the result before using it.
    std::shared_ptr<ClassicTask> accountClosed(bool) override { return nullptr; }
};

class IdlePlayer final : public ClassicNotePlayerDesk {
public:
    void forgetPlaces() override {}
};

class IdleSpeech final : public ClassicSpeechDesk {
public:
    std::shared_ptr<ClassicTask> accountClosed(bool) override { return nullptr; }
};

class IdleSpeak final : public ClassicSpeakDesk {
public:
    void finish() override {}
    void clearMessage() override {}
    void withdrawConsent() override {}
};

class IdleMesh final : public ClassicMeshDesk {
public:
    void stopNode() override {}
    void clearOwner() override {}
    void attach(const ClassicMeshOwner&) override {}
    // Stays false even after attach, which ignores the owner it is given.
    bool hasOwner() const override { return false; }
};

}  // namespace

// The unnamed arbiter is released on return, so an idle desk does not keep it alive.
std::shared_ptr<ClassicNoteDesk> ClassicIdleDesks::makeNote(std::shared_ptr<ClassicAudioUse>) {
    return std::make_shared<IdleNote>();
}
std::shared_ptr<ClassicNotePlayerDesk> ClassicIdleDesks::makeNotePlayer(std::shared_ptr<ClassicAudioUse>) {
    return std::make_shared<IdlePlayer>();
}
std::shared_ptr<ClassicSpeechDesk> ClassicIdleDesks::makeSpeech(std::shared_ptr<ClassicAudioUse>) {
    return std::make_shared<IdleSpeech>();
}
std::shared_ptr<ClassicSpeakDesk> ClassicIdleDesks::makeSpeak(std::shared_ptr<ClassicAudioUse>) {
    return std::make_shared<IdleSpeak>();
}
std::shared_ptr<ChatPhotoDesk> ClassicIdleDesks::makePhoto() { return std::make_shared<ChatPhotoDesk>(); }
std::shared_ptr<ClassicMeshDesk> ClassicIdleDesks::makeMesh() { return std::make_shared<IdleMesh>(); }

}  // namespace qel
