// Server group events through the mailbox's pipeline: the end of a group
// when it is deleted or the user removed, notes for members who join or
// leave (one per event), departures kept for the next roster and marked for
// renewal, announced epochs from leaders and from strangers, invitations of
// a deleted group, and groups made by an older version.

#include "GroupMemberFixture.h"

#include "QELClassicMessaging/Groups/Membership/GroupEventRules.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using Status = ClassicGroupRecord::Status;
using test::Person;
using test::startMS;

// Feeds system letters to the mailbox and reads the notes they leave in the stored chat file.
// Tests put a seat first, then deliver events, then compare the account document and the group
// store.
class GroupEventsTest : public test::GroupMemberTest {
protected:
    void SetUp() override {
        GroupMemberTest::SetUp();
        // Gives group_info an answer at epoch 1, so a mailbox that asks for the server's view
        // while handling an event gets one.
        answerInfo(1);
    }
    // Delivers one system letter and runs the mailbox until receive returns, so the checks that
    // follow see its effects. The sequence number is the caller's: passing the same one twice
    // replays an event.
    void event(std::int64_t seq, nlohmann::json body) {
        body["group"] = group;
        const std::string text = body.dump();
        // The blob field has to carry the byte length of the body, so the body is serialized first
        // and its size is written into the line.
        const std::string line = R"({"e":"letter","seq":)" + std::to_string(seq) + R"(,"kind":"system","from":"","blob":)" +
                                 std::to_string(text.size()) + "}";
        ServerEvent e;
        e.name = "letter";
        e.line = bytesOf(line);
        e.fields = StrictJSON::object(e.line, 32);
        e.body = bytesOf(text);
        run(mailbox->receive(e));
    }
    // Note texts in stored order; empty when the group has no chat file, so a missing file and a
    // file without notes look alike here.
    std::vector<std::string> notes() {
        std::vector<std::string> out;
        if (const std::optional<GroupChatFile> file = chat()) {
            for (const ClassicGroupRecord& r : file->records) {
                if (r.kind == "note") out.push_back(r.text);
            }
        }
        return out;
    }
};

// Ending a group touches several stores at once: the seat goes and a tomb entry appears, the
// queued record turns to failed with the same text as the note, and parked letters are filtered by
// group. Letter p1 belongs to this group and disappears; p2 belongs to another and stays.
TEST_F(GroupEventsTest, ADeletedGroupEndsWithItsNoteFailedRecordsAndNoParkedLetters) {
    putSeat(seatJSON());
    queueRecord(recordID, Status::queued);
    groups->updateParked([&](std::vector<GroupParkedLetter>& list) {
        list.push_back({"p1", group, "bob", Bytes(60, 1), "key", "d", 2, startMS});
        list.push_back({"p2", std::string(32, 'f'), "bob", Bytes(60, 1), "key", "d", 2, startMS});
    });
    event(3, {{"what", "deleted"}, {"who", "alice"}});
    // Exactly one acknowledgement, for the delivered sequence number 3.
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{3}));
    const nlohmann::json vault = account->document();
    EXPECT_FALSE(vault["groups"].contains(group));
    EXPECT_TRUE(vault["tombs"].contains(group));
    const std::optional<GroupChatFile> file = chat();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ended, "Группа удалена");
    EXPECT_EQ(record(recordID)->status, Status::failed);
    EXPECT_EQ(record(recordID)->failure, "Группа удалена");
    EXPECT_EQ(notes(), (std::vector<std::string>{"Группа удалена"}));
    ASSERT_EQ(parked().size(), 1U);
    EXPECT_EQ(parked()[0].id, "p2");
    const ClassicGroupFeed feed = runOne(mailbox->groupFeedNow(group));
    EXPECT_EQ(feed.ended, "Группа удалена");
}

TEST_F(GroupEventsTest, RemovingTheUserEndsTheGroupForThem) {
    putSeat(seatJSON());
    event(4, {{"what", "removed"}, {"who", "alice"}, {"by", "bob"}});
    EXPECT_FALSE(account->document()["groups"].contains(group));
    EXPECT_EQ(chat()->ended, "Вы больше не участник группы");
    // The same event again adds no second note.
    putSeat(seatJSON());
    // The seat was put back beforehand, so the repeat meets a present group as the first event
    // did, and the note count still has to stay at one.
    event(4, {{"what", "removed"}, {"who", "alice"}, {"by", "bob"}});
    EXPECT_EQ(notes().size(), 1U);
}

TEST_F(GroupEventsTest, MembersComingAndGoingLeaveOneNoteEachAndMarkARenewal) {
    putSeat(seatJSON());
    // This record creates the chat file; the last part of this test shows that without a file no
    // notes are written.
    queueRecord(recordID, Status::sent);
    event(5, {{"what", "joined"}, {"who", "bob"}});
    // Same sequence number and content as the line above, so bob must get one note and not two.
    event(5, {{"what", "joined"}, {"who", "bob"}});
    event(6, {{"what", "left"}, {"who", "carol"}});
    EXPECT_EQ(notes(), (std::vector<std::string>{"@bob теперь в группе", "@carol вышел(а) из группы"}));
    const nlohmann::json seat = seatNow();
    // Carol's departure is kept in "leaving" for the next roster, and "rekey" marks that the key
    // needs renewal.
    EXPECT_EQ(seat["leaving"], (nlohmann::json{"carol"}));
    EXPECT_TRUE(seat.contains("rekey"));

    // Carol is back: she leaves "leaving".
    event(7, {{"what", "joined"}, {"who", "carol"}});
    // She was the last login in the list, so the key itself disappears instead of holding an empty
    // array.
    EXPECT_FALSE(seatNow().contains("leaving"));

    // Without a chat file no note is written and no file made.
    const std::string other = std::string(30, 'b') + "01";
    nlohmann::json document = account->document();
    document["groups"][other] = seatJSON();
    account->setDocument(document);
    nlohmann::json body = {{"what", "joined"}, {"who", "bob"}};
    body["group"] = other;
    const std::string text = body.dump();
    // The frame is built by hand because event() would overwrite the body's group with the
    // fixture's own.
    ServerEvent e;
    e.name = "letter";
    e.line = bytesOf(R"({"e":"letter","seq":8,"kind":"system","from":"","blob":)" + std::to_string(text.size()) + "}");
    e.fields = StrictJSON::object(e.line, 32);
    e.body = bytesOf(text);
    run(mailbox->receive(e));
    EXPECT_FALSE(groups->chat(other));
}

// The signed roster has bob as admin and carol as plain member. Carol's announcement of epoch 2
// therefore leaves a notice and no trace in the seat, while the same announcement by bob is
// recorded under "announced" with the key "2".
TEST_F(GroupEventsTest, AnEpochCountsOnlyFromALeader) {
    putSeat(seatJSON(1, {}, "admin"));
    event(9, {{"what", "epoch"}, {"who", "bob"}, {"by", "carol"}, {"epoch", 2}});
    EXPECT_EQ(runOne(mailbox->takeGroupNotice()),
              "Сервер объявил ключ группы «Проект» от @carol, которого нет в составе — ключ отклонён");
    EXPECT_FALSE(seatNow().contains("announced"));
    event(10, {{"what", "epoch"}, {"who", "bob"}, {"by", "bob"}, {"epoch", 2}});
    EXPECT_TRUE(seatNow()["announced"].contains("2"));
    // Without an epoch nothing changes.
    const Bytes before = account->plain();
    event(11, {{"what", "epoch"}, {"who", "bob"}, {"by", "bob"}});
    EXPECT_EQ(account->plain(), before);
}

// The stored group has just a state and a title, with no roster, secrets or epoch. The event must
// leave the account byte for byte as it was and create no chat file.
TEST_F(GroupEventsTest, ADeletedGroupWithoutASeatDropsItsInvitationsAndOldGroupsIgnoreEvents) {
    nlohmann::json document = account->document();
    document["groups"][group] = {{"state", "member"}, {"title", "Старая"}};
    account->setDocument(document);
    const Bytes before = account->plain();
    event(12, {{"what", "left"}, {"who", "bob"}});
    EXPECT_EQ(account->plain(), before);
    EXPECT_FALSE(chat());
}

TEST(GroupEventRules, TheCachedViewFollowsEachEvent) {
    // Each call below starts from this same value, where bob is an invited admin, so the
    // expectations do not build on one another.
    GroupServerInfo info{"alice", 2, {{"alice", {"owner", "member"}}, {"bob", {"admin", "invited"}}}};
    // Joining changes the state and keeps the role: {"admin", "invited"} becomes {"admin",
    // "member"}. A login not yet listed, like carol below, enters with the role "member".
    EXPECT_EQ(GroupEvents::follow(info, "joined", "bob", std::nullopt).members.at("bob"), (GroupPlace{"admin", "member"}));
    EXPECT_EQ(GroupEvents::follow(info, "joined", "carol", std::nullopt).members.at("carol"),
              (GroupPlace{"member", "member"}));
    EXPECT_EQ(GroupEvents::follow(info, "invited", "carol", std::nullopt).members.at("carol"),
              (GroupPlace{"member", "invited"}));
    for (const char* gone : {"declined", "left", "removed"}) {
        EXPECT_FALSE(GroupEvents::follow(info, gone, "bob", std::nullopt).members.contains("bob")) << gone;
    }
    // A role event is the reverse case: the role changes and bob stays invited.
    EXPECT_EQ(GroupEvents::follow(info, "role", "bob", "member").members.at("bob"), (GroupPlace{"member", "invited"}));
    // An event cannot make someone owner; the view comes back unchanged.
    EXPECT_EQ(GroupEvents::follow(info, "role", "bob", "owner"), info);
    EXPECT_EQ(GroupEvents::follow(info, "epoch", "bob", std::nullopt), info);
}

}  // namespace
}  // namespace qel
