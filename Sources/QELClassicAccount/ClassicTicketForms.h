#pragma once

#include <cstddef>
#include <string_view>

namespace qel {

namespace ClassicTranscription {

inline constexpr std::string_view feature = "asr-ticket-1";
inline constexpr std::size_t ticketMax = 4096;

// 1...4096 bytes: one or more of A-Z a-z 0-9 - . _ ~ + /, then only "=".
bool validTicket(std::string_view ticket);

}  // namespace ClassicTranscription

namespace ClassicSpeaking {

inline constexpr std::string_view feature = "tts-ticket-1";

// At most 4096 bytes: "kt1." and two dot-separated parts of 1 or more of
// A-Z a-z 0-9 _ - followed by at most two "=".
bool validTicket(std::string_view ticket);

}  // namespace ClassicSpeaking

}  // namespace qel
