// The name the tests' accessibility walk says for an element: a control
// without a name of its own is read by its text, but a text input's text is
// what the user typed and is never taken for its name.

#include "AccessibleTree.h"
#include "QtWait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

TEST(SpokenName, AControlsTextNamesItUnlessTheTextWasTyped) {
    test::accessibilityOn();
    QQuickView window;
    QQmlComponent component(window.engine());
    // "field" and "named-field" stand for a field of the app's own: a
    // control holding a line of input and giving out its typed text.
    component.setData(R"(
import QtQuick
import QtQuick.Controls

Column {
    width: 300
    height: 400
    Button { objectName: "button"; text: "Отправить" }
    Button { objectName: "named-button"; text: "✕"; Accessible.name: "Скрыть" }
    Control {
        objectName: "field"
        property alias text: input.text
        implicitWidth: 200
        implicitHeight: 30
        Accessible.role: Accessible.EditableText
        contentItem: TextInput { id: input; text: "набранное" }
    }
    Control {
        objectName: "named-field"
        property alias text: named.text
        implicitWidth: 200
        implicitHeight: 30
        Accessible.role: Accessible.EditableText
        Accessible.name: "Поиск"
        contentItem: TextInput { id: named; text: "набранное" }
    }
    TextField { objectName: "text-field"; text: "набранное" }
    TextArea { objectName: "text-area"; text: "набранное" }
}
)",
                      QUrl(QStringLiteral("qrc:/spoken-name-test.qml")));
    QObject* root = component.create();
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    window.setContent(QUrl(), &component, root);
    window.resize(300, 400);
    window.show();
    test::drainEvents();

    const struct {
        const char* item;
        const char* spoken;
    } cases[] = {
        {"button", "Отправить"},  {"named-button", "Скрыть"}, {"field", ""},
        {"named-field", "Поиск"}, {"text-field", ""},         {"text-area", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const auto* item = root->findChild<QQuickItem*>(QString::fromUtf8(c.item));
        ASSERT_NE(item, nullptr);
        QAccessibleInterface* element = nullptr;
        for (QAccessibleInterface* shown : test::shownElements(window)) {
            if (shown->object() == item) element = shown;
        }
        ASSERT_NE(element, nullptr) << "not reached";
        EXPECT_EQ(test::spokenName(element).toStdString(), c.spoken);
    }
}

}  // namespace
}  // namespace qel
