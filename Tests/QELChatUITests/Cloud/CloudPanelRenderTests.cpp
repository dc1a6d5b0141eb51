// The plain page of cloud copies drawn offscreen in its states: no cloud for
// the session, a read-only cloud, a policy with the copy section, rows and
// archives, a new code on display, a kept attempt and a restored preview.

#include "../Horizon/HorizonPlayFakes.h"
#include "../Root/ContrastProbe.h"
#include "../Root/RootRender.h"
#include "AccessibleSecrets.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "AccessibleTree.h"
#include "ChooserKept.h"
#include "KeyboardReach.h"
#include "MarkupProbe.h"
#include "OwnChooser.h"
#include "UsersFolders.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QQmlEngine>
#include <QQuickView>
#include <QGuiApplication>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qel {
namespace {

using namespace play_test;
using testing::expectDrawn;
using testing::shows;
using testing::textOf;

// The qrc address resolves to QML held in the Qt resource system, so the page loads without a file
// on disk. Its path has to match the import path that make() adds.
const QUrl panelSource{QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Cloud/ClassicCloudPanelView.qml")};

// One page with the fakes behind it. A test fills `cloud` and `pages`, calls make(), then drives
// the panel or clicks in the window. Members are destroyed in reverse order, so the order here
// matters: the window goes first, while the panel its QML is bound to still exists, and `pages`
// outlives the panel whose history callback reads it.
struct Drawn {
    std::shared_ptr<PlayCloud> cloud = std::make_shared<PlayCloud>();
    // Stored messages by peer. The callback looks them up with operator[], so a peer that no test
    // filled gets an empty page rather than an error.
    std::map<std::string, StoredChatPage> pages;
    std::unique_ptr<ClassicCloudPanel> panel;
    QQuickView window;

    // `fileDialogs`: the page shows its own choosers, as in the app.
    void make(bool fileDialogs = false) {
        auto access = std::make_shared<CloudPanelAccess>();
        access->cloud = cloud;
        // The callback holds `this`, so the struct must stay where it was built. The peer is taken
        // by value, which keeps it alive in the coroutine frame. The cursor is ignored: asking for
        // older messages would give the same page again.
        access->history = [this](std::string peer, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
            co_return pages[peer];
        };
        ChatSummary chat;
        chat.peer = "alice";
        // Alice is the one chat, and the tests pick her with chooseChat(1). Index 0 is the entry
        // ahead of the chats.
        panel = std::make_unique<ClassicCloudPanel>(access, std::vector<ChatSummary>{chat}, nullptr);
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Initial properties must be given before setSource, which creates the root object: the
        // bindings then find the panel at their first evaluation instead of a null one.
        window.setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(panel.get())},
                                     {QStringLiteral("fileDialogs"), fileDialogs}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(390, 1400);
        window.setSource(panelSource);
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        // Clicks, focus and grabs need a window that is really on display, and show() alone only
        // asks for that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    // Waits until the panel has finished its running operation, then delivers the queued events so
    // that the page shows the result. Use it after a step that starts such work, like choosing a
    // chat or clicking restore; setRecovery and createCode are followed by drainEvents alone.
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }));
        test::drainEvents();
    }
    // A name that is not on the page gives false as well, so false means disabled or absent.
    // isEnabled also counts the parents: a control inside a disabled section reads as disabled.
    bool enabled(const char* name) {
        QQuickItem* item = testing::itemNamed(window, QString::fromLatin1(name));
        return item != nullptr && item->isEnabled();
    }
};

TEST(CloudPanelRender, WithoutACloudOnlyTheHeaderStatusAndRefreshShow) {
    Drawn d;
    d.cloud->write = ClassicCloudAccess::disabled;
    // The failure is in place before make(), because the status text expected below comes from the
    // panel's very first load.
    d.cloud->infoError = std::make_exception_ptr(CloudR1Error(CloudR1Error::Code::unavailable));
    d.make();
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-header")),
              QStringLiteral("Пробный доступ к облаку. QEL создаёт копии и сохраняет оригиналы."));
    EXPECT_TRUE(shows(d.window, QStringLiteral("cloud-read-only")));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-read-only")), QStringLiteral("Сейчас можно только восстанавливать копии."));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-status")), QStringLiteral("Облако недоступно для этого сеанса."));
    EXPECT_TRUE(shows(d.window, QStringLiteral("cloud-refresh")));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-refresh")), QStringLiteral("Обновить список"));
    EXPECT_FALSE(shows(d.window, QStringLiteral("cloud-policy")));
    EXPECT_FALSE(shows(d.window, QStringLiteral("cloud-recovery-code")));
    expectDrawn(d.window, "cloud-panel-unavailable");
}

// A chat's rows to copy, ten times as many as the window shows, from the
// keyboard: Tab goes from the first row's box through every one to the
// last and Backtab back, and the page scrolls so that the box with the
// keyboard is always inside its view.
TEST(CloudPanelRender, TabAndBacktabReachEveryRowOfALongChatInTheView) {
    Drawn d;
    // Each row's id byte is i + 1, so 200 rows take the values 1 to 200 and stay distinct. Beyond
    // 255 rows the cast to uint8_t would wrap and ids would become 0 and then repeat.
    constexpr int count = 200;
    StoredChatPage page;
    for (int i = 0; i < count; ++i) {
        page.records.push_back(rowOf(static_cast<std::uint8_t>(i + 1), RecordDirection::incoming, "text",
                                     "сообщение " + std::to_string(i)));
    }
    d.pages["alice"] = page;
    d.make();
    // Half the height that make() gives, so that the rows run well past the window and the page
    // has to scroll.
    d.window.resize(390, 700);
    d.panel->chooseChat(1);
    d.settle();
    (void)d.window.grabWindow();
    // The root's contentItem is the scrolling item, the one with contentHeight and contentY. The
    // grab above renders a frame first, so that the heights read here come from a finished layout.
    auto* view = d.window.rootObject()->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(view, nullptr);
    // The last row has to exist before any scrolling, as the keyboard can move only to items that
    // have been created.
    ASSERT_NE(testing::itemNamed(d.window, QStringLiteral("cloud-row-%1").arg(count - 1)), nullptr);
    ASSERT_GT(view->property("contentHeight").toReal(), 10 * view->height()) << "the rows are not ten windows long";
    // Key presses reach the focused item only while its window is the active one.
    d.window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return d.window.isActive(); }));
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Backtab");
        // Each direction starts at its own end: Tab from row 0, Backtab from row 199. Focus is set
        // directly, so the second pass does not depend on where the first one stopped.
        QQuickItem* from = testing::itemNamed(d.window, QStringLiteral("cloud-row-%1").arg(forward ? 0 : count - 1));
        ASSERT_NE(from, nullptr);
        from->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        const double before = view->property("contentY").toReal();
        // The starting row already has the focus, so 199 presses are enough to visit the other 199
        // rows. The starting row is therefore not among the expected stops.
        const std::vector<test::TabStop> stops =
            test::pressTabs(d.window, forward, count - 1, {view}, [](const QQuickItem*) { return false; });
        std::vector<std::string> reached;
        std::vector<std::string> outside;
        for (const test::TabStop& stop : stops) {
            reached.push_back(stop.named(QStringLiteral("cloud-row-")));
            if (!stop.inView) outside.push_back(reached.back());
        }
        std::vector<std::string> expected;
        // Going forward this lists rows 1 to 199. Going back, i = 1 gives row 198 and i = 199
        // gives row 0.
        for (int i = 1; i < count; ++i) expected.push_back("cloud-row-" + std::to_string(forward ? i : count - 1 - i));
        EXPECT_EQ(reached, expected);
        EXPECT_EQ(outside, std::vector<std::string>{}) << "rows that had the keyboard outside the view";
        const double after = view->property("contentY").toReal();
        // contentY grows on Tab and shrinks on Backtab, hence the swapped subtraction. Content
        // more than ten views high can scroll by more than nine, so asking for eight leaves slack
        // for the parts of the page around the rows.
        EXPECT_GT(forward ? after - before : before - after, 8 * view->height()) << "the page did not follow the keyboard";
    }
}

// Messages written in markup are listed as rows to copy: each row's label
// draws the characters as they are and fetches nothing.
TEST(CloudPanelRender, MarkupInTheRowsIsDrawnAsText) {
    Drawn d;
    // The markup in each case points at this listener under its own path. A label that took the
    // text for markup and followed it would show up here as a request.
    test::MarkupListener listener;
    const auto& cases = test::markupCases();
    // Kept in the order of the cases, so that index i names the same case in the texts, in the
    // records and in the row names.
    std::vector<QString> texts;
    StoredChatPage page;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        texts.push_back(cases[i].text(listener.url(QStringLiteral("cloud-%1").arg(i))));
        page.records.push_back(rowOf(static_cast<std::uint8_t>(i + 1), RecordDirection::incoming, "text",
                                     texts.back().toStdString()));
    }
    page.before = MessageCursor{0, 1};
    d.pages["alice"] = page;
    d.make();
    d.panel->chooseChat(1);
    d.settle();
    (void)d.window.grabWindow();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        QQuickItem* row = testing::itemNamed(d.window, QStringLiteral("cloud-row-%1").arg(i));
        ASSERT_NE(row, nullptr);
        // The row is a control, and its contentItem is the label that draws the text, so that
        // label is what gets checked.
        test::expectDrawnPlain(row->property("contentItem").value<QQuickItem*>(), texts[i], "row");
    }
    // Checked last, after the rows have been drawn: a fetch would be set off by laying out or
    // drawing a label, not by storing its text.
    test::expectNothingFetched(d.window.rootObject(), listener);
}

// A restored archive holds files named and messages written in markup: the
// file buttons and the messages draw the characters as they are and fetch
// nothing. (A chat is named by its login, which holds no markup.)
TEST(CloudPanelRender, MarkupInARestoredArchiveIsDrawnAsText) {
    Drawn d;
    test::MarkupListener listener;
    const auto& cases = test::markupCases();
    std::vector<QString> texts;
    std::vector<CloudR1File> files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        texts.push_back(cases[i].text(listener.url(QStringLiteral("restored-%1").arg(i))));
        // The same text serves as file name i and as message i, so one loop can check both places
        // where an archive's strings are drawn.
        files.push_back(fileOf("f" + std::to_string(i), texts.back().toStdString(), 4));
    }
    CloudR1Selection s = selectionOf(files);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        CloudR1Message m;
        m.chat = "account:alice";
        m.id = "0" + std::to_string(i);
        m.time = 1'700'000'000;
        m.direction = "in";
        m.text = texts[i].toStdString();
        s.messages.push_back(m);
    }
    // Put in the cloud before make(), so that the first load already lists the archive and its
    // restore button exists.
    d.cloud->put(s, 1'700'000'000);
    d.make();
    // The restore button is disabled while there is no code. The code goes in first and the events
    // are drained, so that the button is enabled by the time it is clicked.
    d.panel->setRecovery(QString::fromStdString(codeOf(secretBytes())));
    test::drainEvents();
    testing::click(d.window, QStringLiteral("cloud-restore"));
    d.settle();
    ASSERT_TRUE(shows(d.window, QStringLiteral("cloud-preview")));
    (void)d.window.grabWindow();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        QQuickItem* file = testing::itemNamed(d.window, QStringLiteral("cloud-file-%1").arg(i));
        ASSERT_NE(file, nullptr);
        test::expectDrawnPlain(file->property("contentItem").value<QQuickItem*>(), texts[i], "file");
        // A message's item is passed as it is, unlike the file button above, whose label sits in
        // its contentItem.
        test::expectDrawnPlain(testing::itemNamed(d.window, QStringLiteral("cloud-message-text-%1").arg(i)), texts[i],
                               "message");
    }
    test::expectNothingFetched(d.window.rootObject(), listener);
}

// One page taken through successive states: first loaded, a chat chosen, a row ticked with a new
// code made, and an upload that fails. Each part relies on what the parts before it left behind.
TEST(CloudPanelRender, APolicyWithTheCopySectionRowsAndArchives) {
    Drawn d;
    d.cloud->policy.temporarySeconds = 3600;
    d.cloud->put(selectionOf({fileOf("f1", "a.txt", 3)}), 1'700'000'000);
    // The second record has no text and is listed by the word for an attachment. The cursor after
    // the records stands for earlier messages, and the button that loads them is expected below.
    d.pages["alice"] = StoredChatPage{{rowOf(1, RecordDirection::incoming, "text", "привет из чата"),
                                       rowOf(2, RecordDirection::incoming, "file", std::nullopt)},
                                      MessageCursor{0, 1}};
    d.make();
    EXPECT_FALSE(shows(d.window, QStringLiteral("cloud-read-only")));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-quota")), QStringLiteral("Свободно 90000000 из 100000000 байт"));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-temporary")), QStringLiteral("Срок новой временной копии: 3600 с"));
    EXPECT_EQ(testing::findNamed(d.window, QStringLiteral("cloud-recovery-code"))->property("placeholderText").toString(),
              QStringLiteral("Личный код облака"));
    EXPECT_TRUE(shows(d.window, QStringLiteral("cloud-create-code")));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-create-code")), QStringLiteral("Создать личный код"));
    EXPECT_TRUE(shows(d.window, QStringLiteral("cloud-copy-section")));
    EXPECT_TRUE(shows(d.window, QStringLiteral("cloud-kind")));
    EXPECT_FALSE(shows(d.window, QStringLiteral("cloud-permanent-only")));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-copy")), QStringLiteral("Копировать выбранное"));
    // At this point there is neither a ticked row nor a code. The same button is expected to be
    // enabled further down, once both are there.
    EXPECT_FALSE(d.enabled("cloud-copy"));
    EXPECT_TRUE(shows(d.window, QStringLiteral("cloud-archive-0")));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-archive-kind-0")), QStringLiteral("Постоянный"));
    EXPECT_FALSE(d.enabled("cloud-restore"));  // no code typed yet
    EXPECT_FALSE(shows(d.window, QStringLiteral("cloud-empty")));

    d.panel->chooseChat(1);
    d.settle();
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-row-0")), QStringLiteral("привет из чата"));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-row-1")), QStringLiteral("Вложение"));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-older")), QStringLiteral("Более ранние сообщения"));
    // Away from any click before it, so that it is no double click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    testing::click(d.window, QStringLiteral("cloud-row-0"));
    test::drainEvents();
    EXPECT_EQ(d.panel->selected().size(), 1u);
    // A new code is shown and also taken into use at once: restore was disabled above for want of
    // a code and is enabled below without anything being typed.
    d.panel->createCode();
    test::drainEvents();
    EXPECT_TRUE(shows(d.window, QStringLiteral("cloud-offered")));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-offered-code")), QString::fromStdString(*d.panel->offered()));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-hide-code")), QStringLiteral("Скрыть код"));
    EXPECT_TRUE(d.enabled("cloud-copy"));
    EXPECT_TRUE(d.enabled("cloud-restore"));
    expectDrawn(d.window, "cloud-panel-copy");

    // Set only now, so that loading and choosing the chat succeed and the single failure falls on
    // the copy. The panel then keeps the attempt: retry and close take the place of the copy
    // button, and the kind is locked because a retry sends the same copy.
    d.cloud->failUploads = 1;
    testing::click(d.window, QStringLiteral("cloud-copy"));
    d.settle();
    EXPECT_TRUE(shows(d.window, QStringLiteral("cloud-retry")));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-retry")), QStringLiteral("Повторить загрузку той же копии"));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-drop-attempt")), QStringLiteral("Закрыть попытку"));
    EXPECT_FALSE(shows(d.window, QStringLiteral("cloud-copy")));
    EXPECT_FALSE(d.enabled("cloud-kind"));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-status")),
              QStringLiteral("Операция не завершилась. Выбранные оригиналы доступны на устройстве."));
}

// The typed recovery code, read as assistive technology reads it: only the
// echo.
TEST(CloudPanelRender, TheTypedRecoveryCodeIsNeverReadOut) {
    // Switched on before the page is built, so that its items are created with accessibility
    // already active.
    test::accessibilityOn();
    Drawn d;
    d.make();
    QQuickItem* code = testing::itemNamed(d.window, QStringLiteral("cloud-recovery-code"));
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(code->isVisible());
    // Sets the field's own text, not the panel's recovery code, because the check is about what
    // the field itself exposes to a reader.
    code->setProperty("text", QStringLiteral("QELC1-RECOVER"));
    test::drainEvents();
    test::expectSecretEchoOnly(d.window, code, QStringLiteral("QELC1-RECOVER"));
}

TEST(CloudPanelRender, ARestoredArchiveShowsItsPreview) {
    Drawn d;
    CloudR1Selection s = selectionOf({fileOf("f1", "report.pdf", 4)});
    CloudR1Message m;
    m.chat = "account:alice";
    m.id = "0a";
    m.time = 1'700'000'000;
    m.direction = "in";
    m.text = "текст из архива";
    s.messages.push_back(m);
    d.cloud->put(s, 1'700'000'000);
    // Read-only access takes away copying and making codes, yet the restore below has to work in
    // full.
    d.cloud->write = ClassicCloudAccess::readOnly;
    d.make();
    EXPECT_FALSE(shows(d.window, QStringLiteral("cloud-copy-section")));
    EXPECT_FALSE(shows(d.window, QStringLiteral("cloud-create-code")));
    d.panel->setRecovery(QString::fromStdString(codeOf(secretBytes())));
    test::drainEvents();
    testing::click(d.window, QStringLiteral("cloud-restore"));
    d.settle();
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-status")), QStringLiteral("Архив восстановлен и сохранён на устройстве."));
    EXPECT_TRUE(shows(d.window, QStringLiteral("cloud-preview")));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-message-caption-0")), QStringLiteral("account:alice · Входящее"));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-message-text-0")), QStringLiteral("текст из архива"));
    EXPECT_EQ(textOf(d.window, QStringLiteral("cloud-local-title")), QStringLiteral("Сохранённые на этом устройстве"));
    // Just the fixed beginning is compared; the rest of the label identifies the archive and is
    // left unchecked.
    EXPECT_TRUE(textOf(d.window, QStringLiteral("cloud-local-0")).startsWith(QStringLiteral("Открыть архив ")));
    EXPECT_TRUE(textOf(d.window, QStringLiteral("cloud-file-0")).endsWith(QStringLiteral("report.pdf")));
    // make() was called without file dialogs, so the click shows no chooser. What can be seen is
    // the panel's side: it is exporting and proposes the file's own name.
    testing::click(d.window, QStringLiteral("cloud-file-0"));
    test::drainEvents();
    EXPECT_TRUE(d.panel->exporting());
    EXPECT_EQ(d.panel->exportName(), QStringLiteral("report.pdf"));
    expectDrawn(d.window, "cloud-panel-restored");
}

// A restored file is saved through the app's own chooser, not Qt's dialog:
// it starts in the user's documents with the file's name typed in, and
// "Сохранить" writes the file there.
TEST(CloudPanelRender, ARestoredFileIsSavedThroughTheOwnChooser) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // it was set is remembered separately for the restoring at the end.
    const bool configSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // On Linux, Qt looks for the documents folder in user-dirs.dirs under the config folder and
    // falls back to Documents in the home. The config folder named here is never created, so a
    // setting of the real user cannot move the expected path.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    {
        // The inner scope destroys the window and the panel before the environment is put back, so
        // that they live wholly within the temporary home.
        Drawn d;
        d.cloud->put(selectionOf({fileOf("f1", "report.pdf", QByteArray("PDF!"))}), 1'700'000'000);
        d.cloud->write = ClassicCloudAccess::readOnly;
        d.make(true);
        d.panel->setRecovery(QString::fromStdString(codeOf(secretBytes())));
        test::drainEvents();
        testing::click(d.window, QStringLiteral("cloud-restore"));
        d.settle();
        ASSERT_TRUE(shows(d.window, QStringLiteral("cloud-file-0")));
        testing::click(d.window, QStringLiteral("cloud-file-0"));
        test::drainEvents();
        ASSERT_TRUE(d.panel->exporting());
        // Qt's dialog types share this base class. Asking by class name avoids including Qt's
        // private headers.
        for (QObject* child : d.window.rootObject()->children()) {
            EXPECT_FALSE(child->inherits("QQuickAbstractDialog")) << "Qt's stock dialog is still there";
        }
        ASSERT_TRUE(test::waitUntil([&] { return shows(d.window, QStringLiteral("file-chooser-name-field")); }))
            << "the page's own chooser is not shown";
        EXPECT_EQ(textOf(d.window, QStringLiteral("file-chooser-folder")).toStdString(),
                  home.filePath(QStringLiteral("Documents")).toStdString());
        EXPECT_EQ(textOf(d.window, QStringLiteral("file-chooser-name-field")).toStdString(), "report.pdf");
        // Only the chooser is read while it is open.
        EXPECT_EQ(test::reachableUnder(d.window, d.window.rootObject()), 0) << "the page under the chooser is read";
        // The chooser is drawn in the window's overlay, outside the root object. That is why
        // nothing under the root may be reachable while this button must be.
        QQuickItem* save = test::overlayItem(d.window, QStringLiteral("file-chooser-save"));
        ASSERT_NE(save, nullptr);
        EXPECT_TRUE(test::reachable(d.window, save)) << "the chooser's button is not read";
        testing::click(d.window, QStringLiteral("file-chooser-save"));
        test::drainEvents();
        QFile saved(home.filePath(QStringLiteral("Documents/report.pdf")));
        EXPECT_TRUE(test::waitUntil([&] { return saved.exists(); })) << "the file was not written";
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), QByteArray("PDF!"));
        EXPECT_FALSE(d.panel->exporting());
        // The chooser may close a little after the file is written, so its going away is waited
        // for, and after it the page's return to the screen reader.
        EXPECT_TRUE(test::waitUntil([&] { return !shows(d.window, QStringLiteral("file-chooser-save")); }))
            << "the chooser stayed";
        EXPECT_TRUE(test::waitUntil([&] { return test::reachableUnder(d.window, d.window.rootObject()) > 0; }))
            << "the page is not read again";
    }
    qputenv("HOME", savedHome);
    if (configSet) {
        qputenv("XDG_CONFIG_HOME", savedConfig);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

// The saver of a restored file stays the one the user is in, in the folder
// the user went into, while the panel refreshes under it; cancelled, it
// starts in the user's documents again the next time.
TEST(CloudPanelRender, TheSaverOutlivesThePanelsRefreshesAndStartsAnewNextTime) {
    // The listed file makes the folder Отчёты exist, giving the user somewhere to go. Declared
    // before the page, this home is removed after it.
    const test::OwnHome home({QStringLiteral("Documents/Отчёты/old.txt")});
    ASSERT_TRUE(home.home.isValid());
    Drawn d;
    d.cloud->put(selectionOf({fileOf("f1", "report.pdf", QByteArray("PDF!"))}), 1'700'000'000);
    d.cloud->write = ClassicCloudAccess::readOnly;
    d.make(true);
    d.panel->setRecovery(QString::fromStdString(codeOf(secretBytes())));
    test::drainEvents();
    testing::click(d.window, QStringLiteral("cloud-restore"));
    d.settle();
    ASSERT_TRUE(shows(d.window, QStringLiteral("cloud-file-0")));
    const QString start = home.path(QStringLiteral("Documents"));
    // The first pass leaves the chooser in Отчёты and cancels. The second pass must find it in the
    // documents again, which shows that the folder was not carried over.
    for (const char* opening : {"the first time", "the next time"}) {
        SCOPED_TRACE(opening);
        testing::click(d.window, QStringLiteral("cloud-file-0"));
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::overlayItemText(d.window, QStringLiteral("file-chooser-folder")) == start; }))
            << "the saver does not start in the documents; it shows "
            << test::overlayItemText(d.window, QStringLiteral("file-chooser-folder")).toStdString();
        // The signal is sent by hand, so the page refreshes at a known moment, with the chooser
        // open in the subfolder.
        test::expectChooserKeptThroughARefresh(d.window, QStringLiteral("Отчёты"), [&] { Q_EMIT d.panel->changed(); });
        // A fatal failure inside a helper returns from the helper alone, so the test has to stop
        // itself here.
        if (HasFatalFailure()) return;
        EXPECT_EQ(test::overlayItemText(d.window, QStringLiteral("file-chooser-name-field")).toStdString(), "report.pdf")
            << "the refresh lost the name";
        ASSERT_TRUE(test::clickOverlayItem(d.window, QStringLiteral("file-chooser-cancel")));
        // Both waits are needed before the next pass: the panel must have left its exporting
        // state, and the overlay must be empty so that the click reaches the file button beneath
        // it.
        ASSERT_TRUE(test::waitUntil([&] { return !d.panel->exporting(); })) << "the cancel was not heard";
        ASSERT_TRUE(test::waitUntil([&] { return test::overlayShows(d.window) == 0; })) << "the saver stayed";
    }
}

// The selectable texts of the panel, the newly made code and a restored
// message, are read by a screen reader as the labels around them are.
TEST(CloudPanelRender, TheNewCodeAndRestoredTextsAreReadByAScreenReader) {
    // True if some element that is not invisible has exactly this text as its accessible name. A
    // hidden element with the same text is passed over and the search goes on.
    const auto reads = [](QQuickView& window, const QString& text) {
        for (QAccessibleInterface* element : test::accessibleElements(window))
            if (!element->state().invisible && element->text(QAccessible::Name) == text) return true;
        return false;
    };
    Drawn d;
    CloudR1Selection s = selectionOf({});
    CloudR1Message m;
    m.chat = "account:alice";
    m.id = "0a";
    m.time = 1'700'000'000;
    m.direction = "out";
    m.text = "текст из архива";
    s.messages.push_back(m);
    d.cloud->put(s, 1'700'000'000);
    d.make();
    d.panel->createCode();
    test::drainEvents();
    // offered() is an optional and is dereferenced next, so a missing code must end the test here.
    ASSERT_TRUE(d.panel->offered().has_value());
    EXPECT_TRUE(reads(d.window, QString::fromStdString(*d.panel->offered())));

    d.panel->setRecovery(QString::fromStdString(codeOf(secretBytes())));
    test::drainEvents();
    testing::click(d.window, QStringLiteral("cloud-restore"));
    d.settle();
    ASSERT_TRUE(shows(d.window, QStringLiteral("cloud-preview")));
    EXPECT_TRUE(reads(d.window, QStringLiteral("account:alice · Исходящее")));
    EXPECT_TRUE(reads(d.window, QStringLiteral("текст из архива")));
}

// Each row's toggle and each archive's button are the same control for as
// long as their row or archive is listed: a keyboard (or screen reader)
// user who ticks a row stays on it and can tick it off again, and typing
// the code leaves the archives' buttons where the focus may be.
TEST(CloudPanelRender, ListedControlsStayAcrossChanges) {
    Drawn d;
    d.cloud->put(selectionOf({fileOf("f1", "a.txt", 3)}), 1'700'000'000);
    d.pages["alice"] = StoredChatPage{{rowOf(1, RecordDirection::incoming, "text", "один"),
                                       rowOf(2, RecordDirection::incoming, "text", "два")},
                                      std::nullopt};
    d.make();
    d.panel->chooseChat(1);
    d.settle();
    // A QPointer turns null when its object is destroyed. That tells a kept row from a rebuilt
    // one, even if a new item happened to land at the old address.
    const QPointer<QQuickItem> row = testing::itemNamed(d.window, QStringLiteral("cloud-row-1"));
    ASSERT_FALSE(row.isNull());
    row->forceActiveFocus();
    test::drainEvents();
    ASSERT_TRUE(row->hasActiveFocus());

    // Space toggles whichever control has the focus, so this also depends on the focus being on
    // the row, as asserted above.
    QTest::keyClick(&d.window, Qt::Key_Space);
    test::drainEvents();
    ASSERT_EQ(d.panel->selected().size(), 1u);
    ASSERT_FALSE(row.isNull());
    EXPECT_EQ(testing::itemNamed(d.window, QStringLiteral("cloud-row-1")), row.data());
    EXPECT_TRUE(row->hasActiveFocus());
    EXPECT_TRUE(row->property("checked").toBool());

    QTest::keyClick(&d.window, Qt::Key_Space);
    test::drainEvents();
    EXPECT_TRUE(d.panel->selected().empty());
    ASSERT_FALSE(row.isNull());
    EXPECT_FALSE(row->property("checked").toBool());

    // The panel's own changes reach a toggle that stayed: a new chat's rows
    // come unticked.
    QTest::keyClick(&d.window, Qt::Key_Space);
    test::drainEvents();
    ASSERT_EQ(d.panel->selected().size(), 1u);
    // Leaving the chat and coming back lists its rows anew. The row is looked up again, since this
    // part asks about its tick and not about its being the same object.
    d.panel->chooseChat(0);
    d.panel->chooseChat(1);
    d.settle();
    QQuickItem* again = testing::itemNamed(d.window, QStringLiteral("cloud-row-1"));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->property("checked").toBool());

    const QPointer<QQuickItem> restore = testing::itemNamed(d.window, QStringLiteral("cloud-restore"));
    ASSERT_FALSE(restore.isNull());
    // A single letter is enough to change the code the panel holds, and the restore button must be
    // the same object before and after that change.
    d.panel->setRecovery(QStringLiteral("Q"));
    test::drainEvents();
    EXPECT_EQ(testing::itemNamed(d.window, QStringLiteral("cloud-restore")), restore.data());
}

// The chat drop-down open in the app's own colours (the window gives its
// controls the page colour for text on the accent, and the surface for a
// light row): the entry it opens at is highlighted, drawn on the light row,
// and its name reads there.
TEST(CloudPanelRender, TheChatListsHighlightedEntryReadsOnItsRow) {
    Drawn d;
    d.make();
    const ClassicPalette look(false);
    // The page is loaded here without the app's window, which would set these colours, so the two
    // roles are written into the root's palette by name.
    auto* colours = d.window.rootObject()->property("palette").value<QObject*>();
    ASSERT_NE(colours, nullptr);
    colours->setProperty("highlightedText", look.page());
    colours->setProperty("light", look.surface());
    test::drainEvents();
    testing::click(d.window, QStringLiteral("cloud-chat"));
    QObject* list = testing::findNamed(d.window, QStringLiteral("cloud-chat"))->property("popup").value<QObject*>();
    ASSERT_NE(list, nullptr);
    // A popup reports `opened` only when it is fully open, so the grab below does not catch it
    // halfway through a transition.
    ASSERT_TRUE(test::waitUntil([&] { return list->property("opened").toBool(); })) << "the list did not open";
    test::drainEvents();
    QQuickItem* entry = nullptr;
    // A depth-first walk through the popup's items, because the entries lie at some depth below
    // its contentItem. It ends at the first highlighted entry; the null check covers a popup
    // without content.
    std::vector<QQuickItem*> stack{list->property("contentItem").value<QQuickItem*>()};
    while (!stack.empty() && entry == nullptr) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (item == nullptr) continue;
        if (item->inherits("QQuickItemDelegate") && item->property("highlighted").toBool()) entry = item;
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    ASSERT_NE(entry, nullptr) << "no entry is highlighted";
    auto* label = entry->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(label, nullptr);
    const QImage grab = d.window.grabWindow();
    // The row's own colour, sampled two pixels in from its left edge at mid-height, clear of the
    // name. Scene coordinates are used as image pixels, which holds at a device pixel ratio of 1.
    const QColor ground = grab.pixelColor(entry->mapToScene(QPointF(2, entry->height() / 2)).toPoint());
    // Clipped to the image, so that no pixel outside the grab is asked for.
    const QRect area = label->mapRectToScene(QRectF(0, 0, label->width(), label->height())).toAlignedRect() & grab.rect();
    ASSERT_FALSE(area.isEmpty());
    // 1 is the contrast of a colour with itself, the lowest there is. Smoothed glyph edges blend
    // into the row, so the strongest pixel stands for the text's real colour: black on white would
    // reach 21, while text in the row's own colour would stay at 1.
    double strongest = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            strongest = std::max(strongest, testing::contrastRatio(grab.pixelColor(x, y), ground));
        }
    }
    // 4.5 is the WCAG AA minimum for text of normal size.
    EXPECT_GE(strongest, 4.5) << entry->property("text").toString().toStdString() << " on "
                              << ground.name().toStdString();
}

}  // namespace
}  // namespace qel
