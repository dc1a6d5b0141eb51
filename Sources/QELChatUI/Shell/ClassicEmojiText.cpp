#include "QELChatUI/Shell/ClassicEmojiText.h"

#include <unicode/uchar.h>

#include <QList>

#include <string>

namespace qel {

namespace {

using Points = std::u32string;

constexpr char32_t presentationSelector = 0xFE0F;
constexpr char32_t joiner = 0x200D;
constexpr char32_t keycap = 0x20E3;

bool has(char32_t c, UProperty property) { return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0; }

// Whether the character at `i` starts an emoji: one shown as an emoji by
// default, a pictograph asked to be shown as one, or a keycap sequence.
bool startsEmoji(const Points& text, std::size_t i) {
    const char32_t c = text[i];
    const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
    if (has(c, UCHAR_EMOJI_PRESENTATION) || has(c, UCHAR_REGIONAL_INDICATOR)) return true;
    if (has(c, UCHAR_EXTENDED_PICTOGRAPHIC) && next == presentationSelector) return true;
    const bool keycapBase = (c >= U'0' && c <= U'9') || c == U'#' || c == U'*';
    return keycapBase && ((next == presentationSelector && i + 2 < text.size() && text[i + 2] == keycap) ||
                          next == keycap);
}

// Whether the character continues the emoji before it.
bool continuesEmoji(const Points& text, std::size_t i) {
    const char32_t c = text[i];
    if (c == presentationSelector || c == keycap || has(c, UCHAR_EMOJI_MODIFIER)) return true;
    if (c >= 0xE0020 && c <= 0xE007F) return true;  // tags of a flag sequence
    if (c == joiner) return i + 1 < text.size() && has(text[i + 1], UCHAR_EXTENDED_PICTOGRAPHIC);
    // The second of a flag's two regional indicators, and what a joiner joins.
    if (i == 0) return false;
    return text[i - 1] == joiner ||
           (has(c, UCHAR_REGIONAL_INDICATOR) && has(text[i - 1], UCHAR_REGIONAL_INDICATOR));
}

QString escaped(const Points& text, std::size_t from, std::size_t to) {
    QString out;
    for (std::size_t i = from; i < to; ++i) {
        switch (text[i]) {
        case U'&': out += QStringLiteral("&amp;"); break;
        case U'<': out += QStringLiteral("&lt;"); break;
        case U'>': out += QStringLiteral("&gt;"); break;
        case U'"': out += QStringLiteral("&quot;"); break;
        case U'\n': out += QStringLiteral("<br>"); break;
        default:
            out += QString::fromUcs4(&text[i], 1);
        }
    }
    return out;
}

}  // namespace

bool ClassicEmojiText::holds(const QString& text) {
    const Points points = text.toStdU32String();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (startsEmoji(points, i)) return true;
    }
    return false;
}

QString ClassicEmojiText::markup(const QString& text) {
    const Points points = text.toStdU32String();
    QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    std::size_t plain = 0;
    std::size_t i = 0;
    while (i < points.size()) {
        if (!startsEmoji(points, i)) {
            ++i;
            continue;
        }
        out += escaped(points, plain, i);
        const std::size_t start = i++;
        while (i < points.size() && continuesEmoji(points, i)) ++i;
        out += QStringLiteral("<span style=\"font-family:'") + family() + QStringLiteral("'\">") +
               escaped(points, start, i) + QStringLiteral("</span>");
        plain = i;
    }
    out += escaped(points, plain, points.size());
    out += QStringLiteral("</span>");
    return out;
}

}  // namespace qel
