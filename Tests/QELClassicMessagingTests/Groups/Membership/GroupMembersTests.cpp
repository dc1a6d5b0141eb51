// The member's operations over substitutes: the list with its order, titles,
// previews and ended texts; an opened group and its unread count; joining
// and declining invitations with the server's answers; posting a text.

#include "GroupMemberFixture.h"

#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The roster of the group at a version: `owner` owns it under the
    // fingerprint given (bob's unless told), carol leads, alice is in it.
    GroupRosterSnapshot roster(std::int64_t oseq = 1, std::int64_t seq = 1, std::string owner = "",
                               std::string ownerFP = "") const {
        if (owner.empty()) owner = bob.login;
        if (ownerFP.empty()) ownerFP = bob.bundle.fingerprint;
        return GroupRosterSnapshot{oseq, seq,
                                   {{owner, {"owner", ownerFP}},
                                    {carol.login, {"admin", carol.bundle.fingerprint}},
                                    {alice.login, {"member", alice.bundle.fingerprint}}}};
    }
    // An invitation to the group from `by`, a leader of the roster bob owns
    // (or `owner`, under the fingerprint given).
    void invite(const Person& by, std::string owner = "", std::string ownerFP = "") {
        const GroupRosterSnapshot snapshot = roster(1, 1, std::move(owner), std::move(ownerFP));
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
    // An invitation item as the vault keeps it: from carol, under bob's
    // roster at the version given, with its own title and epoch secret.
    nlohmann::json invitationItem(std::int64_t oseq, std::int64_t seq, const std::string& title,
                                  const std::string& secret) const {
        return {{"group", group},
                {"owner", {bob.login, bob.bundle.fingerprint}},
                {"by", carol.login},
                {"title", title},
                {"epoch", 1},
                {"secret", secret},
                {"roster", nlohmann::json::parse(roster(oseq, seq).json().text(GroupJSON::vaultForm))}};
    }
    // The group invitation the screen hands on for a seat of the group.
    ClassicGroupInvitation forSeat() const {
        ClassicGroupInvitation invitation;
        invitation.group = group;
        return invitation;
    }
};

constexpr const char* busyText = "Закончите звонок или общий холст, затем повторите";
constexpr const char* offlineText = "Нет связи с сервером — повторите, когда появится";
constexpr const char* failedText = "Не удалось выполнить запрос — повторите позже";
constexpr const char* noInvitationText = "Нет такого приглашения";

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

// Carol's invitations to the group under two rosters whose owners share a
// fingerprint but not a login: the fingerprint shown cannot tell them
// apart, so neither is joined and nothing changes. An invitation told
// apart by its inviter is still joined.
TEST_F(GroupMembersTest, JoiningInvitationsThatCannotBeToldApartIsRefused) {
    invite(carol);
    invite(carol, "dave", bob.bundle.fingerprint);
    const std::vector<ClassicGroupInvitation> waiting = pending();
    ASSERT_EQ(waiting.size(), 2U);
    for (const ClassicGroupInvitation& invitation : waiting) {
        SCOPED_TRACE(invitation.owner);
        EXPECT_EQ(invitation.by, carol.login);
        EXPECT_EQ(invitation.ownerFP, bob.bundle.fingerprint);
        EXPECT_EQ(refusal(mailbox->joinGroup(invitation)),
                  "Приглашений в эту группу несколько — сверьте отпечатки и выберите одно");
    }
    EXPECT_EQ(channel->count("group_join"), 0U);
    EXPECT_EQ(pending(), waiting);
    EXPECT_FALSE(seatNow().is_object());
    EXPECT_FALSE(chat());

    invite(bob);
    const std::vector<ClassicGroupInvitation> now = pending();
    const auto fromBob = std::find_if(now.begin(), now.end(), [this](auto& i) { return i.by == bob.login; });
    ASSERT_NE(fromBob, now.end());
    run(mailbox->joinGroup(*fromBob));
    EXPECT_EQ(channel->count("group_join"), 1U);
    EXPECT_EQ(seatNow()["state"], "member");
    EXPECT_EQ(seatNow()["by"], bob.login);
}

// One inviter's invitations under one owner, kept under keys of other
// forms (as two copies of the app may leave them): the join takes the
// newest roster version, the owner's sequence before the sequence, and of
// equal versions the first in key order.
TEST_F(GroupMembersTest, JoiningTakesTheInvitationWithTheNewestRoster) {
    struct Version {
        std::int64_t oseq;
        std::int64_t seq;
    };
    const struct Case {
        const char* name;
        std::vector<Version> kept;  // in key order
        std::size_t chosen;
    } cases[] = {
        {"a later owner sequence", {{1, 1}, {2, 1}}, 1},
        {"an earlier owner sequence", {{2, 1}, {1, 1}}, 0},
        {"the owner sequence over a later sequence", {{2, 1}, {1, 5}}, 0},
        {"a later owner sequence over an earlier sequence", {{1, 5}, {2, 1}}, 1},
        {"a later sequence", {{1, 1}, {1, 2}}, 1},
        {"an earlier sequence", {{1, 2}, {1, 1}}, 0},
        {"equal versions: the first", {{1, 3}, {1, 3}}, 0},
        {"the newest of three in the middle", {{1, 1}, {3, 1}, {2, 9}}, 1},
        {"the first of two newest", {{1, 1}, {2, 2}, {2, 2}}, 1},
    };
    const std::string secrets = "abcd";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json document = account->document();
        if (document.contains("groups")) document["groups"].erase(group);
        document["invites"] = nlohmann::json::object();
        for (std::size_t i = 0; i < c.kept.size(); ++i) {
            document["invites"]["kept-" + std::to_string(i)] =
                invitationItem(c.kept[i].oseq, c.kept[i].seq, "Проект " + std::to_string(i),
                               std::string(64, secrets[i]));
        }
        account->setDocument(document);
        const std::vector<ClassicGroupInvitation> waiting = pending();
        ASSERT_EQ(waiting.size(), c.kept.size());
        run(mailbox->joinGroup(waiting.back()));
        const nlohmann::json seat = seatNow();
        EXPECT_EQ(seat["title"], "Проект " + std::to_string(c.chosen));
        EXPECT_EQ(seat["secrets"]["1"], std::string(64, secrets[c.chosen]));
        EXPECT_TRUE(pending().empty());
    }
}

// While a call stands in any phase short of its end (placed, ringing out,
// ringing in), joining and declining are refused at once, before the
// mailbox's lock: the refusal comes while another operation holds it, and
// nothing is asked or changed. An ended call still on the screen is no
// call: the join waits its turn at the lock and then goes through.
TEST_F(GroupMembersTest, JoiningAndDecliningDuringACallAreRefusedWithoutTheLock) {
    invite(bob);
    const ClassicGroupInvitation invitation = pending().at(0);
    run(ClassicMailboxProbe::enter(*mailbox));
    for (const ClassicVoicePhase phase :
         {ClassicVoicePhase::connecting, ClassicVoicePhase::calling, ClassicVoicePhase::incoming}) {
        SCOPED_TRACE(static_cast<int>(phase));
        ClassicMailboxProbe::placeCall(*mailbox, carol.login, phase);
        EXPECT_EQ(refusal(mailbox->joinGroup(invitation)), busyText);
        EXPECT_EQ(refusal(mailbox->declineGroup(invitation)), busyText);
        EXPECT_EQ(ClassicMailboxProbe::lockWaiting(*mailbox), 0U);
    }
    EXPECT_EQ(channel->count("group_join"), 0U);
    EXPECT_EQ(channel->count("group_decline"), 0U);
    EXPECT_EQ(pending().size(), 1U);

    ClassicMailboxProbe::placeCall(*mailbox, carol.login, ClassicVoicePhase::ended);
    struct Outcome {
        bool done = false;
        std::exception_ptr failure;
    };
    const auto outcome = std::make_shared<Outcome>();
    asio::co_spawn(io, mailbox->joinGroup(invitation), [outcome](std::exception_ptr e) {
        outcome->done = true;
        outcome->failure = e;
    });
    settle();
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(ClassicMailboxProbe::lockWaiting(*mailbox), 1U);
    run(ClassicMailboxProbe::leave(*mailbox));
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->failure);
    EXPECT_EQ(channel->count("group_join"), 1U);
    EXPECT_EQ(seatNow()["state"], "member");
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

// A seat an older version left in state "invited" is declined at the
// server and then dropped, with no tomb; the server's answers count as for
// any decline, and a failed one keeps the seat. Any other seat holds no
// invitation to decline, and nothing is asked.
TEST_F(GroupMembersTest, DecliningAnOlderVersionsInvitedSeat) {
    const nlohmann::json oldInvited = {{"state", "invited"}, {"title", "Старая"}};
    nlohmann::json signedInvited = seatJSON();
    signedInvited["state"] = "invited";
    const struct Case {
        const char* name;
        nlohmann::json seat;
        std::optional<std::string> code;  // the server's refusal
        std::string refused;              // the refusal's text, or empty
        bool asked;
        bool dropped;
    } cases[] = {
        {"declined", oldInvited, std::nullopt, "", true, true},
        {"unknown at the server", oldInvited, "unknown", "", true, true},
        {"forbidden at the server", oldInvited, "forbidden", "", true, true},
        {"no connection", oldInvited, "network", offlineText, true, false},
        {"busy", oldInvited, "busy", offlineText, true, false},
        {"another refusal", oldInvited, "limit", failedText, true, false},
        {"an older version's member seat", {{"state", "member"}, {"title", "Старая"}}, std::nullopt,
         noInvitationText, false, false},
        {"a signed invited seat", signedInvited, std::nullopt, noInvitationText, false, false},
        {"a signed member seat", seatJSON(), std::nullopt, noInvitationText, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putSeat(c.seat);
        if (c.code) {
            const std::string code = *c.code;
            channel->handlers["group_decline"] = [code](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
                throw refused(code);
            };
        } else {
            channel->handlers.erase("group_decline");
        }
        const std::size_t before = channel->seen.size();
        EXPECT_EQ(refusal(mailbox->declineGroup(forSeat())), c.refused);
        std::vector<test::SeenRequest> declines;
        for (std::size_t i = before; i < channel->seen.size(); ++i) {
            if (channel->seen[i].op == "group_decline") declines.push_back(channel->seen[i]);
        }
        EXPECT_EQ(declines.size(), c.asked ? 1U : 0U);
        if (c.asked && declines.size() == 1U) {
            EXPECT_EQ(*declines[0].fields.at("group").stringValue(), group);
            EXPECT_FALSE(declines[0].body);
        }
        const nlohmann::json document = account->document();
        EXPECT_EQ(seatNow().is_object(), !c.dropped);
        if (!c.dropped) {
            EXPECT_EQ(seatNow(), c.seat);
        }
        EXPECT_FALSE(document.contains("tombs") && document["tombs"].contains(group));
    }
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
