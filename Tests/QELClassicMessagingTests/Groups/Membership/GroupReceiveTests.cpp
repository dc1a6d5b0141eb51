// Receiving group letters through the mailbox's pipeline: each step with
// its acknowledgement, records shown once, letters of a newer epoch parked
// until their key arrives and then shown by the group work, a full parking
// list, key offers a letter proves right, and seats that are not a member's.

#include "GroupMemberFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace qel {
namespace {

using Status = ClassicGroupRecord::Status;
using test::Person;
using test::refused;
using test::startMS;

class GroupReceiveTest : public test::GroupMemberTest {
protected:
    void SetUp() override {
        GroupMemberTest::SetUp();
        answerInfo(1);
    }
    // Delivers a server event; true when the pipeline settled it.
    bool deliver(const ServerEvent& event) {
        try {
            run(mailbox->receive(event));
        } catch (const GroupNotNow&) {
            return false;
        }
        return true;
    }
    std::optional<std::string> retained() { return runOne(mailbox->retainedNotice()); }
    std::string text(const std::string& words) const { return R"({"k":"text","text":")" + words + R"("})"; }
    // Bob's letters of epoch 2, "письмо N", with sequence numbers first to last.
    void pushEpochLetters(std::int64_t first, std::int64_t last) {
        for (std::int64_t seq = first; seq <= last; ++seq) {
            const std::string words = "письмо " + std::to_string(seq);
            channel->push(groupEvent(seq, "bob",
                                     groupLetter(bob, text(words), 2, Bytes(16, static_cast<std::uint8_t>(seq)))));
        }
    }
    // Epoch 2's key applied and `letters` of its letters shown, none parked, no notice.
    void expectEpochStored(std::int64_t letters) {
        EXPECT_EQ(seatNow()["secrets"]["2"], secretHex(2));
        EXPECT_TRUE(parked().empty());
        const std::optional<GroupChatFile> file = chat();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->records.size(), static_cast<std::size_t>(letters));
        EXPECT_EQ(runOne(mailbox->takeGroupNotice()), std::nullopt);
    }
};

TEST_F(GroupReceiveTest, EachStepGetsItsAcknowledgement) {
    putSeat(seatJSON());

    // done: shown once, acknowledged.
    EXPECT_TRUE(deliver(groupEvent(1, "bob", groupLetter(bob, text("привет всем")))));
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1}));
    std::optional<GroupChatFile> file = chat();
    ASSERT_TRUE(file);
    ASSERT_EQ(file->records.size(), 1U);
    EXPECT_EQ(file->records[0].author, "bob");
    EXPECT_EQ(file->records[0].text, "привет всем");
    EXPECT_EQ(file->records[0].status, Status::received);
    EXPECT_EQ(file->records[0].id, Hex::encode(Bytes(16, 0x42)));
    EXPECT_EQ(file->unread, 1);
    EXPECT_EQ(retained(), std::nullopt);

    // The same letter again: acknowledged, no second record, unread stays.
    EXPECT_TRUE(deliver(groupEvent(2, "bob", groupLetter(bob, text("привет всем")))));
    EXPECT_EQ(chat()->records.size(), 1U);
    EXPECT_EQ(chat()->unread, 1);

    // rejected: sealed under a secret the seat never held.
    putSeat(seatJSON(1, {{1, std::string(64, 'f')}}));
    EXPECT_TRUE(deliver(groupEvent(3, "bob", groupLetter(bob, text("x"), 1, Bytes(16, 0x43)))));
    EXPECT_EQ(channel->acks().back(), 3);
    EXPECT_EQ(retained(), "Отброшено письмо, не прошедшее проверку подлинности");
    EXPECT_EQ(chat()->records.size(), 1U);

    // wait: the sender's keys cannot be learnt now; no acknowledgement, and
    // the letter is taken when it comes again.
    putSeat(seatJSON());
    channel->handlers["keys_get"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("busy");
    };
    const ServerEvent later = groupEvent(4, "carol", groupLetter(carol, text("позже"), 1, Bytes(16, 0x44)));
    EXPECT_FALSE(deliver(later));
    EXPECT_EQ(channel->acks().back(), 3);
    channel->handlers["keys_get"] = [this](const ChannelRequest&, const std::optional<Bytes>&) {
        return test::bodyReply(carol.bundle.raw);
    };
    EXPECT_TRUE(deliver(later));
    EXPECT_EQ(channel->acks().back(), 4);
    EXPECT_EQ(chat()->records.size(), 2U);

    // park: a newer epoch than every key held, from a listed member.
    EXPECT_TRUE(deliver(groupEvent(5, "bob", groupLetter(bob, text("эпоха 2"), 2, Bytes(16, 0x45)))));
    EXPECT_EQ(channel->acks().back(), 5);
    const std::vector<GroupParkedLetter> held = parked();
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held[0].why, "key");
    EXPECT_EQ(held[0].epoch, 2U);
    EXPECT_EQ(held[0].sender, "bob");
    EXPECT_EQ(held[0].digest, rosterState().roster.digest);
    EXPECT_EQ(held[0].at, clock->now);
    EXPECT_EQ(held[0].id.size(), 36U);
    EXPECT_EQ(chat()->records.size(), 2U);
}

TEST_F(GroupReceiveTest, ANewEpochLetterBeforeItsKeyIsShownOnceTheKeyArrives) {
    putSeat(seatJSON(1, {}, "admin"));
    answerInfo(2);
    EXPECT_TRUE(deliver(groupEvent(1, "bob", groupLetter(bob, text("новая эпоха"), 2, Bytes(16, 0x51)))));
    ASSERT_EQ(parked().size(), 1U);
    EXPECT_EQ(parked()[0].why, "key");
    // The seat's epoch is not the letter's: no roster ask is queued.
    EXPECT_FALSE(ClassicGroupMemberProbe::asked(*mailbox).contains(group));
    EXPECT_FALSE(chat());

    // Bob's key letter for epoch 2: kept as his offer, then the group work
    // replays the parked letter, which proves the offer right.
    EXPECT_TRUE(deliver(keyLetter(2, bob, 2)));
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2}));
    settle();
    EXPECT_TRUE(parked().empty());
    const std::optional<GroupChatFile> file = chat();
    ASSERT_TRUE(file);
    ASSERT_EQ(file->records.size(), 1U);
    EXPECT_EQ(file->records[0].text, "новая эпоха");
    EXPECT_EQ(seatNow()["secrets"]["2"], secretHex(2));
    // The sender's key was pinned by the accepted secret.
    EXPECT_EQ(account->document()["contacts"]["bob"]["fp"], bob.bundle.fingerprint);
    EXPECT_FALSE(ClassicGroupMemberProbe::working(*mailbox));
}

// The new epoch's key comes from a sender whose keys must first be looked
// up, and more of the group's letters follow than the parking list holds:
// they wait behind the key, so each is shown and acknowledged on this
// connection, none parked and none lost.
TEST_F(GroupReceiveTest, GroupLettersBehindAKeyFromASenderBeingLookedUpWaitForIt) {
    putSeat(seatJSON(1, {}, "admin"));
    answerInfo(2);
    const std::int64_t letters = static_cast<std::int64_t>(GroupParking::perGroup) + 8;
    channel->parking.insert("keys_get");
    run(mailbox->start());
    channel->push(keyLetter(1, bob, 2));
    pushEpochLetters(2, letters + 1);
    settle();
    ASSERT_EQ(channel->parked.size(), 1U);
    EXPECT_TRUE(parked().empty());

    channel->parking.erase("keys_get");
    channel->answerParked();
    settle();
    std::vector<std::int64_t> acks = channel->acks();
    std::sort(acks.begin(), acks.end());
    std::vector<std::int64_t> expected(static_cast<std::size_t>(letters) + 1);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(acks, expected);
    expectEpochStored(letters);
}

// The new epoch's key was held on an earlier connection (its sender's key
// had changed); the group's letters that come while the held pass asks
// for that key wait behind it, so none is parked or lost.
TEST_F(GroupReceiveTest, GroupLettersWaitBehindAHeldKeyWhileThePassAsksForIt) {
    putSeat(seatJSON(1, {}, "admin"));
    answerInfo(2);
    pinInVault(bob);
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
    run(mailbox->receive(keyLetter(1, bob, 2)));
    ASSERT_EQ(runOne(store->classicHeld()).size(), 1U);
    const std::int64_t letters = static_cast<std::int64_t>(GroupParking::perGroup) + 8;
    channel->parking.insert("keys_get");
    run(mailbox->start());
    pushEpochLetters(2, letters + 1);
    settle();
    ASSERT_EQ(channel->parked.size(), 1U);
    EXPECT_TRUE(parked().empty());

    channel->parking.erase("keys_get");
    channel->answerParked();
    settle();
    std::vector<std::int64_t> acks = channel->acks();
    std::sort(acks.begin(), acks.end());
    std::vector<std::int64_t> expected(static_cast<std::size_t>(letters));
    std::iota(expected.begin(), expected.end(), 2);
    EXPECT_TRUE(std::includes(acks.begin(), acks.end(), expected.begin(), expected.end()));
    EXPECT_TRUE(runOne(store->classicHeld()).empty());
    expectEpochStored(letters);
}

TEST_F(GroupReceiveTest, ParkingAtTheCurrentEpochAsksForTheRoster) {
    // The seat says epoch 2 but holds only the key of epoch 1.
    putSeat(seatJSON(2, {{1, secretHex(1)}}));
    EXPECT_TRUE(deliver(groupEvent(1, "bob", groupLetter(bob, text("x"), 2, Bytes(16, 0x52)))));
    EXPECT_EQ(parked().size(), 1U);
    // The pass that followed asked once and left the letter parked.
    EXPECT_TRUE(ClassicGroupMemberProbe::asked(*mailbox).contains(group));
    EXPECT_EQ(parked().size(), 1U);
}

TEST_F(GroupReceiveTest, AFullParkingListLeavesTheNotice) {
    putSeat(seatJSON());
    groups->updateParked([&](std::vector<GroupParkedLetter>& list) {
        for (int i = 0; i < static_cast<int>(GroupParking::perGroup); ++i) {
            list.push_back({"held-" + std::to_string(i), group, "bob", Bytes(60, 1), "mismatch", "d", 1, startMS});
        }
    });
    EXPECT_TRUE(deliver(groupEvent(1, "bob", groupLetter(bob, text("x"), 3, Bytes(16, 0x53)))));
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(parked().size(), GroupParking::perGroup);
    EXPECT_EQ(runOne(mailbox->takeGroupNotice()), "Очередь сообщений переполнена: отложенное письмо не сохранено");
}

TEST_F(GroupReceiveTest, ANewerEpochIsRejectedForANonMemberAndWaitsWithoutTheServer) {
    putSeat(seatJSON());
    answerInfo(2, R"({"members":[{"login":"alice","role":"owner","state":"member"},)"
                  R"({"login":"bob","role":"member","state":"invited"}]})");
    EXPECT_TRUE(deliver(groupEvent(1, "bob", groupLetter(bob, text("x"), 7, Bytes(16, 0x54)))));
    EXPECT_EQ(retained(), "Отброшено письмо, не прошедшее проверку подлинности");
    EXPECT_TRUE(parked().empty());

    channel->handlers["group_info"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("network");
    };
    EXPECT_FALSE(deliver(groupEvent(2, "bob", groupLetter(bob, text("x"), 7, Bytes(16, 0x55)))));
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1}));
}

TEST_F(GroupReceiveTest, AKeptOfferThatOpensTheLetterIsTaken) {
    nlohmann::json seat = seatJSON(1);
    seat["offers"]["2"]["bob"] = secretHex(2);
    seat["offers"]["2"]["carol"] = std::string(64, 'c');
    putSeat(seat);
    EXPECT_TRUE(deliver(groupEvent(1, "bob", groupLetter(bob, text("по предложению"), 2, Bytes(16, 0x56)))));
    ASSERT_TRUE(chat());
    EXPECT_EQ(chat()->records.at(0).text, "по предложению");
    EXPECT_EQ(seatNow()["secrets"]["2"], secretHex(2));
    EXPECT_TRUE(parked().empty());
}

TEST_F(GroupReceiveTest, SeatsThatAreNotSignedMembersSettleWithoutARecord) {
    // No seat: acknowledged silently.
    EXPECT_TRUE(deliver(groupEvent(1, "bob", groupLetter(bob, text("x")))));
    EXPECT_EQ(retained(), std::nullopt);
    // A member seat without a signed roster: rejected.
    nlohmann::json seat = seatJSON();
    seat.erase("features");
    putSeat(seat);
    EXPECT_TRUE(deliver(groupEvent(2, "bob", groupLetter(bob, text("x")))));
    EXPECT_EQ(retained(), "Отброшено письмо, не прошедшее проверку подлинности");
    // An invited seat: not ours, nothing shown and no notice.
    run(mailbox->dismissRetainedNotice());
    seat["features"] = {"group-roster-1"};
    seat["state"] = "invited";
    putSeat(seat);
    EXPECT_TRUE(deliver(groupEvent(3, "bob", groupLetter(bob, text("x")))));
    EXPECT_EQ(retained(), std::nullopt);
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_FALSE(chat());
}

TEST_F(GroupReceiveTest, GroupLettersKeptByAnEarlierVersionAreReplayedAtStart) {
    putSeat(seatJSON());
    const ServerEvent kept = groupEvent(7, "bob", groupLetter(bob, text("сохранённое"), 1, Bytes(16, 0x57)));
    ASSERT_TRUE(runOne(store->retainClassic(7, kept.line, *kept.body, std::nullopt)));
    run(mailbox->start());
    settle();
    ASSERT_TRUE(chat());
    ASSERT_EQ(chat()->records.size(), 1U);
    EXPECT_EQ(chat()->records[0].text, "сохранённое");
    // Finished: the kept frame is gone and nothing was acknowledged again.
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    EXPECT_TRUE(channel->acks().empty());
}

}  // namespace
}  // namespace qel
