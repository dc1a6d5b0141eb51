#pragma once

#include "QELAccountHello/JSONValue.h"
#include "QELWire/Bytes.h"

namespace qel {

// The bounded reader of one JSON object whose keys are kept and compared as
// their UTF-8 bytes after unescaping. The session start reads the greeting
// with it; StrictJSON::object is the text-keyed entry point for everyone else.
class GreetingJSON {
public:
    using Value = BasicJSONValue<JSONTextMatch::bytes>;
    using Object = BasicJSONObject<JSONTextMatch::bytes>;

    GreetingJSON(ByteView input, int maxDepth) noexcept : input_(input), maxDepth_(maxDepth) {}

    // Reads the whole input as one JSON object and returns its members.
    // Throws GreetingError::Code::invalidJSON for every refusal, including a
    // depth limit outside 1...64. Reading advances `input()`.
    Object objectDocument();

    // The bytes not yet read.
    ByteView input() const noexcept { return input_; }
    int maxDepth() const noexcept { return maxDepth_; }

private:
    ByteView input_;
    int maxDepth_;
};

}  // namespace qel
