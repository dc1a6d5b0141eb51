// The group work and the life of its mailbox: a task waiting for the mailbox
// lock keeps the mailbox alive no longer than its last outside reference,
// and it ends at that wait without touching what is gone.

#include "GroupMemberFixture.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using test::startMS;

struct DropCase {
    const char* name;
    // The lock the test holds goes to the waiting task before the mailbox
    // goes (the hand-over is still on its way), or stays held.
    bool handedOver;
};

class GroupWorkLife : public test::GroupMemberTest, public ::testing::WithParamInterface<DropCase> {
};

const DropCase dropCases[] = {
    {"WaitingInTheQueue", false},
    {"HandedTheLockAsItGoes", true},
};

TEST_P(GroupWorkLife, AMailboxWhoseGroupWorkWaitsForTheLockGoesWithItsLastReference) {
    const DropCase& c = GetParam();
    groups->updateParked([](std::vector<GroupParkedLetter>& list) {
        list.push_back({"p1", "g1", "bob", Bytes(60, 1), "key", "d", 2, startMS});
    });
    FifoHold held = runOne(ClassicGroupMemberProbe::hold(*mailbox));
    run(ClassicGroupMemberProbe::work(*mailbox));
    // The pass waits behind the test's hold for the parked letter's turn.
    ASSERT_TRUE(ClassicGroupMemberProbe::working(*mailbox));
    ASSERT_EQ(ClassicMailboxProbe::lockWaiting(*mailbox), 1U);

    const std::weak_ptr<ClassicMailbox> weak = mailbox;
    if (c.handedOver) held.release();
    mailbox.reset();
    EXPECT_TRUE(weak.expired());
    // The lock went with the mailbox: the test's hold must not let it go.
    if (!c.handedOver) held.abandon();
    // The task wakes to a mailbox that is gone and ends there: the letter
    // stays parked for the next session.
    settle();
    EXPECT_TRUE(weak.expired());
    ASSERT_EQ(parked().size(), 1U);
    EXPECT_EQ(parked()[0].id, "p1");
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupWorkLife, ::testing::ValuesIn(dropCases),
                         [](const ::testing::TestParamInfo<DropCase>& p) { return std::string(p.param.name); });

class GroupWorkLifeItem : public test::GroupMemberTest {};

// Dropped while the task works on an item, with nobody else at the lock: the
// item in hand is finished, and the task lets the mailbox go before it takes
// the free lock for the next one.
TEST_F(GroupWorkLifeItem, AMailboxDroppedDuringAnItemGoesBeforeTheNextItemOnAFreeLock) {
    groups->updateParked([](std::vector<GroupParkedLetter>& list) {
        list.push_back({"p1", "g1", "bob", Bytes(60, 1), "key", "d", 2, startMS});
        list.push_back({"p2", "g1", "bob", Bytes(60, 2), "key", "d", 2, startMS});
    });
    account->holding = true;
    run(ClassicGroupMemberProbe::work(*mailbox));
    // The first letter's replay waits for the session, holding the lock.
    ASSERT_EQ(account->waiting.size(), 1U);
    ASSERT_TRUE(ClassicMailboxProbe::lockHeld(*mailbox));
    ASSERT_EQ(ClassicMailboxProbe::lockWaiting(*mailbox), 0U);

    const std::weak_ptr<ClassicMailbox> weak = mailbox;
    mailbox.reset();
    EXPECT_FALSE(weak.expired());
    account->release();
    settle();
    // The first letter was settled (its group has no seat: dropped); the
    // second stays parked for the next session.
    EXPECT_TRUE(weak.expired());
    ASSERT_EQ(parked().size(), 1U);
    EXPECT_EQ(parked()[0].id, "p2");
}

}  // namespace
}  // namespace qel
