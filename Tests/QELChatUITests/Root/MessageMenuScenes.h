#pragma once

// The menu of a message in the open conversation and its reactions, opened
// from the keyboard as a user without a pointer opens them.

#include "KeyboardReach.h"
#include "LegibleStand.h"

namespace qel::testing {

// The first shown message bubble that offers its menu.
inline QQuickItem* bubbleWithMenu(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        if (child->objectName().startsWith(QStringLiteral("bubble-")) && child->property("offersMenu").toBool() &&
            findUnder(child, QStringLiteral("bubble-menu")) != nullptr)
            return child;
        if (QQuickItem* found = bubbleWithMenu(child)) return found;
    }
    return nullptr;
}

// The bubble takes the keyboard and the Menu key opens its menu.
inline void openMessageMenu(QQuickWindow& window, QQuickItem* bubble) {
    ASSERT_NE(bubble, nullptr);
    bubble->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bubble->hasActiveFocus()) << "the message takes no keyboard";
    test::pressMenuKey(window, bubble);
    QObject* menu = findUnder(bubble, QStringLiteral("bubble-menu"));
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }, modalWait)) << "the menu did not open";
}

// The menu opened, Down comes to its first entry, the reactions, and Right
// opens them.
inline void openReactions(QQuickWindow& window, QQuickItem* bubble) {
    ASSERT_NO_FATAL_FAILURE(openMessageMenu(window, bubble));
    QTest::keyClick(&window, Qt::Key_Down);
    QTest::keyClick(&window, Qt::Key_Right);
}

}  // namespace qel::testing
