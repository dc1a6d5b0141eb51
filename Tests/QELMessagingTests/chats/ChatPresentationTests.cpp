/*
 * Drives a ChatPresentation directly and checks its two kinds of subscription: snapshot updates,
 * where a slow reader gets just the newest state, and event inboxes, which queue events up to a
 * limit. Reads are coroutines on a single-threaded io_context that moves on only while a helper
 * runs it, so a test can change rows or notices between runs and then look at the effect. Where a
 * test leaves a read waiting, its outcome goes to an optional, and an unset optional means the
 * read has not ended.
 */
#include "QELMessaging/chats/ChatPresentation.h"

#include "SyncRun.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

// The number goes into the kind, so a test can tell which events survived and in what order; 2
// gives "kind-2".
CoreEvent skippedEvent(int n) { return CoreEvent{CoreEvent::Skipped{"kind-" + std::to_string(n)}}; }

// Turns a read's result into comparable text: "none" when the read gave no event, "other" for an
// event that is not Skipped.
std::string kindOf(const std::optional<CoreEvent>& event) {
    if (!event) return "none";
    const auto* skipped = std::get_if<CoreEvent::Skipped>(&event->value);
    return skipped ? skipped->kind : "other";
}

// The presentation on a strand of one io_context; the test body is the only
// other user of that context, so it may touch the presentation between runs.
class ChatPresentationTest : public ::testing::Test {
protected:
    ChatPresentationTest() : presentation(ChatPresentation::make(asio::make_strand(io.get_executor()))) {}
    // Finishing ends reads that are still waiting, and the drain then runs the handlers this makes
    // ready before the context goes away.
    void TearDown() override {
        presentation->finishChatPresentation();
        drain();
    }

    // poll() leaves the context stopped once it runs out of work, and a stopped context runs
    // nothing more until restart(). Since poll() does not block, a read that waits for an event
    // cannot hang the test.
    void drain() {
        io.restart();
        io.poll();
    }
    // Starts a read of the stream; its outcome lands in `out` once it ends.
    void startRead(const std::shared_ptr<ChatEventStream>& stream, std::optional<std::string>& out) {
        // co_spawn gets the lambda itself, not the awaitable it returns, so the captured stream
        // stays alive for as long as the read runs. `out` is held by reference and must outlive
        // the read.
        asio::co_spawn(
            io, [stream]() { return stream->next(); },
            [&out](std::exception_ptr error, std::optional<CoreEvent> event) {
                // With the unset state this gives three outcomes: still waiting, "error" for a
                // read that threw, or the text from kindOf.
                out = error ? std::string("error") : kindOf(event);
            });
        drain();
    }
    std::optional<ChatsSnapshot> nextSnapshot(const std::shared_ptr<ChatsUpdates>& updates) {
        return testing::runToEnd(io, [updates]() { return updates->next(); });
    }

    // Declared before the presentation because the constructor takes its executor from here;
    // members are built in this order and destroyed in reverse.
    asio::io_context io;
    std::shared_ptr<ChatPresentation> presentation;
};

TEST_F(ChatPresentationTest, ASubscriberStartsAtTheCurrentRevisionAndASlowOneGetsOnlyTheNewest) {
    // The revision counts notifications, with or without subscribers, so the first snapshot read
    // below already carries revision 2.
    presentation->notifyChatViews();
    presentation->notifyChatViews();
    auto updates = presentation->openUpdates();
    const auto first = nextSnapshot(updates);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->revision, 2u);

    // Five changes pass without a read: the revision goes from 2 to 7, revisions 3 to 6 are never
    // delivered, and the one snapshot read next holds all five rows.
    for (int k = 0; k < 5; ++k) {
        presentation->rows.push_back(ChatsRow{"chat" + std::to_string(k), {}, {}, {}, k, ChatKeyState::normal, false});
        presentation->notifyChatViews();
    }
    const auto newest = nextSnapshot(updates);
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->revision, 7u);
    EXPECT_EQ(newest->chats.size(), 5u);

    // A reader waiting when the change comes gets it directly.
    std::optional<ChatsSnapshot> waited;
    asio::co_spawn(io, [updates]() { return updates->next(); },
                   [&waited](std::exception_ptr, std::optional<ChatsSnapshot> s) { waited = std::move(s); });
    drain();
    // Nothing has changed since revision 7 was read, so the read waits instead of delivering it
    // again.
    EXPECT_FALSE(waited.has_value());
    presentation->coreNotice = "Часы устройства отстают";
    presentation->notifyChatViews();
    drain();
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(waited->revision, 8u);
    EXPECT_EQ(waited->notice, "Часы устройства отстают");
}

TEST_F(ChatPresentationTest, TheEventNoticeWinsOverTheCoreNotice) {
    struct Case {
        std::optional<std::string> core;
        std::optional<std::string> event;
        std::optional<std::string> shown;
    };
    // Covers the four combinations of set and unset, in the order core, event, shown.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"core", std::nullopt, "core"},
        {std::nullopt, "event", "event"},
        {"core", "event", "event"},
    };
    for (const Case& c : cases) {
        presentation->coreNotice = c.core;
        presentation->eventNotice = c.event;
        // The notice is worked out when the snapshot is taken, so setting the fields is enough and
        // no notification is needed.
        EXPECT_EQ(presentation->snapshot().notice, c.shown);
    }
}

TEST_F(ChatPresentationTest, AnInboxKeepsTheNewest64InOrder) {
    auto stream = presentation->chatEvents();
    // One event more than the inbox holds: kind-1 is dropped and kind-2 to kind-65 remain, so
    // index k holds kind-(k + 2).
    for (int k = 1; k <= 65; ++k) presentation->sendChatEvent(skippedEvent(k));
    std::vector<std::string> read;
    // Stops at 64 because a further read would find the inbox empty and wait.
    for (int k = 0; k < 64; ++k) {
        read.push_back(kindOf(testing::runToEnd(io, [stream]() { return stream->next(); })));
    }
    EXPECT_EQ(read.front(), "kind-2");
    EXPECT_EQ(read.back(), "kind-65");
    for (int k = 0; k < 64; ++k) EXPECT_EQ(read[static_cast<std::size_t>(k)], "kind-" + std::to_string(k + 2));

    // Now empty: a waiting reader gets the next event itself.
    std::optional<std::string> out;
    startRead(stream, out);
    EXPECT_FALSE(out.has_value());
    presentation->sendChatEvent(skippedEvent(66));
    drain();
    EXPECT_EQ(out, "kind-66");
}

TEST_F(ChatPresentationTest, ASecondReadWhileOneWaitsEndsAtOnceAndTheFirstStillGetsTheEvent) {
    auto stream = presentation->chatEvents();
    std::optional<std::string> first;
    std::optional<std::string> second;
    startRead(stream, first);
    startRead(stream, second);
    EXPECT_FALSE(first.has_value());
    // An empty result does not prove that the stream is over: the second reader gets it while the
    // first is still waiting on an open stream.
    EXPECT_EQ(second, "none");
    presentation->sendChatEvent(skippedEvent(1));
    drain();
    EXPECT_EQ(first, "kind-1");
}

TEST_F(ChatPresentationTest, CancellingAWaitingReadEndsTheStream) {
    auto stream = presentation->chatEvents();
    std::optional<std::string> out;
    // Spawned as a BackgroundTask rather than through startRead, because the test needs a handle
    // to cancel.
    auto task = BackgroundTask::spawn(
        io.get_executor(),
        [stream, &out]() -> asio::awaitable<void> {
            auto reading = stream->next();
            out = kindOf(co_await std::move(reading));
        });
    drain();
    EXPECT_EQ(presentation->inboxCount(), 1u);
    task.cancel();
    drain();
    // Cancellation reaches this reader as an empty result, not as an exception.
    EXPECT_EQ(out, "none");
    EXPECT_EQ(presentation->inboxCount(), 0u);
    // The inbox is already gone, so this event is kept nowhere and the read after it ends at once.
    presentation->sendChatEvent(skippedEvent(1));
    EXPECT_EQ(kindOf(testing::runToEnd(io, [stream]() { return stream->next(); })), "none");
}

TEST_F(ChatPresentationTest, DroppedStreamsLeaveTheCoreLater) {
    auto updates = presentation->openUpdates();
    auto events = presentation->chatEvents();
    EXPECT_EQ(presentation->updateCount(), 1u);
    EXPECT_EQ(presentation->inboxCount(), 1u);
    updates.reset();
    events.reset();
    // The removal may run in a later handler, so the counts are checked after the drain.
    drain();
    EXPECT_EQ(presentation->updateCount(), 0u);
    EXPECT_EQ(presentation->inboxCount(), 0u);
}

TEST_F(ChatPresentationTest, ForgettingContentKeepsSubscriptionsAndWaitingReaders) {
    auto updates = presentation->openUpdates();
    auto queued = presentation->chatEvents();
    auto waiting = presentation->chatEvents();
    presentation->loaded = true;
    presentation->rows.push_back(ChatsRow{"ann", {}, {}, {}, 1, ChatKeyState::changed, true});
    presentation->pages["ann"] = ChatsPage{{}, MessageCursor{5, 6}};
    presentation->requests["ann"] = ChatPresentation::PageRequest{std::nullopt, 3};
    presentation->keyChanges["ann"] = std::string(64, 'a');
    presentation->eventNotice = "event";
    presentation->coreNotice = "core";
    presentation->guessingAttempts = 4;
    presentation->skipped = 2;
    presentation->phase = MessagingPhase::online("s1");
    // Both inboxes receive the event. `queued` leaves it unread and `waiting` reads it, which
    // gives one inbox with content and one with a parked reader when the content is forgotten.
    presentation->sendChatEvent(skippedEvent(1));
    std::optional<std::string> out;
    // The waiting stream took its event: read it, then wait again.
    EXPECT_EQ(kindOf(testing::runToEnd(io, [waiting]() { return waiting->next(); })), "kind-1");
    startRead(waiting, out);

    presentation->forgetContent();
    const ChatsSnapshot after = presentation->snapshot();
    EXPECT_FALSE(presentation->loaded);
    EXPECT_TRUE(after.chats.empty());
    EXPECT_TRUE(after.messages.empty());
    EXPECT_TRUE(presentation->requests.empty());
    EXPECT_TRUE(after.keyChanges.empty());
    // The event notice had been hiding the core notice; with the event notice forgotten, "core"
    // shows through.
    EXPECT_EQ(after.notice, "core");
    EXPECT_EQ(after.guessingAttempts, std::nullopt);
    EXPECT_EQ(after.skipped, 0);
    EXPECT_EQ(after.phase, MessagingPhase::online("s1"));
    EXPECT_EQ(presentation->updateCount(), 1u);

    presentation->sendChatEvent(skippedEvent(2));
    drain();
    EXPECT_EQ(out, "kind-2");
    // The other inbox lost kind-1 and holds only kind-2.
    EXPECT_EQ(kindOf(testing::runToEnd(io, [queued]() { return queued->next(); })), "kind-2");
}

TEST_F(ChatPresentationTest, AfterTheFinishEveryStreamEnds) {
    auto updates = presentation->openUpdates();
    auto events = presentation->chatEvents();
    std::optional<std::string> out;
    startRead(events, out);
    // Buffers revision 1 for `updates` before the finish, so that stream still has something to
    // deliver afterwards.
    presentation->notifyChatViews();
    presentation->finishChatPresentation();
    drain();
    EXPECT_EQ(out, "none");
    // What was buffered, then the end.
    EXPECT_EQ(nextSnapshot(updates)->revision, 1u);
    EXPECT_FALSE(nextSnapshot(updates).has_value());

    presentation->notifyChatViews();
    // Notifications keep counting after the finish, so the late subscriber below starts at
    // revision 2.
    EXPECT_EQ(presentation->revision(), 2u);
    // A late update stream still gives the current snapshot once and then ends, whereas a late
    // event stream ends without an event.
    auto late = presentation->openUpdates();
    const auto only = nextSnapshot(late);
    ASSERT_TRUE(only.has_value());
    EXPECT_EQ(only->revision, 2u);
    EXPECT_FALSE(nextSnapshot(late).has_value());
    auto lateEvents = presentation->chatEvents();
    presentation->sendChatEvent(skippedEvent(1));
    EXPECT_EQ(kindOf(testing::runToEnd(io, [lateEvents]() { return lateEvents->next(); })), "none");
    // `late` and `lateEvents` are still held here, so the zero counts show that streams opened
    // after the finish are not registered.
    EXPECT_EQ(presentation->updateCount(), 0u);
    EXPECT_EQ(presentation->inboxCount(), 0u);
}

}  // namespace
}  // namespace qel
