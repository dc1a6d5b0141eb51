#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel::ClassicChatSearch {

// Whether a chat answers the search text. The query is trimmed of white
// space and line breaks; a blank query matches everything. Otherwise the
// title, when there is one, and "@" followed by the login are tested for
// the trimmed query under the locale: both sides are brought to canonical
// composition (NFC), lower-cased by the locale's rules and composed again,
// then compared as plain substrings. Nothing else is folded: diacritics
// and character width count. `locale` is an ICU locale id; empty means the
// user's current locale. Texts that are not well-formed UTF-8 are read with
// U+FFFD in place of each ill-formed sequence.
bool matches(std::string_view query, const std::optional<std::string>& title, std::string_view peer,
             std::string_view locale = {});

}  // namespace qel::ClassicChatSearch
