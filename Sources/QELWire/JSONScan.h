#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The token grammar of RFC 8259 JSON, shared by every reader that keeps the
// text it reads (the strict greeting reader, the order-keeping object).
// Each scanner starts at the first byte of its token and returns the
// position just after it, or null when the bytes there are not one. Only
// decoding and the repeated-key check allocate. The input is expected to be
// checked as UTF-8 beforehand.
namespace qel::json {

inline bool isWhitespace(std::uint8_t byte) noexcept {
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
}

inline const std::uint8_t* skipWhitespace(const std::uint8_t* p, const std::uint8_t* end) noexcept {
    while (p != end && isWhitespace(*p)) ++p;
    return p;
}

// One quoted string. `body`/`bodyEnd` are the bytes between the quotes;
// `escaped` says whether a backslash occurs in them and `high` whether a
// byte above 0x7F does. Raw bytes below 0x20 are refused here; the escapes
// themselves are checked by decodeString.
struct StringToken {
    const std::uint8_t* body = nullptr;
    const std::uint8_t* bodyEnd = nullptr;
    bool escaped = false;
    bool high = false;
};
const std::uint8_t* scanString(const std::uint8_t* p, const std::uint8_t* end, StringToken& token) noexcept;

// Decodes the escapes of a scanned string body into `out` (cleared first),
// or only checks them when `out` is null. False for an unknown escape, a
// bad \u escape or a lone surrogate.
bool decodeString(const std::uint8_t* begin, const std::uint8_t* end, std::string* out);

// A number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
const std::uint8_t* scanNumber(const std::uint8_t* p, const std::uint8_t* end) noexcept;

// Exactly `literal` ("true", "false" or "null").
const std::uint8_t* scanLiteral(const std::uint8_t* p, const std::uint8_t* end, std::string_view literal) noexcept;

// Whether scanValue refuses an object with two keys equal after unescaping.
enum class Keys { any, unique };

// One whole value, strings' escapes checked, at most `depth` objects and
// arrays deep counting itself (0 allows only scalars). No whitespace is
// skipped before or after it. Decoded copies of keys made for the repeat
// check are wiped before it returns.
const std::uint8_t* scanValue(const std::uint8_t* p, const std::uint8_t* end, int depth, Keys keys = Keys::any);

}  // namespace qel::json
