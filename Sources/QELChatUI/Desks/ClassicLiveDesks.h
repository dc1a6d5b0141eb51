#pragma once

// The desks of the running app: voice notes record from the sound server
// and play through it; the speech, photo and mesh desks are still idle.

#include "QELChatUI/Desks/ClassicDeskInterfaces.h"

#include <asio/any_io_executor.hpp>

namespace qel {

class ClassicLiveDesks : public ClassicIdleDesks {
public:
    // The recorders run on `executor` (the client runtime's thread).
    explicit ClassicLiveDesks(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    std::shared_ptr<ClassicNoteDesk> makeNote(std::shared_ptr<ClassicAudioUse> audio) override;
    std::shared_ptr<ClassicNotePlayerDesk> makeNotePlayer(std::shared_ptr<ClassicAudioUse> audio) override;

private:
    asio::any_io_executor executor_;
};

}  // namespace qel
