// The app's own file chooser as drawn in the conversation's window: its
// take button plainly unavailable while there is nothing to take, in both
// looks, and its save mode, where an attachment card's "Сохранить в…"
// starts in the user's downloads with the file's name, writes the file
// there and asks before it replaces one of the same name.

#include "AccessibleTree.h"
#include "ChooserKept.h"
#include "ConversationRender.h"
#include "FakeConversationMailbox.h"
#include "MarkupProbe.h"
#include "OwnChooser.h"
#include "Records.h"
#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "../Attachments/FakeAttachmentMailbox.h"
#include "../Root/ContrastProbe.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: the sources of a folder are compiled together.
namespace qel::testing::chooser_save {
namespace {

// A home of the test's own, with its downloads folder holding a file and a
// folder; the process's own home and user folders come back at the end.
class DownloadsHome {
public:
    DownloadsHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"}) {
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        }
        QDir(home.path()).mkpath(QStringLiteral("Downloads/Архив"));
        QDir(home.path()).mkpath(QStringLiteral("config"));
        write(path(QStringLiteral("notes-at-home.txt")), "x");
        write(path(QStringLiteral("Downloads/уже-здесь.txt")), "old");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
        qunsetenv("XDG_DOWNLOAD_DIR");
    }
    ~DownloadsHome() {
        for (const Saved& s : saved_) {
            if (s.set) {
                qputenv(s.name, s.value);
            } else {
                qunsetenv(s.name);
            }
        }
    }
    DownloadsHome(const DownloadsHome&) = delete;
    DownloadsHome& operator=(const DownloadsHome&) = delete;

    QString path(const QString& inside) const { return home.filePath(inside); }
    static void write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        f.write(bytes);
    }
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir home;

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

// The windows the app shows: a dialog of its own window would be one more.
int shownWindows() {
    int shown = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) shown += window->isVisible() ? 1 : 0;
    return shown;
}

// The items under `root` (itself included) of this object name.
std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == name) found.push_back(item);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    if (root != nullptr) walk(root);
    return found;
}

// A button as drawn: the colour covering most of it (its fill, or what it
// lies on when it has none) and its label's strokes against that.
struct Face {
    QColor fill;
    double label = 1;
};

Face faceOf(QQuickWindow& window, QQuickItem* button) {
    const QImage image = window.grabWindow();
    const QRect area =
        button->mapRectToScene(QRectF(2, 2, button->width() - 4, button->height() - 4)).toAlignedRect() & image.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    if (counts.empty()) return {};
    const QRgb fill = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                      })->first;
    return {QColor::fromRgb(fill), glyphRatio(counts, fill)};
}

// The colour of the chooser's own card, just left of its buttons.
QColor chooserGround(QQuickWindow& window, QQuickItem* cancel) {
    const QImage image = window.grabWindow();
    const QPoint at = cancel->mapToScene(QPointF(-12, cancel->height() / 2)).toPoint();
    return image.rect().contains(at) ? QColor::fromRgb(image.pixel(at)) : QColor();
}

class ChooserSave : public ::testing::Test {
protected:
    ChooserSave() { view.setAttachments(files); }
    ~ChooserSave() override {
        window.reset();
        view.gone();
        test::drainEvents();
        box->releaseHistory();
        clock->tick();
        box->writeDrafts();
        test::drainEvents();
    }
    void render(bool night) {
        window = std::make_unique<ConversationWindow>(view, night);
        ASSERT_TRUE(window->ready) << window->errors.toStdString();
        transcript = window->window.rootObject()->findChild<ClassicChatTranscript*>();
        ASSERT_NE(transcript, nullptr);
        ChatAttachmentCardServices services;
        services.clock = clock;
        services.decoder = std::make_shared<test::InlineDecoder>();
        services.previewRoot = &previews;
        transcript->setCardServices(services);
        transcript->setNetworkPath(std::make_unique<test::FakePath>());
        view.shown();
        test::drainEvents();
    }
    // Clicks the named item inside `outer`, or the named item of the window.
    void click(const QString& name, const QString& outer = {}) {
        QQuickItem* item = outer.isEmpty() ? window->item(name) : qobject_cast<QQuickItem*>(window->inside(outer, name));
        ASSERT_NE(item, nullptr) << name.toStdString();
        ASSERT_TRUE(item->isVisible()) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window->window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        test::drainEvents();
    }

    DownloadsHome home;
    QTemporaryDir previewFolder;
    ChatPreviewRoot previews{std::filesystem::path(previewFolder.path().toStdString()) / "qel" / "QELFilePreviews"};
    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeAttachmentMailbox> files = std::make_shared<test::FakeAttachmentMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ClassicConversationView view{box, "bob", clock};
    std::unique_ptr<ConversationWindow> window;
    ClassicChatTranscript* transcript = nullptr;
};

// "Открыть" with no file picked is plainly not the "Открыть" that takes
// one, in both looks: available it is a filled button whose label reads
// on its fill; unavailable the fill is gone (the chooser's card shows
// through), so the two are told apart by more than a shade of the label.
TEST_F(ChooserSave, TheTakeButtonLooksUnavailableUntilAFileIsPicked) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "dark" : "light");
        render(night);
        view.choose(ChatAttachmentChoice::file);
        test::drainEvents();
        QObject* dialog = window->find(QStringLiteral("conversation-file-request"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return window->shows(QStringLiteral("file-chooser-entry-notes-at-home.txt")); }));
        test::drainEvents();
        QQuickItem* take = window->item(QStringLiteral("file-chooser-open"));
        QQuickItem* cancel = window->item(QStringLiteral("file-chooser-cancel"));
        ASSERT_NE(take, nullptr);
        ASSERT_NE(cancel, nullptr);
        ASSERT_FALSE(take->isEnabled());
        const QColor ground = chooserGround(window->window, cancel);
        const Face unavailable = faceOf(window->window, take);

        click(QStringLiteral("file-chooser-entry-notes-at-home.txt"));
        ASSERT_TRUE(take->isEnabled()) << "a tap picked nothing";
        test::drainEvents();
        const Face available = faceOf(window->window, take);

        EXPECT_GE(contrastRatio(available.fill, unavailable.fill), 3.0)
            << "the button's fill hardly changes: " << available.fill.name().toStdString() << " available, "
            << unavailable.fill.name().toStdString() << " unavailable";
        EXPECT_LT(contrastRatio(unavailable.fill, ground), 1.1)
            << "unavailable, the button still has a fill: " << unavailable.fill.name().toStdString() << " on "
            << ground.name().toStdString();
        EXPECT_GE(available.label, 4.5) << "the available label reads at " << available.label << ":1";
        window->expectDrawn(night ? "chooser-take-dark" : "chooser-take-light");

        QMetaObject::invokeMethod(dialog, "reject");
        test::drainEvents();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// "Сохранить в…" on a received file opens the app's own chooser, in the
// window and in the look's colours, not Qt's dialog: it starts in the
// user's downloads, lists the folders to go into and the files there as
// not to be picked, has the file's name typed in, and "Сохранить" writes
// the file there. It is unavailable with no name; saving over a file of
// the same name asks first, and only "Заменить" replaces it.
TEST_F(ChooserSave, ACardSavesThroughTheOwnChooserIntoTheDownloads) {
    const QByteArray plain = "the report's bytes";
    box->records = {test::record(1, RecordDirection::incoming, "отчёт.pdf", "file")};
    files->infos[test::recordID(1)] = test::fileInfo("отчёт.pdf", plain.size(), "file", true);
    files->bytes[test::recordID(1)] = test::toBytes(plain);
    render(true);
    ASSERT_TRUE(window->ready);
    const QString bubble = QStringLiteral("bubble-") + QString::fromLatin1(QByteArray(16, '\x01').toHex());
    ASSERT_NE(window->inside(bubble, QStringLiteral("attachment-card-save")), nullptr) << "the card has no save";
    const int windows = shownWindows();
    const QString saved = home.path(QStringLiteral("Downloads/отчёт.pdf"));

    const auto openSave = [&] {
        click(QStringLiteral("attachment-card-save"), bubble);
        ChatAttachmentCard* card = transcript->cardOf(test::recordID(1));
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return card->exporting(); })) << card->error().toStdString();
        test::drainEvents();
        EXPECT_EQ(test::stockDialogsUnder(window->window.contentItem()), 0) << "Qt's stock dialog is still used";
        ASSERT_TRUE(test::waitUntil([&] { return window->shows(QStringLiteral("file-chooser-entry-Архив")); }))
            << "the chooser does not list the downloads' folder";
        test::drainEvents();
    };

    openSave();
    if (HasFatalFailure()) return;
    EXPECT_EQ(test::overlayShows(window->window), 1) << "not one chooser in the window";
    EXPECT_EQ(shownWindows(), windows) << "a window of its own was opened";
    // Only the chooser is read while it is open.
    EXPECT_EQ(test::reachableUnder(window->window, window->window.rootObject()), 0)
        << "the conversation under the chooser is read";
    EXPECT_EQ(window->text(QStringLiteral("file-chooser-folder")).toStdString(),
              home.path(QStringLiteral("Downloads")).toStdString());
    EXPECT_EQ(window->text(QStringLiteral("file-chooser-title")).toStdString(), "Сохранить файл");
    QQuickItem* field = window->item(QStringLiteral("file-chooser-name-field"));
    ASSERT_NE(field, nullptr) << "no field for the name";
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->property("text").toString().toStdString(), "отчёт.pdf");
    QQuickItem* existing = window->item(QStringLiteral("file-chooser-entry-уже-здесь.txt"));
    ASSERT_NE(existing, nullptr) << "the files of the folder are not shown";
    EXPECT_FALSE(existing->isEnabled()) << "a file can be picked to save into";
    {
        // And it is drawn greyed: its name reads well below the folder's.
        const auto nameIn = [&](const QString& entry) {
            const std::vector<QQuickItem*> names = itemsNamed(window->item(entry), QStringLiteral("file-chooser-name"));
            return names.size() == 1 ? faceOf(window->window, names.front()).label : 0.0;
        };
        const double greyed = nameIn(QStringLiteral("file-chooser-entry-уже-здесь.txt"));
        const double folder = nameIn(QStringLiteral("file-chooser-entry-Архив"));
        EXPECT_LT(greyed, folder * 0.6) << "the file's name reads at " << greyed << ":1, the folder's at " << folder;
    }
    EXPECT_TRUE(window->item(QStringLiteral("file-chooser-entry-Архив"))->isEnabled());
    QQuickItem* save = window->item(QStringLiteral("file-chooser-save"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->property("text").toString().toStdString(), "Сохранить");
    EXPECT_TRUE(save->isEnabled());
    // In the dark look's colours: the chooser's card is dark.
    QQuickItem* cancel = window->item(QStringLiteral("file-chooser-cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_LT(relativeLuminance(chooserGround(window->window, cancel)), 0.05) << "the chooser is not drawn dark";
    window->expectDrawn("chooser-save-dark");

    // No name, nothing to save: "Сохранить" is unavailable and looks so.
    const Face withName = faceOf(window->window, save);
    field->setProperty("text", QString());
    test::drainEvents();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_GE(contrastRatio(withName.fill, faceOf(window->window, save).fill), 3.0) << "it looks as available";
    field->setProperty("text", QStringLiteral("отчёт.pdf"));
    test::drainEvents();

    click(QStringLiteral("file-chooser-save"));
    EXPECT_TRUE(test::waitUntil([&] { return DownloadsHome::read(saved) == plain; }))
        << "the file was not written into the downloads";
    EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) == 0; })) << "the chooser stayed";

    // A file of that name is there now: saving again asks first (with a
    // screen reader on, as before the chooser opens).
    test::accessibilityOn();
    DownloadsHome::write(saved, "older copy");
    openSave();
    if (HasFatalFailure()) return;
    click(QStringLiteral("file-chooser-save"));
    ASSERT_TRUE(test::waitUntil([&] { return window->shows(QStringLiteral("file-chooser-replace-question")); }))
        << "saving over a file does not ask";
    EXPECT_EQ(window->text(QStringLiteral("file-chooser-replace-question")).toStdString(), "Заменить файл «отчёт.pdf»?");
    // The question is a dialog named by what it asks.
    {
        QObject* question = window->find(QStringLiteral("file-chooser-replace"));
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->property("title").toString().toStdString(), "Заменить файл «отчёт.pdf»?");
    }
    // A screen reader finds the question by its name, and the saver under
    // it no more.
    std::vector<QString> dialogs;
    for (QAccessibleInterface* element : test::shownElements(window->window)) {
        if (element->role() == QAccessible::Dialog) dialogs.push_back(element->text(QAccessible::Name));
    }
    EXPECT_NE(std::find(dialogs.begin(), dialogs.end(), QStringLiteral("Заменить файл «отчёт.pdf»?")), dialogs.end())
        << "the question is no dialog of that name";
    EXPECT_FALSE(test::reachable(window->window, window->item(QStringLiteral("file-chooser-save"))))
        << "the saver is read under the question";
    EXPECT_FALSE(test::reachable(window->window, window->item(QStringLiteral("file-chooser-name-field"))))
        << "the saver's name field is read under the question";
    click(QStringLiteral("file-chooser-replace-no"));
    EXPECT_EQ(DownloadsHome::read(saved), QByteArray("older copy")) << "a refused replace replaced the file";
    EXPECT_TRUE(window->shows(QStringLiteral("file-chooser-save"))) << "the chooser went with the refused replace";
    click(QStringLiteral("file-chooser-save"));
    ASSERT_TRUE(test::waitUntil([&] { return window->shows(QStringLiteral("file-chooser-replace-yes")); }));
    click(QStringLiteral("file-chooser-replace-yes"));
    EXPECT_TRUE(test::waitUntil([&] { return DownloadsHome::read(saved) == plain; })) << "\"Заменить\" did not replace";
    EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) == 0; })) << "the chooser stayed";
    EXPECT_FALSE(transcript->cardOf(test::recordID(1))->exporting());
}

// The saver from the keyboard alone: Tab goes into its list, the arrows to
// a folder, Return goes into it; Tab goes on to the name field, which still
// holds the file's name and takes Return, and the file is written in that
// folder.
TEST_F(ChooserSave, TheSaverGoesIntoAFolderAndSavesFromTheKeyboard) {
    const QByteArray plain = "the report's bytes";
    box->records = {test::record(1, RecordDirection::incoming, "отчёт.pdf", "file")};
    files->infos[test::recordID(1)] = test::fileInfo("отчёт.pdf", plain.size(), "file", true);
    files->bytes[test::recordID(1)] = test::toBytes(plain);
    render(false);
    ASSERT_TRUE(window->ready);
    window->window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window->window.isActive(); }));
    const QString bubble = QStringLiteral("bubble-") + QString::fromLatin1(QByteArray(16, '\x01').toHex());
    click(QStringLiteral("attachment-card-save"), bubble);
    ASSERT_TRUE(test::waitUntil([&] { return window->shows(QStringLiteral("file-chooser-entry-Архив")); }));
    QQuickWindow& keys = window->window;
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(&keys, key);
        test::drainEvents();
    };
    QQuickItem* list = window->item(QStringLiteral("file-chooser-list"));
    ASSERT_NE(list, nullptr);
    const auto inList = [&] {
        QQuickItem* at = keys.activeFocusItem();
        return at != nullptr && (at == list || list->isAncestorOf(at));
    };
    window->item(QStringLiteral("file-chooser-cancel"))->forceActiveFocus(Qt::TabFocusReason);
    for (int step = 0; step < 10 && !inList(); ++step) press(Qt::Key_Tab);
    ASSERT_TRUE(inList()) << "Tab does not go into the list";
    QQuickItem* folder = window->item(QStringLiteral("file-chooser-entry-Архив"));
    for (int step = 0; step < 10 && keys.activeFocusItem() != folder; ++step) press(Qt::Key_Down);
    ASSERT_EQ(keys.activeFocusItem(), folder) << "the arrows do not reach the folder";
    press(Qt::Key_Return);
    EXPECT_EQ(window->text(QStringLiteral("file-chooser-folder")).toStdString(),
              home.path(QStringLiteral("Downloads/Архив")).toStdString())
        << "Return does not go into the folder";
    QQuickItem* field = window->item(QStringLiteral("file-chooser-name-field"));
    ASSERT_NE(field, nullptr);
    for (int step = 0; step < 10 && keys.activeFocusItem() != field; ++step) press(Qt::Key_Tab);
    ASSERT_EQ(keys.activeFocusItem(), field) << "Tab does not reach the name field";
    EXPECT_EQ(field->property("text").toString().toStdString(), "отчёт.pdf");
    press(Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil(
        [&] { return DownloadsHome::read(home.path(QStringLiteral("Downloads/Архив/отчёт.pdf"))) == plain; }))
        << "the file was not written into the folder gone into";
}

// A sender names a file, or writes a message, in markup: the bubble, the
// card's name, and in the chooser the entries, the "это папка" line and the
// replace question draw the characters as they are and fetch nothing. (A
// name on disk holds no slash: the picture's name is not saved.)
TEST_F(ChooserSave, MarkupInNamesAndMessagesIsDrawnAsText) {
    test::MarkupListener listener;
    const auto& cases = test::markupCases();
    std::vector<QString> texts;
    box->records.clear();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto n = static_cast<std::uint8_t>(i + 1);
        texts.push_back(cases[i].text(listener.url(QStringLiteral("chooser-%1").arg(i))));
        const std::string text = texts.back().toStdString();
        box->records.push_back(test::record(n, RecordDirection::incoming, text, "file"));
        files->infos[test::recordID(n)] = test::fileInfo(text, 4, "file", true);
        files->bytes[test::recordID(n)] = test::toBytes(QByteArray("data"));
        box->records.push_back(test::record(static_cast<std::uint8_t>(n + 16), RecordDirection::incoming, text));
        if (!texts.back().contains(QLatin1Char('/'))) {
            DownloadsHome::write(home.path(QStringLiteral("Downloads/") + texts.back()), "old");
            QDir(home.path(QStringLiteral("Downloads"))).mkpath(texts.back() + QStringLiteral(" папка"));
        }
    }
    render(false);
    ASSERT_TRUE(window->ready);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString& text = texts[i];
        const auto n = static_cast<std::uint8_t>(i + 1);
        const auto bubbleOf = [](std::uint8_t k) {
            return QStringLiteral("bubble-") + QString::fromLatin1(QByteArray(16, static_cast<char>(k)).toHex());
        };
        const QString bubble = bubbleOf(n);
        ASSERT_TRUE(test::waitUntil([&] { return window->inside(bubble, QStringLiteral("attachment-card-save")); }));
        test::drainEvents();
        (void)window->window.grabWindow();
        test::expectDrawnPlain(qobject_cast<QQuickItem*>(window->inside(bubble, QStringLiteral("attachment-card-name"))),
                               text, "card");
        test::expectDrawnPlain(
            qobject_cast<QQuickItem*>(window->inside(bubbleOf(static_cast<std::uint8_t>(n + 16)), QStringLiteral("bubble-text"))),
            text, "bubble");
        if (text.contains(QLatin1Char('/'))) continue;
        click(QStringLiteral("attachment-card-save"), bubble);
        ASSERT_TRUE(test::waitUntil([&] { return window->shows(QStringLiteral("file-chooser-entry-Архив")); }));
        test::drainEvents();
        const auto nameOf = [&](const QString& entry) {
            const std::vector<QQuickItem*> names =
                itemsNamed(window->item(QStringLiteral("file-chooser-entry-") + entry), QStringLiteral("file-chooser-name"));
            return names.size() == 1 ? names.front() : nullptr;
        };
        test::expectDrawnPlain(nameOf(text), text, "file entry");
        test::expectDrawnPlain(nameOf(text + QStringLiteral(" папка")), text, "folder entry");
        QQuickItem* field = window->item(QStringLiteral("file-chooser-name-field"));
        ASSERT_NE(field, nullptr);
        field->setProperty("text", text + QStringLiteral(" папка"));
        click(QStringLiteral("file-chooser-save"));
        ASSERT_TRUE(window->shows(QStringLiteral("file-chooser-problem")));
        test::expectDrawnPlain(window->item(QStringLiteral("file-chooser-problem")), text, "это папка");
        field->setProperty("text", text);
        click(QStringLiteral("file-chooser-save"));
        ASSERT_TRUE(test::waitUntil([&] { return window->shows(QStringLiteral("file-chooser-replace-question")); }));
        test::drainEvents();
        test::expectDrawnPlain(window->item(QStringLiteral("file-chooser-replace-question")), text, "replace question");
        click(QStringLiteral("file-chooser-replace-no"));
        click(QStringLiteral("file-chooser-cancel"));
        EXPECT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) == 0; })) << "the chooser stayed";
    }
    test::expectNothingFetched(window->window.rootObject(), listener);
}

// The card's saver stays the one the user is in, in the folder the user went
// into and with the name typed in, while the card reports a change under it
// (a poll, a progress); cancelled, it starts in the downloads again the next
// time.
TEST_F(ChooserSave, TheCardsSaverOutlivesTheCardsChangesAndStartsAnewNextTime) {
    box->records = {test::record(1, RecordDirection::incoming, "отчёт.pdf", "file")};
    files->infos[test::recordID(1)] = test::fileInfo("отчёт.pdf", 4, "file", true);
    files->bytes[test::recordID(1)] = test::toBytes(QByteArray("PDF!"));
    render(false);
    ASSERT_TRUE(window->ready);
    const QString bubble = QStringLiteral("bubble-") + QString::fromLatin1(QByteArray(16, '\x01').toHex());
    const QString start = home.path(QStringLiteral("Downloads"));
    for (const char* opening : {"the first time", "the next time"}) {
        SCOPED_TRACE(opening);
        click(QStringLiteral("attachment-card-save"), bubble);
        if (HasFatalFailure()) return;
        ChatAttachmentCard* card = transcript->cardOf(test::recordID(1));
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return card->exporting(); })) << card->error().toStdString();
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::overlayItemText(window->window, QStringLiteral("file-chooser-folder")) == start; }))
            << "the saver does not start in the downloads; it shows "
            << test::overlayItemText(window->window, QStringLiteral("file-chooser-folder")).toStdString();
        test::expectChooserKeptThroughARefresh(window->window, QStringLiteral("Архив"), [&] {
            Q_EMIT card->changed();
            clock->tick();
        });
        if (HasFatalFailure()) return;
        EXPECT_EQ(test::overlayItemText(window->window, QStringLiteral("file-chooser-name-field")).toStdString(),
                  "отчёт.pdf")
            << "the change lost the name";
        ASSERT_TRUE(test::clickOverlayItem(window->window, QStringLiteral("file-chooser-cancel")));
        ASSERT_TRUE(test::waitUntil([&] { return !card->exporting(); })) << "the cancel was not heard";
        ASSERT_TRUE(test::waitUntil([&] { return test::overlayShows(window->window) == 0; })) << "the saver stayed";
    }
}

}  // namespace
}  // namespace qel::testing::chooser_save
