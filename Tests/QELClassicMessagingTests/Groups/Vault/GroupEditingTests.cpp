/*
 * Checks how an edit of a signed group roster is judged, numbered and recorded. An edit by a login
 * and fingerprint goes through GroupEditing::edit, which either throws a GroupRosterRefusal or
 * returns the new snapshot, the new state and a record of what was changed. That record is then
 * stored in the seat by issued and folded together with an earlier one by merged. The cases start
 * from the same small roster, so their expected numbers and texts depend on its members and on its
 * starting numbers 2 and 4.
 */
#include "QELClassicMessaging/Groups/Vault/GroupEditing.h"

#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "VaultSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel {
namespace {

using testing::hex64;
using testing::json;
using testing::vaultGroup;
using Code = GroupRosterRefusal::Code;
using Additions = GroupEditing::Additions;
using Roles = GroupEditing::Roles;

// The defaults describe an owner's edit that changes nothing. The cases fill this by position, so
// the order of the fields matters: adding or moving one shifts the meaning of each row below.
struct Edit {
    std::string by = "alice";
    // One character that hex64 turns into the editor's fingerprint. A row can pair a known login
    // with a foreign fingerprint by changing it.
    char fp = 'a';
    Additions add;
    std::vector<std::string> drop;
    Roles role;
};

GroupEdited run(const GroupRosterState& kept, const Edit& e) {
    return GroupEditing::edit(kept, vaultGroup, e.by, hex64(e.fp), e.add, e.drop, e.role);
}

// Returns the code of the refusal, or nullopt when the edit goes through. Only GroupRosterRefusal
// is caught, so another exception escapes and fails the test instead of passing for a refusal.
std::optional<Code> refusalOf(const GroupRosterState& kept, const Edit& e) {
    try {
        run(kept, e);
    } catch (const GroupRosterRefusal& refusal) {
        return refusal.code();
    }
    return std::nullopt;
}

// The common starting point is charter number 2 and sequence number 4, with alice as owner, bob as
// admin and carol as plain member. Each call builds a new state, so a test can alter its copy
// freely.
GroupRosterState kept() { return testing::startedState(testing::threeMembers(2, 4)); }

TEST(GroupEditingRefusals, EachRefusalFromItsOwnCase) {
    // This roster was started by the admin bob, so its charter has no confirmation from the owner.
    // Even an empty edit by alice is refused on it.
    const GroupRosterState byAdmin = testing::startedState(testing::threeMembers(2, 4), "bob");
    GroupRosterState floored = kept();
    floored.charter.floor = 5;
    // A departure counts only under the charter it was noted for. With the charter at 2, bob noted
    // as gone at 2 is refused, while a note at 1 belongs to an older charter and no longer stops
    // him.
    GroupRosterState goneNow = kept();
    goneNow.gone["bob"] = 2;
    GroupRosterState goneBefore = kept();
    goneBefore.gone["bob"] = 1;
    // An admin can only raise seq, so a full seq stops him. The owner can still move on to the
    // next oseq, and is stopped only once that is full too. The charter's oseq is raised along
    // with the roster's so that the two agree.
    GroupRosterState seqFull = kept();
    seqFull.roster.seq = GroupRoster::numberMax;
    GroupRosterState bothFull = seqFull;
    bothFull.roster.oseq = GroupRoster::numberMax;
    bothFull.charter.oseq = GroupRoster::numberMax;
    GroupRosterState crowded = kept();
    // The loop runs on the member count, not on i, which only makes the names unique. Three
    // members are there already, so m100 to m196 are added and dan becomes the 101st.
    for (int i = 0; crowded.roster.members.size() < 100; ++i) {
        crowded.roster.members["m" + std::to_string(100 + i)] = {"member", hex64('e')};
    }
    const Additions dan = {{"dan", {"member", hex64('d')}}};

    struct Case {
        const char* name;
        // Points at the local states above, so they have to be declared before the table and
        // outlive it.
        const GroupRosterState* state;
        Edit edit;
        std::optional<Code> expected;
    };
    const GroupRosterState base = kept();
    // Some rows also fix which check wins. Bob re-roling alice gets the owner code and not the
    // rights code, so the owner is protected before the admin's rights are weighed. A role for
    // carol in the edit that drops her counts as a role for a non-member. Bob with fingerprint f
    // is no author, because login and fingerprint must both match.
    const Case cases[] = {
        {"owner under an admin's charter", &byAdmin, Edit{}, Code::charter},
        {"leader with another fingerprint", &base, Edit{"bob", 'f', dan, {}, {}}, Code::author},
        {"plain member", &base, Edit{"carol", 'c', dan, {}, {}}, Code::author},
        {"admin gone under this charter", &goneNow, Edit{"bob", 'b', dan, {}, {}}, Code::gone},
        {"admin gone under an older charter", &goneBefore, Edit{"bob", 'b', dan, {}, {}}, std::nullopt},
        {"admin while a floor is open", &floored, Edit{"bob", 'b', dan, {}, {}}, Code::rights},
        {"owner while a floor is open", &floored, Edit{"alice", 'a', dan, {}, {}}, std::nullopt},
        {"dropping the owner", &base, Edit{"alice", 'a', {}, {"alice"}, {}}, Code::owner},
        {"re-adding the owner", &base, Edit{"alice", 'a', {{"alice", {"admin", hex64('a')}}}, {}, {}}, Code::owner},
        {"re-roling the owner", &base, Edit{"bob", 'b', {}, {}, {{"alice", "member"}}}, Code::owner},
        {"adding an owner", &base, Edit{"alice", 'a', {{"dan", {"owner", hex64('d')}}}, {}, {}}, Code::format},
        {"role for a non-member", &base, Edit{"alice", 'a', {}, {}, {{"dan", "admin"}}}, Code::format},
        {"role for a dropped member", &base, Edit{"alice", 'a', {}, {"carol"}, {{"carol", "admin"}}}, Code::format},
        {"role of another name", &base, Edit{"alice", 'a', {}, {}, {{"carol", "boss"}}}, Code::format},
        {"admin adds an admin", &base, Edit{"bob", 'b', {{"dan", {"admin", hex64('d')}}}, {}, {}}, Code::rights},
        {"admin drops himself", &base, Edit{"bob", 'b', {}, {"bob"}, {}}, Code::rights},
        {"admin promotes", &base, Edit{"bob", 'b', {}, {}, {{"carol", "admin"}}}, Code::rights},
        {"a 101st member", &crowded, Edit{"alice", 'a', dan, {}, {}}, Code::limit},
        {"admin with seq used up", &seqFull, Edit{"bob", 'b', dan, {}, {}}, Code::limit},
        {"owner with seq used up", &seqFull, Edit{"alice", 'a', dan, {}, {}}, std::nullopt},
        {"owner with both used up", &bothFull, Edit{"alice", 'a', dan, {}, {}}, Code::limit},
        {"bad login", &base, Edit{"alice", 'a', {{"Dan", {"member", hex64('d')}}}, {}, {}}, Code::format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(*c.state, c.edit), c.expected);
    }
}

TEST(GroupEditingNumbers, AdminsKeepTheCharterOwnersStartANewOne) {
    struct Case {
        const char* name;
        Edit edit;
        std::int64_t oseq, seq;
    };
    // Starting from 2/4, an admin's change gives 2/5, and so does an owner's empty edit. When the
    // owner promotes, demotes, drops or rekeys an admin, a new charter begins and seq restarts,
    // giving 3/1.
    const Case cases[] = {
        {"admin adds a member", Edit{"bob", 'b', {{"dan", {"member", hex64('d')}}}, {}, {}}, 2, 5},
        {"admin replaces a member's key", Edit{"bob", 'b', {{"carol", {"member", hex64('9')}}}, {}, {}}, 2, 5},
        {"owner promotes", Edit{"alice", 'a', {}, {}, {{"carol", "admin"}}}, 3, 1},
        {"owner demotes", Edit{"alice", 'a', {}, {}, {{"bob", "member"}}}, 3, 1},
        {"owner drops an admin", Edit{"alice", 'a', {}, {"bob"}, {}}, 3, 1},
        {"owner replaces an admin's key", Edit{"alice", 'a', {{"bob", {"admin", hex64('9')}}}, {}, {}}, 3, 1},
        {"nothing at all", Edit{"alice", 'a', {}, {}, {}}, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupEdited out = run(kept(), c.edit);
        EXPECT_EQ(out.snapshot.oseq, c.oseq);
        EXPECT_EQ(out.snapshot.seq, c.seq);
        EXPECT_EQ(out.state.roster.oseq, c.oseq);
        EXPECT_EQ(out.state.roster.seq, c.seq);
        EXPECT_EQ(out.state.roster.by, c.edit.by);
        EXPECT_EQ(out.state.own, GroupRosterOwn::reference(c.oseq, c.seq, out.state.roster.digest));
        // The digest is computed again from the returned snapshot, the group and the editor. This
        // catches a state and a snapshot that have drifted apart, which the number checks alone
        // would miss.
        EXPECT_EQ(out.state.roster.digest, GroupRoster::digest(vaultGroup, out.snapshot, c.edit.by));
    }
    // Within one edit a drop beats an add: dan is named in both and ends up outside the roster.
    const GroupEdited added = run(kept(), Edit{"alice", 'a', {{"dan", {"member", hex64('d')}}}, {"dan"}, {}});
    EXPECT_FALSE(added.snapshot.members.contains("dan"));
}

TEST(GroupEditingRecord, RecordsAddsDropsRolesAndBase) {
    // "base" notes what each touched login had before the edit, with null for a login that was not
    // a member. Dropping zed, who is not in the roster, is no error, and naming him twice leaves
    // one entry.
    const GroupEdited out = run(kept(), Edit{"bob", 'b', {{"dan", {"member", hex64('d')}}}, {"zed", "zed"}, {}});
    EXPECT_EQ(out.mine.text(GroupJSON::vaultForm),
              R"({"add":{"dan":["member",")" + hex64('d') + R"("]},"drop":["zed"],"role":{},"base":{"dan":null,"zed":null}})");
    // Two role edits for one login both stay in the record, in their order, but carol has a single
    // base entry, taken from before either of them.
    const GroupEdited roles = run(kept(), Edit{"alice", 'a', {}, {}, {{"carol", "admin"}, {"carol", "member"}}});
    EXPECT_EQ(roles.mine.text(GroupJSON::vaultForm),
              R"({"add":{},"drop":[],"role":{"carol":"admin","carol":"member"},"base":{"carol":["member",")" +
                  hex64('c') + R"("]}})");
    const GroupEdited none = run(kept(), Edit{});
    EXPECT_EQ(none.mine.text(GroupJSON::vaultForm), R"({"add":{},"drop":[],"role":{},"base":{}})");
}

TEST(GroupEditingIssued, StoresTheStateAndMergesTheRecord) {
    const GroupJSON seat = testing::signedSeat(kept());
    const GroupEdited none = run(kept(), Edit{});
    const GroupJSON bare = GroupEditing::issued(seat, none, "alice");
    // An edit that changed nothing leaves no "mine" field at all, rather than one with four empty
    // sections.
    EXPECT_EQ(bare["mine"], nullptr);
    EXPECT_EQ(GroupRosterState::fromJSON(bare), none.state);
    EXPECT_EQ(bare["role"]->text(GroupJSON::vaultForm), "\"owner\"");

    // The record is copied into the seat, because the original is compared with the result
    // afterwards.
    const GroupJSON earlier = json(R"({"add":{"dan":["member","x"]},"drop":[],"role":{},"base":{"dan":null}})");
    const GroupJSON withMine = seat.setting("mine", earlier.copy());
    // An empty edit must not wipe a record that is already there. This local hides the kept()
    // helper for the rest of the test.
    const GroupJSON kept = GroupEditing::issued(withMine, none, "alice");
    EXPECT_EQ(*kept["mine"], earlier);
}

TEST(GroupEditingMerged, LaterEditsFoldIntoTheRecord) {
    struct Case {
        const char* name;
        std::string earlier;  // "" for none
        std::string next;
        std::string expected;  // "-" for none
    };
    // The base always stays the earliest one, so the merged record still describes the distance
    // from the first roster. After "drop then add", x is in "add" but its base remains the old key
    // f, not null. A role given to a freshly added login is folded into the add entry, turning
    // member g into admin g. An earlier record with sections of the wrong type counts as empty.
    const Case cases[] = {
        {"first record", "", R"({"add":{},"drop":["x"],"role":{},"base":{"x":["member","f"]}})",
         R"({"add":{},"drop":["x"],"role":{},"base":{"x":["member","f"]}})"},
        {"drop then add", R"({"add":{},"drop":["x"],"role":{},"base":{"x":["member","f"]}})",
         R"({"add":{"x":["member","g"]},"drop":[],"role":{},"base":{"x":null}})",
         R"({"add":{"x":["member","g"]},"drop":[],"role":{},"base":{"x":["member","f"]}})"},
        {"add then role", R"({"add":{"x":["member","g"]},"drop":[],"role":{},"base":{"x":null}})",
         R"({"add":{},"drop":[],"role":{"x":"admin"},"base":{"x":["member","g"]}})",
         R"({"add":{"x":["admin","g"]},"drop":[],"role":{},"base":{"x":null}})"},
        {"add then drop", R"({"add":{"x":["member","g"]},"drop":[],"role":{"y":"admin"},"base":{"x":null,"y":null}})",
         R"({"add":{},"drop":["x"],"role":{},"base":{"x":["member","g"]}})",
         R"({"add":{},"drop":["x"],"role":{"y":"admin"},"base":{"x":null,"y":null}})"},
        {"role replaced", R"({"add":{},"drop":[],"role":{"y":"admin"},"base":{"y":["member","h"]}})",
         R"({"add":{},"drop":[],"role":{"y":"member"},"base":{"y":["admin","h"]}})",
         R"({"add":{},"drop":[],"role":{"y":"member"},"base":{"y":["member","h"]}})"},
        {"empty", "", R"({"add":{},"drop":[],"role":{},"base":{}})", "-"},
        {"malformed earlier", R"({"add":[1],"drop":"x","role":5})",
         R"({"add":{},"drop":["z"],"role":{},"base":{"z":null}})",
         R"({"add":{},"drop":["z"],"role":{},"base":{"z":null}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GroupJSON> earlier = c.earlier.empty() ? std::nullopt : std::optional(json(c.earlier));
        // merged takes a pointer, and null means there is no earlier record. The result is nullopt
        // when nothing is left to record.
        const std::optional<GroupJSON> out = GroupEditing::merged(earlier ? &*earlier : nullptr, json(c.next));
        EXPECT_EQ(out ? out->text(GroupJSON::vaultForm) : "-", c.expected);
    }
}

// The flag tells whether the refused edit was about roles. For the author and rights codes it
// switches the text to the one about who may appoint, and a charter refusal has its own wording
// with either flag. The remaining rows expect the same text as the general roster wording.
TEST(GroupEditingWords, RoleEditsExplainAppointing) {
    struct Case {
        Code code;
        bool role;
        std::string_view text;
    };
    const Case cases[] = {
        {Code::author, false, ClassicGroupCopy::roster(Code::author)},
        {Code::author, true, ClassicGroupLeadCopy::rolesOwner},
        {Code::rights, false, "Администратор меняет только рядовых участников; администраторов назначает владелец"},
        {Code::rights, true, ClassicGroupLeadCopy::rolesOwner},
        {Code::charter, false, "Устав группы ещё не подтверждён владельцем — состав пока менять нельзя"},
        {Code::charter, true, ClassicGroupLeadCopy::unconfirmed},
        {Code::limit, true, "В группе не больше 100 мест"},
        {Code::format, true, "Состав группы повреждён"},
        {Code::owner, false, "Владельца группы изменить нельзя"},
        {Code::gone, true, "Состав подписал администратор, который вышел из группы"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(GroupEditing::words(GroupRosterRefusal(c.code), c.role), c.text);
    }
}

}  // namespace
}  // namespace qel
