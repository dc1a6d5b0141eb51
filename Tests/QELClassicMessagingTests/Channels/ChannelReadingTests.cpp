// Reading a channel against a scripted source: catch-up from a cursor and
// afresh, pages that wait or fail, posts refused or waiting in the middle,
// pushed posts, the fetch limits, the sync reply and the feed's posts.

#include "../Groups/GroupLetterSupport.h"
#include "QELClassicMessaging/Channels/ChannelReading.h"
#include "SyncRun.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// The signing time of each post and the reader's clock are the same moment, so the times shown
// equal the times signed.
constexpr std::uint64_t kNow = 1'767'000'000'000;

GroupJSON json(std::string_view t) { return GroupJSON::parse(t); }

// A channel "news" of alice's with posts 1…N on a scripted server.
class ChannelReadingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        alice_ = new GroupMember(GroupMember::make("alice", 61));
        carol_ = new GroupMember(GroupMember::make("carol", 63));
        // Post seq lies at index seq - 1. The 300 posts are signed once, and hold() copies from
        // them.
        for (std::int64_t seq = 1; seq <= 300; ++seq) texts_.push_back(textPost(*alice_, seq));
    }
    static void TearDownTestSuite() {
        delete alice_;
        delete carol_;
        // The setup appends, so without this a repeated run of the suite in one process would pile
        // another 300 posts on the old ones.
        texts_.clear();
    }

    static Bytes textPost(const GroupMember& author, std::int64_t seq) {
        const std::string payload = R"({"k":"text","text":"post )" + std::to_string(seq) + R"("})";
        // The seq fills the last two bytes, which keeps the ids distinct: 300 is 0x012C and gives
        // 1 and 0x2C.
        Bytes id(16, 0);
        id[14] = static_cast<std::uint8_t>(seq >> 8);
        id[15] = static_cast<std::uint8_t>(seq);
        return ChannelPostCrypto::sign("news", Bytes(payload.begin(), payload.end()), kNow, id, author.keys.login,
                                       [&author](ByteView m) { return author.sign(m); });
    }

    // The server holds posts 1…count; a "before" may be scripted.
    void hold(std::int64_t count) {
        // The count must not exceed the 300 prepared posts. Only posts is replaced: scripted
        // pages, awaited logins and noted asks stay until a test changes them.
        posts.clear();
        for (std::int64_t seq = 1; seq <= count; ++seq) posts[seq] = texts_[static_cast<std::size_t>(seq - 1)];
    }

    ChannelSource source() {
        ChannelSource s;
        // A position of 0 asks for the newest page, and any other value for the posts below it.
        s.history = [this](std::int64_t before) -> asio::awaitable<ChannelHistoryPage> {
            pageAsks.push_back(before);
            // A scripted answer is found by the position asked for, so a test can make one
            // particular page wait or fail while the others are served from posts.
            if (const auto scripted = script.find(before); scripted != script.end()) co_return scripted->second;
            std::vector<ChannelHistoryPost> page;
            // Walks from the newest post down and puts each one in front, so the page holds the
            // newest 100 that match, in ascending order.
            for (auto it = posts.rbegin(); it != posts.rend() && page.size() < 100; ++it) {
                if (before == 0 || it->first < before) page.insert(page.begin(), ChannelHistoryPost{it->first, it->second});
            }
            co_return ChannelHistoryPage::of(std::move(page));
        };
        // The login is taken by value, so the coroutine keeps its own copy for as long as it runs.
        s.keys = [this](std::string login) -> asio::awaitable<GroupServerKeys> {
            keyAsks.push_back(login);
            // Checked before the known logins, so that alice or carol can be held back although
            // their keys exist.
            if (waiting.contains(login)) co_return GroupServerKeys::of(GroupServerKeys::Kind::wait);
            if (login == "alice") co_return GroupServerKeys::announced(alice_->keys);
            if (login == "carol") co_return GroupServerKeys::announced(carol_->keys);
            co_return GroupServerKeys::of(GroupServerKeys::Kind::unknown);
        };
        return s;
    }

    // Parses the entry afresh for each call, so a reading never sees what an earlier one changed;
    // the results are in the returned pass. The reader is carol.
    ChannelPass catchUp(std::string_view entry, bool recent) {
        return runToEnd(io, [&]() { return ChannelReading::catchUp("news", json(entry), recent, "carol", kNow, source()); });
    }
    static std::vector<std::int64_t> seqs(const ChannelPass& pass) {
        std::vector<std::int64_t> out;
        for (const ChannelShownPost& p : pass.shown) out.push_back(p.seq);
        return out;
    }
    static std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
        std::vector<std::int64_t> out;
        for (std::int64_t s = first; s <= last; ++s) out.push_back(s);
        return out;
    }

    asio::io_context io;
    std::map<std::int64_t, Bytes> posts;
    std::map<std::int64_t, ChannelHistoryPage> script;
    std::set<std::string> waiting;
    std::vector<std::int64_t> pageAsks;
    std::vector<std::string> keyAsks;

    static GroupMember* alice_;
    static GroupMember* carol_;
    static std::vector<Bytes> texts_;
};

GroupMember* ChannelReadingTest::alice_ = nullptr;
GroupMember* ChannelReadingTest::carol_ = nullptr;
std::vector<Bytes> ChannelReadingTest::texts_;

TEST_F(ChannelReadingTest, AfreshTakesTheNewestHundredOfOnePage) {
    hold(250);
    const ChannelPass pass = catchUp(R"({"owner":"alice","cursor":0})", true);
    EXPECT_EQ(pass.end, ChannelPass::End::done);
    // Reading afresh takes the newest page and goes no further back: of 250 posts, 151 to 250.
    EXPECT_EQ(seqs(pass), range(151, 250));
    EXPECT_EQ(pass.cursor, 250);
    EXPECT_EQ(pageAsks, std::vector<std::int64_t>{0});
    // The owner's keys are fetched once for the whole reading.
    EXPECT_EQ(keyAsks, std::vector<std::string>{"alice"});
    // The false marks a post that is not the reader's own, since carol reads what alice wrote.
    EXPECT_EQ(ChannelReading::post(pass.shown.front()),
              (ClassicChannelPost{pass.shown.front().record.id, 151, "alice", false, kNow,
                                  ClassicChannelPost::Text{"post 151"}}));
}

TEST_F(ChannelReadingTest, FromACursorPagesBackUntilTheyReachIt) {
    hold(299);
    const ChannelPass pass = catchUp(R"({"owner":"alice","cursor":10})", false);
    EXPECT_EQ(pass.end, ChannelPass::End::done);
    // The last page reaches below the cursor, down to post 1, and its posts up to 10 must be
    // dropped as already read.
    EXPECT_EQ(seqs(pass), range(11, 299));
    EXPECT_EQ(pass.cursor, 299);
    // The pages hold 200 to 299, 100 to 199 and 1 to 99. Each next position is the lowest seq of
    // the page before, and the paging stops once a page reaches the cursor.
    EXPECT_EQ(pageAsks, (std::vector<std::int64_t>{0, 200, 100}));
}

TEST_F(ChannelReadingTest, ElevenFullPagesThatDoNotReachTheCursorSkipTheRest) {
    // 1,250 posts: the cursor at 5 is not reached in 11 pages.
    posts.clear();
    // Three bytes are no readable post, so each one that is reached counts as rejected.
    for (std::int64_t seq = 1; seq <= 1250; ++seq) posts[seq] = Bytes{'Z', 'P', 1};
    const ChannelPass pass = catchUp(R"({"owner":"alice","cursor":5})", false);
    EXPECT_EQ(pageAsks.size(), 11u);
    // Eleven pages of 100 cover 151 to 1250. Posts 6 to 150 are neither shown nor counted.
    EXPECT_EQ(pass.rejected, 1100);
    EXPECT_TRUE(pass.shown.empty());
    // The cursor still moves to the newest post, so a later reading starts after 1250 and does not
    // return to the gap.
    EXPECT_EQ(pass.cursor, 1250);
    EXPECT_EQ(pass.end, ChannelPass::End::done);
}

TEST_F(ChannelReadingTest, PagesThatWaitOrFailEndTheReading) {
    struct Case {
        const char* what;
        std::map<std::int64_t, ChannelHistoryPage> script;
        ChannelPass::End end;
    };
    // With 299 posts the newest page starts at 200, so the script entry for 200 answers the second
    // ask.
    const Case cases[] = {
        {"the newest page waits", {{0, ChannelHistoryPage::waiting()}}, ChannelPass::End::wait},
        {"the second page fails", {{200, ChannelHistoryPage::refused()}}, ChannelPass::End::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hold(299);
        script = c.script;
        const ChannelPass pass = catchUp(R"({"owner":"alice","cursor":10})", false);
        EXPECT_EQ(pass.end, c.end);
        // Posts 200 to 299 had already arrived when the second page failed, yet none is shown.
        // Taking them would move the cursor past 11 to 199, and those would be lost to later
        // readings.
        EXPECT_TRUE(pass.shown.empty());
        EXPECT_EQ(pass.rejected, 0);
        EXPECT_EQ(pass.cursor, 10);
        EXPECT_EQ(pass.entry.text(GroupJSON::vaultForm), R"({"owner":"alice","cursor":10})");
    }
}

TEST_F(ChannelReadingTest, ARefusedPostIsCountedAndAWaitingOneStopsTheReading) {
    hold(20);
    posts[15] = Bytes{'Z', 'P', 2};
    ChannelPass refused = catchUp(R"({"owner":"alice","cursor":10})", false);
    EXPECT_EQ(refused.rejected, 1);
    EXPECT_EQ(seqs(refused), (std::vector<std::int64_t>{11, 12, 13, 14, 16, 17, 18, 19, 20}));
    // A refused post does not hold the cursor back, otherwise one damaged post would block the
    // channel for good.
    EXPECT_EQ(refused.cursor, 20);

    // carol's post at 15 waits for her keys: the reading stops before it.
    hold(20);
    posts[15] = textPost(*carol_, 15);
    waiting.insert("carol");
    keyAsks.clear();
    // The entry already lists carol as an admin with an "admins_seq", so her post needs no search
    // and waits for nothing but her keys.
    ChannelPass stopped = catchUp(R"({"owner":"alice","cursor":10,"admins":["carol"],"admins_seq":3})", false);
    EXPECT_EQ(stopped.end, ChannelPass::End::wait);
    EXPECT_EQ(seqs(stopped), (std::vector<std::int64_t>{11, 12, 13, 14}));
    // The cursor stops at the last settled post. Posts 16 to 20 are alice's and could be opened,
    // but showing them would carry the cursor over 15.
    EXPECT_EQ(stopped.cursor, 14);
    // Each login is asked once in a reading, the awaited one included.
    EXPECT_EQ(keyAsks, (std::vector<std::string>{"alice", "carol"}));
}

TEST_F(ChannelReadingTest, APushedPost) {
    hold(30);
    // Each push below parses this text anew and so meets the cursor at 20, whatever the push
    // before it did.
    const std::string entry = R"({"owner":"alice","cursor":20})";
    // At or below the cursor: read already.
    EXPECT_FALSE(runToEnd(io, [&]() {
        return ChannelReading::arrived("news", 20, posts[20], json(entry), false, "carol", kNow, source());
    }));
    // One above: only that post, no page asked.
    const std::optional<ChannelPass> next = runToEnd(io, [&]() {
        return ChannelReading::arrived("news", 21, posts[21], json(entry), false, "carol", kNow, source());
    });
    // An empty optional means there was nothing to read, as for the push at the cursor, so the
    // pass has to be there before it is used.
    ASSERT_TRUE(next);
    EXPECT_EQ(seqs(*next), std::vector<std::int64_t>{21});
    EXPECT_EQ(next->cursor, 21);
    EXPECT_TRUE(pageAsks.empty());
    // Further above: a catch-up from the cursor.
    const std::optional<ChannelPass> gap = runToEnd(io, [&]() {
        return ChannelReading::arrived("news", 25, posts[25], json(entry), false, "carol", kNow, source());
    });
    ASSERT_TRUE(gap);
    // The posts come from the server's page and not from the push: 25 was announced, but the
    // server holds 30, so all of 21 to 30 are shown.
    EXPECT_EQ(seqs(*gap), range(21, 30));
    EXPECT_EQ(pageAsks, std::vector<std::int64_t>{0});
    // Read afresh: the pushed bytes are not looked at.
    pageAsks.clear();
    const std::optional<ChannelPass> fresh = runToEnd(io, [&]() {
        return ChannelReading::arrived("news", 31, Bytes{1, 2, 3}, json(entry), true, "carol", kNow, source());
    });
    ASSERT_TRUE(fresh);
    EXPECT_EQ(seqs(*fresh), range(1, 30));
    // The three pushed bytes would have counted as a rejected post had they been opened.
    EXPECT_EQ(fresh->rejected, 0);
    // A pushed post that must wait keeps the cursor.
    waiting.insert("alice");
    const std::optional<ChannelPass> held = runToEnd(io, [&]() {
        return ChannelReading::arrived("news", 21, posts[21], json(entry), false, "carol", kNow, source());
    });
    ASSERT_TRUE(held);
    EXPECT_EQ(held->end, ChannelPass::End::wait);
    // With the cursor still at 20, post 21 is next in line again and is taken once the keys
    // arrive.
    EXPECT_EQ(held->cursor, 20);
}

TEST_F(ChannelReadingTest, TheWritersSearchFetchesEachPageOnce) {
    hold(150);
    // Written by the owner but with an empty payload, so the search must open it, find no admins
    // list and go on.
    posts[120] = ChannelPostCrypto::sign("news", Bytes{}, kNow, Bytes(16, 7), "alice", [](ByteView m) {
        return alice_->sign(m);
    });
    const std::string admins = R"({"k":"admins","admins":["carol"]})";
    posts[40] = ChannelPostCrypto::sign("news", Bytes(admins.begin(), admins.end()), kNow, Bytes(16, 8), "alice",
                                        [](ByteView m) { return alice_->sign(m); });
    const auto found = runToEnd(io, [&]() { return ChannelReading::writers("news", std::string("alice"), source()); });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, std::vector<std::string>{"carol"});
    EXPECT_EQ(found->second, 40);
    // The first page holds 51 to 150 and the second 1 to 50, where the list at 40 lies. The search
    // reads alice's posts on both pages, but asks for each page and for her keys only once.
    EXPECT_EQ(pageAsks, (std::vector<std::int64_t>{0, 51}));
    EXPECT_EQ(keyAsks, std::vector<std::string>{"alice"});

    // A page that waits gives none.
    script[0] = ChannelHistoryPage::waiting();
    EXPECT_FALSE(runToEnd(io, [&]() { return ChannelReading::writers("news", std::string("alice"), source()); }));
}

TEST_F(ChannelReadingTest, APostGivesUpAfterSixtyFiveFetches) {
    // Every page the writer check walks back through holds 100 posts of
    // new authors, each fetched for its keys: the post waits at the limit.
    hold(0);
    // The posts carry logins the source does not know, so each author on a page costs a separate
    // key fetch that can never be reused.
    for (std::int64_t seq = 1; seq <= 1000; ++seq) {
        posts[seq] = ChannelPostCrypto::sign("news", Bytes{}, kNow, Bytes(16, 1), "user" + std::to_string(seq),
                                             [](ByteView m) { return carol_->sign(m); });
    }
    const Bytes bobs = textPost(*carol_, 1001);
    // Without "admins_seq" the writer check for post 1001 has to search the history, and that is
    // where the fetches are spent.
    ChannelPass pass(json(R"({"owner":"alice","cursor":1000})"), 1000);
    // Fetched pages and keys are kept by the caller and passed in by reference.
    ChannelReading::Pages pages;
    ChannelReading::Keyring keyring;
    const bool settled = runToEnd(io, [&]() {
        return ChannelReading::take(ChannelHistoryPost{1001, bobs}, "news", "carol", kNow, source(), pass, pages,
                                    keyring);
    });
    // False means that the post is not settled and has to be tried again, which is neither a
    // refusal nor a success.
    EXPECT_FALSE(settled);
    // Pages and keys count against one shared limit, so the hundred authors of a single page are
    // already more than it allows.
    EXPECT_EQ(pageAsks.size() + keyAsks.size(), 65u);
    EXPECT_TRUE(pass.shown.empty());
    EXPECT_EQ(pass.rejected, 0);
    // No "admins_seq" was stored, so running out of fetches is not mistaken for a finished search
    // that found no admins.
    EXPECT_EQ(pass.entry.text(GroupJSON::vaultForm), R"({"owner":"alice","cursor":1000})");
}

TEST(ChannelSync, TheChannelsBehindTheirCursors) {
    const std::map<std::string, std::int64_t> cursors{{"news", 5}, {"art", 9}};
    const auto cursor = [&](const std::string& name) {
        const auto found = cursors.find(name);
        // A channel without a cursor counts as read up to 0, so "zoo" is behind as soon as its
        // latest post is 1.
        return found == cursors.end() ? 0 : found->second;
    };
    auto behind = [&](std::string_view reply) {
        return ChannelReading::behind(ByteView(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()), cursor);
    };
    // news is behind because 6 > 5, while art at 9 is level with its cursor. Entries with a name
    // that is no string, or a latest that is missing or no number, are skipped without spoiling
    // the rest. The second news is behind too, yet the name is listed once.
    EXPECT_EQ(behind(R"({"channels":[{"name":"news","latest":6},{"name":"art","latest":9},{"name":"zoo","latest":1},)"
                     R"({"name":5,"latest":7},{"name":"gap"},{"name":"news","latest":8},{"name":"odd","latest":"3"}]})"),
              (std::vector<std::string>{"news", "zoo"}));
    // An empty list is a valid reply with nothing to fetch. It must stay distinct from the empty
    // optional given for a reply that is malformed.
    EXPECT_EQ(behind(R"({"channels":[]})"), std::vector<std::string>{});
    EXPECT_FALSE(behind(R"({"channels":{}})"));
    EXPECT_FALSE(behind("[]"));
    EXPECT_FALSE(behind("{"));
}

TEST(ChannelFeedPosts, TheFeedsPostOfEachBody) {
    struct Case {
        const char* what;
        std::string body;
        std::string author;
        ClassicChannelPost::Content content;
    };
    // Missing fields fall back to an empty string or 0 instead of dropping the post, and a kind
    // that is unknown or not a string becomes Unsupported, so every body still gives the feed
    // something to show.
    const Case cases[] = {
        {"a text", R"({"k":"text","text":"hi","author":"alice"})", "alice", ClassicChannelPost::Text{"hi"}},
        {"a text without text", R"({"k":"text","author":"alice"})", "alice", ClassicChannelPost::Text{""}},
        {"a file", R"({"k":"file","name":"a.pdf","size":12,"author":"bob"})", "bob",
         ClassicChannelPost::File{"a.pdf", 12}},
        {"a file without size", R"({"k":"file","name":"a.pdf"})", "", ClassicChannelPost::File{"a.pdf", 0}},
        {"a kind that is a number", R"({"k":5,"author":"alice"})", "alice", ClassicChannelPost::Unsupported{}},
        {"another kind", R"({"k":"meme"})", "", ClassicChannelPost::Unsupported{}},
        {"a body that is no object", R"([1])", "", ClassicChannelPost::Unsupported{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The direction "out" must come back as true in the feed's post, the mark of the reader's
        // own posts.
        const ChannelShownPost shown{7, ChannelShownRecord{std::string(32, 'a'), "out", GroupJSON::parse(std::string_view(c.body)), 99}};
        const ClassicChannelPost post = ChannelReading::post(shown);
        EXPECT_EQ(post, (ClassicChannelPost{std::string(32, 'a'), 7, c.author, true, 99, c.content}));
    }
}

}  // namespace
}  // namespace qel::testing
