/*
 * Keeps channel state in public fields that a test fills in and changes at will, and answers the
 * view's calls from them. Each operation first passes through gate(), which logs it, waits if it
 * is held, then throws if a failure is scripted; only after that is the state read or changed. A
 * test can therefore alter the state or the outcome of a call that is already waiting.
 */
#pragma once

// A scripted mailbox for the channels page: every call is recorded, a call
// of a held operation waits until the test releases it, and an operation
// can be made to fail.

#include "QELActor/Actor.h"
#include "QELChatUI/Channels/ChannelsMailbox.h"
#include "FakeClientClock.h"
#include "QELChatUI/Model/ClassicClientClock.h"

#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {


inline ClassicChannelPost textPost(std::string id, std::string author, std::string text, std::uint64_t timeMS = 0,
                                   bool outgoing = false) {
    ClassicChannelPost post;
    post.id = std::move(id);
    post.author = std::move(author);
    post.content = ClassicChannelPost::Text{std::move(text)};
    post.timeMS = timeMS;
    post.outgoing = outgoing;
    return post;
}

inline ClassicChannelFeed feedOf(std::string name, std::string title, std::vector<ClassicChannelPost> posts = {},
                                 std::optional<std::string> notice = std::nullopt) {
    ClassicChannelFeed feed;
    feed.name = std::move(name);
    feed.title = std::move(title);
    feed.posts = std::move(posts);
    feed.notice = std::move(notice);
    return feed;
}

class FakeChannelsMailbox final : public ChannelsMailbox {
public:
    // Entries are the operation, then a space and the detail if there is one, such as "feed news
    // refresh" or "post news hi ".
    std::vector<std::string> calls;
    // Holds go by operation name alone: "feed" stops first loads and refreshes of every channel.
    std::set<std::string> held;
    // An entry is not used up by failing; the operation keeps failing until the test erases or
    // replaces it.
    std::map<std::string, std::exception_ptr> failing;
    std::vector<ClassicChannelSubscription> subscriptions;
    std::map<std::string, ClassicChannelInfo> found;  // by the text as typed
    std::map<std::string, ClassicChannelFeed> feeds;  // what the mailbox holds
    // Handed out by takeChannelNotice(), and separate from the notice carried inside a feed.
    std::optional<std::string> notice;
    bool mayWrite = false;

    // Lets every waiting call of `op` go on; how many there were.
    int release(const std::string& op) {
        // The hold goes first and the list is swapped out before anything resumes, so resumed code
        // that calls the same operation again passes the gate and cannot disturb the loop.
        held.erase(op);
        std::vector<Continuation<bool>> now;
        now.swap(waiting_[op]);
        int woken = 0;
        for (auto& c : now) woken += c.resume(true) ? 1 : 0;
        return woken;
    }
    // Lets every held call go on, so no step is left waiting at teardown.
    void releaseAll() {
        // With no holds left a resumed call cannot queue again, so each round empties one list and
        // the loop ends.
        held.clear();
        for (bool again = true; again;) {
            again = false;
            for (const auto& [op, waiting] : waiting_) {
                if (waiting.empty()) continue;
                // The key is copied and the scan starts over afterwards, so no iterator or
                // reference into the map is used after calls have resumed.
                release(std::string(op));
                again = true;
                break;
            }
        }
    }
    int count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call ? 1 : 0;
        return n;
    }

    asio::awaitable<std::vector<ClassicChannelSubscription>> channelSubscriptions() override {
        co_await gate("subscriptions", "");
        co_return subscriptions;
    }
    asio::awaitable<ClassicChannelInfo> lookupChannel(std::string typed) override {
        co_await gate("lookup", typed);
        const auto info = found.find(typed);
        if (info == found.end()) throw std::runtime_error("no such channel");
        co_return info->second;
    }
    asio::awaitable<ClassicChannelFeed> subscribeChannel(std::string name) override {
        co_await gate("subscribe", name);
        // An unknown name throws here, before the subscription list is touched. A name already in
        // the list gets a second row.
        const ClassicChannelFeed feed = feeds.at(name);
        subscriptions.push_back(ClassicChannelSubscription{name, feed.title});
        co_return feed;
    }
    asio::awaitable<void> unsubscribeChannel(std::string name) override {
        co_await gate("unsubscribe", name);
        std::erase_if(subscriptions, [&](const ClassicChannelSubscription& s) { return s.name == name; });
        // The feed goes too, so a later load of that channel throws and channelCached() reports it
        // as absent.
        feeds.erase(name);
    }
    asio::awaitable<ClassicChannelFeed> channelFeed(std::string name, bool refresh) override {
        co_await gate("feed", name + (refresh ? " refresh" : ""));
        co_return feeds.at(name);
    }
    asio::awaitable<ClassicChannelFeed> postToChannel(std::string name, std::string text) override {
        co_await gate("post", name + " " + text);
        ClassicChannelFeed& feed = feeds.at(name);
        // The id comes from the count before adding: the first post sent to a feed holding one
        // post is "p1".
        feed.posts.push_back(textPost("p" + std::to_string(feed.posts.size()), "me", text, 0, true));
        co_return feed;
    }
    asio::awaitable<void> syncChannels() override { co_await gate("sync", ""); }
    asio::awaitable<std::optional<ClassicChannelFeed>> channelCached(std::string name) override {
        co_await gate("cached", name);
        const auto feed = feeds.find(name);
        // A missing channel is an empty answer here, where channelFeed() throws for it.
        co_return feed == feeds.end() ? std::nullopt : std::optional<ClassicChannelFeed>(feed->second);
    }
    asio::awaitable<std::optional<std::string>> takeChannelNotice() override {
        co_await gate("notice", "");
        co_return std::exchange(notice, std::nullopt);
    }
    asio::awaitable<bool> channelMayWrite(std::string name) override {
        co_await gate("mayWrite", name);
        co_return mayWrite;
    }

private:
    // The parameters are references to the callers' temporaries, which live until the awaiting
    // expression ends. Callers must await the gate in the same expression, because op is read
    // again after the wait.
    asio::awaitable<void> gate(const std::string& op, const std::string& detail) {
        // Logged before any wait, so a held call can already be counted.
        calls.push_back(detail.empty() ? op : op + " " + detail);
        if (held.count(op) != 0) {
            // Captures op by value, as the queue entry is filed under its own copy of the name.
            auto install = [this, op](Continuation<bool> c) { waiting_[op].push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        const auto failure = failing.find(op);
        if (failure != failing.end()) std::rethrow_exception(failure->second);
    }

    std::map<std::string, std::vector<Continuation<bool>>> waiting_;
};

}  // namespace qel::test
