/*
 * Decodes each sequence while checking it, so that overlong forms, surrogates and values out of
 * range are found by comparing the decoded number with its limits.
 */
#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>

namespace qel::detail {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Header-only, so that the bundle reader shares it without linking the keys.
inline bool isUTF8(ByteView b) noexcept {
    std::size_t i = 0;
    const std::size_t n = b.size();
    while (i < n) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t lowest = 0;
        std::uint32_t value = 0;
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, lowest = 0x80, value = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, lowest = 0x800, value = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, lowest = 0x10000, value = c & 0x07u;
        } else {
            return false;
        }
        // The sequence needs `extra` + 1 bytes, so a text cut off inside a character fails before
        // anything is read past its end.
        if (n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t t = b[i + k];
            if ((t & 0xC0) != 0x80) return false;
            value = (value << 6) | (t & 0x3Fu);
        }
        // E0 80 80 decodes to 0, below its lowest value 0x800, and ED A0 80 decodes to 0xD800, a
        // surrogate; both are refused.
        if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

inline bool isUTF8(std::string_view text) noexcept {
    return isUTF8(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace qel::detail
