#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// The request heads and the speech body of the text-to-speech host.
namespace ClassicSpeaking {

inline constexpr std::string_view voicesPath = "/tts/v1/voices";
inline constexpr std::string_view speakPath = "/tts/v1/speak";
inline constexpr std::size_t bodyMax = 16384;

Bytes voicesHead(std::string_view host);
Bytes avatarHead(std::string_view host, std::string_view path);
Bytes speakHead(std::string_view host, std::string_view ticket, std::uint64_t length);
// {"text":…,"voice":…,"format":"wav"} without white space: noVoice for an
// invalid voice, empty for a blank text, tooLong past 1000 scalars or
// bodyMax bytes. The text is sent trimmed.
Bytes speakBody(std::string_view text, std::string_view voice);

}  // namespace ClassicSpeaking

}  // namespace qel
