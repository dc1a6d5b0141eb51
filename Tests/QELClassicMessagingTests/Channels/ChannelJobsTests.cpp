// The background side of channels and posting: the sync at start, pushed
// posts, the queue's limit, channel system letters (live and kept from an
// earlier version), the removal of deleted channels, and a post sent again
// with the same identifier and bytes.
#include "ChannelMailboxFixture.h"

#include <algorithm>

namespace qel::test {
namespace {

using Probe = ClassicChannelProbe;

// The body is the JSON the mailbox acts on, and seq is the number that the tests later look for in
// the acknowledgements.
ServerEvent systemLetter(std::int64_t seq, const std::string& body) {
    return letterEvent(seq, "system", std::string(), bytesOf(body));
}

// The name is pasted into the JSON without escaping, so it must hold no quotes or backslashes. The
// line and the parsed fields come from the same text and cannot disagree, while the post itself
// travels apart from them in the body.
ServerEvent postEvent(const std::string& name, std::int64_t seq, Bytes blob) {
    const std::string line = R"({"e":"post","name":")" + name + R"(","seq":)" + std::to_string(seq) + "}";
    ServerEvent event;
    event.name = "post";
    event.line = bytesOf(line);
    event.fields = fieldsOf(line);
    event.body = std::move(blob);
    return event;
}

TEST_F(ChannelMailboxTest, StartingQueuesASyncThatAsksNothingWithoutSubscriptions) {
    run(mailbox->start());
    // The sleep is picked out by its exact length, five minutes in milliseconds, so other sleeps
    // the mailbox may have pending do not disturb the count. Exactly one must be armed, or the
    // repeat would be missing or doubled.
    const std::vector<std::int64_t> sleeps = clock->pending();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 300'000), 1);
    EXPECT_EQ(channel->count("channel_sync"), 0u);
    // The sync job was queued and has already been drained: with no subscription in the vault it
    // ended without a request.
    EXPECT_EQ(Probe::queued(*mailbox), 0u);
}

TEST_F(ChannelMailboxTest, TheSyncAtStartAndEveryFiveMinutesCatchesUpWhatIsBehind) {
    // A cursor of 0 against a latest number of 3 is what makes the channel count as behind; the
    // sync reply names the highest post held, and the history is then read.
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    hold(1, 3);
    run(mailbox->start());
    EXPECT_EQ(channel->count("channel_sync"), 1u);
    EXPECT_EQ(seqsOf(runOne(mailbox->channelCached("news"))->posts), range(1, 3));
    hold(4, 5);
    // Posts 4 and 5 were added silently, so what brings them in is the sync woken by this timer.
    // The settle that follows lets the queued job run to its end before the feed is looked at.
    clock->fire(300'000);
    settle();
    EXPECT_EQ(channel->count("channel_sync"), 2u);
    EXPECT_EQ(seqsOf(runOne(mailbox->channelCached("news"))->posts), range(1, 5));
    // Nothing behind: the sync asks no history.
    const std::size_t histories = channel->count("channel_history");
    run(mailbox->syncChannels());
    EXPECT_EQ(channel->count("channel_sync"), 3u);
    EXPECT_EQ(channel->count("channel_history"), histories);
}

TEST_F(ChannelMailboxTest, ASyncStopsAtTheFirstChannelThatMustWait) {
    for (const char* name : {"a_one", "b_two", "c_three", "d_four"}) {
        subscribeInVault(name, {{"cursor", 0}, {"title", name}, {"owner", "bob"}});
    }
    // The reply lists c, b, a, d, yet the history is asked for a_one and then b_two, so the walk
    // goes by name and not by the order of the reply. The entry for nosuch has no subscription
    // behind it.
    syncReply = R"({"channels":[{"name":"c_three","latest":4},{"name":"b_two","latest":4},)"
                R"({"name":"a_one","latest":4},{"name":"d_four","latest":0},{"name":"nosuch","latest":9}]})";
    // The handler notes the name before it throws, so b_two appears in historyNames although its
    // request failed.
    historyFailures.emplace("b_two", refused("busy"));
    run(mailbox->syncChannels());
    EXPECT_EQ(historyNames, (std::vector<std::string>{"a_one", "b_two"}));
    // The posts map is empty here, so a_one gets a feed without posts; a feed being held at all
    // shows that its reading was completed. For c_three nothing is held, because the busy answer
    // for b_two ended the walk.
    EXPECT_NE(runOne(mailbox->channelCached("a_one")), std::nullopt);
    EXPECT_EQ(runOne(mailbox->channelCached("b_two"))->notice,
              std::optional<std::string>(std::string(ClassicChannelCopy::later)));
    EXPECT_EQ(runOne(mailbox->channelCached("c_three")), std::nullopt);
}

TEST_F(ChannelMailboxTest, SyncChannelsQueuesTheRemovalBeforeTheSync) {
    // With no channel marked as gone the reload queues a sync alone; this is the contrast for the
    // second reload below, which has a removal to do first.
    EXPECT_EQ(runOne(Probe::reload(*mailbox)), (std::vector<std::string>{"sync"}));
    settle();
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    // The open canvas holds back the vault removal, so the name stays in the gone set after the
    // letter. Without it the letter's own job would have finished the removal, and the next reload
    // would show just a sync.
    ClassicMailboxProbe::openCanvas(*mailbox);
    run(mailbox->receive(systemLetter(7, R"({"name":"news","what":"deleted"})")));
    EXPECT_EQ(runOne(Probe::reload(*mailbox)), (std::vector<std::string>{"gone", "sync"}));
    settle();
    EXPECT_TRUE(inVault("news"));  // still in a canvas
    EXPECT_EQ(channel->count("channel_sync"), 0u);  // nothing else is subscribed
}

TEST_F(ChannelMailboxTest, APushedPostReachesTheFeedAndAMalformedOneIsDropped) {
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    hold(1, 2);
    runOne(mailbox->channelFeed("news", true));
    // The server must hold post 3 before either event arrives. If the malformed event caused a
    // history reading, post 3 would show up in the next check, so the unchanged feed proves that
    // the event had no effect at all.
    hold(3, 3);
    // The capital letter is the sole difference from the event two lines below: a pushed name has
    // to be in its normal form already and is not lowered, unlike a name typed by the user.
    run(mailbox->receive(postEvent("News", 3, posts.at(3))));
    EXPECT_EQ(seqsOf(runOne(mailbox->channelCached("news"))->posts), range(1, 2));
    run(mailbox->receive(postEvent("news", 3, posts.at(3))));
    EXPECT_EQ(seqsOf(runOne(mailbox->channelCached("news"))->posts), range(1, 3));
    // A post for a channel not in the vault is ignored.
    run(mailbox->receive(postEvent("other", 1, signedPost(bob, 1, "other"))));
    EXPECT_EQ(runOne(mailbox->channelCached("other")), std::nullopt);
}

TEST_F(ChannelMailboxTest, A257thJobDropsTheOldestForASync) {
    // The queue holds 256 posts when number 257 arrives. Post 1 is dropped, a sync is put at the
    // end, and then post 257 follows: 255 old posts, the sync and the new post make 257 entries.
    // The owed sync therefore comes on top of the bound of 256 posts.
    const std::vector<std::string> kinds = runOne(Probe::flood(*mailbox, 257));
    ASSERT_EQ(kinds.size(), 257u);
    EXPECT_EQ(kinds.front(), "post 2");
    EXPECT_EQ(kinds[254], "post 256");
    EXPECT_EQ(kinds[255], "sync");
    EXPECT_EQ(kinds[256], "post 257");
    settle();
    EXPECT_EQ(Probe::queued(*mailbox), 0u);
}

// A server that pushes posts faster than they are taken: each overflow drops
// the oldest job, and the one sync owed stands in for all of them.
TEST_F(ChannelMailboxTest, AFloodKeepsTheBoundAndOneOwedSync) {
    // With 258 pushed, two posts are dropped and one sync is owed for both. With 5000 the sync
    // itself reaches the old end of the queue, and it must survive there, since it is what makes
    // up for the lost posts. Its place differs with the number pushed, so the test counts it and
    // does not fix where it stands.
    for (const std::size_t pushed : {258u, 300u, 5000u}) {
        SCOPED_TRACE(pushed);
        const std::vector<std::string> kinds = runOne(Probe::flood(*mailbox, pushed));
        ASSERT_EQ(kinds.size(), 257u);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "sync"), 1);
        EXPECT_EQ(kinds.back(), "post " + std::to_string(pushed));
        // The newest 256 posts are kept, in order, around the owed sync.
        std::vector<std::string> kept;
        for (const std::string& kind : kinds) {
            if (kind != "sync") kept.push_back(kind);
        }
        ASSERT_EQ(kept.size(), 256u);
        // For 300 pushed posts the first kept one is 300 - 255 + 0 = 45 and the last is 45 + 255 =
        // 300.
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], "post " + std::to_string(pushed - 255 + i));
        // The queue has to be drained before the next round, or its leftovers would be counted
        // among the next flood's jobs.
        settle();
        EXPECT_EQ(Probe::queued(*mailbox), 0u);
    }
}

TEST_F(ChannelMailboxTest, ADeletedChannelLeavesTheListAtOnceAndTheVaultByTheGoneJob) {
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    subscribeInVault("zoo", {{"cursor", 0}, {"title", "Zoo"}, {"owner", "bob"}});
    hold(1, 2);
    // Reading the feed first gives the test a held feed, which the deletion must drop, and a title
    // for the notice.
    runOne(mailbox->channelFeed("news", true));
    run(mailbox->receive(systemLetter(7, R"({"name":"news","what":"deleted"})")));
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{7}));
    EXPECT_EQ(runOne(mailbox->channelSubscriptions()), (std::vector<ClassicChannelSubscription>{{"zoo", "Zoo"}}));
    EXPECT_EQ(runOne(mailbox->channelCached("news")), std::nullopt);
    EXPECT_FALSE(inVault("news"));
    EXPECT_TRUE(inVault("zoo"));
    // The notice carries the title of the held feed. Taking it also clears it, so the second call
    // gives nothing.
    EXPECT_EQ(runOne(mailbox->takeChannelNotice()), std::optional<std::string>("«News» (@news): Канал удалён"));
    EXPECT_EQ(runOne(mailbox->takeChannelNotice()), std::nullopt);
    // The name leaves the gone set once the vault entry is removed; while it stayed there, further
    // gone jobs would be queued for it.
    EXPECT_TRUE(Probe::gone(*mailbox).empty());
    // A letter for a channel not subscribed changes nothing.
    run(mailbox->receive(systemLetter(8, R"({"name":"nosuch","what":"deleted"})")));
    EXPECT_EQ(runOne(mailbox->takeChannelNotice()), std::nullopt);
    // Channel letters are handled and acknowledged on the spot, so none of them is left in the
    // stored inbox.
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
}

TEST_F(ChannelMailboxTest, DuringACanvasADeletedChannelStaysInTheVaultUntilALaterGoneJob) {
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    ClassicMailboxProbe::openCanvas(*mailbox);
    run(mailbox->receive(systemLetter(7, R"({"name":"news","what":"deleted"})")));
    // The channel is hidden from the list while the vault still has it. The gone set carries the
    // difference until the vault may be changed.
    EXPECT_TRUE(runOne(mailbox->channelSubscriptions()).empty());
    EXPECT_TRUE(inVault("news"));
    EXPECT_EQ(Probe::gone(*mailbox), (std::set<std::string>{"news"}));
    // No feed was read in this test, so the notice falls back to the channel's name, although the
    // vault entry has the title News.
    EXPECT_EQ(runOne(mailbox->takeChannelNotice()), std::optional<std::string>("«news» (@news): Канал удалён"));
    // Closing the canvas starts no job by itself. The removal happens because the sync that
    // follows queues a gone job ahead of its own.
    Probe::closeCanvas(*mailbox);
    run(mailbox->syncChannels());
    EXPECT_FALSE(inVault("news"));
    EXPECT_TRUE(Probe::gone(*mailbox).empty());
}

TEST_F(ChannelMailboxTest, ADeletedPostLeavesTheHeldFeed) {
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    hold(1, 3);
    runOne(mailbox->channelFeed("news", true));
    // Without a seq there is no telling which post is meant, so the feed stays as it is. The
    // letter is still acknowledged, which keeps it from being waited for again.
    run(mailbox->receive(systemLetter(7, R"({"name":"news","what":"post-deleted"})")));
    EXPECT_EQ(seqsOf(runOne(mailbox->channelCached("news"))->posts), range(1, 3));
    run(mailbox->receive(systemLetter(8, R"({"name":"news","what":"post-deleted","seq":2})")));
    EXPECT_EQ(seqsOf(runOne(mailbox->channelCached("news"))->posts), (std::vector<std::int64_t>{1, 3}));
    EXPECT_TRUE(inVault("news"));
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{7, 8}));
}

TEST_F(ChannelMailboxTest, AChannelLetterKeptByAnEarlierVersionIsReplayedAtStart) {
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    const ServerEvent kept = systemLetter(40, R"({"name":"news","what":"deleted"})");
    // The letter has to be in the store before start, because the replay is part of starting.
    runOne(store->retainClassic(40, kept.line, *kept.body, std::nullopt));
    run(mailbox->start());
    EXPECT_FALSE(inVault("news"));
    EXPECT_EQ(runOne(mailbox->takeChannelNotice()), std::optional<std::string>("«news» (@news): Канал удалён"));
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    // The replayed letter came from the store and not from the connection, so it is removed there
    // and no acknowledgement is sent.
    EXPECT_TRUE(channel->acks().empty());
}

// ---- posting

class ChannelPostTest : public ChannelMailboxTest {
protected:
    // The base SetUp comes first because it prepares the channel and the account used here. Alice
    // owns the channel and signs the posts, so her bundle is entered as well.
    void SetUp() override {
        ChannelMailboxTest::SetUp();
        bundles[alice.login] = alice.bundle.raw;
        subscribeInVault("mine", {{"cursor", 0}, {"title", "Mine"}, {"owner", "alice"}});
        channel->handlers["channel_post"] = [this](const ChannelRequest& request, const std::optional<Bytes>& body) {
            // Each try is recorded before it can fail, which lets the tests compare the bytes of
            // refused tries with those of later ones.
            sent.push_back({*request.fields().at("id").stringValue(), *body});
            if (!postFailures.empty()) {
                // The failure is copied out because the erase destroys the element. Failures are
                // used up one per request, and once the list is empty the requests succeed.
                const ChannelError error = postFailures.front();
                postFailures.erase(postFailures.begin());
                throw error;
            }
            // Numbers follow the size of the map: the first accepted post gets 1, the next 2. This
            // fits because the posting tests add posts solely through this handler.
            const std::int64_t seq = static_cast<std::int64_t>(posts.size()) + 1;
            posts[seq] = *body;
            return fieldsReply(withSeq ? R"({"seq":)" + std::to_string(seq) + "}" : std::string("{}"));
        };
    }
    std::string postRefusal(const std::string& text) {
        // The inner coroutine drops the returned feed to fit the void step. Its captures live in a
        // temporary closure, which lasts until the end of this statement; refusalOf runs the step
        // to its end before that.
        return refusalOf([this, text]() -> asio::awaitable<void> { co_await mailbox->postToChannel("mine", text); }());
    }

    std::vector<std::pair<std::string, Bytes>> sent;
    std::vector<ChannelError> postFailures;
    bool withSeq = true;
};

TEST_F(ChannelPostTest, AnUnsentPostGoesAgainWithTheSameIdentifierAndBytes) {
    // A closed connection and a busy server both leave it open whether the post can still go
    // through, so both keep it for another try and give the offline text.
    postFailures = {ChannelError(ChannelError::Code::closed), refused("busy")};
    EXPECT_EQ(postRefusal("hello"), ClassicChannelCopy::offline);
    // The clock moves so that a post built anew would carry another time. The equal bytes below
    // then show that the kept post was sent, not a fresh signature of the same text.
    clock->now += 5000;
    EXPECT_EQ(postRefusal("hello"), ClassicChannelCopy::offline);
    const ClassicChannelFeed feed = runOne(mailbox->postToChannel("mine", "hello"));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(sent[2], sent[0]);
    // The identifier is sent as text: 16 bytes written as 32 hex digits.
    EXPECT_EQ(sent[0].first.size(), 32u);
    ASSERT_EQ(feed.posts.size(), 1u);
    EXPECT_TRUE(feed.posts[0].outgoing);
    // The identifier shown in the feed is the one sent in the request, so a repeated post can be
    // recognised as the same one.
    EXPECT_EQ(feed.posts[0].id, sent[0].first);
    EXPECT_EQ(feed.posts[0].content, ClassicChannelPost::Content(ClassicChannelPost::Text{"hello"}));
    // Delivered: the next post of the same text is a new one.
    runOne(mailbox->postToChannel("mine", "hello"));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_NE(sent[3].first, sent[0].first);
    EXPECT_NE(sent[3].second, sent[0].second);
}

TEST_F(ChannelPostTest, AnotherTextIsANewPost) {
    // A timeout leaves the first text unsent. The second text must not borrow its identifier, or
    // the server could take two different posts for one.
    postFailures = {ChannelError(ChannelError::Code::timeout)};
    EXPECT_EQ(postRefusal("hello"), ClassicChannelCopy::offline);
    runOne(mailbox->postToChannel("mine", "hello again"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].first, sent[0].first);
    EXPECT_NE(sent[1].second, sent[0].second);
}

TEST_F(ChannelPostTest, RefusalsGiveTheirTextsAndForgetTheUnsentPost) {
    struct Case {
        const char* code;
        std::string_view text;
    };
    const Case cases[] = {
        {"too_large", ClassicChannelCopy::tooLarge}, {"limit", ClassicChannelCopy::tooManyPosts},
        {"forbidden", ClassicChannelCopy::readOnly}, {"unknown", ClassicChannelCopy::noChannel},
        {"odd", ClassicChannelCopy::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        sent.clear();
        // The first try fails in a way that keeps the post; the second sends the same bytes and
        // meets the refusal under test. The refusal forgets the post, so the third try goes out
        // under a new identifier. The code "odd" has no text of its own and gets the general one.
        postFailures = {ChannelError(ChannelError::Code::closed), refused(c.code)};
        EXPECT_EQ(postRefusal("hello"), ClassicChannelCopy::offline);
        EXPECT_EQ(postRefusal("hello"), c.text);
        runOne(mailbox->postToChannel("mine", "hello"));
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[1], sent[0]);
        EXPECT_NE(sent[2].first, sent[0].first);
    }
}

TEST_F(ChannelPostTest, AReaderMayNotPostAndNothingIsSent) {
    // Alice is neither the owner nor among the admins, which makes her a reader of this channel.
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}, {"admins", {"carol"}}, {"admins_seq", 4}});
    EXPECT_EQ(refusalOf([this]() -> asio::awaitable<void> { co_await mailbox->postToChannel("news", "hi"); }()),
              ClassicChannelCopy::readOnly);
    EXPECT_EQ(refusalOf([this]() -> asio::awaitable<void> { co_await mailbox->postToChannel("nosuch", "hi"); }()),
              ClassicChannelCopy::notSubscribed);
    // Alice owns this channel, so the text made of blanks is the one reason left for the refusal.
    EXPECT_EQ(postRefusal("   \n "), ClassicChannelCopy::empty);
    EXPECT_EQ(refusalOf([this]() -> asio::awaitable<void> { co_await mailbox->postToChannel("n!", "hi"); }()),
              ClassicChannelCopy::rule);
    account->locked = true;
    EXPECT_EQ(postRefusal("hi"), ClassicChannelCopy::offline);
    // One count after all the refusals covers them together: each was decided before a request was
    // made.
    EXPECT_EQ(channel->count("channel_post"), 0u);
    EXPECT_FALSE(Probe::slotHeld(*mailbox));
}

TEST_F(ChannelPostTest, APostAcceptedWithoutSeqStillGivesTheFeed) {
    // The server stores the post but answers with no number, so the mailbox cannot place the post
    // by itself and takes its number from the history.
    withSeq = false;
    const ClassicChannelFeed feed = runOne(mailbox->postToChannel("mine", "hello"));
    EXPECT_EQ(feed.title, "Mine");
    EXPECT_EQ(seqsOf(feed.posts), range(1, 1));  // read from the history
}

TEST(ChannelMessageID, SixteenFreshBytes) {
    const Bytes a = ClassicMailbox::channelMessageID();
    const Bytes b = ClassicMailbox::channelMessageID();
    EXPECT_EQ(a.size(), 16u);
    // Two calls must differ, because the identifier is what tells a new post from a repeated one.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qel::test
