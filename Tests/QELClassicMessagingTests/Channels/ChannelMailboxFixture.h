/*
 * Drives a mailbox from inside and from the server's side at once. ClassicChannelProbe runs
 * internal steps on the mailbox's strand and reads its queue and locks, while ChannelMailboxTest
 * answers the requests those steps make. A test usually fills the posts with hold, enters a
 * subscription with subscribeInVault and then runs a step; the handlers look at the fixture's
 * members when a request arrives, so later changes count at once. Slot holds live in a static map
 * outside the mailbox and have to be dropped before the mailbox is torn down.
 */
#pragma once

// A mailbox over the substitutes of MailboxFixture.h with a scripted
// channel server: posts of bob's channel "news" by number, the history,
// sync, lookup, subscribe, unsubscribe and post requests.

#include "../MailboxFixture.h"
#include "QELClassicMessaging/Channels/ChannelPostCrypto.h"
#include "QELClassicMessaging/Channels/ChannelRequests.h"
#include "QELWire/Binary.h"

#include <memory>
#include <optional>
#include <set>

namespace qel {

// Reaches the mailbox's channel steps for the tests.
struct ClassicChannelProbe {
    template <class Body>
    static auto on(ClassicMailbox& m, Body body) {
        // The result is handed back without being awaited, so the caller has to await or run it.
        return m.onStrandDo(std::move(body));
    }
    // Takes the work slot and keeps its hold until end(); holds taken this
    // way are let go in the order they were handed out.
    static asio::awaitable<void> begin(ClassicMailbox& m) {
        // The shared pointer keeps the mailbox alive while the step is suspended, which may last
        // long when another holder has the slot.
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<void> {
            auto starting = self->beginChannelWork();
            FifoHold hold = co_await std::move(starting);
            // The hold frees the slot when it is destroyed. Moving it into the map lets it outlive
            // this step; left as a local, it would give the slot back at once.
            slotHolds()[self.get()].push_back(std::move(hold));
        });
        co_await std::move(op);
    }
    static asio::awaitable<void> end(ClassicMailbox& m) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<void> {
            auto& mine = slotHolds()[self.get()];
            // Destroying the oldest hold frees the slot or passes it to the next waiter. With no
            // hold kept this does nothing.
            if (!mine.empty()) mine.pop_front();
            co_return;
        });
        co_await std::move(op);
    }
    static void dropSlotHolds(const ClassicMailbox* m) { slotHolds().erase(m); }
    // The map is keyed by the mailbox's address. A later mailbox could be given the same address,
    // so leftover entries would be taken for its own; dropSlotHolds prevents that.
    static std::map<const ClassicMailbox*, std::deque<FifoHold>>& slotHolds() {
        static std::map<const ClassicMailbox*, std::deque<FifoHold>> kept;
        return kept;
    }
    static asio::awaitable<ChannelHistoryPage> history(ClassicMailbox& m, std::string name, std::int64_t before) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, name, before]() -> asio::awaitable<ChannelHistoryPage> {
            auto fetch = self->channelHistory(name, before);
            co_return co_await std::move(fetch);
        });
        co_return co_await std::move(op);
    }
    // The pass is shared so that it lives until the step has run on the strand, and so that a test
    // can refill it and keep it a second time.
    static asio::awaitable<ClassicChannelFeed> keep(ClassicMailbox& m, std::string name, std::shared_ptr<ChannelPass> pass) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, name, pass]() -> asio::awaitable<ClassicChannelFeed> {
            co_return self->keepFeed(name, *pass);
        });
        co_return co_await std::move(op);
    }
    // Queues `posts` post jobs and answers the queue's kinds right after,
    // before the drain could run.
    static asio::awaitable<std::vector<std::string>> flood(ClassicMailbox& m, std::size_t posts) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, posts]() -> asio::awaitable<std::vector<std::string>> {
            // The loop and the listing run without a suspension, so the drain, which needs the
            // same strand, cannot take a job in between. Numbering starts at 1 so that the label
            // "post 1" means the oldest job. The one-byte body is a filler.
            for (std::size_t i = 1; i <= posts; ++i) {
                self->enqueueChannel({ClassicMailbox::ChannelJob::Kind::post, "news", static_cast<std::int64_t>(i), {1}});
            }
            co_return kinds(*self);
        });
        co_return co_await std::move(op);
    }
    // This just drops the canvas. Work held back by it waits until a later job is queued.
    static void closeCanvas(ClassicMailbox& m) { m.sharedCanvas_.reset(); }
    // The screen's reload, and the queue's kinds right after it.
    static asio::awaitable<std::vector<std::string>> reload(ClassicMailbox& m) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<std::vector<std::string>> {
            // The kinds are read in the same uninterrupted step, before the queued jobs can start
            // and vanish from the list.
            self->syncChannelsHere();
            co_return kinds(*self);
        });
        co_return co_await std::move(op);
    }
    static std::vector<std::string> kinds(const ClassicMailbox& m) {
        std::vector<std::string> out;
        for (const auto& job : m.channelInbox_) {
            // Posts are told apart by their number. A job that is neither a post nor a sync is
            // listed as "gone", so a further kind would need its own branch here.
            out.push_back(job.kind == ClassicMailbox::ChannelJob::Kind::post   ? "post " + std::to_string(job.seq)
                          : job.kind == ClassicMailbox::ChannelJob::Kind::sync ? "sync"
                                                                               : "gone");
        }
        return out;
    }
    // This and the other plain readers do not go through the strand, so use them while the io
    // context is not running.
    static bool slotHeld(const ClassicMailbox& m) { return m.channelSlot_.held(); }
    static std::size_t slotWaiting(const ClassicMailbox& m) { return m.channelSlot_.waiting(); }
    static bool lockHeld(const ClassicMailbox& m) { return m.lock_.held(); }
    static std::size_t queued(const ClassicMailbox& m) { return m.channelInbox_.size(); }
    static asio::awaitable<GroupServerKeys> keys(ClassicMailbox& m, std::string login) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, login]() -> asio::awaitable<GroupServerKeys> {
            auto fetch = self->channelKeys(login);
            co_return co_await std::move(fetch);
        });
        co_return co_await std::move(op);
    }
    // The reference is to the live set, so compare it at once or copy it before running the
    // mailbox further.
    static const std::set<std::string>& gone(const ClassicMailbox& m) { return m.channelGone_; }
};

}  // namespace qel

namespace qel::test {

inline StrictJSONObject fieldsOf(std::string_view json) { return StrictJSON::object(bytesOf(json), 32); }
inline Reply fieldsReply(std::string_view json) {
    Reply reply;
    reply.fields = fieldsOf(json);
    return reply;
}

// SetUp installs the handlers but does not reset the members declared below. A test that calls
// TearDown and SetUp itself carries its posts, failures and replies over.
class ChannelMailboxTest : public MailboxTest {
protected:
    void TearDown() override {
        // The mailbox's address is the key to the holds, so it has to be read before the base
        // class tears the mailbox down.
        ClassicChannelProbe::dropSlotHolds(mailbox.get());
        MailboxTest::TearDown();
    }
    void SetUp() override {
        MailboxTest::SetUp();
        channel->handlers["channel_history"] = [this](const ChannelRequest& request, const std::optional<Bytes>&) {
            // This failure comes before the name is recorded, whereas one from historyFailures
            // comes after it. Neither kind reaches historyAsks, which lists the requests that were
            // answered.
            if (historyFailure) throw *historyFailure;
            const std::string name = *request.fields().at("name").stringValue();
            historyNames.push_back(name);
            if (const auto failing = historyFailures.find(name); failing != historyFailures.end()) throw failing->second;
            const std::int64_t before = *request.fields().at("before").integerValue();
            const std::int64_t limit = *request.fields().at("limit").integerValue();
            historyAsks.emplace_back(before, limit);
            std::vector<std::int64_t> seqs;
            // Walks from the newest post down and puts each in front, so the page is the newest
            // part below `before` but in rising order. With posts 1 to 120, before 71 and limit 50
            // it gives 21 to 70; a `before` of 0 sets no upper end.
            for (auto it = posts.rbegin(); it != posts.rend(); ++it) {
                if (static_cast<std::int64_t>(seqs.size()) >= limit) break;
                if (before == 0 || it->first < before) seqs.insert(seqs.begin(), it->first);
            }
            Bytes body;
            for (const std::int64_t seq : seqs) {
                const Bytes& post = posts.at(seq);
                // Writes the highest byte first: 300 in four bytes becomes 0, 0, 1, 44.
                auto put = [&body](std::uint64_t v, int width) {
                    for (int i = width - 1; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
                };
                // Each record is a four-byte number, an eight-byte time, a four-byte length and
                // then the post's bytes. The length is what lets the reader find the next record.
                put(static_cast<std::uint64_t>(seq), 4);
                put(static_cast<std::uint64_t>(startMS), 8);
                put(post.size(), 4);
                body.insert(body.end(), post.begin(), post.end());
            }
            return bodyReply(std::move(body));
        };
        channel->handlers["lookup"] = [this](const ChannelRequest&, const std::optional<Bytes>&) {
            if (lookupFailure) throw *lookupFailure;
            return fieldsReply(lookupReply);
        };
        channel->handlers["channel_sync"] = [this](const ChannelRequest&, const std::optional<Bytes>&) {
            if (syncReply) return bodyReply(bytesOf(*syncReply));
            std::string reply = R"({"channels":[)";
            // The map is ordered, so its last key is the latest number: after posts 1 to 5 the
            // reply says 5. With no posts the list of channels is empty. Other channels appear
            // just when a test sets syncReply.
            if (!posts.empty()) reply += R"({"name":"news","latest":)" + std::to_string(posts.rbegin()->first) + "}";
            return bodyReply(bytesOf(reply + "]}"));
        };
    }

    // A text post of `author` to `name`, numbered `seq` on the server.
    Bytes signedPost(const Person& author, std::int64_t seq, const std::string& name = "news") {
        const std::string payload = R"({"k": "text", "text": "post )" + std::to_string(seq) + R"("})";
        Bytes id(16, 0);
        // The number becomes the last two bytes of the identifier, so post 300 ends in 1, 44.
        // Identifiers stay distinct up to 65535, and the same number gives the same identifier
        // again.
        id[14] = static_cast<std::uint8_t>(seq >> 8);
        id[15] = static_cast<std::uint8_t>(seq);
        // The signing callback refers to this local, so it has to outlive the call to sign.
        Persona persona(author.vault);
        return ChannelPostCrypto::sign(name, bytesOf(payload), static_cast<std::uint64_t>(startMS), id,
                                       author.login, [&persona](ByteView m) { return persona.signatureHalves(m); });
    }
    // The server holds bob's posts first…last.
    void hold(std::int64_t first, std::int64_t last) {
        // Adds to what is already held and replaces equal numbers; it removes nothing. When last
        // is below first, as in hold(1, 0), nothing is added.
        for (std::int64_t seq = first; seq <= last; ++seq) posts[seq] = signedPost(bob, seq);
    }
    // Alice's vault subscribes to `name`.
    void subscribeInVault(const std::string& name, nlohmann::json entry) {
        // The document is a copy, so the entry counts once it is set back. No request is made and
        // no feed is read, which leaves the mailbox to find the subscription by itself.
        nlohmann::json document = account->document();
        document["channels"][name] = std::move(entry);
        account->setDocument(document);
    }
    bool inVault(const std::string& name) const {
        const nlohmann::json document = account->document();
        return document.contains("channels") && document["channels"].contains(name);
    }
    static std::vector<std::int64_t> seqsOf(const std::vector<ClassicChannelPost>& list) {
        std::vector<std::int64_t> out;
        for (const ClassicChannelPost& p : list) out.push_back(p.seq);
        return out;
    }
    static std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
        std::vector<std::int64_t> out;
        // Both ends are included, and a first above last gives an empty list.
        for (std::int64_t s = first; s <= last; ++s) out.push_back(s);
        return out;
    }
    // The text of the refusal a step throws; "" when it did not throw one.
    std::string refusalOf(asio::awaitable<void> step) {
        try {
            run(std::move(step));
        } catch (const ClassicChannelRefusal& refusal) {
            return refusal.message();
        }
        return "";
    }

    // The posts are not kept by channel: the history handler serves the same map for whatever name
    // is asked.
    std::map<std::int64_t, Bytes> posts;
    // Pairs of the `before` and `limit` that each answered request carried, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> historyAsks;
    std::optional<ChannelError> historyFailure;
    std::optional<ChannelError> lookupFailure;
    std::vector<std::string> historyNames;
    // Fails the channels named here, while historyFailure fails requests for whatever channel.
    std::map<std::string, ChannelError> historyFailures;
    std::optional<std::string> syncReply;
    std::string lookupReply =
        R"({"kind":"channel","name":"news","title":"News","about":"All the news","owner":"bob","subscribers":3,"subscribed":false})";
};

}  // namespace qel::test
