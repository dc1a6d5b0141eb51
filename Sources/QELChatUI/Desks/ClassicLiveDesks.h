#pragma once

// The desks of the running app: voice notes record from the sound server
// and play through it; dictation records the same way and reading aloud
// plays through it, both talking to the speech host of the app's setting;
// the mesh desk is still idle; the photo desk holds only memory.

#include "QELChatUI/Desks/ClassicDeskInterfaces.h"
#include "QELClassicAccount/Speech/ClassicSpeechService.h"

#include <asio/any_io_executor.hpp>

#include <optional>

namespace qel {

class ClassicLiveDesks : public ClassicIdleDesks {
public:
    // The recorders and the speech host's requests run on `executor` (the
    // client runtime's thread). Without a speech host the voice list and
    // the voices' pictures fail as unavailable.
    explicit ClassicLiveDesks(asio::any_io_executor executor, std::optional<ClassicSpeechHost> speech = std::nullopt)
        : executor_(std::move(executor)), speech_(std::move(speech)) {}

    std::shared_ptr<ClassicNoteDesk> makeNote(std::shared_ptr<ClassicAudioUse> audio) override;
    std::shared_ptr<ClassicNotePlayerDesk> makeNotePlayer(std::shared_ptr<ClassicAudioUse> audio) override;
    std::shared_ptr<ClassicSpeechDesk> makeSpeech(std::shared_ptr<ClassicAudioUse> audio) override;
    std::shared_ptr<ClassicSpeakDesk> makeSpeak(std::shared_ptr<ClassicAudioUse> audio) override;
    // The mesh node over the qel-air medium, its store key in the classic
    // accounts' keychain family.
    std::shared_ptr<ClassicMeshDesk> makeMesh() override;

private:
    asio::any_io_executor executor_;
    std::optional<ClassicSpeechHost> speech_;
};

}  // namespace qel
