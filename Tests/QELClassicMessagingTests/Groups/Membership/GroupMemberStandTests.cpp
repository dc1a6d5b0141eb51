// The member's side end to end: real mailboxes against a real stand over
// loopback TLS. An invitation from the owner arrives as a direct letter and
// leaves its notice, the member joins, and texts posted by each side reach
// the other through the server's group letters, in the same order.

#include "../GroupStandFixture.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::LiveStand;
using testing::ownGroupStore;
using testing::texts;
using testing::runToEnd;
using testing::StandMailboxClient;

TEST(GroupMemberStandTest, AnInvitedContactJoinsAndBothSidesReadTheSameTexts) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        StandMailboxClient alice(io, stand, "alice", ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", ownGroupStore());
        runToEnd(io, alice.mailbox->addContact("bob"));
        runToEnd(io, bob.mailbox->addContact("alice"));
        runToEnd(io, alice.mailbox->confirm("bob", bob.session->fingerprint));
        runToEnd(io, bob.mailbox->confirm("alice", alice.session->fingerprint));

        const std::string group = runToEnd(io, alice.mailbox->createGroup("Проект", {"bob"}));

        std::vector<ClassicGroupInvitation> waiting;
        std::optional<std::string> notice;
        ASSERT_TRUE(testing::until(io, [&] {
            if (!notice) notice = runToEnd(io, bob.mailbox->takeGroupNotice());
            waiting = runToEnd(io, bob.mailbox->groupInvitations());
            return !waiting.empty() && notice.has_value();
        }));
        EXPECT_EQ(notice, "Вас пригласили в группу «Проект» (@alice)");
        ASSERT_EQ(waiting.size(), 1U);
        EXPECT_EQ(waiting[0].group, group);
        EXPECT_EQ(waiting[0].by, "alice");
        EXPECT_TRUE(waiting[0].vouched);

        runToEnd(io, bob.mailbox->joinGroup(waiting[0]));
        EXPECT_TRUE(runToEnd(io, bob.mailbox->groupInvitations()).empty());
        const ClassicGroupFeed joined = runToEnd(io, bob.mailbox->groupFeed(group));
        EXPECT_EQ(joined.title, "Проект");
        EXPECT_EQ(joined.ended, std::nullopt);
        EXPECT_EQ(joined.blocked, std::nullopt);

        const ClassicGroupFeed posted = runToEnd(io, bob.mailbox->postToGroup(group, "привет от bob"));
        ASSERT_EQ(posted.records.size(), 1U);
        EXPECT_EQ(posted.records[0].status, ClassicGroupRecord::Status::sent);

        ASSERT_TRUE(testing::until(io, [&] {
            return texts(runToEnd(io, alice.mailbox->groupFeedNow(group))).size() == 1U;
        }));
        const ClassicGroupFeed seen = runToEnd(io, alice.mailbox->groupFeedNow(group));
        std::vector<std::string> notes;
        for (const ClassicGroupRecord& record : seen.records) {
            if (record.kind == "note") notes.push_back(record.text);
            if (record.kind != "text") continue;
            EXPECT_EQ(record.author, "bob");
            EXPECT_EQ(record.status, ClassicGroupRecord::Status::received);
        }
        // The server's "joined" event left its note for the owner.
        EXPECT_EQ(notes, (std::vector<std::string>{"@bob теперь в группе"}));
        const std::vector<ClassicGroupSummary> list = runToEnd(io, alice.mailbox->groupList());
        ASSERT_EQ(list.size(), 1U);
        EXPECT_EQ(list[0].unread, 1);
        EXPECT_EQ(list[0].members, 2);

        runToEnd(io, alice.mailbox->postToGroup(group, "ответ alice"));
        ASSERT_TRUE(testing::until(io, [&] {
            return texts(runToEnd(io, bob.mailbox->groupFeedNow(group))).size() == 2U;
        }));
        EXPECT_EQ(texts(runToEnd(io, bob.mailbox->groupFeedNow(group))),
                  (std::vector<std::string>{"привет от bob", "ответ alice"}));
        EXPECT_EQ(texts(runToEnd(io, alice.mailbox->groupFeedNow(group))),
                  (std::vector<std::string>{"привет от bob", "ответ alice"}));

        for (auto* c : {&alice, &bob}) runToEnd(io, c->mailbox->stop());
    }
}

}  // namespace
}  // namespace qel
