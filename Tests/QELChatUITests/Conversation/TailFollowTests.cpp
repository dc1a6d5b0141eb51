#include "Records.h"

#include "QELChatUI/Conversation/ChatTailFollow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel {
namespace {

using test::incoming;
using test::outgoing;

class FakeUptime final : public ChatUptimeClock {
public:
    double seconds() override { return now; }
    double now = 100;
};

constexpr double viewport = 600;

// The list of one transcript: its records, its follow state with the
// reports it made, and the geometry the view would measure.
class TailFollow : public ::testing::Test {
protected:
    TailFollow() : follow(clock, [this](bool following) { reports.push_back(following); }) {
        for (std::uint8_t n = 1; n <= 3; ++n) records.push_back(incoming(n));
    }

    ChatTranscriptFollow::Page page() const { return {records, newest, revealOwn}; }
    std::optional<MessageCursor> last() const {
        return records.empty() ? std::nullopt : std::optional<MessageCursor>(records.back().cursor);
    }
    // The list with its bottom `below` points under the visible bottom.
    ChatScrollMeasurement at(double below) const {
        return {viewport + below - contentHeight, contentHeight, viewport, last()};
    }
    std::optional<MessageCursor> measure(double below) { return follow.measured(at(below), page()); }
    // A new record at the tail, as the view reports it: the last record
    // changes, then the taller list is measured where it stands.
    std::optional<MessageCursor> arrive(StoredMessage record, double below) {
        records.push_back(std::move(record));
        contentHeight += 100;
        std::optional<MessageCursor> first = follow.lastChanged(page());
        std::optional<MessageCursor> second = measure(below);
        return first ? first : second;
    }
    void later(double seconds) { clock->now += seconds; }

    std::shared_ptr<FakeUptime> clock = std::make_shared<FakeUptime>();
    std::vector<bool> reports;
    ChatTranscriptFollow follow;
    std::vector<StoredMessage> records;
    bool newest = true;
    std::optional<Bytes> revealOwn;
    double contentHeight = 1000;
};

TEST_F(TailFollow, FirstMeasurementScrollsTheNewestPageToItsTail) {
    EXPECT_EQ(follow.appeared(page()), last());
    EXPECT_EQ(measure(0), last());
    EXPECT_TRUE(reports.empty());
}

TEST_F(TailFollow, NewMessagesFollowAtTheTailButNotAfterScrollingUp) {
    measure(0);
    later(2);
    const std::optional<MessageCursor> followed = arrive(incoming(4), 0);
    EXPECT_EQ(followed, records.back().cursor);
    later(2);
    EXPECT_FALSE(measure(81));  // the user scrolls up past the slack
    EXPECT_EQ(reports, std::vector<bool>{false});
    later(2);
    EXPECT_FALSE(arrive(incoming(5), 181));
    EXPECT_FALSE(follow.state().follows);
}

TEST_F(TailFollow, EightyPointsBelowTheViewStillCountAsTheTail) {
    struct Case {
        double below;
        bool follows;
    };
    for (const Case& c : {Case{80, true}, Case{80.5, false}, Case{-20, true}, Case{400, false}}) {
        SCOPED_TRACE(c.below);
        ChatTailFollow state;
        ChatScrollMeasurement start = at(0);
        state.measure(start, 1.0);
        ChatScrollMeasurement moved = at(c.below);
        EXPECT_FALSE(state.measure(moved, 2.0));
        EXPECT_EQ(state.follows, c.follows);
        EXPECT_EQ(state.movedAt, 2.0);
    }
}

TEST_F(TailFollow, ContentRightAfterAUserMovementDoesNotScroll) {
    measure(0);
    later(5);
    measure(30);  // a small movement: still at the tail
    EXPECT_TRUE(follow.state().follows);
    later(0.5);
    EXPECT_FALSE(arrive(incoming(4), 130)) << "the last record changed; within 0.8 s it does not follow";
    later(0.25);
    contentHeight += 50;
    EXPECT_FALSE(measure(180));
    later(0.25);  // one second after the movement
    contentHeight += 50;
    EXPECT_EQ(measure(230), last());
}

TEST_F(TailFollow, HeightJitterOfOnePointIsNotNewContent) {
    struct Case {
        double change;
        bool scrolls;
    };
    for (const Case& c : {Case{1.0, false}, Case{-1.0, false}, Case{1.5, true}}) {
        SCOPED_TRACE(c.change);
        ChatTailFollow state;
        ChatScrollMeasurement m = at(0);
        state.measure(m, 1.0);
        m.contentHeight += c.change;
        EXPECT_EQ(state.measure(m, 5.0), c.scrolls);
        ChatScrollMeasurement wider = m;
        wider.viewportHeight += 2 * c.change;
        if (c.scrolls) {
            EXPECT_TRUE(state.measure(wider, 9.0));
        }
    }
}

TEST_F(TailFollow, OwnSendWhileScrolledUpIsRevealedOnce) {
    measure(0);
    later(1);
    measure(300);
    ASSERT_EQ(reports, std::vector<bool>{false});
    later(1);
    records.push_back(outgoing(9, "mine"));
    revealOwn = records.back().id;
    EXPECT_EQ(follow.revealChanged(page()), records.back().cursor);
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
    follow.ownScroll();
    contentHeight += 100;
    measure(0);
    later(1);
    EXPECT_FALSE(follow.revealChanged(page()));
    EXPECT_FALSE(measure(10));
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(TailFollow, TheOwnMessageIsTheTargetUntilANewerRecordArrives) {
    records.push_back(outgoing(7, "mine"));
    records.push_back(incoming(8, "theirs, already there"));
    revealOwn = records[3].id;
    EXPECT_EQ(follow.appeared(page()), records[3].cursor);
    later(2);
    const std::optional<MessageCursor> followed = arrive(incoming(9), 0);
    EXPECT_EQ(followed, records.back().cursor);
}

TEST_F(TailFollow, ComingBackToTheTailDropsTheOwnAnchor) {
    records.push_back(outgoing(7, "mine"));
    records.push_back(incoming(8));
    revealOwn = records[3].id;
    follow.appeared(page());
    measure(100);  // bottom of the own message
    ASSERT_TRUE(follow.ownAnchor());
    later(2);
    measure(300);
    later(2);
    measure(0);
    EXPECT_FALSE(follow.ownAnchor());
    EXPECT_EQ(follow.latestRequested(page()), records.back().cursor);
}

TEST_F(TailFollow, OlderPageNeitherFollowsNorScrollsButRevealsOwn) {
    newest = false;
    follow.appeared(page());
    EXPECT_FALSE(measure(0));
    later(2);
    EXPECT_FALSE(measure(400));
    EXPECT_TRUE(follow.state().follows);
    EXPECT_FALSE(follow.latestRequested(page()));
    records.push_back(outgoing(9));
    revealOwn = records.back().id;
    EXPECT_EQ(measure(400), records.back().cursor);
    EXPECT_TRUE(reports.empty());
}

TEST_F(TailFollow, LatestRequestReturnsToTheTail) {
    measure(0);
    later(2);
    measure(500);
    EXPECT_EQ(follow.latestRequested(page()), last());
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
}

TEST_F(TailFollow, OurOwnScrollingIsNotAUserMovement) {
    measure(300);
    later(2);
    ASSERT_EQ(follow.latestRequested(page()), last());
    later(0.2);
    measure(0);  // the list moves because we scrolled it
    later(0.5);
    const std::optional<MessageCursor> followed = arrive(incoming(4), 0);
    EXPECT_EQ(followed, last()) << "0.7 s after our own scroll the new message still follows";
    later(0.5);
    measure(20);  // the user's own movement, outside the window
    later(0.4);
    EXPECT_FALSE(arrive(incoming(5), 120));
}

// The keyboard takes the list to the oldest record: the rows laid out as
// they come into the view make the list taller in the same pass as the
// move, and neither that nor later growth or a new message pulls the list
// back to the tail; brought back to the newest record it follows again.
TEST_F(TailFollow, AKeyboardMoveOffTheTailIsTheUsers) {
    measure(0);
    later(2);
    follow.keyboardMoved(at(400));
    EXPECT_FALSE(follow.state().follows);
    contentHeight += 300;
    EXPECT_FALSE(measure(700)) << "the rows laid out on the move pulled the list back";
    later(2);
    contentHeight += 40;
    EXPECT_FALSE(measure(740)) << "a taller list pulled the list back";
    EXPECT_FALSE(arrive(incoming(4), 840)) << "a new message pulled the list back";
    follow.keyboardMoved(at(10));
    EXPECT_TRUE(follow.state().follows);
    later(2);
    const std::optional<MessageCursor> followed = arrive(incoming(5), 10);
    EXPECT_EQ(followed, last());
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
}

// The keyboard's move counts the tail as a movement of the user does.
TEST_F(TailFollow, AKeyboardMoveWithinTheSlackStillFollows) {
    struct Case {
        double below;
        bool follows;
    };
    for (const Case& c : {Case{0, true}, Case{80, true}, Case{80.5, false}, Case{-20, true}}) {
        SCOPED_TRACE(c.below);
        ChatTranscriptFollow moved(clock, nullptr);
        (void)moved.measured(at(0), page());
        moved.keyboardMoved(at(c.below));
        EXPECT_EQ(moved.state().follows, c.follows);
        later(2);
        records.push_back(incoming(static_cast<std::uint8_t>(10 + records.size())));
        EXPECT_EQ(moved.lastChanged(page()).has_value(), c.follows);
    }
}

TEST_F(TailFollow, EmptyPageIsNeverScrolled) {
    records.clear();
    EXPECT_FALSE(follow.appeared(page()));
    EXPECT_FALSE(follow.latestRequested(page()));
}

}  // namespace
}  // namespace qel
