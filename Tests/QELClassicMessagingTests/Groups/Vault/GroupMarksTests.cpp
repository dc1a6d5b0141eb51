/*
 * Checks the marks that steer the renewal of a group's secret from the first request until the
 * seat is idle again. A renewal is marked with an epoch and a time, planned with a new secret,
 * recorded as sent, offered, announced, and finally cleared. The calls return a changed copy of
 * the seat, so each step works on the result of the one before. Those returning an optional give
 * none when there is nothing to change or the request does not fit the seat.
 */
#include "QELClassicMessaging/Groups/Vault/GroupMarks.h"

#include "VaultSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using testing::hex64;
using testing::json;

constexpr std::int64_t now = 1'800'000'000;

std::string at(const GroupJSON& seat, std::string_view key) {
    const GroupJSON* value = seat[key];
    return value != nullptr ? value->text(GroupJSON::vaultForm) : "-";
}

// The epochs differ on purpose: 7 is current, 8 is planned and 9 is announced. A renewal with no
// epoch given takes the highest, 9, and the announcement under x is passed over because it is no
// number.
const std::string leaderSeat =
    R"({"state":"member","role":"admin","features":["group-roster-1"],"epoch":7,"next":{"epoch":8,"secret":"s","sent":[]},)"
    R"("announced":{"9":"bob","x":"y"}})";

TEST(GroupMarksRenewal, MarksOnlyLeadersOfSignedGroups) {
    const std::optional<GroupJSON> marked = GroupMarks::renewal(json(leaderSeat), std::nullopt, now);
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(at(*marked, "rekey"), "9");
    EXPECT_EQ(at(*marked, "rekey_after"), std::to_string(now + 5));

    // A lower epoch keeps the higher mark; a later time stays.
    const GroupJSON later = json(leaderSeat).setting("rekey", GroupJSON::integer(12))
                                .setting("rekey_after", GroupJSON::integer(now + 60));
    const std::optional<GroupJSON> again = GroupMarks::renewal(later, 3, now);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(at(*again, "rekey"), "12");
    EXPECT_EQ(at(*again, "rekey_after"), std::to_string(now + 60));
    // An epoch given by the caller can raise the mark, here to 20, above everything the seat
    // knows.
    EXPECT_EQ(at(*GroupMarks::renewal(json(leaderSeat), 20, now), "rekey"), "20");

    struct Case {
        const char* name;
        std::string key;
        std::string value;  // "" removes
    };
    // Each case spoils one condition of a seat that would otherwise be marked: full membership, a
    // leading role, and the signed-roster feature.
    const Case refused[] = {
        {"invited", "state", "\"invited\""},
        {"plain member", "role", "\"member\""},
        {"no role", "role", ""},
        {"unsigned", "features", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const GroupJSON seat = c.value.empty() ? json(leaderSeat).removing(c.key)
                                               : json(leaderSeat).setting(c.key, json(c.value));
        EXPECT_EQ(GroupMarks::renewal(seat, std::nullopt, now), std::nullopt);
    }
}

// One renewal through every state: idle, due later, due (put off), planned,
// sending, offered, accepted, idle again.
TEST(GroupMarksLife, ARenewalWalksEveryState) {
    const std::string secret = hex64('8');
    GroupJSON seat = json(R"({"state":"member","role":"owner","features":["group-roster-1"],"epoch":7,)"
                          R"("secrets":{"7":")" + hex64('7') + R"("},"withheld":{"zed":"changed"}})");
    EXPECT_EQ(seat["rekey"], nullptr);  // idle

    seat = *GroupMarks::renewal(seat, std::nullopt, now);  // due later
    EXPECT_EQ(at(seat, "rekey"), "7");
    // The delay counts from the time passed in, not from the old mark. Without a third argument it
    // is 5, so now + 5 gives now + 10, and the next call gives now + 10 + 30.
    seat = GroupMarks::putOff(seat, now + 5);  // postponed
    EXPECT_EQ(at(seat, "rekey_after"), std::to_string(now + 10));
    seat = GroupMarks::putOff(seat, now + 10, 30);
    EXPECT_EQ(at(seat, "rekey_after"), std::to_string(now + 40));

    seat = GroupMarks::plan(seat, 8, {"amy", "bob"}, secret);  // planned
    EXPECT_EQ(at(seat, "next"), R"({"epoch":8,"secret":")" + secret + R"(","sent":[]})");
    // The secret identifies the plan. A report of sending under another secret belongs to a
    // different plan and changes nothing.
    EXPECT_EQ(GroupMarks::sent(seat, hex64('9'), {"bob"}), std::nullopt);
    // Recipients are stored sorted and without repeats, so bob, amy, bob becomes amy, bob.
    seat = *GroupMarks::sent(seat, secret, {"bob", "amy", "bob"});  // sending
    EXPECT_EQ(at(seat, "next"), R"({"epoch":8,"secret":")" + secret + R"(","sent":["amy","bob"]})");
    // The same plan stands while its recipients are still members.
    EXPECT_EQ(at(GroupMarks::plan(seat, 8, {"amy", "bob", "cid"}, hex64('1')), "next"), at(seat, "next"));
    // Bob has already been sent the secret but is no longer among the recipients, so that secret
    // can't be kept. The plan takes the new one and its sent list starts empty; a change of epoch,
    // checked next, does the same.
    EXPECT_EQ(at(GroupMarks::plan(seat, 8, {"amy"}, hex64('1')), "next"),
              R"({"epoch":8,"secret":")" + hex64('1') + R"(","sent":[]})");
    EXPECT_EQ(at(GroupMarks::plan(seat, 9, {"amy", "bob"}, hex64('1')), "next"),
              R"({"epoch":9,"secret":")" + hex64('1') + R"(","sent":[]})");

    seat = GroupMarks::ownOffer(seat, 8, "alice", secret, now + 50);  // offered
    EXPECT_EQ(at(seat, "offers"), R"({"8":{"alice":")" + secret + "\"}}");
    EXPECT_EQ(at(seat, "offered"), R"({"8":)" + std::to_string(now + 50) + "}");

    // Accepting removes the plan and alice's offer, and the emptied "offers" object stays as {}.
    // The epoch moves from 7 to 8, while the renewal mark is left for the next step.
    seat = GroupMarks::announcedByMe(seat, 8, "alice", secret, now + 60);  // accepted
    EXPECT_EQ(at(seat, "next"), "-");
    EXPECT_EQ(at(seat, "offers"), "{}");
    EXPECT_EQ(at(seat, "epoch"), "8");
    EXPECT_EQ(seat.member("secrets")["8"]->text(GroupJSON::vaultForm), "\"" + secret + "\"");

    // The mark is still 7, the epoch being renewed, and not the new epoch 8. Finishing 6 leaves it
    // alone, and finishing 7 clears it.
    EXPECT_EQ(GroupMarks::renewed(seat, 6), std::nullopt);
    seat = *GroupMarks::renewed(seat, 7);  // idle
    EXPECT_EQ(at(seat, "rekey"), "-");
    EXPECT_EQ(at(seat, "rekey_after"), "-");
    // Members withheld before the renewal stay recorded after it; they are released by a separate
    // call.
    EXPECT_EQ(at(seat, "withheld"), R"({"zed":"changed"})");
}

TEST(GroupMarksRenewed, ClearsOnlyTheRenewalMarksOfTheSameMark) {
    // The seat holds every kind of mark, so the result shows which ones belong to the renewal:
    // rekey, rekey_after, next and yields go, while withheld, offers and announced stay even when
    // empty.
    const GroupJSON seat = json(R"({"rekey":10,"rekey_after":5,"next":{},"yields":1,"withheld":{},"offers":{},)"
                                R"("announced":{}})");
    EXPECT_EQ(GroupMarks::renewed(seat, 9), std::nullopt);
    EXPECT_EQ(GroupMarks::renewed(seat, 10)->text(GroupJSON::vaultForm), R"({"withheld":{},"offers":{},"announced":{}})");
}

// An offer is removed when both the login and the secret match. With secret z alice's offer a
// stays, and bob's offer stays either way. A seat without offers or secrets works as well: the
// secrets object is created.
TEST(GroupMarksAnnounced, RemovesOnlyTheLeadersOwnMatchingOffer) {
    const GroupJSON seat = json(R"({"offers":{"8":{"alice":"a","bob":"b"}},"next":{}})");
    EXPECT_EQ(at(GroupMarks::announcedByMe(seat, 8, "alice", "a", now), "offers"), R"({"8":{"bob":"b"}})");
    EXPECT_EQ(at(GroupMarks::announcedByMe(seat, 8, "alice", "z", now), "offers"), R"({"8":{"alice":"a","bob":"b"}})");
    const GroupJSON bare = json(R"({"next":{}})");
    const GroupJSON out = GroupMarks::announcedByMe(bare, 8, "alice", "a", now);
    EXPECT_EQ(at(out, "next"), "-");
    EXPECT_EQ(at(out, "secrets"), R"({"8":"a"})");
}

// None means that the seat would not change, as with an empty list, a reason already recorded or a
// login not withheld. If a login is given twice the last reason counts, so bob ends with y.
// Releasing the last member removes "withheld" itself instead of leaving it empty.
TEST(GroupMarksWithheld, RecordsAndReleasesMembers) {
    const GroupJSON seat = json(R"({"withheld":{"amy":"changed"}})");
    EXPECT_EQ(GroupMarks::withheld(seat, {}), std::nullopt);
    EXPECT_EQ(GroupMarks::withheld(seat, {{"amy", "changed"}}), std::nullopt);
    EXPECT_EQ(at(*GroupMarks::withheld(seat, {{"bob", "mismatch"}, {"amy", "x"}, {"bob", "y"}}), "withheld"),
              R"({"amy":"x","bob":"y"})");
    EXPECT_EQ(GroupMarks::released(seat, {"bob"}), std::nullopt);
    EXPECT_EQ(GroupMarks::released(json("{}"), {"amy"}), std::nullopt);
    EXPECT_EQ(GroupMarks::released(seat, {"amy"})->text(GroupJSON::vaultForm), "{}");
    const GroupJSON two = json(R"({"withheld":{"amy":"a","bob":"b"}})");
    EXPECT_EQ(at(*GroupMarks::released(two, {"amy"}), "withheld"), R"({"bob":"b"})");
}

TEST(GroupMarksNumber, WholeTimesAreIntegers) {
    struct Case {
        double value;
        const char* text;
    };
    // A whole value is written without a fraction, negative ones included, and 12.5 keeps its own.
    // 1e16 is whole too but keeps the floating form, so being whole is not enough for very large
    // values.
    for (const Case c : {Case{12.0, "12"}, Case{12.5, "12.5"}, Case{1e16, "1e+16"}, Case{-3.0, "-3"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GroupMarks::number(c.value).text(GroupJSON::vaultForm), c.text);
    }
}

}  // namespace
}  // namespace qel
