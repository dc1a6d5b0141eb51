// The stand's channels: lookups, subscriptions, history pages, the sync
// reply, posting with its writer check and repeated ids, the pushed "post"
// event, deletions told by system letters, and the limits.

#include "PartiesClient.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qel {
namespace {

using testing::member;
using testing::number;
using testing::PartiesClient;
using testing::StandProcess;

Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

// Appends the low `width` bytes of the value, highest byte first: put(out, 258, 2) appends 1 and
// then 2. Higher bits are dropped without notice, and a width over 8 would shift a 64-bit value by
// 64 or more, which C++ leaves undefined.
void put(Bytes& out, std::uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
// The length goes through put, so it has to fit the width: two bytes hold up to 65,535, and the
// payload, padded past that below, gets four.
void field(Bytes& out, std::string_view bytes, int width) {
    put(out, bytes.size(), width);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A post as the stand reads it; the halves are filler (readers check them).
Bytes post(std::string_view name, std::string_view author, std::string_view payload, std::size_t pad = 0) {
    // With the name news_b, the author alice_b and the payload {} the fields add up to 3 + 8 + 16
    // + 8 + 9 + 6 + 73 + 4,629 = 4,752 bytes.
    Bytes out{'Z', 'P', 1};
    field(out, name, 2);
    out.insert(out.end(), 16, 0x11);
    put(out, 1'767'000'000'000, 8);
    field(out, author, 2);
    // The padding is spaces after the payload, which JSON allows, so a post grows byte for byte
    // while its payload still parses.
    field(out, std::string(payload) + std::string(pad, ' '), 4);
    field(out, std::string(71, 'e'), 2);
    field(out, std::string(4627, 'm'), 2);
    return out;
}

CanonicalValue::Object named(const std::string& name) { return {{"name", CanonicalValue(name)}}; }
// The id is one character repeated 32 times, so two calls with the same character name the same
// post id. That is how a test sends a post again.
CanonicalValue::Object posting(const std::string& name, char id) {
    return {{"name", CanonicalValue(name)}, {"id", CanonicalValue(std::string(32, id))}};
}

struct Record {
    std::int64_t seq;
    std::int64_t at;
    Bytes post;
};

// The history body walked record by record.
std::vector<Record> records(const Bytes& body) {
    // An entry is 4 bytes of seq, 8 of at, 4 of length and then the post itself, so a 5-byte post
    // takes 21 bytes. An empty body gives an empty list.
    std::vector<Record> out;
    std::size_t at = 0;
    // Reads a big-endian number and moves `at` past it. body.at throws when a number runs over the
    // end, so a header cut short fails the test. Within records this name hides testing::number.
    auto number = [&](std::size_t width) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v = v << 8 | body.at(at++);
        return v;
    };
    while (at < body.size()) {
        // A braced list evaluates its parts from left to right, so seq is read before at. As
        // arguments in round brackets the two reads would have no fixed order.
        Record r{static_cast<std::int64_t>(number(4)), static_cast<std::int64_t>(number(8)), {}};
        const std::size_t length = number(4);
        r.post.assign(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        out.push_back(std::move(r));
    }
    return out;
}

// The tests give their channels and logins a suffix of their own (_a, _b, _c). channel_sync is
// compared as a whole, so a login shared between tests would bring foreign subscriptions into the
// expected reply.
class ChannelsTest : public testing::SharedStandTest {
protected:
    std::unique_ptr<PartiesClient> as(const std::string& login) {
        auto c = client();
        c->sessionAs(login);
        return c;
    }
    // Asked on a client that has not called sessionAs: the owner is just a field here and need not
    // have signed in. alice_a, for one, owns a channel without a session.
    void makeChannel(const std::string& name, const std::string& owner) {
        client()->ask("test_channel", {{"name", CanonicalValue(name)},
                                       {"owner", CanonicalValue(owner)},
                                       {"title", CanonicalValue("Title of " + name)},
                                       {"about", CanonicalValue(std::string("About"))}});
    }
    // A reply without a body becomes JSON null, which equals none of the expected objects, so the
    // comparison fails with a readable message instead of dereferencing an empty optional.
    static nlohmann::json bodyJSON(const Reply& reply) {
        return nlohmann::json::parse(reply.body ? std::string(reply.body->begin(), reply.body->end()) : "null");
    }
};

TEST_F(ChannelsTest, LookupAndSubscriptions) {
    makeChannel("news_a", "alice_a");
    auto carol = as("carol_a");
    Reply card = carol->ask("lookup", named("news_a"));
    EXPECT_EQ(member(card.fields, "kind"), "channel");
    EXPECT_EQ(member(card.fields, "name"), "news_a");
    EXPECT_EQ(member(card.fields, "title"), "Title of news_a");
    EXPECT_EQ(member(card.fields, "about"), "About");
    EXPECT_EQ(member(card.fields, "owner"), "alice_a");
    EXPECT_EQ(number(card.fields, "subscribers"), 0);

    carol->ask("channel_subscribe", named("news_a"));
    carol->ask("channel_subscribe", named("news_a"));  // once is enough
    card = carol->ask("lookup", named("news_a"));
    EXPECT_EQ(number(card.fields, "subscribers"), 1);
    // The innermost pairs become the keys of one object, and the extra braces around them make an
    // array with that object in it. A channel without posts reports 0 as its latest number.
    EXPECT_EQ(bodyJSON(carol->ask("channel_sync")), (nlohmann::json{{"channels", {{{"name", "news_a"}, {"latest", 0}}}}}));

    const std::pair<const char*, std::string> refusals[] = {
        {"lookup", "unknown"}, {"channel_subscribe", "unknown"}, {"channel_unsubscribe", "unknown"},
        {"channel_history", "unknown"}};
    for (const auto& [op, code] : refusals) {
        SCOPED_TRACE(op);
        CanonicalValue::Object fields = named("nothing_here");
        // The history request gets its page fields too, so that the missing channel is what it can
        // be refused for.
        if (std::string_view(op) == "channel_history") {
            fields.emplace("before", CanonicalValue(0));
            fields.emplace("limit", CanonicalValue(50));
        }
        EXPECT_EQ(carol->refusal(op, fields), code);
    }
    // A name with a capital and a space is refused for its form, not reported as unknown like a
    // well-formed name that no channel has.
    EXPECT_EQ(carol->refusal("lookup", named("Bad Name")), "invalid_request");

    carol->ask("channel_unsubscribe", named("news_a"));
    EXPECT_EQ(number(carol->ask("lookup", named("news_a")).fields, "subscribers"), 0);
    // The empty array is spelled out because empty braces would not give nlohmann::json an array.
    EXPECT_EQ(bodyJSON(carol->ask("channel_sync")), (nlohmann::json{{"channels", nlohmann::json::array()}}));
}

TEST_F(ChannelsTest, PostsOfWritersAreNumberedKeptAndPushed) {
    makeChannel("news_b", "alice_b");
    auto alice = as("alice_b");
    auto bob = as("bob_b");
    auto carol = as("carol_b");
    // The subscription has to come before the first post, or there would be no push for carol to
    // wait for below.
    carol->ask("channel_subscribe", named("news_b"));

    const Bytes first = post("news_b", "alice_b", R"({"k":"text","text":"one"})");
    EXPECT_EQ(number(alice->ask("channel_post", posting("news_b", 'a'), first).fields, "seq"), 1);
    // The subscriber online gets it pushed.
    const std::optional<ServerEvent> pushed = carol->event();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->name, "post");
    EXPECT_EQ(member(pushed->fields, "name"), "news_b");
    EXPECT_EQ(number(pushed->fields, "seq"), 1);
    EXPECT_EQ(pushed->body, first);
    // Sent again with the same id: its first number, nothing stored.
    EXPECT_EQ(number(alice->ask("channel_post", posting("news_b", 'a'), first).fields, "seq"), 1);

    // bob is no writer until alice names him.
    const Bytes bobs = post("news_b", "bob_b", R"({"k":"text","text":"bob"})");
    EXPECT_EQ(bob->refusal("channel_post", posting("news_b", 'b'), bobs), "forbidden");
    // This post takes number 2, which is why bob's next one gets 3. The repeated post before it
    // and bob's refused one used up no number.
    alice->ask("channel_post", posting("news_b", 'c'), post("news_b", "alice_b", R"({"k":"admins","admins":["bob_b"]})"));
    // The same id and body as in the refusal above: a refused post does not occupy its id.
    EXPECT_EQ(number(bob->ask("channel_post", posting("news_b", 'b'), bobs).fields, "seq"), 3);

    // Alice sends all of these and is a writer, so the refusal comes from the body. By now bob_b
    // is a writer as well, so "another author" shows that the author must be the sending account,
    // not just some writer.
    const struct {
        const char* what;
        Bytes body;
        std::string code;
    } refused[] = {
        {"another channel's name", post("other_b", "alice_b", "{}"), "forbidden"},
        {"another author", post("news_b", "bob_b", "{}"), "forbidden"},
        {"not a post", text("hello"), "forbidden"},
        {"over 65,536 bytes", post("news_b", "alice_b", "{}", 65536), "too_large"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(alice->refusal("channel_post", posting("news_b", 'd'), c.body), c.code);
    }
    // A post of exactly 65,536 bytes is taken.
    const std::size_t base = post("news_b", "alice_b", "{}").size();
    EXPECT_EQ(number(alice->ask("channel_post", posting("news_b", 'e'), post("news_b", "alice_b", "{}", 65536 - base)).fields,
                     "seq"),
              4);

    // The history: newest first page, oldest first, and pages before a seq.
    const Reply all = carol->ask("channel_history",
                                 {{"name", CanonicalValue("news_b")}, {"before", CanonicalValue(0)}, {"limit", CanonicalValue(50)}});
    const std::vector<Record> got = records(*all.body);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].seq, 1);
    EXPECT_EQ(got[0].post, first);
    EXPECT_EQ(got[2].post, bobs);
    EXPECT_GT(got[0].at, 1'600'000'000'000);
    // `before` is exclusive and the page keeps the posts nearest to it: before 4 with a limit of 2
    // gives 2 and 3, not 1 and 2.
    const Reply older = carol->ask("channel_history",
                                   {{"name", CanonicalValue("news_b")}, {"before", CanonicalValue(4)}, {"limit", CanonicalValue(2)}});
    const std::vector<Record> page = records(*older.body);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].seq, 2);
    EXPECT_EQ(page[1].seq, 3);
    EXPECT_EQ(bodyJSON(carol->ask("channel_sync")), (nlohmann::json{{"channels", {{{"name", "news_b"}, {"latest", 4}}}}}));
}

TEST_F(ChannelsTest, DeletionsAreToldBySystemLetters) {
    makeChannel("news_c", "alice_c");
    auto carol = as("carol_c");
    carol->ask("channel_subscribe", named("news_c"));
    // The test request takes a post whose author, mallory, is neither the owner nor a named
    // writer, so the writer check of channel_post does not apply to it.
    const Reply stored = client()->ask("test_channel_post", named("news_c"), post("news_c", "mallory", "{}"));
    EXPECT_EQ(number(stored.fields, "seq"), 1);
    // Takes the pushed post off the event queue; otherwise the next event read would be this one
    // and not the letter.
    ASSERT_EQ(carol->event()->name, "post");

    client()->ask("test_channel_delete", {{"name", CanonicalValue("news_c")}, {"seq", CanonicalValue(1)}});
    std::optional<ServerEvent> letter = carol->event();
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->name, "letter");
    EXPECT_EQ(member(letter->fields, "kind"), "system");
    EXPECT_EQ(nlohmann::json::parse(std::string(letter->body->begin(), letter->body->end())),
              (nlohmann::json{{"name", "news_c"}, {"what", "post-deleted"}, {"seq", 1}}));
    // The number acknowledged is the letter's own, from its fields, not the seq of the deleted
    // post in its body.
    carol->ask("ack", {{"seq", CanonicalValue(number(letter->fields, "seq"))}});

    // Without a seq the same request deletes the whole channel, and the letter then carries no seq
    // either.
    client()->ask("test_channel_delete", named("news_c"));
    letter = carol->event();
    ASSERT_TRUE(letter);
    EXPECT_EQ(nlohmann::json::parse(std::string(letter->body->begin(), letter->body->end())),
              (nlohmann::json{{"name", "news_c"}, {"what", "deleted"}}));
    EXPECT_EQ(carol->refusal("lookup", named("news_c")), "unknown");
    // Deleting the channel ended carol's subscription, with no channel_unsubscribe from her.
    EXPECT_EQ(bodyJSON(carol->ask("channel_sync")), (nlohmann::json{{"channels", nlohmann::json::array()}}));
}

TEST(ChannelLimits, SubscriptionsLookupsAndPostsStopAtTheirLimits) {
    // A stand of its own, because these low limits would make other tests fail.
    StandProcess stand({"--test-mode", "--channel-lookups", "3", "--channel-posts", "2"});
    asio::io_context io;
    auto maker = std::make_unique<PartiesClient>(io, stand);
    // Runs to 200 inclusive and so makes 201 channels, one more than an account may subscribe to.
    for (int i = 0; i <= 200; ++i) {
        maker->ask("test_channel", {{"name", CanonicalValue("ch_" + std::to_string(i))}, {"owner", CanonicalValue("dora")}});
    }
    auto dora = std::make_unique<PartiesClient>(io, stand);
    dora->sessionAs("dora");
    for (int i = 0; i < 200; ++i) dora->ask("channel_subscribe", named("ch_" + std::to_string(i)));
    EXPECT_EQ(dora->refusal("channel_subscribe", named("ch_200")), "limit");

    // Three lookups still pass after 200 subscriptions, so subscribing does not count as a lookup.
    // Asking for the same channel again does.
    for (int i = 0; i < 3; ++i) dora->ask("lookup", named("ch_1"));
    EXPECT_EQ(dora->refusal("lookup", named("ch_1")), "limit");

    dora->ask("channel_post", posting("ch_1", '1'), post("ch_1", "dora", "{}"));
    dora->ask("channel_post", posting("ch_1", '2'), post("ch_1", "dora", "{}"));
    EXPECT_EQ(dora->refusal("channel_post", posting("ch_1", '3'), post("ch_1", "dora", "{}")), "limit");
    // A repeated id is answered even then: it stores nothing.
    EXPECT_EQ(number(dora->ask("channel_post", posting("ch_1", '1'), post("ch_1", "dora", "{}")).fields, "seq"), 1);
    // The closed clients' handlers run to their end before the context goes.
    maker.reset();
    dora.reset();
    testing::settle(io);
}

}  // namespace
}  // namespace qel
