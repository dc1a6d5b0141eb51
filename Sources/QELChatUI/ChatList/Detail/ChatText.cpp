/*
 * Converts text between UTF-8 and ICU's UTF-16 strings, and trims, splits or shortens it.
 * Positions count UTF-16 units, but the steps go by whole code points or clusters, so a surrogate
 * pair is not cut in half. The functions share no state and return new strings.
 */
#include "QELChatUI/ChatList/Detail/ChatText.h"

#include "QELWire/UTF8.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <memory>

namespace qel::detail {

icu::UnicodeString unicodeOf(std::string_view utf8) {
    // ICU substitutes U+FFFD for every ill-formed sequence.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

std::string utf8Of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Well-formed input is copied byte for byte; only the rest takes the round trip through UTF-16,
// where the replacement happens.
std::string wellFormed(std::string_view utf8) {
    if (isWellFormedUTF8(utf8)) return std::string(utf8);
    return utf8Of(unicodeOf(utf8));
}

bool isLineBreak(UChar32 c) noexcept {
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhiteSpace(UChar32 c) noexcept { return u_isUWhiteSpace(c) != 0; }

// Text of white space alone moves begin up to end, so the second loop does not run and the result
// is empty.
icu::UnicodeString trimmed(const icu::UnicodeString& text) {
    std::int32_t begin = 0;
    std::int32_t end = text.length();
    while (begin < end) {
        const UChar32 c = text.char32At(begin);
        if (!isWhiteSpace(c)) break;
        begin += U16_LENGTH(c);
    }
    while (end > begin) {
        const std::int32_t last = text.moveIndex32(end, -1);
        if (!isWhiteSpace(text.char32At(last))) break;
        end = last;
    }
    return icu::UnicodeString(text, begin, end - begin);
}

// For "a", CR, LF, "b", the CR at 1 closes "a" and sets start to 2; the LF at 2 finds i equal to
// start, adds nothing and sets start to 3; "b" is added after the loop.
std::vector<icu::UnicodeString> lines(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> out;
    std::int32_t start = 0;
    std::int32_t i = 0;
    const std::int32_t length = text.length();
    while (i < length) {
        const UChar32 c = text.char32At(i);
        const std::int32_t next = i + U16_LENGTH(c);
        if (isLineBreak(c)) {
            if (i > start) out.emplace_back(text, start, i - start);
            start = next;
        }
        i = next;
    }
    if (length > start) out.emplace_back(text, start, length - start);
    return out;
}

// moveIndex32 stops at the end of a shorter text, which leaves cut false. An emoji of two units
// between "a" and "b", with count 2, gives end 3 of 4 and cut true.
icu::UnicodeString firstScalars(const icu::UnicodeString& text, std::int32_t count, bool* cut) {
    const std::int32_t end = text.moveIndex32(0, count);
    if (cut != nullptr) *cut = end < text.length();
    return icu::UnicodeString(text, 0, end);
}

// An "e" with a combining accent and then "x", with count 1, gives both units of the accented
// letter. If ICU cannot make the iterator, the cut falls back to scalars and may part such a
// cluster.
icu::UnicodeString firstGraphemes(const icu::UnicodeString& text, std::int32_t count) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) return firstScalars(text, count);
    breaks->setText(text);
    std::int32_t end = breaks->first();
    for (std::int32_t n = 0; n < count; ++n) {
        const std::int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    return icu::UnicodeString(text, 0, end);
}

}  // namespace qel::detail
