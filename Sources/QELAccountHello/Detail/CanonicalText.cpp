/*
 * Compares and converts UTF-8 text by canonical decomposition, using ICU's NFD normalizer. ASCII
 * text is settled without ICU, since decomposition leaves it unchanged. Nothing here reports an
 * ICU failure: the comparison answers false and the conversion returns its input as it was.
 */
#include "QELAccountHello/Detail/CanonicalText.h"
#include "QELAccountHello/JSONValue.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <cstring>

namespace qel::detail {

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ULL;

// ICU normalizes UTF-16, so the text is converted first. The cast to a 32-bit length relies on
// both callers having refused sizes above INT32_MAX.
icu::UnicodeString decomposed(std::string_view text, const icu::Normalizer2& nfd, UErrorCode& status) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    return nfd.normalize(source, status);
}

}  // namespace

bool isASCII(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        // Copied with memcpy because the text may start at any alignment. The mask is the same in
        // each byte, so byte order does not matter.
        std::memcpy(&word, p, sizeof word);
        if ((word & highBits) != 0) {
            return false;
        }
    }
    for (; left > 0; ++p, --left) {
        if ((static_cast<unsigned char>(*p) & 0x80U) != 0) {
            return false;
        }
    }
    return true;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Pure ASCII text is its own decomposition.
    if (isASCII(a) && isASCII(b)) {
        return false;
    }
    if (a.size() > INT32_MAX || b.size() > INT32_MAX) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The instance is a shared one owned by ICU and must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr) {
        return false;
    }
    const icu::UnicodeString left = decomposed(a, *nfd, status);
    const icu::UnicodeString right = decomposed(b, *nfd, status);
    // One check covers both conversions, because ICU calls do nothing once status holds a failure.
    return U_SUCCESS(status) && left == right;
}

std::string decomposedUTF8(std::string_view text) {
    if (isASCII(text) || text.size() > INT32_MAX) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr) {
        return std::string(text);
    }
    const icu::UnicodeString form = decomposed(text, *nfd, status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    std::string out;
    form.toUTF8String(out);
    return out;
}

}  // namespace qel::detail
