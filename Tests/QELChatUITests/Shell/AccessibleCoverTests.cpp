// The accessibility cover over a long column of rows, drawn offscreen: it
// takes every row out of the tree while covered and gives them back after;
// rows that come while covered, an item made later by a loader and an item
// whose own binding gives it back are taken out too; and what it does costs
// in proportion to what changed: a row added, or one item given back, is
// looked at alone, not the whole column again. A modal named `alone`
// covers the whole window but itself, an item in the page or a popup.
// Two covers over the same items keep them out of the tree while either
// holds, whatever the order they take and let go in.
#include "QELChatUI/Shell/ClassicAccessibleCover.h"

#include "AccessibleTree.h"
#include "QtWait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

// A column of `rows` named texts under a cover, a loader that makes one
// more text when asked, and a text that ignores itself while `hidden`.
constexpr const char* coverScene = R"(
import QtQuick
import QEL.ChatUI
Item {
    id: root
    width: 300; height: 600
    property int rows: 0
    property bool covered: false
    // Rows come one by one, as a list's do.
    function grow(count) { for (let i = 0; i < count; ++i) rowsModel.append({}); }
    Component.onCompleted: root.grow(root.rows)
    ListModel { id: rowsModel }
    property bool later: false
    property bool hidden: false
    Column {
        id: column
        objectName: "column"
        Repeater {
            model: rowsModel
            delegate: Text {
                required property int index
                text: "row " + index
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Loader {
            active: root.later
            sourceComponent: Text { text: "later"; Accessible.role: Accessible.StaticText; Accessible.name: text }
        }
        Text {
            objectName: "self"
            text: "self"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: root.hidden
        }
    }
    Text {
        text: "outside"
        y: 580
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    ClassicAccessibleCover {
        objectName: "cover"
        target: column
        covered: root.covered
    }
}
)";

struct Scene {
    std::unique_ptr<QQuickView> window;
    ClassicAccessibleCover* cover = nullptr;

    explicit Scene(int rows) {
        test::accessibilityOn();
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(window->engine());
        component.setData(coverScene, QUrl(QStringLiteral("qrc:/tests/accessible-cover.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString() << component.errors().value(0).toString().toStdString();
        window->setContent(QUrl(), &component, component.createWithInitialProperties({{QStringLiteral("rows"), rows}}));
        window->show();
        test::drainEvents();
        cover = window->rootObject()->findChild<ClassicAccessibleCover*>(QStringLiteral("cover"));
    }
    ~Scene() {
        window.reset();
        test::drainEvents();
    }
    void grow(int count) {
        QMetaObject::invokeMethod(window->rootObject(), "grow", Q_ARG(QVariant, count));
        test::drainEvents();
    }
    void set(const char* name, const QVariant& value) {
        window->rootObject()->setProperty(name, value);
        test::drainEvents();
    }
    int reachableRows() {
        int count = 0;
        for (QAccessibleInterface* element : test::shownElements(*window)) {
            const QString name = element->text(QAccessible::Name);
            if (name.startsWith(QStringLiteral("row ")) || name == QStringLiteral("later") || name == QStringLiteral("self"))
                ++count;
        }
        return count;
    }
};

TEST(AccessibleCover, TakesEveryRowOutWhileCoveredAndGivesThemBack) {
    Scene s(2000);
    ASSERT_NE(s.cover, nullptr);
    ASSERT_EQ(s.reachableRows(), 2001);
    s.set("covered", true);
    EXPECT_EQ(s.reachableRows(), 0);
    EXPECT_TRUE(test::reachableNamed(*s.window, QStringLiteral("outside"))) << "only the target is covered";
    s.set("covered", false);
    EXPECT_EQ(s.reachableRows(), 2001);
}

TEST(AccessibleCover, WhatComesOrComesBackWhileCoveredIsTakenOut) {
    Scene s(10);
    ASSERT_NE(s.cover, nullptr);
    s.set("covered", true);
    s.grow(30);
    EXPECT_EQ(s.reachableRows(), 0) << "rows added while covered";
    s.set("later", true);
    EXPECT_EQ(s.reachableRows(), 0) << "a loader's item made while covered";
    s.set("hidden", true);
    s.set("hidden", false);
    EXPECT_EQ(s.reachableRows(), 0) << "an item its own binding gives back";
    s.set("covered", false);
    // Everything the cover took is given back, the late items included;
    // the self-ignoring item follows its own binding again.
    EXPECT_EQ(s.reachableRows(), 42);
}

// An item whose own binding hides it while covered (a bubble whose card
// came while the window was inactive, say) stays hidden when the cover
// lifts, and its binding still rules it after.
TEST(AccessibleCover, WhatItsOwnRuleHidWhileCoveredStaysHidden) {
    Scene s(10);
    ASSERT_NE(s.cover, nullptr);
    s.set("covered", true);
    s.set("hidden", true);
    s.set("covered", false);
    EXPECT_EQ(s.reachableRows(), 10) << "the item its own binding hides is given back";
    s.set("hidden", false);
    EXPECT_EQ(s.reachableRows(), 11) << "the item's binding no longer rules it";
    s.set("hidden", true);
    EXPECT_EQ(s.reachableRows(), 10);
}

// The cost, counted in items looked at rather than timed: covering is one
// pass over the target, a row added looks at that row, an item given back
// by its binding is taken again alone.
TEST(AccessibleCover, CostsWhatChangedNotTheWholeTarget) {
    Scene s(2000);
    ASSERT_NE(s.cover, nullptr);
    const std::size_t start = s.cover->visits();
    s.set("covered", true);
    const std::size_t covering = s.cover->visits() - start;
    // The column, its rows, the repeater's loader and the loose text, each
    // looked at a bounded number of times.
    EXPECT_GE(covering, 2000u);
    EXPECT_LE(covering, 2 * 2010u);

    // (A walk of the tree tells the cover that accessibility is on, which
    // looks at everything again: the costs are read before each walk.)
    const std::size_t beforeRow = s.cover->visits();
    s.grow(1);
    EXPECT_LE(s.cover->visits() - beforeRow, 8u) << "a row added looks at the row, not the column";
    EXPECT_EQ(s.reachableRows(), 0);

    const std::size_t beforeBack = s.cover->visits();
    s.set("hidden", true);
    s.set("hidden", false);
    EXPECT_LE(s.cover->visits() - beforeBack, 2u) << "an item given back is taken again alone";
    EXPECT_EQ(s.reachableRows(), 0);
}

// A window with a header, a page, a sheet drawn in the page and a question
// on the overlay, each modal covering the window but itself.
constexpr const char* aloneScene = R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI
Item {
    id: root
    width: 300; height: 600
    property bool sheetOpen: false
    property bool asking: false
    Text { text: "header"; Accessible.role: Accessible.StaticText; Accessible.name: text }
    Item {
        y: 40; width: 300; height: 500
        Text { text: "page"; Accessible.role: Accessible.StaticText; Accessible.name: text }
        Rectangle {
            id: sheet
            y: 100; width: 300; height: 200
            visible: root.sheetOpen
            Text { text: "in the sheet"; Accessible.role: Accessible.StaticText; Accessible.name: text }
        }
        ClassicAccessibleCover { alone: sheet; covered: sheet.visible }
        Dialog {
            id: question
            parent: Overlay.overlay
            modal: true
            visible: root.asking
            Text { text: "in the question"; Accessible.role: Accessible.StaticText; Accessible.name: text }
        }
        ClassicAccessibleCover { alone: question; covered: question.visible }
    }
}
)";

// The names a screen reader reaches among those the scene gives.
std::set<std::string> readIn(QQuickView& window) {
    std::set<std::string> read;
    for (QAccessibleInterface* element : test::shownElements(window)) {
        const std::string name = test::spokenName(element).toStdString();
        if (name == "header" || name == "page" || name == "in the sheet" || name == "in the question") read.insert(name);
    }
    return read;
}

TEST(AccessibleCover, AModalAloneCoversTheWholeWindowButItself) {
    test::accessibilityOn();
    QQuickView window;
    QQmlComponent component(window.engine());
    component.setData(aloneScene, QUrl(QStringLiteral("qrc:/tests/accessible-alone.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    window.setContent(QUrl(), &component, component.create());
    window.show();
    test::drainEvents();
    struct Case {
        const char* name;
        bool sheet;
        bool asking;
        std::set<std::string> read;
    };
    const Case cases[] = {
        {"nothing open", false, false, {"header", "page"}},
        {"the sheet in the page", true, false, {"in the sheet"}},
        {"the question on the overlay", false, true, {"in the question"}},
        {"both closed again", false, false, {"header", "page"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.rootObject()->setProperty("sheetOpen", c.sheet);
        window.rootObject()->setProperty("asking", c.asking);
        test::drainEvents();
        EXPECT_EQ(readIn(window), c.read);
    }
}

// Two covers over one column and, when `nested`, the second over a column
// inside it only; a text that ignores itself while `hidden`.
constexpr const char* twoCoversScene = R"(
import QtQuick
import QEL.ChatUI
Item {
    id: root
    width: 300; height: 600
    property bool first: false
    property bool second: false
    property bool nested: false
    property bool hidden: false
    Column {
        id: outer
        Text { text: "outer"; Accessible.role: Accessible.StaticText; Accessible.name: text }
        Column {
            id: inner
            Text { text: "inner"; Accessible.role: Accessible.StaticText; Accessible.name: text }
            Text {
                text: "own"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: root.hidden
            }
        }
    }
    Text { text: "outside"; y: 580; Accessible.role: Accessible.StaticText; Accessible.name: text }
    ClassicAccessibleCover { target: outer; covered: root.first }
    ClassicAccessibleCover { target: root.nested ? inner : outer; covered: root.second }
}
)";

// The names read in the window, walked as a screen reader that is already
// running does: the shared walk turns accessibility on before it starts,
// which has every cover look at all its items again and would hide what
// the covers did before it.
std::set<std::string> namesRead(QQuickView& window) {
    std::set<std::string> read;
    test::walkAccessible(QAccessible::queryAccessibleInterface(&window), [&](QAccessibleInterface* element) {
        const std::string name = test::spokenName(element).toStdString();
        if (!element->state().invisible && !name.empty()) read.insert(name);
    });
    return read;
}

TEST(AccessibleCover, TwoCoversOverOneItemKeepItOutWhileEitherHolds) {
    test::accessibilityOn();
    // The properties set in one turn of the event loop, then what is read
    // once the turn and what it posted are done.
    struct Step {
        std::vector<std::pair<const char*, bool>> turn;
        std::set<std::string> read;
    };
    struct Case {
        const char* name;
        bool nested;
        std::vector<Step> steps;
    };
    const std::set<std::string> all{"outer", "inner", "own", "outside"};
    const std::set<std::string> none{"outside"};
    const Case cases[] = {
        {"the second takes while the first holds, then the first lets go", false,
         {{{{"first", true}}, none}, {{{"second", true}}, none}, {{{"first", false}}, none}, {{{"second", false}}, all}}},
        {"the first lets go in the turn the second takes", false,
         {{{{"first", true}}, none}, {{{"second", true}, {"first", false}}, none}, {{{"second", false}}, all}}},
        {"the second takes in the turn the first lets go", false,
         {{{{"first", true}}, none}, {{{"first", false}, {"second", true}}, none}, {{{"second", false}}, all}}},
        {"both take in one turn and let go one by one", false,
         {{{{"first", true}, {"second", true}}, none}, {{{"second", false}}, none}, {{{"first", false}}, all}}},
        {"the outer cover lets go first", true,
         {{{{"first", true}}, none},
          {{{"second", true}}, none},
          {{{"first", false}}, {"outer", "outside"}},
          {{{"second", false}}, all}}},
        {"the inner cover lets go first", true,
         {{{{"second", true}}, {"outer", "outside"}},
          {{{"first", true}}, none},
          {{{"second", false}}, none},
          {{{"first", false}}, all}}},
        {"the inner cover lets go in the turn the outer takes", true,
         {{{{"second", true}}, {"outer", "outside"}}, {{{"second", false}, {"first", true}}, none}, {{{"first", false}}, all}}},
        {"an item's own binding gives it back while both hold", false,
         {{{{"hidden", true}}, {"outer", "inner", "outside"}},
          {{{"first", true}, {"second", true}}, none},
          {{{"hidden", false}}, none},
          {{{"first", false}}, none},
          {{{"second", false}}, all}}},
        {"an item its own binding ignores stays out after both let go", false,
         {{{{"hidden", true}}, {"outer", "inner", "outside"}},
          {{{"first", true}}, none},
          {{{"second", true}}, none},
          {{{"first", false}, {"second", false}}, {"outer", "inner", "outside"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView window;
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(window.engine());
        component.setData(twoCoversScene, QUrl(QStringLiteral("qrc:/tests/accessible-two-covers.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        window.setContent(QUrl(), &component, component.createWithInitialProperties({{QStringLiteral("nested"), c.nested}}));
        window.show();
        test::drainEvents();
        ASSERT_EQ(namesRead(window), all);
        int at = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++at));
            for (const auto& [name, value] : step.turn) window.rootObject()->setProperty(name, value);
            test::drainEvents();
            EXPECT_EQ(namesRead(window), step.read);
        }
    }
}

// Two questions on the overlay, each alone while open: the second opens in
// the turn the first closes, as a question that follows an alert does.
constexpr const char* questionAfterAlertScene = R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI
Item {
    id: root
    width: 300; height: 600
    property bool alerting: false
    property bool asking: false
    Text { text: "page"; Accessible.role: Accessible.StaticText; Accessible.name: text }
    Dialog {
        id: alert
        parent: Overlay.overlay
        modal: true
        visible: root.alerting
        Text { text: "in the alert"; Accessible.role: Accessible.StaticText; Accessible.name: text }
        ClassicAccessibleCover { alone: alert; covered: alert.visible }
    }
    Dialog {
        id: question
        parent: Overlay.overlay
        modal: true
        visible: root.asking
        Text { text: "in the question"; Accessible.role: Accessible.StaticText; Accessible.name: text }
        ClassicAccessibleCover { alone: question; covered: question.visible }
    }
}
)";

TEST(AccessibleCover, AQuestionOpenedAsAnAlertClosesIsAloneInTheWindow) {
    test::accessibilityOn();
    // The question opens, then the alert is told to close, in one turn;
    // that turn comes after the alert's opening is done, or in it.
    struct Case {
        const char* name;
        bool settled;
    };
    const Case cases[] = {
        {"after the alert opened", true},
        {"in the turn the alert opened in", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView window;
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(window.engine());
        component.setData(questionAfterAlertScene, QUrl(QStringLiteral("qrc:/tests/accessible-question.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        window.setContent(QUrl(), &component, component.create());
        window.show();
        test::drainEvents();
        QObject* root = window.rootObject();
        root->setProperty("alerting", true);
        if (c.settled) {
            test::drainEvents();
            ASSERT_EQ(namesRead(window), std::set<std::string>{"in the alert"});
        }
        root->setProperty("asking", true);
        root->setProperty("alerting", false);
        test::drainEvents();
        EXPECT_EQ(namesRead(window), std::set<std::string>{"in the question"});
        root->setProperty("asking", false);
        test::drainEvents();
        EXPECT_EQ(namesRead(window), std::set<std::string>{"page"});
    }
}

}  // namespace
}  // namespace qel
