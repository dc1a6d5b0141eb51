/*
 * Pins down the rules for reactions to chat messages with table-driven tests that call free
 * functions and compare whole results. The ReactionOrder tests cover how a reaction list is
 * toggled, which timestamp is signed, which of two states wins, and how a bounded table of authors
 * makes room. The ReactionWaits and ReactionTarget tests decide whether a reaction is applied,
 * dropped or parked until its message turns up, and which parked entries are evicted when there
 * are too many. The ReactionSummary test fixes the exact bytes hashed to summarise a set of
 * reaction keys. Inputs are built inside each test or by small helpers, so the tests share nothing
 * but constants and can run in any order.
 */
#include "QELClassicMessaging/Actions/Reactions/ReactionOrder.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace qel {
namespace {

constexpr std::uint32_t A = 0x1F44D, B = 0x2764, C = 0x1F602, D = 0x1F525;
// The largest 64-bit value, used to show that adding to a time saturates or skips a bound instead
// of wrapping round to a small number.
constexpr std::uint64_t maxU = std::numeric_limits<std::uint64_t>::max();
// The two ids differ in the last digit alone, so idLow sorts before idHigh as text and either can
// settle a tie between equal times.
const std::string idLow = "00000000000000000000000000000001";
const std::string idHigh = "00000000000000000000000000000002";

// A value already in the list is removed, and one not in it is appended. The list holds at most
// three, so adding D to A, B, C drops A from the front. Removal takes out every copy: A, B, A
// toggled with A leaves just B.
TEST(ReactionOrder, Toggle) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> e;
        std::uint32_t x;
        std::vector<std::uint32_t> expected;
    };
    // Order matters in the expected lists, because the front is what gets pushed out next.
    const Case cases[] = {
        {"FourthPushesOutOldest", {A, B, C}, D, {B, C, D}},
        {"PresentGoes", {A, B}, A, {B}},
        {"FirstOne", {}, A, {A}},
        {"MiddleGoes", {A, B, C}, B, {A, C}},
        {"Appends", {A, B}, C, {A, B, C}},
        {"EveryOccurrenceGoes", {A, B, A}, A, {B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReactionOrder::toggle(c.e, c.x), c.expected);
    }
}

// The signed time must pass the sender's own last time, or receivers would treat the new reaction
// as old. With clock 1000 and own time 5000 the result is 5001; with own time 900 the clock is
// already ahead and 1000 stands. An own time more than 126000000 ms (35 hours) ahead of the clock
// is disregarded, so one absurd value can't drag later times along with it.
TEST(ReactionOrder, SignedTime) {
    struct Case {
        const char* name;
        std::uint64_t clock;
        std::optional<std::uint64_t> ownT;
        std::uint64_t expected;
    };
    // The bound is inclusive: 126001000 is exactly 35 hours past 1000 and gives 126001001, while
    // one millisecond more falls back to the clock. At maxU - 10 the sum of clock and margin would
    // overflow, so the margin is not applied and own time maxU - 5 yields maxU - 4. An own time of
    // maxU can't be raised, so it stays maxU.
    const Case cases[] = {
        {"NoState", 1000, std::nullopt, 1000},
        {"AfterOwnState", 1000, 5000, 5001},
        {"ClockAhead", 1000, 900, 1000},
        {"SameMillisecond", 1000, 1000, 1001},
        {"MoreThan35HoursAhead", 1000, 1000 + 126000001, 1000},
        {"Exactly35HoursAhead", 1000, 1000 + 126000000, 126001001},
        {"SaturatesAtTheTop", maxU - 100, maxU, maxU},
        {"FarAheadOfASmallClock", 5, maxU, 5},
        {"ClockAtTheTop", maxU, 7, maxU},
        {"ClockNearTheTopSkipsTheMargin", maxU - 10, maxU - 5, maxU - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReactionOrder::signedTime(c.clock, c.ownT), c.expected);
    }
}

// Time decides first, and the id is compared as text when the times are equal. The comparison is
// strict, so the same time and id is not newer and a repeated delivery changes nothing.
TEST(ReactionOrder, IsNewer) {
    const ReactionState s{{A}, 100, "abc"};
    struct Case {
        const char* name;
        std::uint64_t t;
        std::string i;
        bool newer;
    };
    // A longer id beats its own prefix, as in ordinary string order. The 0xC3 byte must rank above
    // the letter c, which holds when bytes are compared as unsigned; a signed comparison would
    // make it negative and reverse the result, and two devices could then settle on different
    // states.
    const Case cases[] = {
        {"LaterTime", 101, "", true},   {"EarlierTime", 99, "zzz", false}, {"SameLetter", 100, "abc", false},
        {"GreaterId", 100, "abd", true}, {"SmallerId", 100, "abb", false}, {"LongerId", 100, "abca", true},
        {"PrefixId", 100, "ab", false},  {"HighByteIsGreater", 100, "ab\xC3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReactionOrder::isNewer(c.t, c.i, s), c.newer);
    }
}

// An incoming reaction is applied if it is newer than the current state and not too far in the
// future. The future bound is 129600000 ms (36 hours) past now, inclusive, which is one hour wider
// than the 35-hour margin in signedTime.
TEST(ReactionOrder, Receive) {
    const std::uint64_t now = 1000000;
    const ReactionState current{{A}, 5000, idLow};
    struct Case {
        const char* name;
        std::optional<ReactionState> current;
        std::uint64_t now;
        std::uint64_t time;
        std::string id;
        bool applied;
    };
    // Where now plus the bound would overflow, as with now at maxU - 5, the future check is
    // skipped and maxU is accepted. Being too far ahead rejects a reaction even when it is later
    // than the current state.
    const Case cases[] = {
        {"NewJustInsideTheFuture", std::nullopt, now, now + 129599999, idLow, true},
        {"NewAtTheFutureBound", std::nullopt, now, now + 129600000, idLow, true},
        {"NewTooFarAhead", std::nullopt, now, now + 129600001, idLow, false},
        {"SameTimeGreaterId", current, now, 5000, idHigh, true},
        {"SameTimeSameId", current, now, 5000, idLow, false},
        {"SameTimeSmallerId", ReactionState{{A}, 5000, idHigh}, now, 5000, idLow, false},
        {"LaterTimeSmallerId", ReactionState{{A}, 5000, idHigh}, now, 5001, idLow, true},
        {"EarlierTime", current, now, 4999, idHigh, false},
        {"LaterButTooFar", current, now, now + 129600001, idHigh, false},
        {"SumOverflowsSoNoFutureCheck", std::nullopt, maxU - 5, maxU, idLow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReactionOrder::Received r = ReactionOrder::receive(c.current, c.now, c.time, c.id, {B});
        EXPECT_EQ(r.applied, c.applied);
        // An applied reaction replaces the list, time and id together. A refused one hands back
        // the current state untouched, which is no state at all if there was none.
        if (c.applied) {
            EXPECT_EQ(r.state, (ReactionState{{B}, c.time, c.id}));
        } else {
            EXPECT_EQ(r.state, c.current);
        }
    }
}

// Builds the next state from a frame, which brings a full list and no id, so the id becomes empty.
// The flag tells whether anything changed.
TEST(ReactionOrder, Frame) {
    const ReactionOrder::Framed first = ReactionOrder::frame(std::nullopt, 500, {A});
    EXPECT_EQ(first, (ReactionOrder::Framed{{{A}, 500, ""}, true}));
    // The same list keeps the old state whole, including time 500 rather than 600, and reports no
    // change.
    const ReactionOrder::Framed again = ReactionOrder::frame(first.state, 600, {A});
    EXPECT_EQ(again, (ReactionOrder::Framed{first.state, false}));
    // The clock reads 100 but the stored time is 900, so the new time is 901 to keep times rising.
    const ReactionOrder::Framed back = ReactionOrder::frame(ReactionState{{A}, 900, idLow}, 100, {A, B});
    EXPECT_EQ(back, (ReactionOrder::Framed{{{A, B}, 901, ""}, true}));
    // An empty list is a real state with its own time, so clearing is ordered against other
    // changes like any other update.
    const ReactionOrder::Framed ahead = ReactionOrder::frame(ReactionState{{A}, 900, idLow}, 2000, {});
    EXPECT_EQ(ahead, (ReactionOrder::Framed{{{}, 2000, ""}, true}));
    // There is no 35-hour margin here: the stored time wins however far ahead it is, and it
    // saturates at maxU instead of wrapping to 0.
    const ReactionOrder::Framed top = ReactionOrder::frame(ReactionState{{A}, maxU, ""}, 1, {B});
    EXPECT_EQ(top.state.t, maxU);
}

// Makes 256 authors, each with a non-empty list, which is exactly the limit: a newcomer is refused
// here but accepted once one author is erased.
std::map<std::string, ReactionState> fullTable() {
    std::map<std::string, ReactionState> states;
    for (int k = 0; k < 256; ++k) states["user" + std::to_string(k)] = ReactionState{{A}, 10, idLow};
    return states;
}

// A known author is updated in place even in a full table. A newcomer to a full table needs a
// victim, and just authors with an empty list qualify, so live reactions are not lost to make
// room. The victim is the one with the smallest time, then the smallest id, then the smallest
// login.
TEST(ReactionOrder, Add) {
    using Kind = ReactionOrder::AuthorOutcome::Kind;
    struct Case {
        const char* name;
        std::function<void(std::map<std::string, ReactionState>&)> prepare;
        std::string login;
        ReactionOrder::AuthorOutcome expected;
        std::string gone;  // an author no longer in the table, if any
    };
    // In the first eviction case user9 goes for its time 3 against 5, although its id is the
    // greater one; ids come into play once the times are equal.
    const Case cases[] = {
        {"UpdatesAKnownAuthor", [](auto&) {}, "user7", {Kind::updated, {}}, ""},
        {"FullOfReactionsTakesNoOne", [](auto&) {}, "newcomer", {Kind::notAdded, {}}, ""},
        {"EvictsTheOldestCleared",
         [](auto& s) {
             s["user3"] = ReactionState{{}, 5, idLow};
             s["user9"] = ReactionState{{}, 3, idHigh};
         },
         "newcomer", {Kind::evicted, "user9"}, "user9"},
        {"EqualTimesBySmallerId",
         [](auto& s) {
             s["user3"] = ReactionState{{}, 3, idHigh};
             s["user9"] = ReactionState{{}, 3, idLow};
         },
         "newcomer", {Kind::evicted, "user9"}, "user9"},
        {"EqualTimesAndIdsBySmallerLogin",
         [](auto& s) {
             s["user3"] = ReactionState{{}, 3, idLow};
             s["user2"] = ReactionState{{}, 3, idLow};
         },
         "newcomer", {Kind::evicted, "user2"}, "user2"},
        {"RoomLeft", [](auto& s) { s.erase("user0"); }, "newcomer", {Kind::added, {}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto states = fullTable();
        c.prepare(states);
        // Copied after prepare has run, so a refusal is checked against the table that add really
        // received.
        const auto before = states;
        const ReactionState state{{B}, 77, idHigh};
        EXPECT_EQ(ReactionOrder::add(states, c.login, state), c.expected);
        // The login is missing after a refusal, so the at call below would throw; the whole table
        // is compared instead.
        if (c.expected.kind == Kind::notAdded) {
            EXPECT_EQ(states, before);
            continue;
        }
        EXPECT_EQ(states.at(c.login), state);
        if (!c.gone.empty()) {
            EXPECT_EQ(states.count(c.gone), 0u);
        }
        EXPECT_LE(states.size(), ReactionOrder::authorsMax);
    }
}

// Adding a parked reaction enforces two limits counted over entries of kind react: 100 per sender,
// then 1000 for the account. When a limit is passed, the oldest entry goes, and the new entry
// itself can be the one.
TEST(ReactionWaits, Add) {
    using Entry = ReactionWaits::Entry;
    // Times rise by one from since0, so entry 0 is the oldest of each batch, and ids such as ann-0
    // stay unique across senders.
    const auto many = [](const std::string& from, int n, std::uint64_t since0, const std::string& kind = "react") {
        std::vector<Entry> out;
        for (int k = 0; k < n; ++k)
            out.push_back(Entry{from + "-" + std::to_string(k), kind, from, since0 + static_cast<std::uint64_t>(k)});
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Entry> waits;
        Entry added;
        std::vector<std::string> evicted;
    };
    std::vector<Entry> senderFull = many("ann", 100, 10);
    std::vector<Entry> senderFullOldestLast = senderFull;
    // Puts the oldest entry at the end and gives it the same time as the new one. The tie goes to
    // the entry that comes first, so ann-99 leaves and the new one stays.
    senderFullOldestLast.back().since = 1;
    std::vector<Entry> withOthers = many("ann", 100, 10);
    for (const Entry& e : many("ann", 50, 0, "delete")) withOthers.push_back(e);
    std::vector<Entry> accountFull;
    // Nine senders, "c" the busiest with 100: 892 entries, then 1000.
    for (const char* from : {"a", "b", "c", "d", "e", "f", "g", "h", "i"})
        for (const Entry& e : many(from, std::string(from) == "c" ? 100 : 99, 100)) accountFull.push_back(e);
    std::vector<Entry> accountOver = accountFull;
    for (const Entry& e : many("j", 99, 100)) accountOver.push_back(e);  // 991
    for (const Entry& e : many("k", 9, 100)) accountOver.push_back(e);   // 1000
    // In the last case 1000 entries plus one exceed the account limit. The new entry from z has
    // the smallest time, yet c-0 goes, because the victim is taken from the sender with the most
    // entries, c with 100. This keeps one busy sender from crowding out the rest.
    const Case cases[] = {
        {"UnderBothLimits", many("ann", 99, 10), Entry{"new", "react", "ann", 5}, {}},
        {"SenderOverEvictsItsOldest", senderFull, Entry{"new", "react", "ann", 50}, {"ann-0"}},
        {"SenderOverMayEvictTheNew", senderFull, Entry{"new", "react", "ann", 1}, {"new"}},
        {"FirstOfTheOldest", senderFullOldestLast, Entry{"new", "react", "ann", 1}, {"ann-99"}},
        {"OtherKindsNeverCount", withOthers, Entry{"new", "react", "bob", 1}, {}},
        {"OtherKindNewNeverEvicted", senderFull, Entry{"new", "delete", "bob", 1}, {}},
        {"AccountOverEvictsFromTheBusiestSender", accountOver, Entry{"new", "react", "z", 1}, {"c-0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReactionWaits::Admitted got = ReactionWaits::add(c.waits, c.added);
        EXPECT_EQ(got.evicted, c.evicted);
        // The survivors must keep their original order with the new entry last, since position
        // breaks ties between equal times.
        std::vector<std::string> kept;
        for (const Entry& e : c.waits)
            if (std::find(c.evicted.begin(), c.evicted.end(), e.id) == c.evicted.end()) kept.push_back(e.id);
        if (std::find(c.evicted.begin(), c.evicted.end(), c.added.id) == c.evicted.end()) kept.push_back(c.added.id);
        EXPECT_EQ(got.kept, kept);
    }
}

// The sender limit is applied before the account limit, and the second count sees the result of
// the first.
TEST(ReactionWaits, BothLimitsEvictTwo) {
    using Entry = ReactionWaits::Entry;
    std::vector<Entry> waits;
    for (int k = 0; k < 100; ++k) waits.push_back(Entry{"a" + std::to_string(k), "react", "a", 50 + static_cast<std::uint64_t>(k)});
    for (int k = 0; k < 900; ++k) waits.push_back(Entry{"b" + std::to_string(k), "react", "b" + std::to_string(k % 10), 40});
    // "a" holds 101 with the new one; its oldest goes, then 1000 remain: no
    // account eviction. One more from another sender tips the account.
    const ReactionWaits::Admitted first = ReactionWaits::add(waits, Entry{"new", "react", "a", 1000});
    EXPECT_EQ(first.evicted, (std::vector<std::string>{"a0"}));
    // Now 1001 entries wait and the new one makes 1002. Removing a0 leaves 1001, still one too
    // many, so the busiest sender loses another: a has 100 left against 90 for each b sender, and
    // a1 goes although the b entries and x are older.
    waits.push_back(Entry{"x", "react", "x", 1});
    const ReactionWaits::Admitted second = ReactionWaits::add(waits, Entry{"new", "react", "a", 1000});
    EXPECT_EQ(second.evicted, (std::vector<std::string>{"a0", "a1"}));
}

// Decides whether a reaction applies, is dropped for good, or waits for something that may still
// arrive. A frame never waits in these cases: without a usable target it is dropped. The other
// paths wait for an unknown message, after the chat itself has been checked.
TEST(ReactionTarget, Decide) {
    using namespace ReactionTarget;
    const Chat known{Chat::Kind::direct, "bob", true, false, false};
    const Chat unknown{Chat::Kind::direct, "bob", false, false, false};
    const Chat blocked{Chat::Kind::direct, "bob", true, true, false};
    // Ended stops the group path and blocked stops the letter path; the cases cross them over to
    // show that neither affects the other path.
    const Chat ended{Chat::Kind::group, "bob", true, false, true};
    const auto record = [](std::string author, bool outgoing, std::string status, std::string kind = "text") {
        return Record{"m1", std::move(author), outgoing, std::move(status), std::move(kind), false, std::nullopt};
    };
    Record cleared = record("alice", false, "received");
    cleared.cleared = true;
    // A record tied to an account counts when that account equals the chat's own name, here bob.
    // With carl, or with no name in the chat to compare, the reaction is dropped.
    Record otherAccount = record("alice", false, "received");
    otherAccount.account = "carl";
    Record thisAccount = record("alice", false, "received");
    thisAccount.account = "bob";
    const Reaction letter{Path::letter, "m1", "alice"};
    const Reaction group{Path::group, "m1", "alice"};
    const Reaction copy{Path::copy, "m1", "alice"};
    // A frame names no author and still applies, whereas a letter without an author is dropped
    // even when its target is present.
    const Reaction frame{Path::frame, "m1", std::nullopt};
    const Reaction anonymous{Path::letter, "m1", std::nullopt};
    struct Case {
        const char* name;
        Chat chat;
        std::vector<Record> records;
        std::vector<Removal> pending;
        Reaction reaction;
        Decision expected;
    };
    // A pending erase of the target drops the reaction whoever asked for it; a pending delete does
    // so when it comes from the message's author, so one from zed is ignored. Outgoing messages
    // that are queued or failed may yet be sent, so the reaction waits, while a cancelled one
    // never will be. If two records share an id, the first decides.
    const Case cases[] = {
        {"FrameNoTarget", known, {}, {}, frame, Decision::drop},
        {"FrameTomb", known, {record("alice", false, "received", "tomb")}, {}, frame, Decision::drop},
        {"FrameCleared", known, {cleared}, {}, frame, Decision::drop},
        {"FrameUndelivered", known, {record("bob", true, "file_offered")}, {}, frame, Decision::drop},
        {"FrameInUnknownChatApplies", unknown, {record("alice", false, "received")}, {}, frame, Decision::apply},
        {"LetterUnknownChat", unknown, {}, {}, letter, Decision::drop},
        {"GroupUnknownChat", unknown, {}, {}, group, Decision::drop},
        {"CopyUnknownChat", unknown, {}, {}, copy, Decision::wait},
        {"LetterBlocked", blocked, {record("alice", false, "received")}, {}, letter, Decision::drop},
        {"GroupInBlockedChatApplies", blocked, {record("alice", false, "received")}, {}, group, Decision::apply},
        {"GroupEnded", ended, {record("alice", false, "received")}, {}, group, Decision::drop},
        {"LetterInEndedChatApplies", ended, {record("alice", false, "received")}, {}, letter, Decision::apply},
        {"PendingErase", known, {record("alice", false, "received")}, {{"erase", "zed", "m1"}}, letter, Decision::drop},
        {"PendingDeleteByAuthor", known, {record("alice", false, "received")}, {{"delete", "alice", "m1"}}, letter,
         Decision::drop},
        {"PendingDeleteByAnother", known, {record("alice", false, "received")}, {{"delete", "zed", "m1"}}, letter,
         Decision::apply},
        {"PendingEraseOfAnother", known, {record("alice", false, "received")}, {{"erase", "zed", "m2"}}, letter,
         Decision::apply},
        {"UnknownTargetWaits", known, {}, {}, letter, Decision::wait},
        {"OtherAccount", known, {otherAccount}, {}, letter, Decision::drop},
        {"ThisAccount", known, {thisAccount}, {}, letter, Decision::apply},
        {"AccountButNoMe", Chat{Chat::Kind::direct, std::nullopt, true, false, false}, {thisAccount}, {}, letter,
         Decision::drop},
        {"Note", known, {record("alice", false, "received", "note")}, {}, letter, Decision::drop},
        {"Cleared", known, {cleared}, {}, letter, Decision::drop},
        {"NoAuthorNamed", known, {record("alice", false, "received")}, {}, anonymous, Decision::drop},
        {"WrongAuthor", known, {record("carol", false, "received")}, {}, letter, Decision::drop},
        {"IncomingApplies", known, {record("alice", false, "received")}, {}, letter, Decision::apply},
        {"OutgoingQueuedWaits", known, {record("alice", true, "queued")}, {}, letter, Decision::wait},
        {"OutgoingFailedWaits", known, {record("alice", true, "failed")}, {}, letter, Decision::wait},
        {"OutgoingCancelled", known, {record("alice", true, "cancelled")}, {}, letter, Decision::drop},
        {"OutgoingSent", known, {record("alice", true, "sent")}, {}, letter, Decision::apply},
        {"FirstRecordCounts", known, {record("carol", false, "received"), record("alice", false, "received")}, {},
         letter, Decision::drop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide(c.chat, c.records, c.pending, c.reaction), c.expected);
    }
}

// Each value must survive the trip to text and back. Parsing is exact: a capital letter, an empty
// string or an unknown word gives no value rather than a default.
TEST(ReactionTarget, TextsRoundTrip) {
    using namespace ReactionTarget;
    for (Path p : {Path::letter, Path::group, Path::copy, Path::frame}) EXPECT_EQ(path(text(p)), p);
    for (Decision d : {Decision::apply, Decision::drop, Decision::wait}) EXPECT_EQ(decision(text(d)), d);
    for (Chat::Kind k : {Chat::Kind::direct, Chat::Kind::group, Chat::Kind::qrip}) EXPECT_EQ(chatKind(text(k)), k);
    EXPECT_EQ(text(Path::copy), "copy");
    EXPECT_EQ(text(Chat::Kind::qrip), "qrip");
    EXPECT_EQ(path("Letter"), std::nullopt);
    EXPECT_EQ(decision(""), std::nullopt);
    EXPECT_EQ(chatKind("channel"), std::nullopt);
}

// The input is a label followed by the keys sorted by login, and the summary is the first 8 bytes
// of its SHA-256 as 16 hex digits. With no keys the input is the bare label and the summary is
// empty, not a hash.
TEST(ReactionSummary, Make) {
    // The closing zero byte is part of the input and marks where the label ends.
    const Bytes label{'y', 'e', 'l', 't', 'o', '-', 'h', 'i', 's', 't', 'o', 'r', 'y', '-', 'r', 'x', '-', '1', 0};
    const std::optional<ReactionSummary::Made> none = ReactionSummary::make({});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->input, label);
    EXPECT_EQ(none->summary, "");

    const std::string i1 = "000102030405060708090a0b0c0d0e0f";
    const std::string i2 = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    const std::optional<ReactionSummary::Made> made =
        ReactionSummary::make({{"bob", 0x0102030405060708ULL, i1}, {"al", 9, i2}, {"bob", 1, i2}});
    ASSERT_TRUE(made.has_value());
    Bytes expected = label;
    // Rebuilds the layout by hand: one length byte, the login, the time as 8 bytes with the
    // highest first, and the 16 id bytes. For al that is 1 + 2 + 8 + 16 = 27 bytes.
    const auto key = [&](const std::string& login, std::uint64_t t, const std::string& i) {
        expected.push_back(static_cast<std::uint8_t>(login.size()));
        expected.insert(expected.end(), login.begin(), login.end());
        for (int k = 7; k >= 0; --k) expected.push_back(static_cast<std::uint8_t>(t >> (8 * k)));
        const Bytes id = Hex::decode(i);
        expected.insert(expected.end(), id.begin(), id.end());
    };
    key("al", 9, i2);
    key("bob", 0x0102030405060708ULL, i1);  // equal logins keep their order
    key("bob", 1, i2);
    EXPECT_EQ(made->input, expected);
    const Bytes digest = WireHash::sha256(expected);
    EXPECT_EQ(made->summary, Hex::encode(ByteView(digest.data(), 8)));
    EXPECT_EQ(made->summary.size(), 16u);

    struct Bad {
        const char* name;
        ReactionSummary::Key key;
    };
    // An id must be exactly 32 lowercase hex digits, and a login must fit its one-byte length, so
    // 255 characters pass and 256 do not.
    const Bad bad[] = {
        {"UpperHex", {"bob", 1, "000102030405060708090A0B0C0D0E0F"}},
        {"ThirtyDigits", {"bob", 1, i1.substr(2)}},
        {"ThirtyFourDigits", {"bob", 1, i1 + "00"}},
        {"NotHex", {"bob", 1, "zz0102030405060708090a0b0c0d0e0f"}},
        {"LongLogin", {std::string(256, 'a'), 1, i1}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // One bad key voids the whole result even beside a good one, so a summary can't silently
        // leave out an entry.
        EXPECT_EQ(ReactionSummary::make({{"al", 1, i2}, b.key}), std::nullopt);
    }
    EXPECT_TRUE(ReactionSummary::make({{std::string(255, 'a'), 1, i1}}).has_value());
}

}  // namespace
}  // namespace qel
