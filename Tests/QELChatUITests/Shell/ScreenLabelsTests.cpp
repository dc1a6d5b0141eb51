// The fixed texts of the My data, speech, notes and canvas screens live in
// their C++ tables: the texts themselves, every name the QML asks for is
// one the table knows, and no user text is left written in those QML files.

#include "QELChatUI/Canvas/ClassicCanvasLabels.h"
#include "QELChatUI/Horizon/HorizonLabels.h"
#include "QELChatUI/Notes/ClassicNoteLabels.h"
#include "QELChatUI/Photo/ChatPhotoLabels.h"
#include "QELChatUI/Speech/ClassicSpeechLabels.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

namespace qel {
namespace {

using Table = std::function<QString(const QString&)>;

// Keys are the type names as QML writes them, so the name captured from a QML file can be looked
// up here directly. A label table that QML starts to use must be added, or the scan below stops at
// it as unknown; an entry that no QML file asks fails that scan's final count.
const std::map<QString, Table>& tables() {
    // Built on the first call and shared by the tests after it; nothing changes it later, so the
    // returned reference stays valid.
    static const std::map<QString, Table> all{
        {QStringLiteral("HorizonLabels"), &HorizonLabels::label},
        {QStringLiteral("ClassicSpeechLabels"), &ClassicSpeechLabels::label},
        {QStringLiteral("ClassicNoteLabels"), &ClassicNoteLabels::label},
        {QStringLiteral("ClassicCanvasLabels"), &ClassicCanvasLabels::label},
        {QStringLiteral("ChatPhotoLabels"), &ChatPhotoLabels::label},
    };
    return all;
}

// A file that cannot be opened reads as an empty string, in which the scans below find nothing.
// The minimum counts at the end of each scan guard against passing on too little input.
QString read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

TEST(ScreenLabels, TheTextsTheScreensShow) {
    // The table and key are plain ASCII and read as Latin-1; the expected text is Russian and has
    // to be read as UTF-8, or the comparison would be against garbled letters.
    struct Case {
        const char* table;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"HorizonLabels", "title", "Мои данные"},
        {"HorizonLabels", "forgetText",
         "Забыть код на этом устройстве? Без кода облако здесь не открыть. Сам код должен быть сохранён у вас."},
        {"HorizonLabels", "checkTitle", "Перед первым «Убрать с устройства» введите код облака целиком"},
        {"HorizonLabels", "checkDetail",
         "Так QEL проверяет, что код записан у вас верно: после этого файл останется только в облаке, а без кода его "
         "не открыть. На этом устройстве код больше не спросят."},
        {"HorizonLabels", "gateTitle", "Откройте облако один раз"},
        {"HorizonLabels", "enter", "Открыть облако"},
        {"HorizonLabels", "previous", "Предыдущая запись"},
        {"HorizonLabels", "back", "Назад на 15 секунд"},
        {"HorizonLabels", "forward", "Вперёд на 15 секунд"},
        {"HorizonLabels", "next", "Следующая запись"},
        {"ClassicSpeechLabels", "speakTitle", "Озвучить текст?"},
        {"ClassicSpeechLabels", "speakInstruction", "Выберите голос и нажмите «Озвучить»."},
        {"ClassicSpeechLabels", "dictationTitle", "Надиктовать текст?"},
        {"ClassicSpeechLabels", "transcriptTitle", "Показать текст голосового?"},
        {"ClassicSpeechLabels", "transcriptSend", "Отправить на распознавание"},
        {"ClassicSpeechLabels", "noVoices", "Сервер не назвал ни одного голоса."},
        {"ClassicNoteLabels", "voiceNote", "Голосовое"},
        {"ClassicNoteLabels", "series", "Слушать подряд"},
        {"ClassicNoteLabels", "delete", "Удалить"},
        {"ClassicCanvasLabels", "title", "Совместный холст"},
        {"ClassicCanvasLabels", "back", "К переписке"},
        {"ClassicCanvasLabels", "confirmKey", "Подтвердить ключ и добавить контакт"},
        {"ClassicCanvasLabels", "close", "Закрыть общий холст"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.key);
        // at() throws for a table name that is not in the map, so a misspelt name in a row fails
        // the test instead of adding an empty entry.
        EXPECT_EQ(tables().at(QString::fromLatin1(c.table))(QString::fromLatin1(c.key)), QString::fromUtf8(c.text));
    }
    // A name no table holds reads as nothing, never as another text.
    for (const auto& [name, table] : tables()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(table(QStringLiteral("nothing-by-this-name")).isEmpty());
        // A null key has to be answered like an unknown one, with an empty text.
        EXPECT_TRUE(table(QString()).isEmpty());
    }
}

// Every QML file of the module: each label(...) it asks a table for is one
// that table holds.
TEST(ScreenLabels, EveryNameTheQmlAsksForIsKnown) {
    // Group 1 is the table and group 2 the key: HorizonLabels.label("title") gives "HorizonLabels"
    // and "title". A key held in a variable has no quotes after the bracket and is not matched, so
    // this covers literal keys. An empty literal is matched too, and then fails the check for a
    // text.
    static const QRegularExpression asked(QStringLiteral("\\b([A-Za-z]+Labels)\\.label\\(\"([^\"]*)\"\\)"));
    std::set<QString> askedFrom;
    // The QML is read from the resources built into the test program, with all subfolders, so a
    // new file of the module is scanned without being listed here.
    QDirIterator it(QStringLiteral(":/qt/qml/QEL/ChatUI/Qml"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int names = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // The text from read() is a temporary; the match iterator keeps its own copy, so it can go
        // on after that temporary is gone.
        for (auto match = asked.globalMatch(read(path)); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            const auto table = tables().find(m.captured(1));
            // This has to stop the test, since the next check reads through the iterator. An
            // unknown key is milder: it is reported and the scan goes on, so one run shows all of
            // them up to the first unknown table.
            ASSERT_NE(table, tables().end()) << path.toStdString() << ": " << m.captured(1).toStdString();
            EXPECT_FALSE(table->second(m.captured(2)).isEmpty())
                << path.toStdString() << " asks " << m.captured(1).toStdString() << " for \""
                << m.captured(2).toStdString() << "\"";
            askedFrom.insert(m.captured(1));
            ++names;
        }
    }
    // A floor that shows the scan found its input: with a wrong resource path the loop would run
    // zero times and the test would otherwise pass. Each use counts, so a key asked twice adds
    // two.
    EXPECT_GT(names, 60);
    // Names get into this set after they were found in the map, so equal sizes mean that each
    // table is asked at least once.
    EXPECT_EQ(askedFrom.size(), tables().size());
}

// The screens' QML writes no Russian text of its own (comments aside); the
// new-code card of My data keeps its texts until that card is redone.
TEST(ScreenLabels, NoUserTextIsWrittenInTheirQml) {
    // Matches a double-quoted string holding at least one character from U+0400 to U+04FF, the
    // Cyrillic block, and captures the text without its quotes. Strings in Latin letters, such as
    // object names and keys, do not match.
    static const QRegularExpression written(QStringLiteral("\"([^\"]*[\\x{0400}-\\x{04FF}][^\"]*)\""));
    // These two are compared whole; the card's third text is recognised by its beginning, below.
    const std::set<QString> cardTexts{
        QStringLiteral("Создать личный код"),
        QStringLiteral("Скопировать"),
    };
    int files = 0;
    for (const char* folder : {"Horizon", "Speech", "Notes", "Canvas"}) {
        // No subfolders here, unlike the scan above: the files directly in each of the four
        // folders are read.
        QDirIterator it(QStringLiteral(":/qt/qml/QEL/ChatUI/Qml/") + QString::fromLatin1(folder), {QStringLiteral("*.qml")},
                        QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            const QStringList lines = read(path).split(QLatin1Char('\n'));
            for (qsizetype n = 0; n < lines.size(); ++n) {
                // A line that begins with // after its indentation counts as empty. A comment that
                // follows code on the same line is still searched, so a quoted Russian word there
                // fails the test.
                const QString code = lines[n].trimmed().startsWith(QStringLiteral("//")) ? QString() : lines[n];
                for (auto match = written.globalMatch(code); match.hasNext();) {
                    const QString text = match.next().captured(1);
                    // The exception needs both the file and the text: "Скопировать" passes in
                    // HorizonScreen.qml and fails in any other file of these folders.
                    const bool card = path.endsWith(QStringLiteral("/HorizonScreen.qml")) &&
                                      (cardTexts.count(text) == 1 || text.startsWith(QStringLiteral("Сохраните этот код")));
                    // Reached for Cyrillic strings alone, so whatever is not one of the card's
                    // texts is a failure. The index starts at 0, hence the 1 added for the line
                    // shown.
                    EXPECT_TRUE(card) << path.toStdString() << ":" << n + 1 << " \"" << text.toStdString() << "\"";
                }
            }
        }
    }
    // The same kind of floor as for the names: a renamed folder would give an empty iterator and
    // no error.
    EXPECT_GT(files, 20);
}

}  // namespace
}  // namespace qel
