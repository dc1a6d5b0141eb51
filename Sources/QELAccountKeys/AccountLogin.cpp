#include "QELAccountKeys/AccountLogin.h"

#include "QELAccountKeys/Detail/Unicode.h"
#include "QELWire/Secret.h"
#include "QELWire/WireError.h"

namespace qel::AccountLogin {

// The text may be a password (registration compares it with the login):
// every copy made on the way is wiped, and the result is wiped too when it
// is refused.
std::string normalize(std::string_view text) {
    std::u32string list;
    struct WipeScalars {
        std::u32string& list;
        ~WipeScalars() {
            if (!list.empty()) qel_crypto_cleanse(list.data(), list.size() * sizeof(char32_t));
        }
    } wipeList{list};
    try {
        list = detail::scalars(text);
    } catch (const WireError&) {
        throw WireError::loginInvalid;
    }
    std::size_t begin = 0;
    std::size_t end = list.size();
    while (begin < end && detail::isSeparator(list[begin])) ++begin;
    while (end > begin && detail::isSeparator(list[end - 1])) --end;
    std::string trimmed = detail::utf8(std::u32string_view(list).substr(begin, end - begin));
    const WipeTextOnExit wipeTrimmed{trimmed};
    std::string lowered = detail::lowercase(trimmed);
    bool ok = lowered.size() >= minLength && lowered.size() <= maxLength && lowered[0] >= 'a' && lowered[0] <= 'z';
    for (const char c : lowered) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!ok) {
        Secret::wipe(lowered);
        throw WireError::loginInvalid;
    }
    return lowered;
}

bool isNormal(std::string_view text) noexcept {
    try {
        return normalize(text) == text;
    } catch (...) {
        return false;
    }
}

}  // namespace qel::AccountLogin
