/*
 * Tests how a group payload is padded, how pad characters are drawn, and how a ledger keeps the
 * letters it has sealed. Padding counts the login and the JSON text together and fills them up to
 * a multiple of 1024 bytes, unless the room for the text runs out first; a recording pad source
 * shows which length was requested. The ledger tests count signer calls to tell a fresh seal from
 * a stored letter.
 */
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"
#include "QELClassicMessaging/Groups/Documents/GroupPayload.h"
#include "QELClassicMessaging/Groups/Documents/GroupSealLedger.h"

#include "GroupLetterSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::GroupMember;
using testing::thrown;

// A pad source that records what it was asked for.
struct PadLog {
    std::vector<std::int64_t> asked;
    GroupPayload::Pad pad() {
        // The function keeps a pointer to this log, so the log must outlive it. An empty list
        // means no pad was requested, which is not the same as a request for 0 characters.
        return [this](std::int64_t count) {
            asked.push_back(count);
            return std::string(static_cast<std::size_t>(count), 'q');
        };
    }
};

GroupJSON textObject(std::size_t textLength) {
    return GroupJSON::object().setting("text", GroupJSON::string(std::string(textLength, 't')));
}

TEST(GroupPayload, WorkedExampleFillsOneStep) {
    const GroupJSON value = GroupJSON::parse(std::string_view(R"({"text": "hello, world!!!"})"));
    ASSERT_EQ(value.textData(GroupJSON::payloadForm).size(), 27u);
    PadLog log;
    const PlainBytes padded = GroupPayload::padded(value, "alice", log.pad());
    // The text has 27 bytes, an added empty pad member 11 and the login 5, together 43; 1024 - 43
    // = 981. The login counts towards the step but is not in the result, hence 1019 bytes below.
    EXPECT_EQ(log.asked, (std::vector<std::int64_t>{981}));
    EXPECT_EQ(padded.size(), 1019u);
    EXPECT_EQ(textOf(padded), R"({"text": "hello, world!!!", "pad": ")" + std::string(981, 'q') + R"("})");
}

TEST(GroupPayload, PadsUpToTheStepWithinTheRoom) {
    struct Case {
        const char* name;
        GroupJSON value;
        std::string login;
        std::vector<std::int64_t> asked;  // what the pad source is asked for
        std::size_t length;               // of the result
        bool hasPad;
    };
    std::vector<Case> cases;
    // {"text": "<n>"} is 12 + n bytes; with an empty pad 23 + n.
    cases.push_back({"login and text already fill the step", textObject(1008), "abcd", {}, 1020, false});
    // 996 characters give 1019 bytes with an empty pad, and the login makes 1024. The pad member
    // is still written, with nothing in it.
    cases.push_back({"the empty pad fills the step", textObject(1024 - 23 - 5), "alice", {0}, 1019, true});
    // Reaching the room exactly is allowed, although 59036 + 5 is not a multiple of 1024.
    cases.push_back({"the empty pad reaches the room", textObject(59036 - 23), "alice", {0}, 59036, true});
    // One byte more and the member is left out altogether, so the result is 11 bytes shorter than
    // it would be with an empty pad.
    cases.push_back({"the empty pad is over the room", textObject(59037 - 23), "alice", {}, 59037 - 11, false});
    // 59000 + 292 = 59292 is 100 short of the next multiple, 59392, but only 36 bytes are left up
    // to the room.
    cases.push_back({"the room cuts the pad", textObject(59000 - 23), std::string(292, 'l'), {36}, 59036, true});
    // With no other member there is no comma to add: the braces and the empty pad take 11 bytes.
    cases.push_back({"empty login", GroupJSON::object(), "", {1024 - 11}, 1024, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadLog log;
        const PlainBytes padded = GroupPayload::padded(c.value, c.login, log.pad());
        EXPECT_EQ(log.asked, c.asked);
        EXPECT_EQ(padded.size(), c.length);
        const GroupJSON back = GroupJSON::parse(ByteView(padded));
        EXPECT_EQ(back["pad"] != nullptr, c.hasPad);
        // A result that fills the room may end between two steps, so the multiple is required only
        // below it.
        if (c.hasPad && padded.size() < GroupPayload::room) {
            EXPECT_EQ((c.login.size() + padded.size()) % GroupPayload::step, 0u);
        }
        // Apart from the pad, the value must come back unchanged.
        EXPECT_TRUE(back.removing("pad").same(c.value.removing("pad")));
    }
}

TEST(GroupPayload, AnExistingPadKeepsItsPlace) {
    const GroupJSON value = GroupJSON::parse(std::string_view(R"({"a": 1, "pad": "old", "b": 2})"));
    PadLog log;
    const PlainBytes padded = GroupPayload::padded(value, "bob", log.pad());
    ASSERT_EQ(log.asked.size(), 1u);
    const std::string expected =
        R"({"a": 1, "pad": ")" + std::string(static_cast<std::size_t>(log.asked[0]), 'q') + R"(", "b": 2})";
    EXPECT_EQ(textOf(padded), expected);
    // The old pad's text is not counted. With an empty pad the object has 27 bytes and the login
    // 3, so 994 characters are requested.
    EXPECT_EQ((3 + padded.size()) % 1024, 0u);

    // Over the room, the old pad stays as it was.
    GroupJSON big = GroupJSON::parse(std::string_view(R"({"pad": "old", "text": ""})"));
    // With an empty pad this would be 59037 bytes, one over the room, so nothing is replaced.
    big = std::move(big).setting("text", GroupJSON::string(std::string(59037 - 23, 't')));
    PadLog none;
    const PlainBytes unchanged = GroupPayload::padded(big, "bob", none.pad());
    EXPECT_TRUE(none.asked.empty());
    EXPECT_EQ(Bytes(unchanged.begin(), unchanged.end()), big.textData(GroupJSON::payloadForm));
}

TEST(GroupPayload, ValuesThatAreNotObjectsComeBackAsWritten) {
    // "12.50" would lose its last zero if numbers were converted and printed again.
    for (std::string_view text : {R"([1, 2])", R"("pad")", "12.50", "null"}) {
        SCOPED_TRACE(text);
        PadLog log;
        EXPECT_EQ(textOf(GroupPayload::padded(GroupJSON::parse(text), "alice", log.pad())), text);
        EXPECT_TRUE(log.asked.empty());
    }
}

TEST(GroupPayload, RandomPadRejectsBiasedDrawsAndUsesOnlyItsCharacters) {
    EXPECT_EQ(GroupPayload::randomPad(0), "");
    EXPECT_EQ(GroupPayload::randomPad(-3), "");
    const std::string drawn = GroupPayload::randomPad(1000);
    EXPECT_EQ(drawn.size(), 1000u);
    EXPECT_EQ(drawn.find_first_not_of(GroupPayload::padCharacters), std::string::npos);

    // 252..255 would favour the first four characters: they are skipped.
    const std::vector<std::uint8_t> stream = {252, 0, 255, 35, 36, 253, 251, 254, 61, 72};
    std::size_t next = 0;
    // The stream wraps around, so the test does not depend on how many bytes are requested at a
    // time.
    const GroupPayload::RandomFill fill = [&](std::span<std::uint8_t> out) {
        for (auto& b : out) b = stream[next++ % stream.size()];
    };
    // With 36 characters, 252 is the largest multiple that fits in a byte. Kept are 0, 35, 36,
    // 251, 61 and 72; modulo 36 they give 0, 35, 0, 35, 25 and 0, which spell a, 9, a, 9, z, a.
    EXPECT_EQ(GroupPayload::randomPad(6, fill), "a9a9za");
}

class GroupSealLedgerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { alice_ = new GroupMember(GroupMember::make("alice", 31)); }
    static void TearDownTestSuite() { delete alice_; }

    GroupLetterSign counting() {
        return [this](ByteView m) {
            ++signs;
            return alice_->sign(m);
        };
    }

    static GroupMember* alice_;
    // GoogleTest builds a new fixture object for each test, so the count starts at 0 every time.
    int signs = 0;
    const Bytes group = Bytes(16, 0x01);
    const Bytes messageID = Bytes(16, 0x02);
    const Bytes secret = Bytes(32, 0x03);
};

GroupMember* GroupSealLedgerTest::alice_ = nullptr;

TEST_F(GroupSealLedgerTest, ASecondSealOfTheSameHeaderGivesTheFirstLetter) {
    GroupSealLedger ledger;
    const Bytes first = ledger.seal("alice", group, 5, secret, bytesOf("one"), 1000, messageID, counting());
    EXPECT_EQ(signs, 1);
    // Secret, payload and time all differ, yet the stored letter comes back and the signer is not
    // called: an entry is found by group, epoch and message ID alone.
    const Bytes again =
        ledger.seal("alice", group, 5, Bytes(32, 0x09), bytesOf("two"), 2000, messageID, counting());
    EXPECT_EQ(signs, 1);
    EXPECT_EQ(again, first);
    ASSERT_NE(ledger.blob(group, 5, messageID), nullptr);
    EXPECT_EQ(*ledger.blob(group, 5, messageID), first);

    GroupEpochSecrets secrets;
    secrets.emplace(5, Secret(secret));
    const GroupLetterOpened opened = GroupLetter::open(again, secrets, [](const std::string&) {
        return std::optional<GroupLetterKeys>(alice_->keys);
    });
    // The first secret opens the letter and shows the first payload, so nothing of the second call
    // went into it.
    EXPECT_EQ(textOf(opened.payload), "one");

    // Another epoch is another entry.
    const Bytes other = ledger.seal("alice", group, 6, secret, bytesOf("one"), 1000, messageID, counting());
    EXPECT_EQ(signs, 2);
    EXPECT_NE(other, first);
    EXPECT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger.blob(group, 7, messageID), nullptr);
}

TEST_F(GroupSealLedgerTest, AFailedSealStoresNothing) {
    GroupSealLedger ledger;
    // The signer may already have run when the short secret is refused, so a finished signature
    // must not leave an entry behind.
    EXPECT_EQ(thrown([&] {
                  ledger.seal("alice", group, 5, Bytes(31, 0x03), bytesOf("one"), 1000, messageID, counting());
              }),
              "format");
    EXPECT_EQ(ledger.blob(group, 5, messageID), nullptr);
    EXPECT_EQ(ledger.size(), 0u);
    EXPECT_EQ(thrown([&] {
                  ledger.seal("alice", group, 5, secret, bytesOf("one"), 1000, messageID,
                              [](ByteView) -> std::pair<Bytes, Bytes> { throw WireError::locked; });
              }),
              "wire:locked");
    EXPECT_EQ(ledger.size(), 0u);

    // Read here and not assumed to be 0, because the first failed attempt used the counting signer
    // too.
    const int before = signs;
    // The same header as in the failed attempts now seals normally, so a failure does not block a
    // retry.
    const Bytes letter = ledger.seal("alice", group, 5, secret, bytesOf("one"), 1000, messageID, counting());
    EXPECT_EQ(signs, before + 1);
    ASSERT_NE(ledger.blob(group, 5, messageID), nullptr);
    EXPECT_EQ(*ledger.blob(group, 5, messageID), letter);
}

}  // namespace
}  // namespace qel
