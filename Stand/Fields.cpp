/*
 * Turns untrusted request members into checked values, and bytes into hex text. The member readers
 * return an empty optional instead of throwing, so a handler tests the result once and refuses.
 * hexMember builds on stringMember, and hexOf is its inverse.
 */
#include "Fields.h"

namespace qel::stand {

namespace {

// This fits in an int64 too, so once the bound is checked the cast to signed keeps the value.
constexpr std::uint64_t kMaxWireInteger = 9007199254740991ULL;

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper-case digits land here as well, so a byte string has just one accepted spelling.
    return -1;
}

}  // namespace

std::optional<std::string> stringMember(const nlohmann::json& header, const char* key) {
    const auto found = header.find(key);
    if (found == header.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::int64_t> wireIntegerMember(const nlohmann::json& header, const char* key) {
    const auto found = header.find(key);
    // The parser keeps plain digits as an unsigned number; a sign, a fraction
    // or an exponent gives another kind.
    if (found == header.end() || !found->is_number_unsigned()) return std::nullopt;
    const auto n = found->get<std::uint64_t>();
    if (n > kMaxWireInteger) return std::nullopt;
    return static_cast<std::int64_t>(n);
}

std::optional<std::string> hexMember(const nlohmann::json& header, const char* key, std::size_t bytes) {
    const auto text = stringMember(header, key);
    // The exact length check keeps the index 2 * k + 1 below inside the text.
    if (!text || text->size() != 2 * bytes) return std::nullopt;
    std::string out(bytes, '\0');
    for (std::size_t k = 0; k < bytes; ++k) {
        const int high = nibble((*text)[2 * k]);
        const int low = nibble((*text)[2 * k + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "a7" this is 10 * 16 + 7 = 167.
        out[k] = static_cast<char>(high * 16 + low);
    }
    return out;
}

bool isNormalLogin(std::string_view text) {
    // The length goes first, so text[0] exists on the next line.
    if (text.size() < 3 || text.size() > 20) return false;
    if (text[0] < 'a' || text[0] > 'z') return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string hexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // char may be signed; without the cast a byte such as 0xF0 could shift to a negative
        // index.
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace qel::stand
