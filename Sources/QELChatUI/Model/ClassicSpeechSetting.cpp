/*
 * Builds the speech host from three lookups and gives up at the first value that does not parse,
 * so a caller gets a complete host or none. read() takes host, port and pins in that order from
 * whatever source it is given; fromEnvironment() plugs in getenv.
 */
#include "QELChatUI/Model/ClassicSpeechSetting.h"

#include <QByteArray>

#include <cstdlib>
#include <string_view>

namespace qel::ClassicSpeechSetting {
namespace {

// A deployment pins its speech host with exactly two keys.
constexpr std::size_t pinCount = 2;

// The result is a view into the caller's characters and must not outlive them.
std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::uint16_t> port(std::string_view text) {
    // Five digits bound the value at 99999, so the sum cannot overflow. "00443" gives 443,
    // "000443" is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool pin(std::string_view text) {
    constexpr std::string_view prefix = "sha256/";
    // 32 bytes encode to 44 Base64 characters, the last being "=".
    if (text.size() != prefix.size() + 44 || text.substr(0, prefix.size()) != prefix) return false;
    const QByteArray encoded(text.data() + prefix.size(), 44);
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again rejects spellings whose unused trailing bits are not zero, which would decode
    // to the same digest.
    return decoded && decoded.decoded.size() == 32 && decoded.decoded.toBase64() == encoded;
}

}  // namespace

std::optional<ClassicSpeechHost> read(const std::function<std::optional<std::string>(const char*)>& lookup) {
    ClassicSpeechHost out;
    const std::optional<std::string> host = lookup(hostVariable);
    // A host with space around it is refused, not trimmed as pins are.
    if (!host || trimmed(*host).empty() || trimmed(*host).size() != host->size()) return std::nullopt;
    out.host = *host;
    // An unset port keeps the struct's default; a set but empty one is refused.
    if (const std::optional<std::string> given = lookup(portVariable)) {
        const std::optional<std::uint16_t> number = port(*given);
        if (!number) return std::nullopt;
        out.port = *number;
    }
    const std::optional<std::string> pins = lookup(pinsVariable);
    if (!pins) return std::nullopt;
    std::string_view rest = *pins;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = trimmed(rest.substr(0, comma));
        if (!item.empty()) {
            if (!pin(item)) return std::nullopt;
            out.pins.emplace_back(item);
        }
        // Tested after the item is handled, so the text behind the last comma counts too.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (out.pins.size() != pinCount) return std::nullopt;
    return out;
}

std::optional<ClassicSpeechHost> fromEnvironment() {
    return read([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
}

}  // namespace qel::ClassicSpeechSetting
