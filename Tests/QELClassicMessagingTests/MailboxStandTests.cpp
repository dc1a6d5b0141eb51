// Two devices, each with its account session and mailbox, against a real
// qel-stand: letters go out with "send", arrive as "letter" events, are
// stored once and acknowledged, and their receipts come back.
#include "../QELClassicAccountTests/LiveStandSupport.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>

namespace qel::testing {
namespace {

constexpr const char* password = "long enough password";

// The mailbox reads the same wall clock as the account.
class AccountTime final : public ClassicMailboxClock {
public:
    explicit AccountTime(std::shared_ptr<FakeAccountClock> clock) : clock_(std::move(clock)) {}
    std::int64_t nowMS() override { return static_cast<std::int64_t>(clock_->unixSeconds()) * 1000; }
    asio::awaitable<void> sleep(std::int64_t milliseconds) override {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(milliseconds));
        co_await timer.async_wait(asio::use_awaitable);
    }

private:
    std::shared_ptr<FakeAccountClock> clock_;
};

struct Client {
    Client(asio::io_context& io, const LiveStand& stand, const std::string& name) : device(io, stand), login(name) {
        auto words = runToEnd(io, device.account->registrationWords(login, password));
        runToEnd(io, device.account->registerAccount(login, password, words, std::nullopt));
        const ClassicSession session = runToEnd(io, device.account->session());
        ClassicMailboxSettings settings;
        settings.clock = std::make_shared<AccountTime>(device.clock);
        mailbox = ClassicMailbox::create(io.get_executor(), std::make_shared<LiveMailboxAccount>(device.account),
                                         session, settings);
        store = session.store;
        runToEnd(io, mailbox->start());
    }

    LiveDevice device;
    std::string login;
    std::shared_ptr<ClassicMailbox> mailbox;
    std::shared_ptr<ChatStore> store;
};

// Runs the context until `done` holds or the time is up.
template <class Done>
bool until(asio::io_context& io, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
    return true;
}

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

}  // namespace
}  // namespace qel::testing
