// The ink document's rules: the smoothed path, the sample filter, the
// stroke and point limits, undo and redo, and the exported pixels.
#include "QELChatUI/Drawing/ChatInkDocument.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// The tolerance of 1e-9 absorbs rounding in the two-thirds arithmetic of the curve controls while
// still catching a wrong formula. Both checks run even if the first fails, and `what` tells which
// point was off.
void expectPoint(QPointF actual, QPointF expected, const std::string& what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
}

// One finished stroke through `points`.
void stroke(ChatInkDocument& doc, const std::vector<QPointF>& points) {
    // `points` must hold at least one entry, since front() on an empty vector is undefined. A
    // single point makes no append at all and leaves a dot.
    doc.begin(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) doc.append(points[i]);
    doc.end();
}

// A stroke of `samples` accepted samples along a zigzag that stays on the sheet.
void longStroke(ChatInkDocument& doc, int samples) {
    doc.begin(QPointF(0, 0));
    // x grows by one unit per sample, just enough to pass the sample filter. At i = 1000 it falls
    // back from 999 to 0 while y goes from 10 to 20, so that step is taken too. The count asked
    // for is therefore the count stored, which the budget tests rely on.
    for (int i = 1; i < samples; ++i) doc.append(QPointF(i % 1000, (i / 1000) % 2 == 0 ? 10 : 20));
    doc.end();
}

TEST(InkDocument, PenTablesAndStart) {
    const auto& colors = ChatInkDocument::colors();
    const std::vector<QColor> expected{QColor(36, 48, 67), QColor(40, 94, 202), QColor(0, 124, 112),
                                       QColor(188, 82, 28), QColor(183, 53, 112)};
    // The loop below indexes both tables with the same i, so a different size has to stop the test
    // here.
    ASSERT_EQ(colors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(colors[i].rgba(), expected[i].rgba()) << i;
        EXPECT_EQ(colors[i].alpha(), 255) << i;
    }
    EXPECT_EQ(ChatInkDocument::widths(), (std::array<qreal, 3>{7, 16, 34}));
    EXPECT_EQ(ChatInkDocument::size(), QSizeF(1600, 1200));
    ChatInkDocument doc;
    EXPECT_EQ(doc.color(), 0);
    EXPECT_EQ(doc.width(), 1);
    EXPECT_EQ(doc.revision(), 0u);
    EXPECT_FALSE(doc.full());
    // Indices outside the tables are not taken.
    doc.setColor(5);
    // With five colours, 5 is the first index past the end, and -1 lies just before the widths.
    // Clamping would give colour 4 and width 0, so the defaults still standing below show that a
    // bad index is ignored.
    doc.setWidth(-1);
    EXPECT_EQ(doc.color(), 0);
    EXPECT_EQ(doc.width(), 1);
}

TEST(InkDocument, PathRunsThroughTheMidpointsAndEndsOnTheLastSample) {
    ChatInkDocument doc;
    doc.setColor(3);
    doc.setWidth(2);
    // Four samples give three midpoints: (10,10) and (20,10) meet at (15,10), then come (25,15)
    // and (35,20). The diagonal step in the middle makes x and y differ, so swapped axes would
    // show.
    stroke(doc, {{10, 10}, {20, 10}, {30, 20}, {40, 20}});
    ASSERT_EQ(doc.strokes().size(), 1u);
    const ChatInkStroke& s = doc.strokes().front();
    EXPECT_EQ(s.samples, 4);
    EXPECT_EQ(s.ink, ChatInkDocument::colors()[3]);
    EXPECT_EQ(s.width, 34);
    // The stroke keeps its raw first and last samples as start and end, not the midpoints the
    // curves pass through.
    expectPoint(s.start, {10, 10}, "start");
    expectPoint(s.end, {40, 20}, "end");
    const QPainterPath& path = *s.path;
    // Move, three curves (each one element and two data elements), a line.
    ASSERT_EQ(path.elementCount(), 1 + 3 * 3 + 1);
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    expectPoint(path.elementAt(0), {10, 10}, "move");
    const std::vector<QPointF> midpoints{{15, 10}, {25, 15}, {35, 20}};
    // Each curve bends towards the sample between two midpoints. The first one's control is its
    // own starting point, so that piece is a straight run from (10,10) to (15,10).
    const std::vector<QPointF> controls{{10, 10}, {20, 10}, {30, 20}};
    QPointF from(10, 10);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Element 0 is the move, so the curves start at 1, 4 and 7, and the closing line is
        // element 10.
        const int at = 1 + 3 * k;
        // QPainterPath marks just the first of a curve's three elements as CurveTo; the next two
        // are data elements and carry the second control and the end point.
        EXPECT_TRUE(path.elementAt(at).isCurveTo());
        // A quadratic with control c from p to q is the cubic with controls
        // p + 2/3 (c − p) and q + 2/3 (c − q).
        const QPointF c = controls[static_cast<std::size_t>(k)];
        const QPointF q = midpoints[static_cast<std::size_t>(k)];
        // For k = 1 the curve leaves (15,10) with control (20,10) and ends at (25,15). The cubic
        // controls are then about (18.33,10) and (21.67,11.67).
        expectPoint(path.elementAt(at), from + (c - from) * 2.0 / 3.0, "first control");
        expectPoint(path.elementAt(at + 1), q + (c - q) * 2.0 / 3.0, "second control");
        expectPoint(path.elementAt(at + 2), q, "midpoint");
        from = q;
    }
    // The curves stop at the midpoint (35,20). Without this line the ink would end half a step
    // short of where the finger lifted.
    EXPECT_TRUE(path.elementAt(10).isLineTo());
    expectPoint(path.elementAt(10), {40, 20}, "last sample");
    expectPoint(path.currentPosition(), {40, 20}, "ends on the last sample");
}

// The filter looks at each axis by itself and not at the distance. A step of (0.5, 0.9) is about
// 1.03 units long and is still dropped, while a full unit on a single axis is enough.
TEST(InkDocument, SamplesCloserThanOneUnitOnBothAxesAreDropped) {
    struct Case {
        const char* name;
        QPointF next;
        bool taken;
    };
    const Case cases[] = {
        {"same point", {100, 100}, false},
        {"under a unit on both", {100.5, 100.9}, false},
        {"under a unit backwards", {99.2, 99.01}, false},
        {"a unit right", {101, 100}, true},
        {"a unit up", {100, 99}, true},
        {"far on one axis only", {100.2, 140}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own document, so every sample is measured from (100,100) and not from
        // one an earlier case added.
        ChatInkDocument doc;
        doc.begin(QPointF(100, 100));
        const std::uint64_t before = doc.revision();
        const int elements = doc.current()->path->elementCount();
        doc.append(c.next);
        EXPECT_EQ(doc.current()->samples, c.taken ? 2 : 1);
        // A dropped sample leaves the revision alone, so code that compares revisions sees no
        // change when the finger barely moves.
        EXPECT_EQ(doc.revision(), before + (c.taken ? 1 : 0));
        // An accepted sample adds one curve, which is three path elements. The closing line is not
        // part of this growth; it joins when the stroke ends.
        EXPECT_EQ(doc.current()->path->elementCount(), elements + (c.taken ? 3 : 0));
        expectPoint(doc.current()->end, c.taken ? c.next : QPointF(100, 100), "end");
    }
}

TEST(InkDocument, BeginWhileDrawingAndAppendWithoutAStrokeChangeNothing) {
    ChatInkDocument doc;
    doc.append(QPointF(5, 5));
    doc.end();
    EXPECT_EQ(doc.revision(), 0u);
    EXPECT_TRUE(doc.strokes().empty());
    doc.begin(QPointF(10, 10));
    doc.append(QPointF(30, 30));
    const std::uint64_t before = doc.revision();
    // A second begin neither restarts the stroke nor finishes it: the start stays at (10,10) and
    // both samples survive.
    doc.begin(QPointF(500, 500));
    EXPECT_EQ(doc.revision(), before);
    expectPoint(doc.current()->start, {10, 10}, "first stroke kept");
    EXPECT_EQ(doc.current()->samples, 2);
    // The pen is taken when the stroke begins.
    doc.setColor(4);
    doc.end();
    // Colour 0 was the pen at begin, so switching to 4 halfway affects later strokes and not this
    // one.
    EXPECT_EQ(doc.strokes().back().ink, ChatInkDocument::colors()[0]);
    EXPECT_EQ(doc.pointCount(), 2);
}

TEST(InkDocument, SevenHundredStrokesFillTheSheetUntilAnUndo) {
    ChatInkDocument doc;
    // Two points per stroke make 1,400 in all, far below the point budget, so the stroke limit
    // alone can refuse the next touch.
    for (int i = 0; i < 700; ++i) stroke(doc, {{double(i % 1600), 10}, {double(i % 1600), 40}});
    ASSERT_EQ(doc.strokes().size(), 700u);
    const std::uint64_t before = doc.revision();
    doc.begin(QPointF(800, 600));
    // Reaching 700 strokes does not raise the flag; the refused begin does. That refusal also
    // starts no stroke and leaves the revision as it was.
    EXPECT_TRUE(doc.full());
    EXPECT_FALSE(doc.current().has_value());
    EXPECT_EQ(doc.revision(), before);
    // One undo clears it and the next touch draws.
    doc.undo();
    EXPECT_FALSE(doc.full());
    doc.begin(QPointF(800, 600));
    ASSERT_TRUE(doc.current().has_value());
    doc.append(QPointF(820, 600));
    doc.end();
    EXPECT_EQ(doc.strokes().size(), 700u);
    // The undo made room for exactly one stroke. Finishing a new one brings the count back to 700
    // and drops the undone stroke, so a redo cannot push the sheet past its limit.
    EXPECT_TRUE(doc.undone().empty());
    doc.begin(QPointF(800, 600));
    EXPECT_TRUE(doc.full());
}

TEST(InkDocument, RedoNeverClearsFull) {
    ChatInkDocument doc;
    for (int i = 0; i < 700; ++i) stroke(doc, {{10, 10}});
    doc.begin(QPointF(1, 1));
    ASSERT_TRUE(doc.full());
    // Nothing has been undone yet, so this redo has no stroke to restore and must leave the flag
    // standing.
    doc.redo();
    EXPECT_TRUE(doc.full());
    doc.undo();
    doc.redo();
    // The undo cleared the flag, and the redo brought the sheet back to 700 strokes without
    // raising it. The flag records a refused touch, not the count itself.
    EXPECT_FALSE(doc.full());
    EXPECT_EQ(doc.strokes().size(), 700u);
    doc.begin(QPointF(1, 1));
    EXPECT_TRUE(doc.full());
}

TEST(InkDocument, PointBudget) {
    {
        SCOPED_TRACE("79,999 used: a stroke begins and keeps only its first point");
        ChatInkDocument doc;
        longStroke(doc, 79'999);
        ASSERT_EQ(doc.pointCount(), 79'999);
        doc.begin(QPointF(500, 500));
        ASSERT_TRUE(doc.current().has_value());
        // The begin used the last free point, 79,999 + 1 = 80,000. This sample is dropped for the
        // budget and not by the distance filter, as it lies 100 units away on both axes.
        doc.append(QPointF(600, 600));
        EXPECT_EQ(doc.current()->samples, 1);
        doc.end();
        EXPECT_EQ(doc.pointCount(), 80'000);
        EXPECT_EQ(doc.strokes().back().samples, 1);
        doc.begin(QPointF(700, 700));
        // There are just two strokes here, so the point budget raises the same flag as the stroke
        // limit.
        EXPECT_TRUE(doc.full());
        EXPECT_FALSE(doc.current().has_value());
    }
    {
        SCOPED_TRACE("a stroke stops taking points at the budget and still finishes");
        ChatInkDocument doc;
        longStroke(doc, 79'990);
        doc.begin(QPointF(0, 100));
        // Ten points are left. The begin takes one and i = 1 to 9 take the other nine, so the last
        // accepted x is 9 * 2 = 18 and the remaining 41 samples are dropped.
        for (int i = 1; i <= 50; ++i) doc.append(QPointF(i * 2, 100));
        EXPECT_EQ(doc.current()->samples, 10);
        doc.end();
        EXPECT_EQ(doc.pointCount(), 80'000);
        expectPoint(doc.strokes().back().end, {18, 100}, "last accepted sample");
        // Running out in the middle of a stroke does not raise the flag; that waits for a begin
        // that is refused.
        EXPECT_FALSE(doc.full());
    }
}

TEST(InkDocument, UndoAndRedo) {
    ChatInkDocument doc;
    doc.undo();
    doc.redo();
    // Undo and redo with nothing to act on do not count as changes.
    EXPECT_EQ(doc.revision(), 0u);
    stroke(doc, {{10, 10}, {20, 20}});
    stroke(doc, {{30, 30}, {40, 40}, {50, 50}});
    EXPECT_EQ(doc.pointCount(), 5);
    doc.undo();
    EXPECT_EQ(doc.strokes().size(), 1u);
    EXPECT_EQ(doc.undone().size(), 1u);
    EXPECT_EQ(doc.pointCount(), 2);
    doc.undo();
    EXPECT_EQ(doc.pointCount(), 0);
    doc.redo();
    ASSERT_EQ(doc.strokes().size(), 1u);
    // Undone strokes form a stack. The three-point stroke was undone first, so the two-point
    // stroke on top returns first.
    expectPoint(doc.strokes().front().start, {10, 10}, "the first undone comes back last");
    EXPECT_EQ(doc.pointCount(), 2);
    // Undo and redo leave the stroke in progress alone.
    doc.begin(QPointF(100, 100));
    doc.append(QPointF(110, 100));
    doc.undo();
    ASSERT_TRUE(doc.current().has_value());
    EXPECT_EQ(doc.current()->samples, 2);
    doc.redo();
    EXPECT_EQ(doc.strokes().size(), 1u);
    doc.redo();
    // Both strokes come back while another is being drawn, so beginning a stroke does not yet
    // clear the undone list.
    EXPECT_EQ(doc.strokes().size(), 2u);
    doc.undo();
    // A new stroke drops what was undone for good.
    doc.end();
    // The list is emptied when the stroke ends. One finished stroke was left after the last undo,
    // and this one makes two.
    EXPECT_TRUE(doc.undone().empty());
    const std::uint64_t before = doc.revision();
    doc.redo();
    EXPECT_EQ(doc.revision(), before);
    EXPECT_EQ(doc.strokes().size(), 2u);
}

TEST(InkDocument, DiscardDropsTheStrokeInProgress) {
    ChatInkDocument doc;
    stroke(doc, {{10, 10}, {20, 20}});
    doc.begin(QPointF(100, 100));
    doc.append(QPointF(200, 200));
    const std::uint64_t before = doc.revision();
    doc.discard();
    EXPECT_FALSE(doc.current().has_value());
    // Dropping a stroke changes what is shown and so counts as one revision. The second discard
    // below finds no stroke and adds none.
    EXPECT_EQ(doc.revision(), before + 1);
    EXPECT_EQ(doc.strokes().size(), 1u);
    EXPECT_EQ(doc.pointCount(), 2);
    doc.discard();
    EXPECT_EQ(doc.revision(), before + 1);
}

// Alpha is ignored here, so the empty export checks for the missing alpha channel separately.
bool white(QRgb pixel) { return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255; }

TEST(InkDocument, EmptyExportIsAWhiteSheet) {
    ChatInkDocument doc;
    const QImage image = doc.raster();
    ASSERT_EQ(image.size(), QSize(1600, 1200));
    EXPECT_FALSE(image.hasAlphaChannel());
    // Every seventh pixel each way still makes about 39,000 probes. ASSERT stops at the first bad
    // one and avoids a flood of failures.
    for (int y = 0; y < 1200; y += 7) {
        for (int x = 0; x < 1600; x += 7) ASSERT_TRUE(white(image.pixel(x, y))) << x << "," << y;
    }
}

TEST(InkDocument, PicturesAreFittedAndCentred) {
    struct Case {
        const char* name;
        QSize picture;
        QRect covered;  // where the picture lands on the sheet
    };
    // The scale is the smaller of the two ratios. For 1000 by 1000 that is min(1.6, 1.2) = 1.2,
    // giving 1200 by 1200 with (1600 - 1200) / 2 = 200 on each side. For 2000 by 500 it is 0.8,
    // giving 1600 by 400 with 400 above and below.
    const Case cases[] = {
        {"square: enlarged, bands left and right", {1000, 1000}, {200, 0, 1200, 1200}},
        {"wide: bands above and below", {2000, 500}, {0, 400, 1600, 400}},
        {"exactly the sheet", {1600, 1200}, {0, 0, 1600, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(QColor(200, 30, 30));
        ChatInkDocument doc(picture);
        const QImage image = doc.raster();
        ASSERT_EQ(image.size(), QSize(1600, 1200));
        // Away from the edges by two pixels, either picture or white.
        for (int y = 1; y < 1200; y += 13) {
            for (int x = 1; x < 1600; x += 13) {
                // Pixels between the inner and outer rectangles are left unchecked, because
                // scaling may blend picture and paper there.
                const QRect inner = c.covered.adjusted(2, 2, -2, -2);
                const QRect outer = c.covered.adjusted(-2, -2, 2, 2);
                const QRgb pixel = image.pixel(x, y);
                if (inner.contains(x, y)) {
                    ASSERT_EQ(QColor(pixel), QColor(200, 30, 30)) << x << "," << y;
                } else if (!outer.contains(x, y)) {
                    ASSERT_TRUE(white(pixel)) << x << "," << y;
                }
            }
        }
    }
}

TEST(InkDocument, ExportShowsAKnownStrokeAndADot) {
    ChatInkDocument doc;
    doc.setColor(2);
    doc.setWidth(2);  // 34 units
    stroke(doc, {{400, 300}, {800, 300}, {1200, 300}});
    doc.setColor(1);
    doc.setWidth(1);  // 16 units
    stroke(doc, {{800, 900}});
    // The stroke in progress is exported too.
    doc.setColor(4);
    doc.setWidth(0);  // 7 units
    doc.begin(QPointF(100, 1100));
    doc.append(QPointF(300, 1100));
    const QImage image = doc.raster();
    ASSERT_EQ(image.size(), QSize(1600, 1200));
    struct Probe {
        const char* name;
        QPoint at;
        QColor expected;
    };
    const QColor sea(0, 124, 112), cobalt(40, 94, 202), crimson(183, 53, 112), paper(255, 255, 255);
    // Half the width reaches to either side: 17 units take the first stroke down to y = 317 and
    // its cap to x = 1217, and 8 units take the dot to x = 808. Every probe stays at least three
    // units from an edge, clear of the smoothed pixels.
    const Probe probes[] = {
        {"stroke middle", {800, 300}, sea},
        {"stroke near its edge", {800, 314}, sea},
        {"beside the stroke", {800, 322}, paper},
        {"round cap past the end", {1212, 300}, sea},
        {"beyond the cap", {1222, 300}, paper},
        {"dot centre", {800, 900}, cobalt},
        {"dot inside", {805, 900}, cobalt},
        {"beside the dot", {811, 900}, paper},
        {"stroke in progress", {200, 1100}, crimson},
        {"elsewhere", {100, 100}, paper},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(QColor(image.pixel(p.at)), p.expected) << p.name;
    }
}

TEST(InkDocument, DrawScalesToTheTargetsUnits) {
    // Half scale: the stroke at sheet (800, 300) lands at (400, 150).
    ChatInkDocument doc;
    doc.setWidth(2);
    stroke(doc, {{400, 300}, {1200, 300}});
    // The image is never filled, so its pixels start out undefined. The white probe below passes
    // because draw paints the paper as well as the ink.
    QImage half(800, 600, QImage::Format_RGB32);
    QPainter painter(&half);
    painter.scale(0.5, 0.5);
    doc.draw(painter);
    painter.end();
    EXPECT_EQ(QColor(half.pixel(400, 150)), ChatInkDocument::colors()[0]);
    // At half scale the 34-unit stroke is 17 pixels high and covers y from 141.5 to 158.5, so 170
    // lies on bare paper.
    EXPECT_TRUE(white(half.pixel(400, 170)));
}

}  // namespace
}  // namespace qel::testing
