/*
 * Tests how signed server lists, each with the time it was sighted, combine into the set of
 * servers to use at a given moment. A list counts once its waiting time is over, or at once when
 * it has no time; until then it can take things away from the list in force but add nothing.
 * Quarantined keys and signed suspensions then remove further servers, within limits that come
 * from the quorum. Most tests build lists by editing a valid document, run one computation at the
 * fixed time t0, and compare the ids and properties that remain.
 */
#include "QELServerList/EffectiveList.h"

#include "SignedDocuments.h"

#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::errorOf;
using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;

constexpr std::int64_t day = EffectiveList::secondsPerDay;
constexpr std::int64_t delayDays = 3;
// The waiting time in seconds, matching the delayDays that compute() below passes on. Tests of the
// boundary use t0 + delay and one second less.
constexpr std::int64_t delay = delayDays * day;
constexpr std::int64_t t0 = 1700000000;

// The rows fit these formulas in whole-number division: f = (v - 1) / 3, q = (v + f) / 2 + 1, r =
// max(2, f + 1) and s = max(1, f). For v = 8 that gives f = 2, q = 10 / 2 + 1 = 6, r = 3 and s =
// 2.
TEST(QuorumTest, Table) {
    struct Row {
        std::int64_t v, f, q, r, s;
    };
    const Row rows[] = {
        {1, 0, 1, 2, 1},  {2, 0, 2, 2, 1},  {3, 0, 2, 2, 1},  {4, 1, 3, 2, 1},   {5, 1, 4, 2, 1},   {6, 1, 4, 2, 1},
        {7, 2, 5, 3, 2},  {8, 2, 6, 3, 2},  {9, 2, 6, 3, 2},  {10, 3, 7, 4, 3},  {11, 3, 8, 4, 3},  {12, 3, 8, 4, 3},
        {13, 4, 9, 5, 4}, {14, 4, 10, 5, 4}, {15, 4, 10, 5, 4}, {16, 5, 11, 6, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        EXPECT_EQ(Quorum::of(row.v), (Quorum{row.v, row.f, row.q, row.r, row.s}));
    }
    // With no voters there is no quorum at all, which is different from a quorum of zero; a
    // negative count is treated the same way.
    EXPECT_FALSE(Quorum::of(0).has_value());
    EXPECT_FALSE(Quorum::of(-1).has_value());
}

// A list of servers s1..sN (account and vote) changed by `change`.
ServerList makeList(std::int64_t seq, std::size_t count = 3, const std::function<void(Object&)>& change = {}) {
    Object value = test::listValue(count, seq);
    // The edit happens on the raw document before ServerList is built, so the changed list is
    // parsed like any other and gets a fingerprint of its own.
    if (change) change(value);
    return ServerList(CanonicalValue(value));
}

// Returns a reference into the document, so assignments change the list itself. It becomes invalid
// when the servers array grows or shrinks. The index starts at 0: entryOf(l, 1) is s2.
Object& entryOf(Object& list, std::size_t index) { return *(*list["servers"].arrayValue())[index].objectValue(); }

// Keeps the order of the servers, so comparisons with a literal list check order as well as
// membership.
std::vector<std::string> ids(const std::vector<ServerEntry>& servers) {
    std::vector<std::string> out;
    for (const ServerEntry& e : servers) out.push_back(e.id());
    return out;
}

EffectiveList compute(const std::vector<ListSighting>& history, std::int64_t now,
                      const std::unordered_set<Fingerprint>& quarantined = {},
                      const std::vector<Envelope>& permits = {}) {
    // Fixes the delay at delayDays for nearly all tests; the one that needs another delay calls
    // EffectiveList::compute directly.
    return EffectiveList::compute(history, now, delayDays, quarantined, permits);
}

TEST(EffectiveListTest, Delay) {
    const ServerList one = makeList(1);
    const ServerList two = makeList(2);
    const ServerList five = makeList(5);

    const EffectiveList empty = compute({}, t0);
    EXPECT_FALSE(empty.seq().has_value());
    EXPECT_TRUE(empty.pending().empty());
    EXPECT_FALSE(empty.quorum().has_value());
    EXPECT_TRUE(empty.servers().empty());

    // Sighted 0 and 10 seconds ago, both lists are still waiting and none is in force. They go in
    // as 5, 2 and must be reported by ascending sequence number.
    const EffectiveList young = compute({{five, t0}, {two, t0 - 10}}, t0);
    EXPECT_FALSE(young.list().has_value());
    EXPECT_EQ(young.pending(), (std::vector<std::int64_t>{2, 5}));
    EXPECT_FALSE(young.service().has_value());

    // The end of the wait is inclusive: the list is in force at exactly t0 + delay and not one
    // second earlier, as the next check shows.
    EXPECT_EQ(compute({{two, t0}}, t0 + delay).seq(), std::optional<std::int64_t>(2));
    EXPECT_FALSE(compute({{two, t0}}, t0 + delay - 1).seq().has_value());

    // A sighting without a time skips the wait, so list 1 is in force at t0 while list 2, first
    // seen at that same moment, is pending.
    const EffectiveList baked = compute({{one, std::nullopt}, {two, t0}}, t0);
    EXPECT_EQ(baked.seq(), std::optional<std::int64_t>(1));
    EXPECT_EQ(baked.list(), one);
    EXPECT_EQ(baked.pending(), std::vector<std::int64_t>{2});
    EXPECT_EQ(baked.quorum(), Quorum::of(3));
    EXPECT_EQ(ids(baked.servers()), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(baked.serviceFingerprint(), Fingerprint::of(KeyRole::service, test::serviceSigner().key()));

    // The baked list also stored with a time stays in force without delay.
    EXPECT_EQ(compute({{one, std::nullopt}, {one, t0}}, t0).seq(), std::optional<std::int64_t>(1));
    // The same two sightings in the opposite order: the one without a time must win wherever it
    // stands in the history.
    EXPECT_EQ(compute({{one, t0}, {one, std::nullopt}}, t0).seq(), std::optional<std::int64_t>(1));
    // Two sightings of one list: the earlier time counts.
    EXPECT_EQ(compute({{two, t0}, {two, t0 - 100}}, t0 + delay - 100).seq(), std::optional<std::int64_t>(2));
    // A time whose end of waiting does not fit is never reached.
    EXPECT_FALSE(compute({{two, std::numeric_limits<std::int64_t>::max() - 10}}, std::numeric_limits<std::int64_t>::max())
                     .seq()
                     .has_value());
    // Here the delay itself is the huge number: turning that many days into seconds already
    // overflows. The list must stay out of force and not wrap round to a time in the past.
    EXPECT_FALSE(EffectiveList::compute(std::vector<ListSighting>{{two, t0}}, std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::max(), {}, {})
                     .seq()
                     .has_value());
    // An older list in force plays no part beside a newer one in force.
    const EffectiveList newest = compute({{one, std::nullopt}, {two, t0 - delay}}, t0);
    // Seen exactly one delay ago, list 2 has just come into force. List 1 is then neither used nor
    // reported as pending.
    EXPECT_EQ(newest.seq(), std::optional<std::int64_t>(2));
    EXPECT_TRUE(newest.pending().empty());
}

// Two different lists with the same sequence number, here one of three servers and one of two,
// leave no way to tell which is meant. The whole computation fails, even though one of them would
// be in force without a time. The same list sighted twice is accepted, as the test above shows.
TEST(EffectiveListTest, ClashingSightingsAreRefused) {
    const ServerList a = makeList(4);
    const ServerList b = makeList(4, 2);
    ASSERT_NE(a.fingerprint(), b.fingerprint());
    EXPECT_EQ(errorOf([&] { compute({{a, std::nullopt}, {b, t0}}, t0); }), WireError::format);
}

TEST(EffectiveListTest, WaitingListsNarrowAtOnce) {
    // One edit to the waiting list, the ids expected to remain while list 1 is in force, and an
    // optional closer look at the result.
    struct Case {
        const char* name;
        std::function<void(Object&)> change;
        std::vector<std::string> servers;
        std::function<void(const EffectiveList&)> check;
    };
    // Dereferences the lookup without a null check, so use it just in cases that keep s2. The
    // reference points into the EffectiveList passed in and must not outlive it.
    const auto s2 = [](const EffectiveList& e) -> const ServerEntry& { return *e.server("s2"); };
    const Case cases[] = {
        {"drops a server", [](Object& l) { l["servers"].arrayValue()->erase(l["servers"].arrayValue()->begin() + 1); },
         {"s1", "s3"}, {}},
        {"changes a key", [](Object& l) { entryOf(l, 1)["key"] = test::shapedKey(77).canonical(); }, {"s1", "s3"}, {}},
        {"withdraws a pin", [](Object& l) { entryOf(l, 1)["pins"] = Array{test::pinOf(99)}; }, {"s1", "s2", "s3"},
         [&](const EffectiveList& e) { EXPECT_TRUE(s2(e).pins().empty()); }},
        {"withdraws a role", [](Object& l) { entryOf(l, 1)["roles"] = Array{"account"}; }, {"s1", "s2", "s3"},
         [&](const EffectiveList& e) {
             EXPECT_EQ(s2(e).roles(), std::vector<ServerRole>{ServerRole::account});
             // Two servers may still vote, but the quorum stays that of three: it comes from the
             // voters of the list in force, so a waiting list cannot lower the number of votes
             // needed.
             EXPECT_EQ(e.voters().size(), 2u);
             EXPECT_EQ(e.quorum(), Quorum::of(3));
         }},
        {"switches connect off", [](Object& l) { entryOf(l, 1)["connect"] = false; }, {"s1", "s2", "s3"},
         [&](const EffectiveList& e) { EXPECT_FALSE(s2(e).connect()); }},
        {"adds a server", [](Object& l) {
             l["servers"].arrayValue()->push_back(CanonicalValue(test::entry("s9", 60)));
         }, {"s1", "s2", "s3"}, {}},
        {"adds a pin and a role, moves the host", [](Object& l) {
             std::vector<std::string> pins{test::pinOf(3), test::pinOf(50)};
             // The texts pinOf returns need not sort in the order of their numbers, so they are
             // put in order before they go into the list.
             std::sort(pins.begin(), pins.end());
             entryOf(l, 1)["pins"] = Array{pins[0], pins[1]};
             entryOf(l, 1)["roles"] = Array{"account", "relay", "vote"};
             entryOf(l, 1)["host"] = "elsewhere.example.net";
         }, {"s1", "s2", "s3"},
         [&](const EffectiveList& e) {
             // Pin 3 is in both lists and stays. Pin 50, the relay role and the new host are in
             // the waiting list alone, so they have no effect yet.
             EXPECT_EQ(s2(e).pins(), std::vector<std::string>{test::pinOf(3)});
             EXPECT_FALSE(s2(e).has(ServerRole::relay));
             EXPECT_EQ(s2(e).host(), "s2.example.net");
         }},
    };
    const ServerList active = makeList(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerList waiting = makeList(2, 3, c.change);
        // List 2 is sighted at the very moment of the computation: its removals take effect
        // without any waiting.
        const EffectiveList e = compute({{active, std::nullopt}, {waiting, t0}}, t0);
        EXPECT_EQ(e.seq(), std::optional<std::int64_t>(1));
        EXPECT_EQ(e.list(), active);
        EXPECT_EQ(ids(e.servers()), c.servers);
        // Rows with nothing more to check hold an empty function, and calling an empty
        // std::function throws.
        if (c.check) c.check(e);
        // Once the newer list is in force it alone decides.
        const EffectiveList later = compute({{active, std::nullopt}, {waiting, t0}}, t0 + delay);
        // After the delay the additions count too: s9, the extra pin, the relay role and the moved
        // host all appear, because the result must equal list 2's own servers.
        EXPECT_EQ(later.servers(), waiting.servers());
    }
}

// Removals from several waiting lists add up. List 2 switches connect off for s1, and list 3
// changes the key of s3, which drops it. List 3 leaves s1 as it was in list 1, yet that does not
// undo what list 2 took away.
TEST(EffectiveListTest, NarrowingFollowsEveryWaitingList) {
    const ServerList active = makeList(1);
    const ServerList first = makeList(2, 3, [](Object& l) { entryOf(l, 0)["connect"] = false; });
    const ServerList second = makeList(3, 3, [](Object& l) {
        entryOf(l, 2)["key"] = test::shapedKey(90).canonical();
    });
    // The lists are passed newest first, to show that neither the pending order nor the narrowing
    // depends on the order of the history.
    const EffectiveList e = compute({{active, std::nullopt}, {second, t0}, {first, t0}}, t0);
    EXPECT_EQ(e.pending(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(ids(e.servers()), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_FALSE(e.server("s1")->connect());
}

// Suspensions count just while the service key that signed them does. When a waiting list removes
// or replaces that key, it is withdrawn at once, and the new key is not adopted early. The
// suspension of s1 then lapses, which is why all three servers are back.
TEST(EffectiveListTest, ServiceKeyChangeWithdrawsIt) {
    const ServerList active = makeList(1);
    const Envelope permit = test::permitEnvelope(
        Object{{"v", 1}, {"kind", "suspend"}, {"id", Hex::encode(Bytes(16, 1))}, {"issued", t0}, {"server", "s1"},
               {"until", t0 + day}},
        test::serviceSigner());
    const std::vector<Envelope> permits{permit};
    // Shows first that the permit works with list 1 alone; otherwise the empty results below could
    // come from a permit that never counted.
    ASSERT_EQ(compute({{active, std::nullopt}}, t0, {}, permits).suspended(), std::vector<std::string>{"s1"});
    for (const auto& change : std::vector<std::function<void(Object&)>>{
             [](Object& l) { l.erase("service"); },
             [](Object& l) { l["service"] = test::stranger().key().canonical(); }}) {
        const ServerList waiting = makeList(2, 3, change);
        const EffectiveList e = compute({{active, std::nullopt}, {waiting, t0}}, t0, {}, permits);
        EXPECT_FALSE(e.service().has_value());
        EXPECT_FALSE(e.serviceFingerprint().has_value());
        EXPECT_TRUE(e.suspended().empty());
        EXPECT_EQ(e.servers().size(), 3u);
    }
}

TEST(EffectiveListTest, Quarantine) {
    const ServerList active = makeList(1, 3, [](Object& l) {
        // This server has no key and so no fingerprint to look up. Quarantine must pass over it
        // and keep it in the result, even with connect off and no roles or pins.
        Object& bare = entryOf(l, 2);
        bare["connect"] = false;
        bare["roles"] = Array{};
        bare["pins"] = Array{};
        bare["key"] = nullptr;
        bare["ports"] = Object{{"account", test::ports({443})}, {"peer", test::ports({})}};
    });
    const Fingerprint s1 = *active.servers()[0].keyFingerprint();
    // The second fingerprint belongs to no listed server and must simply have no effect.
    const EffectiveList e = compute({{active, std::nullopt}}, t0, {s1, test::stranger().fingerprint()});
    EXPECT_EQ(ids(e.servers()), (std::vector<std::string>{"s2", "s3"}));
    EXPECT_EQ(e.server("s1"), nullptr);
    // s3 has no roles, so the list has two voters, s1 and s2. The quorum is still that of two
    // although s1 is quarantined: quarantine does not lower the votes needed.
    EXPECT_EQ(e.quorum(), Quorum::of(2));
}

// ---- suspensions

Envelope suspend(const std::string& server, std::int64_t issued, std::int64_t until, std::uint8_t id = 1,
                 const test::Signer& by = test::serviceSigner()) {
    // The id is one byte repeated sixteen times, so a greater number gives a greater id. That is
    // what the cases with equal issue times compare.
    return test::permitEnvelope(Object{{"v", 1}, {"kind", "suspend"}, {"id", Hex::encode(Bytes(16, id))},
                                       {"issued", issued}, {"server", server}, {"until", until}},
                                by);
}

// Holds the list the suspension tests share. GoogleTest builds a new fixture for each test, so
// nothing carries over between them.
class SuspensionTest : public ::testing::Test {
protected:
    // Four account and vote servers: q 3, s 1.
    const ServerList four = makeList(1, 4);

    std::vector<std::string> suspended(const std::vector<Envelope>& permits, std::int64_t now = t0,
                                       const std::unordered_set<Fingerprint>& quarantined = {}) const {
        // The list has no sighting time, so it is in force whatever now is, and the outcome
        // depends on the permits and the quarantine alone.
        return compute({{four, std::nullopt}}, now, quarantined, permits).suspended();
    }
};

TEST_F(SuspensionTest, Rules) {
    using Ids = std::vector<std::string>;
    // Correctly signed by the service key and still running, so its kind is the one reason left
    // for it not to count as a suspension.
    const Envelope reserved = test::permitEnvelope(
        Object{{"v", 1}, {"kind", "reserved"}, {"id", Hex::encode(Bytes(16, 5))}, {"issued", t0},
               {"name", "a"}, {"fp", Hex::encode(Bytes(32, 1))}, {"until", t0 + day}},
        test::serviceSigner());
    struct Case {
        const char* name;
        std::vector<Envelope> permits;
        Ids expected;
    };
    // With four voters s is 1, so of two running suspensions just the later issued one stands. An
    // issue time after now does not void a permit: s3 is suspended at t0 by one issued at t0 + 1.
    // For a single server the latest permit is chosen before its end is checked, so an expired
    // later one cancels an earlier one that would still run.
    const Case cases[] = {
        {"one", {suspend("s2", t0, t0 + day)}, {"s2"}},
        {"a newer one replaces it", {suspend("s2", t0, t0 + day), suspend("s3", t0 + 1, t0 + day)}, {"s3"}},
        {"order of the permits does not matter", {suspend("s3", t0 + 1, t0 + day), suspend("s2", t0, t0 + day)},
         {"s3"}},
        {"until equal to now is over", {suspend("s2", t0 - 10, t0)}, {}},
        {"not a listed server", {suspend("s9", t0, t0 + day)}, {}},
        {"signed by another key", {suspend("s2", t0, t0 + day, 1, test::stranger())}, {}},
        {"not a suspension", {reserved}, {}},
        // For one server the later issue time wins even when it has run out.
        {"later issue wins", {suspend("s2", t0 + 5, t0 - 1), suspend("s2", t0, t0 + day)}, {}},
        {"greater id wins at equal issue", {suspend("s2", t0, t0 + day, 9), suspend("s2", t0, t0 - 1, 3)}, {"s2"}},
        {"lesser id loses at equal issue", {suspend("s2", t0, t0 + day, 3), suspend("s2", t0, t0 - 1, 9)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(suspended(c.permits), c.expected);
    }
    const EffectiveList e = compute({{four, std::nullopt}}, t0, {}, {suspend("s2", t0, t0 + day)});
    // A suspended server is reported in suspended() and is also gone from the usable servers.
    EXPECT_EQ(ids(e.servers()), (Ids{"s1", "s3", "s4"}));
}

// Quarantine lowers the number of usable voters but not q. Of four voters with q = 3, a
// quarantined s1 leaves exactly three, so there is no room for a suspension even though s = 1
// would allow one.
TEST_F(SuspensionTest, QuorumCountsUsableServers) {
    // One voter quarantined: suspending another would leave two of the three needed.
    const Fingerprint s1 = *four.servers()[0].keyFingerprint();
    EXPECT_TRUE(suspended({suspend("s2", t0, t0 + day)}, t0, {s1}).empty());
    // Suspending the quarantined server itself is no suspension of a usable one.
    EXPECT_TRUE(suspended({suspend("s1", t0, t0 + day)}, t0, {s1}).empty());
}

TEST_F(SuspensionTest, AnAccountServerMustRemain) {
    // Seven voters (q 5, s 2), of which only s1 and s2 take accounts.
    const ServerList seven = makeList(1, 7, [](Object& l) {
        // Starts at index 2, so s1 and s2 keep both roles while s3 to s7 can just vote.
        for (std::size_t i = 2; i < 7; ++i) entryOf(l, i)["roles"] = Array{"vote"};
    });
    const auto run = [&](const std::vector<Envelope>& permits) {
        return compute({{seven, std::nullopt}}, t0, {}, permits).suspended();
    };
    // Both suspensions fit: five of seven voters remain, which is exactly q, and s2 still takes
    // accounts.
    EXPECT_EQ(run({suspend("s1", t0, t0 + day), suspend("s3", t0 + 1, t0 + day)}),
              (std::vector<std::string>{"s1", "s3"}));
    // s1 and s2 together would leave no account server: the newer is passed over.
    EXPECT_EQ(run({suspend("s1", t0, t0 + day), suspend("s2", t0 + 1, t0 + day)}), std::vector<std::string>{"s1"});
}

// Without voters there is no quorum to protect, yet suspensions still work and are limited to one
// at a time: of two running ones the later issued, for s2, stands.
TEST_F(SuspensionTest, ListWithoutVoters) {
    const ServerList plain = makeList(1, 3, [](Object& l) {
        for (std::size_t i = 0; i < 3; ++i) entryOf(l, i)["roles"] = Array{"account"};
    });
    const EffectiveList e = compute({{plain, std::nullopt}}, t0, {},
                                    {suspend("s1", t0, t0 + day), suspend("s2", t0 + 1, t0 + day)});
    EXPECT_FALSE(e.quorum().has_value());
    EXPECT_EQ(e.suspended(), std::vector<std::string>{"s2"});
    // An id with characters outside ASCII matches no server, and the lookup answers with null, as
    // for any unknown id, instead of failing.
    EXPECT_EQ(e.server("s\xc3\xa9"), nullptr);
}

}  // namespace
}  // namespace qel
