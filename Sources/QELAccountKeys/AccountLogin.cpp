#include "QELAccountKeys/AccountLogin.h"

#include "QELAccountKeys/Detail/Unicode.h"
#include "QELWire/WireError.h"

namespace qel::AccountLogin {

std::string normalize(std::string_view text) {
    std::u32string list;
    try {
        list = detail::scalars(text);
    } catch (const WireError&) {
        throw WireError::loginInvalid;
    }
    std::size_t begin = 0;
    std::size_t end = list.size();
    while (begin < end && detail::isSeparator(list[begin])) ++begin;
    while (end > begin && detail::isSeparator(list[end - 1])) --end;
    const std::string lowered =
        detail::lowercase(detail::utf8(std::u32string_view(list).substr(begin, end - begin)));
    if (lowered.size() < minLength || lowered.size() > maxLength) throw WireError::loginInvalid;
    if (lowered[0] < 'a' || lowered[0] > 'z') throw WireError::loginInvalid;
    for (const char c : lowered) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) throw WireError::loginInvalid;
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
