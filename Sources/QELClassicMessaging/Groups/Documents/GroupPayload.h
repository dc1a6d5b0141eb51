#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qel {

// Pads a group letter's JSON payload with random characters in its "pad"
// member, so that the sender's login and the payload text together fill
// whole 1,024-byte steps, within a room of 59,036 bytes of text.
class GroupPayload {
public:
    static constexpr std::size_t step = 1024;
    static constexpr std::size_t room = 59036;
    static constexpr std::string_view padCharacters = "abcdefghijklmnopqrstuvwxyz0123456789";

    // A text of the given number of characters.
    using Pad = std::function<std::string(std::int64_t count)>;
    // Fills the span with random bytes.
    using RandomFill = std::function<void(std::span<std::uint8_t> out)>;

    // The payload text (unsorted, ", " and ": ", characters as themselves)
    // with "pad" set or replaced in its place. A value that is not an
    // object, one that already fills its steps, and one whose text with an
    // empty pad is over the room come back as written. Never fails.
    static PlainBytes padded(const GroupJSON& value, std::string_view login, const Pad& pad);
    // `count` characters drawn uniformly from padCharacters by rejection
    // sampling of the system's secure generator; empty for 0 or less.
    static std::string randomPad(std::int64_t count);
    // The same over another source of random bytes.
    static std::string randomPad(std::int64_t count, const RandomFill& fill);
};

}  // namespace qel
