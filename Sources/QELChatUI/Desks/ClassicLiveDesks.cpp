/*
 * Builds desks that use the microphone, the sound output and the speech service. Each make method
 * fills in the collaborators its desk needs and passes on the caller's audio arbiter, while
 * recorders and speech requests get the executor stored at construction. Recorders and speech
 * sounds are passed as factories, so none is created until a desk calls for one. The photo desk is
 * not overridden here and comes from ClassicIdleDesks.
 */
#include "QELChatUI/Desks/ClassicLiveDesks.h"

#include "QELActor/Actor.h"
#include "QELChatUI/Mesh/ClassicMeshDeskView.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"
#include "QELChatUI/Speech/ClassicSpeakPlayer.h"
#include "QELChatUI/Speech/ClassicSpeechDesk.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"
#include "QELClassicAccount/Layout/ClassicLocal.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakService.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

namespace qel {

std::shared_ptr<ClassicNoteDesk> ClassicLiveDesks::makeNote(std::shared_ptr<ClassicAudioUse> audio) {
    ClassicNoteSession::Setup setup;
    setup.audio = std::move(audio);
    setup.microphone = ClassicNoteMicrophone::system();
    // The executor is captured by value, so the factory does not depend on this ClassicLiveDesks
    // staying alive.
    setup.makeRecorder = [executor = executor_]() -> std::shared_ptr<ClassicNoteRecording> {
        return ClassicNoteRecorder::make(executor);
    };
    return std::make_shared<ClassicNoteSession>(std::move(setup));
}

std::shared_ptr<ClassicNotePlayerDesk> ClassicLiveDesks::makeNotePlayer(std::shared_ptr<ClassicAudioUse> audio) {
    ClassicNotePlayer::Setup setup;
    setup.audio = std::move(audio);
    setup.output = makePulseSoundOutput();
    setup.session = &ClassicAudioSession::shared();
    return std::make_shared<ClassicNotePlayer>(std::move(setup));
}

std::shared_ptr<ClassicSpeechDesk> ClassicLiveDesks::makeSpeech(std::shared_ptr<ClassicAudioUse> audio) {
    // The voice:: qualifier picks the concrete class; the unqualified name is the interface in
    // this namespace.
    return std::make_shared<voice::ClassicSpeechDesk>(
        std::move(audio), ClassicNoteMicrophone::system(),
        [executor = executor_]() -> std::shared_ptr<ClassicNoteRecording> { return ClassicNoteRecorder::make(executor); });
}

std::shared_ptr<ClassicSpeakDesk> ClassicLiveDesks::makeSpeak(std::shared_ptr<ClassicAudioUse> audio) {
    voice::ClassicSpeakDesk::Setup setup;
    setup.audio = std::move(audio);
    setup.choice = ClassicSpeakChoice::standard();
    // Stays empty without a speech host. The desk is still made, and the two fetch functions
    // report the lack when they are used.
    std::optional<ClassicSpeakService> service;
    if (speech_) service = ClassicSpeakService::live(*speech_);
    // The host's requests run on the runtime's thread and come back here.
    setup.fetch = [executor = executor_, service]() -> asio::awaitable<ClassicSpeakVoices> {
        // Thrown inside the coroutine, so the failure reaches whoever awaits the fetch, not the
        // code that merely calls it.
        if (!service) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::unavailable);
        auto asking = onStrand(
            executor, [service]() -> asio::awaitable<ClassicSpeakVoices> {
                auto listing = service->voices();
                co_return co_await std::move(listing);
            });
        co_return co_await std::move(asking);
    };
    setup.fetchFace = [executor = executor_, service](std::string path) -> asio::awaitable<Bytes> {
        if (!service) throw ClassicSpeakProblem(ClassicSpeakProblem::Reason::unavailable);
        // The path moves into the inner coroutine's lambda because the request outlives this
        // statement and needs its own string.
        auto asking = onStrand(
            executor, [service, path = std::move(path)]() -> asio::awaitable<Bytes> {
                auto reading = service->avatar(path);
                co_return co_await std::move(reading);
            });
        co_return co_await std::move(asking);
    };
    // Each call makes a new player with its own output, while all of them use the one shared audio
    // session.
    setup.makeSound = []() -> std::unique_ptr<ClassicSpeakSound> {
        return std::make_unique<ClassicSpeakPlayer>(makePulseSoundOutput(), ClassicAudioSession::shared());
    };
    return std::make_shared<voice::ClassicSpeakDesk>(std::move(setup));
}

std::shared_ptr<ClassicMeshDesk> ClassicLiveDesks::makeMesh() {
    return ClassicMeshDeskView::system(ClassicKeychain::prefix());
}

}  // namespace qel
