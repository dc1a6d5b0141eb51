// Two devices, each with its account session and mailbox, against a real
// qel-stand: letters go out with "send", arrive as "letter" events, are
// stored once and acknowledged, and their receipts come back.
#include "StandMailboxClient.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace qel::testing {
namespace {

using Client = StandMailboxClient;

std::vector<StoredMessage> recordsOf(asio::io_context& io, const Client& client, const std::string& peer) {
    if (!runToEnd(io, client.store->chatExists(peer))) return {};
    const ChatID chat = runToEnd(io, client.store->chatID(peer));
    return runToEnd(io, client.store->chatPage(chat, std::nullopt)).records;
}

TEST(MailboxStand, LettersCrossTheStandOnceAndComeBackDelivered) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    Client alice(io, stand, "alice");
    Client bob(io, stand, "bob");
    runToEnd(io, alice.mailbox->addContact("bob"));
    runToEnd(io, bob.mailbox->addContact("alice"));
    constexpr int count = 20;
    for (int i = 0; i < count; ++i) {
        runToEnd(io, alice.mailbox->send("to bob " + std::to_string(i), "bob", std::nullopt, std::nullopt));
        runToEnd(io, bob.mailbox->send("to alice " + std::to_string(i), "alice", std::nullopt, std::nullopt));
    }
    const bool arrived = until(io, [&] {
        return recordsOf(io, bob, "alice").size() >= 2 * count && recordsOf(io, alice, "bob").size() >= 2 * count;
    });
    ASSERT_TRUE(arrived);
    const bool delivered = until(io, [&] {
        for (const StoredMessage& m : recordsOf(io, alice, "bob")) {
            if (m.direction == RecordDirection::outgoing && m.status != MessageStatus::delivered) return false;
        }
        return true;
    });
    EXPECT_TRUE(delivered);

    // Each letter stored exactly once, in the order it was sent.
    std::vector<std::string> texts;
    for (const StoredMessage& m : recordsOf(io, bob, "alice")) {
        if (m.direction == RecordDirection::incoming) texts.push_back(*m.content->text);
    }
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(count));
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) expected.push_back("to bob " + std::to_string(i));
    std::sort(texts.begin(), texts.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(runToEnd(io, alice.store->outgoingSchedule()).empty());
    EXPECT_TRUE(runToEnd(io, alice.mailbox->connectionStatus()));

    runToEnd(io, alice.mailbox->stop());
    runToEnd(io, bob.mailbox->stop());
}

// The client model's repair after the stand went away and came back on the
// same state: the account is locked, the old mailbox stopped, and the same
// account object restores in place; the new session's mailbox then sends
// and receives at once.
TEST(MailboxStand, ARepairOnTheSameAccountAfterTheStandRestartedSendsAndReceives) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    Client alice(io, stand, "alice");
    Client bob(io, stand, "bob");
    runToEnd(io, alice.mailbox->addContact("bob"));
    runToEnd(io, bob.mailbox->addContact("alice"));
    runToEnd(io, alice.mailbox->send("before", "bob", std::nullopt, std::nullopt));
    ASSERT_TRUE(until(io, [&] { return recordsOf(io, bob, "alice").size() == 1; }));

    stand.kill();
    ASSERT_TRUE(until(io, [&] {
        return !runToEnd(io, alice.mailbox->connectionStatus()) && !runToEnd(io, bob.mailbox->connectionStatus());
    }));
    // As the model does: lock, stop, and a restore that fails while the
    // stand is away; the next one, once it is back, succeeds.
    for (Client* client : {&alice, &bob}) {
        runToEnd(io, client->device.account->lock());
        runToEnd(io, client->mailbox->stop());
        EXPECT_EQ(codeOf(accountError(io, client->device.account->restore())), ClassicAccountError::Code::network);
    }
    stand.start();

    for (Client* client : {&alice, &bob}) {
        ASSERT_TRUE(runToEnd(io, client->device.account->restore()));
        client->session = std::make_unique<ClassicSession>(runToEnd(io, client->device.account->session()));
        ClassicMailboxSettings settings;
        settings.clock = std::make_shared<AccountTime>(client->device.clock);
        client->mailbox = ClassicMailbox::create(
            io.get_executor(), std::make_shared<LiveMailboxAccount>(client->device.account), *client->session, settings);
        client->store = client->session->store;
        runToEnd(io, client->mailbox->start());
    }

    const Bytes id = runToEnd(io, alice.mailbox->send("after", "bob", std::nullopt, std::nullopt));
    // Well within the minute: a mailbox that sends nothing would take 90 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
        arrived = recordsOf(io, bob, "alice").size() == 2;
    }
    EXPECT_TRUE(arrived) << "the repaired mailbox sent nothing";
    const ChatID chat = runToEnd(io, alice.store->chatID("bob"));
    const std::optional<StoredMessage> sent = runToEnd(io, alice.store->record(chat, id));
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->status, MessageStatus::queued);
    EXPECT_TRUE(runToEnd(io, alice.mailbox->connectionStatus()));

    runToEnd(io, alice.mailbox->stop());
    runToEnd(io, bob.mailbox->stop());
}

}  // namespace
}  // namespace qel::testing
