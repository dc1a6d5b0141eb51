/*
 * Derives a letter and a colour from a name, with nothing kept between calls but the checksum
 * table and a path. The colour comes from the case-folded name, so "Anna" and "ANNA" share a
 * swatch; the letter is looked for in the name as given.
 */
#include "QELChatUI/Shell/ClassicAvatarRule.h"

#include "QELChatUI/Shell/ClassicPalette.h"

#include <QFile>
#include <QTextBoundaryFinder>

namespace qel {
namespace {

std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        // Eight shifts work out what one byte value does to the checksum, so that checksum() can
        // take a whole byte per step.
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

}  // namespace

QString ClassicAvatarRule::folded(const QString& name) { return name.toCaseFolded(); }

std::uint32_t ClassicAvatarRule::checksum(const QString& name) {
    static const std::array<std::uint32_t, 256> table = crcTable();
    const QByteArray bytes = folded(name).toUtf8();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(c)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The remainder is taken before the cast: a checksum above 0x7FFFFFFF would turn negative as an
// int and index outside the swatches.
int ClassicAvatarRule::swatch(const QString& name) { return static_cast<int>(checksum(name) % 8u); }

QColor ClassicAvatarRule::swatchColor(const QString& name) {
    return ClassicPalette::rgb(swatches[static_cast<std::size_t>(swatch(name))]);
}

QString ClassicAvatarRule::initial(const QString& name) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    while (start < name.size()) {
        graphemes.setPosition(start);
        qsizetype end = graphemes.toNextBoundary();
        if (end < 0) end = name.size();
        // The first code point decides, but the whole grapheme is returned, so a letter keeps its
        // combining marks. For "(anna)" the bracket is passed over and the result is "A".
        // Upper-casing may lengthen it: "ß" gives "SS".
        const char32_t first = QStringView(name).mid(start, end - start).toUcs4().value(0);
        if (QChar::isLetterOrNumber(first)) return name.mid(start, end - start).toUpper();
        start = end;
    }
    return QStringLiteral("?");
}

QUrl ClassicAvatarRule::developerPicture() {
    static const QString path = QStringLiteral(":/qt/qml/QEL/ChatUI/Icons/QELDeveloperAvatar.png");
    return QFile::exists(path) ? QUrl(QStringLiteral("qrc") + path) : QUrl();
}

}  // namespace qel
