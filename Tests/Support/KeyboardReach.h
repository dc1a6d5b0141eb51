#pragma once

// How the keyboard and an assistive technology reach an item: whether Tab
// stops at it, and the ways a context menu is opened without a pointer.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <vector>

namespace qel::test {

// The items Tab stops at, in order, from the window's top item round to it.
inline std::vector<QQuickItem*> tabChain(QQuickWindow& window) {
    std::vector<QQuickItem*> chain;
    QQuickItem* start = window.contentItem();
    for (QQuickItem* at = start->nextItemInFocusChain(true); at != nullptr && at != start && chain.size() < 1000;
         at = at->nextItemInFocusChain(true)) {
        if (std::find(chain.begin(), chain.end(), at) != chain.end()) break;
        chain.push_back(at);
    }
    return chain;
}

inline bool onTabChain(QQuickWindow& window, const QQuickItem* item) {
    const std::vector<QQuickItem*> chain = tabChain(window);
    return std::find(chain.begin(), chain.end(), item) != chain.end();
}

// One way to open an item's context menu without a pointer.
struct MenuWay {
    const char* name;
    // Opens the menu of `item`, which has the keyboard's focus.
    void (*open)(QQuickWindow& window, QQuickItem* item);
};

inline void pressMenuKey(QQuickWindow& window, QQuickItem*) { QTest::keyClick(&window, Qt::Key_Menu); }
inline void pressShiftF10(QQuickWindow& window, QQuickItem*) {
    QTest::keyClick(&window, Qt::Key_F10, Qt::ShiftModifier);
}
// The show-menu action of the item's element, where it offers one.
inline void showMenuAction(QQuickWindow&, QQuickItem* item) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
    QAccessibleActionInterface* actions = element != nullptr ? element->actionInterface() : nullptr;
    if (actions == nullptr || !actions->actionNames().contains(QAccessibleActionInterface::showMenuAction())) return;
    actions->doAction(QAccessibleActionInterface::showMenuAction());
}

inline const MenuWay menuWays[] = {
    {"the Menu key", pressMenuKey},
    {"Shift+F10", pressShiftF10},
    {"the element's show-menu action", showMenuAction},
};

}  // namespace qel::test
