#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The lines of a relay meeting, as plain functions (no I/O): the phone's one
// line and the relay's replies, one JSON object per LF-ended line.
namespace VoiceMeetingLines {

inline constexpr std::size_t maxLine = 4095;
inline constexpr std::size_t maxPending = 524288;
inline constexpr int depth = 32;

// The phone's line: canonical {"id","op","token","v":2} and LF; "op" is
// "wait" for the waiting side (`server`), else "connect". Pair and secret
// must be 64 lower-case hex digits: WireError format otherwise.
Bytes phoneLine(const std::string& pair, std::string_view secret, bool server);

// Takes one relay line off the front of `pending`, when a whole one is
// there: the object, with "v" the number 1 and "status" not "error".
// Nothing when no LF arrived yet and `pending` may still grow. Every
// departure from the protocol throws ClassicAccountError invalidReply; a
// syntax error the strict reader's own error.
std::optional<StrictJSONObject> take(Bytes& pending);

// Whether a chunk of `chunk` bytes may join `pending` bytes while a line is
// awaited; throws invalidReply otherwise (an empty chunk, too much pending).
void admit(std::size_t pending, std::size_t chunk);

// Checks a relay line's "status" (and, for "paired", the "role" of the side).
void expectWaiting(const StrictJSONObject& line);
void expectPaired(const StrictJSONObject& line, bool server);

}  // namespace VoiceMeetingLines

}  // namespace qel
