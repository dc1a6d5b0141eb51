#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qel {

// The binary vocabulary of group letters and channel posts: big-endian
// unsigned numbers and byte strings behind a big-endian length. Every
// failure is GroupCryptoRefusal::Code::format.
namespace GroupBytes {

// Appends the low `width` bytes of `value`, most significant first; higher
// bits are dropped, width 0 appends nothing.
void append(std::uint64_t value, int width, Bytes& out);
// Appends the byte count of `input` in `width` bytes, then the input.
// Refuses (appending nothing) a width of 8 or more and a count that does not
// fit the width.
void appendVar(ByteView input, int width, Bytes& out);
// The text the bytes spell as well-formed UTF-8, or none. A byte-order mark
// and NUL characters are kept; nothing is normalised.
std::optional<std::string> text(ByteView bytes);

}  // namespace GroupBytes

// A strict cursor over bytes. Each successful read moves `offset` past what
// it consumed; a read that throws may already have consumed a length prefix,
// and its reader is abandoned.
class GroupBytesReader {
public:
    struct Text {
        std::string text;
        ByteView raw;  // the bytes as read, which signatures cover
    };

    explicit GroupBytesReader(ByteView input, std::size_t start = 0) noexcept
        : bytes(input), offset(start) {}

    // The next `count` bytes (a view into `bytes`); 0 gives empty bytes,
    // also at the end.
    ByteView take(std::int64_t count);
    // `width` bytes (at most 8) as one big-endian number.
    std::uint64_t number(int width);
    // A `width`-byte length, then that many bytes of well-formed UTF-8.
    Text text(int width);

    std::size_t remaining() const noexcept { return offset >= bytes.size() ? 0 : bytes.size() - offset; }

    ByteView bytes;
    std::size_t offset;
};

}  // namespace qel
