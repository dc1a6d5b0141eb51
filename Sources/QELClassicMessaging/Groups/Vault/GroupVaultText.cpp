/*
 * Strict readers for values held in the vault's text: numbers used as object keys, lower-case hex,
 * stored times and nested objects. The text readers answer malformed input with none or false,
 * while the two JSON readers fall back to a usable default.
 */
#include "QELClassicMessaging/Groups/Vault/GroupVaultText.h"

#include <charconv>

namespace qel::GroupVaultText {

std::optional<std::int64_t> decimal(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Digits are checked first, so "+-7" and "7 " are refused, while "007" reads as 7 and two
    // different keys can give one number.
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Read the magnitude as unsigned so that the lowest value still fits.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t highest = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > highest + 1) return std::nullopt;
        // The magnitude 9223372036854775808 is one above INT64_MAX, so it cannot be cast and then
        // negated; the lowest value is returned directly.
        if (magnitude == highest + 1) return INT64_MIN;
        return -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > highest) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

bool isLowerHex(std::string_view text, std::size_t length) noexcept {
    if (text.size() != length) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<Bytes> hexBytes(std::string_view text) {
    if (text.size() % 2 != 0 || !isLowerHex(text, text.size())) return std::nullopt;
    // In ASCII the digits sort below the letters, so "1f" gives 1 * 16 + 15 = 31; the check above
    // has ruled out other characters.
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    }
    return out;
}

double time(const GroupJSON* value, std::int64_t now) noexcept {
    if (value != nullptr) {
        if (const std::optional<double> read = value->doubleValue()) return *read;
    }
    return static_cast<double>(now);
}

GroupJSON objectOr(const GroupJSON* value) {
    if (value != nullptr && value->isObject()) return value->copy();
    return GroupJSON::object();
}

}  // namespace qel::GroupVaultText
