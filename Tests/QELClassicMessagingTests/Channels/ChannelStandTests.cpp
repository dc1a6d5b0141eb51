// Channels end to end: three accounts with their mailboxes against a real
// qel-stand over loopback TLS. alice owns a channel made by the stand's test
// operations; bob reads it by catch-up and by pushed posts; carol may not
// post, and her post slipped in by the test is refused by bob's reading;
// deleted posts and channels arrive as system letters; the stand's post
// limit reaches the user as its text.
#include "../StandMailboxClient.h"
#include "QELClassicMessaging/Channels/ChannelPostCrypto.h"
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Receiving/ClassicFrameLine.h"
#include "QELLetters/Persona.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace qel::testing {
namespace {

using Client = StandMailboxClient;

std::vector<std::int64_t> seqsOf(const std::optional<ClassicChannelFeed>& feed) {
    std::vector<std::int64_t> out;
    if (feed) {
        for (const ClassicChannelPost& p : feed->posts) out.push_back(p.seq);
    }
    return out;
}

std::string refusalOf(asio::io_context& io, asio::awaitable<void> step) {
    try {
        runToEnd(io, std::move(step));
    } catch (const ClassicChannelRefusal& refusal) {
        return refusal.message();
    }
    return "";
}

// A post of `client`'s own persona with the given payload, signed in the
// test and never checked by the stand.
Bytes signedPost(asio::io_context& io, Client& client, const std::string& channel, const std::string& payload) {
    auto sign = [&](ByteView vault) {
        Persona persona(vault);
        Bytes post = ChannelPostCrypto::sign(channel, bytesOf(payload), static_cast<std::uint64_t>(1'767'000'000'000),
                                             Bytes(16, 0x42), persona.login(),
                                             [&persona](ByteView m) { return persona.signatureHalves(m); });
        persona.wipe();
        return post;
    };
    // The mailbox may still be saving the channel's entry in the background;
    // the vault cannot be read while an update runs.
    for (int tries = 0;; ++tries) {
        try {
            return runToEnd(io, client.device.account->withVault(client.session->id, sign));
        } catch (const ClassicAccountError& error) {
            if (error.code() != ClassicAccountError::Code::locked || tries == 100) throw;
        }
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
}

Bytes postOf(asio::io_context& io, Client& client, const std::string& channel, const std::string& text) {
    return signedPost(io, client, channel, R"({"k": "text", "text": ")" + text + R"("})");
}

std::vector<std::string> authorsOf(const std::optional<ClassicChannelFeed>& feed) {
    std::vector<std::string> out;
    if (feed) {
        for (const ClassicChannelPost& p : feed->posts) out.push_back(p.author);
    }
    return out;
}

TEST(ChannelStand, AChannelFromItsOwnerToItsReaders) {
    useWordList();
    asio::io_context io;
    LiveStand stand({"--test-mode", "--channel-posts", "2"});
    Client alice(io, stand, "alice");
    Client bob(io, stand, "bob");
    Client carol(io, stand, "carol");
    const ClassicLink probe = stand.probe(io);
    const ProbeAnswer made = ask(io, probe, "test_channel",
                                 {{"name", CanonicalValue("news")}, {"owner", CanonicalValue("alice")},
                                  {"title", CanonicalValue("News")}, {"about", CanonicalValue("All of it")}});
    ASSERT_TRUE(made.reply) << made.refused;

    // A card, then the owner's first post before anyone reads.
    const ClassicChannelInfo card = runToEnd(io, bob.mailbox->lookupChannel("@News"));
    EXPECT_EQ(card, (ClassicChannelInfo{"news", "News", "All of it", "alice", 0, false}));
    runToEnd(io, alice.mailbox->subscribeChannel("news"));
    EXPECT_TRUE(runToEnd(io, alice.mailbox->channelMayWrite("news")));
    const ClassicChannelFeed own = runToEnd(io, alice.mailbox->postToChannel("news", "hello"));
    EXPECT_EQ(seqsOf(own), (std::vector<std::int64_t>{1}));

    // bob catches up at subscribing and gets the next post pushed.
    const ClassicChannelFeed first = runToEnd(io, bob.mailbox->subscribeChannel("news"));
    ASSERT_EQ(seqsOf(first), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(first.posts[0].author, "alice");
    EXPECT_EQ(first.posts[0].content, ClassicChannelPost::Content(ClassicChannelPost::Text{"hello"}));
    runToEnd(io, alice.mailbox->postToChannel("news", "second"));
    EXPECT_TRUE(until(io, [&] {
        return seqsOf(runToEnd(io, bob.mailbox->channelCached("news"))) == std::vector<std::int64_t>{1, 2};
    }));

    // The stand's post limit, as its text.
    EXPECT_EQ(refusalOf(io, [&]() -> asio::awaitable<void> { co_await alice.mailbox->postToChannel("news", "third"); }()),
              ClassicChannelCopy::tooManyPosts);

    // carol reads but may not write; nothing of hers is sent.
    runToEnd(io, carol.mailbox->subscribeChannel("news"));
    EXPECT_FALSE(runToEnd(io, carol.mailbox->channelMayWrite("news")));
    EXPECT_EQ(refusalOf(io, [&]() -> asio::awaitable<void> { co_await carol.mailbox->postToChannel("news", "mine"); }()),
              ClassicChannelCopy::readOnly);
    EXPECT_EQ(carol.device.sent->count("channel_post"), 0u);

    // carol's post slipped in unchecked is refused by bob's reading.
    const ProbeAnswer forged =
        ask(io, probe, "test_channel_post", {{"name", CanonicalValue("news")}}, postOf(io, carol, "news", "forged"));
    ASSERT_TRUE(forged.reply) << forged.refused;
    EXPECT_TRUE(until(io, [&] {
        const auto feed = runToEnd(io, bob.mailbox->channelCached("news"));
        return feed && feed->notice == std::optional<std::string>(std::string(ClassicChannelCopy::rejected));
    }));
    EXPECT_EQ(seqsOf(runToEnd(io, bob.mailbox->channelCached("news"))), (std::vector<std::int64_t>{1, 2}));

    // A deleted post leaves the feed; a deleted channel leaves the list.
    ASSERT_TRUE(ask(io, probe, "test_channel_delete", {{"name", CanonicalValue("news")}, {"seq", CanonicalValue(1)}}).reply);
    EXPECT_TRUE(until(io, [&] {
        return seqsOf(runToEnd(io, bob.mailbox->channelCached("news"))) == std::vector<std::int64_t>{2};
    }));
    ASSERT_TRUE(ask(io, probe, "test_channel_delete", {{"name", CanonicalValue("news")}}).reply);
    std::optional<std::string> notice;
    EXPECT_TRUE(until(io, [&] {
        if (!notice) notice = runToEnd(io, bob.mailbox->takeChannelNotice());
        return notice.has_value();
    }));
    EXPECT_EQ(notice, std::optional<std::string>("«News» (@news): Канал удалён"));
    EXPECT_TRUE(runToEnd(io, bob.mailbox->channelSubscriptions()).empty());
    EXPECT_EQ(runToEnd(io, bob.mailbox->channelCached("news")), std::nullopt);
    probe.channel->close();

    runToEnd(io, alice.mailbox->stop());
    runToEnd(io, bob.mailbox->stop());
    runToEnd(io, carol.mailbox->stop());
}

// A reader signed out while the owner posts gets the post by the sync of her
// next start; the owner's admins post, slipped in signed with her persona,
// lets bob write, and the reader sees his post.
TEST(ChannelStand, ASignedOutReaderCatchesUpAndAnAdminMayPost) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    Client alice(io, stand, "alice");
    Client bob(io, stand, "bob");
    Client carol(io, stand, "carol");
    const ClassicLink probe = stand.probe(io);
    ASSERT_TRUE(ask(io, probe, "test_channel",
                    {{"name", CanonicalValue("news")}, {"owner", CanonicalValue("alice")}, {"title", CanonicalValue("News")}})
                    .reply);
    runToEnd(io, alice.mailbox->subscribeChannel("news"));
    runToEnd(io, carol.mailbox->subscribeChannel("news"));

    // carol signs out; alice posts; carol's next start brings the post.
    runToEnd(io, carol.mailbox->stop());
    runToEnd(io, alice.mailbox->postToChannel("news", "while you were away"));
    ClassicMailboxSettings settings;
    settings.clock = std::make_shared<AccountTime>(carol.device.clock);
    auto again = ClassicMailbox::create(io.get_executor(), std::make_shared<LiveMailboxAccount>(carol.device.account),
                                        *carol.session, settings);
    runToEnd(io, again->start());
    EXPECT_TRUE(until(io, [&] {
        return seqsOf(runToEnd(io, again->channelCached("news"))) == std::vector<std::int64_t>{1};
    }));

    // bob may not write until alice names him an admin.
    runToEnd(io, bob.mailbox->subscribeChannel("news"));
    EXPECT_FALSE(runToEnd(io, bob.mailbox->channelMayWrite("news")));
    const ProbeAnswer named = ask(io, probe, "test_channel_post", {{"name", CanonicalValue("news")}},
                                  signedPost(io, alice, "news", R"({"k":"admins","admins":["bob"]})"));
    ASSERT_TRUE(named.reply) << named.refused;
    EXPECT_TRUE(until(io, [&] { return runToEnd(io, bob.mailbox->channelMayWrite("news")); }));
    runToEnd(io, bob.mailbox->postToChannel("news", "from an admin"));
    EXPECT_TRUE(until(io, [&] {
        const std::vector<std::string> authors = authorsOf(runToEnd(io, again->channelCached("news")));
        return std::find(authors.begin(), authors.end(), "bob") != authors.end();
    }));
    probe.channel->close();

    runToEnd(io, alice.mailbox->stop());
    runToEnd(io, bob.mailbox->stop());
    runToEnd(io, again->stop());
}

// A channel letter an earlier version kept in the classic inbox is applied
// when the next mailbox starts.
TEST(ChannelStand, AKeptChannelLetterIsReplayedAtStart) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    Client bob(io, stand, "bob");
    const ClassicLink probe = stand.probe(io);
    ASSERT_TRUE(ask(io, probe, "test_channel", {{"name", CanonicalValue("sports")}, {"owner", CanonicalValue("bob")}})
                    .reply);
    probe.channel->close();
    runToEnd(io, bob.mailbox->subscribeChannel("sports"));
    runToEnd(io, bob.mailbox->stop());
    const Bytes body = bytesOf(R"({"name":"sports","what":"deleted"})");
    ClassicFrameLine::Letter letter;
    letter.seq = 90;
    letter.kind = "system";
    letter.from = "";
    letter.at = 1'767'000'000'000;
    letter.blob = static_cast<std::int64_t>(body.size());
    runToEnd(io, bob.session->store->retainClassic(90, ClassicFrameLine::write(letter), body, std::nullopt));

    ClassicMailboxSettings settings;
    settings.clock = std::make_shared<AccountTime>(bob.device.clock);
    auto again = ClassicMailbox::create(io.get_executor(), std::make_shared<LiveMailboxAccount>(bob.device.account),
                                        *bob.session, settings);
    runToEnd(io, again->start());
    EXPECT_TRUE(until(io, [&] { return runToEnd(io, bob.session->store->classicInbox(0)).empty(); }));
    EXPECT_EQ(runToEnd(io, again->takeChannelNotice()), std::optional<std::string>("«sports» (@sports): Канал удалён"));
    // The vault cannot be read while the mailbox's removal of the entry runs.
    EXPECT_TRUE(until(io, [&] {
        auto read = [](ByteView vault) { return ChannelVault::entries(vault).empty(); };
        try {
            return runToEnd(io, bob.device.account->withVault(bob.session->id, std::move(read)));
        } catch (const ClassicAccountError& error) {
            if (error.code() != ClassicAccountError::Code::locked) throw;
            return false;
        }
    }));
    runToEnd(io, again->stop());
}

}  // namespace
}  // namespace qel::testing
