// Every screen of the app from the keyboard and a screen reader, walked in
// the app's own window over a real session.

#include "LegibleStand.h"

namespace qel::testing {
namespace {

// The controls of a screen as assistive technology and the keyboard meet
// them. With a screen reader running, Qt Quick gives every control and
// field its element (the offscreen platform never turns that on, so the
// walk gives them theirs). Then every element in the Button role has a
// name; its disabled state is its item's; an enabled one can be pressed
// through its element and is on the Tab chain; a disabled one offers no
// press, and pressing it runs no handler; every field and slider has a
// name; and every drawn text is read by some element. The presses listed
// for the screen are made through the elements, each with what it must do
// and how it is undone.
struct Press {
    const char* name;
    std::function<bool()> done;
    std::function<void()> undo;
};

void wakeElements(QQuickItem* item) {
    if (item->inherits("QQuickControl") || item->inherits("QQuickTextInput") ||
        (item->inherits("QQuickTextEdit") && !item->property("readOnly").toBool())) {
        QQmlContext* context = qmlContext(item);
        if (context != nullptr) (void)QQmlProperty(item, QStringLiteral("Accessible.role"), context).read();
    }
    for (QQuickItem* child : item->childItems()) wakeElements(child);
}

// The items the Tab key goes through from `start`, once round.
void tabChain(QQuickItem* start, std::unordered_set<const QQuickItem*>& reached) {
    QQuickItem* at = start;
    for (int step = 0; step < 4000; ++step) {
        at = at->nextItemInFocusChain(true);
        if (at == nullptr || at == start || !reached.insert(at).second) return;
    }
}

std::string nameOf(const QObject* object) {
    if (object == nullptr) return "?";
    if (!object->objectName().isEmpty()) return object->objectName().toStdString();
    const QString text = object->property("text").toString();
    return std::string(object->metaObject()->className()) + (text.isEmpty() ? "" : " \"" + text.toStdString() + "\"");
}

QAccessibleInterface* elementNamed(QQuickWindow& window, const QString& name) {
    for (QAccessibleInterface* element : test::shownElements(window)) {
        if (element->object() != nullptr && element->object()->objectName() == name) return element;
    }
    return nullptr;
}

void controlsWork(QQuickView& window, const std::string& screen, const std::vector<Press>& presses = {}) {
    SCOPED_TRACE(screen);
    test::drainEvents();
    wakeElements(window.contentItem());
    test::drainEvents();
    const std::vector<QAccessibleInterface*> shown = test::shownElements(window);

    std::unordered_set<const QQuickItem*> tabbed;
    tabChain(window.contentItem(), tabbed);
    for (QAccessibleInterface* element : shown) {
        if (element->role() == QAccessible::Dialog) {
            if (auto* item = qobject_cast<QQuickItem*>(element->object())) tabChain(item, tabbed);
        }
    }

    int controls = 0;
    for (QAccessibleInterface* element : shown) {
        auto* item = qobject_cast<QQuickItem*>(element->object());
        if (item == nullptr) continue;
        const std::string name = nameOf(item);
        const QAccessible::Role role = element->role();
        if (role == QAccessible::EditableText || role == QAccessible::Slider || role == QAccessible::CheckBox) {
            EXPECT_FALSE(test::spokenName(element).trimmed().isEmpty()) << name << " has no name";
        }
        // A modal alone in the window (a menu of switches and entries) may
        // hold no button, but always something to act on.
        if (QAccessibleActionInterface* acting = element->actionInterface();
            acting != nullptr && !acting->actionNames().isEmpty()) {
            ++controls;
        }
        if (role != QAccessible::Button) continue;
        EXPECT_FALSE(test::spokenName(element).trimmed().isEmpty()) << name << " has no name";
        EXPECT_EQ(bool(element->state().disabled), !item->isEnabled()) << name << ": its disabled state";
        QAccessibleActionInterface* actions = element->actionInterface();
        const bool pressable =
            actions != nullptr && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
        if (item->isEnabled()) {
            EXPECT_TRUE(pressable) << name << " has no press";
            EXPECT_TRUE(tabbed.count(item)) << name << " is not reached by Tab";
            continue;
        }
        EXPECT_FALSE(pressable) << name << " offers a press while disabled";
        if (actions == nullptr) continue;
        // Nothing runs: neither its press handler nor a click.
        const QObject* attached = nullptr;
        for (const QObject* child : item->children()) {
            if (child->inherits("QQuickAccessibleAttached")) attached = child;
        }
        std::optional<QSignalSpy> handled;
        if (attached != nullptr) handled.emplace(attached, SIGNAL(pressAction()));
        std::optional<QSignalSpy> clicked;
        if (item->inherits("QQuickAbstractButton")) clicked.emplace(item, SIGNAL(clicked()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        test::drainEvents();
        EXPECT_EQ(handled ? handled->count() : 0, 0) << name << " ran its press handler while disabled";
        EXPECT_EQ(clicked ? clicked->count() : 0, 0) << name << " clicked while disabled";
    }
    EXPECT_GT(controls, 0) << "nothing to act on was found";
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "texts no element reads";

    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        QAccessibleInterface* element = elementNamed(window, QString::fromUtf8(press.name));
        ASSERT_NE(element, nullptr) << press.name << " is not in the tree";
        ASSERT_NE(element->actionInterface(), nullptr);
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        const bool done = test::waitUntil(press.done, std::chrono::seconds(5));
        EXPECT_TRUE(done) << press.name << " did not do what a click does";
        if (!done) {
            // A click does it, so that the walk goes on to the next screens.
            click(window, QString::fromUtf8(press.name));
            ASSERT_TRUE(test::waitUntil(press.done, longWait)) << press.name << " does nothing even clicked";
        }
        if (press.undo) press.undo();
        test::drainEvents();
    }
}

// Every screen the app shows, from the keyboard and a screen reader, in
// the app's own window: signed out (the sign-in form, the registration
// page, the settings), signed in (the home page, the sign-out question,
// the settings, the diagnostics, the new chat form, the channels, the
// groups, the LAN exchange, My data, the Bluetooth page off and on), a
// conversation with its «Ещё» menu, its attachment chooser, drawing sheet
// and shared canvas, and an active call's face.
TEST(WorkingControls, EveryScreenFromTheKeyboardAndAScreenReader) {
    LegibleStand f(false);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    QQuickView& window = *f.window;
    const auto showing = [&](const char* name) {
        return [&window, name] { return shows(window, QString::fromUtf8(name)); };
    };
    const auto gone = [&](const char* name) {
        return [&window, name] { return !shows(window, QString::fromUtf8(name)); };
    };

    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    controlsWork(window, "sign-in",
                 {{"account-create", showing("register-page"),
                   [&] {
                       click(window, QStringLiteral("page-back"));
                       ASSERT_TRUE(f.showing("account-login"));
                   }}});
    click(window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-page"));
    controlsWork(window, "registration", {{"page-back", showing("account-login"), nullptr}});
    ASSERT_TRUE(f.showing("account-login"));
    click(window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("build-label"));
    controlsWork(window, "settings-signed-out", {{"page-back", showing("account-login"), nullptr}});
    ASSERT_TRUE(f.showing("account-login"));

    ASSERT_NO_FATAL_FAILURE(f.signIn());
    controlsWork(window, "home");
    f.view()->askSignOut();
    ASSERT_TRUE(f.showing("chats-sign-out-confirm"));
    controlsWork(window, "sign-out", {{"chats-sign-out-cancel", gone("chats-sign-out-confirm"), nullptr}});
    ASSERT_TRUE(test::waitUntil(gone("chats-sign-out-confirm"), longWait));

    const auto page = [&](Kind kind, const char* shown, const std::string& screen) {
        f.view()->open(kind);
        ASSERT_TRUE(f.showing(shown)) << screen;
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        controlsWork(window, screen);
        f.view()->back();
        test::drainEvents();
    };
    page(Kind::Settings, "build-label", "settings");
    page(Kind::Diagnostics, "page-back", "diagnostics");
    page(Kind::Contact, "contact-login", "new-chat");
    page(Kind::Channels, "channel-find", "channels");
    page(Kind::Groups, "group-new", "groups");
    page(Kind::Lan, "lan-screen", "lan");
    page(Kind::Cloud, "horizon-screen", "cloud");

    ClassicMeshDeskView* mesh = f.model->meshDesk();
    ASSERT_NE(mesh, nullptr);
    f.view()->open(Kind::Bluetooth);
    ASSERT_TRUE(f.showing("mesh-enable"));
    controlsWork(window, "bluetooth-off");
    mesh->setEnabled(true);
    ASSERT_TRUE(mesh->enabled()) << mesh->error().toStdString();
    ASSERT_TRUE(f.showing("mesh-running"));
    controlsWork(window, "bluetooth-on");
    mesh->setEnabled(false);
    f.view()->back();

    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QQuickItem* attach = itemNamed(window, QStringLiteral("conversation-attach"));
            return attach != nullptr && attach->isEnabled();
        },
        longWait));
    controlsWork(window, "conversation",
                 {{"chat-more", showing("chat-delete-toggle"), [&] {
                       QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close");
                       ASSERT_TRUE(test::waitUntil(gone("chat-delete-toggle"), longWait));
                   }}});
    QMetaObject::invokeMethod(itemNamed(window, QStringLiteral("chat-more")), "clicked");
    ASSERT_TRUE(f.showing("chat-delete-toggle"));
    controlsWork(window, "conversation-more");
    QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close");
    ASSERT_TRUE(test::waitUntil(gone("chat-delete-toggle"), longWait));

    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    // The conversation's sheets: the attachment chooser, the drawing sheet
    // and the shared canvas.
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    controlsWork(window, "attachment-chooser");
    f.view()->chooseAttachment(ChatAttachmentChoice::canvas);
    ASSERT_TRUE(f.showing("drawing-sheet"));
    controlsWork(window, "drawing-sheet");
    click(window, QStringLiteral("drawing-close"));
    ASSERT_TRUE(test::waitUntil(gone("drawing-sheet"), longWait));
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    f.view()->chooseAttachment(ChatAttachmentChoice::shared);
    ASSERT_TRUE(f.showing("canvas-screen"));
    controlsWork(window, "shared-canvas");
    conversation->sharedCanvasClosed();
    ASSERT_TRUE(test::waitUntil(gone("canvas-screen"), longWait));

    f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
    ASSERT_TRUE(f.showing("call-open-chat"));
    controlsWork(window, "call");
}

}  // namespace
}  // namespace qel::testing
