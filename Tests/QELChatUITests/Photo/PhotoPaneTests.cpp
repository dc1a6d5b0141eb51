// The editing view's geometry: fitting the photo into the view, the maps
// between view and photo, crop frame drags, label gestures and the tool
// sections' change test.
#include "QELChatUI/Photo/ChatPhotoPane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// Checks the editing view's geometry without drawing anything. ChatPhotoPane::make fits the shown
// part of a photo into a room, and the resulting pane converts between three systems: view points,
// shown pixels after the turn, and photo pixels before it. Crop drags and label gestures build on
// that: both take touches in one system and apply their limits in another, so many tests use a
// pane with a scale other than 1. ChatPhotoPull and ChatPhotoGrip keep the state from touch-down,
// and each later position is worked out from it. The last tests cover the tool sections.
void expectPoint(QPointF got, QPointF want, const std::string& what, double tolerance = 1e-9) {
    EXPECT_NEAR(got.x(), want.x(), tolerance) << what;
    EXPECT_NEAR(got.y(), want.y(), tolerance) << what;
}

// Compares the four numbers one by one, so that a failure names the side that is off, and allows
// for rounding, which an exact comparison of rectangles would not.
void expectRect(const QRectF& got, const QRectF& want, const std::string& what) {
    EXPECT_NEAR(got.x(), want.x(), 1e-9) << what;
    EXPECT_NEAR(got.y(), want.y(), 1e-9) << what;
    EXPECT_NEAR(got.width(), want.width(), 1e-9) << what;
    EXPECT_NEAR(got.height(), want.height(), 1e-9) << what;
}

// A state with nothing but a turn: no crop, no labels and no colour change.
ChatPhotoState turned(int quarters, bool mirrored = false) {
    ChatPhotoState state;
    state.turn = ChatPhotoTurn{quarters, mirrored};
    return state;
}

// A pane of one view point per photo pixel: the 1000 × 800 photo filling a
// room of the same size.
ChatPhotoPane unitPane() {
    // Scale 1 and origin (0, 0) make view, shown and photo coordinates the same, so tests on this
    // pane can write all points in one system.
    const auto pane = ChatPhotoPane::make(ChatPhotoState{}, QSizeF(1000, 800), false, QRectF(0, 0, 1000, 800));
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one. The fallback below keeps the caller running after a failure.
    EXPECT_TRUE(pane.has_value());
    return pane.value_or(ChatPhotoPane{});
}

TEST(PhotoPane, FitsThePhotoWholeAndCentred) {
    struct Case {
        const char* name;
        ChatPhotoState state;
        QSizeF photo;
        bool whole;
        QRectF room;
        QRectF shown;
        double scale;
        QPointF origin;
    };
    ChatPhotoState cropped;
    // Across, 10.5 to 110.5 becomes 10 to 111, which is 101 pixels. Down, 20.2 to 70.2 becomes 20
    // to 71, which is 51.
    cropped.crop = QRectF(10.5, 20.2, 100, 50);  // widened outwards to whole pixels
    // The scale is the smaller of the two ratios of room to shown part, and the spare room is
    // split evenly. In the first case that is the smaller of 400 / 4000 and 600 / 3000, so 0.1;
    // the photo is then 300 high and starts at (600 − 300) / 2 = 150. With a quarter turn the
    // sides are swapped before fitting.
    const Case cases[] = {
        {"landscape in a portrait room", {}, {4000, 3000}, false, {0, 0, 400, 600}, {0, 0, 4000, 3000}, 0.1, {0, 150}},
        {"turned a quarter", turned(1), {4000, 3000}, false, {0, 0, 400, 600}, {0, 0, 3000, 4000}, 400.0 / 3000,
         {0, 300 - 4000 * (400.0 / 3000) / 2}},
        {"room away from the origin", {}, {4000, 3000}, false, {18, 18, 800, 300}, {0, 0, 4000, 3000}, 0.1,
         {18 + 400 - 200, 18}},
        {"crop as whole pixels", cropped, {4000, 3000}, false, {0, 0, 202, 102}, {10, 20, 101, 51}, 2, {0, 0}},
        {"whole ignores the crop", cropped, {4000, 3000}, true, {0, 0, 400, 600}, {0, 0, 4000, 3000}, 0.1, {0, 150}},
        {"cropped and turned", [&] {
             ChatPhotoState s = cropped;
             s.turn = ChatPhotoTurn{1, false};
             return s;
         }(),
         {4000, 3000}, false, {0, 0, 51, 101}, {3000 - 20 - 51, 10, 51, 101}, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pane = ChatPhotoPane::make(c.state, c.photo, c.whole, c.room);
        // The pane is dereferenced right after this, so the test has to stop if there is none.
        ASSERT_TRUE(pane.has_value());
        expectRect(pane->shown, c.shown, "shown");
        EXPECT_NEAR(pane->scale, c.scale, 1e-12);
        expectPoint(pane->origin, c.origin, "origin");
        EXPECT_EQ(pane->turn, c.state.turn);
        // The shown part lands exactly on the fitted rectangle.
        const QRectF inView = pane->drawing().mapRect(pane->shown);
        // Independent of the expected numbers above, the drawing transform must place the shown
        // part in the middle of the room.
        EXPECT_NEAR(inView.center().x(), c.room.center().x(), 1e-9);
        EXPECT_NEAR(inView.center().y(), c.room.center().y(), 1e-9);
        // Fitting may leave room free but must not go past it in either direction.
        EXPECT_TRUE(inView.width() <= c.room.width() + 1e-9 && inView.height() <= c.room.height() + 1e-9);
    }
}

TEST(PhotoPane, GivesNoPaneForAnEmptyPhotoOrRoom) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QSizeF photo;
        QRectF room;
    };
    // Each case spoils one value and leaves the rest usable. The NaN cases need a check of their
    // own kind: every ordered comparison with NaN is false, so a test for "zero or less" alone
    // lets it pass.
    const Case cases[] = {
        {"zero room width", {4000, 3000}, {0, 0, 0, 600}},
        {"zero room height", {4000, 3000}, {0, 0, 400, 0}},
        {"negative room", {4000, 3000}, {0, 0, -400, 600}},
        {"null room", {4000, 3000}, QRectF()},
        {"infinite room", {4000, 3000}, {0, 0, inf, 600}},
        {"room at infinity", {4000, 3000}, {-inf, 0, 400, 600}},
        {"room not a number", {4000, 3000}, {0, 0, nan, 600}},
        {"zero photo width", {0, 3000}, {0, 0, 400, 600}},
        {"zero photo height", {4000, 0}, {0, 0, 400, 600}},
        {"photo not a number", {nan, 3000}, {0, 0, 400, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is an empty optional, so callers have to check before they use a pane; there
        // is no pane with a zero or infinite scale.
        EXPECT_FALSE(ChatPhotoPane::make(ChatPhotoState{}, c.photo, false, c.room).has_value());
    }
}

TEST(PhotoPane, MapsViewPointsToThePhotoUnderEveryTurn) {
    const QSizeF photo(400, 300);
    ChatPhotoState state;
    // The crop spans 40 to 240 across and 30 to 130 down, so the point below lies inside it but
    // not at its middle. A point in the middle would hide a flipped axis.
    state.crop = QRectF(40, 30, 200, 100);
    const QPointF inPhoto(100, 50);
    for (int quarters = 0; quarters < 4; ++quarters) {
        for (bool mirrored : {false, true}) {
            SCOPED_TRACE(std::to_string(quarters) + (mirrored ? " mirrored" : ""));
            state.turn = ChatPhotoTurn{quarters, mirrored};
            // The room starts at (18, 18) and has a shape of its own, so a forgotten origin or a
            // wrong scale changes the result.
            const auto pane = ChatPhotoPane::make(state, photo, false, QRectF(18, 18, 300, 500));
            ASSERT_TRUE(pane.has_value());
            // The way there has two steps, photo to shown through the turn and shown to view
            // through the pane.
            const QPointF shown = state.turn.seen(inPhoto, photo);
            const QPointF view = pane->viewPoint(shown);
            // The matrix used for painting has to agree with the point map used for touches, or a
            // finger would miss what is drawn under it.
            expectPoint(pane->drawing().map(shown), view, "drawing transform");
            expectPoint(pane->shownPoint(view), shown, "shown point");
            // `source` undoes both steps at once, so it has to give back the point the trip began
            // with.
            expectPoint(pane->source(view), inPhoto, "photo point");
        }
    }
    // The crop's top-left corner unturned sits at the pane's origin.
    state.turn = ChatPhotoTurn{};
    // A room of exactly the crop's size gives scale 1, which leaves the crop's offset as the only
    // difference between view and photo.
    const auto pane = ChatPhotoPane::make(state, photo, false, QRectF(0, 0, 200, 100));
    ASSERT_TRUE(pane.has_value());
    expectPoint(pane->source(QPointF(0, 0)), QPointF(40, 30), "corner");
    // 40 + 200 = 240 and 30 + 100 = 130.
    expectPoint(pane->source(QPointF(200, 100)), QPointF(240, 130), "far corner");
}

TEST(PhotoPane, FindsTheNearestHandleWithinReach) {
    const QRectF rect(100, 100, 500, 400);  // handles at x 100, 350, 600 and y 100, 300, 500
    struct Case {
        const char* name;
        QPointF point;
        double reach;
        std::optional<ChatPhotoHandle> want;
    };
    // There are handles at the corners and the middles of the sides, none in the centre: (350,
    // 300) is 200 or more away from all of them. A distance equal to the reach still counts. In
    // the case with a reach of 250 the left handle is 10 away and the top left one 190, so the
    // nearer one must win over the earlier one. In the tie both are 125 away.
    const Case cases[] = {
        {"10 from the top left", {90, 100}, 24, ChatPhotoHandle::topLeft},
        {"inside near the bottom edge's middle", {355, 490}, 24, ChatPhotoHandle::bottom},
        {"exactly at reach counts", {600, 524}, 24, ChatPhotoHandle::bottomRight},
        {"just beyond reach", {600, 524.001}, 24, std::nullopt},
        {"in the middle, far from all", {350, 300}, 24, std::nullopt},
        {"nearest of two in reach", {100, 290}, 250, ChatPhotoHandle::left},
        // Equally near the top left (100, 100) and the top middle (350, 100):
        // the earlier handle wins.
        {"tie goes to the earlier", {225, 100}, 200, ChatPhotoHandle::topLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chatPhotoHandleAt(c.point, rect, c.reach), c.want);
    }
}

TEST(PhotoPane, StartsAFrameDragOnlyWhereTheTouchConcernsTheFrame) {
    // A pane of 0.5 view points per pixel, so view and shown distances differ.
    const auto pane = ChatPhotoPane::make(ChatPhotoState{}, QSizeF(1000, 800), false, QRectF(0, 0, 500, 400));
    ASSERT_TRUE(pane.has_value());
    // The frame is given in shown pixels, and the touches below in view points, which are half as
    // many.
    const ChatPhotoFrame frame{QSizeF(1000, 800), QRectF(100, 100, 500, 400)};  // view (50, 50, 250, 200)
    struct Case {
        const char* name;
        QPointF touch;  // view
        bool pull;
        std::optional<ChatPhotoHandle> handle;
    };
    // The reach is measured in view points, whatever the scale: 20 outside a handle still counts,
    // 25 does not. Measured in shown pixels, the touch at (30, 50) would be 40 away and be lost.
    // Inside the frame a touch away from every handle starts a pull without a handle, which moves
    // the whole frame; outside it starts nothing.
    const Case cases[] = {
        {"10 points from the top left, 30 from the others", {60, 50}, true, ChatPhotoHandle::topLeft},
        {"outside, 20 points from a handle", {30, 50}, true, ChatPhotoHandle::topLeft},
        {"inside, beyond reach of every handle", {150, 120}, true, std::nullopt},
        {"outside and far", {400, 350}, false, std::nullopt},
        {"outside, 25 points from the right edge's middle", {325, 150}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pull = ChatPhotoPull::at(c.touch, *pane, frame, 1.5);
        ASSERT_EQ(pull.has_value(), c.pull);
        // Where no pull is expected and none came, there is nothing more to compare.
        if (!pull) continue;
        EXPECT_EQ(pull->handle, c.handle);
        EXPECT_EQ(pull->start, frame);
        // With the origin at (0, 0) and a scale of 0.5, a view point becomes a shown point when
        // doubled.
        expectPoint(pull->from, c.touch * 2, "from, in shown coordinates");
        EXPECT_EQ(pull->ratio, std::optional<double>(1.5));
    }
}

TEST(PhotoPane, MovesTheWholeFrameInsideItsBounds) {
    const ChatPhotoFrame frame{QSizeF(1000, 800), QRectF(100, 100, 500, 400)};
    // The touch is at the frame's centre, 200 away from the nearest handle, so the pull takes the
    // frame as a whole.
    const auto pull = ChatPhotoPull::at(QPointF(350, 300), unitPane(), frame, std::nullopt);
    ASSERT_TRUE(pull.has_value());
    ASSERT_FALSE(pull->handle.has_value());
    struct Case {
        QPointF by;
        QRectF want;
    };
    // The frame keeps its 500 × 400 and stops at the edges: its left side can go no further than
    // 1000 − 500 = 500 and its top no further than 800 − 400 = 400. A step past the bounds shifts
    // it less and does not shrink it.
    const Case cases[] = {
        {{900, -900}, {500, 0, 500, 400}},
        {{-900, 900}, {0, 400, 500, 400}},
        {{30, -20}, {130, 80, 500, 400}},
        {{0, 0}, {100, 100, 500, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by.x());
        // `frame` takes the finger's present position, not the step, hence the addition of `from`.
        const ChatPhotoFrame got = pull->frame(pull->from + c.by);
        expectRect(got.rect, c.want, "rect");
        EXPECT_EQ(got.size, frame.size);
    }
}

TEST(PhotoPane, DragsAHandleFromTheFrameAsItWasAtTouchDown) {
    const ChatPhotoFrame frame{QSizeF(1000, 800), QRectF(100, 100, 500, 400)};
    // The touch is exactly on the bottom right corner, so the frame's corner and the finger move
    // by the same amount.
    const auto pull = ChatPhotoPull::at(QPointF(600, 500), unitPane(), frame, std::nullopt);
    ASSERT_TRUE(pull.has_value());
    ASSERT_EQ(pull->handle, std::optional<ChatPhotoHandle>(ChatPhotoHandle::bottomRight));
    // The opposite corner stays put: 650 − 100 = 550 and 530 − 100 = 430.
    expectRect(pull->frame(QPointF(650, 530)).rect, QRectF(100, 100, 550, 430), "free");
    // The pull still holds the frame from touch-down, so this result does not depend on the call
    // before. The corner stops at (1000, 800), which leaves 900 × 700.
    expectRect(pull->frame(QPointF(2000, 2000)).rect, QRectF(100, 100, 900, 700), "clamped to the bounds");

    // A held ratio is passed on to the frame's own drag.
    ChatPhotoPull square = *pull;
    square.ratio = 1;
    const QRectF got = square.frame(QPointF(650, 530)).rect;
    // Only the proportion is checked, since which side gives way is up to the frame and not to the
    // pull.
    EXPECT_NEAR(got.width() / got.height(), 1, 1e-9);
}

// Label gestures, on the unit pane unless a test says otherwise.
ChatPhotoLabel label(QPointF center) {
    // Scale and angle keep their defaults, 1 and 0, so the gesture tests can read the gesture's
    // effect straight from the label.
    ChatPhotoLabel l;
    l.id = 7;
    l.text = QStringLiteral("Привет");
    l.center = center;
    return l;
}

ChatPhotoGrip grip(const ChatPhotoLabel& l, std::vector<QPointF> start) {
    // The label being changed and the base it is worked out from begin as equal copies, with
    // nothing moved yet. The touches are in shown coordinates.
    return ChatPhotoGrip{l, false, l, std::move(start)};
}

TEST(PhotoPane, ASingleFingerMovesALabelOnlyPastTheSlop) {
    // Two pixels per view point: the slop of 8 view points is 16 pixels.
    const auto pane = ChatPhotoPane::make(ChatPhotoState{}, QSizeF(1000, 800), false, QRectF(0, 0, 500, 400));
    ASSERT_TRUE(pane.has_value());
    const ChatPhotoLabel start = label(QPointF(500, 400));
    // The finger starts on the label's centre, so after a move the centre should be exactly where
    // the finger is.
    ChatPhotoGrip g = grip(start, {QPointF(500, 400)});

    // 10 shown pixels are 5 view points, below the slop of 8, so the label must stay untouched.
    g.follow({QPointF(510, 400)}, *pane);  // 5 view points
    EXPECT_FALSE(g.moved);
    EXPECT_EQ(g.label, start);

    // A distance equal to the slop already counts. The slop is not subtracted from the movement,
    // so the label is not left trailing behind the finger.
    g.follow({QPointF(500, 416)}, *pane);  // 8 view points: the label jumps to the finger
    EXPECT_TRUE(g.moved);
    expectPoint(g.label.center, QPointF(500, 416), "past the slop");

    // This is only 1 view point from the start. Once `moved` is set the slop no longer applies,
    // otherwise the label would snap back when the finger returns.
    g.follow({QPointF(502, 400)}, *pane);  // once moving, small moves count
    EXPECT_TRUE(g.moved);
    expectPoint(g.label.center, QPointF(502, 400), "small move");
    // The base has to stay as it was, because every later position is worked out from it.
    EXPECT_EQ(g.base, start);
}

TEST(PhotoPane, TwoFingersMoveScaleAndTurnALabelAtOnce) {
    const ChatPhotoPane pane = unitPane();
    const ChatPhotoLabel start = label(QPointF(500, 400));

    // The fingers start 200 apart on a level line with their middle on the label's centre, (500,
    // 400).
    ChatPhotoGrip g = grip(start, {QPointF(400, 400), QPointF(600, 400)});
    // The span grows from 200 to 200·√2 and turns by 45° clockwise; the
    // middle moves by (10, 5).
    g.follow({QPointF(410, 305), QPointF(610, 505)}, pane);
    EXPECT_TRUE(g.moved);
    // The fingers are now 200 apart both across and down, so the distance is 200 · √2 and the
    // factor √2.
    EXPECT_NEAR(g.label.scale, std::sqrt(2.0), 1e-9);
    // With y growing downwards, a line from the upper left to the lower right finger has turned
    // clockwise, which is a positive angle.
    EXPECT_NEAR(g.label.angle, 45, 1e-9);
    expectPoint(g.label.center, QPointF(510, 405), "moved with the middle");

    // Always worked out from the start: going back gives the base again.
    g.follow({QPointF(400, 400), QPointF(600, 400)}, pane);
    // Were the steps added up instead, rounding errors and any clamping on the way would remain in
    // the label.
    EXPECT_NEAR(g.label.scale, 1, 1e-12);
    EXPECT_NEAR(g.label.angle, 0, 1e-12);
    expectPoint(g.label.center, start.center, "back at the start");

    // Two fingers at one spot only move the label.
    ChatPhotoGrip together = grip(start, {QPointF(300, 300), QPointF(300, 300)});
    // The starting distance is zero, so neither a ratio nor a direction can be formed from it. The
    // middle still moves by (20, 10), which takes the label from (500, 400) to (520, 410).
    together.follow({QPointF(320, 310), QPointF(320, 310)}, pane);
    EXPECT_TRUE(together.moved);
    EXPECT_EQ(together.label.scale, 1);
    EXPECT_EQ(together.label.angle, 0);
    expectPoint(together.label.center, QPointF(520, 410), "moved only");

    // A different number of touches than at the start does nothing.
    ChatPhotoGrip one = grip(start, {QPointF(500, 400)});
    // A second finger landing would shift the middle and make the label jump. The grip ignores
    // such touches, and also an empty list, so a new grip is needed when the number of fingers
    // changes.
    one.follow({QPointF(600, 400), QPointF(700, 400)}, pane);
    one.follow({}, pane);
    EXPECT_FALSE(one.moved);
    EXPECT_EQ(one.label, start);
}

TEST(PhotoPane, KeepsALabelCentreOnTheShownPart) {
    // Cropped and turned: the shown part is (3000 − 20 − 51, 10, 51, 101).
    ChatPhotoState state;
    // Whole pixels already, so the shown part is not widened.
    state.crop = QRectF(10, 20, 101, 51);
    state.turn = ChatPhotoTurn{1, false};
    const QSizeF photo(4000, 3000);
    // The room has the size of the shown part, 51 × 101, so the scale is 1 and the slop is 8
    // pixels.
    const auto pane = ChatPhotoPane::make(state, photo, false, QRectF(0, 0, 51, 101));
    ASSERT_TRUE(pane.has_value());
    const ChatPhotoLabel start = label(QPointF(60, 40));
    // The centre (60, 40) is seen at (3000 − 40, 60) = (2960, 60), inside the shown part, which
    // spans 2929 to 2980 across and 10 to 111 down.
    const QPointF shownStart = state.turn.seen(start.center, photo);

    struct Case {
        const char* name;
        QPointF by;  // shown coordinates
        QPointF want;
    };
    // The limit applies to the centre only and to each axis separately: past the right edge x
    // stops at 2980 while y stays at 60. Every step is longer than the slop, so the label really
    // moves.
    const Case cases[] = {
        {"inside", {5, -10}, shownStart + QPointF(5, -10)},
        {"past the right edge", {500, 0}, {pane->shown.right(), shownStart.y()}},
        {"past the top left", {-500, -500}, pane->shown.topLeft()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatPhotoGrip g = grip(start, {shownStart});
        g.follow({shownStart + c.by}, *pane);
        ASSERT_TRUE(g.moved);
        // The stored centre is in photo pixels, so it is turned again before comparing it with
        // limits given in shown pixels.
        expectPoint(state.turn.seen(g.label.center, photo), c.want, "shown centre", 1e-6);
    }
}

TEST(PhotoPane, TellsWhichSectionsHoldChanges) {
    const ChatPhotoState unedited;
    ChatPhotoState mirrored;
    // Turning and mirroring belong to the crop section, so this state has to mark it although
    // there is no crop rectangle.
    mirrored.turn = ChatPhotoTurn{0, true};
    ChatPhotoState croppedOnly;
    croppedOnly.crop = QRectF(0, 0, 10, 10);
    ChatPhotoState filtered;
    filtered.color.filter = ChatPhotoFilter::sepia;
    ChatPhotoState brighter;
    // A single level away from its default is enough; no filter has to be chosen.
    brighter.color.brightness = 1;
    ChatPhotoState labelled;
    labelled.labels = {label(QPointF(1, 1))};
    ChatPhotoState inked;
    inked.strokes = {ChatPhotoStroke{ChatPhotoInk::sea, 1, false, {QPointF(1, 1)}}};
    // Copied from the mirrored state, so the crop section is marked here by the mirroring and not
    // by a rectangle.
    ChatPhotoState everything = mirrored;
    everything.color = filtered.color;
    everything.labels = labelled.labels;
    everything.strokes = inked.strokes;

    struct Case {
        const char* name;
        // A reference and not a copy, which is fine because the states above outlive the array.
        const ChatPhotoState& state;
        bool crop, color, label, ink;
    };
    const Case cases[] = {
        {"unedited", unedited, false, false, false, false},
        {"mirrored without crop", mirrored, true, false, false, false},
        {"crop only", croppedOnly, true, false, false, false},
        {"filter only", filtered, false, true, false, false},
        {"a level only", brighter, false, true, false, false},
        {"a label", labelled, false, false, true, false},
        {"a stroke", inked, false, false, false, true},
        {"everything", everything, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every state is asked about all four sections, so a change that also marks a section it
        // does not belong to fails as well.
        EXPECT_EQ(ChatPhotoSection(ChatPhotoSection::crop).changed(c.state), c.crop);
        EXPECT_EQ(ChatPhotoSection(ChatPhotoSection::color).changed(c.state), c.color);
        EXPECT_EQ(ChatPhotoSection(ChatPhotoSection::label).changed(c.state), c.label);
        EXPECT_EQ(ChatPhotoSection(ChatPhotoSection::ink).changed(c.state), c.ink);
    }
}

TEST(PhotoPane, ListsTheSectionsInTabOrderWithTheirTitles) {
    const char* titles[] = {"Обрезать", "Цвет", "Надпись", "Рисовать"};
    // The loop below indexes up to 3, so a shorter list has to stop the test here.
    ASSERT_EQ(ChatPhotoSection::all().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const ChatPhotoSection section = ChatPhotoSection::all()[i];
        // The number of a section equals its place in the list, so reordering the list means
        // renumbering the sections too.
        EXPECT_EQ(static_cast<std::size_t>(section.value()), i);
        EXPECT_EQ(section.raw(), QString::fromUtf8(titles[i]));
        // The title also serves as the raw value, so a changed title changes what `fromRaw`
        // accepts.
        EXPECT_EQ(ChatPhotoSection::fromRaw(section.raw()), section);
    }
    // The lookup is case-sensitive: the first title with a small letter finds nothing.
    EXPECT_FALSE(ChatPhotoSection::fromRaw(QStringLiteral("обрезать")).has_value());
}

}  // namespace
}  // namespace qel::testing
