#pragma once

// Unicode helpers of the chat list and conversation rules, over ICU and the
// standard library only (no Qt), so that the fuzz build can compile them.
// Peers' texts are read leniently: a byte sequence that is not well-formed
// UTF-8 becomes U+FFFD, so every text these helpers give back is
// well-formed.

#include <unicode/unistr.h>

#include <string>
#include <string_view>
#include <vector>

namespace qel::detail {

icu::UnicodeString unicodeOf(std::string_view utf8);
std::string utf8Of(const icu::UnicodeString& text);
// The text itself when it is well-formed UTF-8, else its repaired form.
std::string wellFormed(std::string_view utf8);

// The line-break characters: U+000A...U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(UChar32 c) noexcept;
// The Unicode White_Space property (which holds every line break).
bool isWhiteSpace(UChar32 c) noexcept;

// White space and line breaks removed from both ends.
icu::UnicodeString trimmed(const icu::UnicodeString& text);
// The pieces between line breaks, empty pieces left out (so a carriage
// return followed by a line feed is one break).
std::vector<icu::UnicodeString> lines(const icu::UnicodeString& text);
// The first `count` scalars of a text (all of it when it is shorter).
icu::UnicodeString firstScalars(const icu::UnicodeString& text, std::int32_t count, bool* cut = nullptr);
// The first `count` user-perceived characters (extended grapheme clusters
// by ICU's character break iterator).
icu::UnicodeString firstGraphemes(const icu::UnicodeString& text, std::int32_t count);

}  // namespace qel::detail
