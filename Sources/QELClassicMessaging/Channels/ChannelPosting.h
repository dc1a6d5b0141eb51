#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel {

class Persona;

// A new post's text check, its payload and the sealed post, checked as a
// reader would check it before it leaves the device.
struct ChannelPosting {
    static constexpr std::size_t maxText = 4000;

    // ClassicChannelRefusal for a blank text or one over 4000 scalars.
    static void check(std::string_view text);
    // {"k": "text", "text": …} written by the group JSON writer, members in
    // that order with their blanks.
    static Bytes payload(std::string_view text);
    // The signed post of the persona. A post too large to sign is refused
    // with the tooLarge text; a post that does not open with the persona's
    // own keys to what was sealed fails with the check's error or
    // ClassicMailboxError invalid.
    static Bytes seal(std::string_view name, std::string_view text, std::uint64_t timeMS, ByteView messageID,
                      const Persona& persona);
};

}  // namespace qel
