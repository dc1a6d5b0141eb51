/*
 * Converts text between UTF-8, scalar lists and ICU strings in order to trim, compose and
 * lower-case it. Input is checked for well-formedness before it is decoded, and working copies in
 * ICU strings are wiped on exit. The returned strings are left for the caller to wipe.
 */
#include "QELAccountKeys/Detail/Unicode.h"

#include "QELAccountKeys/Detail/TextChecks.h"
#include "QELWire/Secret.h"
#include "QELWire/UTF8.h"
#include "QELWire/WireError.h"

#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace qel::detail {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    // ICU would replace malformed bytes with U+FFFD instead of failing, so different bad inputs
    // could end up as the same text.
    if (!isWellFormedUTF8(text)) throw WireError::format;
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// The texts here are passwords and recovery phrases: ICU's copies are
// overwritten before ICU frees them.
void wipe(icu::UnicodeString& s) {
    const std::int32_t capacity = s.getCapacity();
    if (char16_t* buffer = s.getBuffer(-1)) {
        // The whole capacity is overwritten, not just the current length, since earlier contents
        // may lie beyond the end of the text.
        qel_crypto_cleanse(buffer, static_cast<std::size_t>(capacity) * sizeof(char16_t));
        s.releaseBuffer(0);
    }
}

struct WipeUnicodeOnExit {
    icu::UnicodeString& text;
    ~WipeUnicodeOnExit() { wipe(text); }
};

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    // Room for the longest form, so that the text is written once.
    out.reserve(static_cast<std::size_t>(s.length()) * 3);
    s.toUTF8String(out);
    return out;
}

}  // namespace

bool isSeparator(char32_t scalar) noexcept {
    // These four characters don't have the White_Space property, so they need a test of their own.
    if (scalar >= 0x1C && scalar <= 0x1F) return true;
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE) != 0;
}

std::u32string scalars(std::string_view text) {
    if (!isWellFormedUTF8(text)) throw WireError::format;
    std::u32string out;
    // There are never more scalars than bytes, so the list doesn't reallocate and leave an unwiped
    // copy behind.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        // The lead byte alone decides the length, and the continuation bytes are read without
        // bounds checks; both rely on the check above.
        std::size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t value = extra == 0 ? c : extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
        for (std::size_t k = 1; k <= extra; ++k) {
            value = (value << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
        }
        out.push_back(value);
        i += extra + 1;
    }
    return out;
}

std::string utf8(std::u32string_view list) {
    std::size_t length = 0;
    // The exact length is counted first so that appending never moves the text to a new buffer.
    for (const char32_t c : list) length += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    std::string out;
    out.reserve(length);
    for (const char32_t c : list) appendUTF8(out, c);
    return out;
}

std::string nfc(std::string_view text) {
    icu::UnicodeString source = fromUTF8(text);
    const WipeUnicodeOnExit wipeSource{source};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw WireError::backend;
    // An "e" followed by U+0301 becomes the single character U+00E9, so both ways of typing it
    // give the same bytes.
    icu::UnicodeString composed = normalizer->normalize(source, status);
    const WipeUnicodeOnExit wipeComposed{composed};
    if (U_FAILURE(status)) throw WireError::backend;
    return toUTF8(composed);
}

std::string lowercase(std::string_view text) {
    icu::UnicodeString s = fromUTF8(text);
    const WipeUnicodeOnExit wipeText{s};
    // The root locale keeps the result independent of the system's language; under Turkish rules
    // "I" would become a dotless "ı".
    s.toLower(icu::Locale::getRoot());
    return toUTF8(s);
}

}  // namespace qel::detail
