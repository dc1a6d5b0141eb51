// How one shared stroke is painted: its colour (white for the eraser), the
// dot at the first sample, runs of equal line width, the corner cutting of
// committed strokes, and the pixels it leaves on a white sheet.

#include "QELChatUI/Canvas/SharedInkShape.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

using Sample = SharedInkShape::Sample;

TEST(SharedInkShape, ColourDotAndRuns) {
    const std::vector<ClassicCanvasPoint> points{{100, 100, 28}, {200, 100, 28}, {300, 100, 64}, {400, 100, 64}};
    const SharedInkShape shape(points, 0xBC521C, false, false);
    EXPECT_EQ(shape.color, QColor(0xBC, 0x52, 0x1C));
    // The dot: diameter w / 4 around the first sample.
    EXPECT_EQ(shape.dot.boundingRect(), QRectF(100 - 3.5, 100 - 3.5, 7, 7));
    // Widths (a + b) / 8: 7, then 11.5 (28 → 64), then 16.
    ASSERT_EQ(shape.segments.size(), 3u);
    EXPECT_DOUBLE_EQ(shape.segments[0].width, 7.0);
    EXPECT_DOUBLE_EQ(shape.segments[1].width, 11.5);
    EXPECT_DOUBLE_EQ(shape.segments[2].width, 16.0);
    // Each run starts where the previous one ended.
    EXPECT_EQ(shape.segments[1].path.elementAt(0).x, 200);
    EXPECT_EQ(shape.segments[2].path.elementAt(0).x, 300);
    // The eraser keeps its pen colour value but paints white.
    EXPECT_EQ(SharedInkShape(points, 0xBC521C, true, false).color, QColor(Qt::white));
    // A single point: only the dot; nothing at all without points.
    const SharedInkShape tap({{10, 10, 136}}, 0x243043, false, true);
    EXPECT_TRUE(tap.segments.empty());
    EXPECT_EQ(tap.dot.boundingRect(), QRectF(10 - 17, 10 - 17, 34, 34));
    const SharedInkShape none({}, 0x243043, false, true);
    EXPECT_TRUE(none.dot.isEmpty());
    EXPECT_TRUE(none.segments.empty());
}

TEST(SharedInkShape, CornerCuttingTwice) {
    // Two samples or fewer stay as they are.
    const std::vector<Sample> two{{0, 0, 28}, {100, 0, 28}};
    EXPECT_EQ(SharedInkShape::smoothed(two), two);
    // Three samples: 2n per pass, 12 after two; the ends stay.
    const std::vector<Sample> three{{0, 0, 16}, {100, 0, 32}, {100, 100, 16}};
    const auto once = SharedInkShape::smoothed({three[0], three[1]});
    EXPECT_EQ(once.size(), 2u);
    const auto cut = SharedInkShape::smoothed(three);
    ASSERT_EQ(cut.size(), 12u);
    EXPECT_EQ(cut.front(), three.front());
    EXPECT_EQ(cut.back(), three.back());
    // The first pass's second sample is a quarter of the way to the next,
    // and the second pass cuts again between it and the first.
    const Sample firstPass{25, 0, 20};
    const Sample expected{three[0].x + (firstPass.x - three[0].x) * 0.25, 0, 16 + (20 - 16) * 0.25};
    EXPECT_DOUBLE_EQ(cut[1].x, expected.x);
    EXPECT_DOUBLE_EQ(cut[1].w, expected.w);
    // Smoothed shapes are built from the cut samples.
    const SharedInkShape smooth({{0, 0, 16}, {100, 0, 32}, {100, 100, 16}}, 0x243043, false, true);
    std::size_t elements = 0;
    for (const auto& s : smooth.segments) elements += static_cast<std::size_t>(s.path.elementCount()) - 1;
    EXPECT_EQ(elements, 11u) << "one line per pair of the 12 samples";
}

TEST(SharedInkShape, PaintsWhereTheStrokeLies) {
    QImage sheet(1600, 1200, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    SharedInkShape({{200, 600, 64}, {1400, 600, 64}}, 0x285ECA, false, false).draw(painter);
    // Then an eraser across its middle.
    SharedInkShape({{800, 400, 136}, {800, 800, 136}}, 0x285ECA, true, false).draw(painter);
    painter.end();
    EXPECT_EQ(sheet.pixelColor(400, 600), QColor(0x28, 0x5E, 0xCA));
    EXPECT_EQ(sheet.pixelColor(800, 600), QColor(Qt::white)) << "erased";
    EXPECT_EQ(sheet.pixelColor(400, 700), QColor(Qt::white)) << "away from the line";
}

}  // namespace
}  // namespace qel
