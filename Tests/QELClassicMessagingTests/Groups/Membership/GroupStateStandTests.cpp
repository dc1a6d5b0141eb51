// The group state steps against a real stand over TLS: requests with their
// refusal codes, the server's view of a group as both sides read it, a
// member's place, and a sender's keys learnt and verified from the server.

#include "../../StandMailboxClient.h"
#include "GroupProbe.h"

#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::LiveStand;
using testing::runToEnd;
using testing::StandMailboxClient;

// Runs the same operations as the substitute tests against a live server. Alice creates a group
// with bob invited, and carol stays outside, so that each kind of reader is present.
TEST(GroupStateStandTest, BothSidesReadTheSameViewAndLearnEachOthersKeys) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        StandMailboxClient alice(io, stand, "alice");
        StandMailboxClient bob(io, stand, "bob");
        StandMailboxClient carol(io, stand, "carol");

        CanonicalValue::Array members{"bob"};
        const Reply created = runToEnd(
            io, ClassicGroupProbe::ask(*alice.mailbox, "group_create", {{"members", CanonicalValue(members)}}));
        const StrictJSONValue* id = created.fields.find("group");
        // Checked before the id is read through the pointer, since both the lookup and the string
        // access can give null.
        ASSERT_TRUE(id != nullptr && id->stringValue() != nullptr);
        const std::string group = *id->stringValue();

        const GroupInfoAnswer seen = runToEnd(io, ClassicGroupProbe::info(*alice.mailbox, group));
        ASSERT_TRUE(seen.info());
        // The creator is at once an owner who has joined, while bob is only invited; a new group
        // starts at epoch 1.
        const GroupServerInfo expected{"alice", 1,
                                       {{"alice", GroupPlace{"owner", "member"}}, {"bob", GroupPlace{"member", "invited"}}}};
        EXPECT_EQ(*seen.info(), expected);
        // An invitee who has not joined yet already gets the full view, equal to the owner's.
        EXPECT_EQ(runToEnd(io, ClassicGroupProbe::info(*bob.mailbox, group)), seen);
        EXPECT_EQ(runToEnd(io, ClassicGroupProbe::place(*bob.mailbox, group, "alice")), (GroupPlace{"owner", "member"}));

        const GroupInfoAnswer outsider = runToEnd(io, ClassicGroupProbe::info(*carol.mailbox, group));
        ASSERT_TRUE(outsider.refused());
        EXPECT_EQ(outsider.refused()->code, "forbidden");
        // A refusal gives an empty place, not an error, so the caller reads it as alice having no
        // place there.
        EXPECT_EQ(runToEnd(io, ClassicGroupProbe::place(*carol.mailbox, group, "alice")), GroupPlace{});

        // A refusal keeps its code for the caller.
        try {
            runToEnd(io, ClassicGroupProbe::ask(*bob.mailbox, "group_epoch",
                                                {{"group", CanonicalValue(group)}, {"epoch", CanonicalValue(2)}}));
            ADD_FAILURE() << "an invitee moved the epoch";
        } catch (const GroupServerRefused& refusal) {
            EXPECT_EQ(refusal.code(), "forbidden");
        }

        const GroupServerKeys keys = runToEnd(io, ClassicGroupProbe::keys(*alice.mailbox, "bob"));
        ASSERT_EQ(keys.kind, GroupServerKeys::Kind::keys);
        EXPECT_EQ(keys.keys->login, "bob");
        EXPECT_EQ(keys.keys->spki.size(), 91U);
        // An unregistered login is reported as unknown, which differs from an answer to wait for.
        EXPECT_EQ(runToEnd(io, ClassicGroupProbe::keys(*alice.mailbox, "nobody")).kind, GroupServerKeys::Kind::unknown);

        // Each mailbox is stopped and run to its end while its client is still alive.
        for (auto* c : {&alice, &bob, &carol}) runToEnd(io, c->mailbox->stop());
    }
}

}  // namespace
}  // namespace qel
