/*
 * Pins how group rosters are read, refused, written back and hashed. Small helpers build JSON text
 * by plain concatenation, so that a case can place a wrong type, range or spelling anywhere. Two
 * tables drive the bulk of the checks: one feeds texts to GroupRoster::parse, which throws a
 * refusal, the other edits a readable SeatParts and feeds it to GroupRosterState::fromJSON, which
 * returns an empty optional instead. The remaining tests compare exact output texts, digests,
 * login and hex rules, and the choice of a member's own snapshot. Tests share only constants, so
 * their order does not matter.
 */
#include "QELClassicMessaging/Groups/Documents/GroupRoster.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace qel {
namespace {

// Repeats one character, so a fingerprint is recognisable by its letter. The default of 64 is the
// length accepted for fingerprints and digests; 32 serves group ids and asks, while 63, 65 or a
// capital letter gives a value to be refused.
std::string fp(char digit, std::size_t length = 64) { return std::string(length, digit); }

// Adds the quotes only and escapes nothing, so the text must not hold a quote or backslash of its
// own.
std::string q(const std::string& text) { return "\"" + text + "\""; }

// Gives one entry of a members object: alice as owner becomes "alice":["owner","aa..."]. The
// position in the array tells role from fingerprint, which is why rows with one or three elements,
// or an object in its place, are refused.
std::string record(const std::string& login, const std::string& role, const std::string& fingerprint) {
    return q(login) + ":[" + q(role) + "," + q(fingerprint) + "]";
}

// alice owns the group, bob is an admin, carol a plain member.
const std::string threeMembers = "{" + record("alice", "owner", fp('a')) + "," + record("bob", "admin", fp('b')) +
                                 "," + record("carol", "member", fp('c')) + "}";

// `count` members: the owner alice and plain members m001, m002, ...
std::string manyMembers(int count) {
    // The owner counts towards the total: 100 gives alice plus m001 to m099, the largest roster
    // that reads, and 101 adds m100 and is refused.
    std::string text = "{" + record("alice", "owner", fp('a'));
    for (int i = 1; i < count; ++i) {
        const std::string number = std::to_string(i);
        // Pads to three digits, so 7 becomes m007 and logins stay unique and in sorted order. The
        // count must not exceed 1000: with a four-digit number the unsigned 3 - 4 wraps round and
        // the string constructor throws.
        const std::string login = "m" + std::string(3 - number.size(), '0') + number;
        text += "," + record(login, "member", fp('d'));
    }
    return text + "}";
}

// All three arguments are raw JSON, not values. That lets a caller write 1.0, 1e0 or a quoted "1"
// for a number and an array for the members.
std::string rosterText(const std::string& oseq, const std::string& seq, const std::string& members) {
    return R"({"oseq":)" + oseq + R"(,"seq":)" + seq + R"(,"members":)" + members + "}";
}

GroupJSON read(const std::string& text) { return GroupJSON::parse(std::string_view(text)); }

// One input text with its outcome. Zero can stand for failure because a roster with no members is
// itself refused, so no readable row needs it.
struct ParseCase {
    const char* name;
    std::string text;
    int members;  // how many members it reads with; 0 when it fails
};

// Failures name the row, not its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Must stay below threeMembers: both are built at start-up in order of definition, and the rows
// copy its text. Each limit is tested from both sides, such as 2147483647 (2^31 - 1), which reads,
// and 2147483648, which does not. Spelling counts too: 1.0 and 1e0 equal one but are refused as
// numbers. A refusal row should break a single rule, otherwise it would still pass if the rule it
// names were gone.
const ParseCase parseCases[] = {
    {"ThreeMembers", rosterText("2", "5", threeMembers), 3},
    {"HundredMembers", rosterText("1", "1", manyMembers(100)), 100},
    {"HundredAndOneMembers", rosterText("1", "1", manyMembers(101)), 0},
    {"NoMembers", rosterText("1", "1", "{}"), 0},
    {"MembersArray", rosterText("1", "1", "[]"), 0},
    {"MembersMissing", R"({"oseq":1,"seq":1})", 0},
    {"NotAnObject", "[" + rosterText("1", "1", threeMembers) + "]", 0},
    {"OseqZero", rosterText("0", "1", threeMembers), 0},
    {"OseqNegative", rosterText("-1", "1", threeMembers), 0},
    {"OseqTwoToThe31", rosterText("2147483648", "1", threeMembers), 0},
    {"OseqLargest", rosterText("2147483647", "1", threeMembers), 3},
    {"OseqFraction", rosterText("1.0", "1", threeMembers), 0},
    {"OseqString", rosterText("\"1\"", "1", threeMembers), 0},
    {"SeqZero", rosterText("1", "0", threeMembers), 0},
    {"SeqNegative", rosterText("1", "-1", threeMembers), 0},
    {"SeqTwoToThe31", rosterText("1", "2147483648", threeMembers), 0},
    {"SeqLargest", rosterText("1", "2147483647", threeMembers), 3},
    {"SeqFraction", rosterText("1", "1.0", threeMembers), 0},
    {"SeqExponent", rosterText("1", "1e0", threeMembers), 0},
    {"SeqMissing", R"({"oseq":1,"members":)" + threeMembers + "}", 0},
    {"RecordAsObject",
     rosterText("1", "1", R"({"alice":{"role":"owner","fp":")" + fp('a') + R"("}})"), 0},
    {"RecordOfThree", rosterText("1", "1", R"({"alice":["owner",")" + fp('a') + R"(","x"]})"), 0},
    {"RecordOfOne", rosterText("1", "1", R"({"alice":["owner"]})"), 0},
    {"RecordNumberFingerprint", rosterText("1", "1", R"({"alice":["owner",7]})"), 0},
    {"RoleCapitalised", rosterText("1", "1", "{" + record("alice", "Owner", fp('a')) + "}"), 0},
    {"RoleUnknown",
     rosterText("1", "1", "{" + record("alice", "owner", fp('a')) + "," + record("bob", "guest", fp('b')) + "}"), 0},
    {"FingerprintUpperCase", rosterText("1", "1", "{" + record("alice", "owner", fp('A')) + "}"), 0},
    {"FingerprintShort", rosterText("1", "1", "{" + record("alice", "owner", fp('a', 63)) + "}"), 0},
    {"FingerprintLong", rosterText("1", "1", "{" + record("alice", "owner", fp('a', 65)) + "}"), 0},
    {"LoginCapital", rosterText("1", "1", "{" + record("Alice", "owner", fp('a')) + "}"), 0},
    {"LoginTwoLetters", rosterText("1", "1", "{" + record("al", "owner", fp('a')) + "}"), 0},
    {"LoginThreeLetters", rosterText("1", "1", "{" + record("ali", "owner", fp('a')) + "}"), 1},
    {"LoginTwentyBytes", rosterText("1", "1", "{" + record("a_345678901234567890", "owner", fp('a')) + "}"), 1},
    {"LoginTwentyOneBytes", rosterText("1", "1", "{" + record("a2345678901234567890x", "owner", fp('a')) + "}"), 0},
    {"LoginDigitFirst", rosterText("1", "1", "{" + record("1alice", "owner", fp('a')) + "}"), 0},
    {"LoginLeadingSpace", rosterText("1", "1", "{" + record(" alice", "owner", fp('a')) + "}"), 0},
    {"LoginNonASCII", rosterText("1", "1", "{" + record("al\xC3\xA9", "owner", fp('a')) + "}"), 0},
    {"NoOwner", rosterText("1", "1", "{" + record("bob", "admin", fp('b')) + "}"), 0},
    {"TwoOwners",
     rosterText("1", "1", "{" + record("alice", "owner", fp('a')) + "," + record("bob", "owner", fp('b')) + "}"), 0},
    {"OtherMembersIgnored",
     R"({"oseq":1,"seq":2,"members":)" + threeMembers + R"(,"group":"x","by":7,"note":[1,2]})", 3},
    // The reader keeps the later value of a repeated key.
    {"RepeatedOseqLaterCounts", R"({"oseq":0,"seq":1,"members":)" + threeMembers + R"(,"oseq":3})", 3},
    {"RepeatedOseqLaterFails", R"({"oseq":3,"seq":1,"members":)" + threeMembers + R"(,"oseq":0})", 0},
};

// Carries the row and needs no set-up; the name ties the test body to the table below it.
class GroupRosterParse : public testing::TestWithParam<ParseCase> {};

TEST_P(GroupRosterParse, ReadsOrRefusesWithFormat) {
    const ParseCase& c = GetParam();
    // Stays outside the try block, so the text must be readable as JSON even in refusal rows. The
    // refusal has to come from the roster rules, not from the JSON reader.
    const GroupJSON document = read(c.text);
    if (c.members == 0) {
        try {
            GroupRoster::parse(document);
            // Reached only if parse returned normally. FAIL records the failure and leaves the
            // test body.
            FAIL() << "read";
        } catch (const GroupRosterRefusal& refusal) {
            // The type alone is not enough, since the same exception class also carries codes for
            // other reasons, such as owner or limit.
            EXPECT_EQ(refusal.code(), GroupRosterRefusal::Code::format);
        }
        return;
    }
    const GroupRosterSnapshot snapshot = GroupRoster::parse(document);
    EXPECT_EQ(snapshot.members.size(), static_cast<std::size_t>(c.members));
    // The owner of every readable row is one of these three logins, so the sum is 1 whichever row
    // runs. It catches a login that was altered or dropped while the number of members still came
    // out right.
    EXPECT_EQ(snapshot.members.count("alice") + snapshot.members.count("ali") +
                  snapshot.members.count("a_345678901234567890"),
              1u);
}

// The row name becomes part of the test name, so it must be unique within the table and made of
// letters and digits; googletest rejects spaces and duplicates.
INSTANTIATE_TEST_SUITE_P(Table, GroupRosterParse, testing::ValuesIn(parseCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(GroupRosterParseValues, ReadsNumbersAndRecords) {
    // The table checks only that a text reads and how many members it has; here the values
    // themselves are compared. The two numbers differ, so swapping oseq and seq would show.
    const GroupRosterSnapshot snapshot = GroupRoster::parse(read(rosterText("2147483647", "5", threeMembers)));
    EXPECT_EQ(snapshot.oseq, 2147483647);
    EXPECT_EQ(snapshot.seq, 5);
    const GroupRosterMembers expected = {
        {"alice", {"owner", fp('a')}}, {"bob", {"admin", fp('b')}}, {"carol", {"member", fp('c')}}};
    EXPECT_EQ(snapshot.members, expected);
    // The first oseq, 0, would be refused by itself. Getting 3 shows that the later value is the
    // one kept, not merely that the text was accepted.
    EXPECT_EQ(GroupRoster::parse(read(R"({"oseq":0,"seq":1,"members":)" + threeMembers + R"(,"oseq":3})")).oseq, 3);
}

TEST(GroupRosterSnapshot, WritesFormOneAndReadsBack) {
    const GroupRosterSnapshot snapshot = GroupRoster::parse(read(rosterText("2", "5", threeMembers)));
    // An exact text match, so key order and the absence of spaces are part of the contract. It
    // works because threeMembers already lists its logins in sorted order, the order in which they
    // are written.
    EXPECT_EQ(snapshot.json().text(GroupJSON::vaultForm), rosterText("2", "5", threeMembers));
    EXPECT_EQ(GroupRoster::parse(snapshot.json()), snapshot);
}

// The parts of a seat that hold a roster state, as texts.
struct SeatParts {
    // The defaults agree with each other and together form a readable state: this login and
    // fingerprint match the owner's record in the roster. Changing one part alone may break that
    // agreement.
    std::string owner = R"(["alice",")" + fp('a') + R"("])";
    // The oseq must equal the one in the roster below; 2 against 2 reads, while 1 or 3 against
    // another number does not.
    std::string charter = R"({"oseq":2,"from":"owner"})";
    std::string roster = R"({"oseq":2,"seq":5,"by":"bob","digest":")" + fp('e') + R"(","members":)" + threeMembers + "}";
    // An unset optional leaves the key out altogether, which is a different case from an empty
    // object. Both read, and both give no entries.
    std::optional<std::string> gone = "{}";
    // Unset omits the key, while the text null writes an explicit null. Either way the state reads
    // with no own roster.
    std::optional<std::string> own;

    std::string text() const {
        // Places the parts among keys that are not roster state, here key and epochs, to show that
        // reading passes over them. They do not come back when the state is written. Parts go in
        // unescaped, so each must be a complete JSON value.
        std::string out = R"({"key":"x","owner":)" + owner + R"(,"charter":)" + charter + R"(,"roster":)" + roster;
        if (gone) out += R"(,"gone":)" + *gone;
        if (own) out += R"(,"own":)" + *own;
        return out + R"(,"epochs":{"1":"zz"}})";
    }
};

// The tail goes in just before the closing brace and must bring its own leading comma: ,"floor":7
// gives {"oseq":2,"from":"owner","floor":7}.
std::string charterWith(const std::string& tail) { return R"({"oseq":2,"from":"owner")" + tail + "}"; }

// The signer and digest are raw JSON, so callers wrap them in q() for a string; passing a bare 1
// is how a row tests a number in that place. The seq is fixed at 5.
std::string rosterWith(const std::string& oseq, const std::string& by, const std::string& digest,
                       const std::string& members = threeMembers) {
    return R"({"oseq":)" + oseq + R"(,"seq":5,"by":)" + by + R"(,"digest":)" + digest + R"(,"members":)" + members +
           "}";
}

// The edit receives a fresh SeatParts and changes only what the row is about, so the remaining
// parts stay valid.
struct StateCase {
    const char* name;
    std::function<void(SeatParts&)> edit;
    bool reads;
};

// Failures name the row, not its bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// Refusals cover wrong types and also disagreement between parts: the owner must be listed in the
// roster, as owner, with the same fingerprint. Some rows show what is deliberately accepted: any
// string as "from", and a key of "gone" that is not a login, as long as its number is at least 1.
const StateCase stateCases[] = {
    {"Plain", [](SeatParts&) {}, true},
    {"OwnerNotAnArray", [](SeatParts& s) { s.owner = "\"alice\""; }, false},
    {"OwnerOfThree", [](SeatParts& s) { s.owner = R"(["alice",")" + fp('a') + R"(","x"])"; }, false},
    {"OwnerLoginCapital", [](SeatParts& s) { s.owner = R"(["Alice",")" + fp('a') + R"("])"; }, false},
    {"OwnerFingerprintUpperCase", [](SeatParts& s) { s.owner = R"(["alice",")" + fp('A') + R"("])"; }, false},
    {"OwnerFingerprintDiffers", [](SeatParts& s) { s.owner = R"(["alice",")" + fp('f') + R"("])"; }, false},
    {"OwnerNotInRoster", [](SeatParts& s) { s.owner = R"(["zoe",")" + fp('a') + R"("])"; }, false},
    {"OwnerListedAsAdmin", [](SeatParts& s) { s.owner = R"(["bob",")" + fp('b') + R"("])"; }, false},
    {"CharterMissing", [](SeatParts& s) { s.charter = "null"; }, false},
    {"CharterOseqZero", [](SeatParts& s) { s.charter = R"({"oseq":0,"from":"owner"})"; }, false},
    {"CharterAndRosterNumbersDiffer",
     [](SeatParts& s) {
         // Both numbers are valid by themselves and neither is the default 2, so only their being
         // unequal, 3 against 4, can cause the refusal.
         s.charter = R"({"oseq":3,"from":"owner"})";
         s.roster = rosterWith("4", q("bob"), q(fp('e')));
     },
     false},
    {"CharterBelowRoster", [](SeatParts& s) { s.charter = R"({"oseq":1,"from":"owner"})"; }, false},
    {"FromAnyText", [](SeatParts& s) { s.charter = R"({"oseq":2,"from":"Б о б"})"; }, true},
    {"FromNumber", [](SeatParts& s) { s.charter = R"({"oseq":2,"from":2})"; }, false},
    {"FloorRead", [](SeatParts& s) { s.charter = charterWith(R"(,"floor":7)"); }, true},
    {"FloorZero", [](SeatParts& s) { s.charter = charterWith(R"(,"floor":0)"); }, false},
    {"FloorFraction", [](SeatParts& s) { s.charter = charterWith(R"(,"floor":7.0)"); }, false},
    {"FloorNull", [](SeatParts& s) { s.charter = charterWith(R"(,"floor":null)"); }, false},
    {"AskOf32", [](SeatParts& s) { s.charter = charterWith(R"(,"ask":")" + fp('0', 32) + "\""); }, true},
    {"AskOf64", [](SeatParts& s) { s.charter = charterWith(R"(,"ask":")" + fp('0', 64) + "\""); }, false},
    {"AskUpperCase", [](SeatParts& s) { s.charter = charterWith(R"(,"ask":")" + fp('A', 32) + "\""); }, false},
    {"RosterMissing", [](SeatParts& s) { s.roster = "[]"; }, false},
    {"RosterByCapital", [](SeatParts& s) { s.roster = rosterWith("2", q("Bob"), q(fp('e'))); }, false},
    {"RosterByNumber", [](SeatParts& s) { s.roster = rosterWith("2", "1", q(fp('e'))); }, false},
    {"RosterDigestUpperCase", [](SeatParts& s) { s.roster = rosterWith("2", q("bob"), q(fp('E'))); }, false},
    {"RosterDigestShort", [](SeatParts& s) { s.roster = rosterWith("2", q("bob"), q(fp('e', 63))); }, false},
    {"RosterTwoOwners",
     [](SeatParts& s) {
         // Alice still matches the owner part, so the second owner is the only thing wrong with
         // this state.
         s.roster = rosterWith("2", q("bob"), q(fp('e')),
                               "{" + record("alice", "owner", fp('a')) + "," + record("bob", "owner", fp('b')) + "}");
     },
     false},
    {"RosterOseqLargest",
     [](SeatParts& s) {
         // Charter and roster move together. Raising one alone would be refused as a mismatch and
         // say nothing about the range.
         s.charter = R"({"oseq":2147483647,"from":"owner"})";
         s.roster = rosterWith("2147483647", q("bob"), q(fp('e')));
     },
     true},
    {"RosterOseqTwoToThe31",
     [](SeatParts& s) {
         // Again equal on both sides, so the refusal comes from 2^31 being one past the largest
         // number accepted.
         s.charter = R"({"oseq":2147483648,"from":"owner"})";
         s.roster = rosterWith("2147483648", q("bob"), q(fp('e')));
     },
     false},
    {"OwnNull", [](SeatParts& s) { s.own = "null"; }, true},
    {"OwnEmptyArray", [](SeatParts& s) { s.own = "[]"; }, false},
    {"OwnString", [](SeatParts& s) { s.own = "\"x\""; }, false},
    {"OwnNumber", [](SeatParts& s) { s.own = "1"; }, false},
    {"OwnBoolean", [](SeatParts& s) { s.own = "false"; }, false},
    {"OwnReference", [](SeatParts& s) { s.own = R"({"oseq":2,"seq":5,"digest":")" + fp('e') + R"("})"; }, true},
    {"OwnReferenceUpperCase",
     [](SeatParts& s) { s.own = R"({"oseq":2,"seq":5,"digest":")" + fp('E') + R"("})"; }, false},
    {"OwnReferenceSeqZero", [](SeatParts& s) { s.own = R"({"oseq":2,"seq":0,"digest":")" + fp('e') + R"("})"; },
     false},
    {"OwnWhole", [](SeatParts& s) { s.own = rosterText("2", "6", threeMembers); }, true},
    {"OwnWholeNoOwner",
     [](SeatParts& s) { s.own = rosterText("2", "6", "{" + record("bob", "admin", fp('b')) + "}"); }, false},
    {"OwnWholeNotObject", [](SeatParts& s) { s.own = R"({"oseq":2,"seq":6,"members":[]})"; }, false},
    {"GoneMissing", [](SeatParts& s) { s.gone.reset(); }, true},
    {"GoneEntry", [](SeatParts& s) { s.gone = R"({"bob":2})"; }, true},
    {"GoneKeyNotALogin", [](SeatParts& s) { s.gone = R"({"Not A Login":3})"; }, true},
    {"GoneZero", [](SeatParts& s) { s.gone = R"({"bob":0})"; }, false},
    {"GoneString", [](SeatParts& s) { s.gone = R"({"bob":"2"})"; }, false},
    {"GoneArray", [](SeatParts& s) { s.gone = "[]"; }, false},
};

class GroupRosterStateRead : public testing::TestWithParam<StateCase> {};

// No exception is expected here: an unreadable state is reported by the empty optional, and
// anything thrown fails the test.
TEST_P(GroupRosterStateRead, ReadsOrGivesNone) {
    SeatParts parts;
    GetParam().edit(parts);
    const auto state = GroupRosterState::fromJSON(read(parts.text()));
    EXPECT_EQ(state.has_value(), GetParam().reads);
    if (!state) return;
    // What reads writes back to an equal state.
    EXPECT_EQ(GroupRosterState::fromJSON(state->json()), state);
    // Goes through text as well, whereas the check above passes the document straight back. A
    // value that is right in memory but written wrongly fails only here.
    EXPECT_EQ(GroupRosterState::fromJSON(read(state->json().text(GroupJSON::vaultForm))), state);
}

INSTANTIATE_TEST_SUITE_P(Table, GroupRosterStateRead, testing::ValuesIn(stateCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(GroupRosterStateValues, TopValueNotAnObjectGivesNone) {
    EXPECT_FALSE(GroupRosterState::fromJSON(read("[]")));
    EXPECT_FALSE(GroupRosterState::fromJSON(read("null")));
}

TEST(GroupRosterStateValues, ReadsEveryField) {
    SeatParts parts;
    // Sets both optional charter members at once; the table rows try floor and ask one at a time.
    parts.charter = charterWith(R"(,"floor":7,"ask":")" + fp('0', 32) + "\"");
    parts.gone = R"({"dave":3,"bob":2})";
    parts.own = R"({"oseq":2,"seq":5,"digest":")" + fp('e') + R"("})";
    const auto state = GroupRosterState::fromJSON(read(parts.text()));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->owner, "alice");
    EXPECT_EQ(state->ownerFP, fp('a'));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside would split the macro's arguments. The map comparison below has them for the
    // same reason.
    EXPECT_EQ(state->charter, (GroupRosterCharter{2, "owner", 7, fp('0', 32)}));
    EXPECT_EQ(state->roster.by, "bob");
    EXPECT_EQ(state->roster.digest, fp('e'));
    EXPECT_EQ(state->roster.seq, 5);
    EXPECT_EQ(state->roster.members.size(), 3u);
    EXPECT_EQ(state->own, GroupRosterOwn::reference(2, 5, fp('e')));
    // The input named dave before bob; the map compares by key, so the order in the text has no
    // effect.
    EXPECT_EQ(state->gone, (std::map<std::string, std::int64_t>{{"bob", 2}, {"dave", 3}}));

    // Reuses the parts to test the absent forms: null and a missing key leave empty fields instead
    // of making the read fail.
    parts.own = "null";
    parts.gone.reset();
    const auto bare = GroupRosterState::fromJSON(read(parts.text()));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->own);
    EXPECT_TRUE(bare->gone.empty());
}

TEST(GroupRosterStateWrite, WritesFormTwoInOrder) {
    GroupRosterState state;
    state.owner = "alice";
    state.ownerFP = fp('a');
    state.charter = {2, "owner", 7, std::nullopt};
    // Members and gone entries are given out of login order on purpose, since the expected text
    // has them sorted. The initialiser order also differs from the written one, where by and
    // digest come before members.
    state.roster = {2, 5, {{"bob", {"admin", fp('b')}}, {"alice", {"owner", fp('a')}}}, "bob", fp('e')};
    state.gone = {{"dave", 3}, {"bob", 2}};
    // This digest is not the roster's. The state still reads back below, so reading does not
    // require a reference to match the kept roster; that comparison belongs to ownSnapshot.
    state.own = GroupRosterOwn::reference(2, 4, fp('9'));
    // Fixes the key order owner, charter, roster, gone, own. The unset ask is left out, not
    // written as null.
    const std::string expected =
        R"({"owner":["alice",")" + fp('a') + R"("],"charter":{"oseq":2,"from":"owner","floor":7},)" +
        R"("roster":{"oseq":2,"seq":5,"by":"bob","digest":")" + fp('e') + R"(","members":{)" +
        record("alice", "owner", fp('a')) + "," + record("bob", "admin", fp('b')) + "}}," +
        R"("gone":{"bob":2,"dave":3},"own":{"oseq":2,"seq":4,"digest":")" + fp('9') + R"("}})";
    EXPECT_EQ(state.json().text(GroupJSON::vaultForm), expected);
    EXPECT_EQ(GroupRosterState::fromJSON(read(expected)), state);

    // Covers the other choices: an own roster held whole, recognised by its members object in
    // place of a digest, and a charter with ask but no floor.
    state.own = GroupRosterOwn::whole({2, 6, state.roster.members});
    state.charter = {2, "bob", std::nullopt, fp('1', 32)};
    // An empty map is still written, as "gone":{}, unlike the optional fields, which vanish when
    // unset.
    state.gone.clear();
    const std::string whole =
        R"({"owner":["alice",")" + fp('a') + R"("],"charter":{"oseq":2,"from":"bob","ask":")" + fp('1', 32) +
        R"("},"roster":{"oseq":2,"seq":5,"by":"bob","digest":")" + fp('e') + R"(","members":{)" +
        record("alice", "owner", fp('a')) + "," + record("bob", "admin", fp('b')) + "}},\"gone\":{},\"own\":" +
        R"({"oseq":2,"seq":6,"members":{)" + record("alice", "owner", fp('a')) + "," +
        record("bob", "admin", fp('b')) + "}}}";
    EXPECT_EQ(state.json().text(GroupJSON::vaultForm), whole);
    EXPECT_EQ(GroupRosterState::fromJSON(read(whole)), state);
}

const std::string group = "0123456789abcdef0123456789abcdef";

TEST(GroupRosterDigest, RosterTextOfAWorkedRoster) {
    // Inserted out of order: the text sorts the logins.
    const std::string members = "{" + record("carol", "member", fp('c')) + "," + record("bob", "admin", fp('b')) +
                                "," + record("alice", "owner", fp('a')) + "}";
    // The hashed text has its keys in alphabetical order at the top level too: by, group, members,
    // oseq, seq. This differs from the stored form, which starts with oseq.
    const GroupRosterSnapshot snapshot = GroupRoster::parse(read(rosterText("2", "5", members)));
    const std::string expected = R"({"by":"bob","group":"0123456789abcdef0123456789abcdef","members":{"alice":[)"
                                 R"("owner",")" + fp('a') + R"("],"bob":["admin",")" + fp('b') +
                                 R"("],"carol":["member",")" + fp('c') + R"("]},"oseq":2,"seq":5})";
    EXPECT_EQ(GroupRoster::hashed(group, snapshot, "bob"), expected);
    // The same roster listed in sorted order must give identical text; otherwise two holders of
    // equal rosters would compute different digests.
    EXPECT_EQ(GroupRoster::hashed(group, GroupRoster::parse(read(rosterText("2", "5", threeMembers))), "bob"),
              expected);
    // Ties the digest to exactly the text checked above, so a change to that text changes every
    // roster digest.
    EXPECT_EQ(GroupRoster::digest(group, snapshot, "bob"), GroupRoster::sha256Hex(expected));

    // The signer and the group are covered.
    EXPECT_NE(GroupRoster::digest(group, snapshot, "alice"), GroupRoster::digest(group, snapshot, "bob"));
    EXPECT_NE(GroupRoster::digest(fp('f', 32), snapshot, "bob"), GroupRoster::digest(group, snapshot, "bob"));
}

TEST(GroupRosterDigest, CharterTextHoldsOnlyLeadersAndNumber) {
    // The charter text leaves out carol, the plain member, and also seq, group and signer. What
    // remains is the owner, the admins and oseq.
    const GroupRosterSnapshot snapshot = GroupRoster::parse(read(rosterText("2", "5", threeMembers)));
    const std::string expected = R"({"leaders":{"alice":["owner",")" + fp('a') + R"("],"bob":["admin",")" + fp('b') +
                                 R"("]},"oseq":2})";
    EXPECT_EQ(GroupRoster::charterHashed(snapshot), expected);
    EXPECT_EQ(GroupRoster::charterDigest(snapshot), GroupRoster::sha256Hex(expected));

    // Changes everything the charter should not notice: seq goes from 5 to 9, and one plain member
    // is swapped for another.
    GroupRosterSnapshot other = snapshot;
    other.seq = 9;
    other.members.erase("carol");
    other.members["dave"] = {"member", fp('d')};
    EXPECT_EQ(GroupRoster::charterHashed(other), expected);
    // The promotion moves dave into the leaders, so the same entry that was ignored a moment ago
    // now changes the digest.
    other.members["dave"].role = "admin";
    EXPECT_NE(GroupRoster::charterDigest(other), GroupRoster::charterDigest(snapshot));
    // Starts again from the original; with dave still an admin the digests would differ anyway and
    // the oseq check would prove nothing.
    other = snapshot;
    other.oseq = 3;
    EXPECT_NE(GroupRoster::charterDigest(other), GroupRoster::charterDigest(snapshot));
}

// The other digest tests use sha256Hex on the expected side as well, so an error in it would
// cancel out. These fixed answers check the hash itself, written as lower-case hex.
TEST(GroupRosterDigest, Sha256HexKnownAnswers) {
    EXPECT_EQ(GroupRoster::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(GroupRoster::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(GroupRosterTextRules, LoginAndHexRules) {
    struct Case {
        const char* text;
        bool login;
    };
    // A login starts with a lower-case letter, continues with lower-case letters, digits or
    // underscores, and is 3 to 20 bytes long. The alphabet rows sit on the upper limit: a to t is
    // 20 and passes, adding u makes 21 and fails.
    const Case logins[] = {{"abc", true},  {"a_1", true},  {"ab", false},  {"Abc", false}, {"1ab", false},
                           {"_ab", false}, {" abc", false}, {"abc ", false}, {"ab-c", false},
                           {"abcdefghijklmnopqrst", true}, {"abcdefghijklmnopqrstu", false}, {"\xC3\xA9tienne", false}};
    for (const Case& c : logins) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GroupRoster::isLogin(c.text), c.login);
    }
    // The second argument is an exact length, not a minimum: against 32, both 31 and 33 digits
    // fail. Capital hex digits are refused, so a value has a single spelling and can be compared
    // as text.
    EXPECT_TRUE(GroupRoster::isHex(fp('0', 32) + "", 32));
    EXPECT_TRUE(GroupRoster::isHex("0123456789abcdef", 16));
    EXPECT_FALSE(GroupRoster::isHex("0123456789abcdeF", 16));
    EXPECT_FALSE(GroupRoster::isHex("0123456789abcdeg", 16));
    EXPECT_FALSE(GroupRoster::isHex(fp('0', 31), 32));
    EXPECT_FALSE(GroupRoster::isHex(fp('0', 33), 32));
}

TEST(GroupRosterOwnSnapshot, WholeOrKeptRosterByDigest) {
    GroupRosterState state;
    state.roster = {2, 5, {{"alice", {"owner", fp('a')}}}, "alice", fp('e')};
    // With no own roster set there is nothing to give back, even though the state holds a roster.
    EXPECT_FALSE(GroupRoster::ownSnapshot(state));
    state.own = GroupRosterOwn::reference(9, 9, fp('e'));  // its numbers are not compared
    EXPECT_EQ(GroupRoster::ownSnapshot(state), state.roster.snapshot());
    // The reverse of the case above: the numbers 2 and 5 match the kept roster but the digest does
    // not, so the reference cannot be resolved and the result is empty.
    state.own = GroupRosterOwn::reference(2, 5, fp('f'));
    EXPECT_FALSE(GroupRoster::ownSnapshot(state));
    // Differs from the kept roster in numbers and members, so a result taken from the wrong source
    // would be noticed.
    const GroupRosterSnapshot whole{3, 1, {{"alice", {"owner", fp('a')}}, {"bob", {"member", fp('b')}}}};
    state.own = GroupRosterOwn::whole(whole);
    EXPECT_EQ(GroupRoster::ownSnapshot(state), whole);
    // Equal only within the same case.
    EXPECT_NE(GroupRosterOwn::whole({2, 5, {}}), GroupRosterOwn::reference(2, 5, ""));
}

TEST(GroupRosterRefusal, TextsAndVerdictsRoundTrip) {
    // Each name must survive the trip from text to value and back, which fails if two names share
    // a value or one is missing from either direction.
    for (const char* name : {"format", "owner", "author", "rights", "gone", "limit", "charter"}) {
        SCOPED_TRACE(name);
        const auto refusal = GroupRosterRefusal::fromText(name);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->text(), name);
    }
    // Matching is case-sensitive, and an unknown name gives an empty optional instead of a default
    // refusal.
    EXPECT_FALSE(GroupRosterRefusal::fromText("Format"));
    for (const char* name : {"current", "ask", "same", "stale", "future"}) {
        SCOPED_TRACE(name);
        const auto verdict = groupRosterVerdict(name);
        ASSERT_TRUE(verdict);
        EXPECT_EQ(text(*verdict), name);
    }
    EXPECT_FALSE(groupRosterVerdict(""));
}

}  // namespace
}  // namespace qel
