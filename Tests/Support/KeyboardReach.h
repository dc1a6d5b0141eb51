#pragma once

// How the keyboard and an assistive technology reach an item: whether Tab
// stops at it, where Tab and Backtab go through a long list, and the ways
// a context menu is opened without a pointer.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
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

// Whether `item` lies wholly inside the shown band of `view` (a list, a
// scrolling page, a window's content), read from where the item is drawn.
inline bool insideView(const QQuickItem* item, const QQuickItem* view) {
    const QRectF box = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
    return box.top() >= -0.5 && box.left() >= -0.5 && box.bottom() <= view->height() + 0.5 &&
           box.right() <= view->width() + 0.5;
}

// Where the keyboard went on one press of Tab or Backtab through a long
// list: the item with the focus and the names of it and its parents, read
// at once (a list may let go of the row later), and whether it lay inside
// every one of the views it is shown through.
struct TabStop {
    QPointer<QQuickItem> item;
    QStringList names;
    bool inView = false;

    // The first name, from the item up, that starts with `prefix`.
    std::string named(const QString& prefix) const {
        for (const QString& name : names) {
            if (name.startsWith(prefix)) return name.toStdString();
        }
        return {};
    }
    // The last such name: the row, where a control inside it shares the
    // row's prefix.
    std::string outermost(const QString& prefix) const {
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            if (name->startsWith(prefix)) return name->toStdString();
        }
        return {};
    }
};

// Presses Tab (forward) or Backtab until `last` holds of the item with the
// focus, or `most` times; after each press, once the window has drawn its
// frame, where the keyboard is.
inline std::vector<TabStop> pressTabs(QQuickWindow& window, bool forward, int most,
                                      const std::vector<const QQuickItem*>& views,
                                      const std::function<bool(const QQuickItem*)>& last) {
    std::vector<TabStop> stops;
    for (int press = 0; press < most; ++press) {
        QTest::keyClick(&window, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
        (void)window.grabWindow();
        QQuickItem* focused = window.activeFocusItem();
        TabStop stop{focused, {}, focused != nullptr};
        for (const QQuickItem* at = focused; at != nullptr; at = at->parentItem()) {
            if (!at->objectName().isEmpty()) stop.names.push_back(at->objectName());
        }
        for (const QQuickItem* view : views) stop.inView = stop.inView && insideView(focused, view);
        stops.push_back(stop);
        if (focused == nullptr || last(focused)) break;
    }
    return stops;
}

inline const MenuWay menuWays[] = {
    {"the Menu key", pressMenuKey},
    {"Shift+F10", pressShiftF10},
    {"the element's show-menu action", showMenuAction},
};

}  // namespace qel::test
