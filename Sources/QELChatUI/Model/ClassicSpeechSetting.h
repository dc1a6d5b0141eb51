#pragma once

// Where the app finds its speech host: the environment's
//   QEL_SPEECH_HOST   the host name (required)
//   QEL_SPEECH_PORT   1…65535 in decimal digits; 443 when unset
//   QEL_SPEECH_PINS   the host's two pins, comma-separated, each "sha256/"
//                     and the standard Base64 of a 32-byte digest
// Space around a pin is ignored and empty items are skipped. Anything else
// (no host, a port that is not such a number, a pin of another form, other
// than two pins) leaves the app without a speech host, so no audio ever goes
// to a host the deployment did not name and pin.

#include "QELClassicAccount/Speech/ClassicSpeechService.h"

#include <functional>
#include <optional>
#include <string>

namespace qel::ClassicSpeechSetting {

inline constexpr const char* hostVariable = "QEL_SPEECH_HOST";
inline constexpr const char* portVariable = "QEL_SPEECH_PORT";
inline constexpr const char* pinsVariable = "QEL_SPEECH_PINS";

// `lookup` gives a variable's value, none when it is unset.
std::optional<ClassicSpeechHost> read(const std::function<std::optional<std::string>(const char*)>& lookup);
// The process environment.
std::optional<ClassicSpeechHost> fromEnvironment();

}  // namespace qel::ClassicSpeechSetting
