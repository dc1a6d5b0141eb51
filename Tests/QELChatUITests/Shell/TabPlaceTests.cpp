// Items numbered with ClassicTabPlace keep their parent's children, and so
// Qt's order of Tab, in the order of their numbers, however they were made
// and when a number changes.

#include "QtWait.h"
#include "ShownScene.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

// The rows are made by `make`, given their parent at once or once made (as
// a list gives its rows).
constexpr const char* tabPlaceScene = R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI

Item {
    id: scene
    width: 320
    height: 640

    Item { id: holder; objectName: "holder"; anchors.fill: parent }

    Component {
        id: row
        Button {
            property int place
            ClassicTabPlace.index: place
            objectName: "row-" + place
            text: objectName
        }
    }

    function make(place: int, parentLater: bool): Item {
        const made = row.createObject(parentLater ? null : holder, { place: place });
        if (parentLater) made.parent = holder;
        return made;
    }
}
)";

// Each test gets a fresh window and scene; the cases inside one test share them.
class TabPlace : public ::testing::Test {
protected:
    void SetUp() override {
        // The view takes over the root object, so `root` stays valid just as long as `window`
        // does. A scene that did not compile ends the test here, with the reason, before anything
        // uses the null root.
        testing::ShownScene shown = testing::showScene(tabPlaceScene, "qrc:/tab-place-test.qml");
        window = std::move(shown.window);
        root = shown.root;
        ASSERT_NE(root, nullptr) << shown.error;
    }

    // Calls the scene's QML function. If the call fails, `made` stays null and the callers'
    // assertions catch it. Events are drained so that the row has settled in its place before the
    // order is read.
    QQuickItem* make(int place, bool parentLater) {
        QQuickItem* made = nullptr;
        QMetaObject::invokeMethod(root, "make", Q_RETURN_ARG(QQuickItem*, made), Q_ARG(int, place),
                                  Q_ARG(bool, parentLater));
        test::drainEvents();
        return made;
    }
    // The places of the holder's rows, in the order of its children.
    std::vector<int> order() {
        std::vector<int> places;
        auto* holder = root->findChild<QQuickItem*>(QStringLiteral("holder"));
        for (QQuickItem* child : holder->childItems()) places.push_back(child->property("place").toInt());
        return places;
    }
    // The places Tab goes through from the first row, in order.
    std::vector<int> tabbed(std::size_t rows) {
        // Goes by real key presses, so it checks Qt's focus chain and not just the list of
        // children.
        std::vector<int> places;
        auto* holder = root->findChild<QQuickItem*>(QStringLiteral("holder"));
        QQuickItem* first = nullptr;
        for (QQuickItem* child : holder->childItems()) {
            // The start is the row with the lowest number, not the first child, so a wrong child
            // order cannot also shift the starting point and hide itself.
            if (first == nullptr || child->property("place").toInt() < first->property("place").toInt()) first = child;
        }
        first->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        for (std::size_t i = 0; i < rows; ++i) {
            // The focus is noted before each Tab press, so the first entry is the starting row and
            // the target of the last press is not recorded. -1 stands for no focused item.
            places.push_back(window->activeFocusItem() ? window->activeFocusItem()->property("place").toInt() : -1);
            QTest::keyClick(window.get(), Qt::Key_Tab);
            test::drainEvents();
        }
        return places;
    }

    std::unique_ptr<QQuickView> window;
    QObject* root = nullptr;
};

TEST_F(TabPlace, RowsMadeInAnyOrderStandInTheOrderOfTheirNumbers) {
    // `made` gives the order of creation. The expected order is the same numbers sorted: 4, 5, 1,
    // 2, 3 has to end as 1, 2, 3, 4, 5, so numbering need not start at 0.
    const struct {
        const char* name;
        std::vector<int> made;
        bool parentLater;
    } cases[] = {
        {"in order", {0, 1, 2, 3}, false},
        {"backwards", {3, 2, 1, 0}, false},
        {"shuffled", {2, 0, 3, 1}, false},
        {"newest kept, older made again after it", {4, 5, 1, 2, 3}, true},
        {"shuffled, each given its parent once made", {1, 3, 0, 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QQuickItem*> made;
        for (const int place : c.made) {
            made.push_back(make(place, c.parentLater));
            ASSERT_NE(made.back(), nullptr);
        }
        std::vector<int> sorted = c.made;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(order(), sorted);
        EXPECT_EQ(tabbed(sorted.size()), sorted);
        // The cases share one holder, so a row left behind would turn up in the next case's order.
        for (QQuickItem* item : made) delete item;
        test::drainEvents();
    }
}

TEST_F(TabPlace, ARowWhoseNumberChangesMovesToItsNewPlace) {
    std::vector<QQuickItem*> made;
    for (const int place : {0, 1, 2, 3}) {
        made.push_back(make(place, false));
        ASSERT_NE(made.back(), nullptr);
    }
    // `made` is indexed by creation, so this is the row that had number 0. With 5 it goes from
    // first to last, and the gap left at 4 does not matter.
    made[0]->setProperty("place", 5);
    test::drainEvents();
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 5}));
    // The row made as 3 stands before the 5 at this point. A negative number is valid and puts it
    // ahead of 1.
    made[3]->setProperty("place", -1);
    test::drainEvents();
    EXPECT_EQ(order(), (std::vector<int>{-1, 1, 2, 5}));
    // Tab has to follow the moved rows too, starting from the one that is now -1.
    EXPECT_EQ(tabbed(4), (std::vector<int>{-1, 1, 2, 5}));
}

}  // namespace
}  // namespace qel
