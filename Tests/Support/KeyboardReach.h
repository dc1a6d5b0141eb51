#pragma once

// How the keyboard and an assistive technology reach an item: whether Tab
// stops at it, and the ways a context menu is opened without a pointer.

#include "QtWait.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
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

// The window's pixels over `item` and a few round it (a mark may be drawn
// just outside), as drawn now.
inline QImage drawnOver(QQuickWindow& window, const QQuickItem* item) {
    const QImage grab = window.grabWindow();
    const qreal ratio = grab.devicePixelRatio();
    const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(-3, -3, 3, 3);
    const QRect pixels = QRectF(place.topLeft() * ratio, place.size() * ratio).toAlignedRect() & grab.rect();
    return grab.copy(pixels);
}

// Whether the keyboard's focus on `item` is seen: with the focus come to it
// by Tab, its place is drawn otherwise than with the focus elsewhere.
inline bool focusDrawn(QQuickWindow& window, QQuickItem* item) {
    window.contentItem()->forceActiveFocus(Qt::OtherFocusReason);
    drainEvents();
    if (item->hasActiveFocus()) return false;
    const QImage away = drawnOver(window, item);
    item->forceActiveFocus(Qt::TabFocusReason);
    drainEvents();
    if (!item->hasActiveFocus()) return false;
    return drawnOver(window, item) != away;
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
