// Every modal of the app, opened in the app's own window over a real
// session: alone in the window for a screen reader and the keyboard.

#include "LegibleStand.h"

namespace qel::testing {
namespace {

// The item a modal draws: the popup's own item on the overlay for a
// popup, or the named item itself; found by an item inside it.
QQuickItem* modalOf(QQuickView& window, const char* inside, bool popup) {
    QQuickItem* item = popup ? test::overlayItem(window, QString::fromUtf8(inside))
                             : itemNamed(window, QString::fromUtf8(inside));
    // A sheet its loader makes is the loaded item, there only while open.
    if (!popup && item != nullptr && item->inherits("QQuickLoader")) return item->property("item").value<QQuickItem*>();
    if (!popup) return item;
    while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
    return item;
}

bool under(const QQuickItem* item, const QQuickItem* modal) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (at == modal) return true;
    }
    return false;
}

// An item by its name and its parents' names.
std::string whereIs(const QQuickItem* item) {
    if (item == nullptr) return "nothing";
    std::string out;
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (!out.empty()) out += " in ";
        out += at->objectName().isEmpty() ? at->metaObject()->className() : at->objectName().toStdString();
        if (!at->objectName().isEmpty() && at != item) break;
    }
    return out;
}

// What a screen reader reaches outside the modal, by name.
std::vector<std::string> readOutside(QQuickView& window, const QQuickItem* modal) {
    std::vector<std::string> outside;
    for (QAccessibleInterface* element : test::shownElements(window)) {
        const auto* item = qobject_cast<const QQuickItem*>(element->object());
        if (item == nullptr || under(item, modal)) continue;
        const QString name = test::spokenName(element);
        outside.push_back((item->objectName().isEmpty() ? std::string(item->metaObject()->className())
                                                        : item->objectName().toStdString()) +
                          " \"" + name.toStdString() + "\"");
    }
    return outside;
}

// The text of every field of the window outside the modal.
std::map<const QQuickItem*, QString> fieldsOutside(QQuickView& window, const QQuickItem* modal) {
    std::map<const QQuickItem*, QString> fields;
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (item == modal) continue;
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            fields[item] = item->property("text").toString();
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return fields;
}

// Every modal of the app, opened in the app's window over a real session:
// while it is open a screen reader reaches nothing outside it (the page's
// header, the page and the chat list included), the keyboard is inside it
// and stays there through Tab and Backtab, typing changes no field outside
// it, and Escape closes the ones that are cancellable dialogs. The modals:
// the sign-out question, the group's and channel's leave questions, the
// group's, LAN's and conversation's file choosers, the attachment chooser,
// the chat's menu, the photo library, the drawing sheet, the shared
// canvas, the delete alert and question, and My data's file and photo
// choosers.
TEST(ModalsOfTheApp, EachIsAloneInTheWindow) {
    LegibleStand f(true);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    test::accessibilityOn();
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    ASSERT_NO_FATAL_FAILURE(f.signIn());

    QQuickView& window = *f.window;
    // Opens the modal, checks it, presses Escape and sees it go.
    // Escape closes it where the modal is the platform's cancellable
    // dialog (a question or alert with a cancel button, a chooser, a sheet
    // whose close sits in the cancellation place) or its description says
    // so; elsewhere it is pressed too, and the modal is then closed by
    // `close` where Escape left it open.
    const auto alone = [&](const std::string& name, const char* inside, bool popup, const std::function<void()>& open,
                           const std::function<void()>& close = nullptr) {
        SCOPED_TRACE(name);
        open();
        QQuickItem* modal = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            modal = modalOf(window, inside, popup);
            return modal != nullptr && modal->isVisible() && (!popup || modal->opacity() > 0.99);
        }, longWait)) << name << " did not open";
        test::drainEvents();
        const std::vector<std::string> outside = readOutside(window, modal);
        EXPECT_TRUE(outside.empty()) << name << ": read outside it: " << ::testing::PrintToString(outside);
        EXPECT_TRUE(under(window.activeFocusItem(), modal))
            << name << ": the keyboard is at " << whereIs(window.activeFocusItem());
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab,
                                  Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Backtab}) {
            QTest::keyClick(&window, key);
            test::drainEvents();
            EXPECT_TRUE(under(window.activeFocusItem(), modal))
                << name << ": Tab left it for " << whereIs(window.activeFocusItem());
        }
        const auto fields = fieldsOutside(window, modal);
        for (const char letter : {'q', 'z'}) QTest::keyClick(&window, letter);
        test::drainEvents();
        EXPECT_EQ(fieldsOutside(window, modal), fields) << name << ": typing reached a field outside it";
        const auto closed = [&] {
            QQuickItem* still = modalOf(window, inside, popup);
            return still == nullptr || !still->isVisible();
        };
        QTest::keyClick(&window, Qt::Key_Escape);
        if (!close) {
            EXPECT_TRUE(test::waitUntil(closed, modalWait)) << name << ": Escape did not close it";
        } else if (!test::waitUntil(closed, std::chrono::milliseconds(500))) {
            close();
            EXPECT_TRUE(test::waitUntil(closed, modalWait)) << name << " did not close";
        }
        test::drainEvents();
    };

    alone("the sign-out confirmation", "chats-sign-out-cancel", true, [&] { f.view()->askSignOut(); });

    f.view()->open(Kind::Groups);
    ASSERT_TRUE(f.showing("group-new"));
    alone("the group's leave question", "group-leave-confirm", true, [&] { f.view()->groups()->setConfirmLeave(true); });
    alone("the group's file chooser", "file-chooser-cancel", true, [&] { f.view()->groups()->setImporting(true); });
    f.view()->back();

    f.view()->open(Kind::Channels);
    ASSERT_TRUE(f.showing("channel-find"));
    alone("the channel's leave question", "channel-leave-confirm", true,
          [&] { f.view()->channels()->setConfirmLeave(true); });
    f.view()->back();

    f.view()->open(Kind::Lan);
    ASSERT_TRUE(f.showing("lan-screen"));
    auto* lan = itemNamed(window, QStringLiteral("lan-screen"))->findChild<ClassicLanView*>();
    ASSERT_NE(lan, nullptr);
    alone("the LAN screen's file chooser", "file-chooser-cancel", true, [&] { lan->setImporting(true); });
    f.view()->back();


    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation() != nullptr; }, longWait));
    alone("the attachment chooser", "attachment-chooser", false, [&] { f.view()->conversation()->openAttachments(); });
    alone("the conversation's file chooser", "file-chooser-cancel", true, [&] {
        f.view()->conversation()->openAttachments();
        ASSERT_TRUE(f.showing("attachment-chooser-panel"));
        f.view()->chooseAttachment(ChatAttachmentChoice::file);
    });
    alone("the chat's menu", "chat-delete-toggle", true, [&] { click(window, QStringLiteral("chat-more")); },
          [&] { QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close"); });

    // The conversation's sheets, each from its source in the chooser.
    ClassicConversationView* conversation = f.view()->conversation();
    const auto fromChooser = [&](ChatAttachmentChoice::Value choice) {
        return [&, choice] {
            conversation->openAttachments();
            ASSERT_TRUE(f.showing("attachment-chooser-panel"));
            f.view()->chooseAttachment(choice);
        };
    };
    alone("the photo library", "file-chooser-cancel", true, fromChooser(ChatAttachmentChoice::photo));
    alone("the drawing sheet", "conversation-drawing", false, fromChooser(ChatAttachmentChoice::canvas),
          [&] { click(window, QStringLiteral("drawing-close")); });
    alone("the shared canvas", "conversation-shared-canvas", false, fromChooser(ChatAttachmentChoice::shared),
          [&] { conversation->sharedCanvasClosed(); });

    // The delete switch's alert, and the question that follows "delete".
    alone("the delete alert", "chat-alert-title", true, [&] { f.view()->deletion()->turn(true); },
          [&] { f.view()->deletion()->dismissAlert(); });
    alone("the delete question", "chat-delete-cancel", true, [&] {
        findNamed(window, QStringLiteral("chat-delete-dialog"))->setProperty("asking", true);
    });
    f.view()->back();

    // My data's choosers, once the cloud is open.
    f.view()->open(Kind::Cloud);
    ASSERT_TRUE(f.showing("horizon-create"));
    click(window, QStringLiteral("horizon-create"));
    ASSERT_TRUE(f.showing("horizon-offer"));
    f.type("horizon-code", textOf(window, QStringLiteral("horizon-offer-code")));
    click(window, QStringLiteral("horizon-enter"));
    ASSERT_TRUE(f.showing("horizon-board"));
    alone("My data's file chooser", "file-chooser-cancel", true, [&] { f.view()->horizon()->choose(QStringLiteral("files")); });
    alone("My data's photo chooser", "file-chooser-cancel", true, [&] { f.view()->horizon()->choose(QStringLiteral("photo")); });
}

}  // namespace
}  // namespace qel::testing
