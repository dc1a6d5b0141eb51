/*
 * Converts between TLS error codes and their names by using the code's numeric value as an index
 * into one table.
 */
#include "QELAccountTLS/AccountTLSError.h"

#include <array>

namespace qel {

namespace {
// Must keep the order of Code: pinMismatch has value 3 and so reads entry 3. Entries are literals
// because what() needs null-terminated text.
constexpr std::array<std::string_view, 9> kNames = {
    "configuration", "timeout", "authentication", "pinMismatch", "protocolFailure",
    "connection",    "cancelled", "busy",          "backend",
};
}  // namespace

std::string_view AccountTLSError::rawValue(Code code) {
    return kNames[static_cast<std::size_t>(code)];
}

std::optional<AccountTLSError::Code> AccountTLSError::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == raw) return static_cast<Code>(i);
    }
    return std::nullopt;
}

}  // namespace qel
