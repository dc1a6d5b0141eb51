#pragma once

#include <cstdint>
#include <string>

namespace qel::detail {

// True when [begin, end) is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isWellFormedUTF8(const std::uint8_t* begin, const std::uint8_t* end) noexcept;

// Decodes the escapes of a JSON string body (the bytes between the quotes,
// already scanned: no raw byte below 0x20, no unpaired trailing backslash)
// into `out`. False for an unknown escape, a bad \u escape or a lone
// surrogate.
bool decodeEscapedString(const std::uint8_t* begin, const std::uint8_t* end, std::string& out);

}  // namespace qel::detail
