/*
 * Checks how the mailbox reads and changes the vault's contact book. Tests act through the
 * mailbox, then compare its answers with the decrypted vault document, the chat store or the
 * counters of the fake account and channel.
 */
#include "MailboxFixture.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

class MailboxContacts : public MailboxTest {};

TEST_F(MailboxContacts, StrangerWhoWroteFirstBecomesAContactWhenAdded) {
    run(mailbox->receive(textLetter(1, bob, "hi")));
    ClassicContactState state = runOne(mailbox->contactState(" Bob "));
    EXPECT_TRUE(state.stranger);
    EXPECT_FALSE(state.contact);
    run(mailbox->addContact("bob"));
    state = runOne(mailbox->contactState("bob"));
    EXPECT_FALSE(state.stranger);
    EXPECT_TRUE(state.contact);
    // The fake clock stands still at 1,700,000,000,000 ms, so the vault must hold exactly
    // 1,700,000,000, in seconds.
    EXPECT_EQ(account->document()["contacts"]["bob"]["added"], startMS / 1000);
}

TEST_F(MailboxContacts, AddingTheOwnLoginIsRefused) {
    // The count rises only when a change yields different vault bytes, so an unchanged count also
    // covers an update that altered nothing.
    const int updates = account->updates;
    try {
        run(mailbox->addContact("  ALICE "));
        FAIL() << "accepted";
    } catch (const ClassicContactRefusal& e) {
        EXPECT_EQ(e.message(), ClassicContactCopy::own);
    }
    EXPECT_EQ(account->updates, updates);
    // The lock was left: another locked operation still runs.
    run(mailbox->addContact("carol"));
    EXPECT_EQ(account->document()["contacts"]["carol"]["contact"], true);
}

TEST_F(MailboxContacts, AddingAListedContactWritesNothingButRecordsTheChat) {
    pinInVault(bob, true);
    const int updates = account->updates;
    run(mailbox->addContact("bob"));
    EXPECT_EQ(account->updates, updates);
    const auto chats = runOne(store->chats());
    // The store starts empty and no letter arrives here, so this chat comes from addContact.
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].fingerprint, bob.bundle.fingerprint);
}

TEST_F(MailboxContacts, DeveloperStateFollowsThePin) {
    EXPECT_EQ(runOne(mailbox->developerState()), ClassicDeveloperState::unknown);
    nlohmann::json document = account->document();
    // The fixture's developer has an empty fingerprint list, so carol's fingerprint cannot match.
    document["contacts"]["qel_developer"] = {{"fp", carol.bundle.fingerprint}};
    account->setDocument(document);
    // A pin outside the built-in fingerprints, without asking the server.
    const std::size_t asked = channel->seen.size();
    EXPECT_EQ(runOne(mailbox->developerState()), ClassicDeveloperState::mismatch);
    EXPECT_EQ(channel->seen.size(), asked);
}

}  // namespace
}  // namespace qel::test
