// A mailbox that comes back to a big backlog, against a real qel-stand that
// writes it all at once (no window of unacknowledged letters): letters from
// many senders it has never looked up, so each first letter of a sender
// needs a key lookup whose answer lies behind most of the backlog.
#include "StandMailboxClient.h"
#include "QELChannel/EventBuffer.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

namespace qel::testing {
namespace {

using Client = StandMailboxClient;

std::vector<StoredMessage> recordsOf(asio::io_context& io, const Client& client, const std::string& peer) {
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The size of the backlog: 50 senders of 100 letters (5,000 letters, many
// times the 256 events the channel holds before it stops reading, so that
// each key lookup's reply lies far behind its bounds and is found only
// because the channel reads on to its reach while a reply is awaited; the
// reach, 16,384 events, holds this backlog whole), or 10 of 60 under the
// sanitizers, where each registration and each letter takes several times
// as long.
int senderCount() { return kSanitized ? 10 : 50; }
int lettersEach() { return kSanitized ? 60 : 100; }
// The account link's bound of buffered events.
constexpr std::size_t linkEvents = 256;

// Runs the context until `done` holds or `seconds` are up.
template <class Done>
bool within(asio::io_context& io, int seconds, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(MailboxBacklogStand, ABigBacklogDrainsOnOneConnectionAndAUserLetterGoesOutDuringIt) {
    useWordList();
    // Thousands of stored letters: the stores in memory, where the folder is there.
    if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    const int kSenders = senderCount();
    const int each = lettersEach();
    const auto letters = static_cast<std::size_t>(kSenders) * static_cast<std::size_t>(each);
    ASSERT_GT(letters, 2 * linkEvents) << "the backlog is no more than the channel holds anyway";
    ASSERT_LE(letters, EventBuffer::reachCount * linkEvents) << "the backlog is more than the channel reads on";
    asio::io_context io;
    LiveStand stand({"--test-mode", "--mail-window", "1000000"});
    const auto began = std::chrono::steady_clock::now();
    Client bob(io, stand, "bob");
    Client first(io, stand, "sender0");
    // The one sender bob knows, for his own letter during the drain.
    runToEnd(io, bob.mailbox->addContact("sender0"));
    // Bob goes away, and the backlog piles up meanwhile.
    runToEnd(io, bob.device.account->lock());
    runToEnd(io, bob.mailbox->stop());

    std::vector<std::unique_ptr<Client>> senders;
    for (int s = 1; s < kSenders; ++s) {
        senders.push_back(std::make_unique<Client>(io, stand, "sender" + std::to_string(s)));
    }
    std::vector<Client*> all{&first};
    for (const auto& sender : senders) all.push_back(sender.get());
    for (Client* sender : all) runToEnd(io, sender->mailbox->addContact("bob"));
    const std::chrono::duration<double> setUp = std::chrono::steady_clock::now() - began;
    for (int k = 0; k < each; ++k) {
        for (int s = 0; s < kSenders; ++s) {
            runToEnd(io, all[static_cast<std::size_t>(s)]->mailbox->send(std::to_string(k), "bob", std::nullopt, std::nullopt));
        }
    }
    const bool allSent = until(io, [&] {
        for (Client* sender : all) {
            if (!runToEnd(io, sender->store->outgoingSchedule()).empty()) return false;
        }
        return true;
    });
    ASSERT_TRUE(allSent);

    // Bob comes back on a connection that is counted.
    int connections = 0;
    bob.device.sent->beforeConnect = [&connections] { ++connections; };
    ASSERT_TRUE(runToEnd(io, bob.device.account->restore()));
    bob.session = std::make_unique<ClassicSession>(runToEnd(io, bob.device.account->session()));
    ClassicMailboxSettings settings;
    settings.clock = std::make_shared<AccountTime>(bob.device.clock);
    bob.mailbox = ClassicMailbox::create(io.get_executor(), std::make_shared<LiveMailboxAccount>(bob.device.account),
                                         *bob.session, settings);
    bob.store = bob.session->store;
    const auto drainStart = std::chrono::steady_clock::now();
    runToEnd(io, bob.mailbox->start());

    // A letter of bob's own once the drain is under way.
    Bytes mine;
    try {
        ASSERT_TRUE(until(io, [&] { return bob.device.sent->count("ack") > 0; }));
        mine = runToEnd(io, bob.mailbox->send("during the drain", "sender0", std::nullopt, std::nullopt));
    } catch (const std::exception& e) {
        const std::chrono::duration<double> at = std::chrono::steady_clock::now() - drainStart;
        std::string tail;
        const auto trips = bob.device.sent->trips();
        for (std::size_t i = trips.size() > 12 ? trips.size() - 12 : 0; i < trips.size(); ++i) {
            tail += trips[i].op + "(" + std::to_string(trips[i].othersAnswered) + "," + std::to_string(trips[i].seconds) + ") ";
        }
        FAIL() << e.what() << " after " << at.count() << " s; last trips: " << tail << " of " << trips.size();
    }
    const std::size_t total = static_cast<std::size_t>(kSenders) * static_cast<std::size_t>(each);
    // Watched by the answered acks (cheap), then checked in the store once.
    const auto answeredAcks = [&] {
        std::size_t n = 0;
        for (const SentOps::Trip& trip : bob.device.sent->trips()) n += trip.op == "ack" ? 1 : 0;
        return n;
    };
    const bool drained = within(io, kSanitized ? 300 : 240, [&] { return answeredAcks() >= total; });
    const std::chrono::duration<double> drainTime = std::chrono::steady_clock::now() - drainStart;
    EXPECT_TRUE(drained) << answeredAcks() << " of " << total << " acks answered on " << connections
                         << " connection(s); last trips: " << [&] {
                                std::string tail;
                                const auto trips = bob.device.sent->trips();
                                for (std::size_t i = trips.size() > 12 ? trips.size() - 12 : 0; i < trips.size(); ++i) {
                                    tail += trips[i].op + "(" + std::to_string(trips[i].othersAnswered) + "," +
                                            std::to_string(trips[i].seconds) + ") ";
                                }
                                return tail;
                            }();

    // Every letter once, in order per sender, on the one connection.
    for (int s = 0; s < kSenders; ++s) {
        SCOPED_TRACE(s);
        std::vector<int> order;
        for (const StoredMessage& m : recordsOf(io, bob, "sender" + std::to_string(s))) {
            if (m.direction == RecordDirection::incoming) order.push_back(std::stoi(*m.content->text));
        }
        std::vector<int> expected(static_cast<std::size_t>(each));
        for (int k = 0; k < each; ++k) expected[static_cast<std::size_t>(k)] = k;
        EXPECT_EQ(order, expected);
    }
    EXPECT_EQ(connections, 1);
    EXPECT_TRUE(runToEnd(io, bob.mailbox->connectionStatus()));

    // Bob's own letter went out behind a few answers, not behind the acks.
    const ChatID chat = runToEnd(io, bob.store->chatID("sender0"));
    const std::optional<StoredMessage> sent = runToEnd(io, bob.store->record(chat, mine));
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->status, MessageStatus::queued);
    std::size_t acks = 0;
    std::size_t longestWaited = 0;
    double longestSend = 0;
    for (const SentOps::Trip& trip : bob.device.sent->trips()) {
        acks += trip.op == "ack" ? 1 : 0;
        if (trip.op != "send") continue;
        longestWaited = std::max(longestWaited, trip.othersAnswered);
        longestSend = std::max(longestSend, trip.seconds);
    }
    EXPECT_LE(longestWaited, 2u);
    EXPECT_GE(acks, total);
    std::cout << "backlog: set up in " << setUp.count() << " s; " << total << " letters drained in " << drainTime.count() << " s on " << connections
              << " connection(s); the user's send waited behind " << longestWaited << " other answers, "
              << longestSend << " s" << std::endl;

    runToEnd(io, bob.mailbox->stop());
    for (Client* sender : all) runToEnd(io, sender->mailbox->stop());
}

}  // namespace
}  // namespace qel::testing
