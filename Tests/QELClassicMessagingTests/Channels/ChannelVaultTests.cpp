// Channel names, texts, the vault's "channels" member and the session's
// memory of channels.

#include "QELChannel/Frames.h"
#include "QELClassicMessaging/Channels/ChannelVault.h"
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }
// Written in the vault's own form, so one string comparison covers an entry's values and the order
// of its members.
std::string compact(const GroupJSON& value) { return value.text(GroupJSON::vaultForm); }

// Outer white space goes first, the no-break and ideographic spaces included, then leading @
// signs, then letters are lowered, and the result is checked. " \t@@News_1\n" becomes "news_1",
// while "@ news" fails because the space behind the @ is not trimmed again. The two long cases
// stand on either side of the limit: 20 letters pass, 21 do not.
TEST(ChannelNames, OneRuleForEveryName) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {" \t@@News_1\n", "news_1"},
        {"news", "news"},
        {"\u00A0abc\u3000", "abc"},
        {"@ news", std::nullopt},
        {"ab", std::nullopt},
        {"1news", std::nullopt},
        {"_news", std::nullopt},
        {"abcdefghijklmnopqrstu", std::nullopt},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {"новости", std::nullopt},
        {"news-1", std::nullopt},
        {"", std::nullopt},
        {"@@@", std::nullopt},
        // Lower-casing comes before the check: the Kelvin sign lowers to k.
        {"\u212Aelvin", "kelvin"},
    };
    for (const auto& [text, normal] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ChannelName::normalize(text), normal);
    }
}

TEST(ChannelCopy, ErrorsToTexts) {
    // Held as exception_ptr, errors of unrelated types fit one table and reach message() through
    // one parameter.
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string_view text;
    };
    // The same mailbox error type gives two texts, so the code decides: disconnected reads as
    // offline, invalid as a general failure. An unrelated runtime_error ends as the general
    // failure too, and its own "x" is not shown.
    const Case cases[] = {
        {"a refusal", std::make_exception_ptr(ClassicChannelRefusal(std::string(ClassicChannelCopy::readOnly))),
         ClassicChannelCopy::readOnly},
        {"a stopped mailbox", std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::disconnected)),
         ClassicChannelCopy::offline},
        {"an invalid document", std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::invalid)),
         ClassicChannelCopy::failed},
        {"a channel timeout", std::make_exception_ptr(ChannelError(ChannelError::Code::timeout)),
         ClassicChannelCopy::offline},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), ClassicChannelCopy::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClassicChannelCopy::message(c.error), c.text);
    }
    // The table above compares constants with themselves, so a changed wording would pass it.
    // These two lines pin the literal texts.
    EXPECT_EQ(ClassicChannelCopy::rule, "Имя канала — от 3 до 20 латинских букв, цифр и _, первая — буква");
    EXPECT_EQ(ClassicChannelCopy::later, "Часть записей пока не проверена — нажмите «Обновить» позже");
}

// Reading is lenient: a vault that is no JSON, or whose "channels" is no object, gives an empty
// list instead of an error. The edits further down refuse most of the same documents.
TEST(ChannelVaultList, OnlyNormalNamesWithObjectsInNameOrder) {
    struct Case {
        const char* what;
        std::string vault;
        std::vector<std::string> names;
    };
    // In the spellings case "News" and "@news" are skipped rather than normalized, since a key
    // must already be in normal form. "str" is a normal name but holds a string, so "news" alone
    // is left.
    const Case cases[] = {
        {"an empty object", "{}", {}},
        {"channels null", R"({"channels":null})", {}},
        {"channels an array", R"({"channels":[]})", {}},
        {"not JSON", "{", {}},
        {"a top level array", "[]", {}},
        {"spellings of one name", R"({"channels":{"News":{},"@news":{},"news":{"cursor":0},"str":"x"}})", {"news"}},
        {"sorted by name", R"({"channels":{"zeta":{},"alpha":{},"mid_1":{}}})", {"alpha", "mid_1", "zeta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const ChannelVaultEntry& e : ChannelVault::entries(bytes(c.vault))) names.push_back(e.name);
        EXPECT_EQ(names, c.names);
    }
    const Bytes vault = bytes(R"({"channels":{"news":{"cursor":5,"title":"N"},"bad":3}})");
    ASSERT_TRUE(ChannelVault::entry(vault, "news"));
    EXPECT_EQ(compact(*ChannelVault::entry(vault, "news")), R"({"cursor":5,"title":"N"})");
    EXPECT_FALSE(ChannelVault::entry(vault, "bad"));
    // The lookup does not normalize its argument: "News" finds nothing although "news" is there.
    // Callers have to pass the normal form.
    EXPECT_FALSE(ChannelVault::entry(vault, "News"));
}

TEST(ChannelVaultEdit, SubscribingAndRemovingTouchOnlyTheirEntry) {
    // A subscribe on an empty object.
    EXPECT_EQ(textOf(ChannelVault::subscribed(bytes("{}"), "news", "Новости", std::nullopt)),
              R"({"channels":{"news":{"cursor":0,"title":"Новости","owner":null}}})");
    // Again on an entry of its own: its cursor and other member stay.
    const Bytes held = bytes(R"({"channels":{"news":{"cursor":5,"mine":[1],"title":"Old","owner":"x"}}})");
    // The title and owner are replaced where they stand. The cursor stays at 5, so subscribing
    // again does not send the reader back to the start.
    EXPECT_EQ(textOf(ChannelVault::subscribed(held, "news", "New", std::string("alice"))),
              R"({"channels":{"news":{"cursor":5,"mine":[1],"title":"New","owner":"alice"}}})");
    // The same subscribe again gives the very input bytes, spaces and all.
    const Bytes spaced = bytes(R"({ "channels" : { "news" : { "cursor" : 0, "title" : "N", "owner" : null } } })");
    // Writing the document out anew would drop the spaces, so equality here proves that the input
    // itself came back.
    EXPECT_EQ(ChannelVault::subscribed(spaced, "news", "N", std::nullopt), spaced);

    // The group members of the vault keep their values, spellings and places.
    std::string tombs;
    for (int i = 0; i < 32; ++i) tombs += std::string(i == 0 ? "" : ",") + R"({"g":")" + std::to_string(i) + R"("})";
    // 1.50 and 1E+2 are spellings that a trip through a numeric type would lose, so the
    // comparisons below also catch an edit that rewrites numbers.
    const std::string rest = R"("groups":{"a":{"epoch":1.50}},"tombs":[)" + tombs +
                             R"(],"invites":[{"v":1E+2}],"contacts":{"bob":{"fp":"x"}})";
    const Bytes vault = bytes("{" + rest + "}");
    const Bytes subscribed = ChannelVault::subscribed(vault, "news", "N", std::nullopt);
    // A missing "channels" is added behind the last member, which leaves the members before it in
    // place.
    EXPECT_EQ(textOf(subscribed), "{" + rest + R"(,"channels":{"news":{"cursor":0,"title":"N","owner":null}}})");
    const Bytes unsubscribed = ChannelVault::removed(subscribed, "news");
    // Removing the last entry leaves an empty "channels" object, so a subscribe and a removal
    // together do not restore the first bytes.
    EXPECT_EQ(textOf(unsubscribed), "{" + rest + R"(,"channels":{}})");
    // Removing what is not there gives the input bytes.
    EXPECT_EQ(ChannelVault::removed(unsubscribed, "news"), unsubscribed);
    // This vault has no "channels" at all, and a removal must not add one.
    EXPECT_EQ(ChannelVault::removed(vault, "news"), vault);
    EXPECT_EQ(ChannelVault::removed(spaced, "other"), spaced);
}

TEST(ChannelVaultEdit, DocumentsOfTheWrongShapeAreRefused) {
    struct Case {
        const char* what;
        std::string vault;
        bool notJSON;
    };
    const Case cases[] = {
        {"channels a string", R"({"channels":"x"})", false},
        {"channels an array", R"({"channels":[]})", false},
        {"an entry that is a number", R"({"channels":{"news":3}})", false},
        {"a top level array", "[]", false},
        {"not JSON", "{", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Text that does not parse fails with the parser's own error in both calls. JSON of the
        // wrong shape gets as far as the edit's checks and ends as a mailbox error with code
        // invalid.
        if (c.notJSON) {
            EXPECT_THROW(ChannelVault::subscribed(bytes(c.vault), "news", "N", std::nullopt), GroupJSONError);
            EXPECT_THROW(ChannelVault::removed(bytes(c.vault), "news"), GroupJSONError);
            continue;
        }
        // EXPECT_THROW would check the type alone; catching by hand lets the code be compared too.
        // ADD_FAILURE reports a call that returned.
        try {
            ChannelVault::subscribed(bytes(c.vault), "news", "N", std::nullopt);
            ADD_FAILURE() << "subscribed took it";
        } catch (const ClassicMailboxError& e) {
            EXPECT_EQ(e.code(), ClassicMailboxError::Code::invalid);
        }
    }
    // Removing from a "channels" of another type changes nothing.
    const Bytes strange = bytes(R"({"channels":"x"})");
    // A string holds no entry to take out, so removal returns the input where subscribing throws.
    // A top level that is no object is still refused.
    EXPECT_EQ(ChannelVault::removed(strange, "news"), strange);
    EXPECT_THROW(ChannelVault::removed(bytes("[]"), "news"), ClassicMailboxError);
}

TEST(ChannelMemoryState, StartKeepRememberForget) {
    ChannelMemory memory;
    const GroupJSON saved = GroupJSON::parse(std::string_view(R"({"cursor":9,"title":"N"})"));
    // Not in memory: the saved entry from cursor 0, read afresh.
    ChannelMemory::Start first = memory.start("news", saved);
    // The saved cursor 9 is set back to 0 for the first read in a session, and recent marks that
    // case. start itself stores nothing, which is why cursor() is still empty afterwards.
    EXPECT_TRUE(first.recent);
    EXPECT_EQ(compact(first.entry), R"({"cursor":0,"title":"N"})");
    EXPECT_FALSE(memory.cursor("news"));

    // remember does nothing without an entry.
    memory.remember("news", {"bob"}, 4);
    EXPECT_FALSE(memory.entry("news"));

    // The entry is moved into the pass, so first.entry must not be used after this. It carries
    // cursor 0, yet the pass's own 7 is what the memory keeps.
    ChannelPass pass(std::move(first.entry), 7);
    memory.keep("news", pass);
    EXPECT_EQ(memory.cursor("news"), 7);
    ChannelMemory::Start again = memory.start("news", saved);
    EXPECT_FALSE(again.recent);
    // Once kept, the entry in memory wins over the saved one: the cursor is 7, not 9.
    EXPECT_EQ(compact(again.entry), R"({"cursor":7,"title":"N"})");

    memory.remember("news", {"dora", "bob"}, 4);
    // The admins keep the order given, dora before bob, and join the entry behind its existing
    // members.
    EXPECT_EQ(compact(*memory.entry("news")), R"({"cursor":7,"title":"N","admins":["dora","bob"],"admins_seq":4})");

    // A kept cursor of 0, or one that is not an integer, reads afresh.
    memory.keep("news", ChannelPass(GroupJSON::parse(std::string_view(R"({"title":"N"})")), 0));
    EXPECT_TRUE(memory.start("news", saved).recent);
    // Put straight into the map, because the case needs a cursor that is a string. cursor() then
    // answers 0, unlike the empty answer for a name with no entry.
    memory.entries.insert_or_assign("odd", GroupJSON::parse(std::string_view(R"({"cursor":"5"})")));
    EXPECT_TRUE(memory.start("odd", saved).recent);
    EXPECT_EQ(memory.cursor("odd"), 0);

    memory.forget("news");
    // Forgetting a name that was not kept must do nothing.
    memory.forget("never");
    EXPECT_FALSE(memory.entry("news"));
}

TEST(ChannelFeedEdit, RemovingOneSeq) {
    ClassicChannelFeed feed{"news", "N", "", std::string("alice"), {}, std::nullopt};
    for (std::int64_t seq : {1, 2, 3}) {
        // The three posts share one id, so seq alone can pick the post to remove.
        feed.posts.push_back(ClassicChannelPost{std::string(32, '0'), seq, "alice", false, 0,
                                                ClassicChannelPost::Text{"t"}});
    }
    // A seq that is not in the feed gives back an equal feed.
    EXPECT_EQ(feed.removing(9), feed);
    const ClassicChannelFeed without = feed.removing(2);
    ASSERT_EQ(without.posts.size(), 2u);
    EXPECT_EQ(without.posts[0].seq, 1);
    EXPECT_EQ(without.posts[1].seq, 3);
    EXPECT_EQ(without.title, feed.title);
}

}  // namespace
}  // namespace qel::testing
