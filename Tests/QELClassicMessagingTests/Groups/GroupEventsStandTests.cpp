// Server group events as a member's mailbox takes them from a real stand
// over loopback TLS, the stand pushing forged system letters: each event in
// turn, with the note, notice or seat change it leaves; a repeated event
// adds one note; an epoch from a login outside the roster's leaders is
// refused with the notice; "removed" of the user ends the group, and
// "deleted" of a group without a seat drops its invitation.

#include "GroupStandFixture.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::LiveStand;
using testing::notes;
using testing::runToEnd;
using testing::seatOf;
using testing::StandMailboxClient;
using testing::until;

class ForgedEvents {
public:
    ForgedEvents(asio::io_context& io, const LiveStand& stand) : io_(io), link_(stand.probe(io)) {}
    ~ForgedEvents() { link_.channel->close(); }

    // One system letter {"group","what","who",...} pushed to `login`.
    void push(const std::string& login, std::int64_t seq, nlohmann::json event) {
        const std::string body = event.dump();
        const nlohmann::json line = {{"at", 1'700'000'000}, {"blob", body.size()}, {"e", "letter"},
                                     {"from", ""},          {"kind", "system"},    {"seq", seq}};
        const testing::ProbeAnswer answer = testing::ask(
            io_, link_, "test_letter", {{"login", CanonicalValue(login)}, {"line", CanonicalValue(line.dump())}},
            bytesOf(body));
        ASSERT_TRUE(answer.reply) << answer.refused;
        const StrictJSONValue* sent = answer.reply->fields.find("sent");
        ASSERT_TRUE(sent != nullptr && sent->numberText() != nullptr && *sent->numberText() != "0")
            << "no connection of " << login << " took the letter";
    }

private:
    asio::io_context& io_;
    ClassicLink link_;
};

TEST(GroupEventsStandTest, EachServerEventLeavesWhatItShould) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        StandMailboxClient alice(io, stand, "alice", testing::ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", testing::ownGroupStore());
        testing::befriend(io, alice, bob);
        const std::string group = runToEnd(io, alice.mailbox->createGroup("Проект", {"bob"}));
        std::vector<ClassicGroupInvitation> waiting;
        ASSERT_TRUE(until(io, [&] {
            waiting = runToEnd(io, bob.mailbox->groupInvitations());
            return !waiting.empty();
        }));
        runToEnd(io, bob.mailbox->joinGroup(waiting.front()));
        runToEnd(io, bob.mailbox->takeGroupNotice());
        // Notes go only into a chat file that exists: a first post makes bob's.
        runToEnd(io, alice.mailbox->postToGroup(group, "привет"));
        ASSERT_TRUE(until(io, [&] { return !testing::texts(runToEnd(io, bob.mailbox->groupFeedNow(group))).empty(); }));
        const auto bobsNotes = [&] { return notes(runToEnd(io, bob.mailbox->groupFeedNow(group))); };
        const std::size_t before = bobsNotes().size();

        ForgedEvents forged(io, stand);
        struct Row {
            std::int64_t seq;
            nlohmann::json event;
            std::vector<std::string> newNotes;  // the notes added since the start, in order
        };
        const std::vector<Row> rows = {
            {900'001, {{"what", "joined"}, {"who", "carol"}}, {"@carol теперь в группе"}},
            // The same event again: no second note.
            {900'001, {{"what", "joined"}, {"who", "carol"}}, {"@carol теперь в группе"}},
            {900'002, {{"what", "invited"}, {"who", "dave"}, {"by", "alice"}}, {"@carol теперь в группе"}},
            {900'003, {{"what", "role"}, {"who", "carol"}, {"by", "alice"}, {"role", "admin"}},
             {"@carol теперь в группе"}},
            {900'004, {{"what", "left"}, {"who", "carol"}}, {"@carol теперь в группе", "@carol вышел(а) из группы"}},
            {900'005, {{"what", "declined"}, {"who", "dave"}}, {"@carol теперь в группе", "@carol вышел(а) из группы"}},
            {900'006, {{"what", "shrugged"}, {"who", "alice"}}, {"@carol теперь в группе", "@carol вышел(а) из группы"}},
        };
        for (const Row& row : rows) {
            nlohmann::json event = row.event;
            event["group"] = group;
            forged.push("bob", row.seq, event);
            std::vector<std::string> added;
            EXPECT_TRUE(until(io, [&] {
                const std::vector<std::string> now = bobsNotes();
                added.assign(now.begin() + static_cast<std::ptrdiff_t>(std::min(before, now.size())), now.end());
                return added == row.newNotes;
            })) << event.dump();
            EXPECT_EQ(added, row.newNotes) << event.dump();
        }
        // A plain member marks no renewal and keeps no leaving list.
        nlohmann::json seat = seatOf(io, bob, group);
        EXPECT_FALSE(seat.contains("rekey"));
        EXPECT_FALSE(seat.contains("leaving"));

        // An epoch announced by a login that leads nothing is refused.
        forged.push("bob", 900'010, {{"group", group}, {"what", "epoch"}, {"who", "mallory"}, {"by", "mallory"}, {"epoch", 2}});
        std::optional<std::string> notice;
        EXPECT_TRUE(until(io, [&] {
            notice = runToEnd(io, bob.mailbox->takeGroupNotice());
            return notice.has_value();
        }));
        EXPECT_EQ(notice, "Сервер объявил ключ группы «Проект» от @mallory, которого нет в составе — ключ отклонён");
        EXPECT_FALSE(seatOf(io, bob, group).contains("announced"));
        // The owner's announcement is kept.
        forged.push("bob", 900'011, {{"group", group}, {"what", "epoch"}, {"who", "alice"}, {"by", "alice"}, {"epoch", 2}});
        EXPECT_TRUE(until(io, [&] {
            const nlohmann::json now = seatOf(io, bob, group);
            return now.contains("announced") && now["announced"].contains("2");
        }));
        EXPECT_EQ(runToEnd(io, bob.mailbox->takeGroupNotice()), std::nullopt);

        // "deleted" of a group bob was only invited to drops the invitation.
        const std::string other = runToEnd(io, alice.mailbox->createGroup("Второй", {"bob"}));
        ASSERT_TRUE(until(io, [&] {
            for (const ClassicGroupInvitation& i : runToEnd(io, bob.mailbox->groupInvitations())) {
                if (i.group == other) return true;
            }
            return false;
        }));
        forged.push("bob", 900'020, {{"group", other}, {"what", "deleted"}, {"who", "alice"}, {"by", "alice"}});
        EXPECT_TRUE(until(io, [&] { return runToEnd(io, bob.mailbox->groupInvitations()).empty(); }));

        // "removed" of bob himself ends the group for him.
        forged.push("bob", 900'030, {{"group", group}, {"what", "removed"}, {"who", "bob"}, {"by", "alice"}});
        EXPECT_TRUE(until(io, [&] {
            return runToEnd(io, bob.mailbox->groupFeedNow(group)).ended ==
                   std::optional<std::string>("Вы больше не участник группы");
        }));
        EXPECT_TRUE(seatOf(io, bob, group).is_null());
        EXPECT_EQ(bobsNotes().back(), "Вы больше не участник группы");

        for (auto* c : {&alice, &bob}) runToEnd(io, c->mailbox->stop());
    }
}

}  // namespace
}  // namespace qel
