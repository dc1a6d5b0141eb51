// The drawing queue between the canvas screen and its room: order, a slow
// room getting only the newest preview, the overrun at 128 waiting actions,
// switching rooms and clearing.

#include "QELChatUI/Canvas/SharedDrawingQueue.h"

#include "FakeCanvasMailbox.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using Action = SharedDrawingQueue::Action;
using test::FakeCanvasRoom;

std::vector<ClassicCanvasPoint> line(int n, int from = 0) {
    std::vector<ClassicCanvasPoint> points;
    for (int i = 0; i < n; ++i) points.push_back({from + i, 10, 28});
    return points;
}

class DrawingQueue : public ::testing::Test {
protected:
    std::shared_ptr<FakeCanvasRoom> room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    SharedDrawingQueue queue;
};

TEST_F(DrawingQueue, ActionsReachTheRoomOneAtATimeInOrder) {
    room->hold = true;
    queue.enqueue(Action::preview(line(2), 0x285ECA, false), room);
    test::drainEvents();  // the worker takes the preview before the stroke comes
    queue.enqueue(Action::stroke(line(3), 0x285ECA, false), room);
    queue.enqueue(Action::cancel(), room);
    test::drainEvents();
    // The worker waits on the first call; the others wait in the queue.
    ASSERT_EQ(room->kinds(), (std::vector<std::string>{"ink"}));
    EXPECT_TRUE(queue.running());
    EXPECT_EQ(queue.pending().size(), 2u);
    ASSERT_TRUE(room->release());
    test::drainEvents();
    EXPECT_EQ(room->kinds(), (std::vector<std::string>{"ink", "stroke"}));
    EXPECT_EQ(room->calls[1].points, line(3));
    EXPECT_EQ(room->calls[1].color, 0x285ECAu);
    ASSERT_TRUE(room->release());
    test::drainEvents();
    ASSERT_TRUE(room->release());
    test::drainEvents();
    EXPECT_EQ(room->kinds(), (std::vector<std::string>{"ink", "stroke", "cancel"}));
    EXPECT_FALSE(queue.running());
    EXPECT_TRUE(queue.pending().empty());
    // An idle queue starts a new worker for the next action.
    room->hold = false;
    queue.enqueue(Action::cancel(), room);
    test::drainEvents();
    EXPECT_EQ(room->calls.size(), 4u);
    EXPECT_FALSE(queue.running());
}

TEST_F(DrawingQueue, ASlowRoomGetsOnlyTheNewestPreview) {
    room->hold = true;
    queue.enqueue(Action::stroke(line(1), 1, false), room);  // taken by the worker at once
    test::drainEvents();
    queue.enqueue(Action::preview(line(2), 1, false), room);
    queue.enqueue(Action::preview(line(3), 1, false), room);
    queue.enqueue(Action::preview(line(4), 1, false), room);
    ASSERT_EQ(queue.pending().size(), 1u);
    EXPECT_EQ(queue.pending().front().points.size(), 4u);
    // Any newer action supersedes a waiting preview.
    queue.enqueue(Action::stroke(line(5), 1, false), room);
    ASSERT_EQ(queue.pending().size(), 1u);
    EXPECT_EQ(queue.pending().front().kind, Action::Kind::stroke);
    // A stroke waiting is kept: a preview after it waits behind it.
    queue.enqueue(Action::preview(line(6), 1, false), room);
    EXPECT_EQ(queue.pending().size(), 2u);
}

TEST_F(DrawingQueue, OverrunAt128WaitingActions) {
    struct Case {
        const char* name;
        Action extra;
        bool overflow;
    };
    const Case cases[] = {
        {"a preview is only dropped", Action::preview(line(2), 1, false), false},
        {"a stroke fails the room", Action::stroke(line(2), 1, false), true},
        {"a cancellation fails the room", Action::cancel(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto slow = std::make_shared<FakeCanvasRoom>(std::string("r-") + c.name, "s");
        slow->hold = true;
        SharedDrawingQueue q;
        q.enqueue(Action::stroke(line(1), 1, false), slow);
        test::drainEvents();
        for (int i = 0; i < 127; ++i) q.enqueue(Action::stroke(line(1, i), 1, false), slow);
        ASSERT_EQ(q.pending().size(), 127u);
        // 127 waiting: one more is still taken.
        q.enqueue(Action::stroke(line(1, 500), 1, false), slow);
        ASSERT_EQ(q.pending().size(), 128u);
        q.enqueue(c.extra, slow);
        test::drainEvents();
        const auto kinds = slow->kinds();
        const bool overflowed = std::find(kinds.begin(), kinds.end(), "overflow") != kinds.end();
        EXPECT_EQ(overflowed, c.overflow);
        if (c.overflow) {
            EXPECT_TRUE(q.pending().empty());
            EXPECT_FALSE(q.running());
            EXPECT_EQ(q.room(), nullptr);
            // The call the old worker waited on ends; nothing more is sent.
            slow->release();
            test::drainEvents();
            EXPECT_EQ(slow->calls.size(), 2u);
        } else {
            EXPECT_EQ(q.pending().size(), 128u);
            EXPECT_EQ(q.pending().back().points, line(1, 500));
        }
        q.clear();
    }
}

TEST_F(DrawingQueue, AnotherRoomDropsWhatWasQueuedForThePrevious) {
    room->hold = true;
    queue.enqueue(Action::stroke(line(1), 1, false), room);
    test::drainEvents();
    queue.enqueue(Action::stroke(line(2), 1, false), room);
    queue.enqueue(Action::stroke(line(3), 1, false), room);
    auto other = std::make_shared<FakeCanvasRoom>("r2", "s1");
    queue.enqueue(Action::cancel(), other);
    test::drainEvents();
    EXPECT_EQ(queue.room(), other);
    EXPECT_EQ(other->kinds(), (std::vector<std::string>{"cancel"}));
    // The first room's waiting call ends; its worker is of an old generation.
    room->release();
    test::drainEvents();
    EXPECT_EQ(room->calls.size(), 1u);
    EXPECT_FALSE(queue.running());
}

TEST_F(DrawingQueue, ClearStopsTheWorker) {
    room->hold = true;
    queue.enqueue(Action::stroke(line(1), 1, false), room);
    queue.enqueue(Action::stroke(line(2), 1, false), room);
    test::drainEvents();
    ASSERT_TRUE(queue.running());
    queue.clear();
    EXPECT_FALSE(queue.running());
    EXPECT_TRUE(queue.pending().empty());
    room->release();
    test::drainEvents();
    EXPECT_EQ(room->calls.size(), 1u);
    // A new action after the clear gets a worker of its own.
    room->hold = false;
    queue.enqueue(Action::cancel(), room);
    test::drainEvents();
    EXPECT_EQ(room->kinds(), (std::vector<std::string>{"stroke", "cancel"}));
}

}  // namespace
}  // namespace qel
