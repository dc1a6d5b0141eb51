/*
 * Checks the payloads of group letters, the first roster and seat of a new group, and the answers
 * leaders give to members who report their roster position. Payloads and seats are compared as
 * whole strings, because member order and spacing are part of what is checked. A snapshot made for
 * a new group feeds the seat, whose roster digest must agree with the one computed separately from
 * the same snapshot. The answering cases set a stored state against a member's question and look
 * at whether a roster letter comes back, and with which label.
 */
#include "QELClassicMessaging/Groups/Vault/GroupLetters.h"

#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "VaultSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using testing::hex64;
using testing::json;
using testing::vaultGroup;

// The payload form puts a space after each colon and comma, while the vault form used for seats
// has none. Expected texts for the two can't be swapped.
std::string payload(const GroupJSON& value) { return value.text(GroupJSON::payloadForm); }

const GroupRosterSnapshot two{1, 2, {{"alice", {"owner", hex64('a')}}, {"bob", {"member", hex64('b')}}}};
// Must be changed together with the snapshot above it: it is that roster written out by hand in
// payload form, and several letters embed it.
const std::string twoText = R"({"oseq": 1, "seq": 2, "members": {"alice": ["owner", ")" + hex64('a') +
                            R"("], "bob": ["member", ")" + hex64('b') + R"("]}})";

TEST(GroupLetters, PayloadsKeepTheirMemberOrder) {
    // The stored roster has members, yet the key letter shows just oseq, seq and digest. Its
    // numbers 3 and 4 differ from the snapshot's 1 and 2, so a mix-up of the two would show.
    GroupRosterStored stored{3, 4, two.members, "alice", hex64('d')};
    struct Case {
        const char* name;
        GroupJSON built;
        std::string text;
    };
    // Optional parts are left out of a roster letter instead of being written empty, and the
    // "left" names keep the order given, zed before amy. A reaction drops code points that are not
    // valid characters: 0xD800 is a surrogate and 0x110000 lies past the end of Unicode, so four
    // inputs give two strings. Withdrawing a reaction still sends "e", as an empty list.
    Case cases[] = {
        {"invitation", GroupLetters::invitation(vaultGroup, 7, hex64('7'), "Клуб", two),
         R"({"k": "group-invite", "group": ")" + vaultGroup + R"(", "epoch": 7, "secret": ")" + hex64('7') +
             R"(", "title": "Клуб", "features": ["group-roster-1"], "roster": )" + twoText + "}"},
        {"key", GroupLetters::key(vaultGroup, 8, hex64('8'), stored),
         R"({"k": "group-key", "group": ")" + vaultGroup + R"(", "epoch": 8, "secret": ")" + hex64('8') +
             R"(", "roster": {"oseq": 3, "seq": 4, "digest": ")" + hex64('d') + R"("}})"},
        {"roster", GroupLetters::roster(two, {}, std::nullopt),
         R"({"k": "meta", "again": true, "roster": )" + twoText + "}"},
        {"roster with left and answer", GroupLetters::roster(two, {"zed", "amy"}, std::string(32, 'f')),
         R"({"k": "meta", "again": true, "roster": )" + twoText + R"(, "left": ["zed", "amy"], "answer": ")" +
             std::string(32, 'f') + "\"}"},
        {"title", GroupLetters::title("Новое"), R"({"k": "meta", "title": "Новое"})"},
        {"file", GroupLetters::file("фото.jpg", 1234, hex64('1'), hex64('2'), "image", "blob-1"),
         R"({"k": "file", "name": "фото.jpg", "size": 1234, "sha256": ")" + hex64('1') + R"(", "key": ")" +
             hex64('2') + R"(", "kind": "image", "blob": "blob-1"})"},
        {"reaction", GroupLetters::reaction("rec", "bob", {0x1F44D, 0xD800, 0x110000, 0x41}),
         R"({"k": "meta", "again": true, "react": {"re": "rec", "a": "bob", "e": ["👍", "A"]}, "q": 1})"},
        {"withdrawn reaction", GroupLetters::reaction("rec", "bob", {}),
         R"({"k": "meta", "again": true, "react": {"re": "rec", "a": "bob", "e": []}, "q": 1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(payload(c.built), c.text);
    }
}

// An existing member keeps its position when its value changes, and a missing one is added at the
// end. A value that is not an object is treated as empty, so a title is set in any case.
TEST(GroupLetters, TitledReplacesInPlaceAndAppendsRenamed) {
    EXPECT_EQ(GroupLetters::titled(json(R"({"title":"a","x":1})"), "b").text(GroupJSON::vaultForm),
              R"({"title":"b","x":1,"renamed":true})");
    EXPECT_EQ(GroupLetters::titled(json(R"({"renamed":false,"title":"a"})"), "b").text(GroupJSON::vaultForm),
              R"({"renamed":true,"title":"b"})");
    EXPECT_EQ(GroupLetters::titled(json("[1]"), "b").text(GroupJSON::vaultForm), R"({"title":"b","renamed":true})");
}

TEST(GroupCreating, TheFirstRosterAndSeat) {
    EXPECT_EQ(GroupCreating::snapshot("alice", hex64('a'), {}),
              (GroupRosterSnapshot{1, 1, {{"alice", {"owner", hex64('a')}}}}));
    // When a login is invited twice the later fingerprint wins, here the one made of 2.
    EXPECT_EQ(GroupCreating::snapshot("alice", hex64('a'), {{"bob", hex64('1')}, {"bob", hex64('2')}}),
              (GroupRosterSnapshot{1, 1, {{"alice", {"owner", hex64('a')}}, {"bob", {"member", hex64('2')}}}}));
    // Inviting the creator's own login overwrites the owner entry with a member entry. The roster
    // then has no owner, and making a seat from it is refused with the format code.
    const GroupRosterSnapshot self = GroupCreating::snapshot("alice", hex64('a'), {{"alice", hex64('a')}});
    EXPECT_EQ(self.members.at("alice").role, "member");
    // A try block is used because the refusal's code has to be examined, not just its type.
    try {
        GroupCreating::seat(vaultGroup, "Клуб", "alice", hex64('a'), hex64('5'), self);
        ADD_FAILURE() << "a roster without an owner made a seat";
    } catch (const GroupRosterRefusal& refusal) {
        EXPECT_EQ(refusal.code(), GroupRosterRefusal::Code::format);
    }

    const GroupRosterSnapshot first = GroupCreating::snapshot("alice", hex64('a'), {{"bob", hex64('b')}});
    const GroupJSON seat = GroupCreating::seat(vaultGroup, "Клуб", "alice", hex64('a'), hex64('5'), first);
    // The digest covers the group, the snapshot and the signer. In the seat it appears three
    // times: in the roster, in the leader's own reference and as the first entry of "digests".
    const std::string digest = GroupRoster::digest(vaultGroup, first, "alice");
    const std::string members = R"({"alice":["owner",")" + hex64('a') + R"("],"bob":["member",")" + hex64('b') + R"("]})";
    EXPECT_EQ(seat.text(GroupJSON::vaultForm),
              R"({"title":"Клуб","role":"owner","epoch":1,"secrets":{"1":")" + hex64('5') +
                  R"("},"state":"member","by":"alice","features":["group-roster-1"],"owner":["alice",")" + hex64('a') +
                  R"("],"charter":{"oseq":1,"from":"owner"},"roster":{"oseq":1,"seq":1,"by":"alice","digest":")" +
                  digest + R"(","members":)" + members + R"(},"own":{"oseq":1,"seq":1,"digest":")" + digest +
                  R"("},"gone":{},"digests":[")" + digest + R"("]})");
}

// Gives a state at oseq 2, seq 4 whose own copy is a reference to the very digest of the stored
// roster, so the signer can send that roster on request.
GroupRosterState answering(const std::string& signer) {
    GroupRosterSnapshot snapshot = testing::threeMembers(2, 4);
    GroupRosterState state = testing::startedState(snapshot, signer);
    state.own = GroupRosterOwn::reference(2, 4, state.roster.digest);
    return state;
}

TEST(GroupAnswering, LeadersBringLaggingMembersUpAndTheOwnerEchoesLabels) {
    const std::string label(32, 'a');
    const GroupRosterState owner = answering("alice");
    const GroupRosterState admin = answering("bob");
    GroupRosterState stale = owner;
    stale.own = GroupRosterOwn::reference(2, 3, hex64('0'));
    GroupRosterState whole = owner;
    // Here the leader's own copy is a whole roster at 2,6, ahead of the stored 2,4. A question
    // from 2,5 is therefore answered, although it is newer than the stored roster.
    whole.own = GroupRosterOwn::whole(testing::threeMembers(2, 6));
    struct Case {
        const char* name;
        const GroupRosterState* state;
        std::string me;
        std::string ask;
        std::string expected;  // "-" none, "roster" without answer, else the echoed label
    };
    // As oseq is compared first, a member at 1,9 lags behind 2,4. An admin answers those who lag
    // and does not echo the label, while the owner also answers a current member if the question
    // has a valid label. A label needs 32 characters in lower case, so 31 characters or upper case
    // count as no label. A missing seq, or one given as text, gets no answer.
    const Case cases[] = {
        {"no seq", &owner, "alice", R"({"oseq":1})", "-"},
        {"seq as text", &owner, "alice", R"({"oseq":1,"seq":"1"})", "-"},
        {"lagging, owner", &owner, "alice", R"({"oseq":2,"seq":3})", "roster"},
        {"lagging, admin with label", &admin, "bob", R"({"oseq":1,"seq":9,"label":")" + label + "\"}", "roster"},
        {"current, admin with label", &admin, "bob", R"({"oseq":2,"seq":4,"label":")" + label + "\"}", "-"},
        {"current, owner with label", &owner, "alice", R"({"oseq":2,"seq":4,"label":")" + label + "\"}", label},
        {"label of 31", &owner, "alice", R"({"oseq":2,"seq":4,"label":")" + std::string(31, 'a') + "\"}", "-"},
        {"upper-case label", &owner, "alice", R"({"oseq":2,"seq":4,"label":")" + std::string(32, 'A') + "\"}", "-"},
        {"current, no label", &owner, "alice", R"({"oseq":2,"seq":4})", "-"},
        {"plain member", &owner, "carol", R"({"oseq":1,"seq":1})", "-"},
        {"own refers to an older digest", &stale, "alice", R"({"oseq":1,"seq":1})", "-"},
        {"whole own copy", &whole, "alice", R"({"oseq":2,"seq":5})", "roster"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GroupJSON> letter = GroupAnswering::answer(*c.state, c.me, json(c.ask));
        if (c.expected == "-") {
            EXPECT_FALSE(letter.has_value());
            continue;
        }
        // Has to stop the test here, since the lines below read the letter.
        ASSERT_TRUE(letter.has_value());
        const GroupJSON* answer = (*letter)["answer"];
        EXPECT_EQ(answer != nullptr ? *answer->stringValue() : "roster", c.expected);
        EXPECT_EQ((*letter)["left"], nullptr);
    }
}

}  // namespace
}  // namespace qel
