/*
 * Checks that a byte range is well-formed UTF-8, and turns the body of a JSON string with
 * backslash escapes into plain UTF-8. Both walk a pointer up to an exclusive end and test the
 * remaining length before reading ahead. The decoder copies unescaped bytes without checking them,
 * so its output is well-formed only if its input was.
 */
#include "QELAccountHello/Detail/JSONScan.h"

#include <cstring>

namespace qel::detail {

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ULL;

bool isContinuation(std::uint8_t byte) noexcept { return (byte & 0xC0U) == 0x80U; }

int hexDigit(std::uint8_t byte) noexcept {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

// Reads the four hex digits after "\u" at `p`; -1 when they are not there.
long readHex4(const std::uint8_t* p, const std::uint8_t* end) noexcept {
    if (end - p < 4) {
        return -1;
    }
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigit(p[i]);
        if (digit < 0) {
            return -1;
        }
        // Four digits give at most 0xFFFF, so -1 can never be mistaken for a value.
        value = value * 16 + digit;
    }
    return value;
}

// Picks the shortest form for the scalar; U+00E9 becomes C3 A9. It does not test for surrogates or
// for values above U+10FFFF, which the decoder never passes.
void appendUTF8(std::string& out, unsigned long scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

}  // namespace

bool isWellFormedUTF8(const std::uint8_t* p, const std::uint8_t* end) noexcept {
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // A set top bit anywhere in the word sends this position to the byte-wise path, which
            // steps over leading ASCII bytes singly until it meets the high one.
            if ((word & highBits) == 0) {
                p += 8;
                continue;
            }
        }
        const std::uint8_t lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::ptrdiff_t length;
        // These bounds apply to the second byte only. E0 and F0 raise the lower one to shut out
        // overlong forms: E0 9F BF would spell U+07FF, which fits in two bytes. ED lowers the
        // upper one to exclude surrogates, and F4 to stay within U+10FFFF.
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            // Reached by stray continuation bytes, by C0 and C1, which could only start overlong
            // forms, and by F5 and above.
            return false;
        }
        // The length test comes first, so a sequence cut off by the end is refused before p[1] is
        // read.
        if (end - p < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (std::ptrdiff_t i = 2; i < length; ++i) {
            if (!isContinuation(p[i])) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

bool decodeEscapedString(const std::uint8_t* p, const std::uint8_t* end, std::string& out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(end - p));
    while (p < end) {
        const std::uint8_t* run = p;
        while (p < end && *p != '\\') {
            ++p;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) {
            break;
        }
        // A backslash as the last byte has nothing to escape. On this and every other refusal, out
        // keeps the part decoded so far.
        if (end - p < 2) {
            return false;
        }
        const std::uint8_t escape = p[1];
        p += 2;
        switch (escape) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            const long unit = readHex4(p, end);
            if (unit < 0) {
                return false;
            }
            p += 4;
            unsigned long scalar = static_cast<unsigned long>(unit);
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;  // a low surrogate without its high half
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate needs a complete second escape, six bytes long, directly after
                // it.
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u') {
                    return false;
                }
                const long second = readHex4(p + 2, end);
                // The lower bound also catches the -1 that readHex4() returns for missing or bad
                // digits.
                if (second < 0xDC00 || second > 0xDFFF) {
                    return false;
                }
                p += 6;
                scalar = 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                         (static_cast<unsigned long>(second) - 0xDC00);
            }
            appendUTF8(out, scalar);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

}  // namespace qel::detail
