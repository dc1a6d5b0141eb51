// The swipe-back with synthesized touches on a real window: which fingers
// start a swipe, and what the transition sees of them.

#include "QELChatUI/Transition/ConversationTransition.h"

#include "FakeSettleClock.h"

#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/qtesttouch.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qel {
namespace {

// A page over home: content marked as swipe region below a 100 pt header,
// an excluded button, a text field, a text with selectable notes, an item
// dragged vertically and a popup.
const char* const pageSource = R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI

ConversationTransition {
    width: 390; height: 800
    Item { objectName: "content"; y: 100; width: 390; height: 600; ChatSwipeRegion.excluding: false }
    Button { objectName: "button"; x: 20; y: 200; width: 100; height: 44; ChatSwipeRegion.excluding: true }
    TextField { objectName: "field"; x: 20; y: 300; width: 200; height: 40 }
    TextEdit { objectName: "notes"; x: 20; y: 400; width: 200; height: 40; text: "written words"; selectByMouse: true }
    Rectangle {
        objectName: "slider"; x: 240; y: 100; width: 150; height: 300; color: "#dddddd"
        DragHandler { xAxis.enabled: false }
    }
    Popup { objectName: "sheet"; width: 100; height: 100 }
}
)";

// Created on first use and kept for the whole run, because press, move and release each ask for
// the device again and one gesture has to come from one device.
QPointingDevice* touchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

QPointingDevice* touchPad() {
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad);
    return device;
}

// Puts the page in a real window and feeds it touches, while the rest before a swipe and the
// settle after it run on the fake clock. Tests read the outcome from two tallies: `backs` counts
// completed swipes and `farthest` keeps the largest offset seen under the finger. Neither is
// cleared between gestures unless the test does it.
class PanTest : public ::testing::Test {
public:
    void SetUp() override {
        QQmlComponent component(&engine);
        component.setData(pageSource, QUrl(QStringLiteral("qrc:/tests/pan.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        root.reset(qobject_cast<ConversationTransition*>(component.create()));
        ASSERT_NE(root, nullptr);
        root->setClock(clock);
        // A conversation is a page that slides; on the home page there would be no recogniser to
        // test.
        root->setPage(ClassicClientPage::conversation(QStringLiteral("alice")));
        window.resize(390, 800);
        root->setParentItem(window.contentItem());
        window.show();
        test::drainEvents();
        QObject::connect(root.get(), &ConversationTransition::back, [this] { ++backs; });
        // How far the page followed the finger (the settle afterwards aside).
        QObject::connect(root.get(), &ConversationTransition::offsetChanged, [this] {
            // A completed swipe slides on to 390 after the release. Without the tracking check the
            // 64 pt case would record 390 instead of 64.
            if (root->tracking()) farthest = std::max(farthest, root->offset());
        });
    }
    void TearDown() override {
        // The transition goes first, while the window, the engine and the clock are still alive,
        // and the drain then runs what is still queued.
        root.reset();
        test::drainEvents();
    }

    QQuickItem* item(const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    // The touch event is sent when the temporary sequence is destroyed at the end of the
    // statement, so each call delivers one event naming one finger.
    void press(QPoint at, int finger = 0, QPointingDevice* device = touchScreen()) {
        QTest::touchEvent(&window, device).press(finger, at, &window);
    }
    void move(QPoint at, int finger = 0, QPointingDevice* device = touchScreen()) {
        QTest::touchEvent(&window, device).move(finger, at, &window);
    }
    void release(QPoint at, int finger = 0, QPointingDevice* device = touchScreen()) {
        QTest::touchEvent(&window, device).release(finger, at, &window);
    }
    // Goes by way of the midpoint, so 100 to 164 is seen as moves to 132 and 164 before the
    // release. The clock stands still throughout, so a swipe never counts as a rest.
    void swipe(QPoint from, QPoint to, QPointingDevice* device = touchScreen()) {
        press(from, 0, device);
        move(QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2), 0, device);
        move(to, 0, device);
        release(to, 0, device);
    }
    // The drain lets a settle that was just asked for start. The limit of 40 frames, 0.64 s on the
    // fake clock, keeps a settle that never ends from hanging the test.
    void settle() {
        test::drainEvents();
        for (int i = 0; i < 40 && root->settling(); ++i) clock->advance(0.016);
    }

    std::shared_ptr<test::FakeSettleClock> clock = std::make_shared<test::FakeSettleClock>();
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<ConversationTransition> root;
    int backs = 0;
    double farthest = 0;
};

// Each gesture, what the page did while the finger moved and whether the
// swipe completed.
TEST_F(PanTest, WhichGesturesSwipeBack) {
    struct Case {
        const char* name;
        std::function<void(PanTest&)> gesture;
        double farthest;  // the page's largest offset during the gesture
        int backs;
    };
    const Case cases[] = {
        {"64 pt right completes", [](PanTest& t) { t.swipe({100, 500}, {164, 500}); }, 64, 1},
        {"63 pt right springs back", [](PanTest& t) { t.swipe({100, 500}, {163, 500}); }, 63, 0},
        {"100 right and 60 down completes", [](PanTest& t) { t.swipe({100, 500}, {200, 560}); }, 100, 1},
        {"30 right and 25 down never begins",
         [](PanTest& t) {
             t.press({100, 500});
             t.move({130, 525});
             // The first move decides: 30 right by 25 down is too steep, and going on to 200 right
             // at the same 25 down does not revive the gesture.
             t.move({300, 525});
             t.release({300, 525});
         },
         0, 0},
        {"a leftward move never begins", [](PanTest& t) { t.swipe({200, 500}, {100, 500}); }, 0, 0},
        {"on an excluded button", [](PanTest& t) { t.swipe({50, 220}, {250, 220}); }, 0, 0},
        {"above the marked region", [](PanTest& t) { t.swipe({100, 50}, {300, 50}); }, 0, 0},
        {"on a text field", [](PanTest& t) { t.swipe({50, 320}, {250, 320}); }, 0, 0},
        {"on text without a selection", [](PanTest& t) { t.swipe({50, 420}, {250, 420}); }, 200, 1},
        {"resting half a second before moving",
         [](PanTest& t) {
             t.press({100, 500});
             // Only this call moves the clock between press and first move. Half a second already
             // counts as too long, while 0.49 s in the next case still begins.
             t.clock->advance(0.5);
             t.move({200, 500});
             t.move({300, 500});
             t.release({300, 500});
         },
         0, 0},
        {"moving just inside half a second",
         [](PanTest& t) {
             t.press({100, 500});
             t.clock->advance(0.49);
             t.move({200, 500});
             t.release({200, 500});
         },
         100, 1},
        {"a second finger cancels the swipe",
         [](PanTest& t) {
             t.press({100, 500});
             t.move({250, 500});
             // The page has followed to 150 by now. The second press ends the swipe, so the later
             // move to 300 must not raise `farthest` to 200, and the release must not go back.
             t.press({100, 600}, 1);
             t.move({300, 500});
             t.release({300, 500});
             t.release({100, 600}, 1);
         },
         150, 0},
        {"a touch pad is not a finger on the screen",
         [](PanTest& t) { t.swipe({100, 500}, {300, 500}, touchPad()); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backs = 0;
        farthest = 0;
        c.gesture(*this);
        // Back is emitted only when the slide has ended, so the count is read after the settle.
        settle();
        EXPECT_DOUBLE_EQ(farthest, c.farthest);
        EXPECT_EQ(backs, c.backs);
        // A completed swipe leaves the page at its full offset. Opening a conversation under
        // another name, here the case's own, puts it back at 0 for the next gesture.
        root->setPage(ClassicClientPage::conversation(QString::fromLatin1(c.name)));  // a fresh page each time
        test::drainEvents();
    }
}

// The selected text lies at y 400–440 and the swipe runs at y 600, so the finger never touches it.
// Repeating the same swipe after deselecting shows that the selection alone held it back.
TEST_F(PanTest, ASelectionAnywhereInTheWindowBlocksTheSwipe) {
    QQuickItem* notes = item("notes");
    ASSERT_NE(notes, nullptr);
    notes->forceActiveFocus();
    QMetaObject::invokeMethod(notes, "selectAll");
    ASSERT_FALSE(notes->property("selectedText").toString().isEmpty());
    swipe({100, 600}, {300, 600});
    settle();
    EXPECT_DOUBLE_EQ(farthest, 0);
    QMetaObject::invokeMethod(notes, "deselect");
    swipe({100, 600}, {300, 600});
    settle();
    EXPECT_EQ(backs, 1);
}

// The popup is 100 by 100 at the page's origin and the finger starts at (100, 600), well outside
// it, so being open is enough to block the swipe.
TEST_F(PanTest, AnOpenPopupBlocksTheSwipe) {
    QObject* sheet = root->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    QMetaObject::invokeMethod(sheet, "open");
    test::drainEvents();
    swipe({100, 600}, {300, 600});
    settle();
    EXPECT_DOUBLE_EQ(farthest, 0);
    EXPECT_EQ(backs, 0);
}

// The content item is the only one marked as a region. Once it is hidden the feed has no bounds,
// although the excluded button is still there.
TEST_F(PanTest, NothingMarkedNothingStarts) {
    item("content")->setVisible(false);
    swipe({100, 500}, {300, 500});
    settle();
    EXPECT_DOUBLE_EQ(farthest, 0);
    EXPECT_FALSE(root->feed().bounds);
}

TEST_F(PanTest, DisablingWhileTheFingerIsDownEndsWithoutBack) {
    int moves = 0;
    press({100, 500});
    move({200, 500});
    ASSERT_TRUE(root->tracking());
    root->setEnabled(false);
    // Connected after the disable, so that the end of tracking caused by the disable itself is not
    // counted, only what the later touches might cause.
    QObject::connect(root.get(), &ConversationTransition::trackingChanged, [&] { ++moves; });
    move({300, 500});
    release({300, 500});
    settle();
    EXPECT_EQ(moves, 0) << "no move reaches the transition after the disable";
    EXPECT_DOUBLE_EQ(root->offset(), 0);
    EXPECT_EQ(backs, 0);
}

TEST_F(PanTest, PagesThatDoNotSlideTakeNoSwipe) {
    // The tallies are not cleared between the kinds, so an offset or a back from one page would
    // also fail the pages after it.
    for (const auto kind : {ClassicClientPage::Kind::Home, ClassicClientPage::Kind::Diagnostics,
                            ClassicClientPage::Kind::Registration}) {
        root->setPage(ClassicClientPage::of(kind));
        swipe({100, 500}, {300, 500});
        settle();
        EXPECT_DOUBLE_EQ(farthest, 0);
        EXPECT_EQ(backs, 0);
    }
}

// Before a swipe begins every touch reaches the items, so a vertical drag
// inside the swipe region moves what is under the finger just as it does
// where no recogniser is.
TEST_F(PanTest, AVerticalDragStillReachesTheItemUnderTheFinger) {
    QQuickItem* slider = item("slider");
    ASSERT_NE(slider, nullptr);
    const auto drag = [&] {
        // Both runs start from the same place. The item then covers y 100–400, so the press at y
        // 380 lands on it, inside the marked region as well.
        slider->setY(100);
        press({300, 380});
        // Twelve moves, from 370 down to 150, so the finger ends 230 above the press.
        for (int y = 370; y >= 150; y -= 20) move({300, y});
        release({300, 150});
        test::drainEvents();
        return slider->y();
    };
    ASSERT_NE(root->pan(), nullptr);
    const double withRecogniser = drag();
    // The home page does not slide and so has no recogniser, which makes the second drag the
    // reference for the first.
    root->setPage(ClassicClientPage::of(ClassicClientPage::Kind::Home));
    const double withoutRecogniser = drag();
    // Guards the comparison below, which would also hold if neither drag had moved the item at
    // all.
    EXPECT_LT(withoutRecogniser, 0);
    EXPECT_DOUBLE_EQ(withRecogniser, withoutRecogniser);
    EXPECT_DOUBLE_EQ(farthest, 0);
}

}  // namespace
}  // namespace qel
