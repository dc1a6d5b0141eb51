// Members a leader cannot reach, against a real stand over loopback TLS:
// one whose published keys changed is withheld the new key (and her posts
// under the old epoch are turned back as stale), one whose mailbox is full
// gets no key letter and the leader is told; in both cases the new epoch is
// announced without her. A letter of the new epoch that comes before its key
// waits parked and is shown once the key arrives. A contact who never pinned the inviter's keys has
// them pinned, unconfirmed, by the accepted invitation.

#include "GroupStandFixture.h"

#include "QELClassicMessaging/Groups/Store/GroupParking.h"
#include "QELLetters/Persona.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::LiveStand;
using testing::runToEnd;
using testing::seatOf;
using testing::StandMailboxClient;
using testing::until;

// Alice's group with bob and carol, both joined.
std::string groupOfThree(asio::io_context& io, StandMailboxClient& alice, StandMailboxClient& bob,
                         StandMailboxClient& carol) {
    testing::befriend(io, alice, bob);
    testing::befriend(io, alice, carol);
    const std::string group = runToEnd(io, alice.mailbox->createGroup("Проект", {"bob", "carol"}));
    for (StandMailboxClient* member : {&bob, &carol}) {
        std::vector<ClassicGroupInvitation> waiting;
        EXPECT_TRUE(until(io, [&] {
            waiting = runToEnd(io, member->mailbox->groupInvitations());
            return !waiting.empty();
        })) << member->login;
        if (!waiting.empty()) runToEnd(io, member->mailbox->joinGroup(waiting.front()));
    }
    EXPECT_TRUE(until(io, [&] {
        const GroupInfoAnswer view = runToEnd(io, ClassicGroupProbe::info(*alice.mailbox, group));
        return view.info() && view.info()->members.at("carol").state == "member" &&
               view.info()->members.at("bob").state == "member";
    }));
    return group;
}

// Runs the owner's renewal, once due, until the server's epoch is 2.
void renew(asio::io_context& io, StandMailboxClient& alice, const std::string& group) {
    alice.device.clock->seconds += 10;
    EXPECT_TRUE(until(io, [&] {
        runToEnd(io, ClassicGroupLeadProbe::renew(*alice.mailbox));
        const GroupInfoAnswer view = runToEnd(io, ClassicGroupProbe::info(*alice.mailbox, group));
        return view.info() && view.info()->epoch == 2;
    }));
}

TEST(GroupFaultsStandTest, AMemberWhoseKeysChangedIsWithheldTheNewEpoch) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        StandMailboxClient alice(io, stand, "alice", testing::ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", testing::ownGroupStore());
        StandMailboxClient carol(io, stand, "carol", testing::ownGroupStore());
        const std::string group = groupOfThree(io, alice, bob, carol);

        // Someone publishes other keys under carol's login.
        const Bytes other = Persona::newClassicVault("carol", alice.device.clock->unixSeconds());
        const VerifiedBundle replaced = Persona(other).bundle(alice.device.clock->unixSeconds());
        ASSERT_NE(replaced.fingerprint, carol.session->fingerprint);
        const ClassicLink probe = stand.probe(io);
        ASSERT_TRUE(testing::ask(io, probe, "test_session_as", {{"login", CanonicalValue("carol")}}).reply);
        const testing::ProbeAnswer put = testing::ask(io, probe, "keys_put", {}, replaced.raw);
        ASSERT_TRUE(put.reply) << put.refused;
        probe.channel->close();

        runToEnd(io, alice.mailbox->takeGroupNotice());
        runToEnd(io, alice.mailbox->removeFromGroup(group, "bob"));
        renew(io, alice, group);
        nlohmann::json seat = seatOf(io, alice, group);
        EXPECT_EQ(seat["withheld"], (nlohmann::json{{"carol", "changed"}}));
        EXPECT_TRUE(seat["secrets"].contains("2"));
        EXPECT_FALSE(seat.contains("rekey"));
        EXPECT_EQ(runToEnd(io, alice.mailbox->takeGroupNotice()),
                  "Ключ группы не отправлен @carol: ключи сменились — сверьте их");
        // Carol still is a member at the server, but never got the key.
        const GroupInfoAnswer view = runToEnd(io, ClassicGroupProbe::info(*alice.mailbox, group));
        ASSERT_TRUE(view.info());
        EXPECT_EQ(view.info()->members.at("carol").state, "member");
        EXPECT_FALSE(seatOf(io, carol, group)["secrets"].contains("2"));

        // Her post under epoch 1 is turned back as stale and waits for the key.
        const ClassicGroupFeed posted = runToEnd(io, carol.mailbox->postToGroup(group, "старым ключом"));
        ASSERT_FALSE(posted.records.empty());
        EXPECT_EQ(posted.records.back().status, ClassicGroupRecord::Status::waiting);
        const ClassicGroupFeed own = runToEnd(io, alice.mailbox->groupFeedNow(group));
        EXPECT_EQ(testing::texts(own), std::vector<std::string>{});

        // Alice's own posts under epoch 2 still leave.
        const ClassicGroupFeed mine = runToEnd(io, alice.mailbox->postToGroup(group, "новым ключом"));
        EXPECT_EQ(mine.records.back().status, ClassicGroupRecord::Status::sent);

        for (auto* c : {&alice, &bob, &carol}) runToEnd(io, c->mailbox->stop());
    }
}

TEST(GroupFaultsStandTest, AMemberWithAFullMailboxGetsNoKeyAndTheLeaderIsTold) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand({"--test-mode", "--mail-queue", "40"});
    {
        StandMailboxClient alice(io, stand, "alice", testing::ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", testing::ownGroupStore());
        StandMailboxClient carol(io, stand, "carol", testing::ownGroupStore());
        const std::string group = groupOfThree(io, alice, bob, carol);

        // Bob is removed; then carol goes away and her mailbox fills up.
        runToEnd(io, alice.mailbox->removeFromGroup(group, "bob"));
        runToEnd(io, carol.mailbox->stop());
        const ClassicLink probe = stand.probe(io);
        ASSERT_TRUE(testing::ask(io, probe, "test_session_as", {{"login", CanonicalValue("filler")}}).reply);
        int sent = 0;
        for (; sent < 100; ++sent) {
            Bytes id(16, 0);
            id[0] = static_cast<std::uint8_t>(sent);
            const testing::ProbeAnswer answer = testing::ask(
                io, probe, "send", {{"to", CanonicalValue("carol")}, {"id", CanonicalValue(Hex::encode(id))}},
                bytesOf("x"));
            if (!answer.reply) {
                EXPECT_EQ(answer.refused, "full");
                break;
            }
        }
        ASSERT_LT(sent, 100);
        probe.channel->close();

        runToEnd(io, alice.mailbox->takeGroupNotice());
        renew(io, alice, group);
        const nlohmann::json seat = seatOf(io, alice, group);
        EXPECT_TRUE(seat["secrets"].contains("2"));
        EXPECT_FALSE(seat.contains("withheld"));  // not withheld: only not reached
        EXPECT_FALSE(seat.contains("rekey"));
        EXPECT_EQ(runToEnd(io, alice.mailbox->takeGroupNotice()), "Ключ группы не доставлен @carol: full");

        // Nothing reaches a full mailbox: a post fails with the server's reason.
        const ClassicGroupFeed posted = runToEnd(io, alice.mailbox->postToGroup(group, "до carol не дойдёт"));
        EXPECT_EQ(posted.records.back().status, ClassicGroupRecord::Status::failed);
        EXPECT_EQ(posted.records.back().failure, "Ящик адресата переполнен");

        for (auto* c : {&alice, &bob}) runToEnd(io, c->mailbox->stop());
    }
}

TEST(GroupFaultsStandTest, ALetterOfANewEpochWaitsParkedForItsKey) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        StandMailboxClient alice(io, stand, "alice", testing::ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", testing::ownGroupStore());
        StandMailboxClient carol(io, stand, "carol", testing::ownGroupStore());
        const std::string group = groupOfThree(io, alice, bob, carol);

        // Carol's direct letters, the key letter among them, are held back.
        const ClassicLink probe = stand.probe(io);
        const auto hold = [&](bool on) {
            ASSERT_TRUE(testing::ask(io, probe, "test_hold", {{"login", CanonicalValue("carol")}, {"on", CanonicalValue(on)}})
                            .reply);
        };
        hold(true);
        runToEnd(io, alice.mailbox->removeFromGroup(group, "bob"));
        renew(io, alice, group);
        const ClassicGroupFeed posted = runToEnd(io, alice.mailbox->postToGroup(group, "под новым ключом"));
        ASSERT_EQ(posted.records.back().status, ClassicGroupRecord::Status::sent);

        const std::shared_ptr<GroupStore> carols = runToEnd(io, ClassicGroupProbe::store(*carol.mailbox));
        std::vector<GroupParkedLetter> parked;
        ASSERT_TRUE(until(io, [&] {
            parked = carols->parked();
            return !parked.empty();
        }));
        ASSERT_EQ(parked.size(), 1U);
        EXPECT_EQ(parked[0].group, group);
        EXPECT_EQ(parked[0].sender, "alice");
        EXPECT_EQ(parked[0].why, "key");
        std::vector<std::string> shown = testing::texts(runToEnd(io, carol.mailbox->groupFeedNow(group)));
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "под новым ключом"), 0);

        // The key arrives: the parked letter is shown once and leaves the list.
        hold(false);
        EXPECT_TRUE(until(io, [&] {
            shown = testing::texts(runToEnd(io, carol.mailbox->groupFeedNow(group)));
            return std::count(shown.begin(), shown.end(), "под новым ключом") == 1 && carols->parked().empty();
        }));
        EXPECT_TRUE(seatOf(io, carol, group)["secrets"].contains("2"));
        probe.channel->close();

        for (auto* c : {&alice, &bob, &carol}) runToEnd(io, c->mailbox->stop());
    }
}

TEST(GroupFaultsStandTest, AnAcceptedInvitationPinsTheInvitersKeysUnconfirmed) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        StandMailboxClient alice(io, stand, "alice", testing::ownGroupStore());
        StandMailboxClient dave(io, stand, "dave", testing::ownGroupStore());
        // Alice vouches for dave; dave never added alice.
        runToEnd(io, alice.mailbox->addContact("dave"));
        runToEnd(io, alice.mailbox->confirm("dave", dave.session->fingerprint));
        const auto daveKnows = [&]() -> nlohmann::json {
            const GroupJSON vault = runToEnd(io, ClassicGroupLeadProbe::vault(*dave.mailbox));
            const nlohmann::json all = nlohmann::json::parse(vault.text(GroupJSON::vaultForm));
            return all.contains("contacts") && all["contacts"].contains("alice") ? all["contacts"]["alice"]
                                                                                : nlohmann::json();
        };
        EXPECT_FALSE(daveKnows().contains("fp"));

        const std::string group = runToEnd(io, alice.mailbox->createGroup("Проект", {"dave"}));
        std::vector<ClassicGroupInvitation> waiting;
        ASSERT_TRUE(until(io, [&] {
            waiting = runToEnd(io, dave.mailbox->groupInvitations());
            return !waiting.empty();
        }));
        EXPECT_EQ(waiting[0].group, group);
        EXPECT_FALSE(waiting[0].vouched);
        const nlohmann::json pin = daveKnows();
        EXPECT_EQ(pin.value("fp", ""), alice.session->fingerprint);
        EXPECT_FALSE(pin.value("confirmed", false));

        for (auto* c : {&alice, &dave}) runToEnd(io, c->mailbox->stop());
    }
}

}  // namespace
}  // namespace qel
