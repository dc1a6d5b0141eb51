/*
 * Drives the synchronous post rules with data that has to be fetched asynchronously. The rules ask
 * for keys and history pages through callbacks that answer from caches; at a gap the callbacks
 * note the first missing item and return a placeholder. That evaluation is then thrown away, the
 * item is fetched, and the evaluation runs again. Catching up collects the posts oldest first and
 * settles them one by one into a pass, so each is judged against the entry its predecessors left.
 */
#include "QELClassicMessaging/Channels/ChannelReading.h"

#include <algorithm>
#include <limits>

namespace qel {
namespace {

// The first thing an evaluation missed: a login's keys or a page.
struct Miss {
    // At most one of the two is set, because the callbacks write only while any() is false; fetch
    // relies on this to choose its branch.
    std::optional<std::string> login;
    std::optional<std::int64_t> page;
    bool any() const noexcept { return login || page; }
};

// The callbacks of one evaluation over the reading's caches.
struct Answers {
    ChannelPostRules::Keys keys;
    ChannelPostRules::History history;
};

// The returned callbacks hold the caches and the miss by reference, so all three must outlive
// them.
Answers answersOver(ChannelReading::Pages& pages, ChannelReading::Keyring& keyring, Miss& miss) {
    Answers a;
    a.keys = [&keyring, &miss](const std::string& login) {
        if (const auto found = keyring.find(login); found != keyring.end()) return found->second;
        // Later questions may follow only from a placeholder answer, so just the first miss is
        // worth fetching.
        if (!miss.any()) miss.login = login;
        return GroupServerKeys::of(GroupServerKeys::Kind::wait);
    };
    a.history = [&pages, &miss](std::int64_t before, int) {
        if (const auto found = pages.find(before); found != pages.end()) return found->second;
        if (!miss.any()) miss.page = before;
        return ChannelHistoryPage::waiting();
    };
    return a;
}

// Fetches what the evaluation missed into the caches.
asio::awaitable<void> fetch(const Miss& miss, const ChannelSource& source, ChannelReading::Pages& pages,
                            ChannelReading::Keyring& keyring) {
    // The answer is cached whatever its kind, including wait or failed. The next evaluation
    // therefore finds something under this key and cannot miss the same item again. Callers must
    // pass a miss with one field set, as the else branch dereferences the page unchecked.
    if (miss.login) {
        auto asking = source.keys(*miss.login);
        GroupServerKeys answer = co_await std::move(asking);
        keyring.insert_or_assign(*miss.login, std::move(answer));
    } else {
        auto asking = source.history(*miss.page);
        ChannelHistoryPage answer = co_await std::move(asking);
        pages.insert_or_assign(*miss.page, std::move(answer));
    }
}

}  // namespace

std::int64_t ChannelReading::cursorOf(const GroupJSON& entry) {
    const GroupJSON* cursor = entry.isObject() ? entry[std::string_view("cursor")] : nullptr;
    const std::optional<std::int64_t> at = cursor != nullptr ? cursor->integerValue() : std::nullopt;
    return at && *at > 0 ? *at : 0;
}

// The pass and both caches are references held across suspension points, so the caller must keep
// them alive until the awaitable finishes. The other arguments are by value and live in the
// coroutine's own frame.
asio::awaitable<bool> ChannelReading::take(ChannelHistoryPost post, std::string name, std::string me,
                                           std::uint64_t nowMS, ChannelSource source, ChannelPass& pass,
                                           Pages& pages, Keyring& keyring) {
    for (int fetches = 0;;) {
        Miss miss;
        const Answers answers = answersOver(pages, keyring, miss);
        // The rules work on a copy, so whatever an evaluation with a miss did to the entry is
        // dropped with it.
        GroupJSON working = pass.entry.copy();
        std::optional<ChannelPostOutcome> outcome;
        try {
            outcome = ChannelPostRules::take(name, post.seq, post.blob, working, me, nowMS, answers.keys,
                                             answers.history);
        } catch (...) {
            // With nothing missed, an exception is a verdict on the post itself. After a miss it
            // may stem from a placeholder answer, so the outcome stays empty and the post is
            // evaluated again.
            if (!miss.any()) outcome = ChannelPostOutcome::of(ChannelPostOutcome::Kind::refused);
        }
        if (miss.any()) {
            auto fetching = fetch(miss, source, pages, keyring);
            co_await std::move(fetching);
            // The 65th fetch ends the attempt without another evaluation, leaving the pass
            // untouched.
            if (++fetches >= postFetches) co_return false;
            continue;
        }
        // The outcome is set here: without a miss, the rules either returned one or threw and
        // became refused. Every settled kind commits the working entry, refused included, since
        // the next post builds on it. A wait commits nothing, so the post can be tried later from
        // the same state.
        switch (outcome->kind) {
        case ChannelPostOutcome::Kind::shown:
            pass.entry = std::move(working);
            pass.shown.push_back(ChannelShownPost{post.seq, std::move(*outcome->record)});
            co_return true;
        case ChannelPostOutcome::Kind::refused:
            pass.entry = std::move(working);
            ++pass.rejected;
            co_return true;
        case ChannelPostOutcome::Kind::taken:
        case ChannelPostOutcome::Kind::ignored:
            pass.entry = std::move(working);
            co_return true;
        case ChannelPostOutcome::Kind::wait:
            co_return false;
        }
        co_return false;
    }
}

asio::awaitable<ChannelPass> ChannelReading::catchUp(std::string name, GroupJSON entry, bool recent, std::string me,
                                                     std::uint64_t nowMS, ChannelSource source) {
    const std::int64_t start = recent ? 0 : cursorOf(entry);
    Pages pages;
    Keyring keyring;
    std::vector<ChannelHistoryPost> collected;
    std::int64_t before = 0;
    for (int read = 0;;) {
        auto asking = source.history(before);
        ChannelHistoryPage page = co_await std::move(asking);
        // Cached as well as used, so that the rules asking for the same page later need no second
        // request.
        pages.insert_or_assign(before, page);
        // A page that cannot be had discards the posts collected so far. They are the newest ones,
        // and settling them would move the cursor over the older posts still unread.
        if (page.kind != ChannelHistoryPage::Kind::posts) {
            ChannelPass ended(std::move(entry), start);
            ended.end = page.kind == ChannelHistoryPage::Kind::wait ? ChannelPass::End::wait : ChannelPass::End::failed;
            co_return ended;
        }
        // The walk goes from the newest page backwards, so each older page goes in front to keep
        // the posts ascending.
        collected.insert(collected.begin(), page.posts.begin(), page.posts.end());
        ++read;
        if (recent) {
            if (collected.size() > static_cast<std::size_t>(ChannelPostRules::page)) {
                collected.erase(collected.begin(), collected.end() - ChannelPostRules::page);
            }
            break;
        }
        // Goes further back only after a full page whose oldest post still leaves a gap above the
        // cursor, and while the page budget lasts. With start 40, a page beginning at 41 ends the
        // walk, while one beginning at 42 leads to a request with before = 42.
        if (page.posts.size() >= static_cast<std::size_t>(ChannelPostRules::page) &&
            page.posts.front().seq > start + 1 && read < ChannelPostRules::pages) {
            before = page.posts.front().seq;
            continue;
        }
        // The last page can reach back past the cursor; those posts were settled earlier and must
        // not be settled twice.
        std::erase_if(collected, [start](const ChannelHistoryPost& p) { return p.seq <= start; });
        break;
    }

    ChannelPass pass(std::move(entry), start);
    for (ChannelHistoryPost& post : collected) {
        // Read before the post is moved away.
        const std::int64_t seq = post.seq;
        auto taking = take(std::move(post), name, me, nowMS, source, pass, pages, keyring);
        // Stopping at the first post that waits keeps everything up to the cursor settled: if 41
        // settles and 42 waits, the cursor stays at 41 and a later reading begins at 42.
        if (!co_await std::move(taking)) {
            pass.end = ChannelPass::End::wait;
            break;
        }
        pass.cursor = std::max(pass.cursor, seq);
    }
    co_return pass;
}

asio::awaitable<std::optional<ChannelPass>> ChannelReading::arrived(std::string name, std::int64_t seq, Bytes blob,
                                                                    GroupJSON entry, bool recent, std::string me,
                                                                    std::uint64_t nowMS, ChannelSource source) {
    if (recent) {
        auto reading = catchUp(std::move(name), std::move(entry), true, std::move(me), nowMS, std::move(source));
        co_return co_await std::move(reading);
    }
    const std::int64_t c = cursorOf(entry);
    if (seq <= c) co_return std::nullopt;
    // Only the direct successor of the cursor is settled from the pushed bytes. With the cursor at
    // 7, a push of 8 is taken here, while a push of 10 starts a catch-up that reads 8 to 10 from
    // history and drops the pushed blob. The limit test keeps c + 1 from overflowing.
    if (c < std::numeric_limits<std::int64_t>::max() && seq == c + 1) {
        ChannelPass pass(std::move(entry), c);
        Pages pages;
        Keyring keyring;
        auto taking = take(ChannelHistoryPost{seq, std::move(blob)}, name, me, nowMS, source, pass, pages, keyring);
        if (co_await std::move(taking)) {
            pass.cursor = seq;
        } else {
            pass.end = ChannelPass::End::wait;
        }
        co_return pass;
    }
    auto reading = catchUp(std::move(name), std::move(entry), false, std::move(me), nowMS, std::move(source));
    co_return co_await std::move(reading);
}

asio::awaitable<std::optional<ChannelReading::Writers>> ChannelReading::writers(std::string name,
                                                                                std::optional<std::string> owner,
                                                                                ChannelSource source) {
    Pages pages;
    Keyring keyring;
    for (int fetches = 0;;) {
        Miss miss;
        const Answers answers = answersOver(pages, keyring, miss);
        std::optional<Writers> found = ChannelPostRules::writers(name, owner, 0, answers.keys, answers.history);
        // A result reached with a miss rests on placeholder answers, so it counts only once an
        // evaluation missed nothing.
        if (!miss.any()) co_return found;
        auto fetching = fetch(miss, source, pages, keyring);
        co_await std::move(fetching);
        if (++fetches >= writerFetches) co_return std::nullopt;
    }
}

std::optional<bool> ChannelReading::mayWrite(std::string_view me, const GroupJSON& entry) {
    if (!entry.isObject()) return std::nullopt;
    const GroupJSON* owner = entry[std::string_view("owner")];
    // Tested before the admins, so the owner gets an answer even while the admin list is
    // unresolved.
    if (owner != nullptr && owner->stringValue() != nullptr && *owner->stringValue() == me) return true;
    const GroupJSON* held = entry[std::string_view("admins_seq")];
    // None here differs from false: the list has not been learned yet, so absence from it proves
    // nothing.
    if (held == nullptr || held->isNull()) return std::nullopt;
    const std::vector<std::string> admins = ChannelPostRules::admins(entry);
    return std::find(admins.begin(), admins.end(), me) != admins.end();
}

ClassicChannelPost ChannelReading::post(const ChannelShownPost& shown) {
    const ChannelShownRecord& record = shown.record;
    const GroupJSON& body = record.body;
    // Missing or non-string members read as an empty string, so a malformed body still yields a
    // post.
    auto text = [&body](std::string_view key) {
        const GroupJSON* value = body.isObject() ? body[key] : nullptr;
        return value != nullptr && value->stringValue() != nullptr ? *value->stringValue() : std::string();
    };
    ClassicChannelPost out;
    out.id = record.id;
    out.seq = shown.seq;
    out.timeMS = record.timeMS;
    out.outgoing = record.direction == "out";
    out.author = text("author");
    const GroupJSON* kind = body.isObject() ? body[std::string_view("k")] : nullptr;
    const std::string k = kind != nullptr && kind->stringValue() != nullptr ? *kind->stringValue() : std::string();
    if (k == "text") {
        out.content = ClassicChannelPost::Text{text("text")};
    } else if (k == "file") {
        // Indexing without the object test is fine here, because k can be "file" only if the body
        // is an object.
        const GroupJSON* size = body[std::string_view("size")];
        out.content = ClassicChannelPost::File{text("name"), (size != nullptr ? size->integerValue() : std::nullopt).value_or(0)};
    } else {
        out.content = ClassicChannelPost::Unsupported{};
    }
    return out;
}

}  // namespace qel
