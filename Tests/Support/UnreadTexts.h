#pragma once

// The words a user sees on a window that a screen reader cannot say: shown
// texts (and read-only text edits) that are no named element of their own and lie inside no element
// that reads out as one (a button with its title, a row named for what it
// shows). A text set aside on purpose (a decorative glyph, content under a
// cover) is not counted.

#include "AccessibleTree.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel::test {

// Whether the element is read as one piece with what lies in it, rather
// than holding its parts for the reader to visit one by one.
inline bool readsAsOne(QAccessibleInterface* element) {
    switch (element->role()) {
    case QAccessible::Application:
    case QAccessible::Window:
    case QAccessible::Dialog:
    case QAccessible::AlertMessage:
    case QAccessible::Pane:
    case QAccessible::Client:
    case QAccessible::Grouping:
    case QAccessible::LayeredPane:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::Document:
    case QAccessible::PopupMenu:
    case QAccessible::ScrollBar:
    // A page named by its title holds what it shows.
    case QAccessible::PageTab:
    case QAccessible::PropertyPage:
        return false;
    case QAccessible::EditableText:
        return true;
    default:
        return !spokenName(element).trimmed().isEmpty();
    }
}

// Whether the item, or an item over it, was set aside from the
// accessibility tree on purpose. The window's top item is left out: a
// frame that is no element itself (`ignored`) still has its descendants
// read.
inline bool setAside(const QQuickItem* item) {
    for (const QQuickItem* at = item; at != nullptr && at->parentItem() != nullptr &&
                                      at->parentItem()->parentItem() != nullptr;
         at = at->parentItem()) {
        for (const QObject* child : at->children()) {
            if (child->inherits("QQuickAccessibleAttached") && child->property("ignored").toBool()) return true;
        }
    }
    return false;
}

// The shown texts of the window no element reads, by their object names
// (or their words where they have none).
inline std::vector<std::string> unreadTexts(QQuickWindow& window) {
    std::unordered_map<const QObject*, QAccessibleInterface*> shown;
    for (QAccessibleInterface* element : shownElements(window)) {
        if (element->object() != nullptr) shown[element->object()] = element;
    }
    const auto read = [&](const QQuickItem* text) {
        const QString words = text->property("text").toString().trimmed();
        for (const QQuickItem* at = text; at != nullptr; at = at->parentItem()) {
            const auto found = shown.find(at);
            if (found == shown.end()) continue;
            if (at == text && !found->second->text(QAccessible::Name).trimmed().isEmpty()) return true;
            // An element over the text may say its words as its own name
            // (a dialog its title).
            if (at != text && (readsAsOne(found->second) || spokenName(found->second).trimmed() == words))
                return true;
        }
        return false;
    };
    std::vector<std::string> unread;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() <= 0) return;
        // A text is drawn words, and so is a read-only text edit (words
        // shown to be selected and copied).
        const bool words = item->inherits("QQuickText") ||
                           (item->inherits("QQuickTextEdit") && item->property("readOnly").toBool());
        if (words && !item->property("text").toString().trimmed().isEmpty() &&
            !setAside(item) && !read(item)) {
            unread.push_back(item->objectName().isEmpty() ? item->property("text").toString().toStdString()
                                                          : item->objectName().toStdString());
        }
        for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(window.contentItem());
    return unread;
}

// The shown texts of the window read twice: a text that is an element of
// its own inside an element read as one piece (a button by its name, a row
// named for all it shows) is said beside that element's name. Such a text
// is set aside (a close button's glyph) or the element is no piece of one.
inline std::vector<std::string> textsReadTwice(QQuickWindow& window) {
    std::unordered_map<const QObject*, QAccessibleInterface*> shown;
    for (QAccessibleInterface* element : shownElements(window)) {
        if (element->object() != nullptr) shown[element->object()] = element;
    }
    std::vector<std::string> twice;
    for (const auto& [object, element] : shown) {
        const auto* text = qobject_cast<const QQuickItem*>(object);
        if (text == nullptr || !text->inherits("QQuickText") || element->text(QAccessible::Name).trimmed().isEmpty())
            continue;
        for (const QQuickItem* at = text->parentItem(); at != nullptr; at = at->parentItem()) {
            const auto found = shown.find(at);
            if (found == shown.end() || !readsAsOne(found->second)) continue;
            const std::string words = text->property("text").toString().toStdString();
            const std::string over = at->objectName().isEmpty() ? std::string(at->metaObject()->className())
                                                                : at->objectName().toStdString();
            twice.push_back((text->objectName().isEmpty() ? "\"" + words + "\"" : text->objectName().toStdString()) +
                            " in " + over);
            break;
        }
    }
    std::sort(twice.begin(), twice.end());
    return twice;
}

}  // namespace qel::test
