/*
 * Loads the DeleteControls.qml fixture into a real window, bound to a ClassicDeleteSwitch over a
 * fake client, and checks what the chat's delete menu, question and alert show and do. State goes
 * in through the switch's update() and refused() or through properties of the root item. After the
 * events are drained, items are found by object name and read, clicked or reached by keys.
 * Outcomes are read back from the fake client, the switch or the root's properties. Some tests
 * also grab the window, to see that it is drawn at all and that button labels stand out from their
 * ground.
 */
#include "QELChatUI/Actions/ClassicDeleteSwitch.h"

#include "FakeDeleteClient.h"
#include "QtWait.h"
#include "../Root/ContrastProbe.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <set>

#include "TestPaths.h"
#include "AccessibleTree.h"

namespace qel {
namespace {

// Searches depth first and returns the first object with the name, or null. An item's visual
// children can have a different QObject parent, as with popup contents and repeated delegates, so
// both trees are walked.
QObject* findIn(QObject* object, const QString& name) {
    if (object == nullptr) return nullptr;
    if (object->objectName() == name) return object;
    for (QObject* child : object->children()) {
        if (QObject* found = findIn(child, name)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            // This child was already searched through children() above; going in again would
            // repeat the whole subtree at each level.
            if (child->parent() == item) continue;
            if (QObject* found = findIn(child, name)) return found;
        }
    }
    return nullptr;
}

// The order of the members matters: they are destroyed in reverse, so the window and its QML go
// first, while the switch they are bound to still exists.
class DeleteControlsWindow : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeDeleteClient> client = std::make_shared<test::FakeDeleteClient>();
    ClassicDeleteSwitch deletion{client};
    QQuickView window;

    void SetUp() override {
        // The chat with bob is bound before the QML loads, so its first bindings already see an
        // open chat.
        deletion.open("bob", "alice");
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Initial properties are applied while the root is being created, so they must be set
        // before setSource(); otherwise bindings would first run without the switch.
        window.setInitialProperties({{QStringLiteral("deletion"), QVariant::fromValue(&deletion)}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(390, 700);
        window.setSource(
            QUrl::fromLocalFile(QString::fromUtf8(QEL_ACTIONS_FIXTURES) + QStringLiteral("/DeleteControls.qml")));
        // A local file loads synchronously, so the status is final here. On failure the first QML
        // error becomes the message, and the test body does not run.
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        test::drainEvents();
    }

    QObject* root() { return window.rootObject(); }
    QQuickItem* item(const QString& name) { return qobject_cast<QQuickItem*>(findIn(window.contentItem(), name)); }
    // False both for an item that does not exist and for one that is hidden, itself or through a
    // parent. Where the difference matters, a test asks item() for null.
    bool shows(const QString& name) {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    // A missing item gives an empty string, so comparing with a real text fails instead of
    // crashing.
    QString text(const QString& name) {
        QObject* found = findIn(window.contentItem(), name);
        return found ? found->property("text").toString() : QString();
    }
    // Calls the QML function instead of clicking, so tests of the menu's contents do not depend on
    // the button accepting a press.
    void openMenu() {
        QMetaObject::invokeMethod(findIn(window.contentItem(), QStringLiteral("more")), "openMenu");
        test::drainEvents();
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the checks after the
    // click then fail in turn.
    void click(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        ASSERT_TRUE(found->isVisible()) << name.toStdString();
        // The press goes to the window at the item's centre, not to the item itself, so something
        // lying on top would receive it instead.
        const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        test::drainEvents();
    }
    void expectDrawn(const std::string& name) {
        test::drainEvents();
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        // Looks at every third pixel in both directions and stops at 16 colours, since three are
        // enough to pass. A blank grab has a single colour.
        for (int y = 0; y < image.height() && colours.size() < 16; y += 3) {
            for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 3u) << name << ": the grab is blank";
        // Pictures are saved only when the variable names a folder: "menu-on" becomes
        // delete-menu-on.png there.
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("delete-" + name + ".png")));
        }
    }
    static QString u(const char* text) { return QString::fromUtf8(text); }
};

TEST_F(DeleteControlsWindow, MenuOfAnotherChatIsDimmedAndEmpty) {
    deletion.update("bob", ClassicContactState{false, true, false, false});
    deletion.update("bob", ClassicDeleteState{}, std::nullopt);
    // The switch stays bound to bob while the header now shows carol, so bob's state must not
    // appear under her name.
    root()->setProperty("peer", QStringLiteral("carol"));
    test::drainEvents();
    QQuickItem* button = item(QStringLiteral("chat-more"));
    ASSERT_NE(button, nullptr);
    EXPECT_DOUBLE_EQ(button->opacity(), 0.5);
    EXPECT_FALSE(button->isEnabled());
    openMenu();
    // Both entries would act on bob, so they are gone; what remains is the plain label, which
    // cannot be pressed.
    EXPECT_FALSE(shows(QStringLiteral("chat-more-add")));
    EXPECT_FALSE(shows(QStringLiteral("chat-delete-toggle")));
    EXPECT_TRUE(shows(QStringLiteral("chat-delete-label")));
}

// «Ещё» is a button to the keyboard and to assistive technology: Tab
// reaches it, Space and Return and the element's press open the menu; in
// another chat's header it is disabled, says so, and opens nothing.
TEST_F(DeleteControlsWindow, TheMoreButtonIsPressedByKeysAndByItsElement) {
    struct Case {
        const char* name;
        const char* peer;
        bool enabled;
    };
    const Case cases[] = {{"this chat", "bob", true}, {"another chat", "carol", false}};
    // Key events reach focused items only in an active window, and activation comes from the
    // window system some time later, so it is waited for.
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));
    QObject* menu = findIn(window.contentItem(), QStringLiteral("chat-more-menu"));
    ASSERT_NE(menu, nullptr);
    const auto closeMenu = [&] {
        // Closing may take several frames, so the menu is polled until it is hidden; the next
        // press must start from a closed menu.
        QMetaObject::invokeMethod(menu, "close");
        test::drainEvents();
        ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deletion.update("bob", ClassicContactState{false, true, false, false});
        deletion.update("bob", ClassicDeleteState{}, std::nullopt);
        root()->setProperty("peer", QString::fromUtf8(c.peer));
        test::drainEvents();
        QQuickItem* button = item(QStringLiteral("chat-more"));
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(button->isEnabled(), c.enabled);

        QAccessibleInterface* element = nullptr;
        for (QAccessibleInterface* e : test::shownElements(window)) {
            // The element is matched by the object behind it, not by its name, because the open
            // menu carries the same name.
            if (e->object() == button) element = e;
        }
        ASSERT_NE(element, nullptr) << "«Ещё» is not in the tree";
        EXPECT_EQ(element->role(), QAccessible::Button);
        EXPECT_FALSE(element->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(element->state().disabled, !c.enabled);
        EXPECT_EQ(element->state().focusable, c.enabled);
        QAccessibleActionInterface* actions = element->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames().contains(QAccessibleActionInterface::pressAction()), c.enabled);
        // The press is sent in the disabled case too, where the action is not listed; it must then
        // open nothing.
        actions->doAction(QAccessibleActionInterface::pressAction());
        test::drainEvents();
        EXPECT_EQ(menu->property("visible").toBool(), c.enabled) << "by the element's press";
        if (menu->property("visible").toBool()) {
            // The open menu is read under the button's name.
            bool named = false;
            for (QAccessibleInterface* e : test::shownElements(window)) {
                named = named || (e->role() == QAccessible::PopupMenu &&
                                  e->text(QAccessible::Name) == element->text(QAccessible::Name));
            }
            EXPECT_TRUE(named) << "the menu has no name";
            closeMenu();
        }

        // Focus goes back to the content item first, so that a single Tab has to land on the
        // button when it is enabled.
        window.contentItem()->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Tab);
        test::drainEvents();
        EXPECT_EQ(button->hasActiveFocus(), c.enabled) << "by Tab";
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            // In the other chat the button never gets focus, so there is nothing to press and the
            // loop ends at once.
            if (!button->hasActiveFocus()) break;
            QTest::keyClick(&window, key);
            test::drainEvents();
            EXPECT_TRUE(menu->property("visible").toBool()) << "by the key " << key;
            if (menu->property("visible").toBool()) closeMenu();
            // Opening and closing the menu can move the focus, and the next key must again go to
            // the button.
            button->forceActiveFocus();
        }
    }
}

// The menu's entries from the keyboard alone: Tab from «Ещё» goes on to
// each enabled entry of the open menu, and Space or Return there does what
// a tap does.
TEST_F(DeleteControlsWindow, TheMenuEntriesAreReachedAndPressedByTheKeyboard) {
    struct Case {
        const char* name;
        const char* entry;
        bool reconnecting;
        Qt::Key key;
        std::function<bool()> done;
    };
    // The conditions read the fake client when they are polled, not when the table is built. They
    // ask for exactly one call, which works because the records are cleared before each case.
    const Case cases[] = {
        {"add by Space", "chat-more-add", false, Qt::Key_Space, [&] { return client->box->count("addContact") == 1; }},
        {"add by Return", "chat-more-add", false, Qt::Key_Return, [&] { return client->box->count("addContact") == 1; }},
        {"forbid by Space", "chat-delete-forbid", true, Qt::Key_Space, [&] { return client->offs.size() == 1; }},
        {"forbid by Return", "chat-delete-forbid", true, Qt::Key_Return, [&] { return client->offs.size() == 1; }},
    };
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));
    QObject* menu = findIn(window.contentItem(), QStringLiteral("chat-more-menu"));
    ASSERT_NE(menu, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client->box->calls.clear();
        client->offs.clear();
        // A stranger's chat, its consent not yet known.
        deletion.open("carol", "alice");
        // Leaving for carol and coming back makes this a fresh open of bob, so what an earlier
        // case did to his consent does not carry over.
        deletion.open("bob", "alice");
        deletion.update("bob", ClassicContactState{false, true, false, false});
        // With the consent unknown, reconnecting is what brings up the entry that forbids; the
        // cases for adding a contact leave it off.
        root()->setProperty("reconnecting", c.reconnecting);
        test::drainEvents();
        QQuickItem* button = item(QStringLiteral("chat-more"));
        ASSERT_NE(button, nullptr);
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Space);
        // Waits for "opened", which turns true after the opening transition, whereas "visible" is
        // already true while it runs.
        ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
        ASSERT_TRUE(shows(QString::fromUtf8(c.entry)));
        QQuickItem* entry = item(QString::fromUtf8(c.entry));
        // Eight steps are the limit, so a broken Tab order ends in a failed check and not in an
        // endless loop.
        for (int step = 0; step < 8 && window.activeFocusItem() != entry; ++step) {
            QTest::keyClick(&window, Qt::Key_Tab);
            test::drainEvents();
        }
        EXPECT_EQ(window.activeFocusItem(), entry) << "Tab does not reach the entry";
        // The key is sent only when the entry has focus; otherwise it would press some other
        // control and blur the reason for the failure.
        if (window.activeFocusItem() == entry) {
            QTest::keyClick(&window, c.key);
            EXPECT_TRUE(test::waitUntil(c.done)) << "the key does not press the entry";
        }
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }));
    }
}

TEST_F(DeleteControlsWindow, ReconnectingWithoutStateOffersTheSwitchOff) {
    // No update() has arrived, so the consent is unknown. The menu then offers neither the toggle
    // nor the label, just the one-way entry that forbids.
    root()->setProperty("reconnecting", true);
    openMenu();
    EXPECT_TRUE(shows(QStringLiteral("chat-delete-forbid")));
    EXPECT_EQ(text(QStringLiteral("chat-delete-forbid")), u("Запретить удаление сообщений в этом чате"));
    EXPECT_FALSE(shows(QStringLiteral("chat-delete-toggle")));
    EXPECT_FALSE(shows(QStringLiteral("chat-delete-label")));
    click(QStringLiteral("chat-delete-forbid"));
    // The client records whose chat was switched off, once for one click.
    EXPECT_EQ(client->offs, std::vector<std::string>{"bob"});
}

TEST_F(DeleteControlsWindow, MenuWithConsentOnShowsTheToggleAndStatus) {
    deletion.update("bob", ClassicContactState{false, true, false, false});
    // The first flag is this side's consent and the second the other side's. Mine on and theirs
    // off gives the status line saying the other person has not allowed it yet. The refusal is
    // passed as well, to show that it stays hidden.
    deletion.update("bob", ClassicDeleteState{true, false, false, false}, std::string(ClassicDeleteCopy::notFriend));
    openMenu();
    EXPECT_DOUBLE_EQ(item(QStringLiteral("chat-more"))->opacity(), 1.0);
    EXPECT_TRUE(shows(QStringLiteral("chat-more-add")));
    EXPECT_EQ(text(QStringLiteral("chat-more-add")), u("Добавить в контакты"));
    ASSERT_TRUE(shows(QStringLiteral("chat-delete-toggle")));
    EXPECT_EQ(text(QStringLiteral("chat-delete-toggle")), u("Разрешить удаление сообщений в этом чате"));
    EXPECT_TRUE(item(QStringLiteral("chat-delete-toggle"))->property("checked").toBool());
    // A consent that is on hides the stored refusal.
    EXPECT_FALSE(shows(QStringLiteral("chat-delete-refusal")));
    EXPECT_EQ(text(QStringLiteral("chat-delete-status")), u("Собеседник ещё не разрешил удаление сообщений в этом чате"));
    expectDrawn("menu-on");

    client->told = true;
    // The toggle is checked, so the click withdraws consent: one switch-off for bob reaches the
    // client and mine() becomes false.
    click(QStringLiteral("chat-delete-toggle"));
    EXPECT_EQ(client->offs, std::vector<std::string>{"bob"});
    EXPECT_FALSE(deletion.mine());
}

TEST_F(DeleteControlsWindow, MenuShowsTheRefusalWithWhereToAddAndTheMutualHint) {
    deletion.update("bob", ClassicContactState{false, true, false, false});
    // With consent off the refusal is shown, and since bob is not a contact it gains a second line
    // saying where to add him.
    deletion.update("bob", ClassicDeleteState{}, std::string(ClassicDeleteCopy::notFriend));
    openMenu();
    EXPECT_EQ(text(QStringLiteral("chat-delete-refusal")),
              u("Удалять можно только в переписке с контактом\nДобавить: «⋮» → «Добавить в контакты»"));
    expectDrawn("menu-refusal");

    // The menu stays open while bob becomes a contact. The advice on adding him must vanish from
    // the refusal, and the hint that he has to add you too takes its place.
    deletion.update("bob", ClassicContactState{true, false, false, false});
    test::drainEvents();
    EXPECT_TRUE(shows(QStringLiteral("chat-more-added")));
    EXPECT_FALSE(shows(QStringLiteral("chat-more-add")));
    EXPECT_EQ(text(QStringLiteral("chat-delete-refusal")), u("Удалять можно только в переписке с контактом"));
    EXPECT_EQ(text(QStringLiteral("chat-delete-mutual")),
              u("@bob тоже должен добавить вас в контакты, иначе удаление у него не сработает."));
}

TEST_F(DeleteControlsWindow, QuestionOffersTheGivenChoices) {
    // Ids and titles are parallel lists matched by index, and an id also forms its button's object
    // name: "everyone" becomes chat-delete-everyone.
    root()->setProperty("choiceIds", QStringList{QStringLiteral("onlyMine"), QStringLiteral("everyone")});
    root()->setProperty("choiceTitles", QStringList{u("Только у себя"), u("У всех")});
    root()->setProperty("asking", true);
    test::drainEvents();
    QObject* dialog = findIn(window.contentItem(), QStringLiteral("chat-delete-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), u("Удалить только у себя или у всех?"));
    EXPECT_EQ(text(QStringLiteral("chat-delete-onlyMine")), u("Только у себя"));
    EXPECT_EQ(text(QStringLiteral("chat-delete-everyone")), u("У всех"));
    EXPECT_EQ(text(QStringLiteral("chat-delete-cancel")), u("Отмена"));
    EXPECT_FALSE(shows(QStringLiteral("chat-delete-reason")));
    expectDrawn("question-both");
    click(QStringLiteral("chat-delete-everyone"));
    // The answer is the index into those lists, so the second choice gives 1. Choosing closes the
    // question without counting as a dismissal.
    EXPECT_EQ(root()->property("chosenIndex").toInt(), 1);
    EXPECT_EQ(root()->property("dismissals").toInt(), 0);
}

TEST_F(DeleteControlsWindow, QuestionWithOneChoiceAndReasonDismissed) {
    root()->setProperty("choiceIds", QStringList{QStringLiteral("onlyMine")});
    root()->setProperty("choiceTitles", QStringList{u("Только у себя")});
    root()->setProperty("reason", u("Удалить у всех можно только своё сообщение"));
    root()->setProperty("asking", true);
    test::drainEvents();
    EXPECT_TRUE(shows(QStringLiteral("chat-delete-onlyMine")));
    // A choice that is not offered has no button at all, so the lookup gives null and not a hidden
    // item.
    EXPECT_EQ(item(QStringLiteral("chat-delete-everyone")), nullptr);
    EXPECT_EQ(text(QStringLiteral("chat-delete-reason")), u("Удалить у всех можно только своё сообщение"));
    expectDrawn("question-one");
    // While the question is open only it is read.
    EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0);
    EXPECT_TRUE(test::reachable(window, item(QStringLiteral("chat-delete-onlyMine"))));
    click(QStringLiteral("chat-delete-cancel"));
    // Cancelling counts as one dismissal, leaves the chosen index at -1 and clears "asking", so
    // the root can tell it from an answer.
    EXPECT_EQ(root()->property("dismissals").toInt(), 1);
    EXPECT_EQ(root()->property("chosenIndex").toInt(), -1);
    EXPECT_FALSE(root()->property("asking").toBool());
}

TEST_F(DeleteControlsWindow, ContactQuestionAlert) {
    client->box->contact = {false, true, false, false};
    // A refusal for not being a contact becomes a question here instead of a plain notice; the
    // purpose "remove" selects the wording about deleting a message.
    deletion.refused(std::string(ClassicDeleteCopy::notFriend), "bob", client->box, ClassicContactPurpose::remove,
                     [] {});
    test::drainEvents();
    EXPECT_EQ(text(QStringLiteral("chat-alert-title")),
              u("Чтобы удалить сообщение, добавьте @bob в контакты. Ключ при этом не считается проверенным."));
    // The title carries the whole text, so the separate message line stays hidden.
    EXPECT_FALSE(shows(QStringLiteral("chat-alert-message")));
    EXPECT_EQ(text(QStringLiteral("chat-alert-accept")), u("Добавить и продолжить"));
    EXPECT_TRUE(shows(QStringLiteral("chat-alert-cancel")));
    EXPECT_EQ(text(QStringLiteral("chat-alert-cancel")), u("Отмена"));
    expectDrawn("alert-question");
    // While the alert is open only it is read: the chat menu's button under
    // it is not.
    EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0);
    EXPECT_TRUE(test::reachable(window, item(QStringLiteral("chat-alert-cancel"))));
    click(QStringLiteral("chat-alert-cancel"));
    // The alert is looked up again on each poll, and a missing one does not count as closed. Only
    // after it is hidden can the items under it be read again.
    EXPECT_TRUE(test::waitUntil([&] {
        QObject* alert = findIn(window.contentItem(), QStringLiteral("chat-delete-alert"));
        return alert != nullptr && !alert->property("visible").toBool();
    }));
    EXPECT_GT(test::reachableUnder(window, window.rootObject()), 0) << "the button is read again";
    EXPECT_FALSE(deletion.alert().has_value());
    // Cancelling must not add the contact.
    EXPECT_EQ(client->box->count("addContact"), 0);
}

// The question and the alert in both looks: each button's label, read
// from its glyph pixels, stands out at 4.5:1 from the button under it; the
// destructive choices in the look's red, not a fixed red on a grey face.
TEST_F(DeleteControlsWindow, QuestionAndAlertReadInBothLooks) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "dark" : "light");
        const ClassicPalette colors(night);
        // The palette is set before the question opens, so the dialog is built and drawn in the
        // look under test.
        root()->setProperty("colors", QVariant::fromValue(colors));
        window.setColor(colors.page());
        root()->setProperty("choiceIds", QStringList{QStringLiteral("onlyMine"), QStringLiteral("everyone")});
        root()->setProperty("choiceTitles", QStringList{u("Только у себя"), u("У всех")});
        root()->setProperty("asking", true);
        test::drainEvents();
        // This grab is thrown away. It forces a frame and the drain handles what that frame set
        // off, so the pictures judged below show a settled window.
        static_cast<void>(window.grabWindow());
        test::drainEvents();
        expectDrawn(night ? "question-dark" : "question-light");
        const auto question = qel::testing::readButtons(window, window.grabWindow());
        // The names are checked before the contrast, because the loop over the readings would pass
        // without a word if nothing had been read.
        for (const char* name : {"chat-delete-onlyMine", "chat-delete-everyone", "chat-delete-cancel"}) {
            EXPECT_TRUE(std::any_of(question.begin(), question.end(), [&](const auto& r) { return r.name == name; }))
                << name << " was not read";
        }
        for (const auto& r : question) {
            EXPECT_GE(r.legibility(), 4.5) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString() << " on "
                                    << r.ground.name().toStdString();
        }
        // The question is closed first, so that the alert is read on its own and the dark round
        // starts from a closed dialog.
        root()->setProperty("asking", false);
        test::drainEvents();

        client->box->contact = {false, true, false, false};
        deletion.refused(std::string(ClassicDeleteCopy::notFriend), "bob", client->box, ClassicContactPurpose::remove,
                         [] {});
        test::drainEvents();
        static_cast<void>(window.grabWindow());
        test::drainEvents();
        expectDrawn(night ? "alert-dark" : "alert-light");
        const auto alert = qel::testing::readButtons(window, window.grabWindow());
        for (const char* name : {"chat-alert-accept", "chat-alert-cancel"}) {
            EXPECT_TRUE(std::any_of(alert.begin(), alert.end(), [&](const auto& r) { return r.name == name; }))
                << name << " was not read";
        }
        for (const auto& r : alert) {
            EXPECT_GE(r.legibility(), 4.5) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString() << " on "
                                    << r.ground.name().toStdString();
        }
        click(QStringLiteral("chat-alert-cancel"));
        // Stops the test here, since an alert left open would spill into the readings of the next
        // look.
        ASSERT_FALSE(deletion.alert().has_value());
        test::drainEvents();
    }
}

}  // namespace
}  // namespace qel
