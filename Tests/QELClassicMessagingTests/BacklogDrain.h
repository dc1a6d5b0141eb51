#pragma once

// A mailbox that comes back to a big backlog, against a real qel-stand that
// writes it all at once (no window of unacknowledged letters): letters from
// many senders it has never looked up, so each first letter of a sender
// needs a key lookup whose answer lies behind what the sockets hold of the
// backlog. The user sends a letter of their own once the drain is under way.

#include "StandMailboxClient.h"
#include "QELBundleVerifier/VerifiedBundleCache.h"
#include "QELChannel/EventBuffer.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELLetters/Payload.h"
#include "QELLetters/Persona.h"
#include "QELLetters/SealedLetter.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace qel::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The account link's bounds of buffered events.
inline constexpr std::size_t linkEvents = 256;
inline constexpr std::size_t linkEventBytes = 4u << 20;

struct BacklogShape {
    int senders;
    int each;          // letters of each sender, sent round by round
    std::size_t fill;  // four-byte characters behind each letter's number
    // How the senders come to be: registered clients whose mailboxes send,
    // or accounts the stand makes in test mode, each with a bundle of a
    // persona of the test's own that seals its letters (many senders at
    // little cost).
    enum class Senders { clients, personas };
    Senders made = Senders::clients;
    // Of persona senders, how many (the last; the first is the one bob
    // knows) the stand serves no bundle for: their lookups fail, and their
    // letters are refused.
    int unpublished = 0;
    // Once this many acks are answered, bob's clock moves on past the time
    // a fetched bundle serves, so that every sender's bundle ages in the
    // middle of the drain (0: the clock stands still).
    std::size_t ageAfterAcks = 0;
};

struct BacklogOutcome {
    std::size_t total = 0;
    bool drained = false;
    int connections = 0;
    bool connected = false;
    // The senders whose incoming records are not exactly 0 … each-1 in order.
    std::vector<int> misordered;
    std::size_t acks = 0;
    // Of the user's own letter: whether it left the outbox, and how many other
    // answers its "send" waited behind.
    bool mineSent = false;
    std::size_t longestWaited = 0;
    double longestSend = 0;
    double setUp = 0;
    double drainTime = 0;
    std::string failure;  // why the drive stopped early, when it did
    std::string lastTrips;
};

inline std::vector<StoredMessage> recordsOf(asio::io_context& io, const StandMailboxClient& client,
                                            const std::string& peer) {
    if (!runToEnd(io, client.store->chatExists(peer))) return {};
    const ChatID chat = runToEnd(io, client.store->chatID(peer));
    // Every page (each oldest first, each older than the one before), oldest first.
    std::vector<StoredMessage> out;
    std::optional<MessageCursor> before;
    for (;;) {
        StoredChatPage page = runToEnd(io, client.store->chatPage(chat, before));
        page.records.insert(page.records.end(), out.begin(), out.end());
        out = std::move(page.records);
        if (!page.before) break;
        before = page.before;
    }
    return out;
}

// The text of a sender's k-th letter: its number, then `fill` characters of
// four bytes each.
inline std::string backlogText(int k, std::size_t fill) {
    std::string text = std::to_string(k);
    if (fill > 0) text += ' ';
    for (std::size_t i = 0; i < fill; ++i) text += "\xF0\x9F\x98\x80";
    return text;
}

// Runs the context until `done` holds, `stop` holds or `seconds` are up;
// whether `done` held.
template <class Done, class Stop>
bool within(asio::io_context& io, int seconds, Done done, Stop stop) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (stop() || std::chrono::steady_clock::now() > deadline) return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::string lastTripsOf(const SentOps& sent) {
    std::string tail;
    const auto trips = sent.trips();
    for (std::size_t i = trips.size() > 12 ? trips.size() - 12 : 0; i < trips.size(); ++i) {
        tail += trips[i].op + "(" + std::to_string(trips[i].othersAnswered) + "," + std::to_string(trips[i].seconds) +
                ") ";
    }
    return tail + "of " + std::to_string(trips.size());
}

// Bob goes away, the senders write him the backlog (round by round, each
// sender's letters in order), he comes back on one counted connection and
// sends a letter of his own once the first "ack" is answered. `drainStarts`
// runs right before his new mailbox starts. The drive gives up once his
// connection ends (one connection is the point).
inline BacklogOutcome driveBacklog(const BacklogShape& shape, const std::function<void()>& drainStarts = nullptr) {
    useWordList();
    // Thousands of stored letters: the stores in memory, where the folder is there.
    if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    BacklogOutcome out;
    out.total = static_cast<std::size_t>(shape.senders) * static_cast<std::size_t>(shape.each);
    asio::io_context io;
    LiveStand stand({"--test-mode", "--mail-window", "1000000"});
    const auto began = std::chrono::steady_clock::now();
    const bool personas = shape.made == BacklogShape::Senders::personas;
    const auto name = [](int s) { return "sender" + std::to_string(s); };
    const auto published = [&](int s) { return !personas || s < shape.senders - shape.unpublished; };
    StandMailboxClient bob(io, stand, "bob");
    std::vector<std::unique_ptr<StandMailboxClient>> clients;
    std::vector<std::unique_ptr<Persona>> people;
    std::vector<ClassicLink> links;
    if (personas) {
        // Each on a probe link signed in as that login, its bundle served
        // from now on.
        const std::uint64_t now = bob.device.clock->unixSeconds();
        for (int s = 0; s < shape.senders; ++s) {
            people.push_back(std::make_unique<Persona>(Persona::newClassicVault(name(s), now - 10'000)));
            links.push_back(stand.probe(io));
            if (!ask(io, links.back(), "test_session_as", {{"login", CanonicalValue(name(s))}}).reply ||
                (published(s) && !ask(io, links.back(), "test_bundle", {{"login", CanonicalValue(name(s))}},
                                                people.back()->bundle(now).raw)
                                                .reply)) {
                out.failure = "the stand did not take " + name(s);
                return out;
            }
        }
    } else {
        clients.push_back(std::make_unique<StandMailboxClient>(io, stand, name(0)));
    }
    // The one sender bob knows, for his own letter during the drain.
    runToEnd(io, bob.mailbox->addContact(name(0)));
    // Bob goes away, and the backlog piles up meanwhile.
    runToEnd(io, bob.device.account->lock());
    runToEnd(io, bob.mailbox->stop());

    if (personas) {
        const std::uint64_t now = bob.device.clock->unixSeconds();
        const ProbeAnswer keys =
            ask(io, links.front(), "keys_get", {{"login", CanonicalValue("bob")}}, std::nullopt, 16384);
        if (!keys.reply || !keys.reply->body) {
            out.failure = "bob's keys were not served";
            return out;
        }
        const VerifiedBundle to = VerifiedBundleCache::shared().verify(
            *keys.reply->body, "bob", BundleVerificationTime::fromUnixSeconds(static_cast<std::int64_t>(now)));
        out.setUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // Sealed on every core, each sender's letters in order.
        std::vector<std::vector<std::pair<Bytes, Bytes>>> sealed(people.size());
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::future<void>> work;
        for (unsigned c = 0; c < cores; ++c) {
            work.push_back(std::async(std::launch::async, [&, c] {
                for (std::size_t s = c; s < people.size(); s += cores) {
                    for (int k = 0; k < shape.each; ++k) {
                        const Bytes payload =
                            Payload::textBytes(backlogText(k, shape.fill), LetterFeatures::classic(), std::nullopt);
                        const std::uint64_t at = now * 1000 + static_cast<std::uint64_t>(k);
                        sealed[s].push_back(SealedLetter::seal(*people[s], to, payload, at));
                    }
                }
            }));
        }
        for (auto& w : work) w.get();
        for (int k = 0; k < shape.each; ++k) {
            for (std::size_t s = 0; s < people.size(); ++s) {
                const auto& [id, blob] = sealed[s][static_cast<std::size_t>(k)];
                CanonicalValue::Object fields{{"id", CanonicalValue(Hex::encode(id))}, {"to", CanonicalValue("bob")}};
                const ProbeAnswer sent = ask(io, links[s], "send", std::move(fields), blob, 0);
                if (!sent.reply) {
                    out.failure = "the stand refused a letter: " + sent.refused;
                    return out;
                }
            }
        }
        for (ClassicLink& link : links) link.channel->close();
    } else {
        for (int s = 1; s < shape.senders; ++s) {
            clients.push_back(std::make_unique<StandMailboxClient>(io, stand, name(s)));
        }
        for (const auto& sender : clients) runToEnd(io, sender->mailbox->addContact("bob"));
        out.setUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        for (int k = 0; k < shape.each; ++k) {
            const std::string text = backlogText(k, shape.fill);
            for (const auto& sender : clients) {
                runToEnd(io, sender->mailbox->send(text, "bob", std::nullopt, std::nullopt));
            }
        }
        const bool allSent = until(io, [&] {
            for (const auto& sender : clients) {
                if (!runToEnd(io, sender->store->outgoingSchedule()).empty()) return false;
            }
            return true;
        });
        if (!allSent) {
            out.failure = "the senders' outboxes did not empty";
            return out;
        }
    }

    // Bob comes back on a connection that is counted.
    std::string phase = "restoring bob's session";
    try {
        bob.device.sent->beforeConnect = [&out] { ++out.connections; };
        if (!runToEnd(io, bob.device.account->restore())) {
            out.failure = "bob's session was not restored";
            return out;
        }
        bob.session = std::make_unique<ClassicSession>(runToEnd(io, bob.device.account->session()));
        ClassicMailboxSettings settings;
        settings.clock = std::make_shared<AccountTime>(bob.device.clock);
        auto live = std::make_shared<LiveMailboxAccount>(bob.device.account);
        bob.mailbox = ClassicMailbox::create(io.get_executor(), std::move(live), *bob.session, settings);
        bob.store = bob.session->store;
        if (drainStarts) drainStarts();
        const auto drainStart = std::chrono::steady_clock::now();
        phase = "draining";
        runToEnd(io, bob.mailbox->start());
        const auto lost = [&] { return !runToEnd(io, bob.mailbox->connectionStatus()); };

        // A letter of bob's own once the drain is under way.
        Bytes mine;
        try {
            if (!within(io, 60, [&] { return bob.device.sent->count("ack") > 0; }, lost)) {
                out.failure = "no ack was answered";
            } else {
                mine = runToEnd(io, bob.mailbox->send("during the drain", "sender0", std::nullopt, std::nullopt));
            }
        } catch (const std::exception& e) {
            out.failure = e.what();
        }
        // Watched by the answered acks (cheap), then checked in the store once.
        const auto answeredAcks = [&] {
            std::size_t n = 0;
            for (const SentOps::Trip& trip : bob.device.sent->trips()) n += trip.op == "ack" ? 1 : 0;
            return n;
        };
        const auto allAnswered = [&] { return answeredAcks() >= out.total; };
        if (out.failure.empty() && shape.ageAfterAcks > 0) {
            if (within(io, kSanitized ? 300 : 240, [&] { return answeredAcks() >= shape.ageAfterAcks; }, lost)) {
                bob.device.clock->seconds += static_cast<std::uint64_t>(TrustRules::freshSeconds) + 1;
            } else {
                out.failure = "the drain stopped before the bundles aged";
            }
        }
        if (out.failure.empty()) out.drained = within(io, kSanitized ? 300 : 240, allAnswered, lost);
        out.drainTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - drainStart).count();
        out.lastTrips = lastTripsOf(*bob.device.sent);
        out.connected = runToEnd(io, bob.mailbox->connectionStatus());
        for (const SentOps::Trip& trip : bob.device.sent->trips()) {
            out.acks += trip.op == "ack" ? 1 : 0;
            if (trip.op != "send") continue;
            out.longestWaited = std::max(out.longestWaited, trip.othersAnswered);
            out.longestSend = std::max(out.longestSend, trip.seconds);
        }
        phase = "reading bob's store";

        for (int s = 0; s < shape.senders; ++s) {
            std::vector<int> order;
            for (const StoredMessage& m : recordsOf(io, bob, "sender" + std::to_string(s))) {
                if (m.direction == RecordDirection::incoming) order.push_back(std::stoi(*m.content->text));
            }
            // The letters of a sender whose keys the stand does not serve are refused.
            std::vector<int> expected(static_cast<std::size_t>(published(s) ? shape.each : 0));
            for (std::size_t k = 0; k < expected.size(); ++k) expected[k] = static_cast<int>(k);
            if (order != expected) out.misordered.push_back(s);
        }
        if (!mine.empty()) {
            const ChatID chat = runToEnd(io, bob.store->chatID("sender0"));
            const std::optional<StoredMessage> sent = runToEnd(io, bob.store->record(chat, mine));
            out.mineSent = sent && sent->status != MessageStatus::queued;
        }
        runToEnd(io, bob.mailbox->stop());
    } catch (const std::exception& e) {
        out.failure = std::string(e.what()) + " while " + phase;
    }
    for (const auto& sender : clients) runToEnd(io, sender->mailbox->stop());
    return out;
}

// What every drained backlog shows: every letter once, in order per sender,
// acknowledged, on the one connection, with the user's own letter sent
// behind a few answers, not behind the acks.
inline void expectDrained(const BacklogOutcome& out) {
    EXPECT_EQ(out.failure, "");
    EXPECT_TRUE(out.drained) << out.acks << " of " << out.total << " acks answered on " << out.connections
                             << " connection(s) in " << out.drainTime << " s; last trips: " << out.lastTrips;
    EXPECT_EQ(out.misordered, std::vector<int>{}) << "senders whose letters are not each there once, in order";
    EXPECT_EQ(out.connections, 1);
    EXPECT_TRUE(out.connected);
    EXPECT_TRUE(out.mineSent);
    EXPECT_LE(out.longestWaited, 2u);
    EXPECT_GE(out.acks, out.total);
}

}  // namespace qel::testing
