#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The stateless wire operations of the shared canvas: room keys, sealed
// packets, participant identifiers, the bytes of a signed operation and
// bounded JSON text. Shape, size and range violations throw
// CanvasError::malformed, an exceeded byte limit CanvasError::capacity; the
// cipher's refusals (CanvasCipherError) and the strict reader's
// (GreetingError) pass through as they are.
namespace qel::CanvasWire {

inline constexpr std::size_t idSize = 16;
inline constexpr std::size_t headerSize = 28;
inline constexpr std::size_t tagSize = 16;
inline constexpr std::size_t maxPlain = 61440;
inline constexpr std::size_t minPacket = headerSize + tagSize;
inline constexpr std::size_t maxPacket = headerSize + maxPlain + tagSize;
inline constexpr std::uint64_t counterLimit = std::uint64_t{1} << 63;
inline constexpr int depth = 12;

// Byte limits of the texts a room writes.
inline constexpr std::size_t joinLimit = 4095;
inline constexpr std::size_t opLimit = 8192;
inline constexpr std::size_t packetLimit = maxPlain;
inline constexpr std::size_t helloLimit = 1024;

// HKDF-SHA256 of `ikm` with `salt` and the info "yelto-canvas-1|" + purpose;
// 32 bytes.
Secret key(ByteView ikm, ByteView salt, std::string_view purpose);

// SHA-256 of `data`, 32 bytes.
Bytes sha256(ByteView data);

// The 12-byte nonce of a counter: four zero bytes, then the counter
// big-endian.
Bytes nonce(std::uint64_t counter);

// A packet: the 28-byte header ("ZH" 01 00, sender, counter), then the
// AES-256-GCM ciphertext and tag with the header as associated data.
Bytes seal(const Secret& key, ByteView sender, std::uint64_t counter, ByteView plain);

struct Opened {
    std::string sender;  // 32 lower-case hex digits
    std::uint64_t counter = 0;
    StrictJSONObject message;
};

// Opens a packet from another member: derives the sender's key from the
// room secret and the raw canvas identifier, authenticates, and reads the
// plaintext as one object at most 12 levels deep. A packet naming `own` as
// its sender is refused.
Opened open(const Secret& secret, ByteView rawSID, ByteView packet, std::string_view own);

// A member's 16-byte participant identifier.
Bytes pid(ByteView rawSID, ByteView publicKey, std::string_view login);

// The bytes a member signs for one drawing operation.
Bytes opBytes(ByteView rawSID, ByteView author, std::string_view text);

// Compact JSON with sorted keys, "/" unescaped and every number a canonical
// 64-bit integer; at most `limit` bytes.
std::string bytes(const StrictJSONObject& object, std::size_t limit);
// The same in storage that wipes what it releases while it grows and when
// it goes, for an object that holds a secret (a room secret).
PlainString plainBytes(const StrictJSONObject& object, std::size_t limit);

// Overwrites every string of a tree (a room secret, a file key) in place,
// before the tree frees it.
void wipeStrings(const StrictJSONObject& object) noexcept;

// Wipes the strings of a tree on every way out of its scope.
struct WipeTreeOnExit {
    const StrictJSONObject& tree;
    ~WipeTreeOnExit() { wipeStrings(tree); }
};

// The relay's join request with its line feed, the same text bytes() writes
// for {"id", "op": "room", "token", "v": 2}. The bearer token is written
// straight into wiping storage and the line into a buffer of its final size,
// so that no copy of it is left behind; CanvasError::capacity past joinLimit
// bytes before the line feed.
Bytes joinLine(std::string_view id, std::string_view token);

// The integer a literal spells when it is the canonical decimal form of a
// signed 64-bit integer.
std::optional<std::int64_t> integer(std::string_view literal);

// The integer at `key`, canonical and within [low, high].
std::int64_t number(const StrictJSONObject& object, std::string_view key, std::int64_t low, std::int64_t high);

// The array at `key`.
const StrictJSONValue::Array& list(const StrictJSONObject& object, std::string_view key);

// A number value holding the canonical literal of `n`.
StrictJSONValue numberValue(std::int64_t n);

}  // namespace qel::CanvasWire
