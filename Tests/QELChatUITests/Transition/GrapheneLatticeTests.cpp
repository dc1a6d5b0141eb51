#include "QELChatUI/Transition/GrapheneLattice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

TEST(GrapheneEdge, GrowsOverTheFirst30PointsAndShrinksOverTheLast) {
    const QSizeF area(390, 800);
    struct Case {
        double offset;
        bool reduced;
        double strength;
        double tip;
    };
    // The tip reaches (75 + 800) once the page moved min(0.36 × 390, 96) = 96.
    const Case cases[] = {
        {0, false, 0, 0},          {15, false, 0.5, 875 * 15 / 96.0}, {30, false, 1, 875 * 30 / 96.0},
        {96, false, 1, 875},       {200, false, 1, 875},              {375, false, 0.5, 875},
        {390, false, 0, 875},      {100, true, 0, 875},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << (c.reduced ? " reduced" : ""));
        const GrapheneEdge edge = GrapheneEdge::of(area, c.offset, c.reduced);
        EXPECT_DOUBLE_EQ(edge.strength, c.strength);
        EXPECT_DOUBLE_EQ(edge.tip, c.tip);
    }
}

std::vector<QPointF> points(const QPainterPath& path) {
    std::vector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i) out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return out;
}

TEST(GrapheneLattice, TheRimIsAColumnOfHexagonsFlatteningTowardsTheTip) {
    // Far above the tip the bumps are full; from `depth` above it they
    // flatten, and nothing goes below the tip.
    const GrapheneLattice lattice{1, 45, 30};
    const std::vector<QPointF> rim = points(lattice.rim(800));
    const double h = GrapheneLattice::halfWidth;
    const std::vector<QPointF> expected{
        {0, -30},                                            // the start, above the page
        {0, -20}, {h, -15}, {h, -5},          {0, 0},        // a full bump
        {0, 10},  {h, 15},  {h * 20 / 30, 25}, {0, 30},      // flattening below tip − depth
        {0, 40},  {0, 45},                                   // cut off at the tip (repeats merge)
    };
    ASSERT_EQ(rim.size(), expected.size());
    for (std::size_t i = 0; i < rim.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rim[i].x(), expected[i].x(), 1e-9);
        EXPECT_NEAR(rim[i].y(), expected[i].y(), 1e-9);
    }
}

TEST(GrapheneLattice, PaperWithoutStrengthIsThePlainPage) {
    const QRectF page(0, 0, 390, 800);
    EXPECT_EQ(GrapheneLattice::paper(page, 0, 400).boundingRect(), page);
    const QPainterPath cut = GrapheneLattice::paper(page, 1, 400);
    EXPECT_FALSE(cut.contains(QPointF(4, 15)));  // inside a bump: taken away
    EXPECT_TRUE(cut.contains(QPointF(4, 600)));        // below the tip the edge is whole
    EXPECT_TRUE(cut.contains(QPointF(200, 100)));
}

// The rows the cut-away draws are the paper's missing bumps: each row's
// inside lies off the paper and the point just past its end on it; rows
// with nothing taken away are not drawn; nothing from the tip down.
TEST(GrapheneCutaway, ItsRowsAreWhatThePaperLoses) {
    for (const double strength : {1.0, 0.4}) {
        for (const double tip : {400.0, 137.0}) {
            SCOPED_TRACE("strength " + std::to_string(strength) + ", tip " + std::to_string(tip));
            const QSizeF strip(9, 300);
            const QPainterPath paper = GrapheneLattice::paper(QRectF(QPointF(0, 0), QSizeF(390, 300)), strength, tip);
            const std::vector<QRectF> rows = GrapheneCutaway::rows(strip, strength, tip);
            ASSERT_FALSE(rows.empty());
            std::vector<bool> drawn(300, false);
            for (const QRectF& row : rows) {
                const double y = row.center().y();
                EXPECT_LT(y, tip);
                drawn[static_cast<std::size_t>(row.top())] = true;
                if (row.width() > 0.6) {
                    EXPECT_FALSE(paper.contains(QPointF(row.width() - 0.3, y))) << "row " << y;
                }
                EXPECT_TRUE(paper.contains(QPointF(row.width() + 0.3, y))) << "row " << y;
            }
            // A row left out is a row the paper keeps whole.
            for (int y = 0; y < 300; ++y) {
                if (!drawn[static_cast<std::size_t>(y)]) {
                    EXPECT_TRUE(paper.contains(QPointF(0.3, y + 0.5))) << y;
                }
            }
        }
    }
    EXPECT_TRUE(GrapheneCutaway::rows(QSizeF(9, 300), 0, 400).empty()) << "no strength, no cut";
}

}  // namespace
}  // namespace qel
