#pragma once

// Readers of request members shared by the parties: each gives nothing when
// the member is missing or not of its form, so a handler answers
// "invalid_request" without guessing.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::stand {

// A string member.
std::optional<std::string> stringMember(const nlohmann::json& header, const char* key);
// An integer 0...2^53 - 1 written as plain digits (no sign, fraction or exponent).
std::optional<std::int64_t> wireIntegerMember(const nlohmann::json& header, const char* key);
// The bytes of a member holding exactly `bytes` bytes as lower-case hex.
std::optional<std::string> hexMember(const nlohmann::json& header, const char* key, std::size_t bytes);

// A login in its normal form: 3...20 bytes, a-z first, then a-z, 0-9 or "_".
bool isNormalLogin(std::string_view text);

// Lower-case hex of bytes.
std::string hexOf(std::string_view bytes);

}  // namespace qel::stand
