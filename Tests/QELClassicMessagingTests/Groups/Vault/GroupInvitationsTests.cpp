/*
 * Checks the life of a group invitation in the vault: reading and listing stored items, accepting
 * one into a seat, dropping them, and admitting a new one into a limited box. Helpers build an
 * invitation with its key, item, state and snapshot, write vault text around it and pass it to
 * GroupVault or GroupInviting. Admission returns new vault bytes together with a verdict, and the
 * tests look at both, because a refusal has to leave the bytes untouched. Tombs and trusted
 * senders decide who may get in, and number, seat and size limits decide whether there is room.
 */
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"

#include "QELClassicMessaging/Groups/Vault/GroupVault.h"
#include "VaultSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::bytesOf;
using testing::hex64;
using testing::json;
using testing::textOf;
using testing::vaultGroup;
using Kind = GroupInviteVerdict::Kind;

// Hashing the login gives each person a stable fingerprint of their own, so a roster and an
// expectation agree without a shared table.
std::string fpOf(const std::string& login) { return GroupRoster::sha256Hex(login); }

// alice owns the group; the inviter is an admin (or the owner) and "mia" a
// plain member.
GroupRosterSnapshot rosterBy(const std::string& inviter, std::int64_t oseq = 1, std::int64_t seq = 1) {
    GroupRosterSnapshot snapshot{oseq, seq, {{"alice", {"owner", fpOf("alice")}}, {"mia", {"member", fpOf("mia")}}}};
    // For alice as inviter nothing is added; otherwise this line would overwrite her owner entry
    // with an admin one.
    if (inviter != "alice") snapshot.members[inviter] = {"admin", fpOf(inviter)};
    return snapshot;
}

// Keeps the parts of one invitation side by side, because admission takes them as separate
// arguments. A test may therefore alter the item or the snapshot alone, and the other parts do not
// follow.
struct Invitation {
    std::string key;
    GroupJSON item;
    GroupRosterState state;
    GroupRosterSnapshot snapshot;
};

Invitation invitation(const std::string& inviter, const std::string& group = vaultGroup, std::int64_t oseq = 1,
                      std::int64_t seq = 1, const std::string& title = "Клуб") {
    GroupRosterSnapshot snapshot = rosterBy(inviter, oseq, seq);
    GroupRosterState state = GroupRoster::start(group, snapshot.json(), inviter, fpOf(inviter));
    // The key depends on the group, the owner's side of the state and the inviter, but not on oseq
    // or seq, so a later invitation from the same inviter lands on the same key.
    std::string key = GroupInviting::key(group, state, inviter);
    // The 3 is the epoch and the run of fives its secret. Both show up again in the seat that
    // joined() makes.
    GroupJSON item = GroupInviting::item(group, state, inviter, title, 3, hex64('5'), snapshot);
    // The state and the snapshot may be moved only here, after the key and the item have been
    // built from them.
    return Invitation{std::move(key), std::move(item), std::move(state), std::move(snapshot)};
}

// A vault whose "invites" holds the given members in order.
std::string vaultOf(const std::vector<const Invitation*>& invites, std::string_view extra = "") {
    GroupJSON::Fields fields;
    for (const Invitation* invite : invites) fields.push_back({invite->key, invite->item.copy()});
    std::string text = GroupJSON::object(std::move(fields)).text(GroupJSON::vaultForm);
    // The extra text is pasted in as it stands before "invites", so a caller that passes some has
    // to end it with a comma.
    return std::string("{") + std::string(extra) + "\"invites\":" + text + "}";
}

std::vector<std::string> keysOf(const std::vector<GroupVault::Invite>& invites) {
    std::vector<std::string> keys;
    for (const GroupVault::Invite& invite : invites) keys.push_back(invite.key);
    return keys;
}

TEST(GroupInviteState, ReadsOnlyWellFormedItems) {
    const Invitation good = invitation("bob");
    struct Case {
        const char* name;
        std::string key;
        std::string value;  // compact text of the member to set, "" to remove it
        bool reads;
    };
    // An item is read only if its fields are exact: the secret is 64 lower-case hex digits, and an
    // epoch written as 1.0 or as text fails although its value would be a whole number. The owner
    // entry must be a pair whose fingerprint matches the roster, and the inviter must be in that
    // roster. One wrong field makes the whole item unreadable.
    const Case cases[] = {
        {"as written", "title", "\"Клуб\"", true},
        {"secret in upper case", "secret", "\"" + std::string(64, 'A') + "\"", false},
        {"secret of 63", "secret", "\"" + std::string(63, 'a') + "\"", false},
        {"group of 31", "group", "\"" + vaultGroup.substr(1) + "\"", false},
        {"epoch 1.0", "epoch", "1.0", false},
        {"epoch as text", "epoch", "\"3\"", false},
        {"owner with another fingerprint", "owner", "[\"alice\",\"" + hex64('9') + "\"]", false},
        {"owner of three", "owner", "[\"alice\",\"" + fpOf("alice") + "\",1]", false},
        {"no inviter", "by", "", false},
        {"inviter not in the roster", "by", "\"zed\"", false},
        {"no roster", "roster", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is parsed as JSON, which is why the text values in the table carry their own
        // quotes.
        const GroupJSON item = c.value.empty() ? good.item.removing(c.key) : good.item.setting(c.key, json(c.value));
        EXPECT_EQ(GroupVault::inviteState(&item).has_value(), c.reads);
    }
    EXPECT_EQ(GroupVault::inviteState(&good.item), good.state);

    // An inviter listed as a plain member may not start the roster.
    GroupRosterSnapshot byMember = rosterBy("alice");
    // In alice's roster mia is a plain member, so the login is found but has no right to start a
    // roster.
    const GroupJSON plain = good.item.setting("by", GroupJSON::string("mia")).setting("roster", byMember.json());
    EXPECT_FALSE(GroupVault::inviteState(&plain).has_value());
    EXPECT_FALSE(GroupVault::inviteState(nullptr).has_value());
}

TEST(GroupInvites, ListsInKeyOrderAndSelectsByGroupOwnerAndInviter) {
    const Invitation dave = invitation("dave");
    const Invitation bob = invitation("bob");
    const Invitation other = invitation("bob", testing::otherGroup);
    // Upper-case hex makes the item unreadable, so it is left out of the list without an error and
    // without hiding its neighbours.
    GroupJSON broken = bob.item.setting("secret", GroupJSON::string(std::string(64, 'F')));
    const Invitation unreadable{"0-broken", std::move(broken), bob.state, bob.snapshot};
    const GroupJSON root = json(vaultOf({&dave, &other, &unreadable, &bob}));

    const std::vector<std::string> all = keysOf(GroupVault::invites(root));
    std::vector<std::string> expected = {dave.key, other.key, bob.key};
    std::sort(expected.begin(), expected.end());
    // The vault holds dave, other, the broken item and bob in that order, so a match with the
    // sorted keys shows that the list does not follow the stored order.
    EXPECT_EQ(all, expected);

    // The owner can be given as a login or as a fingerprint, and both select the same two
    // invitations. Bob's fingerprint finds none, since he is an inviter there and not the owner.
    const auto byLogin = keysOf(GroupVault::invites(root, vaultGroup, std::string("alice"), std::nullopt));
    const auto byFP = keysOf(GroupVault::invites(root, vaultGroup, fpOf("alice"), std::nullopt));
    EXPECT_EQ(byLogin, byFP);
    EXPECT_EQ(byLogin.size(), 2u);
    EXPECT_TRUE(GroupVault::invites(root, vaultGroup, fpOf("bob"), std::nullopt).empty());
    EXPECT_EQ(keysOf(GroupVault::invites(root, vaultGroup, std::nullopt, std::string("dave"))),
              std::vector<std::string>{dave.key});
}

TEST(GroupInvitations, RowsCarryFingerprintsTombsAndVouching) {
    const Invitation bob = invitation("bob");
    const Invitation carl = invitation("carl", testing::otherGroup);
    // The tomb names alice with another fingerprint than the one in carl's roster. That makes his
    // row foreign; the other group has no tomb, so bob's row is not.
    const std::string tombs = "\"tombs\":{\"" + testing::otherGroup + "\":{\"owner\":[\"alice\",\"" + hex64('9') +
                              "\"]}},";
    const GroupJSON root = json(vaultOf({&carl, &bob}, tombs));
    std::vector<std::string> asked;
    const auto rows = GroupVault::invitations(root, [&](const std::string& login) {
        asked.push_back(login);
        return login == "bob";
    });
    ASSERT_EQ(rows.size(), 2u);
    // The order of the rows follows the keys, so each row is picked by its group instead of by its
    // position.
    const ClassicGroupInvitation& first = rows[0].group == vaultGroup ? rows[0] : rows[1];
    const ClassicGroupInvitation& second = rows[0].group == vaultGroup ? rows[1] : rows[0];
    EXPECT_EQ(first, (ClassicGroupInvitation{bob.key, vaultGroup, "Клуб", "bob", "alice", fpOf("alice"), fpOf("bob"),
                                             false, true}));
    EXPECT_TRUE(second.foreign);
    EXPECT_FALSE(second.vouched);
    // The callback is asked about each inviter once, including the one it does not vouch for.
    EXPECT_EQ(asked.size(), 2u);
}

TEST(GroupTombs, ForeignAndAllowingRules) {
    const std::string owner = "alice";
    const std::string ownerFP = fpOf("alice");
    const std::string same = "\"owner\":[\"alice\",\"" + ownerFP + "\"]";
    struct Case {
        const char* name;
        std::string tomb;  // "" for none
        std::int64_t oseq, seq;
        std::optional<std::string> by;
        bool allows;
        bool foreign;
    };
    // A tomb blocks rosters that are not newer, comparing oseq first and seq second. Against 3/5,
    // both 3/5 and 2/9 are blocked, while 3/6 and 4/1 pass. Without a seq the tomb still lets 3/1
    // through. A login in "by" limits the block to that admin, so adam is stopped but beth and the
    // owner are not; a null "by" blocks as if it were absent. A tomb of another owner blocks
    // nothing and is reported as foreign, but an empty one is not.
    const Case cases[] = {
        {"no tomb", "", 1, 1, std::nullopt, true, false},
        {"empty tomb", "{}", 1, 1, std::nullopt, true, false},
        {"same version blocked", "{" + same + ",\"oseq\":3,\"seq\":5}", 3, 5, std::nullopt, false, false},
        {"higher seq allowed", "{" + same + ",\"oseq\":3,\"seq\":5}", 3, 6, std::nullopt, true, false},
        {"higher oseq allowed", "{" + same + ",\"oseq\":3,\"seq\":5}", 4, 1, std::nullopt, true, false},
        {"older oseq blocked", "{" + same + ",\"oseq\":3,\"seq\":5}", 2, 9, std::nullopt, false, false},
        {"no seq, 3/1 allowed", "{" + same + ",\"oseq\":3}", 3, 1, std::nullopt, true, false},
        {"no seq, 2/9 blocked", "{" + same + ",\"oseq\":3}", 2, 9, std::nullopt, false, false},
        {"admin tomb blocks that admin", "{" + same + ",\"oseq\":3,\"seq\":5,\"by\":\"adam\"}", 3, 5, "adam", false,
         false},
        {"admin tomb lets another admin", "{" + same + ",\"oseq\":3,\"seq\":5,\"by\":\"adam\"}", 3, 5, "beth", true,
         false},
        {"admin tomb lets the owner", "{" + same + ",\"oseq\":3,\"seq\":5,\"by\":\"adam\"}", 3, 5, std::nullopt, true,
         false},
        {"null by blocks", "{" + same + ",\"oseq\":3,\"seq\":5,\"by\":null}", 3, 5, "adam", false, false},
        {"numeric by allows", "{" + same + ",\"oseq\":3,\"seq\":5,\"by\":7}", 3, 5, std::nullopt, true, false},
        {"other fingerprint", "{\"owner\":[\"alice\",\"" + hex64('9') + "\"],\"oseq\":9,\"seq\":9}", 1, 1,
         std::nullopt, true, true},
        {"no owner", "{\"oseq\":9}", 1, 1, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GroupJSON> tomb = c.tomb.empty() ? std::nullopt : std::optional(json(c.tomb));
        // Null stands for a group without a tomb. The pointer refers to the optional above, which
        // lives until the end of this pass.
        const GroupJSON* at = tomb ? &*tomb : nullptr;
        const GroupRosterSnapshot snapshot{c.oseq, c.seq, {}};
        EXPECT_EQ(GroupVault::tombAllows(at, owner, ownerFP, snapshot, c.by), c.allows);
        EXPECT_EQ(GroupVault::tombForeign(at, owner, ownerFP), c.foreign);
    }
}

TEST(GroupJoined, MakesASeatAndDropsEveryInvitationOfTheGroup) {
    Invitation bob = invitation("bob");
    // Only offers under a proper epoch number and from a leader of the chosen roster survive.
    // Under "4", bob and alice are kept, while mia is a plain member and is dropped. The keys
    // "+5", "" and "3a" are no epoch numbers, and the value under "06" is one digit short.
    const std::string good = hex64('7');
    bob.item = std::move(bob.item).setting(
        "offers", json(R"({"4":{"bob":")" + good + R"(","mia":")" + hex64('8') + R"(","alice":")" + hex64('2') +
                       R"("},"+5":{"bob":")" + good +
                       R"("},"":{"bob":")" + good + R"("},"3a":{"bob":")" + good + R"("},"06":{"alice":")" +
                       std::string(63, '7') + R"("}})"));
    Invitation dave = invitation("dave");
    // dave is no leader of the chosen roster; alice leads both and dave's
    // invitation comes later in key order.
    dave.item = std::move(dave.item).setting(
        "offers", json(R"({"4":{"alice":")" + hex64('6') + R"(","dave":")" + hex64('9') + R"("}})"));
    // The expected offers rely on this order: dave's item comes later, so its value for alice
    // replaces the one in bob's item.
    ASSERT_LT(bob.key, dave.key);
    const Invitation other = invitation("bob", testing::otherGroup);
    // Another owner's invitation to the same group goes too.
    const GroupRosterSnapshot zaras{1, 1, {{"zara", {"owner", fpOf("zara")}}, {"mia", {"member", fpOf("mia")}}}};
    const GroupRosterState zaraState = GroupRoster::start(vaultGroup, zaras.json(), "zara", fpOf("zara"));
    const Invitation zara{GroupInviting::key(vaultGroup, zaraState, "zara"),
                          GroupInviting::item(vaultGroup, zaraState, "zara", "Чужой", 1, hex64('3'), zaras), zaraState,
                          zaras};
    const Bytes vault = bytesOf(vaultOf({&other, &zara, &bob, &dave}, "\"x\":1,"));
    // All four invitations must be readable beforehand, or their absence afterwards would not show
    // that joined() removed them.
    ASSERT_EQ(GroupVault::invites(GroupVault::read(vault)).size(), 4u);
    const GroupVault::Invite chosen{bob.key, bob.item.copy(), bob.state};

    const GroupJSON root = GroupVault::read(GroupVault::joined(vault, vaultGroup, chosen, "mia", 1000));
    // Bob's, dave's and zara's invitations go, because the user now has a seat in that group. The
    // invitation to the other group stays.
    EXPECT_EQ(keysOf(GroupVault::invites(root)), std::vector<std::string>{other.key});
    const GroupJSON* seat = GroupVault::seat(root, vaultGroup);
    ASSERT_NE(seat, nullptr);
    std::vector<std::string> keys;
    for (const GroupJSONField& field : *seat->objectFields()) keys.push_back(field.key);
    // The order of the fields is compared too, not just their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "epoch", "secrets", "since", "state", "by", "features",
                                              "offers", "offered", "owner", "charter", "roster", "gone", "role",
                                              "digests"}));
    EXPECT_EQ(seat->member("secrets").text(GroupJSON::vaultForm), R"({"3":")" + hex64('5') + "\"}");
    EXPECT_EQ(seat->member("since").text(GroupJSON::vaultForm), R"({"3":1000})");
    EXPECT_EQ(seat->member("offers").text(GroupJSON::vaultForm),
              R"({"4":{"bob":")" + good + R"(","alice":")" + hex64('6') + R"("}})");
    // The time passed to joined() is stamped on the current epoch in "since" and on each offered
    // epoch here.
    EXPECT_EQ(seat->member("offered").text(GroupJSON::vaultForm), R"({"4":1000})");
    // The role is that of mia, the login that joins, not that of the inviter.
    EXPECT_EQ((*seat)["role"]->text(GroupJSON::vaultForm), "\"member\"");
    EXPECT_EQ(GroupRosterState::fromJSON(*seat), bob.state);

    // Without offers or title: no "offers", no "offered", the title "Группа".
    const Invitation plain = invitation("bob");
    const GroupJSON untitled = plain.item.removing("title");
    const GroupVault::Invite bare{plain.key, untitled.copy(), plain.state};
    const GroupJSON joinedRoot = GroupVault::read(GroupVault::joined(bytesOf(vaultOf({&plain})), vaultGroup, bare, "mia", 5));
    const GroupJSON* bareSeat = GroupVault::seat(joinedRoot, vaultGroup);
    ASSERT_NE(bareSeat, nullptr);
    EXPECT_EQ((*bareSeat)["offers"], nullptr);
    EXPECT_EQ((*bareSeat)["offered"], nullptr);
    EXPECT_EQ((*bareSeat)["title"]->text(GroupJSON::vaultForm), "\"Группа\"");
}

TEST(GroupDroppedInvites, RemovesOnlyTheNamedInvitationsOfTheGroup) {
    const Invitation bob = invitation("bob");
    const Invitation dave = invitation("dave");
    const Invitation other = invitation("bob", testing::otherGroup);
    const std::string text = vaultOf({&bob, &other, &dave});
    // A set names the invitations to remove, and nullopt below removes every invitation of the
    // group. Invitations to other groups stay in both cases.
    const Bytes declined = GroupVault::droppedInvites(bytesOf(text), vaultGroup, std::set<std::string>{bob.key});
    // Which of the two keys sorts first is not known here, so min and max put them in list order.
    EXPECT_EQ(keysOf(GroupVault::invites(GroupVault::read(declined))),
              (std::vector<std::string>{std::min(other.key, dave.key), std::max(other.key, dave.key)}));
    const Bytes all = GroupVault::droppedInvites(bytesOf(text), vaultGroup, std::nullopt);
    EXPECT_EQ(keysOf(GroupVault::invites(GroupVault::read(all))), std::vector<std::string>{other.key});

    const std::string spaced = "{ \"invites\" : { \"k\" : 5 , \"" + bob.key + "\" : " +
                               bob.item.text(GroupJSON::payloadForm) + " } }";
    // When nothing is dropped the original bytes come back, odd spacing and the stray number under
    // "k" included. Writing the vault out again would change them.
    EXPECT_EQ(textOf(GroupVault::droppedInvites(bytesOf(spaced), vaultGroup, std::set<std::string>{"nothing"})), spaced);
    EXPECT_EQ(textOf(GroupVault::droppedInvites(bytesOf("{ }"), vaultGroup, std::nullopt)), "{ }");
}

// Intake.

struct Intake {
    Bytes vault;
    GroupInviteVerdict verdict;
};

// Runs one admission into vaultGroup. A sender other than alice is flagged as not being the owner,
// and the trusted set answers the callback, so an empty set means that nobody is trusted.
Intake admit(const std::string& vault, const Invitation& invite, const std::string& sender,
             const std::set<std::string>& trusted) {
    auto [bytes, verdict] = GroupInviting::invited(bytesOf(vault), vaultGroup, invite.key, invite.item, invite.state,
                                                   invite.snapshot, sender, sender != "alice",
                                                   [&](const std::string& login) { return trusted.contains(login); });
    return Intake{std::move(bytes), std::move(verdict)};
}

// Six invitations, each to its own group, from the given inviters.
std::vector<Invitation> six(const std::vector<std::string>& inviters) {
    std::vector<Invitation> out;
    for (std::size_t i = 0; i < inviters.size(); ++i) {
        std::string group = vaultGroup;
        // Replacing the first character with a to f gives each invitation its own group and keeps
        // the id valid hex. A seventh inviter would yield g, which is not.
        group[0] = static_cast<char>('a' + i);
        out.push_back(invitation(inviters[i], group, 1, 1, "Группа " + std::to_string(i)));
    }
    return out;
}

// The pointers refer to elements of the argument, so that vector must stay alive and unchanged
// while they are in use.
std::vector<const Invitation*> pointers(const std::vector<Invitation>& invites) {
    std::vector<const Invitation*> out;
    for (const Invitation& invite : invites) out.push_back(&invite);
    return out;
}

TEST(GroupInviting, AFullBoxGivesWayOnlyToTrustedSenders) {
    const std::vector<Invitation> kept = six({"inva", "invb", "invc", "invd", "inve", "invf"});
    const std::string vault = vaultOf(pointers(kept));
    const Invitation seventh = invitation("trusty");
    std::string lowest = kept[0].key;
    std::string lowestTitle;
    std::string lowestBy;
    for (const Invitation& invite : kept) {
        // The comparison includes equality so that the first invitation matches itself and fills
        // in the title and the inviter, even if no lower key follows.
        if (invite.key <= lowest) {
            lowest = invite.key;
            lowestTitle = *invite.item["title"]->stringValue();
            lowestBy = *invite.item["by"]->stringValue();
        }
    }
    const Intake trusted = admit(vault, seventh, "trusty", {"trusty"});
    // Each inviter here holds one invitation, so the lowest key decides which one goes. The
    // verdict carries its inviter and title for the notice to the user.
    EXPECT_EQ(trusted.verdict, GroupInviteVerdict::kept(GroupInviteGone{lowestBy, lowestTitle}));
    const GroupJSON root = GroupVault::read(trusted.vault);
    EXPECT_EQ(root.member("invites")[lowest], nullptr);
    EXPECT_NE(root.member("invites")[seventh.key], nullptr);
    // A new invitation is appended at the end of the stored object, although the list is read in
    // key order.
    EXPECT_EQ(root.fields("invites").back().key, seventh.key);

    const Intake untrusted = admit(vault, seventh, "trusty", {});
    EXPECT_EQ(untrusted.verdict, GroupInviteVerdict::of(Kind::crowded));
    EXPECT_EQ(textOf(untrusted.vault), vault);

    std::set<std::string> everyone = {"trusty", "inva", "invb", "invc", "invd", "inve", "invf"};
    // Invitations from trusted inviters are not pushed out, so with everyone trusted even a
    // trusted sender finds no room.
    EXPECT_EQ(admit(vault, seventh, "trusty", everyone).verdict, GroupInviteVerdict::of(Kind::crowded));
}

TEST(GroupInviting, TheBusiestUntrustedInviterGivesWayFirst) {
    // invx holds two of the six and the others one each, so invx loses one even if somebody else
    // has a lower key. Of its two, the lower key goes.
    const std::vector<Invitation> kept = six({"inva", "invx", "invb", "invx", "invc", "invd"});
    const std::string lower = std::min(kept[1].key, kept[3].key);
    const Intake out = admit(vaultOf(pointers(kept)), invitation("trusty"), "trusty", {"trusty"});
    ASSERT_EQ(out.verdict.kind, Kind::kept);
    ASSERT_TRUE(out.verdict.evicted.has_value());
    EXPECT_EQ(out.verdict.evicted->by, "invx");
    EXPECT_EQ(GroupVault::read(out.vault).member("invites")[lower], nullptr);
}

// The limit for one sender is separate from the box limit: only two of the six places are taken
// and the sender is trusted, yet the third is refused. The verdict is crowdedBy, which has its own
// text, and no older invitation is given up for it.
TEST(GroupInviting, ASenderHoldsTwoInvitationsAtMost) {
    std::vector<Invitation> kept = six({"invx", "invx"});
    const Invitation third = invitation("invx");
    const Intake out = admit(vaultOf(pointers(kept)), third, "invx", {"invx"});
    EXPECT_EQ(out.verdict, GroupInviteVerdict::of(Kind::crowdedBy));
    EXPECT_EQ(textOf(out.vault), vaultOf(pointers(kept)));
}

TEST(GroupInviting, TheSameKeyIsReplacedOnlyByANewerRoster) {
    Invitation first = invitation("bob", vaultGroup, 2, 4);
    // The offer is set only on the stored item, so finding it after a replacement shows that it
    // was carried over.
    first.item = std::move(first.item).setting("offers", json(R"({"5":{"bob":"s"}})"));
    const Invitation other = invitation("dave");
    const std::string vault = vaultOf({&first, &other});
    struct Case {
        const char* name;
        std::int64_t oseq, seq;
        bool kept;
    };
    // The stored roster is 2/4. The same numbers and 1/9 are refused, since oseq counts before
    // seq; 2/5 and 3/1 are newer and replace it.
    for (const Case c : {Case{"equal", 2, 4, false}, Case{"older", 1, 9, false}, Case{"higher seq", 2, 5, true},
                         Case{"higher oseq", 3, 1, true}}) {
        SCOPED_TRACE(c.name);
        const Invitation again = invitation("bob", vaultGroup, c.oseq, c.seq);
        ASSERT_EQ(again.key, first.key);
        const Intake out = admit(vault, again, "bob", {});
        if (!c.kept) {
            EXPECT_EQ(out.verdict, GroupInviteVerdict::of(Kind::refused));
            EXPECT_EQ(textOf(out.vault), vault);
            continue;
        }
        EXPECT_EQ(out.verdict, GroupInviteVerdict::kept(std::nullopt));
        const GroupJSON root = GroupVault::read(out.vault);
        ASSERT_EQ(root.fields("invites").size(), 2u);
        // The replacement keeps the place of the old item instead of moving to the end, and
        // nothing is evicted for it.
        EXPECT_EQ(root.fields("invites")[0].key, first.key);
        const GroupJSON& item = root.fields("invites")[0].value;
        EXPECT_EQ(item.member("offers").text(GroupJSON::vaultForm), R"({"5":{"bob":"s"}})");
        EXPECT_EQ(GroupVault::inviteState(&item)->roster.seq, c.seq);
    }
}

TEST(GroupInviting, AnUnreadableItemUnderTheKeyIsReplacedInPlace) {
    Invitation broken = invitation("bob");
    broken.item = std::move(broken.item).setting("secret", GroupJSON::string(std::string(64, 'A')));
    const Invitation other = invitation("dave");
    // The stored roster has the same numbers, 1/1, which would refuse the newcomer if the old item
    // could be read. As it cannot, there is nothing to compare and the new item takes its place.
    const Intake out = admit(vaultOf({&broken, &other}), invitation("bob"), "bob", {});
    EXPECT_EQ(out.verdict, GroupInviteVerdict::kept(std::nullopt));
    const GroupJSON root = GroupVault::read(out.vault);
    EXPECT_EQ(root.fields("invites")[0].key, broken.key);
    EXPECT_TRUE(GroupVault::inviteState(&root.fields("invites")[0].value).has_value());
}

TEST(GroupInviting, ASeatOrABlockingTombRefuses) {
    const Invitation bob = invitation("bob");
    // An empty object is enough to count as a seat; its content is not needed for the refusal.
    const std::string seat = "\"groups\":{\"" + vaultGroup + "\":{}},";
    const std::string withSeat = vaultOf({}, seat);
    EXPECT_EQ(admit(withSeat, bob, "bob", {}).verdict, GroupInviteVerdict::of(Kind::refused));
    const std::string tomb = "\"tombs\":{\"" + vaultGroup + "\":{\"owner\":[\"alice\",\"" + fpOf("alice") +
                             "\"],\"oseq\":1,\"seq\":1,\"by\":\"bob\"}},";
    EXPECT_EQ(admit(vaultOf({}, tomb), bob, "bob", {}).verdict, GroupInviteVerdict::of(Kind::refused));
    // The tomb names bob in "by", so the same roster numbers from dave are let in.
    EXPECT_EQ(admit(vaultOf({}, tomb), invitation("dave"), "dave", {}).verdict.kind, Kind::kept);
}

TEST(GroupInviting, SeatsOverAllRostersAreLimited) {
    // One kept item whose roster lists 115 members.
    GroupJSON::Fields members;
    // The members are empty arrays and the item has no secret, so it could not be read as an
    // invitation. Its members still count towards the seats.
    for (int i = 0; i < 115; ++i) members.push_back({"m" + std::to_string(1000 + i), GroupJSON::array()});
    GroupJSON::Fields roster;
    roster.push_back({"members", GroupJSON::object(std::move(members))});
    GroupJSON::Fields item;
    item.push_back({"by", GroupJSON::string("zed")});
    item.push_back({"roster", GroupJSON::object(std::move(roster))});
    GroupJSON::Fields invites;
    invites.push_back({"crowd", GroupJSON::object(std::move(item))});
    const std::string vault = "{\"invites\":" + GroupJSON::object(std::move(invites)).text(GroupJSON::vaultForm) + "}";

    // The limit is 120 seats over all rosters: 115 and 5 just fit, while 115 and 6 make 121 and
    // are refused.
    for (const std::size_t extra : {5u, 6u}) {
        SCOPED_TRACE(extra);
        Invitation bob = invitation("bob");
        // Only the snapshot grows, starting from alice, mia and bob; the item stays as it was. The
        // seats of the newcomer are thus counted from the snapshot argument.
        while (bob.snapshot.members.size() < extra) {
            bob.snapshot.members["p" + std::to_string(bob.snapshot.members.size())] = {"member", hex64('1')};
        }
        const Intake out = admit(vault, bob, "bob", {});
        EXPECT_EQ(out.verdict.kind, extra == 5 ? Kind::kept : Kind::crowded);
    }
}

TEST(GroupInviting, TheSealedVaultSizeIsLimitedInclusively) {
    const Invitation bob = invitation("bob");
    GroupJSON::Fields one;
    one.push_back({bob.key, bob.item.copy()});
    // The item is measured inside an object together with its key, since the key takes up vault
    // bytes as well.
    const std::int64_t itemBytes = GroupInviting::size(GroupJSON::object(std::move(one)));
    const std::string head = "{\"pad\":\"";
    const std::string tail = "\",\"invites\":{}}";
    // The padding makes the text, the new item and the sealing overhead add up to exactly
    // vaultLimit. That size is still accepted, and one more byte is refused.
    const std::int64_t fill = GroupVault::vaultLimit - GroupVault::sealOverhead - itemBytes -
                              static_cast<std::int64_t>(head.size() + tail.size());
    for (const std::int64_t over : {0, 1}) {
        SCOPED_TRACE(over);
        const std::string vault = head + std::string(static_cast<std::size_t>(fill + over), 'x') + tail;
        const Intake out = admit(vault, bob, "bob", {});
        EXPECT_EQ(out.verdict.kind, over == 0 ? Kind::kept : Kind::crowded);
        EXPECT_EQ(GroupInviting::fits(GroupVault::read(bytesOf(vault)), 0, itemBytes).has_value(), over == 1);
    }
}

TEST(GroupInviting, AnEvictionIsNotAppliedWhenTheLimitsRefuse) {
    std::vector<Invitation> kept = six({"inva", "invb", "invc", "invd", "inve", "invf"});
    Invitation big = invitation("trusty");
    // Six kept rosters of three members hold 18 seats. After an eviction 15 remain, and with 106
    // they make 121, one too many, so even giving up an invitation does not help.
    for (int i = 0; big.snapshot.members.size() < 106; ++i) {
        big.snapshot.members["q" + std::to_string(100 + i)] = {"member", hex64('1')};
    }
    const std::string vault = vaultOf(pointers(kept));
    const Intake out = admit(vault, big, "trusty", {"trusty"});
    EXPECT_EQ(out.verdict, GroupInviteVerdict::of(Kind::crowded));
    // The eviction was only considered, so the bytes must still hold all six invitations.
    EXPECT_EQ(textOf(out.vault), vault);
}

TEST(GroupInviting, MakeRoomAndFitsNameTheirReasons) {
    const GroupJSON list = json(R"({"a":{"by":"x"},"b":{"by":"x"},"c":5})");
    // x already has two entries, so the reason is "by" even though the callback trusts everyone.
    // For y three entries leave room, and the empty Room means there is no reason and nothing to
    // evict.
    EXPECT_EQ(GroupInviting::makeRoom(*list.objectFields(), "x", [](const std::string&) { return true; }),
              (GroupInviting::Room{"by", std::nullopt}));
    EXPECT_EQ(GroupInviting::makeRoom(*list.objectFields(), "y", [](const std::string&) { return false; }),
              GroupInviting::Room{});
    const GroupJSON seven = json(R"({"invites":{"1":{},"2":{},"3":{},"4":{},"5":{},"6":{},"7":{},"8":1}})");
    // The three results are the names of the limits passed: too many invitations, nothing at all
    // for exactly 120 seats, and too many seats for 121. An entry that is not an object, such as
    // "8", adds no seats.
    EXPECT_EQ(GroupInviting::fits(seven, 0, 0), "invites");
    EXPECT_EQ(GroupInviting::fits(json(R"({"invites":{"1":{},"8":1}})"), 120, 0), std::nullopt);
    EXPECT_EQ(GroupInviting::fits(json(R"({"invites":{"1":{}}})"), 121, 0), "invite_seats");
}

}  // namespace
}  // namespace qel
