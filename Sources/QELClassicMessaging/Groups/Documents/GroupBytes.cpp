/*
 * Writes and reads big-endian numbers and length-prefixed bytes. What `append` and `appendVar`
 * write, `GroupBytesReader` takes back through `number` and `take`, and each read goes through the
 * bounds check in `take`.
 */
#include "QELClassicMessaging/Groups/Documents/GroupBytes.h"

#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"
#include "QELWire/UTF8.h"

#include <utility>

namespace qel {

namespace {

[[noreturn]] void refuseFormat() { throw GroupCryptoRefusal(GroupCryptoRefusal::Code::format); }

}  // namespace

namespace GroupBytes {

void append(std::uint64_t value, int width, Bytes& out) {
    for (int i = width - 1; i >= 0; --i) {
        // Shifting a 64-bit value by 64 or more is undefined, so places beyond the eighth byte are
        // written as zero. Width 3 turns 0x1234 into 00 12 34.
        out.push_back(i >= 8 ? std::uint8_t{0} : static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void appendVar(ByteView input, int width, Bytes& out) {
    if (width < 0 || width >= 8) refuseFormat();
    const std::uint64_t count = input.size();
    // Width 1 holds counts up to 255, since 256 >> 8 is 1 and refuses; width 0 admits only empty
    // input.
    if (width == 0 ? count != 0 : (count >> (8 * width)) != 0) refuseFormat();
    out.reserve(out.size() + static_cast<std::size_t>(width) + input.size());
    append(count, width, out);
    out.insert(out.end(), input.begin(), input.end());
}

std::optional<std::string> text(ByteView bytes) {
    if (!isWellFormedUTF8(bytes)) return std::nullopt;
    return std::string(textOf(bytes));
}

}  // namespace GroupBytes

ByteView GroupBytesReader::take(std::int64_t count) {
    if (count < 0 || static_cast<std::uint64_t>(count) > remaining()) refuseFormat();
    const ByteView out = bytes.subspan(offset, static_cast<std::size_t>(count));
    offset += static_cast<std::size_t>(count);
    return out;
}

std::uint64_t GroupBytesReader::number(int width) {
    if (width < 0 || width > 8) refuseFormat();
    std::uint64_t value = 0;
    for (std::uint8_t byte : take(width)) value = (value << 8) | byte;
    return value;
}

GroupBytesReader::Text GroupBytesReader::text(int width) {
    const std::uint64_t length = number(width);
    // Compared while still unsigned, before the cast could make a huge length negative.
    if (length > remaining()) refuseFormat();
    const ByteView raw = take(static_cast<std::int64_t>(length));
    std::optional<std::string> decoded = GroupBytes::text(raw);
    if (!decoded) refuseFormat();
    return {std::move(*decoded), raw};
}

}  // namespace qel
