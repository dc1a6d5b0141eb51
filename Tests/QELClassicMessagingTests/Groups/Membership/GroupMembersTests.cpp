// The member's operations over substitutes: the list with its order, titles,
// previews and ended texts; an opened group and its unread count; joining
// and declining invitations with the server's answers; posting a text.

#include "GroupMemberFixture.h"

#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using Status = ClassicGroupRecord::Status;
using test::Person;
using test::refused;
using test::startMS;

class GroupMembersTest : public test::GroupMemberTest {
protected:
    void SetUp() override {
        GroupMemberTest::SetUp();
        answerInfo(1);
    }
    std::string refusal(asio::awaitable<void> work) {
        try {
            run(std::move(work));
        } catch (const ClassicGroupRefusal& error) {
            return error.message();
        }
        return "";
    }
    asio::awaitable<void> posting(std::string id, std::string text) {
        co_await mailbox->postToGroup(std::move(id), std::move(text));
    }
    // An invitation to the group from `by`, a leader of the roster bob owns.
    void invite(const Person& by) {
        GroupRosterSnapshot snapshot{1, 1,
                                     {{bob.login, {"owner", bob.bundle.fingerprint}},
                                      {carol.login, {"admin", carol.bundle.fingerprint}},
                                      {alice.login, {"member", alice.bundle.fingerprint}}}};
        nlohmann::json payload = {{"k", "group-invite"},
                                  {"group", group},
                                  {"epoch", 1},
                                  {"secret", secretHex(1)},
                                  {"title", "Проект"},
                                  {"features", {"group-roster-1"}},
                                  {"roster", nlohmann::json::parse(snapshot.json().text(GroupJSON::vaultForm))}};
        ASSERT_TRUE(runOne(ClassicGroupMemberProbe::secret(*mailbox, bytesOf(payload.dump()), by.login,
                                                           by.bundle.fingerprint)));
    }
    std::vector<ClassicGroupInvitation> pending() { return runOne(mailbox->groupInvitations()); }
};

TEST_F(GroupMembersTest, TheListOrdersGroupsByTheirNewestRecordThenTitle) {
    const std::string seatOnly = std::string(30, 'b') + "01";
    const std::string fileOnly = std::string(30, 'c') + "01";
    const std::string older = std::string(30, 'd') + "01";
    const std::string oldSeat = std::string(30, 'e') + "01";
    nlohmann::json document = account->document();
    document["groups"][group] = seatJSON();
    document["groups"][seatOnly] = seatJSON();
    document["groups"][seatOnly]["title"] = "Альфа";
    document["groups"][older] = seatJSON();
    document["groups"][older]["title"] = "Бета";
    document["groups"][oldSeat] = {{"state", "member"}, {"title", "Старая"}};
    account->setDocument(document);
    groups->update(group, "x", [&](GroupChatFile& file) {
        file.add(ClassicGroupRecord("01", "bob", false, "text", "привет", std::nullopt, 500, Status::received));
        file.unread = 2;
    });
    groups->update(older, "x", [&](GroupChatFile& file) {
        file.add(ClassicGroupRecord("02", alice.login, true, "text", "моё", std::nullopt, 500, Status::sent));
    });
    groups->update(fileOnly, "Ушедшая", [&](GroupChatFile& file) {
        file.add(ClassicGroupRecord("03", "", false, "unsupported", "", std::nullopt, 900, Status::received));
        file.ended = "Группа удалена";
    });

    const std::vector<ClassicGroupSummary> rows = runOne(mailbox->groupList());
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0].id, fileOnly);
    EXPECT_EQ(rows[0].title, "Ушедшая");
    EXPECT_EQ(rows[0].ended, "Группа удалена");
    EXPECT_EQ(rows[0].last, "Сообщение не поддерживается этой версией");
    // Equal times: by title.
    EXPECT_EQ(rows[1].id, older);
    EXPECT_EQ(rows[1].last, "моё");
    EXPECT_EQ(rows[2].id, group);
    EXPECT_EQ(rows[2].title, "Проект");
    EXPECT_EQ(rows[2].last, "@bob: привет");
    EXPECT_EQ(rows[2].at, 500);
    EXPECT_EQ(rows[2].unread, 2);
    EXPECT_EQ(rows[2].members, 3);
    EXPECT_EQ(rows[2].ended, std::nullopt);
    // Without records: last, by title.
    EXPECT_EQ(rows[3].id, seatOnly);
    EXPECT_EQ(rows[3].last, std::nullopt);
    EXPECT_EQ(rows[3].at, std::nullopt);
    EXPECT_EQ(rows[3].unread, 0);
    EXPECT_EQ(rows[4].id, oldSeat);
    EXPECT_EQ(rows[4].ended, "Группа создана старой версией QEL. Попросите владельца создать её заново");
    EXPECT_EQ(rows[4].members, std::nullopt);
}

// Groups without records all have time 0 and go by title, which other
// people chose: an "é" typed as one letter and one typed as "e" with a
// combining accent are the same letter in text order, after "f".
TEST_F(GroupMembersTest, EqualTimesGoByTitleInTextOrderWhateverTheFormOfALetter) {
    const struct {
        std::string id;
        std::string title;
    } groupsByTitle[] = {
        {std::string(30, 'b') + "01", "e\xCC\x81" "b"},  // "éb", decomposed
        {std::string(30, 'c') + "01", "\xC3\xA9" "a"},  // "éa", composed
        {std::string(30, 'd') + "01", "f"},
        {std::string(30, 'e') + "01", "\xC3\xA9" "c"},  // "éc", composed
        {std::string(30, 'f') + "01", "e\xCC\x81" "a"},  // "éa", decomposed: after the composed one
    };
    nlohmann::json document = account->document();
    for (const auto& g : groupsByTitle) {
        document["groups"][g.id] = seatJSON();
        document["groups"][g.id]["title"] = g.title;
    }
    account->setDocument(document);
    const std::vector<ClassicGroupSummary> rows = runOne(mailbox->groupList());
    std::vector<std::string> titles;
    for (const ClassicGroupSummary& row : rows) titles.push_back(row.title);
    const std::vector<std::string> expected = {"f", "\xC3\xA9" "a", "e\xCC\x81" "a", "e\xCC\x81" "b",
                                               "\xC3\xA9" "c"};
    // Each title as its author wrote it; the two equal ones in the order
    // of their groups.
    EXPECT_EQ(titles, expected);
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[1].id, groupsByTitle[1].id);
    EXPECT_EQ(rows[2].id, groupsByTitle[4].id);
}

TEST_F(GroupMembersTest, OpeningAGroupClearsItsUnreadCountAndCreatesNoFile) {
    putSeat(seatJSON());
    groups->update(group, "Проект", [&](GroupChatFile& file) {
        file.add(ClassicGroupRecord("01", "bob", false, "text", "привет", std::nullopt, 500, Status::received));
        file.unread = 3;
    });
    const ClassicGroupFeed feed = runOne(mailbox->groupFeed(group));
    EXPECT_EQ(feed.title, "Проект");
    EXPECT_EQ(feed.records.size(), 1U);
    EXPECT_EQ(feed.blocked, std::nullopt);
    EXPECT_EQ(chat()->unread, 0);

    const std::string other = std::string(30, 'b') + "01";
    const ClassicGroupFeed empty = runOne(mailbox->groupFeed(other));
    EXPECT_TRUE(empty.records.empty());
    EXPECT_EQ(empty.blocked, "Вы не участник этой группы");
    EXPECT_EQ(empty.ended, "Вы не участник этой группы");
    EXPECT_FALSE(groups->chat(other));
}

TEST_F(GroupMembersTest, JoiningMakesTheSeatAndDropsTheInvitations) {
    // A file left from an earlier membership that ended.
    groups->update(group, "Старое", [](GroupChatFile& file) { file.ended = "Вы больше не участник группы"; });
    invite(bob);
    const std::vector<ClassicGroupInvitation> waiting = pending();
    ASSERT_EQ(waiting.size(), 1U);
    run(mailbox->joinGroup(waiting[0]));
    EXPECT_EQ(channel->count("group_join"), 1U);
    EXPECT_TRUE(pending().empty());
    const nlohmann::json seat = seatNow();
    EXPECT_EQ(seat["state"], "member");
    EXPECT_EQ(seat["secrets"]["1"], secretHex(1));
    ASSERT_TRUE(chat());
    EXPECT_EQ(chat()->title, "Проект");
    EXPECT_EQ(chat()->ended, std::nullopt);
    const std::vector<ClassicGroupSummary> rows = runOne(mailbox->groupList());
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].ended, std::nullopt);

    // Joining again: there is no such invitation any more.
    EXPECT_EQ(refusal(mailbox->joinGroup(waiting[0])), "Нет такого приглашения");
}

TEST_F(GroupMembersTest, AJoinTheServerNoLongerKnowsDropsTheInvitations) {
    invite(bob);
    const ClassicGroupInvitation invitation = pending().at(0);
    channel->handlers["group_join"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("busy");
    };
    EXPECT_EQ(refusal(mailbox->joinGroup(invitation)), "Нет связи с сервером — повторите, когда появится");
    EXPECT_EQ(pending().size(), 1U);
    channel->handlers["group_join"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("limit");
    };
    EXPECT_EQ(refusal(mailbox->joinGroup(invitation)), "Не удалось выполнить запрос — повторите позже");
    channel->handlers["group_join"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("forbidden");
    };
    EXPECT_EQ(refusal(mailbox->joinGroup(invitation)), "Приглашение больше не действует");
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(seatNow().is_object());

    // During a shared canvas nothing is asked.
    ClassicMailboxProbe::openCanvas(*mailbox);
    const std::size_t asked = channel->count("group_join");
    EXPECT_EQ(refusal(mailbox->joinGroup(invitation)), "Закончите звонок или общий холст, затем повторите");
    EXPECT_EQ(channel->count("group_join"), asked);
}

TEST_F(GroupMembersTest, DecliningTellsTheServerOnlyForTheLastInvitation) {
    invite(bob);
    invite(carol);
    std::vector<ClassicGroupInvitation> waiting = pending();
    ASSERT_EQ(waiting.size(), 2U);
    const auto fromCarol = std::find_if(waiting.begin(), waiting.end(), [](auto& i) { return i.by == "carol"; });
    ASSERT_NE(fromCarol, waiting.end());
    run(mailbox->declineGroup(*fromCarol));
    EXPECT_EQ(channel->count("group_decline"), 0U);
    waiting = pending();
    ASSERT_EQ(waiting.size(), 1U);
    EXPECT_EQ(waiting[0].by, "bob");

    channel->handlers["group_decline"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("network");
    };
    EXPECT_EQ(refusal(mailbox->declineGroup(waiting[0])), "Нет связи с сервером — повторите, когда появится");
    EXPECT_EQ(pending().size(), 1U);
    channel->handlers["group_decline"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("unknown");
    };
    run(mailbox->declineGroup(waiting[0]));
    EXPECT_EQ(channel->count("group_decline"), 2U);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(refusal(mailbox->declineGroup(waiting[0])), "Нет такого приглашения");
}

TEST_F(GroupMembersTest, PostingChecksTheTextFirstAndSendsTheRecord) {
    putSeat(seatJSON());
    std::string long4001;
    for (int i = 0; i < 4001; ++i) long4001 += "я";
    EXPECT_EQ(refusal(posting(group, long4001)), "Сообщение длиннее 4000 знаков");
    EXPECT_EQ(refusal(posting(group, " \n ")), "Пустое сообщение");
    EXPECT_EQ(refusal(posting("not-a-group", "x")), "Вы не участник этой группы");
    EXPECT_FALSE(chat());

    const ClassicGroupFeed feed = runOne(mailbox->postToGroup(group, "  привет  "));
    ASSERT_EQ(feed.records.size(), 1U);
    EXPECT_EQ(feed.records[0].text, "  привет  ");
    EXPECT_EQ(feed.records[0].status, Status::sent);
    EXPECT_TRUE(feed.records[0].outgoing);
    EXPECT_EQ(feed.records[0].at, clock->now);
    EXPECT_EQ(posts().size(), 1U);

    // A seat without the current key: refused before anything is stored.
    putSeat(seatJSON(2, {{1, secretHex(1)}}));
    EXPECT_EQ(refusal(posting(group, "ещё")), "Ключ текущей эпохи группы ещё не получен — повторите позже");
    EXPECT_EQ(chat()->records.size(), 1U);
}

TEST_F(GroupMembersTest, TheSharedRulesGiveTitlesEndsAndLines) {
    const GroupJSON seat = GroupJSON::parse(R"({"state":"member","features":["group-roster-1"],"title":""})");
    GroupChatFile file("Из файла", std::nullopt, {});
    EXPECT_EQ(ClassicMailbox::groupTitle(&seat, &file), "Из файла");
    EXPECT_EQ(ClassicMailbox::groupTitle(&seat, nullptr), "Группа");
    EXPECT_EQ(ClassicMailbox::groupEnded(&seat, &file), std::nullopt);
    const GroupJSON left = GroupJSON::parse(R"({"state":"left"})");
    EXPECT_EQ(ClassicMailbox::groupEnded(&left, nullptr), "Вы не участник этой группы");
    file.ended = "Вы больше не участник группы";
    EXPECT_EQ(ClassicMailbox::groupEnded(nullptr, &file), "Вы больше не участник группы");
    const GroupJSON invitedOld = GroupJSON::parse(R"({"state":"invited"})");
    EXPECT_EQ(ClassicMailbox::groupEnded(&invitedOld, nullptr),
              "Группа создана старой версией QEL. Попросите владельца создать её заново");

    EXPECT_EQ(ClassicMailbox::groupLine(ClassicGroupRecord("1", "", false, "text", "t", std::nullopt, 0,
                                                           Status::received)),
              "t");
    EXPECT_EQ(ClassicMailbox::groupLine(ClassicGroupRecord("1", "bob", false, "note", "@bob теперь в группе",
                                                           std::nullopt, 0, Status::note)),
              "@bob теперь в группе");
}

}  // namespace
}  // namespace qel
