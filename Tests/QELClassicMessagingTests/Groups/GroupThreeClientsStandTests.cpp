// Three real clients, confirmed contacts of each other, against one stand
// over loopback TLS: a group is made, joined and used by all three; a
// member removed stops receiving and the key moves on without her; roles,
// renaming, the owner's refusals and the deletion reach everyone; a client
// signed out and in again keeps what it held.

#include "GroupStandFixture.h"

#include "QELClassicMessaging/Groups/Documents/GroupCryptoRefusal.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using testing::LetterTap;
using testing::LiveStand;
using testing::notes;
using testing::recordOnceThere;
using testing::refusalOf;
using testing::runToEnd;
using testing::seatOf;
using testing::signInAgain;
using testing::StandMailboxClient;
using testing::texts;
using testing::until;

std::vector<std::string> ids(const ClassicGroupFeed& feed) {
    std::vector<std::string> out;
    for (const ClassicGroupRecord& record : feed.records) {
        if (record.kind != "note") out.push_back(record.id);
    }
    return out;
}

// The epoch secrets a seat holds, by epoch text.
std::map<std::string, std::string> secretsOf(const nlohmann::json& seat) {
    std::map<std::string, std::string> out;
    if (!seat.is_object() || !seat.contains("secrets")) return out;
    for (const auto& [epoch, secret] : seat["secrets"].items()) {
        if (secret.is_string()) out[epoch] = secret.get<std::string>();
    }
    return out;
}

// How opening `letter` with `secret` put under the letter's own epoch fails.
GroupCryptoRefusal::Code openingWith(const Bytes& letter, const std::string& secret) {
    std::uint32_t epoch = 0;
    for (std::size_t i = 19; i < 23; ++i) epoch = (epoch << 8) | letter.at(i);
    GroupEpochSecrets secrets;
    secrets.emplace(epoch, Secret(Hex::decode(secret, 32)));
    try {
        GroupLetter::open(letter, secrets, [](const std::string&) { return std::nullopt; });
    } catch (const GroupCryptoRefusal& refusal) {
        return refusal.code();
    }
    ADD_FAILURE() << "opened without the sender's keys";
    return GroupCryptoRefusal::Code::format;
}

TEST(GroupThreeClientsStandTest, AGroupLivesFromCreationToDeletionAcrossThreeClients) {
    testing::useWordList();
    asio::io_context io;
    LiveStand stand;
    {
        const StandMailboxClient::Adjust bobStore = testing::ownGroupStore();
        StandMailboxClient alice(io, stand, "alice", testing::ownGroupStore());
        StandMailboxClient bob(io, stand, "bob", bobStore);
        StandMailboxClient carol(io, stand, "carol", testing::ownGroupStore());
        testing::befriend(io, alice, bob);
        testing::befriend(io, alice, carol);
        testing::befriend(io, bob, carol);
        const std::vector<StandMailboxClient*> everyone{&alice, &bob, &carol};

        const std::string group = runToEnd(io, alice.mailbox->createGroup("Проект", {"bob", "carol"}));
        for (StandMailboxClient* member : {&bob, &carol}) {
            std::optional<std::string> notice;
            std::vector<ClassicGroupInvitation> waiting;
            ASSERT_TRUE(until(io, [&] {
                if (!notice) notice = runToEnd(io, member->mailbox->takeGroupNotice());
                waiting = runToEnd(io, member->mailbox->groupInvitations());
                return notice.has_value() && !waiting.empty();
            })) << member->login;
            EXPECT_EQ(notice, "Вас пригласили в группу «Проект» (@alice)") << member->login;
            ASSERT_EQ(waiting.size(), 1U);
            EXPECT_EQ(waiting[0].title, "Проект");
            runToEnd(io, member->mailbox->joinGroup(waiting[0]));
        }

        // Each posts in turn; every post reaches the other two before the next.
        std::size_t count = 0;
        for (StandMailboxClient* author : everyone) {
            runToEnd(io, author->mailbox->postToGroup(group, "от " + author->login));
            ++count;
            for (StandMailboxClient* reader : everyone) {
                EXPECT_TRUE(until(io, [&] {
                    return texts(runToEnd(io, reader->mailbox->groupFeedNow(group))).size() == count;
                })) << reader->login << " after the post of " << author->login;
            }
        }
        const ClassicGroupFeed alicesFeed = runToEnd(io, alice.mailbox->groupFeedNow(group));
        EXPECT_EQ(texts(alicesFeed), (std::vector<std::string>{"от alice", "от bob", "от carol"}));
        for (StandMailboxClient* reader : {&bob, &carol}) {
            const ClassicGroupFeed feed = runToEnd(io, reader->mailbox->groupFeedNow(group));
            EXPECT_EQ(ids(feed), ids(alicesFeed)) << reader->login;
            EXPECT_EQ(texts(feed), texts(alicesFeed)) << reader->login;
        }

        // Bob's file of a few MiB downloads whole for carol.
        Bytes data(3 * 1024 * 1024 + 12345);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 11));
        const ClassicGroupFeed afterFile = runToEnd(io, bob.mailbox->sendGroupFile(group, data, "смета.bin", "file"));
        const ClassicGroupRecord sentFile = afterFile.records.back();
        ASSERT_EQ(sentFile.kind, "file");
        EXPECT_EQ(sentFile.status, ClassicGroupRecord::Status::sent);
        const std::optional<ClassicGroupRecord> carolsFile = recordOnceThere(io, carol, group, sentFile.id);
        ASSERT_TRUE(carolsFile);
        EXPECT_EQ(carolsFile->text, "смета.bin");
        EXPECT_EQ(carolsFile->size, static_cast<std::int64_t>(data.size()));
        const Bytes downloaded = runToEnd(io, carol.mailbox->groupFileBytes(group, sentFile.id));
        EXPECT_EQ(WireHash::sha256(downloaded), WireHash::sha256(data));

        // Carol's reaction on alice's post shows as a chip for alice.
        const std::string alicesPost = ids(alicesFeed).front();
        runToEnd(io, carol.mailbox->reactInGroup(group, alicesPost, 0x1F44D));
        EXPECT_TRUE(until(io, [&] {
            const std::optional<ClassicGroupRecord> post = recordOnceThere(io, alice, group, alicesPost);
            return post && !post->chips("alice").empty() && post->chips("alice").front().code == 0x1F44D;
        }));

        // Bob, made an admin, renames the group: title and note everywhere.
        runToEnd(io, alice.mailbox->setGroupRole(group, "bob", true));
        EXPECT_TRUE(until(io, [&] { return seatOf(io, bob, group)["role"] == "admin"; }));
        runToEnd(io, bob.mailbox->renameGroup(group, "Проект 2"));
        for (StandMailboxClient* reader : everyone) {
            EXPECT_TRUE(until(io, [&] {
                const ClassicGroupFeed feed = runToEnd(io, reader->mailbox->groupFeedNow(group));
                const std::vector<std::string> said = notes(feed);
                return feed.title == "Проект 2" &&
                       std::count(said.begin(), said.end(), "@bob переименовал(а) группу: «Проект 2»") == 1;
            })) << reader->login;
        }

        // A client signed out and in again keeps its records and its seat.
        const ClassicGroupFeed bobsBefore = runToEnd(io, bob.mailbox->groupFeedNow(group));
        const nlohmann::json bobsSeat = seatOf(io, bob, group);
        signInAgain(io, bob, bobStore);
        EXPECT_EQ(runToEnd(io, bob.mailbox->groupFeedNow(group)).records, bobsBefore.records);
        EXPECT_EQ(seatOf(io, bob, group), bobsSeat);

        // Bob removes carol: one new epoch, held by alice and bob alone.
        const std::map<std::string, std::string> carolsSecrets = secretsOf(seatOf(io, carol, group));
        ASSERT_FALSE(carolsSecrets.empty());
        runToEnd(io, bob.mailbox->removeFromGroup(group, "carol"));
        EXPECT_TRUE(until(io, [&] {
            return runToEnd(io, carol.mailbox->groupFeedNow(group)).ended ==
                   std::optional<std::string>("Вы больше не участник группы");
        }));
        for (StandMailboxClient* leader : {&alice, &bob}) {
            EXPECT_TRUE(until(io, [&] { return seatOf(io, *leader, group).contains("rekey"); })) << leader->login;
        }
        alice.device.clock->seconds += 10;
        bob.device.clock->seconds += 10;
        EXPECT_TRUE(until(io, [&] {
            for (StandMailboxClient* leader : {&alice, &bob}) runToEnd(io, ClassicGroupLeadProbe::renew(*leader->mailbox));
            const auto a = secretsOf(seatOf(io, alice, group));
            const auto b = secretsOf(seatOf(io, bob, group));
            return a.count("2") == 1 && b.count("2") == 1;
        }));
        const GroupInfoAnswer view = runToEnd(io, ClassicGroupProbe::info(*alice.mailbox, group));
        ASSERT_TRUE(view.info());
        EXPECT_EQ(view.info()->epoch, 2);
        EXPECT_EQ(view.info()->members.count("carol"), 0U);
        const std::string epochTwo = secretsOf(seatOf(io, alice, group)).at("2");
        EXPECT_EQ(secretsOf(seatOf(io, bob, group)).at("2"), epochTwo);
        for (const auto& [epoch, secret] : carolsSecrets) EXPECT_NE(secret, epochTwo) << epoch;
        // Carol's vault holds no secret of the new epoch either.
        for (const auto& [epoch, secret] : secretsOf(seatOf(io, carol, group))) EXPECT_NE(secret, epochTwo) << epoch;

        // Alice's next post reaches bob and not carol, and carol's secrets
        // do not open it.
        LetterTap bobsLetters(io, stand, "bob");
        LetterTap carolsLetters(io, stand, "carol");
        const ClassicGroupFeed posted = runToEnd(io, alice.mailbox->postToGroup(group, "без carol"));
        EXPECT_EQ(posted.records.back().status, ClassicGroupRecord::Status::sent);
        EXPECT_TRUE(until(io, [&] { return texts(runToEnd(io, bob.mailbox->groupFeedNow(group))).back() == "без carol"; }));
        std::vector<Bytes> letters;
        ASSERT_TRUE(until(io, [&] {
            letters = bobsLetters.groupLetters(group, "alice");
            return !letters.empty();
        }));
        EXPECT_TRUE(carolsLetters.groupLetters(group, "alice").empty());
        const std::vector<std::string> carolsTexts = texts(runToEnd(io, carol.mailbox->groupFeedNow(group)));
        EXPECT_EQ(std::count(carolsTexts.begin(), carolsTexts.end(), "без carol"), 0);
        const Bytes& letter = letters.back();
        for (const auto& [epoch, secret] : carolsSecrets) {
            EXPECT_EQ(openingWith(letter, secret), GroupCryptoRefusal::Code::auth) << "epoch " << epoch;
        }
        // The new epoch's secret does open it (it stops only at the sender's keys).
        EXPECT_EQ(openingWith(letter, epochTwo), GroupCryptoRefusal::Code::sender);

        // Bob, a plain member again, cannot remove the owner.
        runToEnd(io, alice.mailbox->setGroupRole(group, "bob", false));
        EXPECT_TRUE(until(io, [&] { return seatOf(io, bob, group)["role"] == "member"; }));
        EXPECT_EQ(refusalOf(io, bob.mailbox->removeFromGroup(group, "alice")),
                  "Это могут только владелец и администраторы группы");

        // The owner cannot leave; she deletes the group and it ends for bob.
        EXPECT_EQ(refusalOf(io, alice.mailbox->leaveGroup(group)),
                  "Владелец не может выйти из группы — её можно только удалить");
        runToEnd(io, alice.mailbox->deleteGroup(group));
        EXPECT_EQ(runToEnd(io, alice.mailbox->groupFeedNow(group)).ended, "Группа удалена");
        EXPECT_TRUE(until(io, [&] {
            return runToEnd(io, bob.mailbox->groupFeedNow(group)).ended == std::optional<std::string>("Группа удалена");
        }));
        EXPECT_TRUE(seatOf(io, bob, group).is_null());

        for (StandMailboxClient* c : everyone) runToEnd(io, c->mailbox->stop());
    }
}

}  // namespace
}  // namespace qel
