/*
 * Checks how a conversation view pages, polls, marks messages read, seeks a record, and handles
 * drafts and sending. The view talks to a fake mailbox and sleeps on a fake clock, so nothing
 * moves until a test drains the event queue, ticks the clock, or lets a parked call end. A typical
 * test fills the box, opens the view, changes the box or the view, polls once and compares the
 * view's state with the calls the box counted. The composer tests add a stored draft, and settle a
 * parked send with `release` or `refuse`.
 */
#include "FakeConversationMailbox.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QtWait.h"
#include "Records.h"

#include <gtest/gtest.h>


#include <functional>

namespace qel {
namespace {

// The number alone fixes id, time and cursor, so a test can rebuild an expected id without reading
// the box. The id is the number in two bytes, high byte first: 300 gives 0x01, 0x2C. Times rise
// with the number, which keeps the records in order.
StoredMessage numbered(int n, RecordDirection direction) {
    StoredMessage r = test::record(0, direction, "m" + std::to_string(n));
    r.id = Bytes{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)};
    r.at = 1'700'000'000'000 + n;
    r.cursor = MessageCursor{r.at, n};
    return r;
}

// Holds one view on the chat with "bob" and the fakes it runs on. The view is declared last
// because it is built from the other two.
class ConversationViewTest : public ::testing::Test {
protected:
    // Parked calls hold the tasks that hold the fakes: let every one end.
    ~ConversationViewTest() override {
        view.gone();
        test::drainEvents();
        clock->tick();
        box->writeDrafts();
        // Ends a send that a test left parked; without an answer its task would never finish.
        box->refuse(ClassicMailboxError::Code::unknownContact);
        test::drainEvents();
    }
    void fill(int count, RecordDirection direction = RecordDirection::incoming) {
        for (int n = 1; n <= count; ++n) box->records.push_back(numbered(n, direction));
    }
    // Numbers the new record by the box's size, so it is the newest and its id is unused as long
    // as nothing was erased.
    void add(RecordDirection direction) {
        box->records.push_back(numbered(static_cast<int>(box->records.size()) + 1, direction));
    }
    // One poll: the waiting sleep ends and the next pass runs.
    void poll() {
        clock->tick();
        test::drainEvents();
    }
    void open() {
        view.shown();
        test::drainEvents();
    }
    // Needs a loaded page with at least one record.
    Bytes tail() const { return view.history()->records.back().id; }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ClassicConversationView view{box, "bob", clock};
};

// With 120 records the first page is 71 to 120 and the older one 21 to 70, hence the tails 120 and
// 70.
TEST_F(ConversationViewTest, PagesOfFiftyAndAnOlderPageKeepsBeingRefreshed) {
    fill(120);
    open();
    ASSERT_TRUE(view.history());
    EXPECT_FALSE(view.loading());
    EXPECT_EQ(view.history()->records.size(), 50u);
    EXPECT_EQ(tail(), numbered(120, RecordDirection::incoming).id);
    ASSERT_TRUE(view.history()->before);
    const MessageCursor older = *view.history()->before;
    // Exactly one sleep so far, of two seconds in nanoseconds: the pause between passes.
    EXPECT_EQ(clock->requested, std::vector<std::uint64_t>{2'000'000'000});

    view.older();
    test::drainEvents();
    EXPECT_EQ(view.before(), std::optional<MessageCursor>(older));
    EXPECT_EQ(tail(), numbered(70, RecordDirection::incoming).id);
    poll();
    // The poll asks again with the older page's cursor, so it refreshes the page on screen and
    // does not jump back to the newest.
    EXPECT_EQ(box->historyReads.back(), std::optional<MessageCursor>(older));
    EXPECT_EQ(view.history()->records.size(), 50u);
}

TEST_F(ConversationViewTest, MarksReadOncePerNewestIncomingRecord) {
    fill(3);
    open();
    EXPECT_EQ(box->markReads, 1);
    poll();
    EXPECT_EQ(box->markReads, 1);
    // An outgoing record changes the tail but not the newest incoming one, so no further mark is
    // made.
    add(RecordDirection::outgoing);
    poll();
    EXPECT_EQ(box->markReads, 1);
    add(RecordDirection::incoming);
    poll();
    EXPECT_EQ(box->markReads, 2);
    EXPECT_EQ(tail(), box->records.back().id);
}

TEST_F(ConversationViewTest, AnEmptyChatEndsLoadingWithoutAReadMark) {
    open();
    ASSERT_TRUE(view.history());
    EXPECT_TRUE(view.history()->records.empty());
    EXPECT_FALSE(view.loading());
    EXPECT_EQ(box->markReads, 0);
}

TEST_F(ConversationViewTest, AReaderAboveTheTailIsNotMovedUntilBackAtIt) {
    fill(5);
    open();
    // The reader has scrolled up: the poll that follows leaves the page and the read mark alone,
    // although record 6 is already in the box.
    view.followChanged(false);
    add(RecordDirection::incoming);
    poll();
    EXPECT_EQ(tail(), numbered(5, RecordDirection::incoming).id);
    EXPECT_EQ(box->markReads, 1);
    view.followChanged(true);
    poll();
    EXPECT_EQ(tail(), numbered(6, RecordDirection::incoming).id);
    EXPECT_EQ(box->markReads, 2);
}

TEST_F(ConversationViewTest, ReturningAfterScrollingUpFollowsTheTailAgain) {
    fill(5);
    open();
    view.followChanged(false);
    view.gone();
    // Checked before draining: the page is dropped within `gone` itself.
    EXPECT_FALSE(view.history());
    test::drainEvents();
    const int marks = box->markReads;

    // No `followChanged(true)` is sent; opening again is what restores following.
    view.shown();
    test::drainEvents();
    add(RecordDirection::incoming);
    poll();
    EXPECT_EQ(tail(), box->records.back().id);
    EXPECT_TRUE(view.follow().followingLatest);
    // The new task marks the page it found, then the new message once.
    EXPECT_EQ(box->markReads, marks + 2);
    poll();
    EXPECT_EQ(box->markReads, marks + 2);
}

TEST_F(ConversationViewTest, AVanishedRecordReplacesThePageAndClearsTheReply) {
    fill(5);
    open();
    std::vector<std::set<Bytes>> vanished;
    QObject::connect(&view, &ClassicConversationView::recordsVanished,
                     [&](const std::set<Bytes>& ids) { vanished.push_back(ids); });
    const StoredMessage gone = box->records[2];
    view.setReplyTo(gone);
    // Even a reader who is not following gets the new page here. A new message can wait, but a
    // removed one must not stay on screen or remain the target of a reply.
    view.followChanged(false);
    box->records.erase(box->records.begin() + 2);
    poll();
    EXPECT_EQ(view.history()->records.size(), 4u);
    EXPECT_FALSE(view.replyTo());
    ASSERT_EQ(vanished.size(), 1u);
    EXPECT_EQ(vanished[0], std::set<Bytes>{gone.id});
}

// Seeking walks back page by page from the newest. Record 30 is not in 71 to 120 but is in 21 to
// 70, so the tail becomes 70. An id that is nowhere ends on the last page, 1 to 20, and still
// counts as above the tail.
TEST_F(ConversationViewTest, SeeksSetWhetherTheOwnRecordIsAboveTheTail) {
    struct Case {
        const char* name;
        int sought;  // 0: a record that does not exist
        bool above;
        int tail;
    };
    const Case cases[] = {{"newest", 120, false, 120}, {"followed by newer", 119, true, 120},
                          {"on an older page", 30, true, 70}, {"missing", 0, true, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own box and view, so the page and follow state left by one seek cannot
        // affect the next.
        auto seekBox = std::make_shared<test::FakeConversationMailbox>();
        for (int n = 1; n <= 120; ++n) seekBox->records.push_back(numbered(n, RecordDirection::outgoing));
        ClassicConversationView seeker(seekBox, "bob", clock);
        seeker.shown();
        test::drainEvents();
        // The bytes 0xFF, 0xFF stand for 65535, far beyond the 120 records.
        seeker.latest(c.sought == 0 ? Bytes{0xFF, 0xFF} : numbered(c.sought, RecordDirection::outgoing).id);
        test::drainEvents();
        EXPECT_EQ(seeker.follow().ownAboveTail, c.above);
        ASSERT_TRUE(seeker.history());
        EXPECT_EQ(seeker.history()->records.back().id, numbered(c.tail, RecordDirection::outgoing).id);
        // Only the newest page is shown without a cursor.
        EXPECT_EQ(seeker.before().has_value(), c.tail != 120);
    }
}

TEST_F(ConversationViewTest, AFailedReadShowsItsRowAndIsTriedAgainAfterTwoSeconds) {
    fill(3);
    box->failHistory = 1;
    open();
    EXPECT_EQ(view.historyError(), std::optional<std::string>("Не удалось прочитать историю."));
    EXPECT_FALSE(view.loading());
    // The failed read ends loading but leaves no page, so `history` must not be dereferenced until
    // the retry.
    EXPECT_FALSE(view.history());
    EXPECT_EQ(clock->requested.back(), 2'000'000'000u);
    poll();
    EXPECT_FALSE(view.historyError());
    EXPECT_EQ(view.history()->records.size(), 3u);

    // A failed read mark shows the same row as a failed read, and the next good pass clears it.
    box->failMarkRead = true;
    add(RecordDirection::incoming);
    poll();
    EXPECT_EQ(view.historyError(), std::optional<std::string>("Не удалось прочитать историю."));
    box->failMarkRead = false;
    poll();
    EXPECT_FALSE(view.historyError());
    // One mark for the first page that loaded and one for the added message, whose failed attempt
    // was made good.
    EXPECT_EQ(box->markReads, 2);
}

TEST_F(ConversationViewTest, NoPollingWhileTheSceneIsInactiveOrTheLinkRebuilds) {
    fill(3);
    open();
    view.setSceneActive(false);
    // Taken after the scene went inactive; the two polls must not add to it.
    const std::size_t reads = box->historyReads.size();
    poll();
    poll();
    EXPECT_EQ(box->historyReads.size(), reads);
    view.setSceneActive(true);
    test::drainEvents();
    // Becoming active reads at once, without a tick of the clock.
    EXPECT_EQ(box->historyReads.size(), reads + 1);
    view.setReconnecting(true);
    poll();
    EXPECT_EQ(box->historyReads.size(), reads + 1);
}

// MARK: - Sending and drafts

class ComposerTest : public ConversationViewTest {
protected:
    // The draft must be in the box before opening, because the view reads it when it is shown.
    void openWith(std::string draft) {
        box->stored = StoredChatDraft{std::move(draft), std::nullopt};
        open();
    }
};

// Starts from a draft that is ready, closes at most one gate, and presses send. A closed gate
// leaves nothing sent, no sending state and no error.
TEST_F(ComposerTest, EachClosedGateEndsTheSendSilently) {
    struct Case {
        const char* name;
        std::string draft;
        std::function<void(ClassicConversationView&)> set;
        bool sends;
    };
    // The longest text that may be sent; the cases take it exactly and with one character more.
    const std::string limit(4000, 'a');
    const Case cases[] = {
        {"ready", "hi", [](ClassicConversationView&) {}, true},
        {"4000 scalars", limit, [](ClassicConversationView&) {}, true},
        {"spaces kept", "  hi \n", [](ClassicConversationView&) {}, true},
        {"4001 scalars", limit + "a", [](ClassicConversationView&) {}, false},
        {"blank", " \n\t ", [](ClassicConversationView&) {}, false},
        {"scene inactive", "hi", [](ClassicConversationView& v) { v.setSceneActive(false); }, false},
        {"key changed", "hi", [](ClassicConversationView& v) { v.setChangedKey(true); }, false},
        {"reconnecting", "hi", [](ClassicConversationView& v) { v.setReconnecting(true); }, false},
        {"draft not read", "hi", [](ClassicConversationView& v) { v.gone(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto caseBox = std::make_shared<test::FakeConversationMailbox>();
        caseBox->stored = StoredChatDraft{c.draft, std::nullopt};
        ClassicConversationView v(caseBox, "bob", clock);
        v.shown();
        test::drainEvents();
        ASSERT_TRUE(v.draftReady());
        c.set(v);
        v.send();
        test::drainEvents();
        ASSERT_EQ(caseBox->sent.size(), c.sends ? 1u : 0u);
        // Still true after draining, because the fake parks the send until it is released or
        // refused.
        EXPECT_EQ(v.sending(), c.sends);
        EXPECT_FALSE(v.error());
        if (c.sends) {
            // Spaces and line breaks around the text go out unchanged; only a text of nothing else
            // is held back.
            EXPECT_EQ(caseBox->sent[0].text, c.draft);
            v.send();  // a second press while the first runs
            test::drainEvents();
            EXPECT_EQ(caseBox->sent.size(), 1u);
        }
        v.gone();
        // Answers the parked send so that its task ends with the case.
        caseBox->refuse(ClassicMailboxError::Code::unknownContact);
        test::drainEvents();
    }
}

TEST_F(ComposerTest, ASentDraftIsClearedAndTheNewestPageSeeksTheRecord) {
    openWith("");
    view.edit("hello");
    test::drainEvents();
    // The write returns 1, the one change waiting, and gives the draft a stored revision; the send
    // below must name that revision.
    EXPECT_EQ(box->writeDrafts(), 1);
    test::drainEvents();
    const StoredMessage reply = numbered(1, RecordDirection::incoming);
    view.setReplyTo(reply);
    view.send();
    test::drainEvents();
    ASSERT_EQ(box->sent.size(), 1u);
    EXPECT_EQ(box->sent[0].draftRevision, view.storedDraftRevision());
    EXPECT_EQ(box->sent[0].replyTo, std::optional<Bytes>(reply.id));
    const std::uint64_t requests = view.latestRequest();
    const StoredMessage own = numbered(1, RecordDirection::outgoing);
    // Put in the box before the release, so that the newest page read after the send already
    // contains the record.
    box->records.push_back(own);
    box->release(own.id);
    test::drainEvents();
    EXPECT_FALSE(view.sending());
    EXPECT_EQ(view.draft(), "");
    EXPECT_TRUE(view.draftReady());
    EXPECT_FALSE(view.replyTo());
    EXPECT_EQ(view.revealOwn(), std::optional<Bytes>(own.id));
    // One more request than before the send, which is what takes the transcript to the new record.
    EXPECT_EQ(view.latestRequest(), requests + 1);
    EXPECT_EQ(view.history()->records.back().id, own.id);
}

TEST_F(ComposerTest, TextTypedDuringASendSurvivesIt) {
    openWith("");
    view.edit("hello");
    view.send();
    test::drainEvents();
    // The text now differs from the one being sent, so the end of the send must not clear it.
    view.edit("hello again");
    const int snapshots = box->snapshots;
    box->release(Bytes(16, 9));
    test::drainEvents();
    EXPECT_EQ(box->sent[0].text, "hello");
    EXPECT_EQ(view.draft(), "hello again");
    EXPECT_TRUE(view.draftReady());
    // The draft was not read from the store again; a reread could have replaced the newer text.
    EXPECT_EQ(box->snapshots, snapshots);
}

TEST_F(ComposerTest, ARefusedSendKeepsTheDraftAndShowsItsText) {
    openWith("hello");
    view.send();
    test::drainEvents();
    // A refusal, unlike a release, keeps the text so it can be sent again, and reports the reason
    // in `error`.
    box->refuse(ClassicMailboxError::Code::keyChanged);
    test::drainEvents();
    EXPECT_FALSE(view.sending());
    EXPECT_EQ(view.draft(), "hello");
    EXPECT_EQ(view.error(),
              std::optional<std::string>("Ключ собеседника изменился. Сверьте отпечаток с собеседником."));
}

TEST_F(ComposerTest, AnOverlongDraftIsRefusedAndTheFieldKeepsTheLastText) {
    openWith("");
    view.edit("short");
    const std::uint64_t revision = view.draftRevision();
    // Drafts have their own limit, 8000, twice what can be sent. One character more is refused
    // whole, not cut: text and revision stay as they were. The next accepted edit clears the
    // message.
    view.edit(std::string(8001, 'a'));
    EXPECT_EQ(view.draftProblem(), std::optional<std::string>("Текст слишком длинный для черновика."));
    EXPECT_EQ(view.draft(), "short");
    EXPECT_EQ(view.draftRevision(), revision);
    view.edit(std::string(8000, 'a'));
    EXPECT_FALSE(view.draftProblem());
    // Now the store refuses, not the length check, and the message differs.
    box->stageRefusal = ChatStoreError::Code::closed;
    view.edit("x");
    EXPECT_EQ(view.draftProblem(), std::optional<std::string>("Не удалось принять изменение черновика."));
}

TEST_F(ComposerTest, TheLastChangeReachesTheStoreAfterLeaving) {
    openWith("");
    view.edit("see you");
    test::drainEvents();
    view.gone();
    test::drainEvents();
    // Leaving empties the view's copy at once, yet the change is still waiting in the box: the
    // write below finds it, and opening again reads it back.
    EXPECT_EQ(view.draft(), "");
    EXPECT_FALSE(view.draftReady());
    EXPECT_EQ(box->writeDrafts(), 1);
    test::drainEvents();
    ASSERT_TRUE(box->stored);
    EXPECT_EQ(box->stored->text, "see you");
    view.shown();
    test::drainEvents();
    EXPECT_EQ(view.draft(), "see you");
}

TEST_F(ComposerTest, AnUnreadableDraftKeepsTheComposerClosed) {
    box->failSnapshot = true;
    open();
    EXPECT_FALSE(view.draftReady());
    EXPECT_FALSE(view.editorEnabled());
    EXPECT_EQ(view.draftProblem(), std::optional<std::string>("Не удалось открыть черновик."));
    // With the draft unread, an edit is dropped, so it cannot overwrite stored text that the view
    // never saw.
    view.edit("x");
    EXPECT_EQ(view.draft(), "");
}

}  // namespace
}  // namespace qel
