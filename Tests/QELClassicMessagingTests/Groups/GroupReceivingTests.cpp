/*
 * Seals group letters with test members' keys, hands them to GroupReceiving::receive, and checks
 * which outcome comes back. A fixture test builds a seat, which carries the signed roster and the
 * epoch secret, seals a blob with letter(), and passes both to the fixture's receive(), which
 * answers the two server lookups from the maps serverKeys and places. Changing those maps, the
 * seat or the event's sender and group is how a case steers the outcome. The plain tests at the
 * end need no letter: they check which secrets are read from a seat, and which fingerprint or
 * reason follows from roster and pin.
 */
#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"

#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"

#include "GroupLetterSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::GroupMember;
using Kind = GroupLetterOutcome::Kind;

// The one epoch that seat() holds a secret for. A letter sealed under kEpoch + 1 therefore finds
// no secret.
constexpr std::uint32_t kEpoch = 4;
// The clock handed to receive(), in milliseconds. Tests use this fixed value instead of the real
// time, so limits relative to now can be checked exactly.
constexpr std::uint64_t kNow = 1'700'000'000'000;
// The same 16 bytes as kGroup, written as text. letter() seals with the bytes while receive() is
// given the text, so the two must be changed together or good letters stop matching their group.
const std::string kGroupHex = "0123456789abcdef0123456789abcdef";
const Bytes kGroup = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
// Parentheses make sixteen bytes of 0x3C; braces would make a list of two bytes. kMessageHex has
// to stay the lower-case hex of this value, since the shown id is compared with it.
const Bytes kMessage(16, 0x3C);
const std::string kMessageHex = [] {
    std::string out;
    for (int i = 0; i < 16; ++i) out += "3c";
    return out;
}();
// Sixty-four digits '5' are the hex of the 32 bytes 0x55 in kSecret. The seat stores the text and
// letter() seals with the bytes, so a change to one alone would keep every letter from opening.
const std::string kSecretHex(64, '5');
const Bytes kSecret(32, 0x55);

GroupJSON parsed(std::string_view text) { return GroupJSON::parse(text); }

// The members are static and shared by the suite, while serverKeys, places and keyCalls belong to
// one fixture object. gtest makes a new object for each test, so changes to the maps don't leak
// between tests, but they do last within a test that loops over cases.
class GroupReceivingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        alice_ = new GroupMember(GroupMember::make("alice", 41));
        bob_ = new GroupMember(GroupMember::make("bob", 42));
        carol_ = new GroupMember(GroupMember::make("carol", 43));
        // Carries the login bob but is made with 44 instead of 42. Cases announce these keys under
        // bob's name to get keys that differ from the ones in the roster.
        mallory_ = new GroupMember(GroupMember::make("bob", 44));
    }
    static void TearDownTestSuite() {
        delete alice_;
        delete bob_;
        delete carol_;
        delete mallory_;
    }

    // A member seat of alice and bob, signed by the owner alice.
    static GroupJSON seat(std::string_view features = "group-roster-1") {
        // carol is left out of this roster although the server maps know her, which is what makes
        // her the sender outside the roster in later cases.
        GroupRosterState state;
        state.owner = "alice";
        state.ownerFP = *alice_->keys.fingerprint();
        state.charter = {1, "owner", std::nullopt, std::nullopt};
        // The digest is 64 digits 'e' and isn't computed from the members. Reading the seat back
        // still succeeds, as the first test asserts before it relies on the seat.
        state.roster = {1,
                        1,
                        {{"alice", {"owner", *alice_->keys.fingerprint()}},
                         {"bob", {"member", *bob_->keys.fingerprint()}}},
                        "alice",
                        std::string(64, 'e')};
        // The joined pieces give secrets the value {"4": "555..."}, with the epoch as a decimal
        // key and the secret as hex text. Without a features value that holds group-roster-1,
        // receiving would stop at oldSeat.
        return std::move(state.json())
            .setting("state", GroupJSON::string("member"))
            .setting("features", GroupJSON::string(std::string(features)))
            .setting("secrets", parsed(R"({")" + std::to_string(kEpoch) + R"(": ")" + kSecretHex + R"("})"));
    }

    // Seals under the sender's own login and signs with the sender's key, so the inner sender is
    // always `from`, whatever sender the event later names. The secret stays kSecret for every
    // epoch and the message id stays kMessage. The default time is one second before kNow.
    static Bytes letter(const GroupMember& from, std::string_view payload, std::uint64_t timeMS = kNow - 1000,
                        std::uint32_t epoch = kEpoch, const Bytes& group = kGroup) {
        return GroupLetter::seal(from.keys.login, group, epoch, kSecret, bytesOf(payload), timeMS, kMessage,
                                 [&from](ByteView m) { return from.sign(m); });
    }

    // The server announces every member's own keys and lists them as members.
    std::map<std::string, GroupServerKeys> announced() const {
        return {{"alice", GroupServerKeys::announced(alice_->keys)},
                {"bob", GroupServerKeys::announced(bob_->keys)},
                {"carol", GroupServerKeys::announced(carol_->keys)}};
    }

    // Runs the real receive() with the fixture's maps as the server. The defaults describe a plain
    // event from bob in kGroup, so a test passes only what it wants to be different. A null
    // seatValue stands for having no seat.
    GroupLetterOutcome receive(const Bytes& blob, const GroupJSON* seatValue,
                               std::optional<std::string_view> sender = "bob",
                               std::optional<std::string_view> group = kGroupHex) {
        const GroupReceiving::Keys keys = [this](const std::string& login) {
            // Counts lookups so that a test can tell whether a letter got as far as asking for
            // keys.
            ++keyCalls;
            const auto found = serverKeys.find(login);
            // A login missing from the map is reported as unknown, which differs from Kind::wait:
            // the first leads to a rejected letter, the second to a later try.
            return found == serverKeys.end() ? GroupServerKeys::of(GroupServerKeys::Kind::unknown) : found->second;
        };
        const GroupReceiving::Place place = [this](const std::string& login) -> std::optional<GroupPlace> {
            const auto found = places.find(login);
            // No entry means that the server has no record of this login yet. The cases below
            // expect wait for it, not a rejection.
            if (found == places.end()) return std::nullopt;
            return found->second;
        };
        return GroupReceiving::receive(group, sender, blob, seatValue, kNow, keys, place);
    }

    static GroupMember *alice_, *bob_, *carol_, *mallory_;

public:
    // announced() dereferences the shared members while the fixture object is being constructed.
    // This works because gtest runs SetUpTestSuite before it constructs the suite's first object.
    std::map<std::string, GroupServerKeys> serverKeys = announced();
    std::map<std::string, GroupPlace> places = {{"alice", {"owner", "member"}},
                                                {"bob", {"member", "member"}},
                                                {"carol", {"member", "member"}}};
    // Must be set back to zero by hand when one test checks several letters.
    int keyCalls = 0;
};

GroupMember* GroupReceivingTest::alice_ = nullptr;
GroupMember* GroupReceivingTest::bob_ = nullptr;
GroupMember* GroupReceivingTest::carol_ = nullptr;
GroupMember* GroupReceivingTest::mallory_ = nullptr;

TEST_F(GroupReceivingTest, AGoodLetterIsShown) {
    const GroupJSON s = seat();
    // Makes sure the seat itself is readable, so that a failure further down points at the letter
    // and not at a broken seat.
    ASSERT_TRUE(GroupRosterState::fromJSON(s).has_value());
    const GroupLetterOutcome outcome = receive(letter(*bob_, R"({"k": "text", "text": "hi"})"), &s);
    ASSERT_EQ(outcome.kind, Kind::shown);
    ASSERT_TRUE(outcome.shown.has_value());
    EXPECT_EQ(outcome.shown->id, kMessageHex);
    EXPECT_EQ(outcome.shown->author, "bob");
    EXPECT_EQ(outcome.shown->timeMS, kNow - 1000);
    // The payload was sealed with a space after each colon and comma. The body is built anew and
    // written compactly, so the spaces are gone from the expected text.
    EXPECT_EQ(outcome.shown->body.text(GroupJSON::vaultForm), R"({"k":"text","text":"hi"})");
}

TEST_F(GroupReceivingTest, EventAndSeatChecksComeFirst) {
    // One valid letter serves all rows, so a differing outcome can come only from the seat, the
    // sender or the group.
    const Bytes blob = letter(*bob_, R"({"k": "text", "text": "hi"})");
    const GroupJSON good = seat();
    const GroupJSON invited = seat().setting("state", GroupJSON::string("invited"));
    const GroupJSON numbered = seat().setting("state", GroupJSON::integer(1));
    const GroupJSON stateless = seat().removing("state");
    const GroupJSON notObject = parsed("[1]");
    const GroupJSON listed = seat().setting("features", parsed(R"(["group-roster-2"])"));
    const GroupJSON unsigned_ = seat().removing("features");
    // The feature is still present, so this seat gets past the oldSeat check and fails when its
    // roster is read, which gives rejected.
    const GroupJSON broken = seat().setting("roster", GroupJSON::string("x"));
    // Three spellings that count as having the feature: part of a longer text, an element of a
    // list and a key of an object.
    const GroupJSON commaList = seat("group-roster-1,reactions");
    const GroupJSON arrayList = seat().setting("features", parsed(R"(["x", "group-roster-1"])"));
    const GroupJSON objectList = seat().setting("features", parsed(R"({"group-roster-1": true})"));

    struct Case {
        const char* name;
        const GroupJSON* seat;
        std::optional<std::string_view> sender;
        std::optional<std::string_view> group;
        Kind expected;
    };
    // Same digits as kGroupHex but in capitals. The group must be exactly 32 lower-case hex
    // characters, so this one and the texts of 31 and 33 characters are notOurs. The rows hold
    // views of these strings, which therefore have to outlive the loop.
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    const std::string shortID = kGroupHex.substr(1);
    const std::string longID = kGroupHex + "0";
    const std::vector<Case> cases = {
        {"no group", &good, "bob", std::nullopt, Kind::notOurs},
        {"upper-case group", &good, "bob", upper, Kind::notOurs},
        {"31-character group", &good, "bob", shortID, Kind::notOurs},
        {"33-character group", &good, "bob", longID, Kind::notOurs},
        {"no seat", nullptr, "bob", kGroupHex, Kind::notOurs},
        {"seat not an object", &notObject, "bob", kGroupHex, Kind::notOurs},
        {"state invited", &invited, "bob", kGroupHex, Kind::notOurs},
        {"state a number", &numbered, "bob", kGroupHex, Kind::notOurs},
        {"no state", &stateless, "bob", kGroupHex, Kind::notOurs},
        {"no sender", &good, std::nullopt, kGroupHex, Kind::notOurs},
        {"only group-roster-2", &listed, "bob", kGroupHex, Kind::oldSeat},
        {"no features", &unsigned_, "bob", kGroupHex, Kind::oldSeat},
        {"roster unreadable", &broken, "bob", kGroupHex, Kind::rejected},
        {"feature inside a longer text", &commaList, "bob", kGroupHex, Kind::shown},
        {"feature in a list", &arrayList, "bob", kGroupHex, Kind::shown},
        {"feature as an object key", &objectList, "bob", kGroupHex, Kind::shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(receive(blob, c.seat, c.sender, c.group).kind, c.expected);
    }
}

TEST_F(GroupReceivingTest, SendersTheRosterDoesNotVouchForAreParkedOrDropped) {
    const GroupJSON s = seat();
    const Bytes fromCarol = letter(*carol_, R"({"k": "text", "text": "hi"})");
    const Bytes fromBob = letter(*bob_, R"({"k": "text", "text": "hi"})");
    struct Case {
        const char* name;
        const Bytes* blob;
        std::string sender;
        // Changes the server maps for one row after they have been reset.
        std::function<void(GroupReceivingTest&)> server;
        Kind expected;
        std::string reason = {};  // of parked
    };
    // For a sender outside the roster the server's record decides: listed parks the letter as
    // unknown, no record waits, left rejects. For bob, who is in the roster, keys that differ from
    // the roster's park it as mismatch. The missing record comes before the mismatch: with both
    // present the row expects wait. A letter whose inner sender differs from the event's is
    // rejected.
    const std::vector<Case> cases = {
        {"outside the roster, listed", &fromCarol, "carol", [](GroupReceivingTest&) {},
         Kind::parked, "unknown"},
        {"outside the roster, no record", &fromCarol, "carol", [](GroupReceivingTest& t) { t.places.erase("carol"); },
         Kind::wait},
        {"outside the roster, left", &fromCarol, "carol",
         [](GroupReceivingTest& t) { t.places["carol"].state = "left"; }, Kind::rejected},
        {"outside the roster, another event sender", &fromCarol, "bob", [](GroupReceivingTest&) {},
         Kind::rejected},
        {"announced keys not the roster's", &fromBob, "bob",
         [](GroupReceivingTest& t) { t.serverKeys["bob"] = GroupServerKeys::announced(mallory_->keys); },
         Kind::parked, "mismatch"},
        {"announced keys malformed", &fromBob, "bob",
         [](GroupReceivingTest& t) {
             GroupLetterKeys k = bob_->keys;
             // One byte short, so the announced key is malformed. It is treated like a different
             // key and parks the letter as mismatch.
             k.spki.pop_back();
             t.serverKeys["bob"] = GroupServerKeys::announced(k);
         },
         Kind::parked, "mismatch"},
        {"mismatch, no record", &fromBob, "bob",
         [](GroupReceivingTest& t) {
             t.serverKeys["bob"] = GroupServerKeys::announced(mallory_->keys);
             t.places.erase("bob");
         },
         Kind::wait},
        {"no keys on the server", &fromBob, "bob",
         [](GroupReceivingTest& t) { t.serverKeys["bob"] = GroupServerKeys::of(GroupServerKeys::Kind::unknown); },
         Kind::rejected},
        {"keys not yet there", &fromBob, "bob",
         [](GroupReceivingTest& t) { t.serverKeys["bob"] = GroupServerKeys::of(GroupServerKeys::Kind::wait); },
         Kind::wait},
        {"inner sender not the event's", &fromBob, "alice", [](GroupReceivingTest&) {},
         Kind::rejected},
        {"opened, no server record", &fromBob, "bob", [](GroupReceivingTest& t) { t.places.erase("bob"); },
         Kind::wait},
        {"opened, sender left", &fromBob, "bob", [](GroupReceivingTest& t) { t.places["bob"].state = "left"; },
         Kind::rejected},
        {"opened, no state", &fromBob, "bob", [](GroupReceivingTest& t) { t.places["bob"].state.reset(); },
         Kind::rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous row's change; without this an erased or altered entry would carry
        // over into the next row.
        serverKeys = announced();
        places = {{"alice", {"owner", "member"}}, {"bob", {"member", "member"}}, {"carol", {"member", "member"}}};
        c.server(*this);
        // Whole outcomes are compared, not just kinds, so a parked letter must also carry the
        // right reason.
        const GroupLetterOutcome expected =
            c.expected == Kind::parked ? GroupLetterOutcome::parkedFor(c.reason) : GroupLetterOutcome::of(c.expected);
        EXPECT_EQ(receive(*c.blob, &s, c.sender), expected);
    }
}

TEST_F(GroupReceivingTest, LettersThatDoNotOpenAreRejected) {
    const GroupJSON s = seat();
    Bytes tampered = letter(*bob_, "{}");
    // Flipping a single bit in the last byte is enough to keep the letter from opening.
    tampered.back() ^= 1;
    struct Case {
        const char* name;
        Bytes blob;
        int keyCalls;  // a letter that opens asks for its sender's keys
    };
    // The key count tells at which stage a letter failed. The letter of another group is sealed
    // with the secret the seat holds, so it opens, asks for bob's keys once and is rejected
    // afterwards. The others are rejected before any lookup.
    const std::vector<Case> cases = {
        {"epoch not held", letter(*bob_, "{}", kNow, kEpoch + 1), 0},
        {"another group's letter", letter(*bob_, "{}", kNow, kEpoch, Bytes(16, 0x77)), 1},
        {"tampered", tampered, 0},
        {"too short", Bytes(54, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyCalls = 0;
        EXPECT_EQ(receive(c.blob, &s).kind, Kind::rejected);
        EXPECT_EQ(keyCalls, c.keyCalls);
    }
}

TEST_F(GroupReceivingTest, PayloadKindsDecideTheOutcome) {
    const GroupJSON s = seat();
    {
        // A q of exactly 1 makes a poll quiet. The next two blocks show the limits: text ignores
        // the mark, and a q of 2 doesn't count as one.
        SCOPED_TRACE("quiet poll");
        EXPECT_EQ(receive(letter(*bob_, R"({"k":"poll","q":1})"), &s).kind, Kind::quiet);
    }
    {
        SCOPED_TRACE("quiet text is still shown");
        EXPECT_EQ(receive(letter(*bob_, R"({"k":"text","q":1,"text":"x"})"), &s).kind, Kind::shown);
    }
    {
        SCOPED_TRACE("q of 2 is not quiet");
        EXPECT_EQ(receive(letter(*bob_, R"({"k":"poll","q":2})"), &s).kind, Kind::shown);
    }
    {
        SCOPED_TRACE("meta");
        const Bytes blob = letter(*bob_, R"({"k":"meta","title":"t"})");
        const GroupLetterOutcome outcome = receive(blob, &s);
        ASSERT_EQ(outcome.kind, Kind::meta);
        // A meta outcome carries the parsed payload and the opened letter. Both are asserted first
        // because the lines below dereference them.
        ASSERT_TRUE(outcome.payload && outcome.opened);
        EXPECT_TRUE(outcome.payload->same(parsed(R"({"k":"meta","title":"t"})")));
        EXPECT_EQ(outcome.opened->sender, "bob");
        EXPECT_EQ(outcome.opened->messageID, kMessage);
    }
    {
        // A payload that can't be parsed isn't dropped: the letter is authentic, so it is shown
        // with a body of kind unknown.
        SCOPED_TRACE("not JSON");
        const GroupLetterOutcome outcome = receive(letter(*bob_, "not json"), &s);
        ASSERT_EQ(outcome.kind, Kind::shown);
        EXPECT_EQ(outcome.shown->body.text(GroupJSON::vaultForm), R"({"k":"unknown"})");
    }
    {
        SCOPED_TRACE("an hour ahead");
        const GroupLetterOutcome outcome = receive(letter(*bob_, R"({"k":"text","text":"x"})", kNow + 3'600'000), &s);
        ASSERT_EQ(outcome.kind, Kind::shown);
        // A letter may be at most 300,000 ms, or five minutes, ahead of the clock. This one is
        // 3,600,000 ms ahead and is held to the limit.
        EXPECT_EQ(outcome.shown->timeMS, kNow + 300'000);
    }
}

TEST(GroupReceivingSeat, SecretsKeepOnlyDecimalEpochsWithHexValues) {
    // Refused are an empty, negative or non-numeric key, 4294967296, which is one more than 32
    // bits can hold, and the values "abc" with an odd length, "zz" and the number 12. Accepted are
    // "+4", read as 4, and the largest epoch with an empty text, which gives an empty secret.
    const GroupJSON seatValue = GroupJSON::parse(std::string_view(
        R"({"secrets": {"": "aa", "-1": "aa", "4294967296": "aa", "x": "aa", "1": "abc", "2": "zz",)"
        R"( "3": "ABCD", "+4": "00ff", "5": 12, "4294967295": "", "3": "0a0b"}})"));
    const GroupEpochSecrets secrets = GroupReceiving::secrets(seatValue);
    std::map<std::uint32_t, Bytes> got;
    for (const auto& [epoch, secret] : secrets) got[epoch] = Bytes(secret.view().begin(), secret.view().end());
    // The reader keeps a repeated key's later value in the earlier place.
    const std::map<std::uint32_t, Bytes> expected = {{3, {0x0A, 0x0B}}, {4, {0x00, 0xFF}}, {4294967295u, {}}};
    EXPECT_EQ(got, expected);

    // Upper-case hex is accepted too. It needs a seat of its own because the "ABCD" above is
    // replaced by the later value under the same key.
    const GroupJSON upper = GroupJSON::parse(std::string_view(R"({"secrets": {"7": "ABCD"}})"));
    const GroupEpochSecrets one = GroupReceiving::secrets(upper);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(Bytes(one.at(7).view().begin(), one.at(7).view().end()), (Bytes{0xAB, 0xCD}));
    EXPECT_TRUE(GroupReceiving::secrets(GroupJSON::parse(std::string_view(R"({"secrets": []})"))).empty());
}

TEST(GroupReceivingSeat, SeatFingerprintWeighsRosterAndPin) {
    // Three different digits keep the roster's fingerprint for bob, a conflicting one and the
    // owner's apart.
    const std::string r(64, 'b'), other(64, 'c');
    GroupRosterState state;
    state.owner = "alice";
    state.ownerFP = std::string(64, 'a');
    state.charter = {1, "owner", std::nullopt, std::nullopt};
    state.roster = {1, 1, {{"alice", {"owner", state.ownerFP}}, {"bob", {"member", r}}}, "alice", std::string(64, 'e')};
    const GroupJSON signedSeat = state.json().setting("features", GroupJSON::string("group-roster-1"));
    ASSERT_TRUE(GroupRosterState::fromJSON(signedSeat).has_value());
    // Records that bob's roster fingerprint r was accepted, which lets it stand against a verified
    // pin that differs.
    const GroupJSON accepting = signedSeat.setting("accepted", GroupJSON::parse(std::string_view(R"({"bob": ")" + r + "\"}")));
    const GroupJSON unsignedSeat = GroupJSON::parse(std::string_view(R"({"state": "member"})"));

    // Leaves the two flags between verified and pending false, as these cases don't vary them.
    auto pin = [](std::optional<std::string> fp, bool verified, std::optional<std::string> pending = std::nullopt,
                  bool conflict = false) { return GroupPin{std::move(fp), verified, false, false, std::move(pending), conflict}; };
    const GroupSeatFingerprint accepted{r, std::nullopt};
    // A result holds either a fingerprint or the reason for holding it back. One row expects
    // neither: a verified pin that has no fingerprint.
    auto withheld = [](const char* why) { return GroupSeatFingerprint{std::nullopt, why}; };
    struct Case {
        const char* name;
        const GroupJSON* seat;
        std::string login;
        std::optional<GroupPin> pin;
        GroupSeatFingerprint expected;
    };
    // With a signed seat the roster supplies the fingerprint, and the pin can only hold it back: a
    // differing verified pin gives mismatch, a differing pending value or a conflict gives
    // changed. An empty pending text counts as none. Without a signed seat only a verified pin can
    // supply a fingerprint, and a pending change still holds it back.
    const std::vector<Case> cases = {
        {"not in the roster", &signedSeat, "carol", std::nullopt, withheld("unconfirmed")},
        {"no pin", &signedSeat, "bob", std::nullopt, accepted},
        {"verified pin equal", &signedSeat, "bob", pin(r, true), accepted},
        {"verified pin differs", &signedSeat, "bob", pin(other, true), withheld("mismatch")},
        {"verified pin differs, roster accepted", &accepting, "bob", pin(other, true), accepted},
        {"unverified pin differs", &signedSeat, "bob", pin(other, false), accepted},
        {"pending equal to the roster", &signedSeat, "bob", pin(r, true, r), accepted},
        {"pending differs", &signedSeat, "bob", pin(r, true, other), withheld("changed")},
        {"empty pending, no conflict", &signedSeat, "bob", pin(r, true, ""), accepted},
        {"empty pending with conflict", &signedSeat, "bob", pin(r, true, "", true), withheld("changed")},
        {"conflict without pending", &signedSeat, "bob", pin(r, true, std::nullopt, true), withheld("changed")},
        {"unsigned, no pin", &unsignedSeat, "bob", std::nullopt, withheld("unconfirmed")},
        {"no seat, verified pin", nullptr, "bob", pin(other, true), GroupSeatFingerprint{other, std::nullopt}},
        {"unsigned, verified pin without fingerprint", &unsignedSeat, "bob", pin(std::nullopt, true),
         GroupSeatFingerprint{}},
        {"unsigned, pending", &unsignedSeat, "bob", pin(other, true, r), withheld("changed")},
        {"unsigned, unvouched pin", &unsignedSeat, "bob", pin(other, false), withheld("unconfirmed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GroupReceiving::seatFingerprint(c.seat, c.login, c.pin), c.expected);
    }
    EXPECT_TRUE(GroupReceiving::isSigned(&signedSeat));
    EXPECT_FALSE(GroupReceiving::isSigned(&unsignedSeat));
    EXPECT_FALSE(GroupReceiving::state(&unsignedSeat).has_value());
    EXPECT_EQ(GroupReceiving::state(&signedSeat), state);
}

}  // namespace
}  // namespace qel
