#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text forms of bytes. Each has exactly one text for given bytes, and a
// received text is accepted only in that form; every refusal throws
// WireError::format.
namespace qel::Hex {

// Byte counts named after the number of hex digits that spell them.
inline constexpr std::size_t hex16 = 8;
inline constexpr std::size_t hex32 = 16;
inline constexpr std::size_t hex64 = 32;
inline constexpr std::size_t hex120 = 60;

// Two lower-case digits per byte, high nibble first.
std::string encode(ByteView bytes);
// The same text in storage that is wiped when released: the hex of a secret.
PlainString encodePlain(ByteView bytes);
// The inverse of encode; only digits 0-9 and a-f. When `bytes` is given the
// text must spell exactly that many bytes.
Bytes decode(std::string_view text, std::optional<std::size_t> bytes = std::nullopt);

}  // namespace qel::Hex

namespace qel::Base64 {

// Standard alphabet with "+" and "/", "=" padding, no line breaks.
std::string encode(ByteView bytes);
// Accepts only the text encode would give for the decoded bytes: no
// whitespace, exact padding, zero unused bits. The empty text is no bytes.
Bytes decode(std::string_view text);

}  // namespace qel::Base64

namespace qel::Pin {

// An SPKI pin: this prefix and the 44-character Base64 of a SHA-256 digest.
inline constexpr std::string_view prefix = "sha256/";
inline constexpr std::size_t textLength = 51;

// The 32 digest bytes a pin text spells.
Bytes digest(std::string_view text);

}  // namespace qel::Pin
