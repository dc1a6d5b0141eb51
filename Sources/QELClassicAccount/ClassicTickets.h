#pragma once

#include "QELChannel/FrameChannel.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <string>
#include <string_view>

namespace qel {

namespace ClassicTranscription {

inline constexpr std::string_view feature = "asr-ticket-1";
inline constexpr std::size_t ticketMax = 4096;

// 1...4096 bytes: one or more of A-Z a-z 0-9 - . _ ~ + /, then only "=".
bool validTicket(std::string_view ticket);
// "transcribe_ticket" with a 15 s deadline; badTicket unless the reply has no
// body and a valid string "ticket". Channel errors pass unchanged.
asio::awaitable<std::string> ticket(std::shared_ptr<ServersChannel> channel);

}  // namespace ClassicTranscription

namespace ClassicSpeaking {

inline constexpr std::string_view feature = "tts-ticket-1";

// At most 4096 bytes: "kt1." and two dot-separated parts of 1 or more of
// A-Z a-z 0-9 _ - followed by at most two "=".
bool validTicket(std::string_view ticket);
// "speak_ticket", as the transcription ticket.
asio::awaitable<std::string> ticket(std::shared_ptr<ServersChannel> channel);

}  // namespace ClassicSpeaking

}  // namespace qel
