#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELChannel/Frames.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The readers and writers of the call's messages: the signals the two phones
// exchange over the call tunnel (one canonical JSON object per message) and
// the server's call events and reply. Plain functions, no state.
namespace qel::ClassicVoiceSignals {

inline constexpr int depth = 32;
inline constexpr std::uint64_t seqMax = 0xFFFFFFFFFFFFULL;  // 2^48 - 1
inline constexpr std::size_t maxMediaText = 936;
inline constexpr std::size_t maxMediaPacket = 700;
inline constexpr std::size_t maxRefreshIDs = 1024;

// The canonical decimal text of an unsigned integer not above `max`: digits
// only, no leading zero (but "0"), no sign, fraction or exponent.
std::optional<std::uint64_t> canonicalUnsigned(std::string_view text, std::uint64_t max);

// The 32-byte "key_share" of an offer or answer, after its "udp_port"
// (a canonical integer below 65536). A missing or mistyped field or a port
// out of range throws ClassicMailboxError invalid; bad hex WireError format.
Bytes keyShare(const StrictJSONObject& fields);
// Whether "udp_retry" is exactly true.
bool retryFlag(const StrictJSONObject& fields);
// The audio packet of a "call_media" signal: "seq" a canonical integer
// below 2^48, "data" Base64 of at most 936 bytes of text and 700 decoded
// bytes whose own sequence equals "seq". Violations throw ClassicMailboxError
// invalid; Base64 that does not decode WireError format.
Bytes mediaPacket(const StrictJSONObject& fields);
// The id of a well-formed key refresh request: exactly "type" and "id", the
// id a UUID in its canonical lower-case text; none otherwise.
std::optional<std::string> refreshID(const StrictJSONObject& object);
// The 16-byte call identifier of a "call_…" signal; none when "call_id" is
// missing or is not 32 lower-case hex digits.
std::optional<Bytes> callID(const StrictJSONObject& object);

// What the receiving side shows for a "call_reject" and a "call_end"
// reason; none for a reason outside the lists.
std::optional<std::string_view> rejectMessage(std::string_view reason);
std::optional<std::string_view> endMessage(std::string_view reason);

// One signal as sent: `fields` with "type" and, when given, "call_id".
Bytes write(std::string_view type, CanonicalValue::Object fields, const std::optional<std::string>& callID);

// The server's "call" event: the ring of an incoming call.
struct Ring {
    std::string from;
    std::string pair;
    PlainString secret;  // the relay's pairing secret, wiped when released
    friend bool operator==(const Ring&, const Ring&) = default;
};
// The server's "call_state" event: the callee's reaction.
struct State {
    std::string pair;
    std::string state;  // "ready", "busy", "decline" or "timeout"
    friend bool operator==(const State&, const State&) = default;
};
// Both read only events without a body and a "pair" of 64 hex digits; a
// ring also needs a normalised "from" that is not `ownLogin` and a "secret"
// of 64 hex digits. None for anything else.
std::optional<Ring> ring(const ServerEvent& event, std::string_view ownLogin);
std::optional<State> state(const ServerEvent& event);
// The members of an event line as they are read.
std::optional<Ring> ring(const StrictJSONObject& fields, bool hasBody, std::string_view ownLogin);
std::optional<State> state(const StrictJSONObject& fields, bool hasBody);
// The "pair" and "secret" of the server's reply to "call" (in a Ring
// without "from"); none unless both are 64 hex digits.
std::optional<Ring> ticket(const StrictJSONObject& reply);

// Whether a text is 64 lower-case hex digits.
bool isHex32(const std::string* text);

}  // namespace qel::ClassicVoiceSignals
