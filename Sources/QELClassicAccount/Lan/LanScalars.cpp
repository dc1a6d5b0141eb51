/*
 * Converts between UTF-8 bytes and Unicode scalars. decode is strict and gives up on the whole
 * text at the first malformed sequence, while encode picks the length of each sequence from the
 * size of the scalar and checks nothing, so it expects scalars such as decode returns.
 */
#include "QELClassicAccount/Lan/LanScalars.h"

namespace qel::LanScalars {

std::optional<std::u32string> decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t count = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // 0xc0 and 0xc1 could only begin overlong forms, so the two-byte range starts at 0xc2 and
        // needs no minimum check later.
        if (lead >= 0xc2 && lead <= 0xdf) {
            count = 1;
            value = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            count = 2;
            value = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            count = 3;
            value = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // The lead byte is still included in what remains: a three-byte form with two bytes left
        // gives 2 <= 2 and is refused before any read past the end.
        if (text.size() - i <= count) return std::nullopt;
        for (std::size_t k = 1; k <= count; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xc0) != 0x80) return std::nullopt;
            value = (value << 6) | (c & 0x3f);
        }
        // For example, e0 80 80 decodes to 0, below 0x800, and is refused as overlong.
        if ((count == 2 && value < 0x800) || (count == 3 && (value < 0x10000 || value > 0x10ffff)) ||
            (value >= 0xd800 && value <= 0xdfff)) {
            return std::nullopt;
        }
        out.push_back(value);
        i += count + 1;
    }
    return out;
}

std::string encode(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (const char32_t c : scalars) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            // U+20AC becomes e2 82 ac: the top 4 bits, then two groups of 6.
            out.push_back(static_cast<char>(0xe0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

}  // namespace qel::LanScalars
