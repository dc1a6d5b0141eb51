// The leader's side end to end: real mailboxes against a real stand over
// loopback TLS. A group is created with confirmed contacts, its invitations
// reach them one at a time, an unconfirmed contact is withheld with the
// notice, and after a removal the owner renews the key on the account's
// clock: epoch 2 reaches the server and the remaining member. A file
// and a reaction cross between the owner and a member who joined. At the
// end the owner, who cannot leave, deletes the group and it ends for bob.

#include "../GroupStandFixture.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::LiveStand;
using testing::ownGroupStore;
using testing::seatOf;
using testing::runToEnd;
using testing::StandMailboxClient;

TEST(GroupLeadStandTest, CreateInviteWithholdAndRenewAfterARemoval) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        StandMailboxClient alice(io, stand, "alice", ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", ownGroupStore());
        StandMailboxClient carol(io, stand, "carol", ownGroupStore());
        StandMailboxClient dave(io, stand, "dave", ownGroupStore());
        for (StandMailboxClient* peer : {&bob, &carol, &dave}) {
            runToEnd(io, alice.mailbox->addContact(peer->login));
            runToEnd(io, peer->mailbox->addContact("alice"));
        }
        runToEnd(io, alice.mailbox->confirm("bob", bob.session->fingerprint));
        runToEnd(io, alice.mailbox->confirm("carol", carol.session->fingerprint));
        for (StandMailboxClient* peer : {&bob, &carol}) {
            runToEnd(io, peer->mailbox->confirm("alice", alice.session->fingerprint));
        }

        // Refusals before anything reaches the server.
        try {
            runToEnd(io, alice.mailbox->createGroup(" \t ", {"bob"}));
            ADD_FAILURE() << "an empty title was taken";
        } catch (const ClassicGroupRefusal& refusal) {
            EXPECT_EQ(refusal.message(), "Введите название группы");
        }
        try {
            runToEnd(io, alice.mailbox->createGroup("Проект", {"bob", "no such!"}));
            ADD_FAILURE() << "a malformed login was taken";
        } catch (const ClassicGroupRefusal& refusal) {
            EXPECT_EQ(refusal.message(), "Такого логина нет");
        }

        const std::string group =
            runToEnd(io, alice.mailbox->createGroup("  Проект  ", {"Bob", "bob", "alice", "carol", "dave"}));
        ASSERT_TRUE(GroupRoster::isHex(group, 32));

        const GroupInfoAnswer view = runToEnd(io, ClassicGroupProbe::info(*alice.mailbox, group));
        ASSERT_TRUE(view.info());
        EXPECT_EQ(view.info()->members.size(), 4U);
        EXPECT_EQ(view.info()->members.at("dave").state, "invited");

        nlohmann::json seat = seatOf(io, alice, group);
        EXPECT_EQ(seat["title"], "Проект");
        EXPECT_EQ(seat["role"], "owner");
        EXPECT_EQ(seat["epoch"], 1);
        EXPECT_TRUE(seat["roster"]["members"].contains("bob"));
        EXPECT_TRUE(seat["roster"]["members"].contains("carol"));
        EXPECT_FALSE(seat["roster"]["members"].contains("dave"));
        EXPECT_EQ(seat["withheld"], (nlohmann::json{{"dave", "unconfirmed"}}));
        EXPECT_EQ(runToEnd(io, alice.mailbox->takeGroupNotice()),
                  "Ключ группы не отправлен @dave: ключи не подтверждены");

        // Both confirmed members hold the invitation; dave holds none.
        for (StandMailboxClient* peer : {&bob, &carol}) {
            EXPECT_TRUE(testing::until(io, [&] {
                return !runToEnd(io, peer->mailbox->groupInvitations()).empty();
            })) << peer->login;
        }
        EXPECT_TRUE(runToEnd(io, dave.mailbox->groupInvitations()).empty());

        // Bob joins; alice's file reaches him whole, and his reaction on it
        // reaches her.
        runToEnd(io, bob.mailbox->joinGroup(runToEnd(io, bob.mailbox->groupInvitations()).front()));
        Bytes data(100'000);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
        const ClassicGroupFeed sent = runToEnd(io, alice.mailbox->sendGroupFile(group, data, "план.bin", "file"));
        ASSERT_FALSE(sent.records.empty());
        const ClassicGroupRecord own = sent.records.back();
        EXPECT_EQ(own.status, ClassicGroupRecord::Status::sent);
        std::optional<ClassicGroupRecord> arrived;
        EXPECT_TRUE(testing::until(io, [&] {
            for (const ClassicGroupRecord& r : runToEnd(io, bob.mailbox->groupFeedNow(group)).records) {
                if (r.id == own.id) arrived = r;
            }
            return arrived.has_value();
        }));
        ASSERT_TRUE(arrived);
        EXPECT_EQ(arrived->kind, "file");
        EXPECT_EQ(runToEnd(io, bob.mailbox->groupFileBytes(group, own.id)), data);
        runToEnd(io, bob.mailbox->reactInGroup(group, own.id, 0x1F525));
        EXPECT_TRUE(testing::until(io, [&] {
            for (const ClassicGroupRecord& r : runToEnd(io, alice.mailbox->groupFeedNow(group)).records) {
                if (r.id == own.id && !r.chips("alice").empty()) return r.chips("alice").front().code == 0x1F525;
            }
            return false;
        }));

        // Carol is removed at the server; the owner renews the key.
        // Roster edits: an unconfirmed invitee gets no key, a rename reaches
        // the member, a removal of oneself is refused.
        EXPECT_EQ(runToEnd(io, alice.mailbox->inviteToGroup(group, "dave")),
                  "Ключ группы не отправлен @dave: ключи не подтверждены");
        runToEnd(io, alice.mailbox->renameGroup(group, "  Новый   проект "));
        EXPECT_EQ(seatOf(io, alice, group)["title"], "Новый проект");
        EXPECT_TRUE(testing::until(io, [&] { return runToEnd(io, bob.mailbox->groupFeedNow(group)).title == "Новый проект"; }));
        try {
            runToEnd(io, alice.mailbox->removeFromGroup(group, "alice"));
            ADD_FAILURE() << "the owner removed herself";
        } catch (const ClassicGroupRefusal& refusal) {
            EXPECT_EQ(refusal.message(), "Чтобы выйти из группы, выберите «Выйти»");
        }
        runToEnd(io, alice.mailbox->removeFromGroup(group, "carol"));
        EXPECT_EQ(seatOf(io, alice, group)["rekey"], 1);
        const ClassicGroupMembers members = runToEnd(io, alice.mailbox->groupMembers(group));
        EXPECT_EQ(members.role, "owner");
        ASSERT_EQ(members.members.size(), 3U);
        EXPECT_EQ(members.members[0], (ClassicGroupMember{"alice", "owner", "member", true}));
        EXPECT_EQ(members.members[1], (ClassicGroupMember{"bob", "member", "member", true}));
        EXPECT_EQ(members.members[2], (ClassicGroupMember{"dave", "member", "invited", false}));
        alice.device.clock->seconds += 10;
        runToEnd(io, ClassicGroupLeadProbe::renew(*alice.mailbox));

        const GroupInfoAnswer after = runToEnd(io, ClassicGroupProbe::info(*alice.mailbox, group));
        ASSERT_TRUE(after.info());
        EXPECT_EQ(after.info()->epoch, 2);
        seat = seatOf(io, alice, group);
        EXPECT_TRUE(seat["secrets"].contains("2"));
        EXPECT_FALSE(seat.contains("rekey"));
        EXPECT_FALSE(seat["roster"]["members"].contains("carol"));

        // The owner cannot leave; she deletes the group, which ends for bob.
        try {
            runToEnd(io, alice.mailbox->leaveGroup(group));
            ADD_FAILURE() << "the owner left her group";
        } catch (const ClassicGroupRefusal& refusal) {
            EXPECT_EQ(refusal.message(), "Владелец не может выйти из группы — её можно только удалить");
        }
        EXPECT_EQ(seatOf(io, alice, group)["role"], "owner");
        try {
            runToEnd(io, bob.mailbox->deleteGroup(group));
            ADD_FAILURE() << "a member deleted the group";
        } catch (const ClassicGroupRefusal& refusal) {
            EXPECT_EQ(refusal.message(), "Удалить группу может только её владелец");
        }
        runToEnd(io, alice.mailbox->deleteGroup(group));
        EXPECT_TRUE(seatOf(io, alice, group).is_null());
        EXPECT_EQ(runToEnd(io, alice.mailbox->groupFeedNow(group)).ended, "Группа удалена");
        const GroupInfoAnswer gone = runToEnd(io, ClassicGroupProbe::info(*alice.mailbox, group));
        EXPECT_FALSE(gone.info());
        EXPECT_TRUE(testing::until(io, [&] {
            return runToEnd(io, bob.mailbox->groupFeedNow(group)).ended == std::optional<std::string>("Группа удалена");
        }));
        EXPECT_TRUE(seatOf(io, bob, group).is_null());

        for (auto* c : {&alice, &bob, &carol, &dave}) runToEnd(io, c->mailbox->stop());
    }
}

}  // namespace
}  // namespace qel
