// The picture curtain's drags: which ones move the page, where a finished
// swipe leads, and the settle that slides the page out before closing.

#include "QELChatUI/Attachments/ChatPictureCurtainState.h"
#include "QELChatUI/Transition/ConversationSettleClock.h"

#include "QtWait.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

// Time stands still until a test calls advance(), which makes each stage of a settle observable
// without real waiting.
class HandClock final : public ConversationSettleClock {
public:
    double uptime() override { return now; }
    // The requested length is ignored: whoever sleeps is woken by the next advance(), however
    // small, and has to read uptime() to learn how far time has moved.
    asio::awaitable<void> sleep(std::uint64_t) override {
        auto install = [this](Continuation<bool> c) { sleepers.push_back(std::move(c)); };
        co_await suspend<bool>(std::move(install));
    }
    void advance(double seconds) {
        now += seconds;
        std::vector<Continuation<bool>> due;
        // A woken sleeper may go back to sleep at once. It then lands in the emptied list and
        // waits for the next advance() instead of being resumed again in this loop.
        due.swap(sleepers);
        for (auto& c : due) c.resume(true);
        test::drainEvents();
    }
    double now = 50;
    std::vector<Continuation<bool>> sleepers;
};

class Curtain : public ::testing::Test {
protected:
    Curtain() {
        state.setClock(clock);
        QObject::connect(&state, &ChatPictureCurtainState::turnRequested, [this](int step) { turns.push_back(step); });
        QObject::connect(&state, &ChatPictureCurtainState::closeRequested, [this] { ++closes; });
    }
    // Plays one whole touch, with a halfway drag before the full one. It drains events but does
    // not move the clock, so a settle it starts still needs advance() to finish.
    void swipe(double dx, double dy, double predicted, double width = 390) {
        state.touchBegan();
        state.dragChanged(dx / 2, dy / 2, width);
        state.dragChanged(dx, dy, width);
        state.dragEnded(dx, dy, predicted, width);
        state.touchEnded();
        test::drainEvents();
    }
    std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
    ChatPictureCurtainState state;
    std::vector<int> turns;
    int closes = 0;
};

TEST_F(Curtain, OnlyPicturePulledFarEnoughSlidesOutThenCloses) {
    state.touchBegan();
    state.dragChanged(64, 0, 390);
    EXPECT_TRUE(state.tracking());
    EXPECT_DOUBLE_EQ(state.offset(), 64);
    state.dragEnded(64, 0, 64, 390);
    EXPECT_TRUE(state.settling());
    EXPECT_EQ(closes, 0);  // not before the page has slid out
    // Lets the settle reach its first sleep, so that the advance below has something to wake.
    test::drainEvents();
    clock->advance(0.1);
    EXPECT_GT(state.offset(), 64);
    EXPECT_LT(state.offset(), 390);
    state.dragChanged(10, 0, 390);  // ignored while settling
    // A single wake-up carries the page to the end, 0.3 seconds in all after release, so the
    // position follows the clock and not the number of wake-ups.
    clock->advance(0.2);
    EXPECT_DOUBLE_EQ(state.offset(), 390);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(state.settling());
}

TEST_F(Curtain, LatticeEdgeGrowsWithThePull) {
    state.setProperty("areaWidth", QVariant(390.0));
    state.setProperty("areaHeight", QVariant(600.0));
    state.touchBegan();
    state.dragChanged(15, 0, 390);
    EXPECT_DOUBLE_EQ(state.strength(), 0.5);
    state.dragChanged(100, 0, 390);
    EXPECT_DOUBLE_EQ(state.strength(), 1);
    EXPECT_DOUBLE_EQ(state.tip(), 675);  // past the bottom once moved 96 points
}

TEST_F(Curtain, ShortSlowPullSpringsBack) {
    // One short of the 64 that closes a lone picture, and predicted to go no further.
    swipe(63, 0, 63);
    clock->advance(0.5);
    EXPECT_DOUBLE_EQ(state.offset(), 0);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(turns.empty());
}

TEST_F(Curtain, DragsThatNeverMoveThePage) {
    struct Case {
        const char* name;
        double dx, dy, zoom;
        bool pinching;
    } cases[] = {
        {"mostly vertical", 30, 40, 1, false},
        {"leftward", -60, 0, 1, false},
        {"zoomed", 80, 0, 2, false},
        {"pinching", 80, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.setZoom(c.zoom);
        state.setPinching(c.pinching);
        state.touchBegan();
        state.dragChanged(c.dx, c.dy, 390);
        // The first drag settles the matter for the whole touch: 30 across and 40 down grows to 60
        // across, now more sideways than down, and the page still does not move.
        state.dragChanged(c.dx * 2, c.dy, 390);
        EXPECT_DOUBLE_EQ(state.offset(), 0);
        EXPECT_FALSE(state.tracking());
        state.dragEnded(c.dx * 2, c.dy, c.dx * 2, 390);
        state.touchEnded();
        test::drainEvents();
        state.setPinching(false);
    }
    EXPECT_EQ(closes, 0);
}

TEST_F(Curtain, SwipesTurnPages) {
    state.setProperty("hasNext", QVariant(true));
    // The turn is requested without the clock moving, unlike a close, which waits for the page to
    // slide out.
    swipe(-48, 0, -48);
    EXPECT_EQ(turns, std::vector<int>{1});
    state.setProperty("hasPrevious", QVariant(true));
    // With a previous picture a pull of 60 asks for step -1, and the page is back at zero once the
    // settle has run.
    swipe(60, 0, 60);
    clock->advance(1);
    EXPECT_EQ(turns, (std::vector<int>{1, -1}));
    EXPECT_DOUBLE_EQ(state.offset(), 0);
    EXPECT_EQ(closes, 0);
}

TEST_F(Curtain, ReducedMotionJumpsToTheEnd) {
    state.setProperty("reduced", QVariant(true));
    state.setProperty("areaWidth", QVariant(390.0));
    state.setProperty("areaHeight", QVariant(600.0));
    state.touchBegan();
    state.dragChanged(100, 0, 390);
    EXPECT_DOUBLE_EQ(state.strength(), 0);  // never the lattice edge
    // Neither the clock nor the event queue is touched after this call, so the jump to 390 and the
    // close request both happen inside it.
    state.dragEnded(200, 0, 200, 390);
    EXPECT_DOUBLE_EQ(state.offset(), 390);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(state.settling());
}

TEST_F(Curtain, ZoomWhileTrackingSpringsBack) {
    state.touchBegan();
    state.dragChanged(100, 0, 390);
    // Zooming in the middle of a drag ends the tracking at once, without waiting for the finger to
    // lift.
    state.setZoom(1.5);
    EXPECT_FALSE(state.tracking());
    clock->advance(1);
    EXPECT_DOUBLE_EQ(state.offset(), 0);
    // A touch lost without an end event springs a tracking page back too.
    state.setZoom(1);
    state.touchBegan();
    state.dragChanged(100, 0, 390);
    state.touchEnded();
    test::drainEvents();
    clock->advance(1);
    EXPECT_DOUBLE_EQ(state.offset(), 0);
    // Both pulls went 100, well past the 64 that closes a lone picture, but neither was finished
    // by dragEnded().
    EXPECT_EQ(closes, 0);
}

}  // namespace
}  // namespace qel
