#pragma once

#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetterKeys.h"
#include "QELClassicMessaging/Groups/Documents/GroupSignatures.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// A post as its check yields it.
struct ChannelPostOpened {
    std::string name;
    std::string author;
    Bytes messageID;  // 16 bytes
    std::uint64_t timeMS = 0;
    Bytes payload;
    friend bool operator==(const ChannelPostOpened&, const ChannelPostOpened&) = default;
};

// A signed channel post: one byte string the author signs once and every
// reader checks against the author's signing keys. The body is "ZP", version
// 1, the channel name behind a 2-byte length, the 16-byte message id, the
// 8-byte time in milliseconds, the author behind a 2-byte length and the
// payload behind a 4-byte length; the ECDSA and ML-DSA halves follow, each
// behind a 2-byte length, over the signed prefix and the body. Every number
// is big-endian. Pure functions; any thread. Refusals are GroupCryptoRefusal.
class ChannelPostCrypto {
public:
    static constexpr std::size_t limit = 65536;
    static constexpr std::size_t idLength = 16;
    static constexpr std::uint8_t version = 0x01;
    // "yelto-post-1" and one zero byte.
    static constexpr std::string_view signedPrefix{"yelto-post-1\0", 13};

    // The body. format for an empty name, an id other than 16 bytes or a
    // field too long for its length.
    static Bytes body(std::string_view name, ByteView messageID, std::uint64_t timeMS, std::string_view author,
                      ByteView payload);
    // The signed post: `sign` is asked once, over the signed prefix and the
    // body; its errors pass through. format for what `body` refuses, a half
    // too long for its length or a post over `limit`.
    static Bytes sign(std::string_view name, ByteView payload, std::uint64_t timeMS, ByteView messageID,
                      std::string_view author, const GroupLetterSign& sign);
    // Reads and checks a post: format (malformed, truncated, trailing bytes),
    // then the resolver's errors, sender (no keys, or keys of another login),
    // signature. No limit on the size and no look at the time: the caller's.
    static ChannelPostOpened verify(ByteView post, const GroupLetterResolve& resolve);
    // The same with the hybrid check given (a substitute in tests).
    static ChannelPostOpened verify(ByteView post, const GroupLetterResolve& resolve,
                                    const GroupSignatures::Check& check);
};

}  // namespace qel
