/*
 * Tests a chat against the search text by folding both sides alike and looking for one inside the
 * other. `matches` folds the trimmed query once and `contains` folds each candidate, so `contains`
 * needs a needle already folded under the same locale. The title is tried first, then the login.
 */
#include "QELChatUI/ChatList/ClassicChatSearch.h"

#include "QELChatUI/ChatList/Detail/ChatText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>

namespace qel::ClassicChatSearch {

namespace {

icu::Locale localeOf(std::string_view id) {
    if (id.empty()) return icu::Locale::getDefault();
    return icu::Locale(std::string(id).c_str());
}

// NFC, locale lower-casing, NFC again: lower-casing may leave a text that is
// no longer composed (a capital with a dot above becomes i and U+0307).
icu::UnicodeString folded(const icu::UnicodeString& text, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without a normalizer the text is only lower-cased, so search still works, but composed and
    // decomposed spellings no longer match.
    if (U_FAILURE(status) || nfc == nullptr) {
        icu::UnicodeString lowered(text);
        return lowered.toLower(locale);
    }
    icu::UnicodeString out = nfc->normalize(text, status);
    out.toLower(locale);
    out = nfc->normalize(out, status);
    if (U_FAILURE(status)) {
        icu::UnicodeString lowered(text);
        return lowered.toLower(locale);
    }
    return out;
}

bool contains(const icu::UnicodeString& text, const icu::UnicodeString& needle, const icu::Locale& locale) {
    return folded(text, locale).indexOf(needle) >= 0;
}

}  // namespace

bool matches(std::string_view query, const std::optional<std::string>& title, std::string_view peer,
             std::string_view locale) {
    const icu::UnicodeString trimmed = detail::trimmed(detail::unicodeOf(query));
    if (trimmed.isEmpty()) return true;
    const icu::Locale place = localeOf(locale);
    const icu::UnicodeString needle = folded(trimmed, place);
    if (title && contains(detail::unicodeOf(*title), needle, place)) return true;
    // With "@" in front, the query "@iv" finds the login "ivan" from its start, while "van" still
    // matches inside it.
    icu::UnicodeString login(u'@');
    login.append(detail::unicodeOf(peer));
    return contains(login, needle, place);
}

}  // namespace qel::ClassicChatSearch
