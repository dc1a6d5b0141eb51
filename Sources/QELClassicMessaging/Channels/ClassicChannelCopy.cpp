/*
 * Turns typed channel names into the single stored form and turns thrown errors into text for the
 * user. Both are total over bad input: a bad name gives nullopt, and an unfamiliar error gives the
 * general failure text.
 */
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"

#include "QELChannel/Frames.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace qel {

std::optional<std::string> ChannelName::normalize(std::string_view text) {
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t first = 0;
    int32_t last = name.length();
    while (first < last && u_isUWhiteSpace(name.char32At(first))) first = name.moveIndex32(first, 1);
    while (last > first) {
        // Stepping by code point keeps a surrogate pair whole at the end of the text.
        const int32_t before = name.moveIndex32(last, -1);
        if (!u_isUWhiteSpace(name.char32At(before))) break;
        last = before;
    }
    name = icu::UnicodeString(name, first, last - first);
    int32_t at = 0;
    while (at < name.length() && name.charAt(at) == u'@') ++at;
    // Blanks are trimmed before the signs are dropped, not after: " @News " gives "news", but "@
    // news" keeps its inner blank and is refused below.
    name.remove(0, at);
    name.toLower(icu::Locale::getRoot());
    std::string out;
    name.toUTF8String(out);
    // The length test comes first, so out[0] is not read from an empty string.
    if (out.size() < 3 || out.size() > 20 || out[0] < 'a' || out[0] > 'z') return std::nullopt;
    for (const char c : out) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
    }
    return out;
}

std::string ClassicChannelCopy::message(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ClassicChannelRefusal& refusal) {
        return refusal.message();
    } catch (const ClassicMailboxError& mailbox) {
        // Other mailbox codes leave the handler and end at the failed text.
        if (mailbox.code() == ClassicMailboxError::Code::disconnected) return std::string(offline);
    } catch (const ChannelError&) {
        return std::string(offline);
    } catch (...) {
    }
    return std::string(failed);
}

}  // namespace qel
