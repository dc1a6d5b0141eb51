#pragma once

#include "QELAccountHello/JSONValue.h"
#include "QELWire/Bytes.h"

namespace qel {

// A JSON value read by StrictJSON::object. Strings, number texts and keys
// compare under Unicode canonical equivalence.
using StrictJSONValue = BasicJSONValue<JSONTextMatch::canonical>;
using StrictJSONObject = BasicJSONObject<JSONTextMatch::canonical>;

namespace StrictJSON {

// The depth limit of greeting lines.
inline constexpr int greetingDepth = 64;
// The depth limit of channel frame header lines.
inline constexpr int frameDepth = 32;

// Reads `data` as exactly one JSON object, at most `maxDepth` objects and
// arrays deep (the top-level object counts), and returns its members.
// Throws GreetingError::Code::invalidJSON for every refusal: malformed
// UTF-8 anywhere, anything but one object, a repeated key (also two keys
// that differ in bytes but are canonically equivalent), and a `maxDepth`
// outside 1...64. Callers bound the size of `data` first.
StrictJSONObject object(ByteView data, int maxDepth);

}  // namespace StrictJSON

}  // namespace qel
