/*
 * Exercises ChatSwipeArea as a plain value, with no window or scene: areas made by region and
 * excluding are merged through combined, compared, and then asked through admits about single
 * points.
 */
#include "QELChatUI/Transition/ChatSwipeArea.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(ChatSwipeArea, CombinesRegionsAndExclusionsInOrder) {
    const ChatSwipeArea none;
    const ChatSwipeArea top = ChatSwipeArea::region(QRectF(0, 0, 100, 50));
    const ChatSwipeArea bottom = ChatSwipeArea::region(QRectF(20, 200, 100, 50));
    const ChatSwipeArea button = ChatSwipeArea::excluding(QRectF(10, 10, 20, 20));
    const ChatSwipeArea field = ChatSwipeArea::excluding(QRectF(30, 210, 20, 20));

    EXPECT_EQ(none.combined(none), none);
    EXPECT_EQ(none.combined(top), top) << "no region is neutral";
    EXPECT_EQ(top.combined(none), top);
    // The bounds become the smallest rectangle around both regions, including the gap between
    // them: x 0–100 with 20–120 gives 0–120, y 0–50 with 200–250 gives 0–250. The exclusions are
    // only appended.
    const ChatSwipeArea all = top.combined(button).combined(bottom).combined(field);
    ASSERT_TRUE(all.bounds);
    EXPECT_EQ(*all.bounds, QRectF(0, 0, 120, 250));
    EXPECT_EQ(all.excluded, (QList<QRectF>{QRectF(10, 10, 20, 20), QRectF(30, 210, 20, 20)}));
    EXPECT_NE(button.combined(field), field.combined(button)) << "exclusions keep their order";
}

TEST(ChatSwipeArea, AdmitsInsideTheBoundsOutsideEveryExclusion) {
    const ChatSwipeArea area = ChatSwipeArea::region(QRectF(0, 0, 100, 100))
                                   .combined(ChatSwipeArea::excluding(QRectF(10, 10, 20, 20)))
                                   .combined(ChatSwipeArea::excluding(QRectF(50, 50, 10, 10)));
    struct Case {
        QPointF point;
        bool admitted;
    };
    // Near edges belong to a rectangle and far edges do not: (0,0) is admitted and (100,50)
    // refused. The exclusion from 10 to 30 likewise takes (10,10) but leaves (30,30).
    const Case cases[] = {
        {{5, 5}, true},     {{0, 0}, true},     {{99.5, 99.5}, true}, {{100, 50}, false},
        {{50, 100}, false}, {{-1, 50}, false},  {{10, 10}, false},    {{29.9, 29.9}, false},
        {{30, 30}, true},   {{55, 55}, false},  {{60, 60}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(area.admits(c.point), c.admitted);
    }
    EXPECT_FALSE(ChatSwipeArea{}.admits(QPointF(0, 0))) << "nothing marked admits nothing";
    // An exclusion alone sets no bounds, so even a point far outside it is refused.
    EXPECT_FALSE(ChatSwipeArea::excluding(QRectF(0, 0, 10, 10)).admits(QPointF(50, 50)));
}

}  // namespace
}  // namespace qel
