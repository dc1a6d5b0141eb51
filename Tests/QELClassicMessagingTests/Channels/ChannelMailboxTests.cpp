// The mailbox's channel operations over substitutes: the work slot, the
// history pages and their refusals, lookup, subscribe, unsubscribe, the
// held feed, the feed's limit and notices.
#include "ChannelMailboxFixture.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>

#include <functional>

namespace qel::test {
namespace {

using Probe = ClassicChannelProbe;

TEST(FifoLock, HandsTheLockToWaitersInOrderAndIsFreeOnlyWhenNobodyWaits) {
    asio::io_context io;
    FifoLock lock;
    std::vector<std::string> order;
    std::deque<FifoHold> holds;
    // The taker is a named local because its coroutines use its captures after each suspension; it
    // has to live until the last of them ends.
    auto taker = [&](std::string who) -> asio::awaitable<void> {
        auto taking = lock.take();
        holds.push_back(co_await std::move(taking));
        order.push_back(who);
    };
    asio::co_spawn(io, taker("a"), asio::detached);
    io.poll();
    ASSERT_TRUE(lock.held());
    asio::co_spawn(io, taker("b"), asio::detached);
    asio::co_spawn(io, taker("c"), asio::detached);
    // The first poll ran out of work, which stops the context. Without a restart the next poll
    // would return at once and b and c would not start.
    io.restart();
    io.poll();
    EXPECT_EQ(order, (std::vector<std::string>{"a"}));
    EXPECT_EQ(lock.waiting(), 2u);
    // Letting go of a's hold passes the lock to b, but b's coroutine continues when the context
    // runs again. The lock counts as held in between, so no newcomer can slip in ahead of b.
    holds.pop_front();
    io.restart();
    io.poll();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(lock.held());
    holds.pop_front();
    io.restart();
    io.poll();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(lock.held());
    holds.pop_front();
    // Nobody waits after c, so the lock is free as soon as the hold is destroyed, with no further
    // run of the context.
    EXPECT_FALSE(lock.held());
}

TEST_F(ChannelMailboxTest, WorkSlotSuspendsASecondHolderAndTakesTheMailboxLockInside) {
    run(Probe::begin(*mailbox));
    bool second = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await Probe::begin(*mailbox);
            second = true;
        },
        asio::detached);
    settle();
    EXPECT_FALSE(second);
    EXPECT_EQ(Probe::slotWaiting(*mailbox), 1u);
    // The mailbox lock is a lock of its own: taken and given back while the slot is held.
    run(ClassicMailboxProbe::enter(*mailbox));
    EXPECT_TRUE(Probe::lockHeld(*mailbox));
    run(ClassicMailboxProbe::leave(*mailbox));
    // This gives up the first hold, and the slot goes straight to the waiter, whose hold is now
    // kept in its place. That is why the slot still counts as held and a second end is needed.
    run(Probe::end(*mailbox));
    EXPECT_TRUE(second);
    EXPECT_TRUE(Probe::slotHeld(*mailbox));
    run(Probe::end(*mailbox));
    EXPECT_FALSE(Probe::slotHeld(*mailbox));
}

TEST_F(ChannelMailboxTest, HistoryPagesOfAHundredInRequestsOfFifty) {
    struct Case {
        const char* name;
        std::int64_t first, last, before;
        std::vector<std::pair<std::int64_t, std::int64_t>> asks;
        std::vector<std::int64_t> seqs;
    };
    // For the newest of 120, the first request gives 71 to 120, and the second asks below 71 and
    // gives 21 to 70, which fills the page of a hundred. Before 61 gives 11 to 60 and then 1 to
    // 10. Fifty from 1 is a full batch, but it reaches post 1, so nothing older is asked. A batch
    // shorter than fifty also ends the reading.
    const Case cases[] = {
        {"newest of 120", 1, 120, 0, {{0, 50}, {71, 50}}, range(21, 120)},
        {"fifty from 1", 1, 50, 0, {{0, 50}}, range(1, 50)},
        {"short first batch", 1, 30, 0, {{0, 50}}, range(1, 30)},
        {"before 61 of 120", 1, 120, 61, {{61, 50}, {11, 50}}, range(1, 60)},
        {"empty channel", 1, 0, 0, {{0, 50}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The map and the list of requests outlive a case, so each one has to begin with both
        // empty.
        posts.clear();
        historyAsks.clear();
        hold(c.first, c.last);
        const ChannelHistoryPage page = runOne(Probe::history(*mailbox, "news", c.before));
        EXPECT_EQ(page.kind, ChannelHistoryPage::Kind::posts);
        EXPECT_EQ(historyAsks, c.asks);
        std::vector<std::int64_t> seqs;
        for (const ChannelHistoryPost& p : page.posts) seqs.push_back(p.seq);
        EXPECT_EQ(seqs, c.seqs);
        if (!page.posts.empty()) {
            // The oldest post comes first in the page. The check is guarded because the empty case
            // has no front element.
            EXPECT_EQ(page.posts.front().blob, posts.at(c.seqs.front()));
        }
    }
}

TEST_F(ChannelMailboxTest, HistoryTroubleIsAWaitOrAFailedPage) {
    struct Case {
        const char* name;
        std::optional<ChannelError> error;
        ChannelHistoryPage::Kind kind;
    };
    // An unknown or forbidden channel will not come back by asking again, so the page has failed.
    // The other errors may pass, and the caller is told to wait and try later.
    const Case cases[] = {
        {"unknown", refused("unknown"), ChannelHistoryPage::Kind::failed},
        {"forbidden", refused("forbidden"), ChannelHistoryPage::Kind::failed},
        {"busy", refused("busy"), ChannelHistoryPage::Kind::wait},
        {"auth", refused("auth"), ChannelHistoryPage::Kind::wait},
        {"timeout", ChannelError(ChannelError::Code::timeout), ChannelHistoryPage::Kind::wait},
        {"protocol", ChannelError(ChannelError::Code::protocol), ChannelHistoryPage::Kind::wait},
    };
    hold(1, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        historyFailure = c.error;
        EXPECT_EQ(runOne(Probe::history(*mailbox, "news", 0)).kind, c.kind);
    }
    // The failure is cleared so that the changed account is the one thing that can cause the wait
    // below.
    historyFailure.reset();
    account->id = UUID{{9, 9, 9}};  // another session is active
    EXPECT_EQ(runOne(Probe::history(*mailbox, "news", 0)).kind, ChannelHistoryPage::Kind::wait);
    // The count equals the number of table cases, so the call made under the other account sent
    // nothing.
    EXPECT_EQ(channel->count("channel_history"), std::size(cases));
}

TEST_F(ChannelMailboxTest, AStoppedMailboxAsksNoHistory) {
    hold(1, 10);
    run(mailbox->stop());
    // A stopped mailbox answers with a wait and not a failure: the channel was not refused, it was
    // simply not asked about.
    EXPECT_EQ(runOne(Probe::history(*mailbox, "news", 0)).kind, ChannelHistoryPage::Kind::wait);
    EXPECT_EQ(channel->count("channel_history"), 0u);
}

TEST_F(ChannelMailboxTest, AuthorsKeysByTheirRefusals) {
    struct Case {
        const char* name;
        std::string login;
        std::optional<ChannelError> error;
        GroupServerKeys::Kind kind;
        std::size_t asks;
    };
    // Bob with a capital letter is not lowered to bob but treated as unknown, and like the single
    // letter it costs no request. A refusal of unknown is final, while busy and timeout ask the
    // caller to wait.
    const Case cases[] = {
        {"known", "bob", std::nullopt, GroupServerKeys::Kind::keys, 1},
        {"capital letters", "Bob", std::nullopt, GroupServerKeys::Kind::unknown, 0},
        {"not a login", "b", std::nullopt, GroupServerKeys::Kind::unknown, 0},
        {"unknown", "carol", refused("unknown"), GroupServerKeys::Kind::unknown, 1},
        {"busy", "carol", refused("busy"), GroupServerKeys::Kind::wait, 1},
        {"timeout", "carol", ChannelError(ChannelError::Code::timeout), GroupServerKeys::Kind::wait, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel->seen.clear();
        const std::optional<ChannelError> error = c.error;
        // The normal handler is kept and put back after the case; otherwise each round would wrap
        // the previous one, and its error would leak into later cases.
        auto answer = channel->handlers["keys_get"];
        channel->handlers["keys_get"] = [error, answer](const ChannelRequest& r, const std::optional<Bytes>& b) {
            if (error) throw *error;
            return answer(r, b);
        };
        const GroupServerKeys keys = runOne(Probe::keys(*mailbox, c.login));
        channel->handlers["keys_get"] = answer;
        EXPECT_EQ(keys.kind, c.kind);
        EXPECT_EQ(channel->count("keys_get"), c.asks);
        if (c.kind == GroupServerKeys::Kind::keys) {
            ASSERT_TRUE(keys.keys);
            EXPECT_EQ(keys.keys->login, "bob");
            EXPECT_EQ(keys.keys->spki, bob.bundle.identitySPKI);
        }
        // The mailbox lock must be free after a failed request as well as after a good one.
        EXPECT_FALSE(Probe::lockHeld(*mailbox));
    }
}

TEST(ChannelRequestsTest, LookupCardFields) {
    struct Case {
        const char* name;
        std::string reply;
        std::optional<ClassicChannelInfo> info;
    };
    // The kind alone decides whether there is a card. A field of the wrong form falls back to its
    // default and does not spoil the rest. The full card shows the cleaning: News becomes news,
    // the title loses its outer blanks and the inner run shrinks to one, and the tab turns into a
    // blank. 1E+2 equals a hundred, but it is not written as a plain integer, so the count is 0.
    const Case cases[] = {
        {"full card",
         R"({"kind":"channel","name":"News","title":"  The   news ","about":"a\tb","owner":"bob","subscribers":7,"subscribed":true})",
         ClassicChannelInfo{"news", "The news", "a b", "bob", 7, true}},
        {"negative count", R"({"kind":"channel","subscribers":-3})", ClassicChannelInfo{"asked", "", "", {}, 0, false}},
        {"fraction", R"({"kind":"channel","subscribers":7.5})", ClassicChannelInfo{"asked", "", "", {}, 0, false}},
        {"exponent", R"({"kind":"channel","subscribers":1E+2})", ClassicChannelInfo{"asked", "", "", {}, 0, false}},
        {"count as text", R"({"kind":"channel","subscribers":"7"})", ClassicChannelInfo{"asked", "", "", {}, 0, false}},
        {"subscribed as text", R"({"kind":"channel","subscribed":"true"})",
         ClassicChannelInfo{"asked", "", "", {}, 0, false}},
        {"name that does not normalise", R"({"kind":"channel","name":"no way!"})",
         ClassicChannelInfo{"asked", "", "", {}, 0, false}},
        {"owner not a string", R"({"kind":"channel","owner":5})", ClassicChannelInfo{"asked", "", "", {}, 0, false}},
        {"not a channel", R"({"kind":"group","name":"news"})", std::nullopt},
        {"no kind", R"({"name":"news"})", std::nullopt},
        {"no fields", R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the name that was looked up; it stands in when the card has no
        // name or one that cannot be normalised.
        EXPECT_EQ(ChannelRequests::lookupInfo(fieldsOf(c.reply), "asked"), c.info);
    }
}

TEST(ChannelRequestsTest, PostEventsOutsideTheirFormAreDropped) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<Bytes> body;
        bool taken;
    };
    const Bytes post(100, 7);
    // Names are compared as they come: a capital, an at sign or outer blanks drop the event,
    // though the same name typed by a user would be accepted. The limit of 65536 bytes is
    // included, so 65537 is the first size refused. A seq of 3.0 is dropped because it is not
    // written as an integer.
    const Case cases[] = {
        {"normal", R"({"e":"post","name":"news","seq":3})", post, true},
        {"largest body", R"({"e":"post","name":"news","seq":3})", Bytes(65536, 1), true},
        {"capital letter", R"({"e":"post","name":"News","seq":3})", post, false},
        {"at sign", R"({"e":"post","name":"@news","seq":3})", post, false},
        {"blanks", R"({"e":"post","name":" news ","seq":3})", post, false},
        {"name not a string", R"({"e":"post","name":5,"seq":3})", post, false},
        {"seq 0", R"({"e":"post","name":"news","seq":0})", post, false},
        {"seq negative", R"({"e":"post","name":"news","seq":-4})", post, false},
        {"seq as text", R"({"e":"post","name":"news","seq":"3"})", post, false},
        {"seq fraction", R"({"e":"post","name":"news","seq":3.0})", post, false},
        {"no seq", R"({"e":"post","name":"news"})", post, false},
        {"no body", R"({"e":"post","name":"news","seq":3})", std::nullopt, false},
        {"empty body", R"({"e":"post","name":"news","seq":3})", Bytes{}, false},
        {"body too large", R"({"e":"post","name":"news","seq":3})", Bytes(65537, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerEvent event;
        event.name = "post";
        event.line = bytesOf(c.line);
        event.fields = fieldsOf(c.line);
        event.body = c.body;
        const std::optional<ChannelRequests::PostEvent> taken = ChannelRequests::postEvent(event);
        // This has to stop the test on a mismatch, since the checks below read the event and the
        // body it was made from.
        ASSERT_EQ(taken.has_value(), c.taken);
        if (taken) {
            EXPECT_EQ(taken->name, "news");
            EXPECT_EQ(taken->seq, 3);
            EXPECT_EQ(taken->blob, *c.body);
        }
    }
}

TEST_F(ChannelMailboxTest, LookupRefusalsAndTheirTexts) {
    struct Case {
        const char* name;
        std::string typed;
        std::optional<ChannelError> error;
        std::string_view text;
        std::size_t asks;
    };
    // The refusal limit means too many lookups here, while for a subscription the same code means
    // too many subscriptions. The name ab breaks the rule for names and is refused before a
    // request goes out.
    const Case cases[] = {
        {"unknown", "news", refused("unknown"), ClassicChannelCopy::noChannel, 1},
        {"limit", "news", refused("limit"), ClassicChannelCopy::tooManyLookups, 1},
        {"busy", "news", refused("busy"), ClassicChannelCopy::offline, 1},
        {"network", "news", refused("network"), ClassicChannelCopy::offline, 1},
        {"other code", "news", refused("odd"), ClassicChannelCopy::failed, 1},
        {"timeout", "news", ChannelError(ChannelError::Code::timeout), ClassicChannelCopy::offline, 1},
        {"too large", "news", ChannelError(ChannelError::Code::tooLarge), ClassicChannelCopy::offline, 1},
        {"malformed name", "ab", std::nullopt, ClassicChannelCopy::rule, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel->seen.clear();
        // The last case carries no error, which also clears the one left by the case before it.
        lookupFailure = c.error;
        const std::string typed = c.typed;
        EXPECT_EQ(refusalOf([&]() -> asio::awaitable<void> { co_await mailbox->lookupChannel(typed); }()), c.text);
        EXPECT_EQ(channel->count("lookup"), c.asks);
    }
    lookupFailure.reset();
    // A user's card is a good reply that describes no channel, so it gets the same text as an
    // unknown name.
    lookupReply = R"({"kind":"user"})";
    EXPECT_EQ(refusalOf([&]() -> asio::awaitable<void> { co_await mailbox->lookupChannel("news"); }()),
              ClassicChannelCopy::noChannel);
    account->locked = true;
    EXPECT_EQ(refusalOf([&]() -> asio::awaitable<void> { co_await mailbox->lookupChannel("news"); }()),
              ClassicChannelCopy::offline);
}

TEST_F(ChannelMailboxTest, LookupSendsTheNormalName) {
    // Outer blanks and the at sign are taken off and the letters lowered, so "  @NeWs " is sent as
    // "news".
    const ClassicChannelInfo info = runOne(mailbox->lookupChannel("  @NeWs "));
    EXPECT_EQ(info, (ClassicChannelInfo{"news", "News", "All the news", "bob", 3, false}));
    ASSERT_EQ(channel->count("lookup"), 1u);
    EXPECT_EQ(*channel->seen.back().fields.at("name").stringValue(), "news");
    EXPECT_EQ(channel->seen.back().limit, 1'048'576);
}

TEST_F(ChannelMailboxTest, SubscribeStoresTheNameAsAnEmptyTitleAndReadsTheChannel) {
    lookupReply = R"({"kind":"channel","name":"news","title":"","owner":"bob"})";
    hold(1, 3);
    const ClassicChannelFeed feed = runOne(mailbox->subscribeChannel("news"));
    // The card has an empty title, so the channel's name takes its place in the feed, in the vault
    // entry and in the list of subscriptions.
    EXPECT_EQ(feed.title, "news");
    EXPECT_EQ(feed.owner, std::optional<std::string>("bob"));
    EXPECT_EQ(seqsOf(feed.posts), range(1, 3));
    EXPECT_EQ(feed.notice, std::nullopt);
    ASSERT_EQ(feed.posts.size(), 3u);
    EXPECT_EQ(feed.posts[0].author, "bob");
    EXPECT_EQ(feed.posts[0].content, ClassicChannelPost::Content(ClassicChannelPost::Text{"post 1"}));
    const nlohmann::json entry = account->document()["channels"]["news"];
    EXPECT_EQ(entry["title"], "news");
    EXPECT_EQ(entry["owner"], "bob");
    std::vector<std::string> ops;
    for (const SeenRequest& r : channel->seen) {
        // Key requests are left out of the order because they serve to check the authors and
        // depend on who wrote the posts. What must hold is that the lookup comes before the
        // subscription and the history after it.
        if (r.op != "keys_get") ops.push_back(r.op);
    }
    EXPECT_EQ(ops, (std::vector<std::string>{"lookup", "channel_subscribe", "channel_history"}));
    EXPECT_EQ(runOne(mailbox->channelSubscriptions()), (std::vector<ClassicChannelSubscription>{{"news", "news"}}));
    EXPECT_FALSE(Probe::slotHeld(*mailbox));
}

TEST_F(ChannelMailboxTest, SubscribeRefusalsLeaveTheSlotFree) {
    struct Case {
        const char* name;
        std::string code;
        std::string_view text;
    };
    const Case cases[] = {
        {"limit", "limit", ClassicChannelCopy::tooManySubscriptions},
        {"unknown", "unknown", ClassicChannelCopy::noChannel},
        {"closed", "closed", ClassicChannelCopy::offline},
        {"other", "odd", ClassicChannelCopy::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = c.code;
        // The lookup still succeeds with the default card, so the refusal comes from the
        // subscription itself. The code is copied into the handler because the handler stays
        // installed after this round.
        channel->handlers["channel_subscribe"] = [code](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
            throw refused(code);
        };
        EXPECT_EQ(refusalOf([&]() -> asio::awaitable<void> { co_await mailbox->subscribeChannel("news"); }()), c.text);
        // The vault is written after the server has agreed, so a refusal leaves no entry behind.
        EXPECT_FALSE(inVault("news"));
        // The slot has to come free when the refusal is thrown; otherwise the next round would
        // wait for it without end.
        EXPECT_FALSE(Probe::slotHeld(*mailbox));
    }
}

TEST_F(ChannelMailboxTest, SubscribeAndUnsubscribeAreRefusedDuringACanvas) {
    ClassicMailboxProbe::openCanvas(*mailbox);
    EXPECT_EQ(refusalOf([&]() -> asio::awaitable<void> { co_await mailbox->subscribeChannel("news"); }()),
              ClassicChannelCopy::busy);
    EXPECT_EQ(refusalOf([&]() -> asio::awaitable<void> { co_await mailbox->unsubscribeChannel("news"); }()),
              ClassicChannelCopy::busy);
    // Both calls are turned away before a request, so the server and the vault cannot come to
    // differ while the vault may not be changed.
    EXPECT_TRUE(channel->seen.empty());
}

TEST_F(ChannelMailboxTest, UnsubscribeFromAChannelTheServerForgotRemovesItHere) {
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    hold(1, 2);
    // No feed is held yet, so this reads one even without asking for a refresh. It is needed to
    // show that unsubscribing drops the feed too.
    runOne(mailbox->channelFeed("news", false));
    channel->handlers["channel_unsubscribe"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        // An unknown channel is as good as unsubscribed on the server's side, so the mailbox goes
        // on to remove the vault entry and the feed.
        throw refused("unknown");
    };
    run(mailbox->unsubscribeChannel("news"));
    EXPECT_FALSE(inVault("news"));
    EXPECT_EQ(runOne(mailbox->channelCached("news")), std::nullopt);
    EXPECT_TRUE(runOne(mailbox->channelSubscriptions()).empty());
}

TEST_F(ChannelMailboxTest, AFailedUnsubscribeKeepsEverything) {
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    hold(1, 2);
    runOne(mailbox->channelFeed("news", false));
    channel->handlers["channel_unsubscribe"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        // With an unexpected code the server may still count the subscription, so nothing is
        // removed here and the user can try again.
        throw refused("odd");
    };
    EXPECT_EQ(refusalOf([&]() -> asio::awaitable<void> { co_await mailbox->unsubscribeChannel("news"); }()),
              ClassicChannelCopy::failed);
    EXPECT_TRUE(inVault("news"));
    EXPECT_NE(runOne(mailbox->channelCached("news")), std::nullopt);
}

TEST_F(ChannelMailboxTest, AHeldFeedOpensWithoutConnectionAndARefreshNeedsOne) {
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    hold(1, 2);
    const ClassicChannelFeed first = runOne(mailbox->channelFeed("news", true));
    EXPECT_EQ(seqsOf(first.posts), range(1, 2));
    EXPECT_EQ(first.title, "News");
    // The locked account plays the part of a missing connection in what follows.
    account->locked = true;
    const std::size_t asked = channel->seen.size();
    // The typed name is normalised before the held feed is looked up, and the whole feed comes
    // back unchanged without a request.
    EXPECT_EQ(runOne(mailbox->channelFeed("News", false)), first);
    EXPECT_EQ(channel->seen.size(), asked);
    EXPECT_EQ(refusalOf([&]() -> asio::awaitable<void> { co_await mailbox->channelFeed("news", true); }()),
              ClassicChannelCopy::offline);
    // The account is unlocked again so that the missing subscription is the reason for the last
    // refusal, not the connection.
    account->locked = false;
    EXPECT_EQ(refusalOf([&]() -> asio::awaitable<void> { co_await mailbox->channelFeed("other", true); }()),
              ClassicChannelCopy::notSubscribed);
}

TEST_F(ChannelMailboxTest, AReadingFromTheCursorAddsToTheHeldFeed) {
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    hold(1, 2);
    runOne(mailbox->channelFeed("news", true));
    hold(3, 4);
    const ClassicChannelFeed feed = runOne(mailbox->channelFeed("news", true));
    EXPECT_EQ(seqsOf(feed.posts), range(1, 4));
    // The second reading still asks from the newest post down, with a `before` of 0. Posts 3 and 4
    // join the held 1 and 2, and none appears twice.
    EXPECT_EQ(historyAsks.back(), (std::pair<std::int64_t, std::int64_t>(0, 50)));
}

TEST_F(ChannelMailboxTest, AFeedKeepsTheThousandNewestAndItsNotice) {
    auto shown = [](std::int64_t first, std::int64_t last) {
        std::vector<ChannelShownPost> out;
        for (std::int64_t seq = first; seq <= last; ++seq) {
            ChannelShownPost post;
            post.seq = seq;
            // The made-up posts share one identifier and differ in their seq, so the feed has to
            // be kept by number.
            post.record.id = std::string(32, '0');
            post.record.direction = "in";
            post.record.body = GroupJSON::parse(std::string_view(R"({"k":"text","text":"x","author":"bob"})"));
            out.push_back(std::move(post));
        }
        return out;
    };
    auto pass = std::make_shared<ChannelPass>(GroupJSON::parse(std::string_view(R"({"title":"N  ews"})")), 600);
    pass->shown = shown(1, 600);
    runOne(Probe::keep(*mailbox, "news", pass));
    pass->shown = shown(601, 1200);
    const ClassicChannelFeed feed = runOne(Probe::keep(*mailbox, "news", pass));
    // The two passes bring 600 posts each. Of the 1200 together the 200 oldest go, which leaves
    // 201 to 1200. The second pass held just its own posts, so the others came from the feed kept
    // before.
    EXPECT_EQ(seqsOf(feed.posts), range(201, 1200));
    EXPECT_EQ(feed.title, "N ews");

    struct Case {
        const char* name;
        ChannelPass::End end;
        std::int64_t rejected;
        std::optional<std::string_view> notice;
    };
    const Case cases[] = {
        {"done", ChannelPass::End::done, 0, std::nullopt},
        {"done with a refusal", ChannelPass::End::done, 2, ClassicChannelCopy::rejected},
        {"wait", ChannelPass::End::wait, 2, ClassicChannelCopy::later},
        {"failed", ChannelPass::End::failed, 2, ClassicChannelCopy::noChannel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry is an array and not an object, so it has neither title nor owner: the title
        // falls back to the channel's name and the owner stays unset.
        auto p = std::make_shared<ChannelPass>(GroupJSON::parse(std::string_view("[]")), 0);
        p->end = c.end;
        p->rejected = c.rejected;
        const ClassicChannelFeed f = runOne(Probe::keep(*mailbox, "other", p));
        EXPECT_EQ(f.notice.has_value(), c.notice.has_value());
        if (c.notice && f.notice) {
            EXPECT_EQ(*f.notice, *c.notice);
        }
        EXPECT_EQ(f.title, "other");
        EXPECT_EQ(f.owner, std::nullopt);
    }
}

TEST_F(ChannelMailboxTest, MayWriteAsOwnerButNotAsAReader) {
    subscribeInVault("mine", {{"cursor", 0}, {"title", "Mine"}, {"owner", "alice"}});
    subscribeInVault("news", {{"cursor", 0}, {"title", "News"}, {"owner", "bob"}});
    hold(1, 3);
    // Alice is named as the owner in the entry itself, while news belongs to bob. A channel
    // without a subscription gives false as well, not a refusal.
    EXPECT_TRUE(runOne(mailbox->channelMayWrite("mine")));
    EXPECT_FALSE(runOne(mailbox->channelMayWrite("news")));
    EXPECT_FALSE(runOne(mailbox->channelMayWrite("nosuch")));
    const std::size_t asked = channel->seen.size();
    // A name that breaks the rule gives false without a request, where the other operations would
    // throw a refusal.
    EXPECT_FALSE(runOne(mailbox->channelMayWrite("x")));
    EXPECT_EQ(channel->seen.size(), asked);
    EXPECT_FALSE(Probe::slotHeld(*mailbox));
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// Every operation that takes the channel work slot, cancelled at each of its
// suspensions in turn, each request suspending on its own (free, or waiting
// for another holder who lets go only after the cancellation): the slot is
// free afterwards and the next subscription goes through.
TEST_F(ChannelMailboxTest, EverySlotOperationCancelledAtEachSuspensionLeavesTheSlotFree) {
    struct SlotOperation {
        const char* name;
        std::function<asio::awaitable<void>()> run;
    };
    // The closures stay in this vector for the whole test. Each coroutine reaches the fixture
    // through its closure, so a temporary would be gone by the time the coroutine is resumed.
    const std::vector<SlotOperation> operations = {
        {"subscribe", [this]() -> asio::awaitable<void> { co_await mailbox->subscribeChannel("news"); }},
        {"look up", [this]() -> asio::awaitable<void> { co_await mailbox->lookupChannel("news"); }},
        {"read the feed", [this]() -> asio::awaitable<void> { co_await mailbox->channelFeed("news", true); }},
        {"unsubscribe", [this]() -> asio::awaitable<void> { co_await mailbox->unsubscribeChannel("news"); }},
    };
    bool first = true;
    for (const SlotOperation& op : operations) {
        for (const bool contended : {false, true}) {
            // Each round cancels one step later than the one before, starting with 0, where the
            // signal comes before the operation has run a handler. The loop normally ends at the
            // break below, when the operation has no more steps to offer; 2000 is a ceiling.
            for (int steps = 0; steps < 2000; ++steps) {
                SCOPED_TRACE(std::string(op.name) + (contended ? ", contended" : ", free") + ", cancelled after " +
                             std::to_string(steps) + " steps");
                // A cancelled operation leaves its mailbox in a state of its own, so each round
                // gets a new one. The very first round uses the SetUp already made by the test
                // framework, which also runs the TearDown that matches the last SetUp.
                if (!first) {
                    TearDown();
                    SetUp();
                }
                first = false;
                lookupReply = R"({"kind":"channel","name":"news","title":"","owner":"bob"})";
                hold(1, 3);
                // Reading and unsubscribing need an entry in the vault to get as far as the
                // server; the other two start without one.
                if (std::string(op.name) != "subscribe" && std::string(op.name) != "look up") {
                    subscribeInVault("news", {{"title", "news"}, {"owner", "bob"}});
                }
                // The foreign hold is taken before the operation starts, so the operation has to
                // queue behind it.
                if (contended) run(Probe::begin(*mailbox));
                channel->suspendEach = true;
                asio::cancellation_signal signal;
                bool done = false;
                asio::co_spawn(io, op.run(),
                               asio::bind_cancellation_slot(signal.slot(), [&done](std::exception_ptr) { done = true; }));
                // The runs made during the setup left the context stopped, and poll_one would do
                // nothing until it is restarted.
                io.restart();
                bool more = true;
                for (int i = 0; i < steps; ++i) {
                    // poll_one runs a single handler, which makes one step. A result of 0 means
                    // that nothing is ready: the operation is over or waits for the slot held by
                    // someone else. More steps would then change nothing, so this is the last
                    // round.
                    if (done || io.poll_one() == 0) {
                        more = false;
                        break;
                    }
                }
                // A coroutine started by co_spawn reacts to terminal cancellation unless told
                // otherwise, so a weaker type could pass unnoticed.
                signal.emit(asio::cancellation_type::terminal);
                // The holder lets go after the cancellation. If the cancelled waiter were still in
                // line, the slot would be handed to it and stay taken.
                if (contended) run(Probe::end(*mailbox));
                settle();
                // The check below should run as in normal use, without the extra suspensions.
                channel->suspendEach = false;
                EXPECT_TRUE(done);
                EXPECT_FALSE(Probe::slotHeld(*mailbox));
                EXPECT_EQ(Probe::slotWaiting(*mailbox), 0u);
                // This needs the slot, a working mailbox and the server together. It also has to
                // succeed when the cancelled operation had already subscribed or unsubscribed
                // partway.
                const ClassicChannelFeed feed = runOne(mailbox->subscribeChannel("news"));
                EXPECT_EQ(seqsOf(feed.posts), range(1, 3));
                // The break comes after the checks, so the last round is verified as well. It
                // leaves the loop over steps alone, and the next setting then starts again from 0.
                if (!more || ::testing::Test::HasFatalFailure()) break;
            }
        }
    }
}

}  // namespace
}  // namespace qel::test
