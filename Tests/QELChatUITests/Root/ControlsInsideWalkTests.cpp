// The context menus from the keyboard and a screen reader, walked over the
// controls walk's session: a chat row of the home's list, a group record
// and a message bubble are stops of Tab, and their menus open from the Menu
// key, Shift+F10 and their elements' show-menu action.

#include "ControlsInside.h"
#include "HomeScenes.h"
#include "KeyboardReach.h"
#include "LegibleStand.h"

#include "QELChatUI/Groups/ClassicGroupsView.h"

namespace qel::testing {
namespace {

// The first shown item under `item` whose name starts with `prefix` and
// that holds an item named `inner`.
QQuickItem* shownWith(QQuickItem* item, const QString& prefix, const QString& inner) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        if (child->objectName().startsWith(prefix) && findUnder(child, inner) != nullptr) return child;
        if (QQuickItem* found = shownWith(child, prefix, inner)) return found;
    }
    return nullptr;
}

// Each way opens `menu` from `item`, which the keyboard is on; Escape
// closes it again.
void menuOpensWithoutAPointer(QQuickWindow& window, QQuickItem* item, QObject* menu) {
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::onTabChain(window, item)) << "Tab never reaches it";
    for (const test::MenuWay& way : test::menuWays) {
        SCOPED_TRACE(way.name);
        item->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(item->hasActiveFocus());
        way.open(window, item);
        EXPECT_TRUE(test::waitUntil([&] { return menu->property("visible").toBool(); }, modalWait))
            << "the menu did not open";
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }, modalWait))
            << "Escape left the menu open";
    }
}

}  // namespace

// The chat rows' menus (pin), a group record's (it is one element, read by
// its author, its text and its time) and a message bubble's, over the chats
// the walk made: Dana's and Gleb's on the home, the group with Bob.
void contextMenus(LegibleStand& f) {
    QQuickView& window = *f.window;
    test::accessibilityOn();
    ASSERT_TRUE(f.showing("chats-developer"));
    for (const char* login : {"dana", "gleb"}) {
        SCOPED_TRACE(login);
        QQuickItem* row = chatRow(f, login);
        ASSERT_NE(row, nullptr);
        menuOpensWithoutAPointer(window, row, findUnder(row, QStringLiteral("chats-row-menu")));
    }

    f.view()->open(Kind::Groups);
    ClassicGroupsView* groups = f.view()->groups();
    ASSERT_TRUE(test::waitUntil([&] { return !groups->groupRows().isEmpty(); }, longWait)) << "the group is gone";
    groups->open(groups->groupRows().front().toMap().value(QStringLiteral("id")).toString());
    ASSERT_TRUE(f.showing("group-draft"));
    QQuickItem* record = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            record = shownWith(window.contentItem(), QStringLiteral("group-record-"), QStringLiteral("group-menu"));
            return record != nullptr && record->activeFocusOnTab();
        },
        longWait))
        << "no record with a menu";
    test::drainEvents();
    {
        SCOPED_TRACE("the record as one element");
        QAccessibleInterface* element = nullptr;
        for (QAccessibleInterface* shown : test::shownElements(window)) {
            if (shown->object() == record) element = shown;
        }
        ASSERT_NE(element, nullptr) << "the record is not an element";
        const QString name = test::spokenName(element);
        for (const char* part : {"group-record-author", "group-record-text", "group-record-time"}) {
            const QString words = findUnder(record, QString::fromUtf8(part))->property("text").toString();
            ASSERT_FALSE(words.isEmpty()) << part;
            EXPECT_TRUE(name.contains(words)) << part << " \"" << words.toStdString() << "\" is not in \""
                                              << name.toStdString() << "\"";
        }
    }
    {
        SCOPED_TRACE("the group record");
        menuOpensWithoutAPointer(window, record, findUnder(record, QStringLiteral("group-menu")));
    }
    groups->close();
    f.view()->back();
    test::drainEvents();

    // Alice's message to Bob, a confirmed contact since the group.
    f.view()->openConversation(QStringLiteral("bob"));
    ASSERT_TRUE(f.showing("conversation-draft"));
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return conversation->draftReady(); }, longWait));
    conversation->setProperty("draft", QStringLiteral("Привет, Боб"));
    test::drainEvents();
    ASSERT_TRUE(f.enabledSoon("conversation-send"));
    click(window, QStringLiteral("conversation-send"));
    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            bubble = shownWith(window.contentItem(), QStringLiteral("bubble-"), QStringLiteral("bubble-menu"));
            return bubble != nullptr && bubble->property("offersMenu").toBool();
        },
        longWait))
        << "no bubble with a menu";
    {
        SCOPED_TRACE("the message bubble");
        menuOpensWithoutAPointer(window, bubble, findUnder(bubble, QStringLiteral("bubble-menu")));
    }
    f.view()->back();
    test::drainEvents();
}

}  // namespace qel::testing
