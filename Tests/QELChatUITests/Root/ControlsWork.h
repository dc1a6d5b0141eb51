#pragma once

// How the controls walks meet a screen: its controls as assistive
// technology and the keyboard meet them, Tab's round through it, and a
// list ten times as long as the window shows gone through from the
// keyboard (ControlsWalkTests.cpp, LongListsWalkTests.cpp).

#include "FocusMarks.h"
#include "KeyboardReach.h"
#include "LegibleStand.h"

#include <QAccessibleActionInterface>
#include <QPointer>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qel::testing {

// The controls of a screen as assistive technology and the keyboard meet
// them. With a screen reader running, Qt Quick gives every control and
// field its element (the offscreen platform never turns that on, so the
// walk gives them theirs). Then every element in the Button role, and
// every control a tap presses whatever its role (a list's or a menu's
// entry), has a name; its disabled state is its item's; an enabled one can
// be pressed through its element and is reached by the keyboard (on the
// Tab chain, or by the arrows in a list that is one stop of Tab); a
// disabled one offers no press, and pressing it runs no handler; every field and slider has a
// name; and every drawn text is read by some element. The presses listed
// for the screen are made through the elements, each with what it must do
// and how it is undone.
// A press is made on the shown element named `name`, or on the element of
// `item` where several share the name.
struct Press {
    const char* name;
    std::function<bool()> done;
    std::function<void()> undo;
    std::function<QQuickItem*()> item = nullptr;
};

inline void wakeElements(QQuickItem* item) {
    if (item->inherits("QQuickControl") || item->inherits("QQuickTextInput") ||
        (item->inherits("QQuickTextEdit") && !item->property("readOnly").toBool())) {
        QQmlContext* context = qmlContext(item);
        if (context != nullptr && context->isValid()) (void)QQmlProperty(item, QStringLiteral("Accessible.role"), context).read();
    }
    for (QQuickItem* child : item->childItems()) wakeElements(child);
}

// The items the Tab key goes through from `start`, once round.
inline void tabChain(QQuickItem* start, std::unordered_set<const QQuickItem*>& reached) {
    QQuickItem* at = start;
    for (int step = 0; step < 4000; ++step) {
        at = at->nextItemInFocusChain(true);
        if (at == nullptr || at == start || !reached.insert(at).second) return;
    }
}

inline std::string nameOf(const QObject* object) {
    if (object == nullptr) return "?";
    if (!object->objectName().isEmpty()) return object->objectName().toStdString();
    const QString text = object->property("text").toString();
    return std::string(object->metaObject()->className()) + (text.isEmpty() ? "" : " \"" + text.toStdString() + "\"");
}

inline QAccessibleInterface* elementNamed(QQuickWindow& window, const QString& name) {
    for (QAccessibleInterface* element : test::shownElements(window)) {
        if (element->object() != nullptr && element->object()->objectName() == name) return element;
    }
    return nullptr;
}

// Whether `item` is a row of a list view (its delegate, header or footer).
inline bool inAList(QQuickItem* item) {
    for (QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
        if (at->inherits("QQuickItemView") || at->inherits("QQuickTableView") || at->inherits("QQuickPathView")) return true;
    }
    return false;
}

// Whether `item` is an entry of a popup (a menu, or a popup that serves as one).
inline bool inAMenu(QQuickItem* item) {
    for (QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
        if (at->inherits("QQuickPopupItem")) return true;
    }
    return false;
}

inline void controlsWork(QQuickView& window, const std::string& screen, const std::vector<Press>& presses = {}) {
    SCOPED_TRACE(screen);
    test::drainEvents();
    wakeElements(window.contentItem());
    test::drainEvents();
    const std::vector<QAccessibleInterface*> shown = test::shownElements(window);
    // What each element stands for: the walk's keys and focus scroll lists,
    // which let go of rows made before, and an element whose item is gone
    // is gone with it, never to be read.
    std::unordered_map<const QAccessibleInterface*, QPointer<QObject>> owners;
    for (QAccessibleInterface* element : shown) owners.emplace(element, element->object());
    const auto gone = [&](const QAccessibleInterface* element) { return owners.at(element).isNull(); };

    std::unordered_set<const QQuickItem*> tabbed;
    tabChain(window.contentItem(), tabbed);
    for (QAccessibleInterface* element : shown) {
        if (gone(element)) continue;
        if (element->role() == QAccessible::Dialog) {
            if (auto* item = qobject_cast<QQuickItem*>(element->object())) tabChain(item, tabbed);
        }
    }

    // A list the keyboard enters as one stop of Tab is gone through with
    // the arrows: what takes the focus there is reached too.
    // So is an open menu's list of entries.
    std::vector<QQuickItem*> lists;
    for (const QQuickItem* stop : tabbed) {
        if (stop->inherits("QQuickListView") && stop->isVisible() && stop->isEnabled()) {
            lists.push_back(const_cast<QQuickItem*>(stop));
        }
    }
    for (QAccessibleInterface* element : shown) {
        if (gone(element)) continue;
        auto* entry = qobject_cast<QQuickItem*>(element->object());
        if (entry == nullptr || element->role() != QAccessible::MenuItem) continue;
        QQuickItem* list = entry->parentItem();
        while (list != nullptr && !list->inherits("QQuickListView")) list = list->parentItem();
        if (list != nullptr && std::find(lists.begin(), lists.end(), list) == lists.end()) lists.push_back(list);
    }
    QPointer<QQuickItem> focused = window.activeFocusItem();
    std::unordered_set<const QQuickItem*> arrowed;
    for (QQuickItem* list : lists) {
        list->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        const int rows = list->property("count").toInt();
        for (int step = 0; step <= rows && window.activeFocusItem() != nullptr; ++step) {
            arrowed.insert(window.activeFocusItem());
            QTest::keyClick(&window, Qt::Key_Down);
            test::drainEvents();
        }
    }
    if (!lists.empty() && focused) focused->forceActiveFocus(Qt::TabFocusReason);
    test::drainEvents();

    int controls = 0;
    for (QAccessibleInterface* element : shown) {
        if (gone(element)) continue;
        auto* item = qobject_cast<QQuickItem*>(element->object());
        if (item == nullptr) continue;
        const std::string name = nameOf(item);
        const QAccessible::Role role = element->role();
        // A field is named by its own name: a placeholder is read as its
        // description only, and is gone once something is typed.
        const bool field = role == QAccessible::EditableText || element->state().editable ||
                           ((item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
                            !item->property("readOnly").toBool());
        if (field || role == QAccessible::Slider || role == QAccessible::CheckBox) {
            EXPECT_FALSE(test::spokenName(element).trimmed().isEmpty()) << name << " has no name";
        }
        // A modal alone in the window (a menu of switches and entries) may
        // hold no button, but always something to act on.
        if (QAccessibleActionInterface* acting = element->actionInterface();
            acting != nullptr && !acting->actionNames().isEmpty()) {
            ++controls;
        }
        // What a pointer presses (a button, a list's or a menu's entry)
        // a screen reader presses and the keyboard reaches.
        if (role != QAccessible::Button && !item->inherits("QQuickAbstractButton")) continue;
        EXPECT_FALSE(test::spokenName(element).trimmed().isEmpty()) << name << " has no name";
        // It says what it is: a list's row is read as a list item, a menu's
        // entry as a menu item, anything else as what it is, never as the
        // row of a list it is not in.
        EXPECT_TRUE(role != QAccessible::ListItem || inAList(item)) << name << " is read as a list item outside a list";
        EXPECT_TRUE(role != QAccessible::MenuItem || inAMenu(item)) << name << " is read as a menu item outside a menu";
        EXPECT_EQ(bool(element->state().disabled), !item->isEnabled()) << name << ": its disabled state";
        QAccessibleActionInterface* actions = element->actionInterface();
        const bool pressable =
            actions != nullptr && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
        if (item->isEnabled()) {
            EXPECT_TRUE(pressable) << name << " (role " << static_cast<int>(role) << ") has no press";
            EXPECT_TRUE(tabbed.count(item) || arrowed.count(item))
                << name << " (role " << static_cast<int>(role) << ") is not reached by the keyboard";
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

    // Where the keyboard is can be seen: each control Tab stops at is drawn
    // otherwise while it holds the focus.
    {
        const QPointer<QQuickItem> held = window.activeFocusItem();
        for (QAccessibleInterface* element : shown) {
            if (gone(element)) continue;
            auto* item = qobject_cast<QQuickItem*>(element->object());
            if (item == nullptr || !item->isEnabled() || !item->isVisible() || !tabbed.count(item)) continue;
            if (element->role() != QAccessible::Button && !item->inherits("QQuickAbstractButton")) continue;
            EXPECT_TRUE(test::focusMarkDrawn(window, item)) << nameOf(item) << " shows no mark of the keyboard's focus";
        }
        if (held) held->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
    }

    // A field on the Tab chain hands Tab and Backtab on, as a line field
    // does, and never types them: else the keyboard stops at it.
    for (QAccessibleInterface* element : shown) {
        if (gone(element)) continue;
        auto* item = qobject_cast<QQuickItem*>(element->object());
        if (item == nullptr || element->role() != QAccessible::EditableText || !item->isEnabled() ||
            !tabbed.count(item)) {
            continue;
        }
        const std::string name = nameOf(item);
        const QString typed = item->property("text").toString();
        for (const bool forward : {true, false}) {
            item->forceActiveFocus(Qt::TabFocusReason);
            test::drainEvents();
            if (window.activeFocusItem() != item) continue;
            QTest::keyClick(&window, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
            test::drainEvents();
            EXPECT_NE(window.activeFocusItem(), item) << name << " keeps the keyboard on " << (forward ? "Tab" : "Backtab");
            EXPECT_EQ(item->property("text").toString(), typed) << name << " typed the " << (forward ? "Tab" : "Backtab");
            if (item->property("text").toString() != typed) item->setProperty("text", typed);
        }
    }
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "texts no element reads";
    EXPECT_EQ(test::textsReadTwice(window), std::vector<std::string>{}) << "texts read beside the name of what holds them";

    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        QQuickItem* target = press.item ? press.item() : nullptr;
        QAccessibleInterface* element = nullptr;
        if (press.item) {
            ASSERT_NE(target, nullptr) << press.name << " is not on the screen";
            for (QAccessibleInterface* shownElement : test::shownElements(window)) {
                if (shownElement->object() == target) element = shownElement;
            }
        } else {
            element = elementNamed(window, QString::fromUtf8(press.name));
        }
        ASSERT_NE(element, nullptr) << press.name << " is not in the tree";
        ASSERT_NE(element->actionInterface(), nullptr);
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        const bool done = test::waitUntil(press.done, std::chrono::seconds(5));
        EXPECT_TRUE(done) << press.name << " did not do what a click does";
        if (!done) {
            // A click does it, so that the walk goes on to the next screens.
            if (target != nullptr) {
                const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
                QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
            } else {
                click(window, QString::fromUtf8(press.name));
            }
            ASSERT_TRUE(test::waitUntil(press.done, longWait)) << press.name << " does nothing even clicked";
        }
        if (press.undo) press.undo();
        test::drainEvents();
    }
}


// Tab from the screen's first stop goes through every stop once, in a
// list row by row, and comes round to it; Backtab goes the same round
// back. A stop Tab leaves to Qt's own order of the items (a list's rows
// are made in any order) meets some stop twice and never reaches others.
// A stop is known by its name and the names of the items it lies in: a
// list that lays its rows out again as the keys scroll it makes a row's
// controls anew, and they are the same stops.
inline std::string stopKey(const QQuickItem* stop) {
    std::string key = nameOf(stop);
    for (const QQuickItem* at = stop->parentItem(); at != nullptr; at = at->parentItem()) {
        if (!at->objectName().isEmpty()) key += " < " + at->objectName().toStdString();
    }
    return key;
}

inline void tabGoesRound(QQuickView& window, const std::string& screen) {
    SCOPED_TRACE(screen);
    test::drainEvents();
    const std::vector<QQuickItem*> chain = test::tabChain(window);
    ASSERT_GT(chain.size(), 1u) << "no stops of Tab";
    std::vector<std::string> stops;
    for (QQuickItem* stop : chain) stops.push_back(stopKey(stop));
    const QPointer<QQuickItem> first = chain.front();
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Backtab");
        ASSERT_FALSE(first.isNull()) << stops.front() << " is gone";
        first->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        test::drainEvents();
        const auto here = [&] { return window.activeFocusItem() != nullptr ? stopKey(window.activeFocusItem()) : "none"; };
        std::vector<std::string> twice;
        std::set<std::string> met{here()};
        // Round to the first stop again; a stop that shows on the way (the
        // arrow to the newest message, once the keys take a transcript off
        // its tail) is met in the round too.
        bool round = false;
        for (std::size_t step = 1; step < 4 * stops.size() + 8 && !round; ++step) {
            QTest::keyClick(&window, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            test::drainEvents();
            round = here() == stops.front();
            if (!round && !met.insert(here()).second) twice.push_back(here());
        }
        std::vector<std::string> missed;
        for (const std::string& stop : stops) {
            if (!met.count(stop)) missed.push_back(stop);
        }
        EXPECT_EQ(twice, std::vector<std::string>{}) << "stops met twice in one round";
        EXPECT_EQ(missed, std::vector<std::string>{}) << "stops never met";
        EXPECT_TRUE(round) << "the keys never came round to " << stops.front();
    }
}

// A list ten times as long as the window shows (or, scrolling sideways,
// ten times as wide), from the keyboard, in the app's window: Tab from
// `from` goes through the rows in `rows` (the names of the rows holding a
// stop, in the list's order) to `to`, each stop in the list's view and in
// the window, and Backtab from `to` back to `from`.
// The list makes only the rows near its view, so Qt's own chain alone
// would stop at the rows it has made.
inline void longListRound(QQuickView& window, const std::string& screen, QQuickItem* list, const QString& from,
                   const QString& to, const QString& prefix, const std::vector<std::string>& rows) {
    SCOPED_TRACE(screen);
    const bool sideways = list->property("contentHeight").toReal() <= list->height() + 1;
    if (sideways) {
        ASSERT_GT(list->property("contentWidth").toReal(), 10 * list->width()) << "the list is not ten windows wide";
    } else {
        ASSERT_GT(list->property("contentHeight").toReal(), 10 * list->height()) << "the list is not ten windows long";
    }
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Backtab");
        QQuickItem* start = itemNamed(window, forward ? from : to);
        ASSERT_NE(start, nullptr);
        start->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        test::drainEvents();
        const QString end = forward ? to : from;
        const std::vector<test::TabStop> stops =
            test::pressTabs(window, forward, 8 * static_cast<int>(rows.size()) + 8, {list, window.contentItem()},
                            [&](const QQuickItem* at) { return at->objectName() == end; });
        ASSERT_FALSE(stops.empty());
        EXPECT_EQ(stops.back().names.value(0), end) << "the keys never came to " << end.toStdString();
        std::vector<std::string> reached;
        std::vector<std::string> outside;
        for (const test::TabStop& stop : stops) {
            const std::string row = stop.outermost(prefix);
            if (row.empty()) continue;
            if (!stop.inView) outside.push_back(row);
            if (reached.empty() || reached.back() != row) reached.push_back(row);
        }
        std::vector<std::string> expected = rows;
        if (!forward) std::reverse(expected.begin(), expected.end());
        // Where the keys first part from the rows' order, since a long
        // list's names are printed only in part.
        std::size_t same = 0;
        while (same < reached.size() && same < expected.size() && reached[same] == expected[same]) ++same;
        EXPECT_EQ(reached, expected) << "the keys part from the rows' order at step " << same << ": "
                                     << (same < reached.size() ? reached[same] : "none") << " for "
                                     << (same < expected.size() ? expected[same] : "none");
        EXPECT_EQ(outside, std::vector<std::string>{}) << "rows that had the keyboard outside the view";
    }
}

}  // namespace qel::testing
