// The photo editor's and My data's QML show no fixed Russian text of their
// own: every text comes from the screens' C++ tables, asked by a name each
// table knows.

#include "QELChatUI/Horizon/HorizonLabels.h"
#include "QELChatUI/Photo/ChatPhotoLabels.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qel {
namespace {

// The module's QML of `folder`, as built into the program.
std::vector<std::pair<QString, QString>> builtQml(const QString& folder) {
    // Pairs of file name and whole text. A folder that is missing from the resources lists no
    // files and gives an empty result, not an error, so the caller has to check that something was
    // found.
    std::vector<std::pair<QString, QString>> out;
    const QDir dir(QStringLiteral(":/qt/qml/QEL/ChatUI/Qml/") + folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.qml")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) out.emplace_back(name, QString::fromUtf8(file.readAll()));
    }
    return out;
}

TEST(PhotoTexts, TheQmlAsksTheTablesForEveryText) {
    // A double-quoted run within one line that holds at least one character from U+0400 to U+04FF:
    // "Готово" matches, "done" does not.
    const QRegularExpression russian(QStringLiteral("\"[^\"\\n]*[\\x{0400}-\\x{04FF}][^\"\\n]*\""));
    const QRegularExpression asked(QStringLiteral("(ChatPhotoLabels|HorizonLabels)\\.label\\(\"([^\"]+)\"\\)"));
    int files = 0;
    int asks = 0;
    for (const QString& folder : {QStringLiteral("Photo"), QStringLiteral("Horizon")}) {
        for (const auto& [name, text] : builtQml(folder)) {
            ++files;
            for (const QString& line : text.split(u'\n')) {
                if (line.trimmed().startsWith(QStringLiteral("//"))) continue;
                const QString code = line.left(line.indexOf(QStringLiteral(" // ")) < 0 ? line.size() : line.indexOf(QStringLiteral(" // ")));
                EXPECT_FALSE(russian.match(code).hasMatch())
                    << folder.toStdString() << "/" << name.toStdString() << ": " << line.trimmed().toStdString();
            }
            for (auto it = asked.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                ++asks;
                // The pattern admits two table names, so whatever is not ChatPhotoLabels is
                // HorizonLabels.
                const QString value = m.captured(1) == QStringLiteral("ChatPhotoLabels") ? ChatPhotoLabels::label(m.captured(2))
                                                                                         : HorizonLabels::label(m.captured(2));
                EXPECT_FALSE(value.isEmpty()) << name.toStdString() << " asks for \"" << m.captured(2).toStdString()
                                              << "\", which its table does not hold";
            }
        }
    }
    // With no files or no matches the loops above would pass without checking anything; these
    // lower bounds rule that out.
    EXPECT_GE(files, 10) << "the module's QML was not found";
    EXPECT_GE(asks, 30);
    EXPECT_EQ(ChatPhotoLabels::label(QStringLiteral("done")), QStringLiteral("Готово"));
    EXPECT_EQ(ChatPhotoLabels::label(QStringLiteral("lost")), QStringLiteral("Правка фото не сохранена: QEL свернули"));
    EXPECT_EQ(HorizonLabels::label(QStringLiteral("copy")), QStringLiteral("Скопировать"));
    // An unknown name gives an empty text, which is what lets the isEmpty check above catch a
    // misspelt name.
    EXPECT_TRUE(ChatPhotoLabels::label(QStringLiteral("nothing")).isEmpty());
}

}  // namespace
}  // namespace qel
