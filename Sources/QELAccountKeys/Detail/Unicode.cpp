#include "QELAccountKeys/Detail/Unicode.h"

#include "QELAccountKeys/Detail/TextChecks.h"
#include "QELWire/WireError.h"

#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace qel::detail {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    if (!isWellFormedUTF8(text)) throw WireError::format;
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

bool isSeparator(char32_t scalar) noexcept {
    if (scalar >= 0x1C && scalar <= 0x1F) return true;
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE) != 0;
}

std::u32string scalars(std::string_view text) {
    if (!isWellFormedUTF8(text)) throw WireError::format;
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[i]);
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
    std::string out;
    for (const char32_t c : list) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string nfc(std::string_view text) {
    const icu::UnicodeString source = fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw WireError::backend;
    const icu::UnicodeString composed = normalizer->normalize(source, status);
    if (U_FAILURE(status)) throw WireError::backend;
    return toUTF8(composed);
}

std::string lowercase(std::string_view text) {
    icu::UnicodeString s = fromUTF8(text);
    s.toLower(icu::Locale::getRoot());
    return toUTF8(s);
}

}  // namespace qel::detail
