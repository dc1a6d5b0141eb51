// Meta letters received from the group: renames with their one note,
// reactions on records, signed rosters refused with a notice, and a
// leader's answers to roster asks, once per ask and once per ten minutes.

#include "GroupMemberFixture.h"

#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELClassicMessaging/Groups/Membership/GroupRosterTaking.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using Status = ClassicGroupRecord::Status;
using test::Person;

class GroupMetaTest : public test::GroupMemberTest {
protected:
    void SetUp() override {
        GroupMemberTest::SetUp();
        answerInfo(1);
        putSeat(seatJSON(1, {}, "admin"));
    }
    void deliver(std::int64_t seq, const Person& from, const std::string& payload, std::uint8_t id) {
        run(mailbox->receive(groupEvent(seq, from.login, groupLetter(from, payload, 1, Bytes(16, id)))));
    }
    std::vector<ClassicGroupRecord> notes() {
        std::vector<ClassicGroupRecord> out;
        if (const std::optional<GroupChatFile> file = chat()) {
            for (const ClassicGroupRecord& r : file->records) {
                if (r.kind == "note") out.push_back(r);
            }
        }
        return out;
    }
};

TEST_F(GroupMetaTest, ALeadersRenameChangesTheTitleWithOneNote) {
    deliver(1, bob, R"({"k":"meta","title":"  Новое \n  имя  "})", 0x61);
    EXPECT_EQ(seatNow()["title"], "Новое имя");
    EXPECT_EQ(seatNow()["renamed"], true);
    ASSERT_EQ(notes().size(), 1U);
    EXPECT_EQ(notes()[0].text, "@bob переименовал(а) группу: «Новое имя»");
    EXPECT_EQ(notes()[0].id, groupNoteID(group, Hex::encode(Bytes(16, 0x61))));
    EXPECT_EQ(notes()[0].status, Status::note);
    EXPECT_EQ(chat()->title, "Новое имя");

    // The same title again changes nothing.
    const int updates = account->updates;
    deliver(2, bob, R"({"k":"meta","title":"Новое имя"})", 0x62);
    EXPECT_EQ(account->updates, updates);
    EXPECT_EQ(notes().size(), 1U);

    // A repeated rename sets the title without a second note.
    deliver(3, bob, R"({"k":"meta","again":true,"title":"Третье"})", 0x63);
    EXPECT_EQ(seatNow()["title"], "Третье");
    EXPECT_EQ(chat()->title, "Третье");
    EXPECT_EQ(notes().size(), 1U);

    // A member who is not a leader renames nothing.
    deliver(4, carol, R"({"k":"meta","title":"Чужое"})", 0x64);
    EXPECT_EQ(seatNow()["title"], "Третье");
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(GroupMetaTest, ReactionsLandOnTheRecordTheyName) {
    const std::string mine = std::string(31, '0') + "7";
    queueRecord(mine, Status::sent);
    const std::string react = R"("react":{"re":")" + mine + R"(","a":"alice","e":["👍"]})";
    // With a title as well it is a reaction only, and a malformed one.
    deliver(1, bob, R"({"k":"meta","again":true,)" + react + R"(,"q":1,"title":"Чужое"})", 0x71);
    EXPECT_FALSE(chat()->records[0].reactions && !chat()->records[0].reactions->empty());
    EXPECT_EQ(seatNow()["title"], "Проект");

    deliver(2, bob, R"({"k":"meta","again":true,)" + react + R"(,"q":1})", 0x72);
    const ClassicGroupRecord reacted = chat()->records.at(0);
    ASSERT_TRUE(reacted.reactions);
    ASSERT_EQ(reacted.reactions->size(), 1U);
    EXPECT_EQ(reacted.reactions->at(0).author, "bob");
    EXPECT_EQ(reacted.reactions->at(0).e, (std::vector<std::uint32_t>{0x1F44D}));
    EXPECT_EQ(reacted.reactions->at(0).i, Hex::encode(Bytes(16, 0x72)));

    // Naming another author than the record's: nothing changes.
    const std::string wrong = R"("react":{"re":")" + mine + R"(","a":"carol","e":["🔥"]})";
    deliver(3, carol, R"({"k":"meta","again":true,)" + wrong + R"(,"q":1})", 0x73);
    EXPECT_EQ(chat()->records.at(0), reacted);
}

TEST_F(GroupMetaTest, ARefusedRosterLeavesANoticeAndTheVaultAsItWas) {
    const Bytes before = account->plain();
    // Bob, an admin, claims the group as its owner.
    GroupRosterSnapshot snapshot{1, 2,
                                 {{alice.login, {"member", alice.bundle.fingerprint}},
                                  {bob.login, {"owner", bob.bundle.fingerprint}}}};
    deliver(1, bob, R"({"k":"meta","again":true,"roster":)" + snapshot.json().text(GroupJSON::vaultForm) + "}", 0x81);
    const std::optional<std::string> notice = runOne(mailbox->takeGroupNotice());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->rfind("Состав группы «Проект» от @bob отклонён: ", 0), 0U) << *notice;
    EXPECT_EQ(account->plain(), before);
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1}));
}

TEST_F(GroupMetaTest, TheOwnerAnswersARosterAskOncePerAskAndTenMinutes) {
    const std::string ask = R"({"k":"meta","again":true,"ask":{"oseq":1,"seq":0}})";
    deliver(1, carol, ask, 0x91);
    ASSERT_EQ(posts().size(), 1U);
    const GroupJSON answer = GroupJSON::parse(openOwn(*posts()[0].body).payload);
    EXPECT_EQ(*answer["k"]->stringValue(), "meta");
    ASSERT_TRUE(answer["roster"]);
    EXPECT_EQ(GroupRoster::parse(*answer["roster"]), rosterState(1, "admin").roster.snapshot());
    EXPECT_FALSE(answer["answer"]);

    // The same ask again, and another one within ten minutes: no answer.
    deliver(2, carol, ask, 0x91);
    clock->now += 599'999;
    deliver(3, carol, ask, 0x92);
    EXPECT_EQ(posts().size(), 1U);
    clock->now += 1;
    deliver(4, carol, ask, 0x93);
    EXPECT_EQ(posts().size(), 2U);

    // An asker that is not behind gets an answer only for a labelled ask.
    clock->now += 600'000;
    deliver(5, carol, R"({"k":"meta","again":true,"ask":{"oseq":1,"seq":1}})", 0x94);
    EXPECT_EQ(posts().size(), 2U);
    const std::string label(32, 'c');
    deliver(6, carol, R"({"k":"meta","again":true,"ask":{"oseq":1,"seq":1,"label":")" + label + R"("}})", 0x95);
    ASSERT_EQ(posts().size(), 3U);
    EXPECT_EQ(*GroupJSON::parse(openOwn(*posts()[2].body).payload)["answer"]->stringValue(), label);
}

TEST(GroupRosterTakingRule, WithoutASignedSeatNothingIsTaken) {
    const Bytes vault = bytesOf(R"({"groups":{"aa":{"state":"member"}}})");
    const auto [bytes, taken] = GroupRosterTaking::take(vault, "aa", GroupJSON::object(), std::nullopt, "bob",
                                                        std::string(64, 'a'), "alice");
    EXPECT_EQ(bytes, vault);
    EXPECT_FALSE(taken);
    EXPECT_THROW(GroupRosterTaking::take(bytesOf("[]"), "aa", GroupJSON::object(), std::nullopt, "bob", "", "alice"),
                 GroupJSONError);
}

}  // namespace
}  // namespace qel
