#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Detail/Utf8.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qel {

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF.
inline bool isWellFormedUTF8(ByteView bytes) noexcept {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const std::size_t n = detail::utf8SequenceLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

inline bool isWellFormedUTF8(std::string_view text) noexcept {
    return isWellFormedUTF8(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Appends the UTF-8 form of one scalar value (at most U+10FFFF, not a
// surrogate) to `out`, a container of char or byte units.
template <class Out>
void appendUTF8(Out& out, char32_t scalar) {
    using Unit = typename Out::value_type;
    if (scalar < 0x80) {
        out.push_back(static_cast<Unit>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<Unit>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<Unit>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<Unit>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<Unit>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<Unit>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<Unit>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<Unit>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<Unit>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<Unit>(0x80 | (scalar & 0x3F)));
    }
}

}  // namespace qel
