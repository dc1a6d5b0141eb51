// What becomes of group letters the stand queues for a member, against a
// real stand over loopback TLS: a letter that is no group letter at all is
// dropped with the notice, one of an epoch whose key has not come is parked,
// a real one is shown; each of them is acknowledged, so a later connection
// of the member is sent none of them again. A letter whose sender's keys
// cannot be had now waits: it is not acknowledged, and once the member is
// connected again it is taken and shown once.

#include "GroupStandFixture.h"

#include "QELClassicMessaging/Groups/Store/GroupParking.h"
#include "QELClassicMessaging/Receiving/ClassicDisposition.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel {
namespace {

using testing::LetterTap;
using testing::LiveStand;
using testing::runToEnd;
using testing::signInAgain;
using testing::StandMailboxClient;
using testing::texts;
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

// The message id in a group letter's clear header; empty when too short.
Bytes letterID(const Bytes& letter) {
    return letter.size() >= 39 ? Bytes(letter.begin() + 23, letter.begin() + 39) : Bytes{};
}

// Whether one of `letters` carries the message id `id` (hex).
bool carries(const std::vector<Bytes>& letters, const std::string& id) {
    return std::any_of(letters.begin(), letters.end(), [&](const Bytes& l) { return Hex::encode(letterID(l)) == id; });
}

// alice makes a group with bob, and bob joins it; its id.
std::string groupOfTwo(asio::io_context& io, StandMailboxClient& alice, StandMailboxClient& bob) {
    testing::befriend(io, alice, bob);
    const std::string group = runToEnd(io, alice.mailbox->createGroup("Проект", {"bob"}));
    std::vector<ClassicGroupInvitation> waiting;
    EXPECT_TRUE(until(io, [&] {
        waiting = runToEnd(io, bob.mailbox->groupInvitations());
        return !waiting.empty();
    }));
    if (waiting.empty()) return group;
    runToEnd(io, bob.mailbox->joinGroup(waiting.front()));
    runToEnd(io, bob.mailbox->retainedNotice());
    return group;
}

// How many records of the client's feed of `group` have the id.
std::size_t copiesOf(asio::io_context& io, StandMailboxClient& client, const std::string& group,
                     const std::string& id) {
    const ClassicGroupFeed feed = runToEnd(io, client.mailbox->groupFeedNow(group));
    return static_cast<std::size_t>(
        std::count_if(feed.records.begin(), feed.records.end(), [&](const ClassicGroupRecord& r) { return r.id == id; }));
}

// Whether the client's classic inbox keeps a copy of the letter `id`.
bool kept(asio::io_context& io, StandMailboxClient& client, const std::string& id) {
    std::vector<Bytes> bodies;
    for (const ClassicInboxFrame& frame : runToEnd(io, client.store->classicInbox(0))) bodies.push_back(frame.body);
    return carries(bodies, id);
}

std::int64_t unreadIn(asio::io_context& io, StandMailboxClient& client, const std::string& group) {
    for (const ClassicGroupSummary& row : runToEnd(io, client.mailbox->groupList())) {
        if (row.id == group) return row.unread;
    }
    ADD_FAILURE() << "no group " << group;
    return -1;
}

TEST(GroupLetterStepsStandTest, RejectedParkedAndShownLettersAreAllAcknowledged) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        StandMailboxClient alice(io, stand, "alice", testing::ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", testing::ownGroupStore());
        const std::string group = groupOfTwo(io, alice, bob);
        ASSERT_FALSE(HasFailure());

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
        const std::string markID = marked.records.back().id;
        std::vector<Bytes> again;
        EXPECT_TRUE(until(io, [&] {
            again = later.groupLetters(group, "alice");
            return carries(again, markID);
        }));
        for (const Bytes& letter : again) {
            EXPECT_NE(letter, bytesOf(std::string(70, 'x')));
            EXPECT_NE(letter, headedLetter(group, 7, 0x40));
            EXPECT_NE(Hex::encode(letterID(letter)), realID);
        }
        probe.channel->close();

        runToEnd(io, alice.mailbox->stop());
    }
}


TEST(GroupLetterStepsStandTest, ALetterWhoseKeysCannotBeHadWaitsOnTheServerAndIsShownOnceLater) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        const StandMailboxClient::Adjust bobStore = testing::ownGroupStore();
        StandMailboxClient alice(io, stand, "alice", testing::ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", bobStore);
        const std::string group = groupOfTwo(io, alice, bob);
        ASSERT_FALSE(HasFailure());
        const std::int64_t unreadBefore = unreadIn(io, bob, group);

        // bob must ask for alice's keys, and the stand is busy just then.
        runToEnd(io, ClassicGroupProbe::forgetKeys(*bob.mailbox));
        const ClassicLink probe = stand.probe(io);
        const testing::ProbeAnswer scripted = testing::ask(
            io, probe, "test_refuse",
            {{"op", CanonicalValue("keys_get")}, {"code", CanonicalValue("busy")}, {"count", CanonicalValue(1)}});
        ASSERT_TRUE(scripted.reply) << scripted.refused;
        probe.channel->close();
        const std::string waitingID = runToEnd(io, alice.mailbox->postToGroup(group, "ждёт")).records.back().id;

        // Not acknowledged: the mailbox says a letter is left on the server,
        // and keeps a copy for its next start.
        const std::optional<std::string> pending{std::string(ClassicReceiving::pendingIssue)};
        EXPECT_TRUE(until(io, [&] { return runToEnd(io, bob.mailbox->queueProblem(std::nullopt)) == pending; }));
        EXPECT_TRUE(kept(io, bob, waitingID));

        // A later letter is shown; the waiting one is not, in this session.
        runToEnd(io, alice.mailbox->postToGroup(group, "следом"));
        EXPECT_TRUE(until(io, [&] { return !texts(runToEnd(io, bob.mailbox->groupFeedNow(group))).empty(); }));
        EXPECT_EQ(texts(runToEnd(io, bob.mailbox->groupFeedNow(group))), std::vector<std::string>{"следом"});
        EXPECT_EQ(copiesOf(io, bob, group, waitingID), 0U);

        // With bob away, the stand still holds it for him.
        runToEnd(io, bob.mailbox->stop());
        {
            LetterTap queued(io, stand, "bob");
            std::vector<Bytes> letters;
            EXPECT_TRUE(until(io, [&] {
                letters = queued.groupLetters(group, "alice");
                return carries(letters, waitingID);
            }));
        }

        // Connected again, bob takes it, from the kept copy and from the
        // stand's: it is shown once, counted unread once, and no copy stays.
        signInAgain(io, bob, bobStore);
        EXPECT_TRUE(until(io, [&] { return copiesOf(io, bob, group, waitingID) > 0; }));
        EXPECT_TRUE(until(io, [&] { return !kept(io, bob, waitingID); }));
        // A letter behind it, so that the stand's copy has been taken too.
        const std::string markID = runToEnd(io, alice.mailbox->postToGroup(group, "метка")).records.back().id;
        EXPECT_TRUE(until(io, [&] { return copiesOf(io, bob, group, markID) > 0; }));
        EXPECT_EQ(copiesOf(io, bob, group, waitingID), 1U);
        std::vector<std::string> shown = texts(runToEnd(io, bob.mailbox->groupFeedNow(group)));
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<std::string>{"ждёт", "метка", "следом"}));
        EXPECT_EQ(unreadIn(io, bob, group), unreadBefore + 3);
        EXPECT_EQ(runToEnd(io, bob.mailbox->queueProblem(std::nullopt)), std::nullopt);

        // Acknowledged now: a new connection of bob's gets only what comes next.
        runToEnd(io, bob.mailbox->stop());
        LetterTap after(io, stand, "bob");
        const std::string lastID = runToEnd(io, alice.mailbox->postToGroup(group, "последнее")).records.back().id;
        std::vector<Bytes> letters;
        EXPECT_TRUE(until(io, [&] {
            letters = after.groupLetters(group, "alice");
            return carries(letters, lastID);
        }));
        EXPECT_FALSE(carries(letters, waitingID));

        runToEnd(io, alice.mailbox->stop());
    }
}

}  // namespace
}  // namespace qel
