#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::detail {

// Unicode helpers over ICU. Input that is not well-formed UTF-8 throws
// WireError "format".

// White_Space or one of the four information separators U+001C...U+001F.
bool isSeparator(char32_t scalar) noexcept;
std::u32string scalars(std::string_view utf8);
std::string utf8(std::u32string_view scalars);
// Canonical composition.
std::string nfc(std::string_view utf8);
// Full default lower-case mapping (no locale tailoring).
std::string lowercase(std::string_view utf8);

}  // namespace qel::detail
