/*
 * Maps each refusal code to its fixed text and back. `fromText` searches with the same `text` that
 * `what` returns, so the two directions cannot drift apart.
 */
#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"

#include <array>

namespace qel {

namespace {

// `fromText` knows only the codes listed here, so a new code must be added both here and in the
// switch below.
constexpr std::array<GroupCryptoRefusal::Code, 5> allCodes = {
    GroupCryptoRefusal::Code::format, GroupCryptoRefusal::Code::auth,
    GroupCryptoRefusal::Code::staleKey, GroupCryptoRefusal::Code::sender,
    GroupCryptoRefusal::Code::signature,
};

}  // namespace

std::string_view GroupCryptoRefusal::text(Code code) noexcept {
    switch (code) {
    case Code::format: return "format";
    case Code::auth: return "auth";
    case Code::staleKey: return "stale-key";
    case Code::sender: return "sender";
    case Code::signature: return "signature";
    }
    // Reached only by a value outside the enumeration.
    return "format";
}

const char* GroupCryptoRefusal::what() const noexcept {
    // Every text is a literal, so its data is terminated.
    return text(code_).data();
}

std::optional<GroupCryptoRefusal> GroupCryptoRefusal::fromText(std::string_view text) noexcept {
    for (Code code : allCodes) {
        if (GroupCryptoRefusal::text(code) == text) return GroupCryptoRefusal(code);
    }
    return std::nullopt;
}

}  // namespace qel
