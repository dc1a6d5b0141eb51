#pragma once

#include "QELChannel/FrameChannel.h"
#include "QELClassicAccount/ClassicTicketForms.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <string>
#include <string_view>

namespace qel {

namespace ClassicTranscription {

// "transcribe_ticket" with a 15 s deadline; badTicket unless the reply has no
// body and a valid string "ticket". Channel errors pass unchanged.
asio::awaitable<std::string> ticket(std::shared_ptr<ServersChannel> channel);

}  // namespace ClassicTranscription

namespace ClassicSpeaking {

// "speak_ticket", as the transcription ticket.
asio::awaitable<std::string> ticket(std::shared_ptr<ServersChannel> channel);

}  // namespace ClassicSpeaking

}  // namespace qel
