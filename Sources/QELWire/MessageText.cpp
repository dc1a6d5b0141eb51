/*
 * Walks UTF-8 text one sequence at a time, without building a decoded copy, to tell whether it
 * holds more than blanks and how many scalars it has.
 */
#include "QELWire/MessageText.h"

#include "QELWire/Detail/Utf8.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace qel {

namespace {

bool isBlank(std::uint32_t c) noexcept {
    // These four lack the White_Space property, so ICU's test alone would count them as content.
    if (c >= 0x1c && c <= 0x1f) return true;  // information separators
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

}  // namespace

bool MessageText::hasContent(std::string_view utf8) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::uint8_t* end = p + utf8.size();
    while (p != end) {
        const std::size_t n = detail::utf8SequenceLength(p, end);
        if (n == 0 || !isBlank(detail::utf8Scalar(p, n))) return true;
        p += n;
    }
    return false;
}

std::size_t MessageText::scalarCount(std::string_view utf8) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::uint8_t* end = p + utf8.size();
    std::size_t count = 0;
    while (p != end) {
        const std::size_t n = detail::utf8SequenceLength(p, end);
        // An ill-formed sequence still advances by one byte, so the loop ends: 'a', 0xFF, 'b'
        // counts 3.
        p += n == 0 ? 1 : n;
        ++count;
    }
    return count;
}

}  // namespace qel
