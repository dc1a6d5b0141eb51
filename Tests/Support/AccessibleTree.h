#pragma once

// The accessibility tree of a window as assistive technology walks it:
// from the window's interface down through child(), the way a screen
// reader reaches elements. What is not found here cannot be read or
// activated, whatever the items' own properties say.

#include <QAccessible>
#include <QCoreApplication>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

namespace qel::test {

// Calls `visit` for every element under `root` (not `root` itself).
inline void walkAccessible(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit,
                           int depth = 0) {
    if (root == nullptr || depth > 80) return;
    const int count = root->childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child == nullptr) continue;
        visit(child);
        walkAccessible(child, visit, depth + 1);
    }
}

// Turns accessibility on as a screen reader running before the app does:
// items made afterwards make their elements as they are made.
inline void accessibilityOn() {
    if (QAccessible::isActive()) return;
    QAccessible::setActive(true);
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// The walk starts as an assistive technology does: accessibility turns on
// first, and the items make their elements for it.
inline std::vector<QAccessibleInterface*> accessibleElements(QWindow& window) {
    accessibilityOn();
    std::vector<QAccessibleInterface*> found;
    walkAccessible(QAccessible::queryAccessibleInterface(&window), [&](QAccessibleInterface* e) { found.push_back(e); });
    return found;
}

// The elements a screen reader offers: the walk keeps elements of items
// that are not shown (with their `invisible` state set), and no screen
// reader reads or focuses those.
inline std::vector<QAccessibleInterface*> shownElements(QWindow& window) {
    std::vector<QAccessibleInterface*> shown;
    for (QAccessibleInterface* element : accessibleElements(window)) {
        if (!element->state().invisible) shown.push_back(element);
    }
    return shown;
}

// Whether the walk reaches the element of `object`, shown.
inline bool reachable(QWindow& window, const QObject* object) {
    for (QAccessibleInterface* element : shownElements(window)) {
        if (element->object() == object) return true;
    }
    return false;
}

// Whether the walk reaches a shown element of this name.
inline bool reachableNamed(QWindow& window, const QString& name) {
    for (QAccessibleInterface* element : shownElements(window)) {
        if (element->text(QAccessible::Name) == name) return true;
    }
    return false;
}

// How many shown elements the walk reaches of `item` and the items under it.
inline int reachableUnder(QWindow& window, const QQuickItem* item) {
    int count = 0;
    for (QAccessibleInterface* element : shownElements(window)) {
        for (auto* at = qobject_cast<QQuickItem*>(element->object()); at != nullptr; at = at->parentItem()) {
            if (at == item) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The name a screen reader says for the element. Qt's controls give their
// text as their name once an assistive technology has turned accessibility
// on, which the offscreen platform never does: a control's text counts as
// its name here. A text input's text is what the user typed, never its
// name.
inline QString spokenName(QAccessibleInterface* element) {
    const QString name = element->text(QAccessible::Name);
    if (!name.isEmpty() || element->object() == nullptr) return name;
    const QObject* object = element->object();
    const bool input = element->role() == QAccessible::EditableText || element->state().editable ||
                       object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit");
    return object->inherits("QQuickControl") && !input ? object->property("text").toString() : QString();
}

// The buttons the walk reaches that have no name to read, by their items'
// object names (or class names where they have none).
inline std::vector<std::string> unnamedButtons(QWindow& window) {
    std::vector<std::string> found;
    for (QAccessibleInterface* element : accessibleElements(window)) {
        if (element->role() != QAccessible::Button || element->state().invisible) continue;
        if (!spokenName(element).trimmed().isEmpty()) continue;
        const QObject* object = element->object();
        found.push_back(object == nullptr                  ? std::string("?")
                        : object->objectName().isEmpty() ? std::string(object->metaObject()->className())
                                                         : object->objectName().toStdString());
    }
    return found;
}

// Whether the window's focused element, as a screen reader asks for it
// once the elements are made, is the element of `item` and says it is
// focused.
inline bool focusedElementIs(QWindow& window, const QObject* item) {
    (void)shownElements(window);
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(&window)->focusChild();
    return focused != nullptr && focused->object() == item && focused->state().focused;
}

}  // namespace qel::test
