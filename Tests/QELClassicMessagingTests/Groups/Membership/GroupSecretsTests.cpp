// Group secrets arriving as direct letters: payloads that are ignored, the
// older version's invitations, invitations kept with their notice, key
// letters judged against the seat's signed roster, the server's checks, and
// the pin of an accepted sender.

#include "GroupMemberFixture.h"

#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Groups/Membership/GroupSecretLetter.h"
#include "QELClassicMessaging/Groups/Documents/GroupRosterRules.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"

#include <gtest/gtest.h>

#include <limits>

namespace qel {
namespace {

using test::Person;
using test::refused;
using test::startMS;

// Drives group secret letters through a mailbox intake and looks at three results: the call's
// return value, the one-time notice and the bytes of the vault. A test that expects nothing to be
// kept compares the vault bytes before and after, so even a small stray write fails it.
class GroupSecretsTest : public test::GroupMemberTest {
protected:
    void SetUp() override {
        GroupMemberTest::SetUp();
        // Set only after the base setup. With the server at epoch 1, a key letter for epoch 2 is
        // the next one and epoch 3 is already too far ahead.
        answerInfo(1);
    }
    // Passes the sender's own fingerprint with the letter. The result is true when the letter was
    // acted on and false when it was dropped; an exception leaves this call without a verdict, as
    // when the server cannot be reached.
    bool secret(const std::string& payload, const Person& from) {
        return runOne(ClassicGroupMemberProbe::secret(*mailbox, bytesOf(payload), from.login, from.bundle.fingerprint));
    }
    // The binding carries the digest of rosterState(1, "admin"), so it fits a seat put with
    // seatJSON(1, {}, "admin"). With bound set to false the letter has no roster field at all,
    // which the intake must refuse even from a leader.
    nlohmann::json keyPayload(std::int64_t epoch, bool bound = true) const {
        nlohmann::json payload = {{"k", "group-key"}, {"group", group}, {"epoch", epoch}, {"secret", secretHex(epoch)}};
        if (bound) payload["roster"] = {{"oseq", 1}, {"seq", 1}, {"digest", rosterState(1, "admin").roster.digest}};
        return payload;
    }
    // An invitation signed by bob as owner, listing alice and carol.
    nlohmann::json invitation(const std::string& title = "  Проект \n  Альфа ") const {
        // The default title has leading, trailing and doubled blanks and a line break, so a test
        // can see it come out as one clean line in the notice and in the pending list.
        GroupRosterSnapshot snapshot{1, 1,
                                     {{bob.login, {"owner", bob.bundle.fingerprint}},
                                      {alice.login, {"member", alice.bundle.fingerprint}},
                                      {carol.login, {"member", carol.bundle.fingerprint}}}};
        // The roster goes in as a parsed object rather than as text, which lets a test change one
        // member's entry and leave the rest as the snapshot wrote it.
        return {{"k", "group-invite"},
                {"group", group},
                {"epoch", 1},
                {"secret", secretHex(1)},
                {"title", title},
                {"features", {"group-roster-1"}},
                {"roster", nlohmann::json::parse(snapshot.json().text(GroupJSON::vaultForm))}};
    }
    // Taking the notice also clears it, so a test reads it right after the letter it belongs to; a
    // later nullopt then speaks only for the letters that came in between.
    std::optional<std::string> notice() { return runOne(mailbox->takeGroupNotice()); }
};

// Every key payload here starts from one that is accepted when sent unchanged from an unblocked
// sender, so the single altered field is what gets it dropped.
TEST_F(GroupSecretsTest, MalformedOrBlockedSecretsAreIgnoredWithoutANote) {
    putSeat(seatJSON(1, {}, "admin"));
    const Bytes before = account->plain();
    nlohmann::json upper = keyPayload(2);
    // Still 32 characters long, so the id fails for its upper case letters and not for its length.
    upper["group"] = std::string(30, 'A') + "01";
    nlohmann::json zero = keyPayload(2);
    zero["epoch"] = 0;
    nlohmann::json spelled = keyPayload(2);
    // A number written as a string is not converted, even when its text is a valid epoch.
    spelled["epoch"] = "2";
    nlohmann::json shortSecret = keyPayload(2);
    // One digit short of the 64 that a secret needs.
    shortSecret["secret"] = std::string(63, 'a');
    nlohmann::json upperSecret = keyPayload(2);
    // The length is right here and only the case is wrong, so accepting any hex digits would let
    // this one through.
    upperSecret["secret"] = std::string(64, 'A');
    for (const std::string& payload : {std::string("[1]"), std::string("not json"), upper.dump(), zero.dump(),
                                       spelled.dump(), shortSecret.dump(), upperSecret.dump()}) {
        SCOPED_TRACE(payload);
        EXPECT_FALSE(secret(payload, bob));
        EXPECT_EQ(notice(), std::nullopt);
        EXPECT_EQ(account->plain(), before);
    }
    // Malformed payloads are dropped before the server is asked anything, so junk letters cost no
    // requests.
    EXPECT_EQ(channel->count("group_info"), 0U);

    nlohmann::json document = account->document();
    // The stray number in the list must not void it: bob's entry still counts beside an entry that
    // is not a login.
    document["blocks"] = {7, "bob"};
    account->setDocument(document);
    // Taken anew because setDocument has just changed the vault, so the earlier copy no longer
    // serves for comparison.
    const Bytes blocked = account->plain();
    EXPECT_FALSE(secret(keyPayload(2).dump(), bob));
    EXPECT_EQ(account->plain(), blocked);
}

TEST_F(GroupSecretsTest, KeyLettersAreJudgedAgainstTheSignedRoster) {
    struct Case {
        const char* name;
        const Person* from;
        std::string fingerprint;
        bool bound;
        std::string reason;
    };
    putSeat(seatJSON(1, {}, "admin"));
    const Bytes before = account->plain();
    // The first case breaks two rules, since carol is no leader and her letter has no binding. The
    // reason given is the missing leadership, which fixes the order of the checks: leadership is
    // judged before the binding.
    const Case cases[] = {
        {"not a leader", &carol, carol.bundle.fingerprint, false, "отправителя нет среди ведущих подписанного состава"},
        {"other keys", &bob, carol.bundle.fingerprint, true, "ключи отправителя не те, что в подписанном составе"},
        {"no binding", &bob, bob.bundle.fingerprint, false, "нет привязки к подписанному составу"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the probe directly because secret() would send the person's own fingerprint, and
        // the second case needs bob's login with carol's keys.
        EXPECT_FALSE(runOne(ClassicGroupMemberProbe::secret(*mailbox, bytesOf(keyPayload(2, c.bound).dump()),
                                                            c.from->login, c.fingerprint)));
        EXPECT_EQ(notice(), "Ключ группы «Проект» от @" + c.from->login + " отклонён: " + c.reason);
        // A refused key leaves a notice for the user but no trace in the vault, so it can't be
        // mistaken later for an offer.
        EXPECT_EQ(account->plain(), before);
    }

    // Beyond the server's epoch + 1: ignored without a note.
    EXPECT_FALSE(secret(keyPayload(3).dump(), bob));
    EXPECT_EQ(notice(), std::nullopt);
    EXPECT_EQ(account->plain(), before);

    // The server cannot be asked: the letter is tried again later.
    channel->handlers["group_info"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        // A closed connection says nothing about the group, so the intake throws GroupNotNow
        // instead of returning false; treating it as a refusal would lose a good key.
        throw refused("closed");
    };
    EXPECT_THROW(secret(keyPayload(2).dump(), bob), GroupNotNow);
    // The server refuses for good: ignored.
    channel->handlers["group_info"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        // This is the server's own answer and asking again would not help, so the same letter is
        // now dropped without an exception.
        throw refused("forbidden");
    };
    EXPECT_FALSE(secret(keyPayload(2).dump(), bob));
    EXPECT_EQ(account->plain(), before);

    // A good key at epoch + 1 is kept as the leader's offer.
    answerInfo(1);
    EXPECT_TRUE(secret(keyPayload(2).dump(), bob));
    // Offers are filed by epoch, as text, and then by the leader's login, so offers of two leaders
    // for one epoch can stand side by side.
    EXPECT_EQ(seatNow()["offers"]["2"]["bob"], secretHex(2));
}

// Epochs at the ends of the range from the server and from the letter:
// compared as they are, never by adding to them.
TEST_F(GroupSecretsTest, EpochsAtTheEndsOfTheRangeAreComparedWithoutOverflow) {
    // Adding 1 to this value, or subtracting the lowest value from it, overflows a signed integer,
    // which is undefined behaviour in C++. The two halves of the test cover one such sum each.
    constexpr std::int64_t last = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t first = std::numeric_limits<std::int64_t>::min();
    putSeat(seatJSON(1, {}, "admin"));
    const Bytes before = account->plain();
    // Far ahead of a server at the bottom of the range: ignored.
    answerInfo(first);
    // The gap from first to last is 2^64 - 1, which does not fit in 64 signed bits. A wrapped
    // difference would be -1 and make the letter look as if it were behind the server.
    EXPECT_FALSE(secret(keyPayload(last).dump(), bob));
    EXPECT_EQ(account->plain(), before);
    // A server at the top of the range: a key for that epoch is not ahead.
    answerInfo(last);
    // Here the server's epoch + 1 is the sum that does not fit. If it wrapped to the lowest value,
    // a key for the server's own epoch would seem far ahead and be dropped.
    EXPECT_TRUE(secret(keyPayload(last).dump(), bob));
    EXPECT_EQ(seatNow()["offers"][std::to_string(last)]["bob"], secretHex(last));
}

TEST_F(GroupSecretsTest, AKeyBoundToANewerRosterAsksForIt) {
    putSeat(seatJSON(1, {}, "admin"));
    nlohmann::json payload = keyPayload(2);
    // The letter names seq 5, while the usual binding for this seat names seq 1. Being ahead of
    // the known roster is no reason to refuse: the letter is taken, and the group turns up among
    // those asked about.
    payload["roster"] = {{"oseq", 1}, {"seq", 5}, {"digest", std::string(64, 'd')}};
    EXPECT_TRUE(secret(payload.dump(), bob));
    settle();
    EXPECT_TRUE(ClassicGroupMemberProbe::asked(*mailbox).contains(group));
}

TEST_F(GroupSecretsTest, InvitationsAreKeptWithTheirNotice) {
    // No seat exists for the group yet, which is what makes this an invitation to hold rather than
    // a letter to ignore.
    EXPECT_TRUE(secret(invitation().dump(), bob));
    EXPECT_EQ(notice(), "Вас пригласили в группу «Проект Альфа» (@bob)");
    const std::vector<ClassicGroupInvitation> pending = runOne(mailbox->groupInvitations());
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_EQ(pending[0].group, group);
    EXPECT_EQ(pending[0].title, "Проект Альфа");
    EXPECT_EQ(pending[0].by, "bob");
    EXPECT_EQ(pending[0].owner, "bob");
    // An inviter who is not vouched for does not stop the invitation from being kept; the flag
    // only records it.
    EXPECT_FALSE(pending[0].vouched);

    // A key for the pending invitation is kept beside it.
    nlohmann::json key = keyPayload(2);
    key["roster"] = {{"oseq", 1}, {"seq", 1}, {"digest", std::string(64, '0')}};
    EXPECT_TRUE(secret(key.dump(), bob));

    // An invitation for a group with a seat: ignored.
    putSeat(seatJSON());
    // The copy is taken after putSeat, which writes to the vault itself. The invitation below is
    // the one accepted above, so the seat is what turns it away.
    const Bytes before = account->plain();
    EXPECT_FALSE(secret(invitation().dump(), bob));
    EXPECT_EQ(account->plain(), before);
}

TEST_F(GroupSecretsTest, InvitationsThatDoNotNameTheUserOrComeFromAnOlderVersionAreNotKept) {
    const Bytes before = account->plain();
    nlohmann::json old = invitation("Старая");
    // A bare string in place of the list counts as not offering the feature, even though its text
    // is the right name. That marks the invitation as one from an older version.
    old["features"] = "group-roster-1";
    EXPECT_FALSE(secret(old.dump(), bob));
    // Reading the notice here also clears it, so the check at the end of the test covers the three
    // silent refusals that follow.
    EXPECT_EQ(notice(),
              "@bob приглашает в группу «Старая», созданную старой версией QEL. Попросите владельца создать её заново");

    // Signed by a member, not a leader: refused without a note.
    EXPECT_FALSE(secret(invitation().dump(), carol));
    // The user is listed with another key.
    nlohmann::json other = invitation();
    // A member's entry is a pair of role and fingerprint, so index 1 swaps alice's key and leaves
    // her role alone.
    other["roster"]["members"]["alice"][1] = carol.bundle.fingerprint;
    EXPECT_FALSE(secret(other.dump(), bob));
    // The server does not list the user.
    answerInfo(1, R"({"members":[{"login":"bob","role":"owner","state":"member"}]})");
    // The signed roster does list alice, yet the invitation is refused: it takes both the roster
    // and the server's member list to name her.
    EXPECT_FALSE(secret(invitation().dump(), bob));
    EXPECT_EQ(notice(), std::nullopt);
    EXPECT_EQ(account->plain(), before);
}

TEST_F(GroupSecretsTest, ADrawnOutCallKeepsTheSenderUnpinnedAndTheSecretForLater) {
    ClassicMailboxProbe::openCanvas(*mailbox);
    // An open canvas keeps the vault from being written. The intake throws instead of returning
    // false, so the letter is not taken for one that was dealt with.
    EXPECT_THROW(secret(invitation().dump(), bob), ClassicAccountError);
    // Unlike the intake, pinning lets no error out in the same state; it leaves the contact book
    // without bob and can be done on a later letter.
    run(ClassicGroupMemberProbe::pin(*mailbox, bob.login, bob.bundle));
    EXPECT_FALSE(account->document().contains("contacts") && account->document()["contacts"].contains("bob"));
}

TEST_F(GroupSecretsTest, TheFirstAcceptedSecretPinsTheSender) {
    run(ClassicGroupMemberProbe::pin(*mailbox, bob.login, bob.bundle));
    // The pin records which key was seen, while confirmed stays false: accepting a letter is not
    // the user's own confirmation of that key.
    EXPECT_EQ(account->document()["contacts"]["bob"]["fp"], bob.bundle.fingerprint);
    EXPECT_EQ(account->document()["contacts"]["bob"]["confirmed"], false);
    // An existing pin is never replaced.
    const int updates = account->updates;
    // The login is the same but the bundle is carol's, so overwriting would quietly hand bob's
    // name to another key. The update count shows that no write is made at all.
    run(ClassicGroupMemberProbe::pin(*mailbox, bob.login, carol.bundle));
    EXPECT_EQ(account->updates, updates);
}

// The intake trusts an inviter only as the contact book records it: pinned,
// with an empty conflict list, verified or confirmed. With six invitations of
// untrusted inviters pending, only a trusted inviter makes room by evicting
// one; anyone else is refused as crowded and the vault stays as it was.
TEST(GroupSecretIntake, OnlyATrustedInviterMakesRoomInAFullList) {
    // Fingerprints are one hex digit repeated 64 times. Tests pass the first letter of a login, so
    // each name used here must begin with a letter from a to f, as dan, eve, fay, bob and alice
    // do.
    const auto fp = [](char digit) { return std::string(64, digit); };
    // Gives 32-digit ids ending in 1 to 6 for n from 0 to 5. Above 8 the last character would no
    // longer be a digit.
    const auto groupOf = [](int n) { return std::string(31, '0') + static_cast<char>('1' + n); };
    const auto rosterOf = [&](const std::string& by) {
        return GroupRosterSnapshot{1, 1, {{by, {"owner", fp(by[0])}}, {"alice", {"member", fp('a')}}}};
    };
    GroupJSON::Fields invites;
    const std::string inviters[] = {"dan", "eve", "fay"};
    for (int n = 0; n < 6; ++n) {
        // Whole-number division gives each inviter two invitations: n of 0 and 1 is dan, 2 and 3
        // is eve, 4 and 5 is fay.
        const std::string& by = inviters[n / 2];
        const std::string group = groupOf(n);
        const GroupRosterSnapshot roster = rosterOf(by);
        const GroupRosterState state = GroupRoster::start(group, roster.json(), by, fp(by[0]));
        // Keys and items come from the same functions that the code under test offers, so the list
        // is in the form it expects and not a hand-written copy.
        invites.push_back({GroupInviting::key(group, state, by),
                           GroupInviting::item(group, state, by, "Старая", 1, fp('5'), roster)});
    }
    const std::string invitesText = GroupJSON::object(std::move(invites)).text(GroupJSON::vaultForm);

    const std::string group(32, 'f');
    const nlohmann::json payload = {
        {"k", "group-invite"},       {"group", group},
        {"epoch", 1},                {"secret", fp('7')},
        {"title", "Клуб"},           {"features", {"group-roster-1"}},
        {"roster", nlohmann::json::parse(rosterOf("bob").json().text(GroupJSON::vaultForm))}};
    const std::optional<GroupSecretLetter> letter = GroupSecretLetter::read(bytesOf(payload.dump()));
    ASSERT_TRUE(letter);
    const GroupSecretPath::Parties parties{"bob", fp('b'), "alice", fp('a'), 1'700'000'000};
    // The server's list agrees with the signed roster, which leaves bob's entry in the contact
    // book as the only thing that differs between the cases.
    const std::map<std::string, std::string> members = {{"alice", "member"}, {"bob", "owner"}};

    struct Case {
        const char* name;
        nlohmann::json bob;
        bool trusted;
    };
    // A conflict outweighs both verified and confirmed, and an unreadable conflict list is treated
    // like a conflict, not like an empty one. Without a pinned fingerprint, verified has no key to
    // apply to and counts for nothing.
    const Case cases[] = {
        {"verified", {{"fp", fp('b')}, {"verified", true}}, true},
        {"confirmed", {{"fp", fp('b')}, {"confirmed", true}}, true},
        {"verified, empty conflict list", {{"fp", fp('b')}, {"verified", true}, {"conflict", nlohmann::json::array()}}, true},
        {"verified with a conflicting key", {{"fp", fp('b')}, {"verified", true}, {"conflict", {fp('c')}}}, false},
        {"confirmed with a conflicting key", {{"fp", fp('b')}, {"confirmed", true}, {"conflict", {fp('c')}}}, false},
        {"proved alone", {{"fp", fp('b')}, {"proved", true}}, false},
        {"verified, no pin", {{"verified", true}}, false},
        {"unreadable entry", {{"fp", fp('b')}, {"verified", true}, {"conflict", {7}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string vault = R"({"contacts":{"bob":)" + c.bob.dump() + R"(},"invites":)" + invitesText + "}";
        const GroupSecretPath::Outcome outcome = GroupSecretPath::apply(bytesOf(vault), *letter, parties, members, 1);
        EXPECT_EQ(outcome.stored, c.trusted);
        if (c.trusted) {
            // The notice names whose invitation gave way, one of dan's, so the user learns of the
            // loss as well as of who caused it.
            EXPECT_EQ(outcome.notice, ClassicGroupCopy::evicted("dan", "Старая", "bob"));
        } else {
            EXPECT_EQ(outcome.notice, ClassicGroupCopy::crowdedInvites("bob", "Клуб"));
            // The refusal hands back the vault byte for byte, not merely one with equal content.
            EXPECT_EQ(outcome.vault, bytesOf(vault));
        }
    }
}

TEST(GroupSecretLetterReader, ReadsOnlyWellFormedSecrets) {
    const std::string good = R"({"k":"group-key","group":")" + std::string(32, 'a') + R"(","epoch":3,"secret":")" +
                             std::string(64, 'b') + R"("})";
    const std::optional<GroupSecretLetter> letter = GroupSecretLetter::read(bytesOf(good));
    ASSERT_TRUE(letter);
    EXPECT_FALSE(letter->invitation);
    EXPECT_EQ(letter->epoch, 3);
    // The letter has no roster field. It still reads as well formed, since a missing binding is
    // for the later judgement against the seat to refuse.
    EXPECT_FALSE(letter->rostered());
    EXPECT_FALSE(GroupSecretLetter::read(bytesOf(R"({"group":"x"})")));
    // The value equals 3 but is written with a fraction, and only a plain integer is taken as an
    // epoch.
    EXPECT_FALSE(GroupSecretLetter::read(bytesOf(R"({"k":"group-key","group":")" + std::string(32, 'a') +
                                                 R"(","epoch":3.0,"secret":")" + std::string(64, 'b') + R"("})")));

    EXPECT_TRUE(GroupPins::blocked("bob", GroupJSON::parse(R"({"blocks":[1,"bob"]})")));
    // Blocks that are not a list block nobody, even when the text equals the login, and a vault
    // without the field is read the same way.
    EXPECT_FALSE(GroupPins::blocked("bob", GroupJSON::parse(R"({"blocks":"bob"})")));
    EXPECT_FALSE(GroupPins::blocked("bob", GroupJSON::parse(R"({})")));
}

}  // namespace
}  // namespace qel
