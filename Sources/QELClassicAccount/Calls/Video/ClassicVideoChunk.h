#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qel {

// The video chunk datagram shared by the camera and the shared screen:
//   "QE" | version 1 | kind | flags | call tag (8) | sequence (6) |
//   frame id (4) | index (2) | count (2) | AES-256-GCM ciphertext | tag (16)
// The 27 header bytes are the associated data; the nonce is the 6 sequence
// bytes followed by the sending direction's 6-byte salt.
namespace video_chunk {

inline constexpr std::size_t headerSize = 27;
inline constexpr std::size_t tagSize = 16;
inline constexpr std::size_t overhead = headerSize + tagSize;  // 43
inline constexpr std::size_t minPacket = overhead + 1;         // 44
inline constexpr std::size_t maxPacket = 1200;
inline constexpr std::uint8_t version = 1;
inline constexpr std::uint8_t kindCamera = 3;
inline constexpr std::uint8_t kindScreen = 1;
inline constexpr std::uint8_t flagKey = 0x01;
inline constexpr std::uint8_t flagLast = 0x02;
inline constexpr std::uint8_t flagRepeat = 0x04;
inline constexpr std::uint64_t sequenceSpace = std::uint64_t{1} << 48;
inline constexpr std::uint64_t frameSpace = std::uint64_t{1} << 32;

using CallTag = std::array<std::uint8_t, 8>;
using Salt = std::array<std::uint8_t, 6>;

// One direction's key (32 bytes) and nonce salt.
struct Direction {
    Secret key;
    Salt salt{};
};

// The first 8 bytes of SHA-256 over the 16-byte call identifier.
CallTag callTag(ByteView callID);

// The key and salt of one direction ("c2s" or "s2c") of one stream
// ("camera" or "video"), from the caller's share followed by the callee's,
// salted with the call identifier. Throws ClassicVideoPacketError
// invalidFrame for wrong lengths.
Direction derive(ByteView callID, ByteView callerShare, ByteView calleeShare, std::string_view direction,
                 std::string_view stream);

// Checks the lengths of the key material: a 16-byte call id, 32-byte shares.
bool validKeyMaterial(ByteView callID, ByteView callerShare, ByteView calleeShare);

struct Header {
    std::uint8_t flags = 0;
    std::uint64_t sequence = 0;
    std::uint32_t frameID = 0;
    int index = 0;
    int count = 0;
    bool keyframe() const { return (flags & flagKey) != 0; }
    bool repeated() const { return (flags & flagRepeat) != 0; }
};

struct Opened {
    Header header;
    Bytes plain;
};

// Checks the length, magic, version, kind, call tag, index, count and
// last-fragment flag of a packet and opens it; none on any failure. A plain
// function of its inputs.
std::optional<Opened> open(ByteView packet, std::uint8_t kind, const CallTag& tag, const Direction& incoming);
// The same, the fragment opened into `plain`: its storage is reused, so
// opening packet after packet into it allocates nothing. `plain` is empty
// after a failure.
std::optional<Header> openInto(ByteView packet, std::uint8_t kind, const CallTag& tag, const Direction& incoming,
                               Bytes& plain);

// Reads the header fields of a packet of at least 27 bytes without any check.
Header readHeader(ByteView packet);

// Seals one fragment into a packet (header, ciphertext, tag). Throws
// ClassicVideoPacketError invalidFrame when the fragment or the fields are out
// of range.
Bytes seal(std::uint8_t kind, const CallTag& tag, const Direction& outgoing, const Header& header,
           ByteView fragment);
// The same, into `packet`: its storage is reused, so sealing packet after
// packet of one size into it allocates and clears nothing. `fragment` must
// not lie in `packet`.
void sealInto(std::uint8_t kind, const CallTag& tag, const Direction& outgoing, const Header& header,
              ByteView fragment, Bytes& packet);

}  // namespace video_chunk
}  // namespace qel
