#include "QELWire/Binary.h"

#include "QELWire/WireError.h"

#include <array>
#include <cstdint>

namespace qel {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0...63 for alphabet characters, 0xff for everything else.
constexpr std::array<std::uint8_t, 256> base64Values = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(0xff);
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(base64Alphabet[i])] = i;
    }
    return table;
}();

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Written in place into a text of its final size.
template <class Text>
Text hexText(ByteView bytes) {
    Text text(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = hexDigits[bytes[i] >> 4];
        text[2 * i + 1] = hexDigits[bytes[i] & 0x0f];
    }
    return text;
}

// A text refused part way through: what was decoded of it may be the front
// of a secret (a key with one bad digit), so it is wiped before it is freed.
[[noreturn]] void refuse(Bytes& partial) {
    Secret::wipe(partial);
    throw WireError::format;
}

}  // namespace

std::string Hex::encode(ByteView bytes) { return hexText<std::string>(bytes); }

PlainString Hex::encodePlain(ByteView bytes) { return hexText<PlainString>(bytes); }

Bytes Hex::decode(std::string_view text, std::optional<std::size_t> bytes) {
    if (text.size() % 2 != 0) throw WireError::format;
    if (bytes && text.size() / 2 != *bytes) throw WireError::format;
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) refuse(out);
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return out;
}

std::string Base64::encode(ByteView bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                                bytes[i + 2];
        text += base64Alphabet[(n >> 18) & 63];
        text += base64Alphabet[(n >> 12) & 63];
        text += base64Alphabet[(n >> 6) & 63];
        text += base64Alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        text += base64Alphabet[(n >> 18) & 63];
        text += base64Alphabet[(n >> 12) & 63];
        text += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        text += base64Alphabet[(n >> 18) & 63];
        text += base64Alphabet[(n >> 12) & 63];
        text += base64Alphabet[(n >> 6) & 63];
        text += '=';
    }
    return text;
}

// Strict reading: groups of four, padding only at the very end, and the
// unused low bits of the last character zero. That is exactly the set of
// texts Base64::encode produces, so no second encoding is needed to compare.
Bytes Base64::decode(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() % 4 != 0) throw WireError::format;
    std::size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3 - padding);
    const std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const bool last = g + 1 == groups;
        const std::size_t used = last ? 4 - padding : 4;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t v = 0;
            if (k < used) {
                v = base64Values[static_cast<unsigned char>(text[4 * g + k])];
                if (v == 0xff) refuse(out);
            }
            n = (n << 6) | v;
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (used > 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (used > 3) out.push_back(static_cast<std::uint8_t>(n));
        // Bits the padding leaves unused must be zero.
        if (used == 2 && (n & 0xffff) != 0) refuse(out);
        if (used == 3 && (n & 0xff) != 0) refuse(out);
    }
    return out;
}

Bytes Pin::digest(std::string_view text) {
    if (text.size() != textLength || !text.starts_with(prefix)) throw WireError::format;
    Bytes digest = Base64::decode(text.substr(prefix.size()));
    if (digest.size() != 32) throw WireError::format;
    return digest;
}

}  // namespace qel
