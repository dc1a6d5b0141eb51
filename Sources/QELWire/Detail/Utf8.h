#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::detail {

// The length of the well-formed UTF-8 sequence starting at p (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0 when the bytes
// there are not one.
inline std::size_t utf8SequenceLength(const std::uint8_t* p, const std::uint8_t* end) noexcept {
    const std::uint8_t lead = *p;
    if (lead < 0x80) return 1;
    std::size_t n = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        n = 2;
    } else if (lead == 0xe0) {
        n = 3;
        low = 0xa0;
    } else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef) {
        n = 3;
    } else if (lead == 0xed) {
        n = 3;
        high = 0x9f;
    } else if (lead == 0xf0) {
        n = 4;
        low = 0x90;
    } else if (lead >= 0xf1 && lead <= 0xf3) {
        n = 4;
    } else if (lead == 0xf4) {
        n = 4;
        high = 0x8f;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < n) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xbf) return 0;
    }
    return n;
}

}  // namespace qel::detail

namespace qel::detail {

// The scalar of a well-formed sequence of `length` bytes at p.
inline std::uint32_t utf8Scalar(const std::uint8_t* p, std::size_t length) noexcept {
    if (length == 1) return p[0];
    std::uint32_t c = p[0] & (0x7fu >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3fu);
    return c;
}

}  // namespace qel::detail
