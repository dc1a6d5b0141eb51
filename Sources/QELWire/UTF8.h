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

}  // namespace qel
