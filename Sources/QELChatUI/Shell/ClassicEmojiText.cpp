/*
 * Finds the emoji in a text by their Unicode properties and gives them the emoji font, in two
 * ways: markup() builds rich text, while the highlighter formats a live document and leaves its
 * text alone. Both grow a run from a character that startsEmoji accepts for as long as
 * continuesEmoji agrees; holds() needs only the start. The scan goes by code points, since many
 * emoji take two UTF-16 units, and runs() turns its results back into the UTF-16 offsets that Qt's
 * text classes count in.
 */
#include "QELChatUI/Shell/ClassicEmojiText.h"

#include <unicode/uchar.h>

#include <QList>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextDocument>

#include <string>

namespace qel {

namespace {

using Points = std::u32string;

// The selector asks for the emoji form of the character before it, the joiner fuses its neighbours
// into one emoji, and the keycap encloses a digit, # or *.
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
    // A pictograph shown as text by default, such as the heart U+2764, counts only with the
    // selector after it; alone it stays in the text's own font.
    if (has(c, UCHAR_EXTENDED_PICTOGRAPHIC) && next == presentationSelector) return true;
    // Digits, # and * are ordinary text until a keycap follows: "1" starts an emoji in 1 FE0F 20E3
    // or 1 20E3, but not in "12".
    const bool keycapBase = (c >= U'0' && c <= U'9') || c == U'#' || c == U'*';
    return keycapBase && ((next == presentationSelector && i + 2 < text.size() && text[i + 2] == keycap) ||
                          next == keycap);
}

// Whether the character continues the emoji before it.
bool continuesEmoji(const Points& text, std::size_t i) {
    const char32_t c = text[i];
    if (c == presentationSelector || c == keycap || has(c, UCHAR_EMOJI_MODIFIER)) return true;
    if (c >= 0xE0020 && c <= 0xE007F) return true;  // tags of a flag sequence
    // A joiner with no pictograph after it ends the run.
    if (c == joiner) return i + 1 < text.size() && has(text[i + 1], UCHAR_EXTENDED_PICTOGRAPHIC);
    // The second of a flag's two regional indicators, and what a joiner joins.
    if (i == 0) return false;
    // Only the neighbour before is looked at, so two flags side by side, four indicators, make one
    // run, while two smileys make two.
    return text[i - 1] == joiner ||
           (has(c, UCHAR_REGIONAL_INDICATOR) && has(text[i - 1], UCHAR_REGIONAL_INDICATOR));
}

// Takes the code points from `from` up to, not including, `to`. The result is read as rich text,
// where a bare < could open a tag.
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

// Draws each emoji run of a block in the colour emoji font.
class EmojiRuns final : public QSyntaxHighlighter {
public:
    // The document becomes the highlighter's parent, so it takes the highlighter with it when it
    // is destroyed.
    explicit EmojiRuns(QTextDocument* document) : QSyntaxHighlighter(document) {
        format_.setFontFamilies({ClassicEmojiText::family()});
    }

protected:
    void highlightBlock(const QString& text) override {
        for (const auto& [start, length] : ClassicEmojiText::runs(text)) setFormat(start, length, format_);
    }

private:
    QTextCharFormat format_;
};

}  // namespace

std::vector<std::pair<int, int>> ClassicEmojiText::runs(const QString& text) {
    const Points points = text.toStdU32String();
    // The UTF-16 offset of each code point, and of the end.
    std::vector<int> offsets;
    offsets.reserve(points.size() + 1);
    int offset = 0;
    for (const char32_t c : points) {
        offsets.push_back(offset);
        offset += c > 0xFFFF ? 2 : 1;
    }
    offsets.push_back(offset);
    std::vector<std::pair<int, int>> found;
    std::size_t i = 0;
    while (i < points.size()) {
        if (!startsEmoji(points, i)) {
            ++i;
            continue;
        }
        const std::size_t start = i++;
        while (i < points.size() && continuesEmoji(points, i)) ++i;
        // For "a😀b" the offsets are 0, 1, 3, 4, so the emoji at code point 1 gives start 1 and
        // length 2. A run that reaches the end of the text reads the extra last offset.
        found.emplace_back(offsets[start], offsets[i] - offsets[start]);
    }
    return found;
}

ClassicEmojiHighlighter::~ClassicEmojiHighlighter() { delete highlighter_.data(); }

void ClassicEmojiHighlighter::setDocument(QQuickTextDocument* document) {
    if (document == document_) return;
    // Deleting the old highlighter also takes its formats off the document it was on.
    delete highlighter_.data();
    document_ = document;
    if (document != nullptr && document->textDocument() != nullptr) {
        highlighter_ = new EmojiRuns(document->textDocument());
    }
    Q_EMIT documentChanged();
}

bool ClassicEmojiText::holds(const QString& text) {
    const Points points = text.toStdU32String();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (startsEmoji(points, i)) return true;
    }
    return false;
}

QString ClassicEmojiText::markup(const QString& text) {
    const Points points = text.toStdU32String();
    // Rich text would otherwise collapse repeated spaces into one.
    QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    std::size_t plain = 0;
    std::size_t i = 0;
    while (i < points.size()) {
        if (!startsEmoji(points, i)) {
            ++i;
            continue;
        }
        // `plain` is where the text not yet written begins: the stretch before an emoji goes out
        // first, and what follows the last emoji is written after the loop. "a😀b" comes out as a,
        // the emoji in its own span, then b.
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
