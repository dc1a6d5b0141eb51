/*
 * Filters host text by Unicode category on decoded scalars, then trims the filtered list and
 * encodes it back to UTF-8.
 */
#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace qel::ClassicTranscription {

std::string clean(std::string_view text) {
    std::vector<UChar32> kept;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, at, length, c);
        // Must come before the category switch: tab, line feed and carriage return are control
        // characters and would be dropped there, turning "a\nb" into "ab" instead of "a b".
        if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
            kept.push_back(0x20);
            continue;
        }
        switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED: continue;
        default: kept.push_back(c);
        }
    }
    const auto blank = [](UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; };
    // Trimming follows the filtering, so a space that stood before a dropped scalar at the end
    // goes too. Inner runs stay: "a\r\nb" keeps two spaces.
    std::size_t from = 0, to = kept.size();
    while (from < to && blank(kept[from])) ++from;
    while (to > from && blank(kept[to - 1])) --to;
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        char buffer[4];
        int32_t written = 0;
        UBool failed = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), written, 4, kept[i], failed);
        if (!failed) out.append(buffer, static_cast<std::size_t>(written));
    }
    return out;
}

}  // namespace qel::ClassicTranscription
