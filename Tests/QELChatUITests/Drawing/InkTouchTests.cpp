// The one-finger hold and its arbitration, the touch frames that turn into
// ink, the zoom over the sheet, and the drawing surface under real touch
// events in an offscreen window.
#include "QELChatUI/Drawing/ChatInkDocument.h"
#include "QELChatUI/Drawing/ChatInkHold.h"
#include "QELChatUI/Drawing/ChatInkTouchView.h"
#include "QELChatUI/Drawing/ChatInkViewport.h"
#include "QtWait.h"

#include <QPointingDevice>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::testing {
namespace {

using State = ChatInkHold::State;
using Phase = ChatInkTouchPoint::Phase;

TEST(InkHold, States) {
    enum Step { one, two, move, lift, cancel };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        State expected;
    };
    // Failed is for a touch that never became a hold, while a hold that had begun finishes as
    // ended or cancelled. A second finger therefore gives ended after `one`, but two fingers at
    // once give failed.
    const Case cases[] = {
        {"one finger holds at once", {one}, State::began},
        {"and follows it", {one, move}, State::changed},
        {"lifting ends it", {one, move, lift}, State::ended},
        {"a cancel after holding", {one, cancel}, State::cancelled},
        {"two fingers at once fail it", {two}, State::failed},
        {"a second finger ends a hold", {one, two}, State::ended},
        {"moves before a hold change nothing", {move}, State::possible},
        {"a lift before a hold fails it", {lift}, State::failed},
        {"a cancel before a hold fails it", {cancel}, State::failed},
        {"moves after a failure stay failed", {two, move}, State::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hold keeps its state between calls, so each case starts from a new one in the
        // possible state.
        ChatInkHold hold;
        for (const Step step : c.steps) {
            switch (step) {
            case one: hold.touchesBegan(1); break;
            case two: hold.touchesBegan(2); break;
            case move: hold.touchesMoved(); break;
            case lift: hold.touchesEnded(); break;
            case cancel: hold.touchesCancelled(); break;
            }
        }
        // Just the state after the last step is compared; the shorter cases cover the states
        // passed on the way.
        EXPECT_EQ(hold.state(), c.expected);
    }
}

TEST(InkHold, Arbitration) {
    using Other = ChatInkHold::Other;
    // The two questions mirror each other. The hold prevents other gestures but not the zoom's own
    // scroll, and that scroll may prevent the hold. With the screen edge neither side prevents the
    // other.
    EXPECT_TRUE(ChatInkHold::canPrevent(Other::other));
    EXPECT_FALSE(ChatInkHold::canPrevent(Other::ownScroll));
    EXPECT_FALSE(ChatInkHold::canPrevent(Other::screenEdge));
    EXPECT_TRUE(ChatInkHold::canBePrevented(Other::ownScroll));
    EXPECT_FALSE(ChatInkHold::canBePrevented(Other::other));
    EXPECT_FALSE(ChatInkHold::canBePrevented(Other::screenEdge));
    struct Case {
        const char* name;
        bool here;
        Other other;
        int touches;
        // The answer that would hold without this rule. The rule can turn a yes into a no, but
        // never a no into a yes.
        bool inherited;
        bool expected;
    };
    // The expected values follow one pattern: `inherited` must be true, and the gesture must be
    // the surface's own, come from the screen edge, or involve two fingers.
    const Case cases[] = {
        {"own gesture, one finger", true, Other::other, 1, true, true},
        {"own gesture refused anyway", true, Other::other, 1, false, false},
        {"screen edge, one finger", false, Other::screenEdge, 1, true, true},
        {"another gesture, one finger", false, Other::other, 1, true, false},
        {"another gesture, two fingers", false, Other::other, 2, true, true},
        {"another gesture, two fingers, refused anyway", false, Other::other, 2, false, false},
        {"the zoom's pan, one finger", false, Other::ownScroll, 1, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatInkHold::othersMayBegin(c.here, c.other, c.touches, c.inherited), c.expected) << c.name;
    }
}

// What the touches gave, as text: "b x,y", "m x,y", "e x,y", "e -", "c".
class Trace final : public ChatInkTouchSink {
public:
    // One ordered list for all callbacks, so a comparison checks the order of events as well as
    // their content.
    std::vector<std::string> seen;
    void inkBegan(QPointF p) override { seen.push_back("b " + at(p)); }
    void inkMoved(std::span<const QPointF> samples) override {
        // Every sample of a batch gets its own entry, so the expected text does not depend on how
        // moves were grouped.
        for (const QPointF& p : samples) seen.push_back("m " + at(p));
    }
    void inkEnded(std::optional<QPointF> last) override { seen.push_back(last ? "e " + at(*last) : "e -"); }
    void inkCancelled() override { seen.push_back("c"); }

private:
    static std::string at(QPointF p) {
        // The cast cuts off fractions, so the frames below use whole coordinates.
        return std::to_string(static_cast<int>(p.x())) + "," + std::to_string(static_cast<int>(p.y()));
    }
};

using Frame = std::vector<ChatInkTouchPoint>;

TEST(InkTouches, FramesBecomeInk) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::vector<std::string> expected;
    };
    // In the second-finger case the trace ends at "c": finger 1 moves on to (40,10) and lifts
    // without a sound, as nothing draws until all fingers are up. Two fingers pressed in one frame
    // give no "b" at all. In the last case finger 7 is absent from the middle frame and its stroke
    // goes on, so absence is not a release.
    const Case cases[] = {
        {"one finger draws",
         {{{1, Phase::pressed, {10, 20}}}, {{1, Phase::moved, {30, 40}}}, {{1, Phase::released, {50, 60}}}},
         {"b 10,20", "m 30,40", "e 50,60"}},
        {"locations are pinned to the sheet",
         {{{1, Phase::pressed, {-5, 1300}}}, {{1, Phase::moved, {1700, -3}}}, {{1, Phase::released, {2000, 2000}}}},
         {"b 0,1200", "m 1600,0", "e 1600,1200"}},
        {"a second finger abandons the stroke; the first no longer draws",
         {{{1, Phase::pressed, {10, 10}}},
          {{1, Phase::moved, {20, 10}}},
          {{1, Phase::stationary, {20, 10}}, {2, Phase::pressed, {300, 300}}},
          {{1, Phase::moved, {40, 10}}, {2, Phase::moved, {320, 300}}},
          {{1, Phase::released, {40, 10}}, {2, Phase::stationary, {320, 300}}},
          {{2, Phase::released, {320, 300}}}},
         {"b 10,10", "m 20,10", "c"}},
        {"after every finger is up, a new touch draws again",
         {{{1, Phase::pressed, {10, 10}}, {2, Phase::pressed, {20, 20}}},
          {{1, Phase::released, {10, 10}}, {2, Phase::released, {20, 20}}},
          {{3, Phase::pressed, {5, 5}}},
          {{3, Phase::released, {6, 6}}}},
         {"b 5,5", "e 6,6"}},
        {"a cancelled finger abandons the stroke",
         {{{1, Phase::pressed, {10, 10}}}, {{1, Phase::cancelled, {10, 10}}}},
         {"b 10,10", "c"}},
        {"moves of other fingers are not ink",
         {{{7, Phase::pressed, {10, 10}}}, {{8, Phase::moved, {90, 90}}}, {{7, Phase::released, {10, 10}}}},
         {"b 10,10", "e 10,10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatInkTouches touches(QSizeF(1600, 1200));
        Trace trace;
        // One object takes all the frames of a case, since which finger draws, and whether drawing
        // is barred, carries over from frame to frame.
        for (const Frame& frame : c.frames) touches.frame(frame, trace);
        EXPECT_EQ(trace.seen, c.expected);
        // Each case leaves no finger on the sheet, so a hold still reported here would be a
        // leftover.
        EXPECT_FALSE(touches.holding());
    }
}

TEST(InkTouches, TakenAwayTouchesAbandonTheStrokeAndTheNextTouchDraws) {
    ChatInkTouches touches(QSizeF(1600, 1200));
    Trace trace;
    touches.frame(Frame{{1, Phase::pressed, {10, 10}}}, trace);
    EXPECT_TRUE(touches.holding());
    // No release for finger 1 will follow, so cancel has to forget it. If it still counted as
    // down, finger 2 would look like a second finger and draw nothing.
    touches.cancel(trace);
    EXPECT_FALSE(touches.holding());
    // The grab went elsewhere: the rest of that touch never arrives here.
    touches.frame(Frame{{2, Phase::pressed, {50, 50}}}, trace);
    touches.frame(Frame{{2, Phase::released, {60, 50}}}, trace);
    EXPECT_EQ(trace.seen, (std::vector<std::string>{"b 10,10", "c", "b 50,50", "e 60,50"}));
}

TEST(InkZoom, FitCentreAndLimits) {
    ChatInkZoom zoom;
    // An empty width or height allows no useful scale, so refit reports false.
    EXPECT_FALSE(zoom.refit(QSizeF(0, 500)));
    EXPECT_FALSE(zoom.refit(QSizeF(500, 0)));
    struct Case {
        const char* name;
        QSizeF view;
        qreal scale;
        QPointF offset;
    };
    // The fit is the smaller of width / 1600 and height / 1200. A 1000 by 600 view gives
    // min(0.625, 0.5) = 0.5; the sheet is then 800 wide and sits (1000 - 800) / 2 = 100 in from
    // the left.
    const Case cases[] = {
        {"same shape", {800, 600}, 0.5, {0, 0}},
        {"wider: centred across", {1000, 600}, 0.5, {100, 0}},
        {"taller: centred down", {800, 1000}, 0.5, {0, 200}},
        {"bigger than the sheet: enlarged", {3200, 2400}, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same zoom serves all cases, so each refit must replace the scale, limits and offset
        // of the one before.
        ASSERT_TRUE(zoom.refit(c.view));
        EXPECT_DOUBLE_EQ(zoom.scale, c.scale);
        EXPECT_DOUBLE_EQ(zoom.minimum, c.scale);
        EXPECT_DOUBLE_EQ(zoom.maximum, 4 * c.scale);
        EXPECT_DOUBLE_EQ(zoom.offset.x(), c.offset.x());
        EXPECT_DOUBLE_EQ(zoom.offset.y(), c.offset.y());
    }
    // Zoom about a point keeps that point of the sheet under it.
    ASSERT_TRUE(zoom.refit(QSizeF(800, 600)));
    const QPointF anchor(200, 300);
    // At scale 0.5 with no offset, the view point (200,300) lies over sheet point (400,600).
    // Zooming by the factor 2 must move the offset to (-200,-300) to keep it there.
    const QPointF onSheet = zoom.toSheet(anchor);
    zoom.zoom(2, anchor);
    EXPECT_DOUBLE_EQ(zoom.scale, 1);
    EXPECT_NEAR(zoom.toSheet(anchor).x(), onSheet.x(), 1e-9);
    EXPECT_NEAR(zoom.toSheet(anchor).y(), onSheet.y(), 1e-9);
    // Never past four times the fit nor under it.
    zoom.zoom(100, anchor);
    // The factor multiplies the present scale, so 1 * 100 is cut to the maximum, 4 * 0.5 = 2.
    EXPECT_DOUBLE_EQ(zoom.scale, 2);
    zoom.zoom(0.001, anchor);
    EXPECT_DOUBLE_EQ(zoom.scale, 0.5);
    // Back at the fitted scale the sheet fills the view exactly, so the offset left by the
    // anchored zooms must return to zero.
    EXPECT_EQ(zoom.offset, QPointF(0, 0));
    // A pan stops at the sheet's edges.
    zoom.zoom(2, QPointF(0, 0));
    zoom.pan(QPointF(500, 500));
    EXPECT_EQ(zoom.offset, QPointF(0, 0));
    zoom.pan(QPointF(-5000, -5000));
    // At scale 1 the sheet measures 1600 by 1200 in a view of 800 by 600. The offset may run from
    // 0 down to -800 across and -600 down, where the far edges meet.
    EXPECT_EQ(zoom.offset, QPointF(800 - 1600, 600 - 1200));
}

// The sheet's surface inside its zoom in a window, touched for real.
class InkSurfaceWindow : public ::testing::Test {
protected:
    QQuickView window;
    ChatInkDocument document;
    QPointingDevice* device = QTest::createTouchDevice();
    ChatInkViewport* viewport = nullptr;
    ChatInkSurface* surface = nullptr;

    void SetUp() override {
        window.resize(800, 600);
        viewport = new ChatInkViewport(window.contentItem());
        // This size has the sheet's shape, so the fit is 0.5 without margins and one window pixel
        // covers two sheet units.
        viewport->setSize(QSizeF(800, 600));
        surface = new ChatInkSurface(viewport);
        surface->setDocument(&document);
        viewport->setPaper(surface);
        window.show();
        test::drainEvents();
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so the document goes before the window that
        // shows the surface. Detaching it first keeps the surface from pointing at a destroyed
        // document.
        surface->setDocument(nullptr);
        test::drainEvents();
    }
    // Moves of touches wait for the next frame: one frame per step.
    void frame() {
        bool swapped = false;
        // Connected before the update is requested, so the swap it leads to cannot be missed.
        const auto connection =
            QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
        window.update();
        test::waitUntil([&] { return swapped; }, std::chrono::seconds(2));
        // The lambda refers to the local `swapped`, so it must not outlive this call; a later
        // frame would otherwise write to a variable that is gone.
        QObject::disconnect(connection);
        test::drainEvents();
    }
    // A sheet point on the window at the current zoom.
    QPoint onWindow(QPointF sheet) const { return surface->mapToScene(sheet).toPoint(); }
};

TEST_F(InkSurfaceWindow, OneFingerDrawsInSheetUnits) {
    ASSERT_DOUBLE_EQ(viewport->zoomScale(), 0.5);
    // The sequence returned by touchEvent sends its points when the temporary is destroyed at the
    // end of the statement. Calls chained in one statement therefore arrive as one event.
    QTest::touchEvent(&window, device).press(0, onWindow({200, 200}));
    frame();
    QTest::touchEvent(&window, device).move(0, onWindow({600, 200}));
    frame();
    QTest::touchEvent(&window, device).move(0, onWindow({1000, 400}));
    frame();
    ASSERT_TRUE(document.current().has_value());
    EXPECT_TRUE(surface->holding());
    EXPECT_TRUE(surface->keepTouchGrab()) << "no other item may take the finger";
    QTest::touchEvent(&window, device).release(0, onWindow({1000, 400}));
    ASSERT_EQ(document.strokes().size(), 1u);
    const ChatInkStroke& s = document.strokes().front();
    // One sample from the press and one from each move. The release is at the place of the last
    // move, so the distance filter adds no fourth.
    EXPECT_EQ(s.samples, 3);
    // onWindow rounds to whole pixels, and a pixel is two sheet units at this zoom, hence the
    // tolerance of 2.
    EXPECT_NEAR(s.start.x(), 200, 2);
    EXPECT_NEAR(s.end.x(), 1000, 2);
    EXPECT_NEAR(s.end.y(), 400, 2);
    // The grab lasts no longer than the stroke; kept beyond it, it would still shut out other
    // items at the next touch.
    EXPECT_FALSE(surface->keepTouchGrab());
}

TEST_F(InkSurfaceWindow, TheMouseDrawsToo) {
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, onWindow({100, 100}));
    QTest::mouseMove(&window, onWindow({300, 100}));
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, onWindow({500, 100}));
    ASSERT_EQ(document.strokes().size(), 1u);
    // No frame is awaited between these steps, so a lower bound is checked: the press and at least
    // one later position.
    EXPECT_GE(document.strokes().front().samples, 2);
}

TEST_F(InkSurfaceWindow, ASecondFingerDiscardsTheStrokeAndZooms) {
    QTest::touchEvent(&window, device).press(0, onWindow({400, 600}));
    frame();
    QTest::touchEvent(&window, device).move(0, onWindow({500, 600}));
    frame();
    ASSERT_TRUE(document.current().has_value());
    EXPECT_EQ(document.current()->samples, 2);
    // Finger 0 is repeated at its old place so that both fingers are in the same event.
    QTest::touchEvent(&window, device).move(0, onWindow({500, 600})).press(1, onWindow({1200, 600}));
    frame();
    EXPECT_FALSE(document.current().has_value()) << "a pinch discards the stroke";
    // Spread the fingers: the sheet grows.
    QTest::touchEvent(&window, device).move(0, QPoint(100, 300)).move(1, QPoint(700, 300));
    frame();
    QTest::touchEvent(&window, device).release(0, QPoint(100, 300)).release(1, QPoint(700, 300));
    test::drainEvents();
    // The fingers go from 350 to 600 pixels apart. The exact scale depends on when the pinch is
    // recognised, so the test asks for growth within four times the fit, 4 * 0.5 = 2.
    EXPECT_GT(viewport->zoomScale(), 0.5);
    EXPECT_LE(viewport->zoomScale(), 2.0);
    EXPECT_TRUE(document.strokes().empty());
    // One finger draws again afterwards.
    QTest::touchEvent(&window, device).press(2, onWindow({800, 600}));
    // Pressing and lifting without a move still gives a stroke, a single dot, which shows that the
    // pinch no longer bars drawing.
    QTest::touchEvent(&window, device).release(2, onWindow({800, 600}));
    EXPECT_EQ(document.strokes().size(), 1u);
    // A fit request brings back the fitted scale.
    viewport->setFit(1);
    EXPECT_DOUBLE_EQ(viewport->zoomScale(), 0.5);
}

TEST_F(InkSurfaceWindow, OneFingerOnTheMarginNeitherDrawsNorScrolls) {
    window.resize(1000, 600);
    viewport->setSize(QSizeF(1000, 600));
    test::drainEvents();
    // The sheet is 800 pixels wide in a view of 1000, which leaves a margin of 100 on each side.
    // The touch below goes from x = 50 to 90 and so never reaches the paper.
    ASSERT_DOUBLE_EQ(surface->x(), 100);
    QTest::touchEvent(&window, device).press(0, QPoint(50, 300));
    QTest::touchEvent(&window, device).move(0, QPoint(90, 350));
    QTest::touchEvent(&window, device).release(0, QPoint(90, 350));
    EXPECT_TRUE(document.strokes().empty());
    // A pan would have shifted the sheet by the finger's 40 across and 50 down.
    EXPECT_DOUBLE_EQ(surface->x(), 100);
    EXPECT_DOUBLE_EQ(surface->y(), 0);
}

TEST_F(InkSurfaceWindow, ASizeChangeFitsAgain) {
    viewport->setSize(QSizeF(400, 300));
    // Checked without draining events, so the new fit, 400 / 1600 = 0.25, must be in place when
    // setSize returns.
    EXPECT_DOUBLE_EQ(viewport->zoomScale(), 0.25);
    viewport->setSize(QSizeF(1600, 1200));
    EXPECT_DOUBLE_EQ(viewport->zoomScale(), 1);
}

}  // namespace
}  // namespace qel::testing
