/*
 * Serves channel lookups, subscriptions, history and posting from three SQL tables. A client's
 * post is parsed, checked against the channel's writers, matched with earlier message ids and
 * paced before it is stored; storing gives it the next number and then pushes it to the
 * subscribers. The test operations store through the same path without those checks, and tell of
 * deletions through Mail. The tables arrive in attach, which has to run before any handler, and
 * the request counts live only in memory.
 */
#include "Channels/Channels.h"

#include "Fields.h"
#include "Frames.h"
#include "Hub.h"
#include "Mail/Mail.h"

#include <algorithm>
#include <chrono>

namespace qel::stand {
namespace {

using nlohmann::json;

Answer refuse(const Call& call, std::string_view code) { return Answer::of(refusalFrame(call.id, code)); }

// Wall-clock time, which can jump when the system clock is set; paced allows for that.
std::int64_t nowMS() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes the lowest `width` bytes, most significant first: 258 in width 4 gives 00 00 01 02.
// Higher bits are dropped, so the caller picks a width that holds the value.
void appendNumber(std::string& out, std::uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// A channel name as clients send it: 3 to 20 of a-z, 0-9 and "_", a letter first.
bool isChannelName(const std::string& name) {
    // The length is tested first, so name[0] is not read from an empty name. "a_1" passes; "1ab"
    // and "Abc" do not.
    if (name.size() < 3 || name.size() > 20 || name[0] < 'a' || name[0] > 'z') return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace

Channels::Channels(Hub& hub, Mail& mail, const StandOptions& options) : hub_(hub), mail_(mail), options_(options) {}

// `next` holds the number the channel's next post will take. It is kept in the channel's row and
// not worked out from the highest stored number, so deleting the newest post does not free its
// number for reuse. The key on channels_subscribers finds one account's channels; the index on
// name finds one channel's subscribers for a push.
std::vector<std::string> Channels::migrations() const {
    return {
        "CREATE TABLE channels_list (name TEXT PRIMARY KEY, owner TEXT NOT NULL, title TEXT NOT NULL,"
        " about TEXT NOT NULL, next INTEGER NOT NULL) WITHOUT ROWID;"
        // Each post under its number in its channel; `id` is the client's
        // message id, `at` the arrival in milliseconds.
        "CREATE TABLE channels_posts (name TEXT NOT NULL, seq INTEGER NOT NULL, id TEXT NOT NULL,"
        " author TEXT NOT NULL, at INTEGER NOT NULL, post BLOB NOT NULL, PRIMARY KEY(name, seq)) WITHOUT ROWID;"
        "CREATE INDEX channels_posts_id ON channels_posts(name, id);"
        "CREATE TABLE channels_subscribers (login TEXT NOT NULL, name TEXT NOT NULL, PRIMARY KEY(login, name))"
        " WITHOUT ROWID;"
        "CREATE INDEX channels_subscribers_name ON channels_subscribers(name);",
    };
}

void Channels::attach(Dispatch& table, Tables tables) {
    tables_ = std::move(tables);
    table.add(*this, {
                         {"lookup", &Channels::lookup},
                         {"channel_subscribe", &Channels::subscribe},
                         {"channel_unsubscribe", &Channels::unsubscribe},
                         {"channel_history", &Channels::history},
                         {"channel_sync", &Channels::sync},
                         {"channel_post", &Channels::post},
                     });
    // These operations may be called before sign-in, so their handlers must not read the caller's
    // session.
    if (options_.testMode) {
        table.add(*this, {
                             {"test_channel", &Channels::testChannel},
                             {"test_channel_post", &Channels::testPost},
                             {"test_channel_delete", &Channels::testDelete},
                         });
        for (const char* op : {"test_channel", "test_channel_post", "test_channel_delete"}) table.allowBeforeSignIn(op);
    }
}

// Reads big-endian fields in order: "ZP" and a byte 1, the name (2-byte length), 24 bytes skipped,
// the author (2-byte length), the payload (4-byte length) and two more fields with 2-byte lengths.
// With every field empty that makes 39 bytes, the shortest input accepted.
std::optional<Channels::PostFields> Channels::fieldsOf(std::string_view post) {
    std::size_t at = 0;
    auto number = [&](std::size_t width) -> std::optional<std::uint64_t> {
        // `at` never passes the end of the post, so this subtraction cannot wrap below zero. Each
        // step that moves it checks the remaining bytes first.
        if (post.size() - at < width) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v = v << 8 | static_cast<std::uint8_t>(post[at + i]);
        at += width;
        return v;
    };
    auto field = [&](std::size_t width) -> std::optional<std::string> {
        const auto length = number(width);
        // The length comes from the sender, so it is compared with the bytes left before anything
        // is copied.
        if (!length || post.size() - at < *length) return std::nullopt;
        std::string out(post.substr(at, static_cast<std::size_t>(*length)));
        at += static_cast<std::size_t>(*length);
        return out;
    };
    if (post.size() < 3 || post[0] != 'Z' || post[1] != 'P' || post[2] != 1) return std::nullopt;
    at = 3;
    PostFields out;
    const auto name = field(2);
    if (!name || post.size() - at < 24) return std::nullopt;
    at += 24;  // message id and time
    const auto author = field(2);
    const auto payload = author ? field(4) : std::nullopt;
    // The last two fields are only stepped over. The end test must come after them: it refuses a
    // post that has extra bytes behind its last field.
    if (!payload || !field(2) || !field(2) || at != post.size()) return std::nullopt;
    out.name = *name;
    out.author = *author;
    out.payload = *payload;
    return out;
}

std::optional<Channels::Channel> Channels::find(const std::string& name) {
    auto row = tables_->prepare("SELECT owner, title, about FROM channels_list WHERE name = ?1");
    row.bind(1, name);
    if (!row.step()) return std::nullopt;
    return Channel{row.text(0), row.text(1), row.text(2)};
}

// The owner may always write. Admins come from one post alone, the newest valid list by the owner,
// and lists are not merged: if post 3 names a and b and post 7 names only b, then a may no longer
// write. Posts by admins are not searched, so an admin cannot name others.
std::set<std::string> Channels::writers(const std::string& name, const std::string& owner) {
    std::set<std::string> out{owner};
    // The admins of the owner's newest "admins" post, read from its payload.
    auto rows = tables_->prepare("SELECT post FROM channels_posts WHERE name = ?1 AND author = ?2 ORDER BY seq DESC");
    rows.bind(1, name).bind(2, owner);
    while (rows.step()) {
        const auto fields = fieldsOf(rows.blob(0));
        if (!fields) continue;
        // With exceptions off, bad JSON gives a discarded value, which is_object rejects. That
        // test has to stay first, because value() throws on anything but an object.
        const json payload = json::parse(fields->payload, nullptr, false);
        if (!payload.is_object() || payload.value("k", json()) != "admins" || !payload.contains("admins") ||
            !payload["admins"].is_array()) {
            continue;
        }
        for (const json& login : payload["admins"]) {
            if (login.is_string()) out.insert(login.get<std::string>());
        }
        // An empty list also ends the search, which is how an owner withdraws every admin.
        break;
    }
    return out;
}

std::vector<std::string> Channels::subscribers(const std::string& name) {
    std::vector<std::string> out;
    auto rows = tables_->prepare("SELECT login FROM channels_subscribers WHERE name = ?1 ORDER BY login");
    rows.bind(1, name);
    while (rows.step()) out.push_back(rows.text(0));
    return out;
}

// Counts requests in a window that opens with the first one, not a sliding one. With a limit of 2,
// calls at 0 s and 10 s pass, one at 59 s is refused, and one at 60 s opens a new window. Refused
// calls are not counted.
bool Channels::paced(std::map<std::string, Pace>& paces, const std::string& login, std::int64_t perMinute) {
    const std::int64_t now = nowMS();
    Pace& pace = paces[login];
    // A clock set back would otherwise keep the old window open until time caught up, so a start
    // in the future also opens a new one.
    if (pace.count == 0 || now >= pace.since + 60'000 || now < pace.since) pace = Pace{now, 0};
    if (pace.count >= perMinute) return false;
    ++pace.count;
    return true;
}

std::int64_t Channels::store(const std::string& name, const std::string& id, const std::string& author,
                             const std::string& post) {
    // Reading the number, inserting the post and raising `next` belong in one transaction, so that
    // a failure cannot leave a number used but not advanced. With `next` at 5, the post gets 5 and
    // `next` becomes 6.
    const std::int64_t seq = tables_->transaction([&] {
        auto next = tables_->prepare("SELECT next FROM channels_list WHERE name = ?1");
        next.bind(1, name);
        // Callers look the channel up first, so a missing row here is a program error and not a
        // refusal.
        if (!next.step()) throw std::logic_error("channel " + name + " went");
        const std::int64_t number = next.integer(0);
        auto insert = tables_->prepare(
            "INSERT INTO channels_posts (name, seq, id, author, at, post) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        insert.bind(1, name).bind(2, number).bind(3, id).bind(4, author).bind(5, nowMS()).bindBlob(6, post);
        insert.run();
        auto bump = tables_->prepare("UPDATE channels_list SET next = ?2 WHERE name = ?1");
        bump.bind(1, name).bind(2, number + 1);
        bump.run();
        return number;
    });
    // Pushed only after the transaction has returned, so nobody hears of a post that failed to
    // store. An author who subscribes gets the event too.
    const std::string frame = eventFrame("post", {{"name", name}, {"seq", seq}}, post);
    for (const std::string& login : subscribers(name)) hub_.push(login, frame);
    return seq;
}

Answer Channels::lookup(const Call& call) {
    const auto name = stringMember(call.header, "name");
    if (!name || !isChannelName(*name)) return refuse(call, "invalid_request");
    const std::string& login = call.from->session()->login;
    // Paced before the search, so guesses at unknown names use up the allowance as well.
    if (!paced(lookups_, login, options_.channelLookups)) return refuse(call, "limit");
    const auto channel = find(*name);
    if (!channel) return refuse(call, "unknown");
    auto count = tables_->prepare("SELECT count(*) FROM channels_subscribers WHERE name = ?1");
    count.bind(1, *name);
    // count(*) yields a row even when nothing matches, so the step result needs no test.
    count.step();
    auto mine = tables_->prepare("SELECT 1 FROM channels_subscribers WHERE name = ?1 AND login = ?2");
    mine.bind(1, *name).bind(2, login);
    return Answer::of(replyFrame(call.id, {{"kind", "channel"},
                                           {"name", *name},
                                           {"title", channel->title},
                                           {"about", channel->about},
                                           {"owner", channel->owner},
                                           {"subscribers", count.integer(0)},
                                           {"subscribed", mine.step()}}));
}

Answer Channels::subscribe(const Call& call) {
    const auto name = stringMember(call.header, "name");
    if (!name || !isChannelName(*name)) return refuse(call, "invalid_request");
    if (!find(*name)) return refuse(call, "unknown");
    const std::string& login = call.from->session()->login;
    // Asked before the limit, so that repeating a subscription succeeds even for an account that
    // is already full, and the insert below never meets an existing key.
    auto held = tables_->prepare("SELECT 1 FROM channels_subscribers WHERE name = ?1 AND login = ?2");
    held.bind(1, *name).bind(2, login);
    if (held.step()) return Answer::of(replyFrame(call.id));
    auto count = tables_->prepare("SELECT count(*) FROM channels_subscribers WHERE login = ?1");
    count.bind(1, login);
    count.step();
    // The account's 200th subscription still passes, as the count is then 199; the next one is
    // refused.
    if (count.integer(0) >= maxSubscriptions) return refuse(call, "limit");
    auto insert = tables_->prepare("INSERT INTO channels_subscribers (login, name) VALUES (?1, ?2)");
    insert.bind(1, login).bind(2, *name);
    insert.run();
    return Answer::of(replyFrame(call.id));
}

Answer Channels::unsubscribe(const Call& call) {
    const auto name = stringMember(call.header, "name");
    if (!name || !isChannelName(*name)) return refuse(call, "invalid_request");
    if (!find(*name)) return refuse(call, "unknown");
    // Deleting no row is fine: an account that was not subscribed gets the same plain reply.
    auto remove = tables_->prepare("DELETE FROM channels_subscribers WHERE name = ?1 AND login = ?2");
    remove.bind(1, *name).bind(2, call.from->session()->login);
    remove.run();
    return Answer::of(replyFrame(call.id));
}

Answer Channels::history(const Call& call) {
    const auto name = stringMember(call.header, "name");
    const auto before = wireIntegerMember(call.header, "before");
    const auto limit = wireIntegerMember(call.header, "limit");
    if (!name || !isChannelName(*name) || !before || *before < 0 || !limit || *limit < 1) {
        return refuse(call, "invalid_request");
    }
    if (!find(*name)) return refuse(call, "unknown");
    // The newest posts below "before" (all for 0), oldest first.
    auto rows = tables_->prepare(
        "SELECT seq, at, post FROM (SELECT seq, at, post FROM channels_posts WHERE name = ?1 AND (?2 = 0 OR seq < ?2)"
        " ORDER BY seq DESC LIMIT ?3) ORDER BY seq");
    // A larger limit is cut to 100 without a refusal. With posts 1 to 10, before 8 and limit 3,
    // the inner query takes 7, 6 and 5, and the outer one returns 5, 6, 7. Asking again with
    // before 5 gives the page before that.
    rows.bind(1, *name).bind(2, *before).bind(3, std::min(*limit, maxHistory));
    std::string body;
    while (rows.step()) {
        const std::string post = rows.blob(2);
        // Each record is a 4-byte number, an 8-byte arrival time, a 4-byte length and the post's
        // bytes. No posts gives an empty body.
        appendNumber(body, static_cast<std::uint64_t>(rows.integer(0)), 4);
        appendNumber(body, static_cast<std::uint64_t>(rows.integer(1)), 8);
        appendNumber(body, post.size(), 4);
        body += post;
    }
    return Answer::of(bodyReplyFrame(call.id, body));
}

Answer Channels::sync(const Call& call) {
    // The latest number is 0 for a channel without posts. It is the highest one still stored, so
    // it goes down when the newest post is deleted.
    auto rows = tables_->prepare(
        "SELECT s.name, coalesce((SELECT max(seq) FROM channels_posts p WHERE p.name = s.name), 0)"
        " FROM channels_subscribers s WHERE s.login = ?1 ORDER BY s.name");
    rows.bind(1, call.from->session()->login);
    json channels = json::array();
    while (rows.step()) channels.push_back({{"name", rows.text(0)}, {"latest", rows.integer(1)}});
    return Answer::of(bodyReplyFrame(call.id, json{{"channels", channels}}.dump()));
}

Answer Channels::post(const Call& call) {
    const auto name = stringMember(call.header, "name");
    const auto id = hexMember(call.header, "id", 16);
    if (!name || !isChannelName(*name) || !id || !call.body || call.body->empty()) {
        return refuse(call, "invalid_request");
    }
    const auto channel = find(*name);
    if (!channel) return refuse(call, "unknown");
    if (call.body->size() > maxPost) return refuse(call, "too_large");
    const std::string& login = call.from->session()->login;
    const auto fields = fieldsOf(*call.body);
    // The name and author inside the post must match the request and the signed-in account.
    // Otherwise a post made for one channel could be sent to another, or one account could send in
    // another's name.
    if (!fields || fields->name != *name || fields->author != login || !writers(*name, channel->owner).contains(login)) {
        return refuse(call, "forbidden");
    }
    // A post sent again after a lost reply: its first number, nothing stored.
    const std::string idText = hexOf(*id);
    // Looked up after the writer check but before pacing, so a repeat costs none of the allowance.
    // The id comes from the request header and counts only within this channel.
    auto seen = tables_->prepare("SELECT seq FROM channels_posts WHERE name = ?1 AND id = ?2 ORDER BY seq LIMIT 1");
    seen.bind(1, *name).bind(2, idText);
    if (seen.step()) return Answer::of(replyFrame(call.id, {{"seq", seen.integer(0)}}));
    // Last of the checks, so that refused posts and repeats do not count towards the limit.
    if (!paced(posts_, login, options_.channelPosts)) return refuse(call, "limit");
    const std::int64_t seq = store(*name, idText, login, *call.body);
    return Answer::of(replyFrame(call.id, {{"seq", seq}}));
}

Answer Channels::testChannel(const Call& call) {
    const auto name = stringMember(call.header, "name");
    const auto owner = stringMember(call.header, "owner");
    // A name already in use is refused here, before the insert could run into the primary key.
    // Numbering starts with `next` at 1.
    if (!name || !isChannelName(*name) || !owner || find(*name)) return refuse(call, "invalid_request");
    auto insert = tables_->prepare(
        "INSERT INTO channels_list (name, owner, title, about, next) VALUES (?1, ?2, ?3, ?4, 1)");
    insert.bind(1, *name)
        .bind(2, *owner)
        .bind(3, stringMember(call.header, "title").value_or(""))
        .bind(4, stringMember(call.header, "about").value_or(""));
    insert.run();
    return Answer::of(replyFrame(call.id));
}

Answer Channels::testPost(const Call& call) {
    const auto name = stringMember(call.header, "name");
    if (!name || !find(*name) || !call.body || call.body->empty()) return refuse(call, "invalid_request");
    // A body that does not parse is stored all the same, with an empty author. One that parses as
    // the owner's "admins" post does change who may write, since writers reads the stored rows.
    const auto fields = fieldsOf(*call.body);
    // The prefix is not hex, so a client's id cannot match a test post. Two posts in the same
    // millisecond share an id, which the index allows as it is not unique.
    const std::string idText = "test-" + std::to_string(nowMS());
    const std::int64_t seq = store(*name, idText, fields ? fields->author : "", *call.body);
    return Answer::of(replyFrame(call.id, {{"seq", seq}}));
}

Answer Channels::testDelete(const Call& call) {
    const auto name = stringMember(call.header, "name");
    if (!name || !find(*name)) return refuse(call, "invalid_request");
    // Collected before anything is deleted, because removing the channel also removes the rows
    // that say whom to tell.
    const std::vector<std::string> told = subscribers(*name);
    // With "seq" only that post goes and the channel stays; without it the whole channel is
    // removed.
    if (call.header.contains("seq")) {
        const auto seq = wireIntegerMember(call.header, "seq");
        if (!seq) return refuse(call, "invalid_request");
        auto remove = tables_->prepare("DELETE FROM channels_posts WHERE name = ?1 AND seq = ?2");
        remove.bind(1, *name).bind(2, *seq);
        remove.run();
        const std::string notice = json{{"name", *name}, {"seq", *seq}, {"what", "post-deleted"}}.dump();
        for (const std::string& login : told) mail_.tell(login, notice);
        return Answer::of(replyFrame(call.id));
    }
    // All three tables are cleared together. Leftover posts or subscriptions would otherwise
    // attach themselves to a later channel of the same name.
    tables_->transaction([&] {
        for (const char* sql : {"DELETE FROM channels_posts WHERE name = ?1", "DELETE FROM channels_subscribers WHERE name = ?1",
                                "DELETE FROM channels_list WHERE name = ?1"}) {
            auto remove = tables_->prepare(sql);
            remove.bind(1, *name);
            remove.run();
        }
    });
    const std::string notice = json{{"name", *name}, {"what", "deleted"}}.dump();
    for (const std::string& login : told) mail_.tell(login, notice);
    return Answer::of(replyFrame(call.id));
}

}  // namespace qel::stand
