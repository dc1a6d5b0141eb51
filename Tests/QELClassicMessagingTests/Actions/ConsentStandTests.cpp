// The delete consent between two real clients across a real qel-stand over
// TLS: a switch-on reaches the peer as an offer and an accepted offer leaves
// both sides on; a switch-off made while the stand is down is owed and the
// owed pass of the next mailbox tells it.
#include "../FileStandClient.h"

#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

ClassicDeleteConsent consentOf(asio::io_context& io, FileStandClient& client, const std::string& peer) {
    return runToEnd(io, client.mailbox->deleteConsent(peer));
}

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

std::size_t incoming(asio::io_context& io, FileStandClient& client, const std::string& peer) {
    if (!runToEnd(io, client.session.store->chatExists(peer))) return 0;
    const ChatID chat = runToEnd(io, client.session.store->chatID(peer));
    const auto records = runToEnd(io, client.session.store->chatPage(chat, std::nullopt)).records;
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const StoredMessage& m) {
        return m.direction == RecordDirection::incoming;
    }));
}

TEST(ConsentStand, AnOfferAcceptedTurnsBothOnAndAnOwedSwitchOffIsToldAfterARestart) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    FileStandClient alice(io, stand, "alice");
    FileStandClient bob(io, stand, "bob");
    runToEnd(io, alice.mailbox->addContact("bob"));
    runToEnd(io, bob.mailbox->addContact("alice"));
    (void)runToEnd(io, alice.mailbox->send("привет", "bob", std::nullopt, std::nullopt));
    (void)runToEnd(io, bob.mailbox->send("здравствуй", "alice", std::nullopt, std::nullopt));
    ASSERT_TRUE(until(io, [&] { return incoming(io, alice, "bob") == 1 && incoming(io, bob, "alice") == 1; }));

    // Alice switches on: bob sees the offer.
    EXPECT_EQ(runToEnd(io, alice.mailbox->deleteConsentRefusal("bob")), std::nullopt);
    EXPECT_TRUE(runToEnd(io, alice.mailbox->setDeleteConsent("bob", true)));
    EXPECT_EQ(consentOf(io, alice, "bob"), (ClassicDeleteConsent{true, false, false, false}));
    ASSERT_TRUE(until(io, [&] { return consentOf(io, bob, "alice").asked; }));
    EXPECT_EQ(consentOf(io, bob, "alice"), (ClassicDeleteConsent{false, true, true, false}));
    EXPECT_EQ(ClassicDeleteCopy::offer("@alice"), "@alice предлагает разрешить удаление сообщений в этом чате");

    // Bob accepts: both read on, nothing owed.
    EXPECT_TRUE(runToEnd(io, bob.mailbox->setDeleteConsent("alice", true)));
    const ClassicDeleteConsent on{true, true, false, false};
    EXPECT_EQ(consentOf(io, bob, "alice"), on);
    // Alice owes her answer until it has gone out.
    ASSERT_TRUE(until(io, [&] {
        const ClassicDeleteConsent consent = consentOf(io, alice, "bob");
        return consent.theirs && !consent.owed;
    }));
    EXPECT_EQ(consentOf(io, alice, "bob"), on);

    // With the stand down alice switches off: it is kept, owed to bob.
    stand.kill();
    ASSERT_TRUE(until(io, [&] { return !runToEnd(io, alice.mailbox->connectionStatus()); }));
    EXPECT_FALSE(runToEnd(io, alice.mailbox->setDeleteConsent("bob", false)));
    EXPECT_EQ(consentOf(io, alice, "bob"), (ClassicDeleteConsent{false, true, false, true}));
    EXPECT_EQ(ClassicDeleteCopy::owed, "Удаление выключено у вас; собеседник узнает об этом при следующей связи");

    // After the restart alice's owed pass tells bob, whose half waits again.
    stand.start();
    alice.reopen(io, stand);
    bob.reopen(io, stand);
    ASSERT_TRUE(until(io, [&] { return !consentOf(io, bob, "alice").theirs && !consentOf(io, alice, "bob").owed; }));
    EXPECT_EQ(consentOf(io, bob, "alice"), (ClassicDeleteConsent{true, false, false, false}));
    EXPECT_EQ(consentOf(io, alice, "bob"), (ClassicDeleteConsent{false, true, false, false}));

    runToEnd(io, alice.mailbox->stop());
    runToEnd(io, bob.mailbox->stop());
}

}  // namespace
}  // namespace qel::testing
