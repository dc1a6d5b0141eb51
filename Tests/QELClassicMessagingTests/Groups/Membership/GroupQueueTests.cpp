// The group record queue over substitutes: sealing, posting and the status
// moves of an own record, the refusal texts, the key waits, the kept blob
// that is posted again, the write that must land before a letter leaves,
// quiet posts, and the text rule, the padding and the note ids.

#include "GroupMemberFixture.h"

#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using Status = ClassicGroupRecord::Status;
using test::refused;

// Drives one record at a time: a test puts a seat into the vault, queues a record and calls send,
// which runs the queue's step to its end. The outcome is then read from the requests the channel
// saw and from the stored record.
class GroupQueueTest : public test::GroupMemberTest {
protected:
    void send(const std::string& id) { run(ClassicGroupMemberProbe::send(*mailbox, group, id)); }
    // The refusal stays in force for later posts until the handler is replaced or erased. The code
    // is captured by value because the handler outlives this call.
    void refusePosts(std::string code) {
        channel->handlers["group_post"] = [code](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
            throw refused(code);
        };
    }
    // Opens a posted letter with the epoch's secret and alice's own keys.
    GroupLetterOpened open(const Bytes& blob, std::uint32_t epoch) const {
        // Only the given epoch's secret is offered, and the key lookup answers with alice's keys
        // whatever name it is asked for. A test therefore has to name the epoch the letter was
        // sealed under.
        GroupEpochSecrets secrets;
        secrets.emplace(epoch, Secret(Hex::decode(secretHex(epoch), 32)));
        Persona persona(alice.vault);
        const auto [spki, mldsa] = persona.signingKeys();
        return GroupLetter::open(blob, secrets, [&](const std::string&) -> std::optional<GroupLetterKeys> {
            return GroupLetterKeys{alice.login, spki, mldsa};
        });
    }
};

TEST_F(GroupQueueTest, AQueuedRecordIsSealedPostedAndSent) {
    putSeat(seatJSON());
    queueRecord(recordID);
    send(recordID);

    const std::vector<test::SeenRequest> sent = posts();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(*sent[0].fields.at("group").stringValue(), group);
    EXPECT_EQ(*sent[0].fields.at("epoch").integerValue(), 1);
    EXPECT_EQ(*sent[0].fields.at("id").stringValue(), recordID);
    EXPECT_EQ(sent[0].priority, ChannelPriority::letters);
    EXPECT_EQ(sent[0].limit, 0);
    const GroupLetterOpened opened = open(*sent[0].body, 1);
    EXPECT_EQ(Hex::encode(opened.messageID), recordID);
    EXPECT_EQ(opened.timeMS, static_cast<std::uint64_t>(test::startMS));
    const GroupJSON payload = GroupJSON::parse(opened.payload);
    EXPECT_EQ(*payload["k"]->stringValue(), "text");
    EXPECT_EQ(*payload["text"]->stringValue(), "привет");
    // The padding counts the sender's login together with the payload: with a login of 5 bytes the
    // payload is 1019, 2043 and so on bytes long.
    EXPECT_EQ((alice.login.size() + opened.payload.size()) % 1024, 0U);

    const std::optional<ClassicGroupRecord> after = record(recordID);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, Status::sent);
    // The record keeps exactly the bytes that were posted, together with their epoch, so a later
    // attempt can repeat the same letter.
    EXPECT_EQ(after->blob, sent[0].body);
    EXPECT_EQ(after->epoch, 1U);
    EXPECT_EQ(after->payload, opened.payload);

    // A sent record is left alone.
    send(recordID);
    EXPECT_EQ(posts().size(), 1U);
}

// Refusals that a repeat would not cure end in failed with a text for the user, while busy and
// stale leave the record open and without a failure text.
TEST_F(GroupQueueTest, RefusalsMoveTheRecordAsTheirCodeSays) {
    struct Case {
        const char* code;
        Status status;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"forbidden", Status::failed, "Вы не участник этой группы"},
        {"too_large", Status::failed, "Сообщение слишком велико"},
        {"full", Status::failed, "Ящик адресата переполнен"},
        {"unknown", Status::failed, "Такого логина нет"},
        {"busy", Status::queued, std::nullopt},
        {"stale", Status::waiting, std::nullopt},  // the server's epoch is the one used
    };
    putSeat(seatJSON());
    // The stale case depends on this answer: the server names epoch 1, the epoch just used, so
    // there is nothing newer to seal under and the record goes to waiting.
    answerInfo(1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case gets its own record, since a failed one would not be sent again. Thirty zeros
        // and a number from 10 to 15 make the 32 characters of an id.
        const std::string id = std::string(30, '0') + std::to_string(10 + n++);
        queueRecord(id);
        refusePosts(c.code);
        send(id);
        const std::optional<ClassicGroupRecord> after = record(id);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->status, c.status);
        EXPECT_EQ(after->failure, c.failure);
        // The sealed bytes are kept for the next attempt in every case.
        EXPECT_TRUE(after->blob.has_value());
    }
}

// The first attempt is refused as busy, which leaves the record queued with its sealed letter. The
// second must reuse that letter and not seal anew, as the seat can no longer seal for its current
// epoch.
TEST_F(GroupQueueTest, AKeptBlobIsPostedAgainEvenWithoutTheCurrentKey) {
    putSeat(seatJSON());
    queueRecord(recordID);
    refusePosts("busy");
    send(recordID);
    const Bytes first = *posts().at(0).body;

    // The seat moved to epoch 2 without its key: the kept letter still goes.
    putSeat(seatJSON(2, {{1, secretHex(1)}}));
    channel->handlers.erase("group_post");
    send(recordID);
    ASSERT_EQ(posts().size(), 2U);
    EXPECT_EQ(*posts()[1].body, first);
    // The request names the epoch the blob was sealed under, 1, and not the seat's epoch 2; the
    // two have to agree for the letter to be opened.
    EXPECT_EQ(*posts()[1].fields.at("epoch").integerValue(), 1);
    EXPECT_EQ(record(recordID)->status, Status::sent);
}

TEST_F(GroupQueueTest, WithoutAKeyOrASeatNothingLeaves) {
    // No secret for the epoch and no blob: nothing is sent, the record stays.
    putSeat(seatJSON(2, {{1, secretHex(1)}}));
    // The held key of epoch 1 is no substitute: a new letter is sealed only under the seat's
    // current epoch. The record stays queued, not failed, so it can leave once the key arrives.
    queueRecord(recordID);
    send(recordID);
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(record(recordID)->status, Status::queued);
    EXPECT_FALSE(record(recordID)->blob);

    // Not a member any more: failed with the gate's text, no request.
    nlohmann::json seat = seatJSON();
    // The same record is still queued from the step above, so it is the seat's state alone that
    // now makes it fail.
    seat["state"] = "removed";
    putSeat(seat);
    send(recordID);
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(record(recordID)->status, Status::failed);
    EXPECT_EQ(record(recordID)->failure, "Вы не участник этой группы");
}

TEST_F(GroupQueueTest, RecordsThatAreNotOwnQueuedOrWellNamedAreNeverSent) {
    putSeat(seatJSON());
    // Upper-case hex digits make this id malformed, although its length of 32 is right.
    const std::string badID = "ABCDEF00000000000000000000000001";
    queueRecord(badID);
    queueRecord(std::string(31, '0') + "2", Status::failed);
    queueRecord(std::string(31, '0') + "3", Status::sent);
    groups->update(group, "Проект", [](GroupChatFile& file) {
        // This record is queued and well named, but its author is bob, so it is not alice's to
        // send.
        file.add(ClassicGroupRecord(std::string(31, '0') + "4", "bob", false, "text", "x", std::nullopt, 1,
                                    Status::queued));
    });
    const std::optional<GroupChatFile> before = chat();
    // The last id, ending in 9, has no record at all; sending it must be a quiet no-op and must
    // not create one.
    for (const std::string& id : {badID, std::string(31, '0') + "2", std::string(31, '0') + "3",
                                 std::string(31, '0') + "4", std::string(31, '0') + "9"}) {
        send(id);
    }
    EXPECT_TRUE(posts().empty());
    // Comparing the whole chat file also catches a changed status, failure text or blob on records
    // that were rightly not posted.
    EXPECT_EQ(chat(), before);
}

TEST_F(GroupQueueTest, AFailedWriteOfTheSealedLetterPostsNothing) {
    putSeat(seatJSON());
    queueRecord(recordID);
    const std::optional<ClassicGroupRecord> before = record(recordID);
    // The sealed letter is stored before it is posted. If the order were reversed, a letter could
    // reach the group while the record held no trace of it, and the next attempt would seal a
    // second one.
    files->failWrites = true;
    send(recordID);
    EXPECT_TRUE(posts().empty());
    files->failWrites = false;
    // The failed write leaves no half-made change: the record is still queued and without a blob,
    // which is what lets the next send start over.
    EXPECT_EQ(record(recordID), before);

    // Once the store writes again the letter goes out and is kept.
    send(recordID);
    ASSERT_EQ(posts().size(), 1U);
    EXPECT_EQ(record(recordID)->status, Status::sent);
    EXPECT_EQ(record(recordID)->blob, posts()[0].body);
}

TEST_F(GroupQueueTest, AStaleAnswerWithANewerEpochSealsAgainUpToThreeTimes) {
    // The seat stands at epoch 1 but already holds the key of epoch 2, so after the stale answer
    // the letter can be sealed again within the same call.
    putSeat(seatJSON(1, {{1, secretHex(1)}, {2, secretHex(2)}}));
    queueRecord(recordID);
    answerInfo(2);
    int calls = 0;
    channel->handlers["group_post"] = [&calls](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        if (++calls == 1) throw refused("stale");
        return Reply{};
    };
    send(recordID);
    ASSERT_EQ(posts().size(), 2U);
    EXPECT_EQ(*posts()[0].fields.at("epoch").integerValue(), 1);
    EXPECT_EQ(*posts()[1].fields.at("epoch").integerValue(), 2);
    // Sealing again changes the epoch and the bytes but keeps the message id, so it is still the
    // same message.
    EXPECT_EQ(open(*posts()[1].body, 2).messageID, Hex::decode(recordID, 16));
    const std::optional<ClassicGroupRecord> after = record(recordID);
    EXPECT_EQ(after->status, Status::sent);
    EXPECT_EQ(after->epoch, 2U);
    EXPECT_FALSE(after->need);

    // Always stale, the server one epoch ahead each time and its key here
    // each time: three posts, then the call ends waiting for the fourth.
    const std::string other = std::string(31, '0') + "5";
    queueRecord(other);
    channel->seen.clear();
    // Epoch 2's key is taken away again, so the first post of this part goes out under epoch 1 and
    // each later key comes from the handler below.
    putSeat(seatJSON(1, {{1, secretHex(1)}}));
    channel->handlers["group_post"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("stale");
    };
    std::int64_t ahead = 1;
    // Each call moves the server one epoch on and puts the keys up to epoch 3 into the seat. Posts
    // under 1, 2 and 3 are each refused and raise the server's epoch to 2, 3 and 4; the third
    // refusal ends the call with need set to 4. The seat changes in the middle of a send, so the
    // queue has to read it afresh before sealing again.
    channel->handlers["group_info"] = [&](const ChannelRequest&, const std::optional<Bytes>&) {
        ++ahead;
        std::map<std::int64_t, std::string> keys;
        for (std::int64_t e = 1; e <= ahead && e <= 3; ++e) keys[e] = secretHex(e);
        putSeat(seatJSON(1, keys));
        Reply out;
        out.line = bytesOf(R"({"owner":"alice","epoch":)" + std::to_string(ahead) + "}");
        out.fields = StrictJSON::object(out.line, 32);
        out.body = bytesOf(R"({"members":[]})");
        return out;
    };
    send(other);
    ASSERT_EQ(posts().size(), 3U);
    for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(*posts()[i].fields.at("epoch").integerValue(), i + 1);
    EXPECT_EQ(record(other)->need, 4U);
    EXPECT_EQ(record(other)->status, Status::queued);
}

TEST_F(GroupQueueTest, ARecordWaitsForANewKeyFiveMinutesOrAWeekWithAnOffer) {
    putSeat(seatJSON(1));
    queueRecord(recordID);
    ClassicGroupRecord waiting = *record(recordID);
    // The record needs epoch 2 while the seat holds only epoch 1, and needAt is the moment from
    // which the wait is measured.
    waiting.need = 2;
    waiting.needAt = test::startMS;
    groups->update(group, "Проект", [&](GroupChatFile& file) { file.replace(waiting); });

    // The limit is inclusive: at exactly 300,000 ms, five minutes, the record still waits, and one
    // millisecond later it fails.
    clock->now = test::startMS + 300'000;
    send(recordID);
    EXPECT_EQ(record(recordID)->status, Status::waiting);
    clock->now = test::startMS + 300'001;
    send(recordID);
    EXPECT_EQ(record(recordID)->status, Status::failed);
    EXPECT_EQ(record(recordID)->failure,
              "Новый ключ группы ещё не получен или не подтверждён — сообщение не отправлено; повторите позже");
    EXPECT_TRUE(posts().empty());

    // A pending offer for the epoch stretches the wait to a week.
    groups->update(group, "Проект", [&](GroupChatFile& file) { file.replace(waiting); });
    nlohmann::json seat = seatJSON(1);
    seat["offers"]["2"]["bob"] = secretHex(2);
    putSeat(seat);
    // Seven days are 7 * 24 * 3600 * 1000 = 604,800,000 ms, again with the last millisecond
    // included.
    clock->now = test::startMS + 604'800'000;
    send(recordID);
    EXPECT_EQ(record(recordID)->status, Status::waiting);
    clock->now = test::startMS + 604'800'001;
    send(recordID);
    EXPECT_EQ(record(recordID)->status, Status::failed);

    // Once the key is held the record is sealed under it.
    groups->update(group, "Проект", [&](GroupChatFile& file) { file.replace(waiting); });
    // The clock still stands past the week, yet the record is sent: a held key is looked for
    // before the time limit is applied.
    putSeat(seatJSON(2, {{1, secretHex(1)}, {2, secretHex(2)}}));
    send(recordID);
    ASSERT_EQ(posts().size(), 1U);
    EXPECT_EQ(*posts()[0].fields.at("epoch").integerValue(), 2);
    EXPECT_EQ(record(recordID)->status, Status::sent);
}

TEST_F(GroupQueueTest, QuietPostsLeaveNoRecordAndNothingWhenTheGateRefuses) {
    // No seat has been put yet, so the gate refuses; the call returns without throwing, as there
    // is no record to carry a failure.
    run(ClassicGroupMemberProbe::quiet(*mailbox, group, R"({"k":"meta","title":"Новое"})"));
    EXPECT_TRUE(posts().empty());

    putSeat(seatJSON());
    run(ClassicGroupMemberProbe::quiet(*mailbox, group, R"({"k":"meta","title":"Новое"})"));
    ASSERT_EQ(posts().size(), 1U);
    const GroupLetterOpened opened = open(*posts()[0].body, 1);
    EXPECT_EQ(Hex::encode(opened.messageID), *posts()[0].fields.at("id").stringValue());
    EXPECT_EQ(*GroupJSON::parse(opened.payload)["title"]->stringValue(), "Новое");
    // Not even an empty chat file is created, although the letter was posted.
    EXPECT_FALSE(chat());
}

TEST(GroupPostingRules, TheTextRuleCountsScalarsAndSetsBlanksAside) {
    // Gives the refusal's text, or an empty string when the check lets the text pass.
    const auto refusal = [](const std::string& text) -> std::string {
        try {
            GroupPosting::check(text);
        } catch (const ClassicGroupRefusal& error) {
            return error.message();
        }
        return "";
    };
    std::string four;
    // This letter takes two bytes in UTF-8, so 4000 of them are 8000 bytes; passing the check
    // shows that characters are counted, not bytes.
    for (int i = 0; i < 4000; ++i) four += "ж";
    EXPECT_EQ(refusal("   "), "Пустое сообщение");
    EXPECT_EQ(refusal(" \n\t\u00A0\u3000"), "Пустое сообщение");
    EXPECT_EQ(refusal(""), "Пустое сообщение");
    EXPECT_EQ(refusal(four), "");
    EXPECT_EQ(refusal(four + "ж"), "Сообщение длиннее 4000 знаков");
    // Blanks count towards the length even though they do not make a message: one space and 4000
    // letters are 4001.
    EXPECT_EQ(refusal(" " + four), "Сообщение длиннее 4000 знаков");
    EXPECT_EQ(refusal(" a "), "");
}

TEST(GroupPostingRules, NoteIDsAndPaddingAreFixedInForm) {
    const std::string id = groupNoteID("g", "m");
    EXPECT_EQ(id.size(), 32U);
    EXPECT_EQ(id, groupNoteID("g", "m"));
    // The separator inside the group's name moves into the hashed text, giving "group-note|g||m"
    // instead of "group-note|g|m".
    EXPECT_NE(id, groupNoteID("g|", "m"));
    EXPECT_NE(id, groupNoteID("g", "n"));
    // SHA-256 of "group-note|g|m".
    EXPECT_EQ(id, Hex::encode(WireHash::sha256(bytesOf("group-note|g|m"))).substr(0, 32));

    // A count of zero or less gives no padding and does not throw, so a caller need not check its
    // sum first.
    EXPECT_EQ(GroupPayload::randomPad(0), "");
    EXPECT_EQ(GroupPayload::randomPad(-3), "");
    const std::string five = GroupPayload::randomPad(5);
    ASSERT_EQ(five.size(), 5U);
    for (const char c : five) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;

    // The padding source is passed in, so a run of x stands in for random characters; the 5 below
    // is the length of "alice".
    const PlainBytes payload = GroupPosting::payload("hi", "alice", [](std::int64_t n) { return std::string(n, 'x'); });
    EXPECT_EQ((payload.size() + 5) % 1024, 0U);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // it also fixes the key order, with the padding after the text.
    EXPECT_EQ(GroupJSON::parse(payload).text(GroupJSON::payloadForm).rfind(R"({"k": "text", "text": "hi", "pad": )", 0),
              0U);
}

}  // namespace
}  // namespace qel
