/*
 * Exercises the editing of a vault, a JSON document that holds one seat per group and a list of
 * tombs for groups that are gone. Edits parse the bytes, change one seat and write compact text,
 * but hand back the input bytes untouched when nothing changed. Seat-level functions take a seat
 * and return a new one, or none when they refuse, so the tests compare exact member text,
 * including member order. Times are passed in as seconds, which lets the expiry limits be tested
 * to the second.
 */
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"

#include "VaultSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::bytesOf;
using testing::hex64;
using testing::json;
using testing::textOf;
using testing::vaultGroup;

// Both values are in seconds, the unit of the times stored in a seat.
constexpr std::int64_t now = 1'800'000'000;
constexpr std::int64_t day = 86'400;

std::string number(std::int64_t value) { return std::to_string(value); }

// The compact text of a seat member, or "-" when it is absent.
std::string memberText(const GroupJSON& seat, std::string_view key) {
    // The lookup gives a null pointer for an absent key, so a missing member and an empty object
    // stay distinguishable as \"-\" and \"{}\".
    const GroupJSON* value = seat[key];
    return value != nullptr ? value->text(GroupJSON::vaultForm) : "-";
}

// The loose spacing shows whether the text was rewritten, and 1.50 and 1E+2 show whether number
// spellings survive. vaultGroup is an inline variable defined earlier in this translation unit, so
// it is initialised before it is read here.
const std::string spaced = std::string(R"({ "z" : 1.50, "groups" : { ")") + vaultGroup +
                           R"(" : { "title" : "Старое", "n" : 1E+2 }, "other" : {"x" : 1} }, "tail" : "ü" })";

TEST(GroupVaultRead, RefusesTextThatIsNotAnObject) {
    for (const std::string text : {"", "[1]", "\"groups\"", "{\"a\":", "{} {}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(GroupVault::read(bytesOf(text)), GroupJSONError);
        // The transform returns none, which on a readable vault would give the input back, so the
        // throw has to come from reading the text.
        EXPECT_THROW(GroupVault::editSeat(bytesOf(text), vaultGroup, [](const GroupJSON&) {
            return std::optional<GroupJSON>();
        }), GroupJSONError);
    }
}

TEST(GroupVaultEdit, NothingToWriteGivesTheInputBytes) {
    struct Case {
        const char* name;
        std::string group;
        bool returnsSeat;  // the transform gives the seat back unchanged, else none
        bool called;
    };
    // A group without a seat never reaches the transform. An equal seat is recognised by
    // comparison, so a transform may return its input without causing a rewrite that would lose
    // the spacing.
    const Case cases[] = {
        {"no seat", testing::otherGroup, true, false},
        {"transform gives none", vaultGroup, false, true},
        {"transform gives an equal seat", vaultGroup, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool called = false;
        const Bytes out = GroupVault::editSeat(bytesOf(spaced), c.group, [&](const GroupJSON& seat) {
            called = true;
            return c.returnsSeat ? std::optional<GroupJSON>(seat.copy()) : std::nullopt;
        });
        EXPECT_EQ(textOf(out), spaced);
        EXPECT_EQ(called, c.called);
    }
}

TEST(GroupVaultEdit, ARealChangeWritesCompactTextKeepingEveryOtherMember) {
    const Bytes out = GroupVault::editSeat(bytesOf(spaced), vaultGroup, [](const GroupJSON& seat) {
        return std::optional<GroupJSON>(seat.setting("title", GroupJSON::string("Новое")));
    });
    // The new title takes the old one's place, the other members keep their order, and 1.50 and
    // 1E+2 are written as they were read, not as normalised numbers.
    EXPECT_EQ(textOf(out), std::string(R"({"z":1.50,"groups":{")") + vaultGroup +
                               R"(":{"title":"Новое","n":1E+2},"other":{"x":1}},"tail":"ü"})");
}

TEST(GroupVaultEdit, PassesOnWhatTheTransformThrows) {
    // The exception leaves with its own type, so a caller can abort an edit from inside the
    // transform and tell that apart from a parse error.
    EXPECT_THROW(GroupVault::editSeat(bytesOf(spaced), vaultGroup,
                                      [](const GroupJSON&) -> std::optional<GroupJSON> {
                                          throw std::runtime_error("refused");
                                      }),
                 std::runtime_error);
}

TEST(GroupVaultWritten, EqualRootKeepsBytesAndAChangedOneIsCompact) {
    const GroupJSON root = GroupVault::read(bytesOf(spaced));
    // The third argument is the text the old root was read from; it is returned as it is when both
    // roots are equal, and ignored once they differ.
    EXPECT_EQ(textOf(GroupVault::written(root, root, bytesOf(spaced))), spaced);
    const GroupJSON changed = root.setting("new", GroupJSON::boolean(true));
    EXPECT_EQ(textOf(GroupVault::written(changed, root, bytesOf(spaced))),
              textOf(changed.textData(GroupJSON::vaultForm)));
}

TEST(GroupVaultSeat, FindsOnlyObjectSeatsByExactKey) {
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    // The same key stands twice and the last one counts, so n is 2. The upper-case key holds a
    // number, which is no seat, and it is not confused with the lower-case one.
    const GroupJSON root = json(std::string(R"({"groups":{")") + vaultGroup + R"(":{"n":1},")" + vaultGroup +
                                R"(":{"n":2},")" + upper + R"(":5}})");
    ASSERT_NE(GroupVault::seat(root, vaultGroup), nullptr);
    EXPECT_EQ(memberText(*GroupVault::seat(root, vaultGroup), "n"), "2");
    EXPECT_EQ(GroupVault::seat(root, upper), nullptr);
    EXPECT_EQ(GroupVault::seat(json(R"({"groups":[1]})"), vaultGroup), nullptr);
}

TEST(GroupVaultPutState, WritesTheRosterKeysRoleAndRing) {
    const GroupRosterState state = testing::startedState();
    ASSERT_FALSE(state.own.has_value());
    // Stale values on purpose: own and gone must not survive a state that lacks them, role must be
    // worked out again, and the held digest must stay in front of the new one.
    const GroupJSON before = json(R"({"title":"T","own":{"x":1},"gone":{"zed":3},"digests":[")" + hex64('d') +
                                  R"("],"role":"owner"})");
    struct Case {
        const char* me;
        const char* role;
    };
    // The role comes from the roster entry of the login, not from the old seat. zoe is not in the
    // roster and falls back to member, although the seat said owner.
    for (const Case c : {Case{"bob", "\"admin\""}, Case{"alice", "\"owner\""}, Case{"zoe", "\"member\""}}) {
        SCOPED_TRACE(c.me);
        // Each pass gets its own copy, so one login's result cannot leak into the next.
        const GroupJSON seat = GroupVault::putState(before.copy(), state, c.me);
        EXPECT_EQ(memberText(seat, "own"), "-");
        EXPECT_EQ(memberText(seat, "gone"), "{}");
        EXPECT_EQ(memberText(seat, "role"), c.role);
        EXPECT_EQ(memberText(seat, "digests"), "[\"" + hex64('d') + "\",\"" + state.roster.digest + "\"]");
        // Reading the state back ignores the other members of the seat, such as title and role.
        EXPECT_EQ(GroupRosterState::fromJSON(seat), state);
        // The title stays first; the roster keys follow it in their order.
        ASSERT_GE(seat.objectFields()->size(), 4u);
        EXPECT_EQ((*seat.objectFields())[0].key, "title");
        EXPECT_EQ((*seat.objectFields())[1].key, "gone");
    }
    GroupRosterState owned = state;
    // With an own part in the state the key is written instead of removed.
    owned.own = GroupRosterOwn::reference(1, 1, state.roster.digest);
    EXPECT_NE(memberText(GroupVault::putState(before.copy(), owned, "alice"), "own"), "-");
}

TEST(GroupVaultRing, KeepsValidDistinctDigestsLastSixteen) {
    const std::string upper(64, 'A');
    // Only the lower-case digest of 64 digits passes, and its repetition is dropped. The
    // upper-case one, the one of 63 digits and the number are skipped without spoiling the rest of
    // the list.
    const GroupJSON mixed = json("[\"" + upper + "\",\"" + hex64('1') + "\",\"" + hex64('1') + "\",\"" +
                                 std::string(63, '2') + "\",5]");
    EXPECT_EQ(GroupVault::ring(&mixed), std::vector<std::string>{hex64('1')});
    const GroupJSON notList = json("\"" + hex64('1') + "\"");
    EXPECT_TRUE(GroupVault::ring(&notList).empty());
    EXPECT_TRUE(GroupVault::ring(nullptr).empty());

    std::vector<std::string> twenty;
    GroupJSON::Items items;
    for (int i = 0; i < 20; ++i) {
        // Gives 64 distinct digits per entry, ending in the two-digit index: 62 zeros and 13 for i
        // = 13.
        twenty.push_back(std::string(62, '0') + (i < 10 ? "0" : "1") + std::to_string(i % 10));
        items.push_back(GroupJSON::string(twenty.back()));
    }
    const GroupJSON long20 = GroupJSON::array(std::move(items));
    // Sixteen of twenty remain, so the oldest four, at indexes 0 to 3, fall off the front.
    EXPECT_EQ(GroupVault::ring(&long20), std::vector<std::string>(twenty.begin() + 4, twenty.end()));

    // A held digest moves to the end without growing the ring.
    const std::vector<std::string> moved = GroupVault::held(&long20, twenty[10]);
    ASSERT_EQ(moved.size(), 16u);
    EXPECT_EQ(moved.back(), twenty[10]);
    EXPECT_EQ(moved.front(), twenty[4]);
    const std::vector<std::string> added = GroupVault::held(&long20, hex64('f'));
    ASSERT_EQ(added.size(), 16u);
    EXPECT_EQ(added.front(), twenty[5]);
    EXPECT_EQ(added.back(), hex64('f'));
}

TEST(GroupVaultMarks, BehindLeavingIsOldAndNewest) {
    struct Behind {
        const char* seat;
        std::optional<GroupBehind> expected;
    };
    // Both counters must be integers, and 3.0 does not count as one. The digest is optional: a
    // value of the wrong type is dropped while the mark itself stays valid.
    const Behind behinds[] = {
        {R"({"behind":{"oseq":2,"seq":3,"digest":"d"}})", GroupBehind{2, 3, "d"}},
        {R"({"behind":{"oseq":2,"seq":3,"digest":5}})", GroupBehind{2, 3, std::nullopt}},
        {R"({"behind":{"oseq":2}})", std::nullopt},
        {R"({"behind":{"oseq":2,"seq":3.0}})", std::nullopt},
        {R"({"behind":[2,3]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Behind& c : behinds) {
        SCOPED_TRACE(c.seat);
        EXPECT_EQ(GroupVault::behind(json(c.seat)), c.expected);
    }

    // Entries that are not strings are passed over, and the logins keep their order.
    EXPECT_EQ(GroupVault::leaving(json(R"({"leaving":["bob",3,"carol"]})")),
              (std::vector<std::string>{"bob", "carol"}));
    EXPECT_TRUE(GroupVault::leaving(json(R"({"leaving":"bob"})")).empty());

    struct Old {
        const char* seat;
        bool old;
    };
    // A seat is old when its state is member or invited and it lacks the roster feature. One that
    // was left, has no state or is not an object is not old.
    const Old olds[] = {
        {R"({"state":"member"})", true},
        {R"({"state":"invited"})", true},
        {R"({"state":"member","features":["group-roster-1"]})", false},
        {R"({"state":"left"})", false},
        {R"({})", false},
        {R"([1])", false},
    };
    for (const Old& c : olds) {
        SCOPED_TRACE(c.seat);
        const GroupJSON seat = json(c.seat);
        EXPECT_EQ(GroupVault::isOld(&seat), c.old);
    }
    EXPECT_FALSE(GroupVault::isOld(nullptr));

    const GroupJSON seat = json(R"({"secrets":{"1":"a","+3":"b","x":"c"}})");
    // The second argument is a floor for the epoch. Keys are read as numbers, so +3 counts as 3
    // and x is ignored; a floor of 4 lies above the highest key and finds nothing.
    EXPECT_EQ(GroupVault::newest(&seat, 2), 3);
    EXPECT_EQ(GroupVault::newest(&seat, 1), 3);
    EXPECT_EQ(GroupVault::newest(&seat, 4), std::nullopt);
    EXPECT_EQ(GroupVault::newest(nullptr, 0), std::nullopt);
}

// Seat life.

GroupJSON secretsSeat(std::int64_t since2, std::int64_t since3) {
    return json(R"({"epoch":3,"secrets":{"1":")" + hex64('1') + R"(","2":")" + hex64('2') + R"(","3":")" +
                hex64('3') + R"("},"since":{"1":1,"2":)" + number(since2) + R"(,"3":)" + number(since3) + "}}");
}

TEST(GroupVaultKeepSecret, RetiresAnOlderSecretOnceItsSuccessorIsOld) {
    struct Case {
        const char* name;
        std::int64_t since2;
        bool firstKept;
    };
    // Secret 1 goes once epoch 2 has been held for more than keepSeconds; at exactly that age it
    // still stays. Secret 2 survives in each row because its successor, epoch 3, is only ten days
    // old.
    const Case cases[] = {
        {"40 days", now - 40 * day, false},
        {"exactly 31 days", now - GroupVault::keepSeconds, true},
        {"31 days and a second", now - GroupVault::keepSeconds - 1, false},
        {"a day", now - day, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupJSON seat = secretsSeat(c.since2, now - 10 * day);
        const std::optional<GroupJSON> kept = GroupVault::keepSecret(&seat, 3, hex64('3'), now);
        ASSERT_TRUE(kept.has_value());
        const GroupJSON& secrets = kept->member("secrets");
        EXPECT_EQ(secrets["1"] != nullptr, c.firstKept);
        EXPECT_NE(secrets["2"], nullptr);
        EXPECT_NE(secrets["3"], nullptr);
        // The time of a retired secret goes with it, so the two maps stay in step.
        EXPECT_EQ(kept->member("since")["1"] != nullptr, c.firstKept);
    }
}

TEST(GroupVaultKeepSecret, AHeldEpochWithoutTimeGetsNow) {
    const GroupJSON seat = json(R"({"secrets":{"1":")" + hex64('1') + R"(","2":")" + hex64('2') + R"("}})");
    const std::optional<GroupJSON> kept = GroupVault::keepSecret(&seat, 2, hex64('2'), now);
    ASSERT_TRUE(kept.has_value());
    // Only the epoch being kept is stamped. Epoch 1 gets no time, and its secret stays because its
    // successor's time starts now.
    EXPECT_EQ(memberText(*kept, "since"), R"({"2":)" + number(now) + "}");
    EXPECT_NE(kept->member("secrets")["1"], nullptr);
}

TEST(GroupVaultKeepSecret, SameSecretChangesNothingAndAnotherIsRefused) {
    const GroupJSON seat = secretsSeat(now - day, now - day);
    // Keeping a held secret again does not refresh its time, otherwise repeated deliveries would
    // keep postponing the retirement of the older one.
    const std::optional<GroupJSON> again = GroupVault::keepSecret(&seat, 2, hex64('2'), now);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(memberText(*again, "secrets"), memberText(seat, "secrets"));
    EXPECT_EQ(memberText(*again, "since"), memberText(seat, "since"));
    // A held epoch is never overwritten with a different secret; the call gives none and the
    // caller's seat is left alone.
    EXPECT_EQ(GroupVault::keepSecret(&seat, 2, hex64('9'), now), std::nullopt);
    // A value of the wrong type still occupies the epoch and is refused, whereas null counts as
    // empty and is filled.
    const GroupJSON numeric = json(R"({"secrets":{"2":5}})");
    EXPECT_EQ(GroupVault::keepSecret(&numeric, 2, hex64('2'), now), std::nullopt);
    const GroupJSON nulled = json(R"({"secrets":{"2":null}})");
    const std::optional<GroupJSON> filled = GroupVault::keepSecret(&nulled, 2, hex64('2'), now);
    ASSERT_TRUE(filled.has_value());
    EXPECT_EQ(memberText(*filled, "secrets"), R"({"2":")" + hex64('2') + "\"}");
}

TEST(GroupVaultKeepSecret, EpochNeverGoesDown) {
    struct Case {
        const char* seat;
        std::int64_t epoch;
        const char* expected;
    };
    // The result is the larger of the stored epoch and the kept one, and at least 1: a stored 5
    // with a kept 3 stays 5, and an empty seat with 0 gives 1. A stored \"9\" is text, not a
    // number, so 4 wins.
    const Case cases[] = {
        {R"({"epoch":5})", 3, "5"},
        {R"({})", 0, "1"},
        {R"({"epoch":0})", 2, "2"},
        {R"({"epoch":"9"})", 4, "4"},
        {R"({"epoch":5.0})", 7, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seat);
        const GroupJSON seat = json(c.seat);
        const std::optional<GroupJSON> kept = GroupVault::keepSecret(&seat, c.epoch, hex64('e'), now);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(memberText(*kept, "epoch"), c.expected);
    }
    // A null seat is treated as an empty one. The exact text also fixes the order in which the
    // members are created.
    const std::optional<GroupJSON> fromNothing = GroupVault::keepSecret(nullptr, 1, hex64('e'), now);
    ASSERT_TRUE(fromNothing.has_value());
    EXPECT_EQ(fromNothing->text(GroupJSON::vaultForm),
              R"({"secrets":{"1":")" + hex64('e') + R"("},"since":{"1":)" + number(now) +
                  R"(},"epoch":1,"announced":{},"offers":{},"offered":{}})");
}

TEST(GroupVaultKeepSecret, DropsAnnouncementsUpToTheKeptEpoch) {
    const GroupJSON seat = json(R"({"announced":{"3":"a","4":"b","5":"c","x":"d","+6":"e"}})");
    const std::optional<GroupJSON> kept = GroupVault::keepSecret(&seat, 4, hex64('4'), now);
    ASSERT_TRUE(kept.has_value());
    // Announcements for 3 and 4 are settled by keeping epoch 4, and x is no epoch. +6 reads as 6,
    // lies above 4 and stays under its original spelling.
    EXPECT_EQ(memberText(*kept, "announced"), R"({"5":"c","+6":"e"})");
}

TEST(GroupVaultKeepSecret, OffersOfKeptEpochsStayOthersExpire) {
    const std::string old = number(now - GroupVault::keepSeconds - 1);
    const std::string edge = number(now - GroupVault::keepSeconds);
    // Epoch 2 has a secret, so its offer stays despite the very old time. The others live by their
    // time: 3 is one second past the limit and goes, 4 is exactly on it and stays, and 5 has none,
    // so it is stamped with now and can expire later.
    const GroupJSON seat =
        json(R"({"secrets":{"2":")" + hex64('2') + R"("},"offers":{"2":{"bob":"x"},"3":{"bob":"y"},"4":{"bob":"z"},)"
             R"("5":{"bob":"w"}},"offered":{"2":1,"3":)" + old + R"(,"4":)" + edge + "}}");
    const std::optional<GroupJSON> kept = GroupVault::keepSecret(&seat, 2, hex64('2'), now);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(memberText(*kept, "offers"), R"({"2":{"bob":"x"},"4":{"bob":"z"},"5":{"bob":"w"}})");
    EXPECT_EQ(memberText(*kept, "offered"), R"({"2":1,"4":)" + edge + R"(,"5":)" + number(now) + "}");
}

TEST(GroupVaultOffers, ListsWellFormedOffersBySender) {
    // zed stands before amy in the text, yet the result is sorted by sender. The upper-case, short
    // and numeric values are left out, and amy's offer for epoch 8 must not show up under 7.
    const GroupJSON seat = json(R"({"offers":{"7":{"zed":")" + hex64('1') + R"(","amy":")" + hex64('2') +
                                R"(","up":")" + std::string(64, 'A') + R"(","short":")" + std::string(63, '3') +
                                R"(","num":5},"8":{"amy":")" + hex64('4') + R"("}}})");
    const auto offers = GroupVault::offers(seat, 7);
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0].first, "amy");
    // Two hex digits make one byte, so 64 digits of 2 decode to 32 bytes of 0x22.
    EXPECT_EQ(Bytes(offers[0].second.view().begin(), offers[0].second.view().end()), Bytes(32, 0x22));
    EXPECT_EQ(offers[1].first, "zed");
    EXPECT_TRUE(GroupVault::offers(seat, 9).empty());
    EXPECT_TRUE(GroupVault::offers(json(R"({"offers":{"7":"x"}})"), 7).empty());
}

TEST(GroupVaultTake, KeepsOnlyAnOfferThatExists) {
    const GroupJSON seat = json(R"({"epoch":1,"offers":{"2":{"bob":")" + hex64('b') + R"("}}})");
    // Taking an offer stores it as the secret of its epoch and raises the seat's epoch from 1 to
    // 2. Sender and epoch must both match, otherwise the result is none.
    const std::optional<GroupJSON> taken = GroupVault::take(&seat, 2, "bob", now);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(memberText(*taken, "secrets"), R"({"2":")" + hex64('b') + "\"}");
    EXPECT_EQ(memberText(*taken, "epoch"), "2");
    EXPECT_EQ(GroupVault::take(&seat, 2, "carol", now), std::nullopt);
    EXPECT_EQ(GroupVault::take(&seat, 3, "bob", now), std::nullopt);
    EXPECT_EQ(GroupVault::take(nullptr, 2, "bob", now), std::nullopt);
}

// A vault whose tombs hold `count` groups named t00, t01, ...
std::string tombsText(int count) {
    std::string out = "{";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ",";
        // The zero padding keeps each name at three characters up to t99, and the order of writing
        // is the order of age.
        out += "\"t" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\":{}";
    }
    return out + "}";
}

std::string vaultWith(const GroupJSON& seat, const std::string& tombs) {
    // A member before the groups and one after them let the exact comparisons show that an edit
    // leaves the order of the root alone.
    return R"({"first":1,"groups":{")" + vaultGroup + "\":" + seat.text(GroupJSON::vaultForm) +
           R"(},"tombs":)" + tombs + "}";
}

std::vector<std::string> tombKeys(const Bytes& vault) {
    std::vector<std::string> keys;
    // The root is a named local so that it outlives the loop over its fields.
    const GroupJSON root = GroupVault::read(vault);
    for (const GroupJSONField& field : root.fields("tombs")) keys.push_back(field.key);
    return keys;
}

TEST(GroupVaultGone, LeavesATombForSignedSeatsOnly) {
    const GroupRosterState state = testing::startedState();
    const GroupJSON signedSeat = testing::signedSeat(state);
    const Bytes out = GroupVault::gone(bytesOf(vaultWith(signedSeat, "{}")), vaultGroup);
    // The tomb keeps the owner's login and key with both counters, taken from the roster state in
    // the seat. No by member appears, because the owner signed this charter.
    EXPECT_EQ(textOf(out), R"({"first":1,"groups":{},"tombs":{")" + vaultGroup + R"(":{"owner":["alice",")" +
                               hex64('a') + R"("],"oseq":1,"seq":1}}})");

    // Without the feature the seat is still removed, but no tomb is written.
    const GroupJSON unsignedSeat = signedSeat.removing("features");
    EXPECT_EQ(textOf(GroupVault::gone(bytesOf(vaultWith(unsignedSeat, "{}")), vaultGroup)),
              R"({"first":1,"groups":{},"tombs":{}})");

    // A full set of tombs loses its oldest; a group buried again moves last.
    const std::vector<std::string> full = tombKeys(GroupVault::gone(bytesOf(vaultWith(signedSeat, tombsText(32))), vaultGroup));
    ASSERT_EQ(full.size(), 32u);
    EXPECT_EQ(full.front(), "t01");
    EXPECT_EQ(full.back(), vaultGroup);
    // The group already has a tomb in front of t00. It is replaced and moved to the end rather
    // than listed twice, so its age counts from the latest burial.
    const std::string again = "{\"" + vaultGroup + R"(":{"oseq":0},"t00":{}})";
    EXPECT_EQ(tombKeys(GroupVault::gone(bytesOf(vaultWith(signedSeat, again)), vaultGroup)),
              (std::vector<std::string>{"t00", vaultGroup}));

    // An admin's charter is remembered in the tomb.
    const GroupRosterState byAdmin = testing::startedState(testing::threeMembers(), "bob");
    ASSERT_EQ(byAdmin.charter.from, "bob");
    EXPECT_EQ(GroupVault::tombstone(byAdmin).text(GroupJSON::vaultForm),
              R"({"owner":["alice",")" + hex64('a') + R"("],"oseq":1,"seq":1,"by":"bob"})");
}

TEST(GroupVaultDropped, DecliningLeavesTombsAndAMissingSeatKeepsBytes) {
    const GroupJSON seat = testing::signedSeat();
    const std::string tombs = tombsText(2);
    // The seat is signed and would get a tomb through gone; this call removes it and leaves the
    // tombs exactly as they were.
    const Bytes out = GroupVault::droppedSeat(bytesOf(vaultWith(seat, tombs)), vaultGroup);
    EXPECT_EQ(textOf(out), R"({"first":1,"groups":{},"tombs":)" + tombs + "}");
    // The odd spacing proves that the bytes come back untouched, and neither call adds a tombs
    // member when there is no seat to remove.
    const std::string spacedVault = "{ \"groups\" : { } , \"x\" : 1 }";
    EXPECT_EQ(textOf(GroupVault::droppedSeat(bytesOf(spacedVault), vaultGroup)), spacedVault);
    EXPECT_EQ(textOf(GroupVault::gone(bytesOf(spacedVault), vaultGroup)), spacedVault);
}

}  // namespace
}  // namespace qel
