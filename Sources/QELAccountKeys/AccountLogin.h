#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::AccountLogin {

inline constexpr std::size_t minLength = 3;
inline constexpr std::size_t maxLength = 20;

// The one login rule: trim White_Space and U+001C...U+001F at both ends, full
// Unicode lower-casing, then 3...20 bytes, the first a-z and each a-z, 0-9 or
// "_". Throws WireError "login_invalid" otherwise. Idempotent.
std::string normalize(std::string_view text);

// True when `text` is already a normalised login.
bool isNormal(std::string_view text) noexcept;

}  // namespace qel::AccountLogin
