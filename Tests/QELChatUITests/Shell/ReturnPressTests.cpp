// Return and Enter press the focused button of the app's window as Space
// does, leaving alone what a button does with Return itself, fields,
// disabled buttons, held keys and Return with a modifier.

#include "QtWait.h"
#include "ShownScene.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel {
namespace {

// Each control counts what it did in a property of its own.
constexpr const char* returnPressScene = R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI

Column {
    id: scene
    width: 320
    height: 640
    property int button: 0
    property int custom: 0
    property int entry: 0
    property int toggles: 0
    property int ownKey: 0
    property int ownKeyClicks: 0
    property int stopped: 0
    property int accepted: 0
    property int menuEntry: 0

    ClassicReturnPress { window: scene.Window.window }

    Button { objectName: "button"; text: "Отправить"; onClicked: scene.button++ }
    AbstractButton {
        objectName: "custom"
        implicitWidth: 100
        implicitHeight: 30
        onClicked: scene.custom++
    }
    ItemDelegate { objectName: "entry"; text: "Фото"; onClicked: scene.entry++ }
    Switch { objectName: "switch"; text: "Показывать"; onToggled: scene.toggles++ }
    Button {
        objectName: "own-key"
        text: "Своё"
        onClicked: scene.ownKeyClicks++
        Keys.onReturnPressed: scene.ownKey++
        Keys.onEnterPressed: scene.ownKey++
    }
    Button { objectName: "stopped"; text: "Нельзя"; onClicked: scene.stopped++ }
    TextField { objectName: "field"; onAccepted: scene.accepted++ }
    Button {
        objectName: "menu-opener"
        text: "Ещё"
        onClicked: menu.open()
        Menu {
            id: menu
            MenuItem { objectName: "menu-entry"; text: "Закрепить"; onTriggered: scene.menuEntry++ }
        }
    }
}
)";

// A new fixture object is made for each test, so the scene is loaded afresh and its counters start
// at 0. The window is owned here; root is a plain pointer into the loaded scene and owns nothing.
class ReturnPress : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ShownScene shown = testing::showScene(returnPressScene, "qrc:/return-press-test.qml");
        window = std::move(shown.window);
        root = shown.root;
        // A fatal failure in SetUp keeps the test body from running, so the helpers below use root
        // without checking it.
        ASSERT_NE(root, nullptr) << shown.error;
    }

    // Finds by objectName, not by QML id, at any depth; null when nothing has the name.
    QQuickItem* item(const char* name) { return root->findChild<QQuickItem*>(QString::fromUtf8(name)); }
    // A misspelt name gives an invalid QVariant, which reads as 0, just like a counter that never
    // moved.
    int count(const char* name) { return root->property(name).toInt(); }
    // An ASSERT here returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test too. The last check matters: a key sent while another item has the focus
    // would prove nothing.
    void focus(const char* name) {
        QQuickItem* at = item(name);
        ASSERT_NE(at, nullptr) << name;
        at->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        ASSERT_EQ(window->activeFocusItem(), at) << name;
    }

    std::unique_ptr<QQuickView> window;
    QObject* root = nullptr;
};

TEST_F(ReturnPress, PressesTheFocusedButtonOnceAndLeavesTheRestAlone) {
    // Each row is run once for Return and once for the keypad's Enter, and the expected number is
    // the change from a single key.
    const struct {
        const char* focused;
        const char* counter;
        int once;  // what one key does to the counter
        const char* untouched;  // a counter the key must leave at 0
    } cases[] = {
        {"button", "button", 1, nullptr},
        {"custom", "custom", 1, nullptr},
        {"entry", "entry", 1, nullptr},
        {"switch", "toggles", 1, nullptr},
        // A button's own handling of the key stands, and no click is added.
        {"own-key", "ownKey", 1, "ownKeyClicks"},
        // A field keeps its Return.
        {"field", "accepted", 1, "button"},
    };
    // The scene is not reloaded between keys, so the counters run on: button goes from 0 to 1 with
    // Return and from 1 to 2 with Enter. That is why differences are compared, not totals.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.focused) + (key == Qt::Key_Return ? " Return" : " Enter"));
            ASSERT_NO_FATAL_FAILURE(focus(c.focused));
            const int before = count(c.counter);
            // Taken before the key, since the counter may already have moved: at the field's row
            // in the Return round, button stands at 1.
            const int untouched = c.untouched != nullptr ? count(c.untouched) : 0;
            QTest::keyClick(window.get(), key);
            test::drainEvents();
            EXPECT_EQ(count(c.counter) - before, c.once);
            if (c.untouched != nullptr) {
                EXPECT_EQ(count(c.untouched), untouched);
            }
            EXPECT_EQ(window->activeFocusItem(), item(c.focused)) << "the focus moved";
        }
    }
    // One toggle per key, so off, on with Return, off again with Enter.
    EXPECT_FALSE(item("switch")->property("checked").toBool()) << "two toggles leave it as it was";
}

// The count reaches 1 with the first press and must stay there; anything let through later would
// make it 2.
TEST_F(ReturnPress, NothingForADisabledButtonAHeldKeyOrAModifier) {
    ASSERT_NO_FATAL_FAILURE(focus("stopped"));
    // Held down: only the first press counts.
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false);
    // The last argument marks the event as auto-repeat. The events are built by hand because
    // QTest::keyClick sends a plain press and release, not a repeat.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    // sendEvent delivers before it returns and does not take the event over, so events on the
    // stack will do and repeat can be sent twice.
    QCoreApplication::sendEvent(window.get(), &first);
    QCoreApplication::sendEvent(window.get(), &repeat);
    QCoreApplication::sendEvent(window.get(), &repeat);
    test::drainEvents();
    EXPECT_EQ(count("stopped"), 1) << "a held Return";
    // The button keeps the focus from above, so a press let through with any of the three
    // modifiers would show in the count checked after the loop.
    for (const Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier}) {
        QTest::keyClick(window.get(), Qt::Key_Return, modifier);
        test::drainEvents();
    }
    EXPECT_EQ(count("stopped"), 1) << "Return with a modifier";
    // Disabled while it holds the keyboard.
    item("stopped")->setEnabled(false);
    // Qt Quick takes the active focus from an item that is disabled; the events are drained so
    // that the key comes after that has settled.
    test::drainEvents();
    QTest::keyClick(window.get(), Qt::Key_Return);
    test::drainEvents();
    EXPECT_EQ(count("stopped"), 1) << "a disabled button";
}

// Return does two jobs here: on the opener it clicks, which opens the menu, and on the entry it
// triggers the entry, which adds to menuEntry.
TEST_F(ReturnPress, AnOpenMenusEntryIsChosen) {
    ASSERT_NO_FATAL_FAILURE(focus("menu-opener"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    test::drainEvents();
    QQuickItem* entry = item("menu-entry");
    ASSERT_NE(entry, nullptr);
    // Checked apart from the count, so that a menu that never opened is not taken for an entry
    // that ignored the key.
    ASSERT_TRUE(entry->isVisible()) << "Return did not open the menu";
    // The focus is put on the entry by hand, so the test does not depend on what the menu focuses
    // when it opens.
    entry->forceActiveFocus(Qt::TabFocusReason);
    test::drainEvents();
    QTest::keyClick(window.get(), Qt::Key_Return);
    test::drainEvents();
    EXPECT_EQ(count("menuEntry"), 1);
}

}  // namespace
}  // namespace qel
