/*
 * Checks how group key letters and leader announcements change a stored seat, the invitations kept
 * in a vault, and the verdict handed back. A secret arrives from a leader as an offer and moves
 * into the seat's secrets once an announcement for the same epoch names that leader, in whichever
 * order the two come. The keying calls return a new seat, so a test feeds the seat of one result
 * into the next call to play a sequence. Bindings carried by letters are compared with the seat's
 * signed roster to decide whether the seat lags behind. Seats are compared as exact JSON text, so
 * member order counts too.
 */
#include "QELClassicMessaging/Groups/Vault/GroupKeying.h"

#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"
#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "VaultSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using testing::bytesOf;
using testing::hex64;
using testing::json;
using testing::textOf;
using testing::vaultGroup;

constexpr std::int64_t now = 1'800'000'000;

// Gives "-" for a missing member. No JSON value is written that way, so a missing member can't be
// mistaken for an empty object or string.
std::string at(const GroupJSON& seat, std::string_view key) {
    const GroupJSON* value = seat[key];
    return value != nullptr ? value->text(GroupJSON::vaultForm) : "-";
}

// Writes the members in the normalised order oseq, seq, digest, so the same text serves as input
// and as the expected output. Numbers and digest go in unchecked, which lets the cases build
// bindings that must be refused.
std::string bindingText(std::int64_t oseq, std::int64_t seq, const std::string& digest) {
    return R"({"oseq":)" + std::to_string(oseq) + R"(,"seq":)" + std::to_string(seq) + R"(,"digest":")" + digest + "\"}";
}

TEST(GroupKeyBinding, ReadsAndNormalisesOnlyWellFormedBindings) {
    struct Case {
        std::string text;
        std::string expected;  // "-" for none
    };
    const std::string d = hex64('d');
    // The first case has an extra member, a different order and oseq twice: x is dropped, the
    // later oseq 3 wins over 2, and the order becomes oseq, seq, digest. The number cases pin the
    // range of oseq: 2147483647 is still read, while 0 and 2147483648 are not. A digest needs 64
    // lower-case digits, and 1.0 is refused although its value is whole.
    const Case cases[] = {
        {R"({"seq":7,"x":1,"oseq":2,"digest":")" + d + "\",\"oseq\":3}", bindingText(3, 7, d)},
        {bindingText(2147483647, 1, d), bindingText(2147483647, 1, d)},
        {bindingText(0, 1, d), "-"},
        {bindingText(2147483648, 1, d), "-"},
        {bindingText(1, 1, std::string(64, 'D')), "-"},
        {bindingText(1, 1, std::string(63, 'd')), "-"},
        {R"({"oseq":1.0,"seq":1,"digest":")" + d + "\"}", "-"},
        {R"({"oseq":1,"digest":")" + d + "\"}", "-"},
        {"[1]", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const GroupJSON value = json(c.text);
        const std::optional<GroupJSON> read = GroupVault::binding(&value);
        EXPECT_EQ(read ? read->text(GroupJSON::vaultForm) : "-", c.expected);
    }
    // A letter without a binding is passed as a null pointer and reads as none.
    EXPECT_EQ(GroupVault::binding(nullptr), std::nullopt);
}

// Follows one offer for epoch 2 from letter to acceptance. The seat starts at epoch 1 and moves to
// 2 when the offer is taken, not when the letter arrives.
TEST(GroupKeyToSeat, OffersAreKeptPerLeaderAndTakenOnlyWhenAnnounced) {
    const GroupJSON seat = json(R"({"epoch":1})");
    const GroupKeyedSeat first = GroupKeying::toSeat(seat, 2, "bob", hex64('1'), nullptr, now);
    EXPECT_FALSE(first.taken);
    EXPECT_EQ(at(first.seat, "offers"), R"({"2":{"bob":")" + hex64('1') + R"("}})");
    // The time is stored per epoch, not per leader, and it is the time of the first offer. The
    // next letter comes at now + 9 and must leave it alone.
    EXPECT_EQ(at(first.seat, "offered"), R"({"2":)" + std::to_string(now) + "}");

    // A second letter from the same leader replaces the offer, not its time.
    const GroupKeyedSeat second = GroupKeying::toSeat(first.seat, 2, "bob", hex64('2'), nullptr, now + 9);
    EXPECT_EQ(at(second.seat, "offers"), R"({"2":{"bob":")" + hex64('2') + R"("}})");
    EXPECT_EQ(at(second.seat, "offered"), R"({"2":)" + std::to_string(now) + "}");

    // The announcement names bob: his offer is taken.
    const GroupKeyedSeat announced = GroupKeying::announced(second.seat, 2, "bob", now + 10);
    EXPECT_TRUE(announced.taken);
    // The secret taken is the one from bob's second letter, since that replaced the first under
    // the same epoch and login.
    EXPECT_EQ(at(announced.seat, "secrets"), R"({"2":")" + hex64('2') + R"("})");
    EXPECT_EQ(at(announced.seat, "epoch"), "2");
}

TEST(GroupKeyToSeat, AnAnnouncementFirstTakesTheMatchingLetterAtOnce) {
    const GroupKeyedSeat announced = GroupKeying::announced(json(R"({"epoch":1})"), 2, "alice", now);
    // With no offer from alice yet there is nothing to take, so the announcement just records her
    // name for epoch 2 and the seat has no secrets.
    EXPECT_FALSE(announced.taken);
    EXPECT_EQ(at(announced.seat, "announced"), R"({"2":"alice"})");
    EXPECT_EQ(at(announced.seat, "secrets"), "-");

    // Another leader's letter is kept as an offer and not taken.
    const GroupKeyedSeat other = GroupKeying::toSeat(announced.seat, 2, "bob", hex64('b'), nullptr, now);
    EXPECT_FALSE(other.taken);
    EXPECT_EQ(at(other.seat, "secrets"), "-");
    const GroupKeyedSeat matching = GroupKeying::toSeat(other.seat, 2, "alice", hex64('a'), nullptr, now);
    EXPECT_TRUE(matching.taken);
    EXPECT_EQ(at(matching.seat, "secrets"), R"({"2":")" + hex64('a') + R"("})");
    // Taking alice's secret leaves bob's competing offer for the same epoch in place.
    EXPECT_EQ(matching.seat.member("offers").member("2")["bob"]->text(GroupJSON::vaultForm), "\"" + hex64('b') + "\"");
}

TEST(GroupKeyAnnounced, KeepsAnnouncementsFromThePreviousEpochOn) {
    // For epoch 10 the oldest announcement kept is 9. So 8 goes, x goes because it is no epoch
    // number, and 11 stays although it lies ahead. The entry for 10 changes from e to zed without
    // moving, which is why it still comes after 11.
    const GroupJSON seat = json(R"({"announced":{"8":"a","9":"b","x":"c","11":"d","10":"e"}})");
    const GroupKeyedSeat out = GroupKeying::announced(seat, 10, "zed", now);
    EXPECT_EQ(at(out.seat, "announced"), R"({"9":"b","11":"d","10":"zed"})");
}

// The seat holds a roster at oseq 2, seq 5. Two states differ in who signed that roster, because
// the signer decides the case where the numbers are equal and the digests are not.
TEST(GroupKeyToSeat, ALaggingBindingMarksTheSeatBehind) {
    const GroupRosterState byOwner = testing::startedState(testing::threeMembers(2, 5), "alice");
    const GroupRosterState byAdmin = testing::startedState(testing::threeMembers(2, 5), "bob");
    const std::string other = hex64('e');
    struct Case {
        const char* name;
        const GroupRosterState* state;
        std::string binding;
        std::string behind;  // the seat's "behind" before, "" for none
        bool lag;
        std::string after;  // the "behind" after, "-" for none
    };
    // The numbers are compared with oseq first, so 3,1 is newer than 2,5. At equal numbers another
    // digest counts as lag when an admin signed the seat's roster, but not when the owner did. The
    // "behind" mark never moves back: with a mark at 2,9 a binding of 2,6 still reports lag but
    // leaves 2,9 standing, while a mark at 2,6 rises to 2,9.
    const Case cases[] = {
        {"newer seq", &byOwner, bindingText(2, 6, other), "", true, bindingText(2, 6, other)},
        {"newer oseq", &byOwner, bindingText(3, 1, other), "", true, bindingText(3, 1, other)},
        {"older", &byOwner, bindingText(2, 4, other), "", false, "-"},
        {"same digest", &byOwner, bindingText(2, 5, byOwner.roster.digest), "", false, "-"},
        {"other digest, owner signed", &byOwner, bindingText(2, 5, other), "", false, "-"},
        {"other digest, admin signed", &byAdmin, bindingText(2, 5, other), "", true, bindingText(2, 5, other)},
        {"older than the mark", &byOwner, bindingText(2, 6, other), bindingText(2, 9, other), true,
         bindingText(2, 9, other)},
        {"newer than the mark", &byOwner, bindingText(2, 9, other), bindingText(2, 6, other), true,
         bindingText(2, 9, other)},
        {"unreadable binding", &byOwner, bindingText(3, 1, std::string(64, 'E')), "", false, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupJSON seat = testing::signedSeat(*c.state);
        if (!c.behind.empty()) seat = std::move(seat).setting("behind", json(c.behind));
        const GroupJSON binding = json(c.binding);
        const GroupKeyedSeat out = GroupKeying::toSeat(seat, 2, "alice", hex64('2'), &binding, now);
        EXPECT_EQ(out.lag, c.lag);
        EXPECT_EQ(at(out.seat, "behind"), c.after);
    }
    // A seat without the signed-roster feature never lags.
    const GroupJSON binding = json(bindingText(9, 9, other));
    const GroupJSON plain = testing::signedSeat(byOwner).removing("features");
    EXPECT_FALSE(GroupKeying::toSeat(plain, 2, "alice", hex64('2'), &binding, now).lag);
}

// Derives a fingerprint from the login, so a test can name the matching fingerprint of any member
// without holding a key.
std::string fpOf(const std::string& login) { return GroupRoster::sha256Hex(login); }

// Builds an invitation to a group owned by alice, in which the inviter has the given role. The
// role decides whether a key letter from that login may leave an offer here.
GroupJSON itemFor(const std::string& inviter, const std::string& role = "admin") {
    GroupRosterSnapshot snapshot{1, 1, {{"alice", {"owner", fpOf("alice")}}, {"mia", {"member", fpOf("mia")}},
                                        {inviter, {role, fpOf(inviter)}}}};
    const GroupRosterState state = GroupRoster::start(vaultGroup, snapshot.json(), "alice", fpOf("alice"));
    return GroupInviting::item(vaultGroup, state, "alice", "Клуб " + inviter, 1, hex64('1'), snapshot);
}

TEST(GroupKeyToInvitations, OffersGoToEveryInvitationWhereTheSenderLeads) {
    // Four invitations differ in one point each. In "two" the "by" member names bob, in "plain"
    // bob is an ordinary member, and "elsewhere" belongs to another group. The first two receive
    // the offer, the last two stay without any.
    GroupJSON::Fields invites;
    invites.push_back({"one", itemFor("bob")});
    invites.push_back({"two", itemFor("bob").setting("by", GroupJSON::string("bob"))});
    invites.push_back({"plain", itemFor("bob", "member")});
    invites.push_back({"elsewhere", itemFor("bob").setting("group", GroupJSON::string(testing::otherGroup))});
    const std::string vault = "{\"invites\":" + GroupJSON::object(std::move(invites)).text(GroupJSON::vaultForm) + "}";

    const GroupKeyedInvitations out =
        GroupKeying::toInvitations(bytesOf(vault), vaultGroup, 2, "bob", hex64('2'), fpOf("bob"), true);
    EXPECT_TRUE(out.taken);
    const GroupJSON root = GroupVault::read(out.vault);
    const std::string offer = R"({"2":{"bob":")" + hex64('2') + R"("}})";
    EXPECT_EQ(root.member("invites").member("one").member("offers").text(GroupJSON::vaultForm), offer);
    EXPECT_EQ(root.member("invites").member("two").member("offers").text(GroupJSON::vaultForm), offer);
    EXPECT_EQ(root.member("invites").member("plain")["offers"], nullptr);
    EXPECT_EQ(root.member("invites").member("elsewhere")["offers"], nullptr);

    // Another fingerprint, or no binding: nothing taken, the bytes as given,
    // and the title of a matching invitation for the note.
    const GroupKeyedInvitations wrong =
        GroupKeying::toInvitations(bytesOf(vault), vaultGroup, 2, "bob", hex64('2'), hex64('0'), true);
    EXPECT_FALSE(wrong.taken);
    EXPECT_EQ(textOf(wrong.vault), vault);
    const GroupKeyedInvitations unbound =
        GroupKeying::toInvitations(bytesOf(vault), vaultGroup, 2, "bob", hex64('2'), fpOf("bob"), false);
    EXPECT_FALSE(unbound.taken);
    EXPECT_EQ(textOf(unbound.vault), vault);
    EXPECT_EQ(unbound.title, "Клуб bob");
    // A vault whose root is not an object throws, unlike a letter that matches nothing, which
    // returns the bytes unchanged.
    EXPECT_THROW(GroupKeying::toInvitations(bytesOf("[]"), vaultGroup, 2, "bob", hex64('2'), fpOf("bob"), true),
                 GroupJSONError);
}

// Flags carry meaning for a kept letter but not for a refused one. Equality therefore ignores them
// between refusals, compares them between kept verdicts, and keeps the two kinds apart even when
// both flags are false.
TEST(GroupKeyVerdict, RefusalsAreEqualWhateverTheirFlags) {
    GroupKeyVerdict refusedWithFlags = GroupKeyVerdict::refused();
    refusedWithFlags.lag = true;
    EXPECT_EQ(refusedWithFlags, GroupKeyVerdict::refused());
    EXPECT_EQ(GroupKeyVerdict::kept(true, false), GroupKeyVerdict::kept(true, false));
    EXPECT_FALSE(GroupKeyVerdict::kept(true, false) == GroupKeyVerdict::kept(true, true));
    EXPECT_FALSE(GroupKeyVerdict::kept(false, false) == GroupKeyVerdict::refused());
}

}  // namespace
}  // namespace qel
