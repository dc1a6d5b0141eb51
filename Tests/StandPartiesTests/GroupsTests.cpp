// The stand's groups: creation, the member view, every leader and member
// request with its refusal codes, the system letters each change sends to
// whom, posts fanned out as kept group letters (repeated ids, epochs, full
// boxes), and the test mode's hold on direct letters.

#include "PartiesClient.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qel {
namespace {

using nlohmann::json;
using testing::filled;
using testing::member;
using testing::number;
using testing::PartiesClient;
using testing::StandProcess;

// The string goes in unchecked, so the tests also use this to send unknown and malformed group
// ids.
CanonicalValue::Object in(const std::string& group) { return {{"group", CanonicalValue(group)}}; }
CanonicalValue::Object about(const std::string& group, const std::string& login) {
    return {{"group", CanonicalValue(group)}, {"login", CanonicalValue(login)}};
}
// The id is one byte repeated sixteen times, 32 hex digits in all: posting(g, 1, 1) carries "01"
// sixteen times. Two calls with the same byte therefore make the same post id, which is how the
// tests repeat a post on purpose.
CanonicalValue::Object posting(const std::string& group, std::int64_t epoch, unsigned char id) {
    return {{"group", CanonicalValue(group)}, {"epoch", CanonicalValue(epoch)}, {"id", CanonicalValue(filled(id, 16))}};
}

// A reply without a body parses as JSON null, so looking up "members" in it gives null and the
// comparison fails, rather than the parser throwing on empty text.
json bodyJSON(const Reply& reply) {
    return json::parse(reply.body ? std::string(reply.body->begin(), reply.body->end()) : "null");
}

// The stand lives for the whole suite, so accounts, groups and unread letters outlast the test
// that made them. Each test therefore keeps to logins with its own suffix (_g1, _g2 and so on);
// sharing a login between tests would put old letters in front of the expected ones.
class GroupsTest : public testing::SharedStandTest {
protected:
    // Each call opens a new connection, even for a login that already has one, and the returned
    // pointer owns it. Calling it twice with one login is how a test gets a second connection to
    // the same box.
    std::unique_ptr<PartiesClient> as(const std::string& login) {
        auto c = client();
        c->sessionAs(login);
        return c;
    }
    // Leaves the letters that the creation causes unread: the creator gets one "invited" notice
    // for each invitee, and the caller has to take them before expecting anything else. The id is
    // 16 bytes in hex, hence 32 characters. A refused creation throws out of ask().
    static std::string create(PartiesClient& c, std::vector<std::string> logins) {
        CanonicalValue::Array members;
        for (auto& login : logins) members.emplace_back(std::move(login));
        const Reply reply = c.ask("group_create", {{"members", CanonicalValue(std::move(members))}});
        const std::string id = member(reply.fields, "group");
        EXPECT_EQ(id.size(), 32U);
        return id;
    }
    // The next letter, which must be a system letter; its JSON.
    static json notice(PartiesClient& c) {
        // Takes whatever comes next and skips nothing, so a test has to read each client's letters
        // in the order they were sent. One notice left unread makes a later comparison fail.
        auto event = c.event();
        if (!event) {
            // The ASSERT macros return void and can't be used in a function with a result, so the
            // failure is recorded and an empty value returned, which then fails the caller's
            // comparison as well.
            ADD_FAILURE() << "no letter";
            return {};
        }
        EXPECT_EQ(event->name, "letter");
        EXPECT_EQ(member(event->fields, "kind"), "system");
        EXPECT_EQ(member(event->fields, "from"), "");
        const Bytes body = event->body.value_or(Bytes{});
        return json::parse(std::string(body.begin(), body.end()));
    }
    // Returns the whole event, since a post's body is raw bytes and not JSON. System letters still
    // waiting must be drained with notice() first, or the kind check fails.
    static ServerEvent groupLetter(PartiesClient& c) {
        auto event = c.event();
        if (!event) {
            ADD_FAILURE() << "no letter";
            return {};
        }
        EXPECT_EQ(event->name, "letter");
        EXPECT_EQ(member(event->fields, "kind"), "group");
        return *event;
    }
    // Joins the two halves of the answer: owner and epoch come from the reply's fields, the member
    // list from its JSON body. A missing epoch shows as -1.
    static json view(PartiesClient& c, const std::string& group) {
        const Reply reply = c.ask("group_info", in(group));
        return {{"owner", member(reply.fields, "owner")},
                {"epoch", number(reply.fields, "epoch")},
                {"members", bodyJSON(reply)["members"]}};
    }
    // Rows are compared as whole objects, so a further key in the stand's answer would fail the
    // tests too.
    static json entry(const std::string& login, const std::string& role, const std::string& state) {
        return {{"login", login}, {"role", role}, {"state", state}};
    }
};

TEST_F(GroupsTest, CreatedGroupInvitesJoinsAndShowsItsMembers) {
    auto alice = as("alice_g1");
    auto bob = as("bob_g1");
    auto carol = as("carol_g1");
    auto dave = as("dave_g1");
    // The creator's own login and repeats are left out.
    const std::string g = create(*alice, {"bob_g1", "alice_g1", "carol_g1", "bob_g1"});
    // An empty member list is accepted, and this second group sends alice nothing: any letter from
    // it would turn up among the notices she reads below.
    EXPECT_NE(create(*alice, {}), g);  // a fresh id each time

    // At creation an invitee hears only of its own invitation, while the creator hears of each.
    // Bob's next letter after this one is "joined", not carol's invitation.
    const json invitedBob = {{"group", g}, {"what", "invited"}, {"who", "bob_g1"}, {"by", "alice_g1"}};
    const json invitedCarol = {{"group", g}, {"what", "invited"}, {"who", "carol_g1"}, {"by", "alice_g1"}};
    EXPECT_EQ(notice(*alice), invitedBob);
    EXPECT_EQ(notice(*alice), invitedCarol);
    EXPECT_EQ(notice(*bob), invitedBob);
    EXPECT_EQ(notice(*carol), invitedCarol);

    // A braced list of objects becomes a JSON array, so the order of the rows is checked along
    // with their content.
    const json expected = {{"owner", "alice_g1"},
                           {"epoch", 1},
                           {"members",
                            {entry("alice_g1", "owner", "member"), entry("bob_g1", "member", "invited"),
                             entry("carol_g1", "member", "invited")}}};
    EXPECT_EQ(view(*alice, g), expected);
    EXPECT_EQ(view(*bob, g), expected);  // invitees see it too
    // Three different answers: "forbidden" for a group that exists but is not dave's, "unknown"
    // for a well-formed id without a group, and "invalid_request" for text that is no id at all.
    EXPECT_EQ(dave->refusal("group_info", in(g)), "forbidden");
    EXPECT_EQ(dave->refusal("group_info", in(std::string(32, 'f'))), "unknown");
    EXPECT_EQ(dave->refusal("group_info", in("nothex")), "invalid_request");

    bob->ask("group_join", in(g));
    bob->ask("group_join", in(g));  // once is enough: no second letter
    // Carol is still only invited when bob joins and is not told of it: the next letter she reads
    // after her invitation is her own "declined".
    const json joined = {{"group", g}, {"what", "joined"}, {"who", "bob_g1"}};
    EXPECT_EQ(notice(*alice), joined);
    EXPECT_EQ(notice(*bob), joined);
    carol->ask("group_decline", in(g));
    const json declined = {{"group", g}, {"what", "declined"}, {"who", "carol_g1"}};
    EXPECT_EQ(notice(*alice), declined);
    EXPECT_EQ(notice(*bob), declined);
    EXPECT_EQ(notice(*carol), declined);  // the one it is about
    // Declining ends the invitation, so carol stands where dave does and can't change her mind by
    // joining.
    EXPECT_EQ(carol->refusal("group_info", in(g)), "forbidden");
    EXPECT_EQ(carol->refusal("group_join", in(g)), "forbidden");
    // The row of someone who declined is removed, not kept with another state.
    EXPECT_EQ(view(*bob, g)["members"],
              json({entry("alice_g1", "owner", "member"), entry("bob_g1", "member", "member")}));
}

TEST_F(GroupsTest, CreationRefusals) {
    auto alice = as("alice_g2");
    EXPECT_EQ(alice->refusal("group_create", {{"members", CanonicalValue(CanonicalValue::Array{"nobody_g2"})}}),
              "unknown");
    // A login with capitals and a space gets the same code as an account that does not exist;
    // "invalid_request" is for values of the wrong type, as in the next two cases.
    EXPECT_EQ(alice->refusal("group_create", {{"members", CanonicalValue(CanonicalValue::Array{"Bad Login"})}}),
              "unknown");
    EXPECT_EQ(alice->refusal("group_create", {{"members", CanonicalValue("bob")}}), "invalid_request");
    EXPECT_EQ(alice->refusal("group_create", {{"members", CanonicalValue(CanonicalValue::Array{1})}}),
              "invalid_request");
    // This connection never signed in. The same empty list is accepted from a signed-in client in
    // the test above, so the refusal is for the missing session alone.
    EXPECT_EQ(client()->refusal("group_create", {{"members", CanonicalValue(CanonicalValue::Array{})}}), "auth");
}

// One long story on one group: each step relies on the roles and members left by the step before,
// and each client must read the notices of a step before the next is checked. Moving a step means
// recounting the letters after it.
TEST_F(GroupsTest, LeaderRequestsFollowTheRolesAndTellEveryone) {
    auto alice = as("alice_g3");
    auto bob = as("bob_g3");
    auto carol = as("carol_g3");
    auto dave = as("dave_g3");
    const std::string g = create(*alice, {"bob_g3", "carol_g3"});
    // Bob joins first and so is told of carol's join, while carol, only invited at that moment, is
    // not told of his. Swapping the two would swap the counts below.
    for (auto* c : {bob.get(), carol.get()}) c->ask("group_join", in(g));
    // alice: 2 invited + 2 joined; bob: invited + 2 joined; carol: invited + joined.
    for (int k = 0; k < 4; ++k) notice(*alice);
    for (int k = 0; k < 3; ++k) notice(*bob);
    for (int k = 0; k < 2; ++k) notice(*carol);

    // Only the owner makes administrators, and only of joined members.
    EXPECT_EQ(bob->refusal("group_role", {{"group", CanonicalValue(g)}, {"login", CanonicalValue("carol_g3")},
                                          {"role", CanonicalValue("admin")}}),
              "forbidden");
    // The owner may not give up the role this way, even though both the login and the role word
    // are valid.
    EXPECT_EQ(alice->refusal("group_role", {{"group", CanonicalValue(g)}, {"login", CanonicalValue("alice_g3")},
                                            {"role", CanonicalValue("member")}}),
              "forbidden");
    EXPECT_EQ(alice->refusal("group_role", {{"group", CanonicalValue(g)}, {"login", CanonicalValue("bob_g3")},
                                            {"role", CanonicalValue("king")}}),
              "invalid_request");
    alice->ask("group_role",
               {{"group", CanonicalValue(g)}, {"login", CanonicalValue("bob_g3")}, {"role", CanonicalValue("admin")}});
    const json role = {{"group", g}, {"what", "role"}, {"who", "bob_g3"}, {"by", "alice_g3"}, {"role", "admin"}};
    for (auto* c : {alice.get(), bob.get(), carol.get()}) EXPECT_EQ(notice(*c), role);

    // An admin invites; a plain member does not; unknown logins are refused.
    EXPECT_EQ(carol->refusal("group_invite", about(g, "dave_g3")), "forbidden");
    EXPECT_EQ(bob->refusal("group_invite", about(g, "nobody_g3")), "unknown");
    bob->ask("group_invite", about(g, "dave_g3"));
    // Here "by" names the admin who asked, not the owner. The letter goes to the three joined
    // members and to dave himself.
    const json invited = {{"group", g}, {"what", "invited"}, {"who", "dave_g3"}, {"by", "bob_g3"}};
    for (auto* c : {alice.get(), bob.get(), carol.get(), dave.get()}) EXPECT_EQ(notice(*c), invited);

    // Removal: not oneself, not the owner, an admin only plain members.
    EXPECT_EQ(carol->refusal("group_remove", about(g, "dave_g3")), "forbidden");
    EXPECT_EQ(bob->refusal("group_remove", about(g, "bob_g3")), "forbidden");
    EXPECT_EQ(bob->refusal("group_remove", about(g, "alice_g3")), "forbidden");
    EXPECT_EQ(bob->refusal("group_remove", about(g, "nobody_g3")), "unknown");
    bob->ask("group_remove", about(g, "carol_g3"));
    // Carol is told although she is already out. Dave, still only invited, is not: the next letter
    // he reads after his invitation is the deletion at the end.
    const json removed = {{"group", g}, {"what", "removed"}, {"who", "carol_g3"}, {"by", "bob_g3"}};
    for (auto* c : {alice.get(), bob.get(), carol.get()}) EXPECT_EQ(notice(*c), removed);
    EXPECT_EQ(carol->refusal("group_info", in(g)), "forbidden");

    // The role taken back: bob can no longer remove anyone.
    alice->ask("group_role",
               {{"group", CanonicalValue(g)}, {"login", CanonicalValue("bob_g3")}, {"role", CanonicalValue("member")}});
    const json back = {{"group", g}, {"what", "role"}, {"who", "bob_g3"}, {"by", "alice_g3"}, {"role", "member"}};
    for (auto* c : {alice.get(), bob.get()}) EXPECT_EQ(notice(*c), back);
    EXPECT_EQ(bob->refusal("group_remove", about(g, "alice_g3")), "forbidden");

    // Renaming is the leaders' and carries an empty body.
    EXPECT_EQ(bob->refusal("group_meta", in(g), Bytes{}), "forbidden");
    // A missing body and an empty one are different requests: without the Bytes{} argument no body
    // is sent at all, and that is refused just like a body with content.
    EXPECT_EQ(alice->refusal("group_meta", in(g)), "invalid_request");
    EXPECT_EQ(alice->refusal("group_meta", in(g), Bytes{'x'}), "invalid_request");
    // refusal() gives "accepted" when the request goes through. No system letter comes of it,
    // since the next notice alice and bob read is "left".
    EXPECT_EQ(alice->refusal("group_meta", in(g), Bytes{}), "accepted");
    EXPECT_EQ(alice->refusal("group_meta", in(std::string(32, '0')), Bytes{}), "unknown");

    // Leaving: never the owner.
    EXPECT_EQ(alice->refusal("group_leave", in(g)), "forbidden");
    // For someone outside the group, group_leave answers "unknown" where group_info answered
    // "forbidden" above.
    EXPECT_EQ(carol->refusal("group_leave", in(g)), "unknown");
    bob->ask("group_leave", in(g));
    const json left = {{"group", g}, {"what", "left"}, {"who", "bob_g3"}};
    for (auto* c : {alice.get(), bob.get()}) EXPECT_EQ(notice(*c), left);

    // Deleting: the owner only; invitees are told too.
    EXPECT_EQ(dave->refusal("group_delete", in(g)), "forbidden");
    alice->ask("group_delete", in(g));
    const json deleted = {{"group", g}, {"what", "deleted"}, {"who", "alice_g3"}, {"by", "alice_g3"}};
    for (auto* c : {alice.get(), dave.get()}) EXPECT_EQ(notice(*c), deleted);
    // Once the group is deleted, its former owner gets "unknown" for each of these, including
    // group_leave, which was "forbidden" to her while the group existed.
    for (const char* op : {"group_info", "group_delete", "group_leave", "group_join", "group_decline"}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(alice->refusal(op, in(g)), "unknown");
    }
    EXPECT_EQ(alice->refusal("group_role", {{"group", CanonicalValue(g)}, {"login", CanonicalValue("dave_g3")},
                                            {"role", CanonicalValue("admin")}}),
              "unknown");
}

// A group starts at epoch 1, and an announcement is taken only when it names the current epoch
// plus one. From 1, both 1 and 3 are stale and 2 is taken; after that 2 is stale in its turn.
TEST_F(GroupsTest, EpochsMoveOneAtATimeByLeaders) {
    auto alice = as("alice_g4");
    auto bob = as("bob_g4");
    const std::string g = create(*alice, {"bob_g4"});
    bob->ask("group_join", in(g));
    for (int k = 0; k < 2; ++k) notice(*alice);
    for (int k = 0; k < 2; ++k) notice(*bob);

    const auto epoch = [&](std::int64_t n) { return CanonicalValue::Object{{"group", CanonicalValue(g)}, {"epoch", CanonicalValue(n)}}; };
    // The number is the right one, so bob is refused for his role alone.
    EXPECT_EQ(bob->refusal("group_epoch", epoch(2)), "forbidden");
    EXPECT_EQ(alice->refusal("group_epoch", epoch(1)), "stale");
    EXPECT_EQ(alice->refusal("group_epoch", epoch(3)), "stale");
    alice->ask("group_epoch", epoch(2));
    const json told = {{"group", g}, {"what", "epoch"}, {"who", "alice_g4"}, {"by", "alice_g4"}, {"epoch", 2}};
    for (auto* c : {alice.get(), bob.get()}) EXPECT_EQ(notice(*c), told);
    EXPECT_EQ(alice->refusal("group_epoch", epoch(2)), "stale");  // a competing leader's late announcement
    EXPECT_EQ(view(*bob, g)["epoch"], 2);
}

TEST_F(GroupsTest, PostsReachEveryOtherJoinedMemberOnceAndAreKeptUntilAcknowledged) {
    auto alice = as("alice_g5");
    auto bob = as("bob_g5");
    auto carol = as("carol_g5");
    const std::string g = create(*alice, {"bob_g5", "carol_g5"});
    bob->ask("group_join", in(g));
    // Alice has two invitations and bob's join waiting, bob his invitation and his join, carol
    // only her invitation. They are read here because groupLetter() accepts nothing but a group
    // letter.
    for (int k = 0; k < 3; ++k) notice(*alice);
    for (int k = 0; k < 2; ++k) notice(*bob);
    notice(*carol);

    const Bytes sealed(300, 0x5a);
    alice->ask("group_post", posting(g, 1, 1), sealed);
    alice->ask("group_post", posting(g, 1, 1), sealed);  // seen: ok, not sent again
    bob->ask("group_post", posting(g, 1, 2), Bytes{'b'});
    const ServerEvent first = groupLetter(*bob);
    EXPECT_EQ(member(first.fields, "group"), g);
    EXPECT_EQ(member(first.fields, "from"), "alice_g5");
    EXPECT_EQ(first.body, sealed);
    // Alice's first group letter is bob's, which shows that her own posts were not sent back to
    // her.
    const ServerEvent fromBob = groupLetter(*alice);
    EXPECT_EQ(member(fromBob.fields, "from"), "bob_g5");
    EXPECT_EQ(fromBob.body, Bytes{'b'});

    // carol has not joined: she is sent nothing and may not post.
    EXPECT_EQ(carol->refusal("group_post", posting(g, 1, 3), Bytes{'c'}), "forbidden");
    // Each case is sent with a valid one-byte body, so only the fields can cause the refusal: an
    // epoch ahead of the group's, a group that does not exist, and a missing id.
    const std::pair<CanonicalValue::Object, std::string> refusals[] = {
        {posting(g, 2, 4), "stale"},
        {posting(std::string(32, 'e'), 1, 4), "unknown"},
        {{{"group", CanonicalValue(g)}, {"epoch", CanonicalValue(1)}}, "invalid_request"},
    };
    for (const auto& [fields, code] : refusals) {
        SCOPED_TRACE(code);
        EXPECT_EQ(alice->refusal("group_post", fields, Bytes{'x'}), code);
    }
    EXPECT_EQ(alice->refusal("group_post", posting(g, 1, 5)), "invalid_request");
    // 65537 is one byte more than 64 KiB.
    EXPECT_EQ(alice->refusal("group_post", posting(g, 1, 5), Bytes(65537, 1)), "too_large");

    // Unacknowledged, the letter comes again on the next connection.
    auto bobAgain = as("bob_g5");
    // The first connection read these two notices but never acknowledged them, so they are sent
    // again ahead of the post.
    for (int k = 0; k < 2; ++k) notice(*bobAgain);
    const ServerEvent again = groupLetter(*bobAgain);
    EXPECT_EQ(again.body, sealed);
    // An acknowledgement counts for the login's box and not just for this connection, so the third
    // connection no longer gets this letter.
    bobAgain->ask("ack", {{"seq", CanonicalValue(number(again.fields, "seq"))}});
    alice->ask("group_post", posting(g, 1, 6), Bytes{'n'});
    auto bobThird = as("bob_g5");
    for (int k = 0; k < 2; ++k) notice(*bobThird);
    // This also proves two earlier points: a second copy of the repeated post, or bob's own post
    // kept in his box, would have come before 'n'.
    EXPECT_EQ(groupLetter(*bobThird).body, Bytes{'n'});
}

TEST_F(GroupsTest, HeldDirectLettersFollowOnceReleased) {
    auto alice = as("alice_g6");
    auto bob = as("bob_g6");
    const std::string g = create(*alice, {"bob_g6"});
    bob->ask("group_join", in(g));
    notice(*bob);
    notice(*bob);
    // The hold has to be in place before alice sends, or the direct letter would go out at once.
    // It is set from a connection without a session, as test_hold names the login itself.
    client()->ask("test_hold", {{"login", CanonicalValue("bob_g6")}, {"on", CanonicalValue(true)}});
    alice->ask("send", {{"to", CanonicalValue("bob_g6")}, {"id", CanonicalValue(filled(7, 16))}}, Bytes{'d'});
    alice->ask("group_post", posting(g, 1, 8), Bytes{'g'});
    // The group letter overtakes the held key letter.
    EXPECT_EQ(groupLetter(*bob).body, Bytes{'g'});
    // Releasing the hold sends the waiting letter over the connection bob already has open; he
    // need not connect again.
    client()->ask("test_hold", {{"login", CanonicalValue("bob_g6")}, {"on", CanonicalValue(false)}});
    const std::optional<ServerEvent> direct = bob->event();
    ASSERT_TRUE(direct);
    EXPECT_EQ(member(direct->fields, "kind"), "direct");
    EXPECT_EQ(direct->body, Bytes{'d'});
    // The "on" field is left out.
    EXPECT_EQ(client()->refusal("test_hold", {{"login", CanonicalValue("bob_g6")}}), "invalid_request");
}

// Needs a stand of its own, because the limit of three letters is set when the process starts and
// would get in the way of the other tests.
TEST(GroupsFullBoxTest, APostToAFullBoxIsRefusedWhole) {
    StandProcess stand({"--test-mode", "--mail-queue", "3"});
    asio::io_context io;
    {
        // The clients live in this inner block so that they are closed while io and the stand
        // still exist; settle() afterwards runs the handlers their closing leaves behind.
        PartiesClient alice(io, stand);
        alice.sessionAs("alice_g7");
        PartiesClient bob(io, stand);
        bob.sessionAs("bob_g7");
        CanonicalValue::Array members{"bob_g7"};
        const std::string g =
            member(alice.ask("group_create", {{"members", CanonicalValue(std::move(members))}}).fields, "group");
        bob.ask("group_join", in(g));  // bob holds "invited" and "joined"
        // This fills the third and last place in bob's box: "invited", "joined" and this post.
        alice.ask("group_post", posting(g, 1, 1), Bytes{'1'});
        EXPECT_EQ(alice.refusal("group_post", posting(g, 1, 2), Bytes{'2'}), "full");
        // Refused whole: the id was not taken, so it may be sent once there is room.
        for (std::int64_t seq = 1; seq <= 3; ++seq) {
            // The loop variable only counts the three letters; the number acknowledged is the one
            // each letter carries.
            auto event = bob.event();
            ASSERT_TRUE(event);
            bob.ask("ack", {{"seq", CanonicalValue(number(event->fields, "seq"))}});
        }
        // Had the refused attempt used up the id, this would count as a repeat: answered ok but
        // not sent, and bob would get no letter.
        alice.ask("group_post", posting(g, 1, 2), Bytes{'2'});
        auto event = bob.event();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->body, Bytes{'2'});
    }
    testing::settle(io);
}

}  // namespace
}  // namespace qel
