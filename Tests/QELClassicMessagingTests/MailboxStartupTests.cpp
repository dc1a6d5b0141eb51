/*
 * Runs a mailbox's start() over frames already lying in its store and checks what is left
 * afterwards. Frames get there either through retainClassic, or because the mailbox held letters
 * it received while the chat's key state was changed. After start(), the inbox, the held list and
 * the chat's records show which frames were used and which stayed. The store outlasts a mailbox,
 * so a test can stop one, alter the chat, then build() and start again over the same frames.
 */
#include "MailboxFixture.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

class MailboxStartup : public MailboxTest {};

// A delivery receipt for a record, as the server sends it.
ServerEvent receipt(std::int64_t seq, const std::string& to, const Bytes& id) {
    // The JSON is joined by hand, so `to` must hold nothing that needs escaping; the id travels as
    // hex.
    const std::string body = R"({"what":"delivered","to":")" + to + R"(","id":")" + Hex::encode(id) + R"("})";
    return letterEvent(seq, "system", std::string(), bytesOf(body));
}

TEST_F(MailboxStartup, KeptFramesAreReplayedInPagesInSequenceOrder) {
    std::vector<Bytes> ids;
    for (int i = 0; i < 17; ++i) {
        const OutgoingMessage m = runOne(store->appendOutgoing("bob", "m" + std::to_string(i), startMS + i));
        runOne(store->markSent(m.id));
        ids.push_back(m.id);
    }
    // Receipts that came before their records were kept; one more frame of a
    // kind this version cannot use stays kept.
    for (int i = 0; i < 17; ++i) {
        const ServerEvent e = receipt(100 + i, "bob", ids[static_cast<std::size_t>(i)]);
        runOne(store->retainClassic(100 + i, e.line, *e.body, std::nullopt));
    }
    const ServerEvent anon = letterEvent(200, "anon", std::nullopt, std::nullopt);
    runOne(store->retainClassic(200, anon.line, Bytes{}, std::nullopt));

    run(mailbox->start());
    // The 17 receipts, 100 to 116, leave the inbox once replayed, so only frame 200 may remain.
    const auto left = runOne(store->classicInbox(0));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].sequence, 200);
    for (const StoredMessage& m : recordsWith("bob")) EXPECT_EQ(m.status, MessageStatus::delivered);
    // Nothing is acknowledged again.
    EXPECT_TRUE(channel->acks().empty());
}

TEST_F(MailboxStartup, UnreadableKeptFrameEndsTheReplayWithAnIssue) {
    runOne(store->retainClassic(5, bytesOf(R"({"e":"other","seq":5})"), Bytes{}, std::nullopt));
    run(mailbox->start());
    EXPECT_EQ(runOne(mailbox->queueProblem(std::nullopt)), std::string(ClassicReceiving::replayIssue));
}

TEST_F(MailboxStartup, HeldPassReleasesLettersWhoseKeyIsSettled) {
    pinInVault(bob);
    // While the state is changed, letters received below go to the held list instead of the chat's
    // records.
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
    run(mailbox->receive(textLetter(1, bob, "first")));
    run(mailbox->receive(textLetter(2, bob, "second")));
    ASSERT_EQ(runOne(store->classicHeld()).size(), 2u);

    run(mailbox->stop());
    // The key is settled while the mailbox is stopped, so the release has to come from the next
    // start().
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::normal));
    build();
    run(mailbox->start());
    EXPECT_TRUE(runOne(store->classicHeld()).empty());
    const auto records = recordsWith("bob");
    ASSERT_EQ(records.size(), 2u);
    std::vector<std::string> texts;
    for (const StoredMessage& m : records) texts.push_back(*m.content->text);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
}

TEST_F(MailboxStartup, HeldLetterWithAnotherKeyIsSkipped) {
    pinInVault(bob);
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
    run(mailbox->receive(textLetter(1, bob, "first")));
    const auto frames = runOne(store->classicHeld());
    ASSERT_EQ(frames.size(), 1u);
    // Held for a key the contact book no longer pins.
    runOne(store->removeHeld({frames[0].uid}));
    // The same frame goes back under carol's fingerprint while the chat still names bob's, so the
    // state returning to normal is not enough to release it.
    runOne(store->holdClassic(1, "bob", frames[0].record, carol.bundle.fingerprint, frames[0].line, frames[0].body));
    run(mailbox->stop());
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::normal));
    build();
    run(mailbox->start());
    EXPECT_EQ(runOne(store->classicHeld()).size(), 1u);
    EXPECT_TRUE(recordsWith("bob").empty());
}

}  // namespace
}  // namespace qel::test
