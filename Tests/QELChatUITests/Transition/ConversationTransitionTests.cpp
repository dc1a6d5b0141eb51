// The transition's drag, acceptance, settle and reset rules, driven through
// the recogniser's callbacks on a fake uptime clock.

#include "QELChatUI/Transition/ConversationTransition.h"

#include "FakeSettleClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qel {
namespace {

// The width of the area, and so also the offset at which the page has left completely.
constexpr double W = 390;

// Drives a transition without a window or touches: tests call moved and finishDrag as the
// recogniser would, then step the clock. Each back is recorded together with the offset at that
// moment, which shows whether it came before or after the page arrived.
class TransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        transition.setClock(clock);
        transition.setSize(QSizeF(W, 800));
        transition.setPage(ClassicClientPage::conversation(QStringLiteral("alice")));
        QObject::connect(&transition, &ConversationTransition::back, [this] {
            ++backs;
            offsetsAtBack.push_back(transition.offset());
        });
    }
    // Runs frames until the settle ends (or a limit of frames passes).
    void settle(int frames = 40) {
        test::drainEvents();
        // A slide over the full width takes 85 + 130 = 215 ms, about 14 frames of 16 ms, so 40
        // frames are ample and the limit only matters if a settle never ends.
        for (int i = 0; i < frames && transition.settling(); ++i) clock->advance(0.016);
    }
    // The release is passed separately from the distance dragged, so that a test can add a
    // vertical part or, with nullopt, end the drag without any translation.
    void drag(double dx, std::optional<QSizeF> release) {
        transition.moved(dx / 2);
        transition.moved(dx);
        transition.finishDrag(release, transition.areaWidth());
    }

    std::shared_ptr<test::FakeSettleClock> clock = std::make_shared<test::FakeSettleClock>();
    ConversationTransition transition;
    int backs = 0;
    std::vector<double> offsetsAtBack;
};

// Acceptance needs at least 64 to the right and a mainly horizontal direction: with 100 right, 60
// up or down passes and 70 down does not. A settle runs only if the page has some way left to go.
TEST_F(TransitionTest, AcceptsOnlyALongMainlyRightwardRelease) {
    struct Case {
        const char* name;
        QSizeF release;
        bool completes;
        bool settles;  // runs a settle task rather than jumping
    };
    const Case cases[] = {
        {"63 right springs back", {63, 0}, false, true},
        {"64 right completes", {64, 0}, true, true},
        {"100 right, 70 down stays", {100, 70}, false, true},
        {"100 right, 60 down completes", {100, 60}, true, true},
        {"100 right, 60 up completes", {100, -60}, true, true},
        {"a leftward release has nowhere to go", {-40, 0}, false, false},
        {"beyond the width completes at once", {W + 50, 0}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backs = 0;
        offsetsAtBack.clear();
        // A completed case leaves the page at W, so each case has to start by putting it back at
        // 0.
        transition.reset();
        drag(c.release.width(), c.release);
        EXPECT_FALSE(transition.tracking());
        // Read before any frame has run: settling is already true when finishDrag returns, or
        // false if the page jumped.
        EXPECT_EQ(transition.settling(), c.settles);
        if (c.settles) {
            EXPECT_EQ(backs, 0) << "back only after the slide";
        }
        settle();
        EXPECT_FALSE(transition.settling());
        EXPECT_EQ(backs, c.completes ? 1 : 0);
        EXPECT_DOUBLE_EQ(transition.offset(), c.completes ? W : 0);
        if (c.completes) {
            // One entry equal to W means that back came once, with the page already gone.
            EXPECT_EQ(offsetsAtBack, std::vector<double>{W});
        }
    }
}

// The 120 pt dragged would be enough to complete, but without a translation the release is
// refused.
TEST_F(TransitionTest, AReleaseWithoutTranslationSpringsBackFromWhereThePageIs) {
    transition.moved(120);
    transition.finishDrag(std::nullopt, W);
    // The release itself does not move the page; only the frames that follow do.
    EXPECT_DOUBLE_EQ(transition.offset(), 120);
    EXPECT_TRUE(transition.settling());
    settle();
    EXPECT_DOUBLE_EQ(transition.offset(), 0);
    EXPECT_EQ(backs, 0);
}

TEST_F(TransitionTest, TheSettleEasesOutOnTheUptimeClock) {
    // A refused release at 100 pt goes back to 0 over (85 + 130 × 100/390) ms.
    const double duration = (85 + 130 * 100 / W) / 1000;
    // 80 down is too steep for 100 right, so the page goes back. Its duration is 85 + 33.3 = 118.3
    // ms.
    drag(100, QSizeF(100, 80));
    // Lets the settle start before the clock moves, so that its time counts from the release.
    test::drainEvents();
    EXPECT_DOUBLE_EQ(transition.offset(), 100);
    clock->advance(0.016);
    // q is about 0.135, which leaves (1 − q)² ≈ 0.748 of the way, an offset of about 74.8.
    const double q = 0.016 / duration;
    EXPECT_NEAR(transition.offset(), 100 * (1 - q) * (1 - q), 1e-9);
    // The position follows the elapsed time and not the number of frames, so a frame past the end
    // lands exactly on 0.
    clock->advance(duration);  // one late frame finishes it
    EXPECT_DOUBLE_EQ(transition.offset(), 0);
    EXPECT_FALSE(transition.settling());
    // No sleeper is left on the clock, so the finished settle asks for no more frames.
    EXPECT_EQ(clock->sleeping(), 0u);
}

TEST_F(TransitionTest, ReduceMotionJumpsAndDrawsNoEffects) {
    transition.setReduced(true);
    transition.moved(100);
    EXPECT_DOUBLE_EQ(transition.homeShift(), 0);
    EXPECT_DOUBLE_EQ(transition.dimOpacity(), 0);
    EXPECT_DOUBLE_EQ(transition.edgeStrength(), 0);
    transition.finishDrag(QSizeF(100, 0), W);
    // With reduced motion the release takes effect inside finishDrag: the offset and back are
    // checked without a single frame.
    EXPECT_FALSE(transition.settling());
    EXPECT_DOUBLE_EQ(transition.offset(), W);
    EXPECT_EQ(backs, 1);
    // A new drag may start straight from the completed state. 30 is below the 64 needed, so the
    // page jumps to 0 and back is not emitted again.
    transition.moved(30);
    transition.finishDrag(QSizeF(30, 0), W);
    EXPECT_DOUBLE_EQ(transition.offset(), 0);
    EXPECT_EQ(backs, 1);
}

TEST_F(TransitionTest, TheHomePageDimsAndSlidesBackAsThePageLeaves) {
    EXPECT_DOUBLE_EQ(transition.homeShift(), -18);  // min(0.055 × 390, 18)
    EXPECT_DOUBLE_EQ(transition.dimOpacity(), 32.0 / 255);
    // Both effects fade in proportion to the way left: at half the width −18 becomes −9 and 32/255
    // becomes 16/255.
    transition.moved(W / 2);
    EXPECT_DOUBLE_EQ(transition.homeShift(), -9);
    EXPECT_DOUBLE_EQ(transition.dimOpacity(), 16.0 / 255);
    // Takes effect in the middle of a drag: at the same offset the dim is 26/255 at night instead
    // of 16/255.
    transition.setNight(true);
    EXPECT_DOUBLE_EQ(transition.dimOpacity(), 26.0 / 255);
    transition.moved(W);
    EXPECT_DOUBLE_EQ(transition.homeShift(), 0);
    EXPECT_DOUBLE_EQ(transition.dimOpacity(), 0);
}

// Each of these, during a drag or a settle, puts the page back at 0 and
// never emits back.
TEST_F(TransitionTest, ResetsCancelDragAndSettle) {
    struct Case {
        const char* name;
        std::function<void(ConversationTransition&)> trigger;
    };
    const Case cases[] = {
        {"the area changes size", [](ConversationTransition& t) { t.setSize(QSizeF(W, 700)); }},
        {"the scene leaves the active state", [](ConversationTransition& t) { t.setSceneActive(false); }},
        {"another page opens",
         [](ConversationTransition& t) { t.setPage(ClassicClientPage::conversation(QStringLiteral("bob"))); }},
        {"the transition is disabled", [](ConversationTransition& t) { t.setEnabled(false); }},
        {"the transition is hidden", [](ConversationTransition& t) { t.setVisible(false); }},
    };
    for (const bool duringSettle : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (duringSettle ? " during the settle" : " during the drag"));
            // Each run has its own transition, because being disabled, hidden or resized would
            // carry over into the next case. Only the fixture's clock is shared.
            ConversationTransition t;
            t.setClock(clock);
            t.setSize(QSizeF(W, 800));
            t.setPage(ClassicClientPage::of(ClassicClientPage::Kind::Settings));
            int back = 0;
            QObject::connect(&t, &ConversationTransition::back, [&] { ++back; });
            t.moved(200);
            if (duringSettle) {
                t.finishDrag(QSizeF(200, 0), W);
                test::drainEvents();
                // The 190 pt left take about 148 ms, so one frame of 16 ms leaves the settle in
                // full course.
                clock->advance(0.016);
                ASSERT_TRUE(t.settling());
            }
            c.trigger(t);
            // Checked before the clock moves again: the reset happens within the trigger, not on a
            // later frame.
            EXPECT_DOUBLE_EQ(t.offset(), 0);
            EXPECT_FALSE(t.tracking());
            EXPECT_FALSE(t.settling());
            // 0.32 s is longer than any settle, so one that had survived the reset would move the
            // page or emit back by now.
            for (int i = 0; i < 20; ++i) clock->advance(0.016);
            t.finishDrag(QSizeF(200, 0), W);  // a late release after the reset
            EXPECT_DOUBLE_EQ(t.offset(), 0);
            EXPECT_EQ(back, 0);
        }
    }
}

// A translation of 200 would complete a swipe, but with no earlier move there is no drag to
// finish, and neither form of release starts a settle.
TEST_F(TransitionTest, AFinishWithoutADragChangesNothing) {
    transition.finishDrag(QSizeF(200, 0), W);
    transition.finishDrag(std::nullopt, W);
    EXPECT_FALSE(transition.settling());
    EXPECT_DOUBLE_EQ(transition.offset(), 0);
    EXPECT_EQ(backs, 0);
}

TEST_F(TransitionTest, OnlySlidingPagesMoveAndGetARecogniser) {
    using Kind = ClassicClientPage::Kind;
    struct Case {
        ClassicClientPage page;
        bool slides;
        bool covered;
    };
    const Case cases[] = {
        {ClassicClientPage::of(Kind::Home), false, false},
        {ClassicClientPage::of(Kind::Diagnostics), false, true},
        {ClassicClientPage::of(Kind::Registration), false, true},
        {ClassicClientPage::of(Kind::Settings), true, true},
        {ClassicClientPage::of(Kind::Contact), true, true},
        {ClassicClientPage::of(Kind::Bluetooth), true, true},
        {ClassicClientPage::of(Kind::Cloud), true, true},
        {ClassicClientPage::of(Kind::Lan), true, true},
        {ClassicClientPage::of(Kind::Channels), true, true},
        {ClassicClientPage::of(Kind::Groups), true, true},
        {ClassicClientPage::conversation(QStringLiteral("carol")), true, true},
    };
    // Sliding and covering are separate: diagnostics and registration cover the home page yet stay
    // in place, so they have no recogniser either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.describe().toStdString());
        transition.setPage(c.page);
        EXPECT_EQ(transition.sliding(), c.slides);
        EXPECT_EQ(transition.covered(), c.covered);
        EXPECT_EQ(transition.pan() != nullptr, c.slides);
        // The move is made on every page; one that does not slide must still report a page offset
        // of 0.
        transition.moved(100);
        EXPECT_DOUBLE_EQ(transition.pageOffset(), c.slides ? 100 : 0);
        transition.reset();
    }
}

}  // namespace
}  // namespace qel
