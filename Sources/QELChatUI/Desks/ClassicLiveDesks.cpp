#include "QELChatUI/Desks/ClassicLiveDesks.h"

#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"

namespace qel {

std::shared_ptr<ClassicNoteDesk> ClassicLiveDesks::makeNote(std::shared_ptr<ClassicAudioUse> audio) {
    ClassicNoteSession::Setup setup;
    setup.audio = std::move(audio);
    setup.microphone = ClassicNoteMicrophone::system();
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

}  // namespace qel
