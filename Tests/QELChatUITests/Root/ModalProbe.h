#pragma once

// What assistive technology and the keyboard meet outside an open modal in
// the app's window: the elements read there, where the keyboard is, and
// the text of the fields there.

#include "AccessibleTree.h"

#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qel::testing {

struct LegibleStand;
struct VoiceDesks;

// The modals opened inside others and deep in the screens, walked over the
// modal walk's session (ModalsInsideWalkTests.cpp).
void modalsInside(LegibleStand& f, VoiceDesks& voices);

inline bool under(const QQuickItem* item, const QQuickItem* modal) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (at == modal) return true;
    }
    return false;
}

// An item by its name and its parents' names.
inline std::string whereIs(const QQuickItem* item) {
    if (item == nullptr) return "nothing";
    std::string out;
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (!out.empty()) out += " in ";
        out += at->objectName().isEmpty() ? at->metaObject()->className() : at->objectName().toStdString();
        if (!at->objectName().isEmpty() && at != item) break;
    }
    return out;
}

// What a screen reader reaches outside the modal, by name.
inline std::vector<std::string> readOutside(QQuickView& window, const QQuickItem* modal) {
    std::vector<std::string> outside;
    for (QAccessibleInterface* element : test::shownElements(window)) {
        const auto* item = qobject_cast<const QQuickItem*>(element->object());
        if (item == nullptr || under(item, modal)) continue;
        const QString name = test::spokenName(element);
        outside.push_back((item->objectName().isEmpty() ? std::string(item->metaObject()->className())
                                                        : item->objectName().toStdString()) +
                          " \"" + name.toStdString() + "\"");
    }
    return outside;
}

// The modal's own element is read with a name as the reader comes to it
// (a question, a chooser's or a sheet's title); a menu, read as the
// entries it holds, may go without one.
inline void expectNamed(QQuickView& window, const QQuickItem* modal, const std::string& name) {
    for (QAccessibleInterface* element : test::shownElements(window)) {
        if (element->object() != modal) continue;
        if (element->role() == QAccessible::PopupMenu) return;
        EXPECT_FALSE(test::spokenName(element).trimmed().isEmpty()) << name << ": its element has no name";
        return;
    }
    ADD_FAILURE() << name << ": no element of its own is read";
}

// The text of every field of the window outside the modal.
inline std::map<const QQuickItem*, QString> fieldsOutside(QQuickView& window, const QQuickItem* modal) {
    std::map<const QQuickItem*, QString> fields;
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (item == modal) continue;
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            fields[item] = item->property("text").toString();
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return fields;
}

}  // namespace qel::testing
