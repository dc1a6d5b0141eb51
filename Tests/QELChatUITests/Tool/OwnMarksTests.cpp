// The screens' marks show on a machine with text fonts only: no QML file of
// the module draws a code point that only an emoji font has (its marks are
// the app's own icons), and every icon a QML file names is in the module.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

const QString qmlRoot = QStringLiteral(":/qt/qml/QEL/ChatUI/Qml");

// Code points the text fonts (DejaVu, Liberation) have no glyph for and that
// an emoji font alone draws: the pictographs of the supplementary planes,
// the media controls of Miscellaneous Technical, the wavy dash, and the
// joiners and selectors of emoji sequences.
bool emojiOnly(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x23E9 && c <= 0x23FA) || c == 0x231A || c == 0x231B ||
           c == 0x3030 || c == 0x303D || c == 0xFE0F || c == 0x200D || (c >= 0x1F1E6 && c <= 0x1F1FF);
}

std::vector<QString> qmlFiles() {
    std::vector<QString> files;
    QDirIterator it(qmlRoot, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next());
    return files;
}

QString read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

TEST(OwnMarks, TheRuleKnowsTheEmojiOfTheOldMarks) {
    for (char32_t c : {U'\U0001F5D1', U'\U0001F50A', U'\u23EE', U'\u23ED', U'\u23F8', U'\u3030'}) {
        EXPECT_TRUE(emojiOnly(c)) << std::hex << static_cast<unsigned>(c);
    }
    // Marks the text fonts draw stay allowed.
    for (char32_t c : {U'\u2713', U'\u2715', U'\u25B6', U'\u2192', U'\u270E', U'\u25A0', U'\u0416'}) {
        EXPECT_FALSE(emojiOnly(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(OwnMarks, NoScreenDrawsAnEmojiGlyph) {
    const std::vector<QString> files = qmlFiles();
    ASSERT_GT(files.size(), 50u);
    for (const QString& path : files) {
        const QStringList lines = read(path).split(QLatin1Char('\n'));
        for (qsizetype n = 0; n < lines.size(); ++n) {
            // Comments may name what they replaced.
            const QString code = lines[n].section(QStringLiteral("//"), 0, 0);
            for (char32_t c : code.toUcs4()) {
                EXPECT_FALSE(emojiOnly(c)) << path.toStdString() << ":" << n + 1 << " U+" << std::hex
                                           << static_cast<unsigned>(c);
            }
        }
    }
}

TEST(OwnMarks, EveryIconAScreenNamesIsThere) {
    static const QRegularExpression named(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/(Icons/[A-Za-z]+/[A-Za-z0-9.\\-]+\\.svg)"));
    int seen = 0;
    for (const QString& path : qmlFiles()) {
        const QString text = read(path);
        for (auto match = named.globalMatch(text); match.hasNext();) {
            const QString icon = match.next().captured(1);
            ++seen;
            EXPECT_TRUE(QFile::exists(QStringLiteral(":/qt/qml/QEL/ChatUI/") + icon))
                << path.toStdString() << " names " << icon.toStdString();
        }
    }
    EXPECT_GT(seen, 3);
    // The marks that were emoji.
    for (const char* icon : {"Icons/Notes/trash.svg", "Icons/Calls/speaker.wave.3.fill.svg",
                             "Icons/Speech/speaker.wave.2.fill.svg", "Icons/Horizon/pause.fill.svg",
                             "Icons/Horizon/play.fill.svg", "Icons/Horizon/backward.end.fill.svg",
                             "Icons/Horizon/forward.end.fill.svg", "Icons/Horizon/waveform.svg"}) {
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/qt/qml/QEL/ChatUI/") + QString::fromLatin1(icon))) << icon;
    }
}

}  // namespace
}  // namespace qel
