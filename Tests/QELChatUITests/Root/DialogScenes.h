#pragma once

// The app's dialogs and the screens the walks reach through them, over the
// walks' shared stand: the check page over the diagnostics the app gives
// the client model, the new-chat form, a group's members and its saver
// with the replace question, the delete alert and question, and the
// drawing's discard question; and a dialog's title read as it is drawn.

#include "../../DiagnosticsTests/Screens/PanelFakes.h"
#include "../Drawing/DrawingFixtures.h"
#include "DiagnosticScreen.h"
#include "HandTextSize.h"
#include "LegibleStand.h"
#include "QELChatUI/Drawing/ClassicDrawingCanvas.h"
#include "UsersFolders.h"

#include <QQmlProperty>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qel::testing {

// The check page's background trial over substitutes that never start:
// its sound, its small window and the application's state.
class QuietTrialAudio final : public DiagTrialAudio {
public:
    Permission permission() override { return Permission::granted; }
    bool requestPermission() override { return true; }
    void open(Events) override {}
    std::int64_t frames() override { return 0; }
    std::optional<DiagTrialFailure> close() override { return std::nullopt; }
};

class QuietTrialWindow final : public DiagTrialWindow {
public:
    bool supported() override { return true; }
    bool open(Events) override { return false; }
    bool possible() override { return false; }
    void start() override {}
    bool active() override { return false; }
    void setCounter(const QString&) override {}
    void close() override {}
};

class FrontTrialApp final : public DiagTrialApp {
public:
    State state() override { return State::active; }
    double now() override { return 1'800'000'000; }
    bool multitaskingCamera() override { return true; }
};

// The app's diagnostics as the app hands them to the client model, over a
// panel source whose answers wait for the walk, an in-memory clipboard and
// a trial that never starts; the two self-checks pass.
struct CheckDesk {
    CheckDesk() {
        DiagnosticDesk::Parts parts;
        parts.panel = &panel;
        parts.trial = &trial;
        parts.ios01 = [] {};
        parts.ios02 = [] {};
        desk = std::make_unique<DiagnosticDesk>(std::move(parts));
    }
    std::shared_ptr<HeldPanelSource> source = std::make_shared<HeldPanelSource>();
    std::shared_ptr<HandTimer::State> timer = std::make_shared<HandTimer::State>();
    DiagPanelDesk panel{source, std::make_shared<DiagJournalCopy>(std::make_shared<FakeChatClipboard>(),
                                                                  std::make_unique<HandTimer>(timer))};
    FrontTrialApp app;
    DiagBackgroundTrial trial{DiagBackgroundTrial::Parts{std::make_shared<QuietTrialAudio>(),
                                                         std::make_shared<QuietTrialWindow>(), &app}};
    std::unique_ptr<DiagnosticDesk> desk;
};

// The check page open over the app's diagnostics while this lives, its
// wipe enabled; closed after, and the client model without diagnostics
// again.
class CheckPage {
public:
    explicit CheckPage(LegibleStand& f) : f_(f) {
        f_.model->setDiagnostics(check.desk.get());
        f_.view()->open(Kind::Diagnostics);
        ready = f_.enabledSoon("diag-wipe");
    }
    ~CheckPage() {
        f_.view()->back();
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return itemNamed(*f_.window, QStringLiteral("diag-screen")) == nullptr;
        })) << "the check page stayed";
        f_.model->setDiagnostics(nullptr);
    }
    CheckPage(const CheckPage&) = delete;
    CheckPage& operator=(const CheckPage&) = delete;

    CheckDesk check;
    bool ready = false;

private:
    LegibleStand& f_;
};

// A dialog's own item on the overlay once it has come in whole, found by
// an item inside it.
inline bool popupIn(LegibleStand& f, const char* inside) {
    return test::waitUntil([&] {
        QQuickItem* item = test::overlayItem(*f.window, QString::fromUtf8(inside));
        while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
        return item != nullptr && item->isVisible() && item->opacity() > 0.99;
    }, longWait);
}

// The titled dialogs open in the window: each one's own item.
inline std::vector<QQuickItem*> titledDialogs(QQuickWindow& window) {
    return detail::drawnWhere(window, [](QQuickItem* item) {
        return item->inherits("QQuickPopupItem") && !item->property("title").toString().isEmpty();
    });
}

// The text a dialog draws its title in: a drawn text of its own whose
// words are the title.
inline QQuickItem* drawnTitle(QQuickItem* dialog, const QString& title) {
    std::vector<QQuickItem*> stack{dialog};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!detail::drawn(item)) continue;
        if (item->inherits("QQuickText") && item->property("text").toString() == title) return item;
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return nullptr;
}

// Every titled dialog open in the window draws its title whole: its words
// neither elided nor wider or taller than the text's place, and the text
// inside the dialog, inside its clipping parents and inside the window.
// Returns the titles read.
inline std::vector<std::string> titlesWhole(QQuickWindow& window, const std::string& where) {
    std::vector<std::string> read;
    for (QQuickItem* dialog : titledDialogs(window)) {
        const QString title = dialog->property("title").toString();
        const std::string named = where + ": \"" + title.toStdString() + "\"";
        read.push_back(title.toStdString());
        QQuickItem* text = drawnTitle(dialog, title);
        if (text == nullptr) {
            ADD_FAILURE() << named << " is not drawn";
            continue;
        }
        EXPECT_FALSE(text->property("truncated").toBool()) << named << " is cut short";
        const double across = text->width() - text->property("leftPadding").toDouble() -
                              text->property("rightPadding").toDouble();
        const double down = text->height() - text->property("topPadding").toDouble() -
                            text->property("bottomPadding").toDouble();
        EXPECT_LE(text->property("contentWidth").toDouble(), across + 1) << named << " is wider than its place";
        EXPECT_LE(text->property("contentHeight").toDouble(), down + 1) << named << " is taller than its place";
        const QRectF box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        const QRectF inside = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
        const QRectF shown = detail::visibleRect(text) & QRectF(0, 0, window.width(), window.height());
        EXPECT_TRUE(inside.adjusted(-1, -1, 1, 1).contains(box)) << named << " stands outside its dialog";
        EXPECT_GE(shown.width() + 1, box.width()) << named << " is cut across";
        EXPECT_GE(shown.height() + 1, box.height()) << named << " is cut down";
    }
    return read;
}

// The titles of the dialogs open now, read at the user's default text
// size, at one and a half and at twice it; the size is the default after.
// The titles read are added to `titled`.
inline void titlesWholeAtEachSize(LegibleStand& f, test::HandTextSize& hand, const std::string& screen,
                                  std::set<std::string>& titled) {
    hand.say(1.0);
    // A dialog coming in or going is judged once it stands still.
    test::waitUntil([&] {
        std::vector<QQuickItem*> stack{f.window->contentItem()};
        while (!stack.empty()) {
            QQuickItem* item = stack.back();
            stack.pop_back();
            if (item->inherits("QQuickPopupItem") && item->isVisible() && item->opacity() > 0.01 &&
                item->opacity() < 0.99) {
                return false;
            }
            for (QQuickItem* child : item->childItems()) stack.push_back(child);
        }
        return true;
    }, longWait);
    if (titledDialogs(*f.window).empty()) return;
    for (const double scale : {1.0, 1.5, 2.0}) {
        hand.say(scale);
        for (const std::string& title : titlesWhole(*f.window, screen + " at " + std::to_string(scale)))
            titled.insert(title);
    }
    hand.say(1.0);
}

using DialogCheck = std::function<void(const std::string& screen, const std::vector<std::string>& expected)>;

// The group saver closed by its cancel, and its replace question before
// it by its «no».
inline void cancelSaver(LegibleStand& f) {
    ClassicGroupsView* groups = f.view()->groups();
    if (test::overlayItem(*f.window, QStringLiteral("file-chooser-replace-no")) != nullptr) {
        ASSERT_TRUE(test::clickOverlayItem(*f.window, QStringLiteral("file-chooser-replace-no")));
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::overlayItem(*f.window, QStringLiteral("file-chooser-replace-no")) == nullptr; }, longWait));
    ASSERT_TRUE(test::clickOverlayItem(*f.window, QStringLiteral("file-chooser-cancel")));
    ASSERT_TRUE(test::waitUntil([&] { return !groups->exporting(); }, longWait)) << "the saver stayed";
}

// The group saver of a file record of the open group (`file` attached
// where the group holds none); with `replace`, into a folder that holds a
// file of the name it offers, and asking whether to replace it. Closed by
// `cancelSaver`.
inline void openGroupSaver(LegibleStand& f, const std::filesystem::path& file, bool replace) {
    ClassicGroupsView* groups = f.view()->groups();
    ASSERT_NE(groups, nullptr);
    QString id;
    for (const QVariant& row : groups->recordRows()) {
        const QVariantMap record = row.toMap();
        if (record.value(QStringLiteral("kind")).toString() == QStringLiteral("file"))
            id = record.value(QStringLiteral("id")).toString();
    }
    if (id.isEmpty()) {
        groups->attachPath(file);
        ASSERT_TRUE(test::waitUntil([&] {
            for (const QVariant& row : groups->recordRows()) {
                const QVariantMap record = row.toMap();
                if (record.value(QStringLiteral("kind")).toString() == QStringLiteral("file"))
                    id = record.value(QStringLiteral("id")).toString();
            }
            return !id.isEmpty() && groups->downloadEnabled();
        }, longWait)) << groups->statusText().toStdString();
    }
    const auto saver = [&] {
        groups->download(id);
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::overlayItem(*f.window, QStringLiteral("file-chooser-save")) != nullptr; }, longWait))
            << "no saver";
        ASSERT_TRUE(popupIn(f, "file-chooser-save"));
    };
    ASSERT_NO_FATAL_FAILURE(saver());
    if (!replace) return;
    // A file of its name where the saver stands (the folder it was left
    // in last, or the downloads), listed by the saver opened again.
    const QString folder = test::overlayItemText(*f.window, QStringLiteral("file-chooser-folder"));
    ASSERT_TRUE(folder.startsWith(QDir::tempPath())) << "the saver stands outside the walk's folders";
    const QString name = test::overlayItemText(*f.window, QStringLiteral("file-chooser-name-field"));
    ASSERT_FALSE(name.isEmpty()) << "the saver offers no name";
    if (QFile collide(QDir(folder).filePath(name)); !collide.exists()) {
        ASSERT_TRUE(collide.open(QIODevice::WriteOnly));
        collide.write("x");
        collide.close();
        ASSERT_NO_FATAL_FAILURE(cancelSaver(f));
        ASSERT_NO_FATAL_FAILURE(saver());
    }
    ASSERT_TRUE(test::clickOverlayItem(*f.window, QStringLiteral("file-chooser-save")));
    ASSERT_TRUE(popupIn(f, "file-chooser-replace-no")) << "no replace question";
}

// The group "Проект" the walk made before, opened again from the groups
// page.
inline void reopenGroup(LegibleStand& f) {
    f.view()->open(Kind::Groups);
    ClassicGroupsView* groups = f.view()->groups();
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !groups->groupRows().isEmpty(); }, longWait)) << "no group to open";
    groups->open(groups->groupRows().front().toMap().value(QStringLiteral("id")).toString());
    ASSERT_TRUE(f.showing("group-draft"));
}

// A shown group record that offers a menu.
inline QQuickItem* recordWithMenu(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        if (child->objectName().startsWith(QStringLiteral("group-record-")) && child->activeFocusOnTab()) return child;
        if (QQuickItem* found = recordWithMenu(child)) return found;
    }
    return nullptr;
}

// A record's menu of reactions in the open group, by the Menu key on the
// record, as a user without a pointer opens it; come in whole.
inline void openRecordMenu(LegibleStand& f) {
    QQuickItem* record = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (record = recordWithMenu(f.window->contentItem())) != nullptr; }, longWait))
        << "no record with a menu";
    record->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(f.window.get(), Qt::Key_Menu);
    ASSERT_TRUE(popupIn(f, "group-menu-128077")) << "the record's menu did not open";
}

// The delete switch's alert over the open conversation.
inline void openDeleteAlert(LegibleStand& f) {
    ClassicDeleteSwitch* deletion = f.view()->deletion();
    ASSERT_TRUE(test::waitUntil([&] { return !deletion->busy(); }, longWait));
    // Turned off first where an earlier screen turned it on.
    if (deletion->deleting()) {
        deletion->turn(false);
        ASSERT_TRUE(test::waitUntil([&] { return !deletion->busy() && !deletion->deleting(); }, longWait));
        if (deletion->property("alertShown").toBool()) deletion->dismissAlert();
    }
    deletion->turn(true);
    ASSERT_TRUE(popupIn(f, "chat-alert-title")) << "no delete alert";
}

inline void closeDeleteAlert(LegibleStand& f) {
    f.view()->deletion()->dismissAlert();
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::overlayItem(*f.window, QStringLiteral("chat-alert-title")) == nullptr; }, longWait));
}

// The drawing sheet over the open conversation with a stroke on it, and
// the question its close asks.
inline void openDiscardQuestion(LegibleStand& f) {
    ASSERT_NO_FATAL_FAILURE(f.openDrawingSheet());
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_TRUE(f.showing("drawing-close"));
    line(*conversation->drawingCanvas()->document(), 100, 300, 300);
    test::drainEvents();
    click(*f.window, QStringLiteral("drawing-close"));
    ASSERT_TRUE(popupIn(f, "drawing-discard-no")) << "no discard question";
}

// The drawing given up from its question: the sheet goes.
inline void discardAskedDrawing(LegibleStand& f) {
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    ASSERT_NE(conversation->drawingCanvas(), nullptr);
    conversation->drawingCanvas()->discard();
    ASSERT_TRUE(test::waitUntil([&] { return conversation->drawingCanvas() == nullptr; }, longWait));
}

// The saver's name field draws the name it offers twice as large at twice
// the user's text size (at least 1.4 times: it may scroll).
inline void nameGrows(LegibleStand& f, test::HandTextSize& hand) {
    const auto words = [&] {
        QQuickItem* field = test::overlayItem(*f.window, QStringLiteral("file-chooser-name-field"));
        if (field == nullptr) return QRect();
        const QRectF inside(field->property("leftPadding").toDouble(), field->property("topPadding").toDouble(),
                            field->width() - field->property("leftPadding").toDouble() -
                                field->property("rightPadding").toDouble(),
                            field->height() - field->property("topPadding").toDouble() -
                                field->property("bottomPadding").toDouble());
        (void)f.window->grabWindow();
        test::drainEvents();
        return test::firstLineInk(f.window->grabWindow(), field->mapRectToScene(inside).toAlignedRect(),
                                  field->property("color").value<QColor>());
    };
    hand.say(1.0);
    const QRect regular = words();
    hand.say(2.0);
    const QRect large = words();
    hand.say(1.0);
    ASSERT_FALSE(regular.isEmpty()) << "the saver's name is not drawn";
    EXPECT_GE(double(large.width()) / regular.width(), 1.4)
        << "the saver's name grew from " << regular.width() << " to " << large.width() << " px";
}

// The texts of the screens only dialogs lead to, for the text-size walk:
// the new-chat form; the check page, its wipe question and its journal;
// the group's members and its saver with the replace question; and in
// Erin's conversation the delete alert and the drawing's discard question.
// With `hand`, the saver's name is measured at its sizes first. Needs the
// group the walk made; ends on the home page.
inline void dialogScreensTexts(LegibleStand& f, test::HandTextSize* hand, const DialogCheck& check) {
    f.view()->open(Kind::Contact);
    ASSERT_TRUE(f.showing("contact-login"));
    check("new-chat", {});
    f.view()->back();
    test::drainEvents();

    {
        CheckPage page(f);
        ASSERT_TRUE(page.ready);
        check("diagnostics", {});
        click(*f.window, QStringLiteral("diag-wipe"));
        ASSERT_TRUE(popupIn(f, "diag-wipe-cancel"));
        check("diagnostics-wipe", {"Стереть проверочные данные?", "Отмена", "Стереть"});
        ASSERT_TRUE(QMetaObject::invokeMethod(test::overlayItem(*f.window, QStringLiteral("diag-wipe-cancel")), "clicked"));
        click(*f.window, QStringLiteral("diag-journal"));
        page.check.source->answer("журнал проверки");
        ASSERT_TRUE(popupIn(f, "diag-journal-close"));
        check("diagnostics-journal", {"Журнал", "Скопировать", "Закрыть"});
        ASSERT_TRUE(QMetaObject::invokeMethod(test::overlayItem(*f.window, QStringLiteral("diag-journal-close")), "clicked"));
    }

    {
        const test::OwnHome home({QStringLiteral("Downloads/plan.txt")});
        const TempDir sent;
        std::ofstream(sent.path() / "plan.txt") << "план на вечер";
        ASSERT_NO_FATAL_FAILURE(reopenGroup(f));
        ClassicGroupsView* groups = f.view()->groups();
        groups->toggleMembers();
        ASSERT_TRUE(f.showing("group-member-bob"));
        check("group-members", {});
        groups->toggleMembers();
        ASSERT_NO_FATAL_FAILURE(openGroupSaver(f, sent.path() / "plan.txt", false));
        // The name field's words, measured inside its frame (whose sides
        // the walk's probe takes for ink of the field's own colour); the
        // rest of the saver with the field left empty.
        if (hand != nullptr) {
            ASSERT_NO_FATAL_FAILURE(nameGrows(f, *hand));
        }
        QQuickItem* field = test::overlayItem(*f.window, QStringLiteral("file-chooser-name-field"));
        ASSERT_NE(field, nullptr);
        field->setProperty("text", QString());
        check("group-saver", {"Имя файла"});
        ASSERT_NO_FATAL_FAILURE(cancelSaver(f));
        ASSERT_NO_FATAL_FAILURE(openGroupSaver(f, sent.path() / "plan.txt", true));
        check("group-saver-replace", {});
        ASSERT_NO_FATAL_FAILURE(cancelSaver(f));
        groups->close();
        f.view()->back();
        test::drainEvents();
    }

    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation() != nullptr; }, longWait));
    ASSERT_NO_FATAL_FAILURE(openDeleteAlert(f));
    check("delete-alert", {"chat-alert-title"});
    ASSERT_NO_FATAL_FAILURE(closeDeleteAlert(f));
    ASSERT_NO_FATAL_FAILURE(openDiscardQuestion(f));
    check("drawing-discard", {"dialog-title"});
    ASSERT_NO_FATAL_FAILURE(discardAskedDrawing(f));
    f.view()->back();
    test::drainEvents();
}

}  // namespace qel::testing
