// What becomes of group letters the stand queues for a member, against a
// real stand over loopback TLS: a letter that is no group letter at all is
// dropped with the notice, one of an epoch whose key has not come is parked,
// a real one is shown; each of them is acknowledged, so a later connection
// of the member is sent none of them again.

#include "GroupStandFixture.h"

#include "QELClassicMessaging/Groups/Store/GroupParking.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::LetterTap;
using testing::LiveStand;
using testing::runToEnd;
using testing::StandMailboxClient;
using testing::until;

// A letter with a group letter's clear header ("ZG", version 1, the group,
// the epoch, a message id) and sealed bytes that open under no key.
Bytes headedLetter(const std::string& group, std::uint32_t epoch, std::uint8_t mark) {
    Bytes letter{'Z', 'G', 0x01};
    const Bytes id = Hex::decode(group, 16);
    letter.insert(letter.end(), id.begin(), id.end());
    for (int shift = 24; shift >= 0; shift -= 8) letter.push_back(static_cast<std::uint8_t>(epoch >> shift));
    for (int i = 0; i < 16; ++i) letter.push_back(static_cast<std::uint8_t>(mark + i));
    for (int i = 0; i < 80; ++i) letter.push_back(static_cast<std::uint8_t>(i * 7 + mark));
    return letter;
}

TEST(GroupLetterStepsStandTest, RejectedParkedAndShownLettersAreAllAcknowledged) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        StandMailboxClient alice(io, stand, "alice", testing::ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", testing::ownGroupStore());
        testing::befriend(io, alice, bob);
        const std::string group = runToEnd(io, alice.mailbox->createGroup("Проект", {"bob"}));
        std::vector<ClassicGroupInvitation> waiting;
        ASSERT_TRUE(until(io, [&] {
            waiting = runToEnd(io, bob.mailbox->groupInvitations());
            return !waiting.empty();
        }));
        runToEnd(io, bob.mailbox->joinGroup(waiting.front()));
        runToEnd(io, bob.mailbox->retainedNotice());

        // Letters posted on alice's behalf by a connection of her own.
        const ClassicLink probe = stand.probe(io);
        ASSERT_TRUE(testing::ask(io, probe, "test_session_as", {{"login", CanonicalValue("alice")}}).reply);
        const auto post = [&](std::uint8_t id, const Bytes& body) {
            const testing::ProbeAnswer answer = testing::ask(
                io, probe, "group_post",
                {{"group", CanonicalValue(group)}, {"epoch", CanonicalValue(1)},
                 {"id", CanonicalValue(Hex::encode(Bytes(16, id)))}},
                body);
            ASSERT_TRUE(answer.reply) << answer.refused;
        };
        const std::shared_ptr<GroupStore> bobs = runToEnd(io, ClassicGroupProbe::store(*bob.mailbox));

        // Not a group letter: dropped with the notice.
        post(1, bytesOf(std::string(70, 'x')));
        std::optional<std::string> notice;
        EXPECT_TRUE(until(io, [&] {
            notice = runToEnd(io, bob.mailbox->retainedNotice());
            return notice.has_value();
        }));
        EXPECT_EQ(notice, "Отброшено письмо, не прошедшее проверку подлинности");
        EXPECT_TRUE(bobs->parked().empty());

        // Epoch 7, whose key bob lacks, from a member: parked for the key.
        post(2, headedLetter(group, 7, 0x40));
        std::vector<GroupParkedLetter> parked;
        EXPECT_TRUE(until(io, [&] {
            parked = bobs->parked();
            return !parked.empty();
        }));
        ASSERT_EQ(parked.size(), 1U);
        EXPECT_EQ(parked[0].why, "key");
        EXPECT_EQ(parked[0].sender, "alice");
        EXPECT_EQ(parked[0].epoch, 7U);

        // A real letter is shown.
        const ClassicGroupFeed sent = runToEnd(io, alice.mailbox->postToGroup(group, "настоящее"));
        const std::string realID = sent.records.back().id;
        EXPECT_TRUE(until(io, [&] {
            return testing::texts(runToEnd(io, bob.mailbox->groupFeedNow(group))) ==
                   std::vector<std::string>{"настоящее"};
        }));
        // One more, so that the acknowledgements before it are through.
        runToEnd(io, alice.mailbox->postToGroup(group, "вторая"));
        EXPECT_TRUE(until(io, [&] { return testing::texts(runToEnd(io, bob.mailbox->groupFeedNow(group))).size() == 2U; }));

        // None of the three is sent again: with bob away, a new connection of
        // his gets what is still queued, then what is posted after it.
        runToEnd(io, bob.mailbox->stop());
        LetterTap later(io, stand, "bob");
        const ClassicGroupFeed marked = runToEnd(io, alice.mailbox->postToGroup(group, "метка"));
        const Bytes markID = Hex::decode(marked.records.back().id, 16);
        const auto idOf = [](const Bytes& letter) {
            return letter.size() >= 39 ? Bytes(letter.begin() + 23, letter.begin() + 39) : Bytes{};
        };
        std::vector<Bytes> again;
        EXPECT_TRUE(until(io, [&] {
            again = later.groupLetters(group, "alice");
            return std::any_of(again.begin(), again.end(), [&](const Bytes& l) { return idOf(l) == markID; });
        }));
        for (const Bytes& letter : again) {
            EXPECT_NE(letter, bytesOf(std::string(70, 'x')));
            EXPECT_NE(letter, headedLetter(group, 7, 0x40));
            EXPECT_NE(Hex::encode(idOf(letter)), realID);
        }
        probe.channel->close();

        runToEnd(io, alice.mailbox->stop());
    }
}

}  // namespace
}  // namespace qel
