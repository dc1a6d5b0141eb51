#pragma once

// What assistive technology, the keyboard and the pointer meet outside an
// open modal in the app's window: the elements read there, where the
// keyboard is, the text of the fields there, and what a press on a control
// there does.

#include "AccessibleTree.h"
#include "QtWait.h"

#include <QMetaMethod>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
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


// The fields outside the modal whose text changed between two looks, each
// by its place and its texts: a field in both looks whose text differs. A
// field made between them (a row of a list, a screen that loads late) had
// no text to change; whether typing reached one is told by where the
// keyboard is after it.
inline std::vector<std::string> changedFields(const std::map<const QQuickItem*, QString>& before,
                                              const std::map<const QQuickItem*, QString>& after) {
    std::vector<std::string> changed;
    for (const auto& [item, text] : after) {
        const auto was = before.find(item);
        if (was == before.end() || was->second == text) continue;
        changed.push_back(whereIs(item) + ": \"" + was->second.toStdString() + "\" -> \"" + text.toStdString() + "\"");
    }
    return changed;
}

// Typing while `modal` is open keeps the keyboard inside it and changes no
// field outside it.
inline void typingStaysInside(QQuickView& window, const QQuickItem* modal, const std::string& name) {
    const auto fields = fieldsOutside(window, modal);
    for (const char letter : {'q', 'z'}) QTest::keyClick(&window, letter);
    test::drainEvents();
    EXPECT_TRUE(under(window.activeFocusItem(), modal))
        << name << ": typing took the keyboard to " << whereIs(window.activeFocusItem());
    const std::vector<std::string> typed = changedFields(fields, fieldsOutside(window, modal));
    EXPECT_TRUE(typed.empty()) << name << ": typing reached a field outside it: " << ::testing::PrintToString(typed);
}

// The control outside the modal a pointer press is tried on: the page
// header's back button where one is shown, else the home header's
// settings button, else the first shown button outside it.
inline QQuickItem* controlOutside(QQuickView& window, const QQuickItem* modal) {
    QQuickItem* first = nullptr;
    std::map<QString, QQuickItem*> named;
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (item == modal || !item->isVisible() || item->opacity() <= 0.01) continue;
        const QString name = item->objectName();
        if (name == QStringLiteral("page-back") || name == QStringLiteral("chats-settings")) named[name] = item;
        if (first == nullptr && item->inherits("QQuickAbstractButton") && item->width() > 0 && item->height() > 0)
            first = item;
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    for (const QString& name : {QStringLiteral("page-back"), QStringLiteral("chats-settings")}) {
        if (named.contains(name)) return named[name];
    }
    return first;
}

// The popup that draws `item` (a popup's own item on the overlay), found
// by its content or background, which the popup's item holds. Popups are
// looked for through the objects and the items of the window, both.
inline QObject* popupOf(QQuickWindow& window, const QQuickItem* item) {
    if (item == nullptr || !item->inherits("QQuickPopupItem")) return nullptr;
    std::set<QObject*> seen;
    std::vector<QObject*> stack{window.contentItem()};
    while (!stack.empty()) {
        QObject* object = stack.back();
        stack.pop_back();
        if (object == nullptr || !seen.insert(object).second) continue;
        if (object->inherits("QQuickPopup")) {
            for (const char* part : {"contentItem", "background"}) {
                const auto* held = object->property(part).value<QQuickItem*>();
                if (held != nullptr && held->parentItem() == item) return object;
            }
        }
        for (QObject* child : object->children()) stack.push_back(child);
        if (auto* at = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : at->childItems()) stack.push_back(child);
        }
    }
    return nullptr;
}

// A modal of the walk, by its name there, and why it is listed.
struct ListedModal {
    const char* name;
    const char* reason;
};

// The modals drawn in the window's items (not popups) whose rule is to
// close on a press outside them.
inline constexpr ListedModal closeOnPressOutside[] = {
    {"the attachment chooser", "a tap on its backdrop, outside the panel, cancels it"},
};

// Modals a press is not tried on, since it closes them by their rule and
// the walk cannot open them a second time.
inline constexpr ListedModal pressNotTried[] = {
    {"the delete question",
     "a modal dialog that closes on a press outside; the walk opens it by writing its `asking`, which stays true "
     "once the press has closed it, so it would not open again for the Escape check"},
};

inline bool listed(const std::string& name, const ListedModal* begin, const ListedModal* end) {
    return std::any_of(begin, end, [&](const ListedModal& m) { return name == m.name; });
}

// Whether the modal's rule is to close on a press outside it: a popup
// whose close policy says so, or one listed above.
inline bool closesOnPressOutside(QQuickWindow& window, const QQuickItem* modal, const std::string& name) {
    if (listed(name, std::begin(closeOnPressOutside), std::end(closeOnPressOutside))) return true;
    const QObject* popup = popupOf(window, modal);
    if (popup == nullptr) return false;
    // Popup.CloseOnPressOutside, CloseOnPressOutsideParent, CloseOnReleaseOutside
    // and CloseOnReleaseOutsideParent.
    constexpr int pressOutside = 0x01 | 0x02 | 0x04 | 0x08;
    return (popup->property("closePolicy").toInt() & pressOutside) != 0;
}

// Presses and releases the pointer on `control` and says what it did: the
// signals of a press it sent (clicked, pressed, released, toggled, tapped,
// activated), or nothing.
inline std::vector<std::string> pressOn(QQuickView& window, QQuickItem* control) {
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    std::vector<std::string> names;
    const QMetaObject* meta = control->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal) continue;
        const QByteArray name = method.name();
        if (name != "clicked" && name != "pressed" && name != "released" && name != "toggled" && name != "tapped" &&
            name != "activated")
            continue;
        spies.push_back(std::make_unique<QSignalSpy>(control, method));
        names.push_back(method.methodSignature().toStdString());
    }
    const QPoint centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, centre);
    test::drainEvents();
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < spies.size(); ++i) {
        if (!spies[i]->isEmpty()) sent.push_back(names[i]);
    }
    return sent;
}

}  // namespace qel::testing
