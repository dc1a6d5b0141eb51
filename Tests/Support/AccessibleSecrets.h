#pragma once

// What assistive technology can read of a secret field: every text of every
// element the window's tree reaches, and the field's own element.

#include "AccessibleTree.h"

#include <QAccessible>
#include <QStringList>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qel::test {

// Every text an element gives out: its name, description, value and help,
// its whole text and its current value.
inline QStringList readableTexts(QAccessibleInterface* element) {
    QStringList out;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help}) {
        out << element->text(kind);
    }
    if (QAccessibleTextInterface* text = element->textInterface()) out << text->text(0, text->characterCount());
    if (QAccessibleValueInterface* value = element->valueInterface()) out << value->currentValue().toString();
    return out;
}

// The shown elements that give out `secret` in any of their texts, by
// their objects' names.
inline std::vector<std::string> elementsTelling(QWindow& window, const QString& secret) {
    std::vector<std::string> found;
    for (QAccessibleInterface* element : accessibleElements(window)) {
        if (element->state().invisible) continue;
        for (const QString& text : readableTexts(element)) {
            if (!text.contains(secret)) continue;
            found.push_back(element->object() ? element->object()->objectName().toStdString() : std::string("?"));
            break;
        }
    }
    return found;
}

// The element of `object` as the walk reaches it, or null.
inline QAccessibleInterface* reachedElement(QWindow& window, const QObject* object) {
    for (QAccessibleInterface* element : accessibleElements(window)) {
        if (element->object() == object) return element;
    }
    return nullptr;
}

// A secret field holding `typed`: the walk reaches it as a password field
// whose texts are only the drawn echo, one character for each typed one,
// and no element anywhere gives out what was typed.
inline void expectSecretEchoOnly(QWindow& window, const QObject* field, const QString& typed) {
    ASSERT_NE(field, nullptr);
    ASSERT_FALSE(typed.isEmpty());
    QAccessibleInterface* element = reachedElement(window, field);
    ASSERT_NE(element, nullptr) << field->objectName().toStdString() << " is not reached";
    EXPECT_EQ(element->role(), QAccessible::EditableText);
    EXPECT_TRUE(element->state().passwordEdit);
    // Reached from its parent as well as going up to it.
    QAccessibleInterface* up = element->parent();
    ASSERT_NE(up, nullptr);
    EXPECT_GE(up->indexOfChild(element), 0);
    const QString value = element->text(QAccessible::Value);
    EXPECT_EQ(value.size(), typed.size()) << value.toStdString();
    EXPECT_TRUE(std::none_of(typed.begin(), typed.end(), [&](QChar c) { return value.contains(c); }))
        << "the value reads " << value.toStdString();
    QAccessibleTextInterface* text = element->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), typed.size());
    EXPECT_EQ(elementsTelling(window, typed), std::vector<std::string>{});
}

}  // namespace qel::test
