// The pinch bridge: the recogniser's states from touch frames, what its
// owner hears of them, and the item watching a real window's touches under
// content that takes them for itself.
#include "QELChatUI/Photo/ChatPhotoPinch.h"

#include "QtWait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

using State = ChatPhotoPinchRecognizer::State;
using Phase = ChatInkTouchPoint::Phase;

// What the owner heard, one line per report.
struct Heard {
    // Callbacks are appended in arrival order, so a test can compare the whole vector and catch a
    // missing, doubled or misplaced report. Starts and changes carry their point as text; an end
    // carries nothing.
    std::vector<std::string> lines;
    // Filled by changes alone, so it is shorter than lines: a start adds a line but no scale.
    std::vector<double> scales;

    // The callbacks capture this Heard by address, so it must stay in place and outlive the
    // coordinator holding the config. The tests declare it before the coordinator, which makes it
    // the later of the two to be destroyed.
    ChatPhotoPinchCoordinator::Config config(bool enabled = true) {
        return {enabled, [this](QPointF p) { lines.push_back("began " + where(p)); },
                [this](double scale, QPointF p) {
                    lines.push_back("changed " + where(p));
                    scales.push_back(scale);
                },
                [this] { lines.push_back("ended"); }};
    }
    // The casts cut fractions off, so 100.7 would read as 100. That keeps the expected strings
    // short, but a shift of less than a pixel goes unnoticed here.
    static std::string where(QPointF p) {
        return std::to_string(static_cast<int>(p.x())) + "," + std::to_string(static_cast<int>(p.y()));
    }
};

// Feeds the coordinator states by hand, without the recogniser, so that finger count and scale can
// be set freely. The reported scale is the incoming scale divided by the base, and the base is
// taken anew when the count of fingers changes to two or more.
TEST(PhotoPinch, ReportsScaleRelativeToWhereTheFingerCountWasReached) {
    Heard heard;
    ChatPhotoPinchCoordinator pinch;
    pinch.config = heard.config();
    const QPointF p(10, 20);

    // The start makes 1 the base and is reported as a start alone; it leaves no entry in scales.
    pinch.pinched(State::began, 2, 1, p);
    pinch.pinched(State::changed, 2, 1.5, p);
    pinch.pinched(State::changed, 2, 2, p);
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"began 10,20", "changed 10,20", "changed 10,20"}));
    // With a base of 1 the incoming scales pass unchanged: 1.5 / 1 and 2 / 1.
    EXPECT_EQ(heard.scales, (std::vector<double>{1.5, 2}));

    // One finger lifted: nothing; put back: a new start at the scale then.
    pinch.pinched(State::changed, 1, 2, p);
    EXPECT_EQ(heard.lines.size(), 3u);
    // Dropping to one finger does not close the pinch. Were active cleared here, the later end
    // would go unreported.
    EXPECT_TRUE(pinch.active);
    // The same state as an ordinary change, yet reported as a start because the count went from
    // one to two. The base moves to 2.5, so the owner sees no jump from the scale it last heard.
    pinch.pinched(State::changed, 2, 2.5, QPointF(30, 40));
    EXPECT_EQ(heard.lines.back(), "began 30,40");
    EXPECT_EQ(pinch.base, 2.5);
    pinch.pinched(State::changed, 2, 2.6, p);
    // Relative to the new base: 2.6 / 2.5 is 1.04, not 2.6.
    EXPECT_NEAR(heard.scales.back(), 2.6 / 2.5, 1e-12);

    // A third finger starts afresh without an end in between.
    pinch.pinched(State::changed, 3, 3, p);
    EXPECT_EQ(heard.lines.back(), "began 10,20");
    pinch.pinched(State::ended, 0, 3, p);
    EXPECT_EQ(heard.lines.back(), "ended");
    EXPECT_FALSE(pinch.active);
    EXPECT_EQ(pinch.fingers, 0);
    // The count is taken after the end so that the late cancel can be shown to add nothing. An
    // owner must hear one end per pinch, even if a second closing state arrives.
    const auto lines = heard.lines.size();
    pinch.pinched(State::cancelled, 0, 3, p);  // over already
    EXPECT_EQ(heard.lines.size(), lines);
}

// The enabled flag holds back starts and changes, but not the end of a pinch that the owner
// already heard begin. Otherwise the owner would be left waiting in the middle of a gesture.
TEST(PhotoPinch, ReportsNothingWhileDisabledButStillEndsARunningPinch) {
    Heard heard;
    ChatPhotoPinchCoordinator pinch;
    pinch.config = heard.config(false);
    // A start while disabled never makes the pinch active, which is why the end two lines on has
    // nothing to close and stays silent.
    pinch.pinched(State::began, 2, 1, QPointF());
    pinch.pinched(State::changed, 2, 1.5, QPointF());
    pinch.pinched(State::ended, 0, 1.5, QPointF());
    EXPECT_TRUE(heard.lines.empty());
    EXPECT_FALSE(pinch.active);

    pinch.config.enabled = true;
    pinch.pinched(State::began, 2, 1, QPointF());
    // Switched off between start and change: the change is swallowed, while the cancel still goes
    // out because the pinch is active.
    pinch.config.enabled = false;
    pinch.pinched(State::changed, 2, 1.5, QPointF());
    pinch.pinched(State::cancelled, 0, 1.5, QPointF());
    // A cancel reaches the owner through the same callback as a normal end, so the line reads
    // "ended" for both.
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"began 0,0", "ended"}));

    // Without an anchor there is no point to report.
    pinch.config.enabled = true;
    pinch.pinched(State::began, 2, 1, std::nullopt);
    EXPECT_FALSE(pinch.active);
    // Still the two lines from the pinch before, so the start without a point added none.
    EXPECT_EQ(heard.lines.size(), 2u);
}

// A frame of the recogniser from (id, phase, x, y).
std::vector<ChatInkTouchPoint> points(std::initializer_list<ChatInkTouchPoint> list) { return list; }

// Each frame lists all the fingers then known, the resting ones included, and returns a report or
// nothing. The recogniser keeps its state from frame to frame, so the frames below build on each
// other and cannot be reordered.
TEST(PhotoPinch, RecognisesAPinchFromTouchFrames) {
    ChatPhotoPinchRecognizer recognizer;
    // Two fingers down 100 apart: nothing until one moves.
    EXPECT_FALSE(recognizer.frame(points({{1, Phase::pressed, {100, 100}}})).has_value());
    // The second finger completes the pair, but a press by itself is no pinch yet.
    EXPECT_FALSE(recognizer.frame(points({{1, Phase::stationary, {100, 100}}, {2, Phase::pressed, {200, 100}}}))
                     .has_value());
    // The phase decides, not the distance: finger 2 is marked as moved although it still stands at
    // 200, and that is enough to begin. The span of 100 becomes the reference, hence a scale of 1.
    auto r = recognizer.frame(points({{1, Phase::stationary, {100, 100}}, {2, Phase::moved, {200, 100}}}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->state, State::began);
    EXPECT_EQ(r->touches, 2);
    EXPECT_EQ(r->scale, 1);
    // The midpoint of the two fingers: (100 + 200) / 2 is 150.
    EXPECT_EQ(r->location, QPointF(150, 100));

    // Apart to 200: twice the span.
    r = recognizer.frame(points({{1, Phase::moved, {50, 100}}, {2, Phase::moved, {250, 100}}}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->state, State::changed);
    // The fingers now stand at 50 and 250, a span of 200 against the reference of 100.
    EXPECT_NEAR(r->scale, 2, 1e-12);

    // One finger lifted: one touch, the scale kept.
    r = recognizer.frame(points({{1, Phase::released, {50, 100}}, {2, Phase::moved, {260, 100}}}));
    ASSERT_TRUE(r.has_value());
    // The released finger is in the frame but no longer counts. One finger has no span, so the
    // scale holds at 2 although finger 2 moved on, and the location becomes that finger's own
    // point.
    EXPECT_EQ(r->touches, 1);
    EXPECT_NEAR(r->scale, 2, 1e-12);
    EXPECT_EQ(r->location, QPointF(260, 100));

    // Put back: the scale runs on from 2.
    r = recognizer.frame(points({{2, Phase::stationary, {260, 100}}, {3, Phase::pressed, {160, 100}}}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->touches, 2);
    // The new pair stands 100 apart, at 160 and 260. That span becomes the new reference while the
    // scale reached before is carried over.
    EXPECT_NEAR(r->scale, 2, 1e-12);
    r = recognizer.frame(points({{2, Phase::moved, {310, 100}}, {3, Phase::moved, {110, 100}}}));
    ASSERT_TRUE(r.has_value());
    // The span doubles from 100 to 200, and this multiplies the carried scale: 2 × 200 / 100 is 4.
    EXPECT_NEAR(r->scale, 4, 1e-12);

    r = recognizer.frame(points({{2, Phase::released, {310, 100}}, {3, Phase::released, {110, 100}}}));
    ASSERT_TRUE(r.has_value());
    // Both fingers lift in one frame, which closes the pinch with no touches left.
    EXPECT_EQ(r->state, State::ended);
    EXPECT_EQ(r->touches, 0);

    // A new pinch starts at 1 again; a cancel ends it as cancelled.
    recognizer.frame(points({{4, Phase::pressed, {0, 0}}, {5, Phase::pressed, {10, 0}}}));
    // The fingers were pressed 10 apart and are 20 apart at the first move, yet the report says 1,
    // not 2: a start has a scale of 1 whatever happened between press and first move.
    r = recognizer.frame(points({{4, Phase::moved, {0, 0}}, {5, Phase::moved, {20, 0}}}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->state, State::began);
    EXPECT_EQ(r->scale, 1);
    r = recognizer.cancel();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->state, State::cancelled);
    // The first cancel cleared the running pinch, so a second one finds nothing to end.
    EXPECT_FALSE(recognizer.cancel().has_value());
}

// The bridge behind content that takes every touch, in a real window.
class PhotoPinchWindow : public ::testing::Test {
protected:
    // Declared before the component, which uses this window's engine: members are destroyed in
    // reverse order, so the component goes first.
    QQuickView window;
    QPointingDevice* device = QTest::createTouchDevice();
    std::unique_ptr<QQmlComponent> component;
    QQuickItem* root = nullptr;
    ChatPhotoPinch* pinch = nullptr;
    Heard heard;

    // Builds the scene, records the bridge's signals and shows the window. The asserts come before
    // the first use of each pointer, since a failed creation would leave it null.
    void SetUp() override {
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        component = std::make_unique<QQmlComponent>(window.engine());
        // Later siblings lie above earlier ones, so the touch area covers the bridge and takes
        // touches over the full 400 × 400, while the bridge spans 200 × 200 at the top left. The
        // popup starts closed and has to be opened by the test that needs it.
        component->setData(R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI
Item {
    width: 400; height: 400
    ChatPhotoPinch { objectName: "pinch"; width: 200; height: 200 }
    MultiPointTouchArea { anchors.fill: parent }
    Popup { objectName: "over"; x: 0; y: 0; width: 400; height: 400; modal: false; closePolicy: Popup.NoAutoClose }
}
)",
                           QUrl());
        root = qobject_cast<QQuickItem*>(component->create());
        ASSERT_NE(root, nullptr) << component->errorString().toStdString();
        // Gives the root its place in the scene, and with it a window. It does not pass ownership
        // on; the fixture still deletes the root itself.
        root->setParentItem(window.contentItem());
        pinch = root->findChild<ChatPhotoPinch*>(QStringLiteral("pinch"));
        ASSERT_NE(pinch, nullptr);
        // These lambdas capture the fixture and have no context object. They end with their
        // sender, which TearDown deletes while heard still exists.
        QObject::connect(pinch, &ChatPhotoPinch::began, [this](QPointF p) { heard.lines.push_back("began " + Heard::where(p)); });
        QObject::connect(pinch, &ChatPhotoPinch::changed, [this](double scale, QPointF p) {
            heard.lines.push_back("changed " + Heard::where(p));
            heard.scales.push_back(scale);
        });
        QObject::connect(pinch, &ChatPhotoPinch::ended, [this] { heard.lines.push_back("ended"); });
        // Without a frame the offscreen platform puts touches exactly where asked.
        window.setFlags(Qt::FramelessWindowHint);
        window.resize(400, 400);
        window.show();
        test::drainEvents();
    }
    // Runs before the fixture's members are destroyed, so window and engine are still alive while
    // the items go.
    void TearDown() override { delete root; }

    // Two fingers from 40 apart to 80 apart around (100, 100).
    void pinchApart() {
        // The press reports nothing. The first move, at 60 apart, starts the pinch, the second, at
        // 80 apart, changes it, and the release ends it. Midpoints stay at (100, 100) throughout.
        QTest::touchEvent(&window, device).press(0, QPoint(80, 100)).press(1, QPoint(120, 100));
        QTest::touchEvent(&window, device).move(0, QPoint(70, 100)).move(1, QPoint(130, 100));
        QTest::touchEvent(&window, device).move(0, QPoint(60, 100)).move(1, QPoint(140, 100));
        QTest::touchEvent(&window, device).release(0, QPoint(60, 100)).release(1, QPoint(140, 100));
        test::drainEvents();
    }
};

TEST_F(PhotoPinchWindow, SeesAPinchThroughTheContentAbove) {
    EXPECT_EQ(pinch->watched(), &window);
    pinchApart();
    ASSERT_EQ(heard.lines,
              (std::vector<std::string>{"began 100,100", "changed 100,100", "ended"}));
    // The reference is the span at the first move, 60, not the 40 at the press, so the result is
    // about 1.33 rather than 2.
    EXPECT_NEAR(heard.scales.back(), 80.0 / 60.0, 1e-9);
}

TEST_F(PhotoPinchWindow, TakesNoTouchesOutsideItFromATouchpadOrWhileDisabled) {
    // Outside the bridge's area (it covers the top-left 200 × 200).
    QTest::touchEvent(&window, device).press(0, QPoint(280, 300)).press(1, QPoint(320, 300));
    // A single move is enough here: inside the bridge's area it would already have reported a
    // start.
    QTest::touchEvent(&window, device).move(0, QPoint(260, 300)).move(1, QPoint(340, 300));
    QTest::touchEvent(&window, device).release(0, QPoint(260, 300)).release(1, QPoint(340, 300));
    test::drainEvents();
    EXPECT_TRUE(heard.lines.empty());

    // A touchpad's fingers are not on the screen.
    QPointingDevice* pad = QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad);
    // The same spots as a pinch that is recognised from the touch screen, so the kind of device is
    // the one thing that differs.
    QTest::touchEvent(&window, pad).press(0, QPoint(80, 100)).press(1, QPoint(120, 100));
    QTest::touchEvent(&window, pad).move(0, QPoint(60, 100)).move(1, QPoint(140, 100));
    QTest::touchEvent(&window, pad).release(0, QPoint(60, 100)).release(1, QPoint(140, 100));
    test::drainEvents();
    EXPECT_TRUE(heard.lines.empty());

    pinch->setEnabled(false);
    pinchApart();
    EXPECT_TRUE(heard.lines.empty());

    // Disabled during a pinch: no more changes, but the end still comes.
    pinch->setEnabled(true);
    QTest::touchEvent(&window, device).press(0, QPoint(80, 100)).press(1, QPoint(120, 100));
    QTest::touchEvent(&window, device).move(0, QPoint(70, 100)).move(1, QPoint(130, 100));
    // The start has been heard at this point, so the next move must stay silent while the release
    // must still report the end.
    pinch->setEnabled(false);
    QTest::touchEvent(&window, device).move(0, QPoint(60, 100)).move(1, QPoint(140, 100));
    QTest::touchEvent(&window, device).release(0, QPoint(60, 100)).release(1, QPoint(140, 100));
    test::drainEvents();
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"began 100,100", "ended"}));
}

TEST_F(PhotoPinchWindow, LeavesTouchesToAPopupPresentedOverIt) {
    // Looked up as a plain QObject because a Popup is not an Item.
    QObject* over = root->findChild<QObject*>(QStringLiteral("over"));
    ASSERT_NE(over, nullptr);
    QMetaObject::invokeMethod(over, "open");
    test::drainEvents();
    // Without this check a popup that failed to open would not be told apart from a bridge that
    // wrongly ignores touches.
    ASSERT_TRUE(over->property("visible").toBool());
    pinchApart();
    EXPECT_TRUE(heard.lines.empty());

    QMetaObject::invokeMethod(over, "close");
    // Closing may take a moment to finish, so visible is polled for up to two seconds before the
    // second pinch is sent.
    test::waitUntil([&] { return !over->property("visible").toBool(); }, std::chrono::seconds(2));
    pinchApart();
    EXPECT_EQ(heard.lines.front(), "began 100,100");
}

TEST_F(PhotoPinchWindow, FollowsItsItemToAnotherWindowAndLetsGoWhenRemoved) {
    QQuickView other;
    other.setFlags(Qt::FramelessWindowHint);
    other.resize(400, 400);
    other.show();
    // Moving the root changes the window of the bridge below it, and the bridge has to swap the
    // window it watches without being told.
    root->setParentItem(other.contentItem());
    test::drainEvents();
    EXPECT_EQ(pinch->watched(), &other);

    pinchApart();  // on the first window: no longer watched
    EXPECT_TRUE(heard.lines.empty());
    QTest::touchEvent(&other, device).press(0, QPoint(80, 100)).press(1, QPoint(120, 100));
    QTest::touchEvent(&other, device).move(0, QPoint(60, 100)).move(1, QPoint(140, 100));
    QTest::touchEvent(&other, device).release(0, QPoint(60, 100)).release(1, QPoint(140, 100));
    test::drainEvents();
    // With just one move there is a start and no change, hence two lines.
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"began 100,100", "ended"}));

    // Taken out of the scene mid-pinch: it stops watching and ends the pinch.
    heard.lines.clear();
    QTest::touchEvent(&other, device).press(0, QPoint(80, 100)).press(1, QPoint(120, 100));
    QTest::touchEvent(&other, device).move(0, QPoint(60, 100)).move(1, QPoint(140, 100));
    root->setParentItem(nullptr);
    // Nothing pumps events after the root is taken out, so letting go of the window and reporting
    // the end both have to happen within that call.
    EXPECT_EQ(pinch->watched(), nullptr);
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"began 100,100", "ended"}));
    QTest::touchEvent(&other, device).release(0, QPoint(60, 100)).release(1, QPoint(140, 100));
    test::drainEvents();
    // The fingers lift after the bridge stopped watching, and the end already reported must not be
    // repeated.
    EXPECT_EQ(heard.lines.size(), 2u);
}

}  // namespace
}  // namespace qel::testing
