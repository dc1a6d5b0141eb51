/*
 * Tests the rules that decide which page of history is on show and when it is marked read. A
 * transcript turns measurements into "following the tail" or not and reports it to
 * ConversationFollow, which outlives single openings of the screen. ConversationPaging::replaces
 * then asks that state whether a stored page may take the place of the shown one, and
 * ConversationReadMark names the newest incoming record not yet marked. Opening joins these parts
 * in the order of a history pass: replace first, then mark.
 */
#include "Records.h"

#include "QELChatUI/Conversation/ChatTailFollow.h"
#include "QELChatUI/Conversation/ConversationPaging.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace qel {
namespace {

using test::incoming;
using test::outgoing;
using test::recordID;

class FakeUptime final : public ChatUptimeClock {
public:
    double seconds() override { return now; }
    double now = 100;
};

// Without a before cursor the page reaches the start of the chat; with one, older records exist
// ahead of it.
StoredChatPage pageOf(std::vector<StoredMessage> records, std::optional<MessageCursor> before = std::nullopt) {
    return StoredChatPage{std::move(records), before};
}

// One opening of the conversation screen: a transcript that reports to the
// screen's follow state, and a history task with its own read mark that
// replaces the page by the paging rule and marks read when it may.
struct Opening {
    // The transcript's callback keeps a reference to the screen's state, so that state must
    // outlive the Opening.
    Opening(ConversationFollow& screen, std::shared_ptr<FakeUptime> clock)
        : follow(screen), transcript(std::move(clock), [&screen](bool f) { screen.followChanged(f); }) {}

    // One pass of the history task over what the mailbox now holds.
    void pass(const StoredChatPage& stored) {
        // The three flags are seeking, newest page and replacing, as the cases of the paging test
        // below show; this is a plain pass over the newest page.
        if (ConversationPaging::replaces({false, true, false}, follow, shown, stored)) shown = stored;
        if (!follow.marksRead()) return;
        // A mark is due until marked() records it, so a second pass over the same page adds
        // nothing to marks.
        if (std::optional<MessageCursor> due = mark.due(stored)) {
            marks.push_back(*due);
            mark.marked(*due);
        }
    }
    // Places the list so that its bottom lies `below` points under a view 600 high. Ten records
    // make a height of 1000, so 0 gives a top of -400 and 400 gives a top of 0. A non-empty page
    // must be on show, as its last cursor is read.
    ChatScrollMeasurement at(double below) const {
        const double height = 100.0 * static_cast<double>(shown ? shown->records.size() : 0);
        return {600 + below - height, height, 600, shown->records.back().cursor};
    }
    void scrollTo(double below) {
        const std::optional<Bytes> none;
        transcript.measured(at(below), {shown->records, true, none});
    }

    ConversationFollow& follow;
    ChatTranscriptFollow transcript;
    ConversationReadMark mark;
    std::optional<StoredChatPage> shown;
    std::vector<MessageCursor> marks;
};

TEST(ConversationReturn, ScrolledUpLeftAndReturnedFollowsAndMarksReadOnce) {
    auto clock = std::make_shared<FakeUptime>();
    ConversationFollow follow;
    std::vector<StoredMessage> stored{incoming(1), incoming(2), incoming(3), incoming(4), incoming(5),
                                      incoming(6), incoming(7), incoming(8), incoming(9), incoming(10)};
    {
        follow.shown();
        Opening first(follow, clock);
        first.pass(pageOf(stored));
        first.scrollTo(0);
        // The first measurement may ask for a scroll of its own; two seconds later a movement
        // counts as the user's.
        clock->now += 2;
        first.scrollTo(400);  // the user scrolls up
        ASSERT_FALSE(follow.followingLatest);
    }  // the screen goes away
    // shown() puts the state back to following. Without it the new opening would inherit the
    // scrolled-up state and mark nothing read.
    follow.shown();  // and comes back
    Opening second(follow, clock);
    second.pass(pageOf(stored));
    second.scrollTo(0);
    EXPECT_EQ(second.marks.size(), 1u);
    stored.push_back(incoming(11, "new"));
    second.pass(pageOf(stored));
    second.pass(pageOf(stored));
    ASSERT_TRUE(second.shown);
    EXPECT_EQ(second.shown->records.back().id, recordID(11)) << "the new message is shown";
    EXPECT_EQ(second.marks, (std::vector<MessageCursor>{stored[9].cursor, stored[10].cursor}))
        << "and marked read once";
}

TEST(ConversationFollowState, LeavingAndReturningToTheTailAfterASend) {
    ConversationFollow follow;
    follow.latest();
    // An own message above the tail stops marking read until the user has left the tail and come
    // back; a report of following alone does not clear it.
    follow.sought(false);  // the own message is not the newest record
    EXPECT_TRUE(follow.showsLatestArrow(true));
    EXPECT_FALSE(follow.showsLatestArrow(false));
    follow.followChanged(true);  // still at the tail: nothing was left yet
    EXPECT_TRUE(follow.ownAboveTail);
    follow.followChanged(false);
    EXPECT_TRUE(follow.leftTailAfterSend);
    EXPECT_FALSE(follow.marksRead());
    follow.followChanged(true);  // back at the tail
    EXPECT_FALSE(follow.ownAboveTail);
    EXPECT_FALSE(follow.leftTailAfterSend);
    EXPECT_TRUE(follow.marksRead());
    EXPECT_FALSE(follow.showsLatestArrow(true));

    follow.followChanged(false);  // no own message above: only the flag moves
    EXPECT_FALSE(follow.leftTailAfterSend);
    EXPECT_TRUE(follow.holdsNewestPage());
    follow.shown();
    EXPECT_TRUE(follow.followingLatest);
    EXPECT_FALSE(follow.holdsNewestPage());
}

// A record is gone when the new page covers its place and lacks it. With older records ahead, the
// page 2, 4, 5 shows that 3 was deleted, while 1 lies before its first record and may just have
// scrolled out.
TEST(ConversationPaging, VanishedRecords) {
    const std::vector<StoredMessage> shown{incoming(1), incoming(2), incoming(3), incoming(4)};
    struct Case {
        const char* name;
        StoredChatPage page;
        std::set<Bytes> gone;
    };
    const MessageCursor older{1, 0};
    const Case cases[] = {
        {"deletedInsideTheWindow", pageOf({incoming(2), incoming(4), incoming(5)}, older), {recordID(3)}},
        {"olderRecordsOnlyScrolledOut", pageOf({incoming(3), incoming(4), incoming(5)}, older), {}},
        {"startOfTheChatCountsEveryMissingRecord", pageOf({incoming(3), incoming(4)}), {recordID(1), recordID(2)}},
        {"emptyPageCountsEveryRecord", pageOf({}, older), {recordID(1), recordID(2), recordID(3), recordID(4)}},
        {"nothingMissing", pageOf({incoming(1), incoming(2), incoming(3), incoming(4)}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationPaging::vanished(shown, c.page), c.gone);
    }
}

TEST(ConversationPaging, ThePageOnShowIsKeptOnlyWhileHeldAndItsTailMoved) {
    ConversationFollow held;
    held.followChanged(false);
    ConversationFollow following;
    const StoredChatPage old = pageOf({incoming(1), incoming(2)});
    StoredChatPage edited = old;
    // The text changes but the last record keeps its cursor, so a held page still takes it; a
    // third record would move the tail.
    edited.records[1].content->text = "edited";
    const StoredChatPage longer = pageOf({incoming(1), incoming(2), incoming(3)});
    const StoredChatPage empty = pageOf({});
    struct Case {
        const char* name;
        ConversationPaging::Pass pass;
        const ConversationFollow& follow;
        std::optional<StoredChatPage> shown;
        StoredChatPage page;
        bool replaces;
    };
    const Case cases[] = {
        {"followingTakesNewMessages", {false, true, false}, following, old, longer, true},
        {"heldKeepsNewMessagesAway", {false, true, false}, held, old, longer, false},
        {"heldTakesChangesOfTheSameTail", {false, true, false}, held, old, edited, true},
        {"heldBothEmpty", {false, true, false}, held, empty, empty, true},
        {"heldOneEmpty", {false, true, false}, held, empty, longer, false},
        {"heldNothingShownYet", {false, true, false}, held, std::nullopt, longer, true},
        {"heldButReplacing", {false, true, true}, held, old, longer, true},
        {"heldButSeeking", {true, true, false}, held, old, longer, true},
        {"heldOnAnOlderPage", {false, false, false}, held, old, longer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationPaging::replaces(c.pass, c.follow, c.shown, c.page), c.replaces);
    }
    ConversationFollow ownAbove;
    // Seeking an own message that is not the newest record holds the page too, with no report of
    // scrolling away.
    ownAbove.sought(false);
    EXPECT_FALSE(ConversationPaging::replaces({false, true, false}, ownAbove, old, longer));
}

TEST(ConversationReadMark, OncePerNewestIncomingRecord) {
    ConversationReadMark mark;
    EXPECT_FALSE(mark.due(pageOf({})));
    EXPECT_FALSE(mark.due(pageOf({outgoing(1)})));
    const StoredChatPage page = pageOf({incoming(1), incoming(2), outgoing(3)});
    ASSERT_EQ(mark.due(page), incoming(2).cursor);
    mark.marked(*mark.due(page));
    EXPECT_FALSE(mark.due(page));
    // The newest incoming record is still 2; more outgoing records after it make no new mark due.
    EXPECT_FALSE(mark.due(pageOf({incoming(2), outgoing(3), outgoing(4)})));
    EXPECT_EQ(mark.due(pageOf({incoming(2), outgoing(3), incoming(5)})), incoming(5).cursor);
}

TEST(ConversationPaging, ThePageEndingWithARecord) {
    StoredMessage quoted = incoming(4);
    // The cursor is an exclusive upper bound, so seq 42 at the same time is the smallest one that
    // still lets record 41 in.
    quoted.cursor = {1'700'000'000'123, 41};
    EXPECT_EQ(ConversationPaging::endingWith(quoted), (MessageCursor{1'700'000'000'123, 42}));
    // At the largest seq the step is expected to wrap round to the smallest one.
    quoted.cursor.seq = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(ConversationPaging::endingWith(quoted).seq, std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace qel
