/*
 * Runs the GroupRoster rules on small hand-made states and compares the whole resulting state, not
 * just the verdict. Builders at the top make members, snapshots, stored rosters and charters; the
 * accept and start tables combine them into one row per rule, and plain tests cover sequences and
 * ties that a row can't express. A state passes through the rules by value: a function takes the
 * kept state and returns a new one, which the next step uses. States returned from the rules are
 * often also written to JSON and read back, since that is how a seat stores them.
 */
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace qel {
namespace {

using Code = GroupRosterRefusal::Code;
using Verdict = GroupRosterVerdict;

// Goes into every roster digest. signedBy() and the calls under test must use the same group, or
// the expected digests would not match.
const std::string group = "0123456789abcdef0123456789abcdef";
// A well-formed ask: 32 lower-case hex digits. An answer counts only when it repeats the ask that
// the kept charter holds.
const std::string nonce = "00112233445566778899aabbccddeeff";

// A fingerprint made of one repeated digit. Each person has a digit of their own, so signing with
// the wrong key is written as another letter.
std::string fp(char digit) { return std::string(64, digit); }

// alice owns, bob and dave are admins, carol is a plain member.
const GroupRosterMembers base = {
    {"alice", {"owner", fp('a')}}, {"bob", {"admin", fp('b')}}, {"carol", {"member", fp('c')}},
    {"dave", {"admin", fp('d')}}};

// Applies the changes in order to a copy of `from`. An empty role removes the login, and the digit
// is then ignored; any other role adds the login or replaces its entry. For example, {"dave", "",
// 'd'} drops dave.
GroupRosterMembers edited(std::vector<std::tuple<std::string, std::string, char>> changes,
                          const GroupRosterMembers& from = base) {
    GroupRosterMembers out = from;
    for (const auto& [login, role, digit] : changes) {
        if (role.empty()) {
            out.erase(login);
        } else {
            out[login] = {role, fp(digit)};
        }
    }
    return out;
}

// The usual harmless change: a plain member is added and the leaders stay the same, so an admin
// may sign it.
const GroupRosterMembers withErin = edited({{"erin", "member", 'e'}});

// The first number is the charter and the second the version under it, so snap(2, 5) is what the
// comments here call 2/5.
GroupRosterSnapshot snap(std::int64_t oseq, std::int64_t seq, GroupRosterMembers members = base) {
    return {oseq, seq, std::move(members)};
}

// Builds the stored form that the rules are expected to produce. The signer goes into the digest
// as well, so the same snapshot signed by alice and by bob makes two different rosters.
GroupRosterStored signedBy(const GroupRosterSnapshot& snapshot, const std::string& by) {
    return {snapshot.oseq, snapshot.seq, snapshot.members, by, GroupRoster::digest(group, snapshot, by)};
}

// The owner is always alice with key 'a', and there is no own version. `gone` maps a login to the
// charter number under which that person left.
GroupRosterState state(GroupRosterCharter charter, GroupRosterStored roster,
                       std::map<std::string, std::int64_t> gone = {}) {
    return {"alice", fp('a'), std::move(charter), std::move(roster), std::nullopt, std::move(gone)};
}

// The text "owner" says that the charter comes from the owner; an admin's charter has the admin's
// login there. `floor` is a charter number that the owner still has to reach, and `ask` is the
// nonce of an open question to the owner.
GroupRosterCharter owner(std::int64_t oseq, std::optional<std::int64_t> floor = std::nullopt,
                         std::optional<std::string> ask = std::nullopt) {
    return {oseq, "owner", floor, std::move(ask)};
}

// The usual kept state: the owner's charter 2 and the owner's roster 2/5.
GroupRosterState kept25() { return state(owner(2), signedBy(snap(2, 5), "alice")); }

// Every state a rule returns is stored in a seat: it must read back equal,
// from the value and from its stored text.
void expectRoundTrip(const GroupRosterState& s) {
    const GroupJSON written = s.json();
    EXPECT_EQ(GroupRosterState::fromJSON(written), s);
    const std::string text = written.text(GroupJSON::vaultForm);
    EXPECT_EQ(GroupRosterState::fromJSON(GroupJSON::parse(std::string_view(text))), s) << text;
}

// `kept` with `offered` kept and, when given, `charter` in force.
GroupRosterState taken(GroupRosterState kept, const GroupRosterStored& offered,
                       std::optional<GroupRosterCharter> charter = std::nullopt) {
    // Everything else, such as the gone entries, stays as it was. Rows in which those change as
    // well adjust the result themselves.
    kept.roster = offered;
    if (charter) kept.charter = *charter;
    return kept;
}

using Expected = std::function<GroupRosterState(const GroupRosterState& kept, const GroupRosterStored& offered)>;

// One offered roster and what must come of it. `kept` and `expected` are functions, so the states
// are built when the row runs. When `refusal` is set the test stops after checking it, so the
// verdict in such a row has no effect.
struct AcceptCase {
    const char* name;
    std::function<GroupRosterState()> kept;
    GroupRosterSnapshot offered;
    std::string by;
    char fpBy;
    std::optional<std::string> answer;
    std::optional<Code> refusal;
    Verdict verdict;
    Expected expected;  // none: the kept state comes back unchanged
};

// Failures name the row, not its bytes.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

// The kept state is mostly charter 2 with roster 2/5. An admin may add plain members but not
// change leaders, must be a leader in the kept roster and not just in the offered one, and must
// name the kept charter: 3/1 is future and 1/9 is stale. The owner may move to a higher charter.
// If the owner's roster falls below a charter that came from an admin, it is taken anyway: with 3
// kept and 2/9 offered, the new charter is 2 with floor 3 and the verdict is ask.
const AcceptCase acceptCases[] = {
    // An admin's roster under the kept charter.
    {"AdminAddsMember", kept25, snap(2, 6, withErin), "bob", 'b', {}, {}, Verdict::current,
     [](const auto& k, const auto& o) { return taken(k, o); }},
    {"AdminChangesAdminKey", kept25, snap(2, 6, edited({{"dave", "admin", 'f'}})), "bob", 'b', {}, Code::rights,
     Verdict::stale, {}},
    {"AdminPromotesMember", kept25, snap(2, 6, edited({{"carol", "admin", 'c'}})), "bob", 'b', {}, Code::rights,
     Verdict::stale, {}},
    {"AdminDropsAdmin", kept25, snap(2, 6, edited({{"dave", "", 'd'}})), "bob", 'b', {}, Code::rights,
     Verdict::stale, {}},
    {"AdminAheadOfCharter", kept25, snap(3, 1), "bob", 'b', {}, {}, Verdict::future, {}},
    {"AdminBehindCharter", kept25, snap(1, 9), "bob", 'b', {}, {}, Verdict::stale, {}},
    {"AdminOlderVersion", kept25, snap(2, 4, withErin), "bob", 'b', {}, {}, Verdict::stale, {}},
    {"AdminOtherKey", kept25, snap(2, 6, withErin), "bob", 'd', {}, Code::author, Verdict::stale, {}},
    {"AdminOnlyInOffered", kept25, snap(2, 6, edited({{"carol", "admin", 'c'}})), "carol", 'c', {}, Code::author,
     Verdict::stale, {}},
    {"SignerNotListed", kept25, snap(2, 6), "zoe", 'e', {}, Code::author, Verdict::stale, {}},
    {"SignerPlainMember", kept25, snap(2, 6), "carol", 'c', {}, Code::author, Verdict::stale, {}},
    {"AdminGoneUnderCharter", [] { return state(owner(2), signedBy(snap(2, 5), "alice"), {{"bob", 2}}); },
     snap(2, 6, withErin), "bob", 'b', {}, Code::gone, Verdict::stale, {}},
    {"AdminGoneUnderLaterCharter", [] { return state(owner(2), signedBy(snap(2, 5), "alice"), {{"bob", 3}}); },
     snap(2, 6, withErin), "bob", 'b', {}, Code::gone, Verdict::stale, {}},
    {"AdminGoneUnderEarlierCharter", [] { return state(owner(2), signedBy(snap(2, 5), "alice"), {{"bob", 1}}); },
     snap(2, 6, withErin), "bob", 'b', {}, {}, Verdict::current,
     [](const auto& k, const auto& o) {
         // bob left under charter 1 and charter 2 is in force, so his departure no longer keeps
         // him from signing. Entries below the charter in force are dropped when a roster is
         // taken.
         auto s = taken(k, o);
         s.gone.clear();
         return s;
     }},
    {"OtherAdminGoneDoesNotMatter", [] { return state(owner(2), signedBy(snap(2, 5), "alice"), {{"dave", 2}}); },
     snap(2, 6, withErin), "bob", 'b', {}, {}, Verdict::current,
     [](const auto& k, const auto& o) { return taken(k, o); }},
    // The owner is fixed, whoever signs.
    {"OtherOwnerByOwner", kept25, snap(2, 6, edited({{"alice", "admin", 'a'}, {"carol", "owner", 'c'}})), "alice",
     'a', {}, Code::owner, Verdict::stale, {}},
    {"OtherOwnerByAdmin", kept25, snap(2, 6, edited({{"alice", "admin", 'a'}, {"carol", "owner", 'c'}})), "bob", 'b',
     {}, Code::owner, Verdict::stale, {}},
    {"OwnerOtherKey", kept25, snap(2, 6, edited({{"alice", "owner", 'f'}})), "alice", 'f', {}, Code::owner,
     Verdict::stale, {}},
    {"OwnerSignsWithOtherKey", kept25, snap(2, 6), "alice", 'f', {}, Code::author, Verdict::stale, {}},
    // The kept roster again.
    {"OwnerResendsKept", kept25, snap(2, 5), "alice", 'a', {}, {}, Verdict::same, {}},
    {"AdminResendsKept", [] { return state(owner(2), signedBy(snap(2, 5), "bob")); }, snap(2, 5), "bob", 'b', {}, {},
     Verdict::same, {}},
    {"OwnerResendsKeptUnderFloor", [] { return state(owner(2, 3), signedBy(snap(2, 5), "alice")); }, snap(2, 5),
     "alice", 'a', {}, {}, Verdict::ask, {}},
    // Equal numbers: the owner above an admin, then the greater login.
    {"OwnerOverAdminEqualNumbers", [] { return state(owner(2), signedBy(snap(2, 6), "bob")); }, snap(2, 6), "alice",
     'a', {}, {}, Verdict::current, [](const auto& k, const auto& o) { return taken(k, o); }},
    {"AdminAfterOwnerEqualNumbers", [] { return state(owner(2), signedBy(snap(2, 6), "alice")); }, snap(2, 6), "bob",
     'b', {}, {}, Verdict::stale, {}},
    {"GreaterAdminLogin", [] { return state(owner(2), signedBy(snap(2, 6), "bob")); }, snap(2, 6), "dave", 'd', {}, {},
     Verdict::current, [](const auto& k, const auto& o) { return taken(k, o); }},
    {"LesserAdminLogin", [] { return state(owner(2), signedBy(snap(2, 6), "dave")); }, snap(2, 6), "bob", 'b', {}, {},
     Verdict::stale, {}},
    // The owner's rosters under the owner's charter.
    {"OwnerNextVersion", kept25, snap(2, 6, withErin), "alice", 'a', {}, {}, Verdict::current,
     [](const auto& k, const auto& o) { return taken(k, o); }},
    {"OwnerOlderVersion", kept25, snap(2, 4, withErin), "alice", 'a', {}, {}, Verdict::stale, {}},
    {"OwnerOlderCharter", kept25, snap(1, 9), "alice", 'a', {}, {}, Verdict::stale, {}},
    {"OwnerNewCharter", kept25, snap(3, 1, edited({{"carol", "admin", 'c'}})), "alice", 'a', {}, {}, Verdict::current,
     [](const auto& k, const auto& o) { return taken(k, o, owner(3)); }},
    {"OwnerNewCharterDropsGone", [] { return state(owner(2), signedBy(snap(2, 5), "alice"), {{"bob", 2}, {"dave", 3}}); },
     snap(3, 1), "alice", 'a', {}, {}, Verdict::current,
     [](const auto& k, const auto& o) {
         // The new charter is 3: bob's entry of 2 lies below it and goes, while dave's entry of 3
         // isn't below it and stays.
         auto s = taken(k, o, owner(3));
         s.gone = {{"dave", 3}};
         return s;
     }},
    // An open floor: the owner's rosters below it are taken but ask; reaching it clears it.
    {"OwnerBelowFloor", [] { return state(owner(5, 7, nonce), signedBy(snap(5, 3), "alice")); }, snap(6, 1), "alice",
     'a', {}, {}, Verdict::ask, [](const auto& k, const auto& o) { return taken(k, o, owner(6, 7, nonce)); }},
    {"OwnerReachesFloor", [] { return state(owner(5, 7, nonce), signedBy(snap(5, 3), "alice")); }, snap(7, 1), "alice",
     'a', {}, {}, Verdict::current, [](const auto& k, const auto& o) { return taken(k, o, owner(7)); }},
    {"OwnerPassesFloor", [] { return state(owner(5, 7, nonce), signedBy(snap(5, 3), "alice")); }, snap(8, 1), "alice",
     'a', {}, {}, Verdict::current, [](const auto& k, const auto& o) { return taken(k, o, owner(8)); }},
    {"OwnerSameCharterUnderFloor", [] { return state(owner(5, 7, nonce), signedBy(snap(5, 3), "alice")); },
     snap(5, 4), "alice", 'a', {}, {}, Verdict::ask, [](const auto& k, const auto& o) { return taken(k, o); }},
    {"AdminUnderFloorAtCharter", [] { return state(owner(5, 7), signedBy(snap(5, 3), "alice")); },
     snap(5, 4, edited({{"erin", "member", 'e'}})), "bob", 'b', {}, {}, Verdict::future, {}},
    {"AdminUnderFloorBelowCharter", [] { return state(owner(5, 7), signedBy(snap(5, 3), "alice")); }, snap(4, 9),
     "bob", 'b', {}, {}, Verdict::stale, {}},
    // Under an admin's charter the owner's roster is taken even when it ranks below.
    {"OwnerBelowAdminCharter", [] { return state({3, "bob", {}, nonce}, signedBy(snap(3, 5), "bob")); }, snap(2, 9),
     "alice", 'a', {}, {}, Verdict::ask, [](const auto& k, const auto& o) { return taken(k, o, owner(2, 3, nonce)); }},
    {"OwnerBelowAdminCharterNoAsk", [] { return state({3, "bob", {}, {}}, signedBy(snap(3, 5), "bob")); }, snap(2, 9),
     "alice", 'a', {}, {}, Verdict::ask, [](const auto& k, const auto& o) { return taken(k, o, owner(2, 3)); }},
    {"OwnerAtAdminCharter", [] { return state({3, "bob", {}, nonce}, signedBy(snap(3, 5), "bob")); }, snap(3, 5),
     "alice", 'a', {}, {}, Verdict::current, [](const auto& k, const auto& o) { return taken(k, o, owner(3)); }},
    {"OwnerAtAdminCharterOlder", [] { return state({3, "bob", {}, {}}, signedBy(snap(3, 5), "bob")); }, snap(3, 4),
     "alice", 'a', {}, {}, Verdict::ask, [](const auto& k, const auto& o) { return taken(k, o, owner(3)); }},
    {"OwnerAboveAdminCharter", [] { return state({3, "bob", {}, {}}, signedBy(snap(3, 5), "bob")); }, snap(4, 1),
     "alice", 'a', {}, {}, Verdict::current, [](const auto& k, const auto& o) { return taken(k, o, owner(4)); }},
    // An answer to the kept ask.
    {"AnswerUnderAdminCharter",
     [] { return state({3, "bob", {}, nonce}, signedBy(snap(3, 5), "bob"), {{"dave", 9}, {"bob", 1}}); }, snap(2, 9),
     "alice", 'a', nonce, {}, Verdict::ask,
     [](const auto& k, const auto& o) {
         // The answer matches the ask, so the owner's charter 2 is taken without a floor.
         // Departures are fitted to it: dave's 9 is lowered to 2, and bob's 1 lies below 2 and is
         // dropped. The verdict is still ask, as the offered 2/9 ranks below the kept 3/5.
         auto s = taken(k, o, owner(2));
         s.gone = {{"dave", 2}};
         return s;
     }},
    {"AnswerOtherNonce", [] { return state({3, "bob", {}, nonce}, signedBy(snap(3, 5), "bob")); }, snap(2, 9), "alice",
     'a', std::string(32, 'f'), {}, Verdict::ask,
     [](const auto& k, const auto& o) { return taken(k, o, owner(2, 3, nonce)); }},
    {"AnswerWithoutAsk", [] { return state({3, "bob", {}, {}}, signedBy(snap(3, 5), "bob")); }, snap(2, 9), "alice",
     'a', nonce, {}, Verdict::ask, [](const auto& k, const auto& o) { return taken(k, o, owner(2, 3)); }},
    {"AnswerUnderFloor",
     [] { return state(owner(5, 7, nonce), signedBy(snap(5, 3), "alice"), {{"dave", 9}}); }, snap(6, 1), "alice", 'a',
     nonce, {}, Verdict::current,
     [](const auto& k, const auto& o) {
         // Charter 6 doesn't reach the floor of 7, but a matching answer lifts the floor and
         // closes the ask. dave's entry comes down from 9 to 6, so that the next charter, 7, can
         // clear it.
         auto s = taken(k, o, owner(6));
         s.gone = {{"dave", 6}};
         return s;
     }},
    {"AnswerWithKeptRoster",
     [] { return state(owner(5, 7, nonce), signedBy(snap(5, 3), "alice"), {{"dave", 9}}); }, snap(5, 3), "alice", 'a',
     nonce, {}, Verdict::current,
     [](const auto& k, const auto&) {
         // The owner answers with the very roster that is kept. The roster stays, but the answer
         // still counts: floor and ask are cleared and dave's entry drops to 5. Hence the verdict
         // is current and not same.
         auto s = k;
         s.charter = owner(5);
         s.gone = {{"dave", 5}};
         return s;
     }},
    {"AnswerWithOlderRoster", [] { return state(owner(5, 7, nonce), signedBy(snap(5, 3), "alice")); }, snap(4, 1),
     "alice", 'a', nonce, {}, Verdict::stale, [](const auto& k, const auto&) {
         // The answer clears floor and ask although its roster 4/1 is older than the kept 5/3 and
         // isn't taken. The verdict speaks of the roster, so it is stale even though the state has
         // changed.
         auto s = k;
         s.charter = owner(5);
         return s;
     }},
    {"AnswerFromAdminIgnored", [] { return state({2, "bob", {}, nonce}, signedBy(snap(2, 5), "bob")); },
     snap(2, 6, withErin), "dave", 'd', nonce, {}, Verdict::current,
     [](const auto& k, const auto& o) { return taken(k, o); }},
};

class GroupRosterAccept : public testing::TestWithParam<AcceptCase> {};

TEST_P(GroupRosterAccept, VerdictAndState) {
    const AcceptCase& c = GetParam();
    const GroupRosterState kept = c.kept();
    // Checks the row's own starting state first, so that a state which couldn't be stored isn't
    // used as input.
    expectRoundTrip(kept);
    // The rules receive the bare snapshot as JSON. Signer, key and group are passed separately, as
    // they aren't part of the document.
    const GroupJSON document = c.offered.json();
    if (c.refusal) {
        try {
            GroupRoster::accept(kept, document, c.by, fp(c.fpBy), group, c.answer);
            // FAIL() records the failure and returns from the test, so the catch below is reached
            // only through a refusal thrown by accept().
            FAIL() << "taken";
        } catch (const GroupRosterRefusal& refusal) {
            // Comparing the texts instead of the codes makes a failure readable.
            EXPECT_EQ(refusal.text(), GroupRosterRefusal::text(*c.refusal));
        }
        return;
    }
    const GroupRosterOutcome outcome = GroupRoster::accept(kept, document, c.by, fp(c.fpBy), group, c.answer);
    EXPECT_EQ(text(outcome.verdict), text(c.verdict));
    const GroupRosterStored offered = signedBy(c.offered, c.by);
    // An empty `expected` means that the kept state must come back unchanged, which is the case
    // for future, same and most stale verdicts.
    const GroupRosterState expected = c.expected ? c.expected(kept, offered) : kept;
    EXPECT_EQ(outcome.state, expected);
    expectRoundTrip(outcome.state);
}

// Uses the row's name in the test name. gtest requires these to be unique and made of letters,
// digits and underscores, so a new row has to follow that.
INSTANTIATE_TEST_SUITE_P(Table, GroupRosterAccept, testing::ValuesIn(acceptCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(GroupRosterAcceptRules, MalformedRosterIsFormat) {
    const GroupJSON document = GroupJSON::parse(std::string_view(R"({"oseq":2,"seq":6,"members":{}})"));
    // The try block below looks at the code but would pass silently if nothing were thrown, so the
    // throw is checked here first.
    EXPECT_THROW(GroupRoster::accept(kept25(), document, "alice", fp('a'), group), GroupRosterRefusal);
    try {
        GroupRoster::accept(kept25(), document, "alice", fp('a'), group);
    } catch (const GroupRosterRefusal& refusal) {
        EXPECT_EQ(refusal.code(), Code::format);
    }
}

TEST(GroupRosterAcceptRules, OneSignerTwoVersionsGreaterDigestWins) {
    const GroupRosterSnapshot first = snap(2, 6, withErin);
    const GroupRosterSnapshot second = snap(2, 6, edited({{"frank", "member", 'f'}}));
    // Which of the two digests is greater can't be seen from the members, so the test works it out
    // and then names the rosters by rank. Both are 2/6 by bob, which leaves the digest as the one
    // thing that can decide.
    const bool secondGreater = GroupRoster::digest(group, second, "bob") > GroupRoster::digest(group, first, "bob");
    const GroupRosterSnapshot& lower = secondGreater ? first : second;
    const GroupRosterSnapshot& higher = secondGreater ? second : first;

    const GroupRosterState keptLower = state(owner(2), signedBy(lower, "bob"));
    const GroupRosterOutcome up = GroupRoster::accept(keptLower, higher.json(), "bob", fp('b'), group);
    EXPECT_EQ(up.verdict, Verdict::current);
    EXPECT_EQ(up.state.roster, signedBy(higher, "bob"));

    // The same pair in the opposite order: the lower digest must not replace the higher one. Both
    // orders thus end with the same roster.
    const GroupRosterState keptHigher = state(owner(2), signedBy(higher, "bob"));
    const GroupRosterOutcome down = GroupRoster::accept(keptHigher, lower.json(), "bob", fp('b'), group);
    EXPECT_EQ(down.verdict, Verdict::stale);
    EXPECT_EQ(down.state, keptHigher);
}

TEST(GroupRosterAcceptRules, OwnerAndAdminEqualNumbersEitherOrderKeepOwners) {
    const GroupRosterSnapshot version = snap(2, 6, withErin);
    const GroupRosterStored byOwner = signedBy(version, "alice");
    // First order: bob's 2/6 is taken, then alice's roster with the same numbers and members
    // replaces it.
    GroupRosterState s = kept25();
    s = GroupRoster::accept(s, version.json(), "bob", fp('b'), group).state;
    s = GroupRoster::accept(s, version.json(), "alice", fp('a'), group).state;
    EXPECT_EQ(s.roster, byOwner);
    // Second order: alice's roster is kept already, so bob's is stale. Either way the owner's copy
    // remains.
    GroupRosterState t = kept25();
    t = GroupRoster::accept(t, version.json(), "alice", fp('a'), group).state;
    const GroupRosterOutcome late = GroupRoster::accept(t, version.json(), "bob", fp('b'), group);
    EXPECT_EQ(late.verdict, Verdict::stale);
    EXPECT_EQ(late.state.roster, byOwner);
}

TEST(GroupRosterAcceptRules, OwnerOtherLeaderSetUnderSameCharterBySmallerCharterDigest) {
    // The owner signed two leader sets under charter 2.
    const GroupRosterSnapshot first = snap(2, 6, edited({{"carol", "admin", 'c'}}));
    const GroupRosterSnapshot second = snap(2, 6, edited({{"dave", "", 'd'}}));
    // Here the smaller charter digest wins, the reverse of the rule for two versions by one admin.
    // Since the test can't know beforehand which is smaller, it sorts them first.
    const bool firstSmaller = GroupRoster::charterDigest(first) < GroupRoster::charterDigest(second);
    const GroupRosterSnapshot& smaller = firstSmaller ? first : second;
    const GroupRosterSnapshot& larger = firstSmaller ? second : first;

    const GroupRosterState keptLarger = state(owner(2), signedBy(larger, "alice"));
    const GroupRosterOutcome wins = GroupRoster::accept(keptLarger, smaller.json(), "alice", fp('a'), group);
    EXPECT_EQ(wins.verdict, Verdict::current);
    // The leader set changes but the charter number doesn't: it is still the owner's charter 2.
    EXPECT_EQ(wins.state, taken(keptLarger, signedBy(smaller, "alice"), owner(2)));

    const GroupRosterState keptSmaller = state(owner(2), signedBy(smaller, "alice"));
    const GroupRosterOutcome loses = GroupRoster::accept(keptSmaller, larger.json(), "alice", fp('a'), group);
    EXPECT_EQ(loses.verdict, Verdict::stale);
    EXPECT_EQ(loses.state, keptSmaller);
}

TEST(GroupRosterAcceptRules, DepartedAdminSignsAgainUnderNewCharter) {
    // The entry holds the charter in force when bob left, here 2. It blocks his signature under
    // charter 2, although the kept roster still lists him as an admin.
    GroupRosterState s = GroupRoster::depart(kept25(), "bob");
    EXPECT_EQ(s.gone, (std::map<std::string, std::int64_t>{{"bob", 2}}));
    EXPECT_FALSE(GroupRoster::leader(s, "bob"));
    EXPECT_THROW(GroupRoster::accept(s, snap(2, 6, withErin).json(), "bob", fp('b'), group), GroupRosterRefusal);
    // The owner's charter 3 lists bob as an admin again. As 2 is below 3, his entry goes and he
    // can sign 3/2 in the next step.
    s = GroupRoster::accept(s, snap(3, 1).json(), "alice", fp('a'), group).state;
    EXPECT_TRUE(s.gone.empty());
    EXPECT_EQ(GroupRoster::leader(s, "bob"), fp('b'));
    const GroupRosterOutcome again = GroupRoster::accept(s, snap(3, 2, withErin).json(), "bob", fp('b'), group);
    EXPECT_EQ(again.verdict, Verdict::current);
    expectRoundTrip(again.state);
}

struct StartCase {
    const char* name;
    std::string by;
    char fpBy;
    GroupRosterMembers members;
    std::optional<Code> refusal;
    // Where the first charter must say it came from: "owner" for the owner, otherwise the admin's
    // login. Unused when a refusal is expected.
    std::string from;
};

// Failures name the row, not its bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// With no kept state to compare with, the signer is looked up in the offered roster itself and
// must be a leader there with the matching key. An admin whose login is "owner" is refused,
// because a charter from that login would read the same as one from the real owner.
const StartCase startCases[] = {
    {"ByOwner", "alice", 'a', base, {}, "owner"},
    {"ByAdmin", "bob", 'b', base, {}, "bob"},
    {"ByAdminOtherKey", "bob", 'a', base, Code::author, ""},
    {"ByMember", "carol", 'c', base, Code::author, ""},
    {"ByStranger", "zoe", 'a', base, Code::author, ""},
    {"ByAdminNamedOwner", "owner", 'f', edited({{"owner", "admin", 'f'}}), Code::author, ""},
};

class GroupRosterStart : public testing::TestWithParam<StartCase> {};

TEST_P(GroupRosterStart, FirstState) {
    const StartCase& c = GetParam();
    const GroupRosterSnapshot snapshot = snap(4, 7, c.members);
    if (c.refusal) {
        try {
            GroupRoster::start(group, snapshot.json(), c.by, fp(c.fpBy));
            FAIL() << "started";
        } catch (const GroupRosterRefusal& refusal) {
            EXPECT_EQ(refusal.text(), GroupRosterRefusal::text(*c.refusal));
        }
        return;
    }
    const GroupRosterState s = GroupRoster::start(group, snapshot.json(), c.by, fp(c.fpBy));
    // The charter number is taken from the snapshot, so 4/7 starts with charter 4. Floor, ask, own
    // version and departures all start empty.
    const GroupRosterState expected{"alice", fp('a'), {4, c.from, {}, {}}, signedBy(snapshot, c.by), {}, {}};
    EXPECT_EQ(s, expected);
    expectRoundTrip(s);
}

INSTANTIATE_TEST_SUITE_P(Table, GroupRosterStart, testing::ValuesIn(startCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(GroupRosterStartRules, MalformedRosterIsFormat) {
    try {
        // The members are missing altogether, so the document is refused for its format before the
        // signer matters.
        GroupRoster::start(group, GroupJSON::parse(std::string_view(R"({"oseq":1,"seq":1})")), "alice", fp('a'));
        FAIL() << "started";
    } catch (const GroupRosterRefusal& refusal) {
        EXPECT_EQ(refusal.code(), Code::format);
    }
}

TEST(GroupRosterCompare, RankTable) {
    struct Case {
        const char* name;
        GroupRosterRank first;
        GroupRosterRank second;
        int expected;
    };
    // The fields count from left to right: charter, version, signer, digest. In each row the later
    // fields favour the other side where possible, so that an earlier field must decide. Between
    // signers the owner comes first, which is why alice beats zed, and then the greater login. A
    // text that is a prefix of another is smaller.
    const Case cases[] = {
        {"HigherCharter", {3, 1, "bob", "00"}, {2, 9, "alice", "ff"}, 1},
        {"LowerCharter", {2, 9, "alice", "ff"}, {3, 1, "bob", "00"}, -1},
        {"HigherVersion", {2, 6, "bob", "00"}, {2, 5, "alice", "ff"}, 1},
        {"OwnerAboveAdmin", {2, 6, "alice", "00"}, {2, 6, "zed", "ff"}, 1},
        {"AdminBelowOwner", {2, 6, "zed", "ff"}, {2, 6, "alice", "00"}, -1},
        {"GreaterLogin", {2, 6, "dave", "00"}, {2, 6, "bob", "ff"}, 1},
        {"PrefixIsSmaller", {2, 6, "bob", "ff"}, {2, 6, "bobby", "00"}, -1},
        {"GreaterDigest", {2, 6, "bob", "0f"}, {2, 6, "bob", "0e"}, 1},
        {"DigestPrefixIsSmaller", {2, 6, "bob", "0e"}, {2, 6, "bob", "0e0"}, -1},
        {"OwnerDigests", {2, 6, "alice", "01"}, {2, 6, "alice", "02"}, -1},
        {"Equal", {2, 6, "bob", "0e"}, {2, 6, "bob", "0e"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GroupRoster::compare(c.first, c.second, "alice"), c.expected);
        // Swapping the sides must flip the sign. A comparison that broke this could leave two
        // members who saw the rosters in a different order with different results.
        EXPECT_EQ(GroupRoster::compare(c.second, c.first, "alice"), -c.expected);
    }
}

TEST(GroupRosterChange, OwnVersionFollowsTheKeptRoster) {
    const GroupRosterStored next = signedBy(snap(2, 6, withErin), "bob");
    GroupRosterState s = kept25();
    // The charter is 2, so bob's departure under 1 is out of date and dave's under 2 still counts.
    s.gone = {{"bob", 1}, {"dave", 2}};

    // None stays none; departures under older charters go.
    GroupRosterState changed = GroupRoster::change(s, next, std::nullopt);
    EXPECT_FALSE(changed.own);
    EXPECT_EQ(changed.gone, (std::map<std::string, std::int64_t>{{"dave", 2}}));
    EXPECT_EQ(changed.charter, s.charter);
    EXPECT_EQ(changed.roster, next);

    // An own copy equal to the new roster becomes a reference to it.
    s.own = GroupRosterOwn::whole(snap(2, 6, withErin));
    changed = GroupRoster::change(s, next, std::nullopt);
    // A reference holds just the numbers and the digest, as the members can be read from the kept
    // roster.
    EXPECT_EQ(changed.own, GroupRosterOwn::reference(2, 6, next.digest));
    expectRoundTrip(changed);

    // A reference to the kept roster becomes a whole copy when another is kept.
    changed = GroupRoster::change(changed, signedBy(snap(2, 7), "dave"), owner(2));
    EXPECT_EQ(changed.own, GroupRosterOwn::whole(snap(2, 6, withErin)));
    expectRoundTrip(changed);

    // A reference to another roster names nothing and is dropped.
    s.own = GroupRosterOwn::reference(2, 5, fp('9'));
    EXPECT_FALSE(GroupRoster::change(s, next, std::nullopt).own);

    // A new charter replaces the kept one.
    changed = GroupRoster::change(s, signedBy(snap(3, 1), "alice"), owner(3));
    EXPECT_EQ(changed.charter, owner(3));
    // dave's entry of 2 lies below the new charter 3 and goes as well.
    EXPECT_TRUE(changed.gone.empty());
}

TEST(GroupRosterAsking, SetsTheAskOnlyWhenThereIsSomethingToAsk) {
    const GroupRosterState byOwner = kept25();
    // Too long, too short, upper case and empty. The nonce is checked even though this state has
    // nothing to ask, so a malformed one is refused in any state.
    for (const std::string& bad : {std::string(64, '0'), std::string(31, '0'), std::string(32, 'A'), std::string()}) {
        SCOPED_TRACE(bad);
        try {
            GroupRoster::asking(byOwner, bad);
            FAIL() << "asked";
        } catch (const GroupRosterRefusal& refusal) {
            EXPECT_EQ(refusal.code(), Code::format);
        }
    }
    // The charter comes from the owner and has no floor, so there is nothing to ask and the state
    // stays as it is.
    EXPECT_EQ(GroupRoster::asking(byOwner, nonce), byOwner);

    // There is something to ask here because the charter comes from an admin. The ask already
    // stored, 32 digits 'f', is replaced by the new nonce.
    const GroupRosterState byAdmin = state({2, "bob", {}, std::string(32, 'f')}, signedBy(snap(2, 5), "bob"));
    EXPECT_EQ(GroupRoster::asking(byAdmin, nonce).charter, (GroupRosterCharter{2, "bob", {}, nonce}));
    // The charter comes from the owner, but at 2 it is still under its floor of 4, so a question
    // is open here too.
    const GroupRosterState floored = state(owner(2, 4), signedBy(snap(2, 5), "alice"));
    EXPECT_EQ(GroupRoster::asking(floored, nonce).charter, owner(2, 4, nonce));
    expectRoundTrip(GroupRoster::asking(floored, nonce));
}

TEST(GroupRosterDepart, RecordsAdminsAndAnyoneUnderAFloor) {
    struct Case {
        const char* name;
        GroupRosterState kept;
        const char* login;
        std::map<std::string, std::int64_t> gone;
    };
    const GroupRosterState floored = state(owner(2, 4), signedBy(snap(2, 5), "alice"));
    // Normally only a departing admin is recorded, with the charter in force, here 2. Under a
    // floor the kept roster may be behind, so plain members and strangers are recorded too; the
    // owner never is. A repeated departure keeps the larger number: 5 stays 5 and 1 becomes 2.
    const Case cases[] = {
        {"PlainMember", kept25(), "carol", {}},
        {"Stranger", kept25(), "zoe", {}},
        {"Owner", kept25(), "alice", {}},
        {"OwnerUnderFloor", floored, "alice", {}},
        {"Admin", kept25(), "bob", {{"bob", 2}}},
        {"PlainMemberUnderFloor", floored, "carol", {{"carol", 2}}},
        {"StrangerUnderFloor", floored, "zoe", {{"zoe", 2}}},
        {"AgainKeepsTheLarger", state(owner(2), signedBy(snap(2, 5), "alice"), {{"bob", 5}}), "bob", {{"bob", 5}}},
        {"AgainRaises", state(owner(2), signedBy(snap(2, 5), "alice"), {{"bob", 1}}), "bob", {{"bob", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupRosterState after = GroupRoster::depart(c.kept, c.login);
        GroupRosterState expected = c.kept;
        // Nothing but the departures may change: the person stays listed in the kept roster.
        expected.gone = c.gone;
        EXPECT_EQ(after, expected);
        expectRoundTrip(after);
    }
}

TEST(GroupRosterLeader, FingerprintOfLeadersWhoMaySign) {
    // An entry blocks a leader when it isn't below the charter, here 3. A plain member and someone
    // not listed have no leader's fingerprint to return.
    const GroupRosterState s = state(owner(3), signedBy(snap(3, 5), "alice"), {{"bob", 3}, {"dave", 2}});
    EXPECT_EQ(GroupRoster::leader(s, "alice"), fp('a'));
    EXPECT_EQ(GroupRoster::leader(s, "dave"), fp('d'));  // left under charter 2
    EXPECT_FALSE(GroupRoster::leader(s, "bob"));         // left under charter 3
    EXPECT_FALSE(GroupRoster::leader(s, "carol"));
    EXPECT_FALSE(GroupRoster::leader(s, "zoe"));
}

TEST(GroupRosterBinding, ReadsOnlyWellFormedBindings) {
    const std::string digest = fp('e');
    struct Case {
        const char* name;
        std::string text;
        std::optional<GroupRosterBinding> expected;
    };
    // Both numbers must be written as integers, so 2.0 is refused, and seq must lie between 1 and
    // 2147483647. The digest must be lower-case hex. Extra members do no harm, and of a repeated
    // member the last one counts, so the oseq in that row is 3.
    const Case cases[] = {
        {"Plain", R"({"oseq":2,"seq":5,"digest":")" + digest + "\"}", GroupRosterBinding{2, 5, digest}},
        {"OtherMembersIgnored", R"({"x":1,"oseq":2,"seq":5,"digest":")" + digest + "\"}",
         GroupRosterBinding{2, 5, digest}},
        {"LastMemberCounts", R"({"oseq":1,"seq":5,"digest":")" + digest + R"(","oseq":3})",
         GroupRosterBinding{3, 5, digest}},
        {"Array", "[2,5]", {}},
        {"SeqZero", R"({"oseq":2,"seq":0,"digest":")" + digest + "\"}", {}},
        {"SeqTooLarge", R"({"oseq":2,"seq":2147483648,"digest":")" + digest + "\"}", {}},
        {"OseqFraction", R"({"oseq":2.0,"seq":5,"digest":")" + digest + "\"}", {}},
        {"DigestUpperCase", R"({"oseq":2,"seq":5,"digest":")" + fp('E') + "\"}", {}},
        {"DigestMissing", R"({"oseq":2,"seq":5})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupJSON document = GroupJSON::parse(std::string_view(c.text));
        EXPECT_EQ(GroupRoster::binding(&document), c.expected);
    }
    // A missing document is treated like an unreadable one and gives no binding.
    EXPECT_FALSE(GroupRoster::binding(nullptr));
}

TEST(GroupRosterLags, BehindTheBinding) {
    const GroupRosterState byOwner = kept25();
    const GroupRosterState byAdmin = state(owner(2), signedBy(snap(2, 5), "bob"));
    struct Case {
        const char* name;
        const GroupRosterState* kept;
        GroupRosterBinding binding;
        bool lags;
    };
    // A higher charter or a higher version in the binding means that the kept roster lags, and a
    // lower one doesn't. With equal numbers and another digest it depends on the signer: a kept
    // roster by the owner doesn't lag, while one by an admin does, since an owner's roster with
    // the same numbers would rank above it.
    const Case cases[] = {
        {"KeptVersion", &byOwner, {2, 5, byOwner.roster.digest}, false},
        {"HigherSeq", &byOwner, {2, 6, fp('0')}, true},
        {"LowerSeq", &byOwner, {2, 4, fp('0')}, false},
        {"HigherCharter", &byOwner, {3, 1, fp('0')}, true},
        {"LowerCharter", &byOwner, {1, 9, fp('0')}, false},
        {"OtherDigestOwnerKept", &byOwner, {2, 5, fp('f')}, false},
        {"OtherDigestAdminKept", &byAdmin, {2, 5, fp('f')}, true},
        {"AdminKeptVersion", &byAdmin, {2, 5, byAdmin.roster.digest}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GroupRoster::lags(*c.kept, c.binding), c.lags);
    }
}

}  // namespace
}  // namespace qel
