#pragma once

// The bodies of the frames a secure LAN session reads, taken apart without
// any I/O: every departure from a frame's rules is LanLinkError
// protocolError, so the link can end the session with it and fuzzers can
// reach every rule.

#include "QELAccountHello/StrictJSON.h"
#include "QELClassicAccount/Lan/LanLinkError.h"
#include "QELClassicAccount/Lan/LanStore.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::LanFrames {

inline constexpr int depth = 32;
inline constexpr std::size_t maxChunkText = 43692;

struct Body {
    std::string type;
    StrictJSONObject fields;
};

// One JSON object (strict, at most 32 deep) with a string "type".
Body read(ByteView data);
// "id" as a UUID in either case, in its lower-case form.
std::string id(const StrictJSONObject& fields);

struct Text {
    std::string id;
    std::string text;
};
// "message": a UUID "id" and a valid "text"; other keys are ignored.
Text message(const StrictJSONObject& fields);
// The history change of a received text: appended once, a repeat with the
// same text accepted, any other record under that identifier refused.
void receive(std::vector<LanRecord>& records, const Text& text, std::int64_t at);

// A renewal frame: exactly "type" and a string "id"; `canonical` also wants
// the identifier in lower case.
std::string renewal(const StrictJSONObject& fields, bool canonical);

struct Offer {
    std::string id;
    std::string name;
    std::int64_t size = 0;
};
// "file_offer": UUID "id", a valid "name", a whole-number "size" up to
// 1 TiB, "clip" and "canvas" absent or null.
Offer offer(const StrictJSONObject& fields);
// "file_chunk" "data": standard Base64 of 1...32768 bytes.
Bytes chunk(const StrictJSONObject& fields);
// The next whole unit of the decrypted stream (a 4-byte big-endian length of
// 1...394,240, then that many bytes) from `buffered` past `consumed`, which
// moves on; nothing while it is incomplete. VoiceWireError invalidFrame for
// a length out of range. Consumed bytes are dropped now and then.
std::optional<Bytes> unit(Bytes& buffered, std::size_t& consumed);
// A string member, or none.
const std::string* text(const StrictJSONObject& fields, std::string_view key);

}  // namespace qel::LanFrames
