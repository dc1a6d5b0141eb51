#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELWire/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The body of a received group record (or channel post) from a payload that
// another client wrote: a small object whose "k" names its kind and that
// holds only members that passed their checks, or {"k":"unsupported"}.
namespace GroupRecordBody {

// Unicode scalars kept of a text body.
inline constexpr std::size_t maxText = 4000;
// The largest file size a file body accepts (32 MiB).
inline constexpr std::int64_t maxFile = 33'554'432;
// Kinds recorded even when the payload asks to be quiet.
inline constexpr std::array<std::string_view, 3> recorded = {"text", "file", "meme"};
// The kinds of file a file body may name.
inline constexpr std::array<std::string_view, 6> fileKinds = {"image", "audio", "voice", "video", "circle", "file"};
// Unicode scalars kept of a file name, and the most a carried thumbnail may have.
inline constexpr std::size_t maxFileName = 255;
inline constexpr std::size_t maxThumb = 11'000;
// How far ahead of the receiving clock a record's time may lie.
inline constexpr std::uint64_t maxAheadMS = 300'000;

// The payload's value; an empty object when it does not read or is not an object.
GroupJSON payload(ByteView bytes);
// The payload's "k" when it is a string, otherwise "unknown".
std::string kind(const GroupJSON& payload);
// The record body of a payload of this kind. A channel post (`isPublic`)
// carries no file key and no reply.
GroupJSON body(std::string_view kind, const GroupJSON& payload, bool isPublic);
// The time kept for a received record: the letter's time, but never more
// than five minutes after `nowMS`.
std::uint64_t heldTime(std::uint64_t timeMS, std::uint64_t nowMS) noexcept;

}  // namespace GroupRecordBody

// What the contact book says about one member's fingerprint.
struct GroupPin {
    std::optional<std::string> fp;  // the pinned fingerprint
    bool verified = false;
    bool proved = false;
    bool confirmed = false;
    std::optional<std::string> pending;  // a further fingerprint that is not the pinned one
    bool conflict = false;

    // A pin from a JSON value: nothing for a missing value or one that is no
    // object; members of the wrong type read as absent or false.
    static std::optional<GroupPin> fromJSON(const GroupJSON* json);

    friend bool operator==(const GroupPin&, const GroupPin&) = default;
};

}  // namespace qel
