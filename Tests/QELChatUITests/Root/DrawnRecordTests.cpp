// The walks' record of what the app's window drew: the popups it reads out
// of the module's QML, what a walk's list of what it leaves out takes with
// it, and what it counts as drawn in a window.

#include "DrawnRecord.h"

#include "QtWait.h"

#include <QDir>
#include <QFile>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

using drawn_record::ModuleQml;

struct PopupCase {
    const char* name;
    const char* text;
    std::set<std::string> popups;
};

// Beside the file read, a module file whose root is a dialog and one built
// on it: both make popups.
ModuleQml withSheets(const char* text) {
    return ModuleQml(QStringLiteral("qrc:/m/"), {{"F.qml", QString::fromUtf8(text)},
                                                 {"Sheet.qml", QStringLiteral("Dialog {\n    id: sheet\n}\n")},
                                                 {"Asking.qml", QStringLiteral("Sheet {\n    id: asking\n}\n")},
                                                 {"Part.qml", QStringLiteral("Item {\n    Sheet { id: own }\n}\n")}});
}

TEST(DrawnRecordPopups, AreTheFilesOwnByTheirIdsOrTypes) {
    const PopupCase cases[] = {
        {"the file's own root is its file, not a popup in it",
         "import QtQuick.Controls\nDialog {\n    id: dialog\n    Menu { id: inner }\n}\n",
         {"F.qml#inner"}},
        {"a popup's id, not its child's",
         "Item {\n    Popup {\n        Rectangle { id: child }\n        id: sheet\n    }\n}\n",
         {"F.qml#sheet"}},
        {"without an id of its own, by its type", "Item {\n    Popup {\n        Rectangle { id: child }\n    }\n}\n",
         {"F.qml#Popup"}},
        {"a menu in a menu, a qualified type and a property's value",
         "Item {\n    property Menu m: Menu { id: outer; Menu { id: sub } }\n    T.Drawer { id: side }\n"
         "    ToolTip { id: tip }\n}\n",
         {"F.qml#outer", "F.qml#sub", "F.qml#side", "F.qml#tip"}},
        {"not in comments or strings, and not the types named like them",
         "Item {\n    // Popup { id: commented }\n    /* Menu { id: blocked } */\n"
         "    property string s: \"Dialog { id: quoted }\"\n    MenuItem { id: entry }\n    MyPopup { id: own }\n"
         "    ToolTip.text: 'ToolTip { }'\n}\n",
         {}},
        {"the module's own popup types and a type built on one, by id and by type",
         "Item {\n    Sheet { id: first }\n    Asking {}\n    delegate: Sheet {\n        id: later\n    }\n"
         "    Part { id: notOne }\n}\n",
         {"F.qml#first", "F.qml#Asking", "F.qml#later"}},
    };
    for (const PopupCase& c : cases) {
        const ModuleQml module = withSheets(c.text);
        std::set<std::string> popups;
        for (const std::string& popup : module.popups) {
            if (popup.starts_with("F.qml#")) popups.insert(popup);
        }
        EXPECT_EQ(popups, c.popups) << c.name;
        EXPECT_TRUE(module.problems.empty()) << c.name << drawn_record::lines(module.problems);
    }
    // The module's own files: the sheet is its file, the part holds one.
    EXPECT_TRUE(withSheets("Item {}").popups.count("Part.qml#own"));
    EXPECT_FALSE(withSheets("Item {}").popups.count("Sheet.qml#sheet"));
}

TEST(DrawnRecordPopups, TwoWithoutIdsOfOneTypeCannotBeToldApart) {
    const ModuleQml module = withSheets("Item {\n    Sheet {}\n    Popup { id: p }\n    Sheet {}\n}\n");
    ASSERT_EQ(module.problems.size(), 1u) << drawn_record::lines(module.problems);
    EXPECT_NE(module.problems[0].find("F.qml#Sheet"), std::string::npos) << module.problems[0];
    const ModuleQml twice(QStringLiteral("qrc:/m/"),
                          {{"A/Row.qml", QStringLiteral("Item {}")}, {"B/Row.qml", QStringLiteral("Item {}")}});
    EXPECT_EQ(twice.problems, std::vector<std::string>{"two module files named Row"});
}

struct LeftOutCase {
    const char* name;
    std::vector<LeftOut> listed;
    std::set<std::string> out;
};

// A screen left out takes with it the parts used nowhere else and the
// popups declared in it and in them; a part used elsewhere too stays.
TEST(DrawnRecordLeftOut, TakesThePartsUsedOnlyInsideIt) {
    const ModuleQml module(QStringLiteral("qrc:/m/"), {
        {"Screen.qml", QStringLiteral("Item {\n    Row {}\n    Shared {}\n    Menu { id: menu }\n}\n")},
        {"Row.qml", QStringLiteral("Item {\n    Mark {}\n    Popup { id: tip }\n}\n")},
        {"Mark.qml", QStringLiteral("Item {}")},
        {"Shared.qml", QStringLiteral("Item {}")},
        // Names Row in a comment only.
        {"Home.qml", QStringLiteral("Item {\n    // Row {}\n    Shared {}\n}\n")},
    });
    const LeftOutCase cases[] = {
        {"nothing listed", {}, {}},
        {"the screen",
         {{"Screen.qml", "why"}},
         {"Screen.qml", "Row.qml", "Mark.qml", "Screen.qml#menu", "Row.qml#tip"}},
        {"a popup alone", {{"Row.qml#tip", "why"}}, {"Row.qml#tip"}},
        {"the home, whose part the screen uses too", {{"Home.qml", "why"}}, {"Home.qml"}},
        {"both", {{"Home.qml", "why"}, {"Screen.qml", "why"}},
         {"Home.qml", "Screen.qml", "Row.qml", "Mark.qml", "Shared.qml", "Screen.qml#menu", "Row.qml#tip"}},
    };
    for (const LeftOutCase& c : cases) {
        std::set<std::string> out;
        for (const auto& [what, reason] : module.without(c.listed)) out.insert(what);
        EXPECT_EQ(out, c.out) << c.name;
    }
    EXPECT_EQ(module.without(std::vector<LeftOut>{{"Screen.qml", "why"}}).at("Mark.qml"), "used only inside Row.qml");
}

struct DrawnCase {
    const char* name;
    // Inside the window's root item, 400 by 300; a popup named "opened" is
    // opened once the window shows.
    const char* items;
    bool partDrawn;
    std::set<std::string> popups;
    // The files whose root is no item that count as reached: a helper, and
    // a keeper that holds one.
    std::set<std::string> held = {};
};

// Files in a folder of their own, loaded in a window of their own: what the
// record counts as drawn is what the window draws.
TEST(DrawnRecordWindow, CountsWhatIsDrawnInTheWindow) {
    const DrawnCase cases[] = {
        {"shown", "Part { width: 20; height: 20 }", true, {}},
        {"hidden", "Part { width: 20; height: 20; visible: false }", false, {}},
        {"in a hidden parent", "Item { visible: false; width: 50; height: 50; Part { width: 20; height: 20 } }", false,
         {}},
        {"in a wholly transparent parent", "Item { opacity: 0; width: 50; height: 50; Part { width: 20; height: 20 } }",
         false, {}},
        {"of no width", "Part { width: 0; height: 20 }", false, {}},
        {"outside the window", "Part { x: 410; width: 20; height: 20 }", false, {}},
        {"clipped away by its parent",
         "Item { width: 50; height: 50; clip: true; Part { x: 60; width: 20; height: 20 } }", false, {}},
        {"partly inside its clipping parent",
         "Item { width: 50; height: 50; clip: true; Part { x: 40; width: 20; height: 20 } }", true, {}},
        {"outside a parent that does not clip", "Item { width: 50; height: 50; Part { x: 60; width: 20; height: 20 } }",
         true, {}},
        {"a popup declared, never opened", "Popup { id: menu; width: 100; height: 80 }", false, {}},
        {"a popup opened", "Popup { id: menu; width: 100; height: 80; objectName: \"opened\" }", false,
         {"Qml/Case.qml#menu"}},
        {"a popup opened, of no size", "Popup { id: menu; width: 0; objectName: \"opened\" }", false, {}},
        {"the module's popup without an id, opened, and its part",
         "Sheet { width: 100; height: 80; Part { width: 20; height: 20 }\n objectName: \"opened\" }", true,
         {"Qml/Case.qml#Sheet"}},
        {"the module's popup, not opened", "Sheet { width: 100; height: 80; Part { width: 20; height: 20 } }", false,
         {}},
        {"a helper in a shown item", "Item { width: 20; height: 20; Helper {} }", false, {}, {"Qml/Helper.qml"}},
        {"a helper in a hidden item", "Item { visible: false; width: 20; height: 20; Helper {} }", false, {}, {}},
        {"a helper held by a property", "Item { width: 20; height: 20; property Helper h: Helper {} }", false, {},
         {"Qml/Helper.qml"}},
        {"a helper a keeper holds, in a shown item", "Item { width: 20; height: 20; Keeper {} }", false, {},
         {"Qml/Helper.qml", "Qml/Keeper.qml"}},
        {"a keeper in a hidden item", "Item { visible: false; width: 20; height: 20; Keeper {} }", false, {}, {}},
        {"a helper in a popup never opened", "Popup { id: menu; width: 100; height: 80; Helper {} }", false, {}, {}},
        {"a helper in a popup opened", "Popup { id: menu; width: 100; height: 80; objectName: \"opened\"; Helper {} }",
         false, {"Qml/Case.qml#menu"}, {"Qml/Helper.qml"}},
    };
    for (const DrawnCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder and file names of each case's own: the engine keeps
        // the types it read by their addresses.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Qml")));
        const std::map<std::string, QString> sources{
            {"Qml/Part.qml", QStringLiteral("import QtQuick\nRectangle { color: \"teal\" }\n")},
            {"Qml/Sheet.qml", QStringLiteral("import QtQuick.Controls\nPopup {\n    id: sheet\n}\n")},
            {"Qml/Helper.qml", QStringLiteral("import QtQuick\nQtObject {\n    property real margin: 8\n}\n")},
            {"Qml/Keeper.qml", QStringLiteral("import QtQuick\nQtObject {\n    property Helper inner: Helper {}\n}\n")},
            {"Qml/Case.qml", QStringLiteral("import QtQuick\nimport QtQuick.Controls\nItem {\n    width: 400\n"
                                            "    height: 300\n    %1\n}\n")
                                 .arg(QString::fromUtf8(c.items))},
        };
        for (const auto& [file, text] : sources) {
            QFile out(dir.filePath(QString::fromStdString(file)));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text.toUtf8());
        }
        QQuickView window;
        DrawnRecord drawn(window, ModuleQml(QUrl::fromLocalFile(dir.path() + QStringLiteral("/")).toString(), sources));
        ASSERT_TRUE(drawn.module().problems.empty());
        window.setSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Qml/Case.qml"))));
        ASSERT_EQ(window.status(), QQuickView::Ready);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (QObject* popup : window.rootObject()->findChildren<QObject*>(QStringLiteral("opened")))
            QMetaObject::invokeMethod(popup, "open");
        test::drainEvents();
        (void)window.grabWindow();
        EXPECT_TRUE(drawn.drawnFiles().count("Qml/Case.qml"));
        EXPECT_EQ(drawn.drawnFiles().count("Qml/Part.qml") != 0, c.partDrawn);
        EXPECT_EQ(drawn.drawnPopups(), c.popups);
        std::set<std::string> held;
        for (const char* file : {"Qml/Helper.qml", "Qml/Keeper.qml"}) {
            if (drawn.drawnFiles().count(file)) held.insert(file);
        }
        EXPECT_EQ(held, c.held);
    }
}

// The interface's module as its resources hold it, with the popups of its
// own types among those its files declare.
TEST(DrawnRecordModule, ReadsTheInterfacesFilesAndPopups) {
    const ModuleQml module = ModuleQml::interface();
    EXPECT_TRUE(module.problems.empty()) << drawn_record::lines(module.problems);
    EXPECT_TRUE(module.files.count("Qml/Root/ClassicClientView.qml")) << drawn_record::lines(module.files);
    for (const char* popup : {"Qml/Groups/ClassicGroupsPage.qml#leaveDialog", "Qml/Groups/ClassicGroupsPage.qml#importer",
                              "Qml/Root/ClassicClientView.qml#ClassicDeleteAlertDialog",
                              "Qml/Tool/ClassicTool.qml#ClassicHelp"}) {
        EXPECT_TRUE(module.popups.count(popup)) << popup << drawn_record::lines(module.popups);
    }
    // The chats home's parts go with it.
    EXPECT_TRUE(module.without(notInTheAppsWindow).count("Qml/Home/ChatListRow.qml"));
}

}  // namespace
}  // namespace qel::testing
