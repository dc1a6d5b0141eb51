// The channel rules: cleaning titles and descriptions, cutting history
// replies, the admins search, an owner's words and the admission of one
// post, each outcome from its own case.

#include "../Groups/GroupLetterSupport.h"
#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Groups/Documents/GroupBytes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

using Kind = ChannelPostOutcome::Kind;

// One fixed moment in milliseconds serves both as the default signing time in post() and as the
// reader's clock in take(), so no case depends on the real clock and the time limit plays no part
// unless a case changes one of the two.
constexpr std::uint64_t kNow = 1'767'000'000'000;

// Wraps the raw text without parsing it, so tabs, line feeds and other control characters reach
// the cleaner unescaped.
GroupJSON text(std::string t) { return GroupJSON::string(std::move(t)); }
GroupJSON json(std::string_view t) { return GroupJSON::parse(t); }

std::string stringIn(const GroupJSON& object, std::string_view key) {
    const GroupJSON* value = object[key];
    return value != nullptr && value->stringValue() != nullptr ? *value->stringValue() : "<none>";
}
std::string numberIn(const GroupJSON& object, std::string_view key) {
    const GroupJSON* value = object[key];
    return value != nullptr && value->numberText() != nullptr ? *value->numberText() : "<none>";
}

// The two cleaners differ. A title has each run of whitespace collapsed to one space and is cut at
// 64 characters. A description keeps its inner blanks and line feeds, has other control characters
// replaced by spaces, and is cut at 256.
TEST(ChannelRules, TitlesAndDescriptionsAreCleaned) {
    struct Case {
        const char* what;
        std::optional<GroupJSON> value;
        std::string title;
    };
    // The cut comes after the trimming: 63 letters followed by " more words" keep the space as
    // their 64th character, so a cleaned title may end in a blank. The limit counts characters and
    // not bytes, since 64 Cyrillic letters take 128 bytes in UTF-8 and all of them stay.
    const Case titles[] = {
        {"spaces, a tab and a line feed between and around", text("  first \t  second\n"), "first second"},
        {"other separators", text("a\u00A0b\u3000c\u2028d"), "a b c d"},
        {"a number", json("5"), ""},
        {"a bool", json("true"), ""},
        {"null", json("null"), ""},
        {"nothing", std::nullopt, ""},
        {"70 letters", text(std::string(70, 'x')), std::string(64, 'x')},
        {"63 letters, a space and more", text(std::string(63, 'x') + " more words"), std::string(63, 'x') + " "},
        {"64 Cyrillic letters and one more", text([] {
             std::string s;
             for (int i = 0; i < 65; ++i) s += "я";
             return s;
         }()),
         [] {
             std::string s;
             for (int i = 0; i < 64; ++i) s += "я";
             return s;
         }()},
    };
    for (const Case& c : titles) {
        // A case without a value passes a null pointer, as a lookup of a missing key would, while
        // the "null" case passes a pointer to a JSON null. Both must clean to an empty title.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChannelPostRules::cleanTitle(c.value ? &*c.value : nullptr), c.title);
    }

    // The title field holds the expected description here. In the first case the bell character
    // turns into a space and is then trimmed with the blanks around it, which shows that the
    // replacement runs before the trimming.
    const Case abouts[] = {
        {"control characters become spaces and are trimmed", text("\n\tfirst line\nsecond\u0007 \n"),
         "first line\nsecond"},
        {"inside nothing collapses", text("a  \n\n b"), "a  \n\n b"},
        {"DEL and a vertical tab", text("a\u007Fb\u000Bc"), "a b c"},
        {"300 scalars keep 256", text(std::string(300, 'z')), std::string(256, 'z')},
        {"not a string", json("[1]"), ""},
        {"nothing", std::nullopt, ""},
    };
    for (const Case& c : abouts) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChannelPostRules::cleanAbout(c.value ? &*c.value : nullptr), c.title);
    }
}

// A history reply record: seq, 8 bytes the reader skips, length, blob.
Bytes record(std::uint32_t seq, const Bytes& blob, std::optional<std::uint32_t> length = std::nullopt) {
    // The header takes 4 + 8 + 4 = 16 bytes, which is why the cases below turn on 15 and 16 bytes.
    Bytes out;
    GroupBytes::append(seq, 4, out);
    GroupBytes::append(0x1122334455667788ull, 8, out);
    // An explicit length replaces the real size, so a record can claim more bytes than follow it,
    // as in the case that claims 100 and carries 2.
    GroupBytes::append(length.value_or(static_cast<std::uint32_t>(blob.size())), 4, out);
    out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

TEST(ChannelRules, HistoryRepliesAreCutIntoPosts) {
    // The records lie back to back, 19 and 17 bytes, so the second is found only if the reader
    // moves on by exactly the header and the first blob.
    const Bytes two = [] {
        Bytes b = record(7, Bytes{1, 2, 3});
        const Bytes second = record(9, Bytes{4});
        b.insert(b.end(), second.begin(), second.end());
        return b;
    }();
    struct Case {
        const char* what;
        Bytes body;
        std::vector<ChannelHistoryPost> posts;
    };
    // A remainder shorter than a header ends the reading without spoiling the posts before it, and
    // a length past the end is cut to the bytes that are there. The largest seq must come out as
    // 4294967295 and not as a negative number.
    const Case cases[] = {
        {"15 bytes", Bytes(15, 0), {}},
        {"16 bytes with an empty blob", record(3, Bytes{}), {{3, Bytes{}}}},
        {"two records in order", two, {{7, Bytes{1, 2, 3}}, {9, Bytes{4}}}},
        {"a last length past the end", record(5, Bytes{8, 9}, 100), {{5, Bytes{8, 9}}}},
        {"fewer than 16 bytes after a record", [&] { Bytes b = record(1, Bytes{6}); b.resize(b.size() + 15); return b; }(),
         {{1, Bytes{6}}}},
        {"the largest seq", record(0xFFFFFFFF, Bytes{0}), {{4294967295LL, Bytes{0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChannelPostRules::historyPosts(c.body), c.posts);
    }
}

// A channel "news" owned by alice; bob is an admin once alice names him;
// carol is a subscriber with keys; mallory has none.
class ChannelAdmission : public ::testing::Test {
protected:
    // The members are made once for the whole suite and shared by its tests, which only read their
    // keys and sign with them.
    static void SetUpTestSuite() {
        alice_ = new GroupMember(GroupMember::make("alice", 51));
        bob_ = new GroupMember(GroupMember::make("bob", 52));
        carol_ = new GroupMember(GroupMember::make("carol", 53));
    }
    static void TearDownTestSuite() {
        delete alice_;
        delete bob_;
        delete carol_;
    }

    // Signs under the author's own login with the author's own key, so the signature is valid by
    // default. Passing another channel name still gives a valid post, only one that belongs
    // elsewhere.
    static Bytes post(const GroupMember& author, std::string_view payload, std::string_view name = "news",
                      std::uint64_t timeMS = kNow, std::uint8_t id = 1) {
        // The id byte is repeated to fill a 16-byte message id, so posts in one test can be told
        // apart by a single number.
        const Bytes message(16, id);
        return ChannelPostCrypto::sign(name, Bytes(payload.begin(), payload.end()), timeMS, message,
                                       author.keys.login, [&author](ByteView m) { return author.sign(m); });
    }

    // The lambda reads the fixture's fields when it is called, so a test may set waitFor at any
    // point before take(). The wait is checked before the known members, which lets carol be held
    // back although her keys exist. A login outside the three, such as mallory, is unknown.
    ChannelPostRules::Keys keys = [this](const std::string& login) {
        ++keyAsks;
        if (waitFor == login) return GroupServerKeys::of(GroupServerKeys::Kind::wait);
        for (const GroupMember* m : {alice_, bob_, carol_}) {
            if (m->keys.login == login) return GroupServerKeys::announced(m->keys);
        }
        return GroupServerKeys::of(GroupServerKeys::Kind::unknown);
    };
    // Pages served newest last; each ask is noted.
    std::vector<ChannelHistoryPost> stored;
    // When set, this replaces every page, whatever position and limit were asked for. The ask is
    // still noted in asked.
    std::optional<ChannelHistoryPage> answer;
    std::vector<std::pair<std::int64_t, int>> asked;
    ChannelPostRules::History history = [this](std::int64_t before, int limit) {
        asked.emplace_back(before, limit);
        if (answer) return *answer;
        std::vector<ChannelHistoryPost> page;
        for (const ChannelHistoryPost& p : stored) {
            // The position is exclusive: a search that starts at a post's own seq sees only older
            // posts.
            if (p.seq < before) page.push_back(p);
        }
        // Keeps the newest posts below the position, and relies on stored being in ascending
        // order. With posts 1 to 1200, a position of 1201 and a limit of 100, the page holds 1101
        // to 1200.
        if (page.size() > static_cast<std::size_t>(limit)) page.erase(page.begin(), page.end() - limit);
        return ChannelHistoryPage::of(std::move(page));
    };
    std::string waitFor;
    int keyAsks = 0;
    // Starts without "admins" and "admins_seq", the state in which a post by anyone but the owner
    // sets off the admins search.
    GroupJSON entry = json(R"({"name":"news","owner":"alice"})");

    // The rules change entry in place, so calls within one test build on each other unless the
    // test resets it.
    ChannelPostOutcome take(const Bytes& blob, std::int64_t seq = 50, std::string_view me = "carol",
                            std::uint64_t now = kNow) {
        return ChannelPostRules::take("news", seq, blob, entry, me, now, keys, history);
    }

    static GroupMember* alice_;
    static GroupMember* bob_;
    static GroupMember* carol_;
};

GroupMember* ChannelAdmission::alice_ = nullptr;
GroupMember* ChannelAdmission::bob_ = nullptr;
GroupMember* ChannelAdmission::carol_ = nullptr;

TEST_F(ChannelAdmission, TheOwnersPostsAreShownWithTheirRecords) {
    const ChannelPostOutcome shown = take(post(*alice_, R"({"k":"text","text":"hello"})"), 12);
    ASSERT_EQ(shown.kind, Kind::shown);
    std::string id;
    // The default id byte 1, repeated 16 times, reads as 32 hexadecimal digits in the record.
    for (int i = 0; i < 16; ++i) id += "01";
    EXPECT_EQ(shown.record->id, id);
    EXPECT_EQ(shown.record->direction, "in");
    EXPECT_EQ(shown.record->timeMS, kNow);
    EXPECT_EQ(stringIn(shown.record->body, "author"), "alice");
    EXPECT_EQ(stringIn(shown.record->body, "k"), "text");
    EXPECT_EQ(numberIn(shown.record->body, "seq"), "12");
    EXPECT_TRUE(asked.empty()) << "the owner's post needs no admins search";
    // The same post again: the same outcome.
    EXPECT_EQ(take(post(*alice_, R"({"k":"text","text":"hello"})"), 12), shown);
    // On the owner's own device it is "out".
    EXPECT_EQ(take(post(*alice_, R"({"k":"text","text":"hello"})"), 12, "alice").record->direction, "out");
}

TEST_F(ChannelAdmission, EachOutcomeFromItsOwnPost) {
    // carol's key under mallory's name: no keys are known for mallory.
    const Bytes mallory = ChannelPostCrypto::sign("news", Bytes{'{', '}'}, kNow, Bytes(16, 9), "mallory",
                                                  [](ByteView m) { return carol_->sign(m); });
    // asksHistory tells whether the verdict needed the admins search. Posts that fail on the
    // channel name, the keys or the format must be settled without it.
    struct Case {
        const char* what;
        Bytes blob;
        std::string waitKeysOf;
        std::optional<ChannelHistoryPage> history;
        Kind outcome;
        bool asksHistory;
    };
    // carol appears twice: while her keys are awaited her post waits and no history is read, and
    // with her keys known it gets as far as the search and is refused as no writer. The blank meta
    // title cleans to an empty string, so the owner's post is ignored rather than taken.
    const Case cases[] = {
        {"a valid post of another channel", post(*alice_, R"({"k":"text","text":"x"})", "other"), "", std::nullopt,
         Kind::refused, false},
        {"an author without keys", mallory, "", std::nullopt, Kind::refused, false},
        {"an author whose keys are awaited", post(*carol_, R"({"k":"text","text":"x"})"), "carol", std::nullopt,
         Kind::wait, false},
        {"a damaged post", Bytes{'Z', 'P', 1}, "", std::nullopt, Kind::refused, false},
        {"a subscriber who is no writer", post(*carol_, R"({"k":"text","text":"x"})"), "",
         ChannelHistoryPage::of({}), Kind::refused, true},
        {"a writer check that must wait for history", post(*bob_, R"({"k":"text","text":"x"})"), "",
         ChannelHistoryPage::waiting(), Kind::wait, true},
        {"the owner's meta post with a blank title", post(*alice_, R"({"k":"meta","title":"  \t "})"), "",
         std::nullopt, Kind::ignored, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A finished search writes "admins" and "admins_seq" into the entry. Without this reset
        // the case after "a subscriber who is no writer" would find them there and never ask for
        // history.
        entry = json(R"({"name":"news","owner":"alice"})");
        // A copy is needed because take() works on entry itself.
        const GroupJSON before = entry.copy();
        waitFor = c.waitKeysOf;
        answer = c.history;
        asked.clear();
        EXPECT_EQ(take(c.blob).kind, c.outcome);
        EXPECT_EQ(!asked.empty(), c.asksHistory);
        // A waiting post will be tried again, so it must leave nothing behind. An "admins_seq"
        // stored now would keep the next try from searching.
        if (c.outcome == Kind::wait) {
            EXPECT_EQ(entry.text(GroupJSON::vaultForm), before.text(GroupJSON::vaultForm));
        }
    }
}

TEST_F(ChannelAdmission, AFailedSearchLeavesNoAdminsAndRefusesTheAdmin) {
    // A refused page counts as a final answer, unlike a waiting one: the search ends with no
    // admins, and that result is stored.
    answer = ChannelHistoryPage::refused();
    EXPECT_EQ(take(post(*bob_, R"({"k":"text","text":"x"})")).kind, Kind::refused);
    // The stored 0 means "searched, nothing found". It differs from a missing "admins_seq", which
    // means that no search has finished yet.
    EXPECT_EQ(entry.text(GroupJSON::vaultForm), R"({"name":"news","owner":"alice","admins":[],"admins_seq":0})");
    // The search is not run again while "admins_seq" holds a value.
    asked.clear();
    EXPECT_EQ(take(post(*bob_, R"({"k":"text","text":"y"})", "news", kNow, 2)).kind, Kind::refused);
    EXPECT_TRUE(asked.empty());
}

TEST_F(ChannelAdmission, TheOwnersAdminsPostInHistoryLetsAnAdminWrite) {
    // The 7 is dropped from the list because it is not a string, which leaves bob and dora.
    stored.push_back({4, post(*alice_, R"({"k":"admins","admins":["bob",7,"dora"]})", "news", kNow, 4)});
    // This post is newer than the owner's list, but carol is not the owner, so the search must
    // pass over it and go on to seq 4.
    stored.push_back({6, post(*carol_, R"({"k":"admins","admins":["carol"]})", "news", kNow, 6)});
    const ChannelPostOutcome bobs = take(post(*bob_, R"({"k":"text","text":"from bob"})"), 9);
    ASSERT_EQ(bobs.kind, Kind::shown);
    EXPECT_EQ(stringIn(bobs.record->body, "author"), "bob");
    // The search starts at the seq of bob's own post, so a list published after it could not admit
    // it. One page is enough because the owner's list is in it.
    EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, int>>{{9, 100}}));
    EXPECT_EQ(entry.text(GroupJSON::vaultForm),
              R"({"name":"news","owner":"alice","admins":["bob","dora"],"admins_seq":4})");
    // carol named herself: not a writer.
    EXPECT_EQ(take(post(*carol_, R"({"k":"text","text":"from carol"})"), 10).kind, Kind::refused);
    // An admin's owner words are ignored and change nothing.
    EXPECT_EQ(take(post(*bob_, R"({"k":"meta","title":"Bob's"})"), 11).kind, Kind::ignored);
    EXPECT_EQ(take(post(*bob_, R"({"k":"admins","admins":["bob","carol"]})"), 12).kind, Kind::ignored);
    // bob's attempt to add carol left the list as the owner wrote it.
    EXPECT_EQ(ChannelPostRules::admins(entry), (std::vector<std::string>{"bob", "dora"}));
}

TEST_F(ChannelAdmission, TheOwnersWordsChangeTheEntry) {
    // An admins post newer than none, then older, zero and equal ones.
    struct Step {
        const char* what;
        std::string payload;
        std::int64_t seq;
        Kind outcome;
        std::string entry;
    };
    // The steps run in order on one entry, so each expected text builds on the one before. Names
    // are stored sorted and without repeats: b, a, b becomes a, b. A list that is not newer than
    // "admins_seq" still counts as taken but changes nothing, so 3 and 5 leave the list of 5 alone
    // and 8 replaces it. A meta post without "about" stores an empty description.
    const Step steps[] = {
        {"b, a, b at 5", R"({"k":"admins","admins":["b","a","b"]})", 5, Kind::taken,
         R"({"name":"news","owner":"alice","admins":["a","b"],"admins_seq":5})"},
        {"an older one at 3", R"({"k":"admins","admins":["c"]})", 3, Kind::taken,
         R"({"name":"news","owner":"alice","admins":["a","b"],"admins_seq":5})"},
        {"an equal one at 5", R"({"k":"admins","admins":["c"]})", 5, Kind::taken,
         R"({"name":"news","owner":"alice","admins":["a","b"],"admins_seq":5})"},
        {"a newer one at 8", R"({"k":"admins","admins":["c"]})", 8, Kind::taken,
         R"({"name":"news","owner":"alice","admins":["c"],"admins_seq":8})"},
        {"admins not an array", R"({"k":"admins","admins":"c"})", 9, Kind::ignored,
         R"({"name":"news","owner":"alice","admins":["c"],"admins_seq":8})"},
        {"a meta post without about", R"({"k":"meta","title":"  Новости   дня "})", 10, Kind::taken,
         R"({"name":"news","owner":"alice","admins":["c"],"admins_seq":8,"title":"Новости дня","about":""})"},
        {"a meta post with about", R"({"k":"meta","title":"T","about":"\tline\n"})", 11, Kind::taken,
         R"({"name":"news","owner":"alice","admins":["c"],"admins_seq":8,"title":"T","about":"line"})"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(take(post(*alice_, step.payload), step.seq).kind, step.outcome);
        EXPECT_EQ(entry.text(GroupJSON::vaultForm), step.entry);
    }

    // Zero on an entry without "admins_seq" is not newer.
    entry = json(R"({"owner":"alice"})");
    // A missing "admins_seq" is compared as 0, and 0 is not greater than 0, so the post is taken
    // and neither key is added.
    EXPECT_EQ(take(post(*alice_, R"({"k":"admins","admins":["x"]})"), 0).kind, Kind::taken);
    EXPECT_EQ(entry.text(GroupJSON::vaultForm), R"({"owner":"alice"})");
}

TEST_F(ChannelAdmission, RecordsOfThePostsShown) {
    struct Case {
        const char* what;
        std::string payload;
        std::uint64_t time;
        std::uint64_t now;
        std::string body;
        std::uint64_t shownTime;
    };
    // With the clock at top - 10, adding the allowed 300,000 ms in 64 bits would wrap round to
    // 299,989 and drag the post far into the past. The sum has to stop at the maximum instead.
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // A time more than 300,000 ms ahead of the reader's clock is pulled back to that limit, so ten
    // minutes ahead becomes five, while past times stay as signed. A payload that cannot be
    // understood is still shown, as "unknown" with author and seq, because its signature holds.
    const Case cases[] = {
        {"ten minutes ahead", R"({"k":"text","text":"x"})", kNow + 600'000, kNow, R"({"k":"text","text":"x","author":"alice","seq":3})", kNow + 300'000},
        {"in the past", R"({"k":"text","text":"x"})", kNow - 5, kNow, R"({"k":"text","text":"x","author":"alice","seq":3})", kNow - 5},
        {"a clock near the end of time", R"({"k":"text","text":"x"})", top, top - 10, R"({"k":"text","text":"x","author":"alice","seq":3})", top},
        {"a payload that is not JSON", "not json", kNow, kNow, R"({"k":"unknown","author":"alice","seq":3})", kNow},
        {"a kind that is not a string", R"({"k":5})", kNow, kNow, R"({"k":"unknown","author":"alice","seq":3})", kNow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChannelPostOutcome got = take(post(*alice_, c.payload, "news", c.time), 3, "carol", c.now);
        ASSERT_EQ(got.kind, Kind::shown);
        EXPECT_EQ(got.record->timeMS, c.shownTime);
        EXPECT_EQ(got.record->body.text(GroupJSON::vaultForm), c.body);
    }
}

TEST_F(ChannelAdmission, TheAdminsSearchWalksAtMostElevenFullPages) {
    // 1,200 posts nobody can open: eleven pages are asked, then it gives up.
    for (std::int64_t seq = 1; seq <= 1200; ++seq) stored.push_back({seq, Bytes{'Z', 'P', 1, 0}});
    // Starting one above the newest seq makes the first page 1101 to 1200.
    const auto found = ChannelPostRules::writers("news", std::string("alice"), 1201, keys, history);
    // Giving up is an answer too: an empty list with seq 0. An empty optional is kept for a search
    // that must wait.
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->first.empty());
    EXPECT_EQ(found->second, 0);
    ASSERT_EQ(asked.size(), 11u);
    EXPECT_EQ(asked.front(), (std::pair<std::int64_t, int>{1201, 100}));
    EXPECT_EQ(asked[1].first, 1101);
    // Each page starts where the one before it ended, so the eleventh is asked at 1201 - 10 * 100
    // = 201. It holds 101 to 200, and posts 1 to 100 are never looked at.
    EXPECT_EQ(asked.back().first, 201);

    struct Case {
        const char* what;
        ChannelHistoryPage page;
        bool none;
    };
    // Only the waiting page gives no result. A failed page and an empty one both end the search
    // with no admins, after a single ask.
    const Case cases[] = {
        {"a first page that failed", ChannelHistoryPage::refused(), false},
        {"a first page that must wait", ChannelHistoryPage::waiting(), true},
        {"an empty first page", ChannelHistoryPage::of({}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer = c.page;
        asked.clear();
        const auto got = ChannelPostRules::writers("news", std::string("alice"), 50, keys, history);
        EXPECT_EQ(!got.has_value(), c.none);
        if (got) {
            EXPECT_EQ(*got, (std::pair<std::vector<std::string>, std::int64_t>{{}, 0}));
        }
        EXPECT_EQ(asked.size(), 1u);
    }
}

}  // namespace
}  // namespace qel::testing
