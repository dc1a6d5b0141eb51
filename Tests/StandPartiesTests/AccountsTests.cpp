/*
 * Drives a stand process through client connections and checks its account operations:
 * registering, recovering, signing in, resuming, and storing vaults and key bundles. ask returns
 * the reply of an accepted request, refusal gives the code the stand answered with, and failure
 * gives the channel error when no answer came. The tests on the common fixture register different
 * logins, so they don't meet each other's accounts. The last test starts a stand of its own,
 * because it needs other options.
 */
#include "PartiesClient.h"

#include <gtest/gtest.h>

#include <regex>

namespace qel {
namespace {

using testing::bundleOf;
using testing::filled;
using testing::member;
using testing::number;
using testing::PartiesClient;
using testing::registration;
using testing::resumeOf;
using testing::settle;
using testing::signIn;
using testing::StandProcess;
using Code = ChannelError::Code;

using AccountsTest = testing::SharedStandTest;

// Follows one account through its whole life. registration("alice", 0x10) derives its values from
// the number: the recovery proof is made of 0x12, wrap_pw of 0x13 and wrap_seed of 0x14, which is
// what the later replies are compared with.
TEST_F(AccountsTest, RegistrationRecoverySignInAndResume) {
    auto first = client();
    const Reply made = first->ask("register", registration("alice", 0x10));
    const std::string device = member(made.fields, "device");
    EXPECT_TRUE(std::regex_match(device, std::regex("[0-9a-f]{64}")));
    EXPECT_FALSE(made.fields.contains("private_cloud"));  // no cloud configured
    EXPECT_EQ(first->refusal("register", registration("alice", 0x10)), "taken");

    // A wrong proof (0x13 instead of 0x12) and an unknown login get the same answer.
    auto other = client();
    EXPECT_EQ(other->refusal("recover_start", {{"login", CanonicalValue("alice")}, {"recovery", CanonicalValue(filled(0x13, 32))}}),
              "denied");
    EXPECT_EQ(other->refusal("recover_start", {{"login", CanonicalValue("nobody")}, {"recovery", CanonicalValue(filled(0x12, 32))}}),
              "denied");
    const Reply seed =
        other->ask("recover_start", {{"login", CanonicalValue("alice")}, {"recovery", CanonicalValue(filled(0x12, 32))}});
    // Recovery hands back the wrapped seed stored at registration, whereas the sign-in below hands
    // back wrap_pw.
    EXPECT_EQ(member(seed.fields, "wrap_seed"), filled(0x14, 60));
    // The recovery proof does not sign a connection in.
    EXPECT_EQ(other->refusal("vault_get"), "auth");

    EXPECT_EQ(other->refusal("login", signIn("alice", 0x11)), "denied");
    EXPECT_EQ(other->refusal("login", signIn("nobody", 0x10)), "denied");
    const Reply entered = other->ask("login", signIn("alice", 0x10));
    EXPECT_EQ(member(entered.fields, "wrap_pw"), filled(0x13, 60));
    const std::string second = member(entered.fields, "device");
    EXPECT_EQ(second.size(), 64U);
    // A sign-in makes a new device token instead of repeating the one from registration.
    EXPECT_NE(second, device);

    auto third = client();
    EXPECT_EQ(third->refusal("resume", resumeOf("alice", device)), "denied");  // revoked by the sign-in
    EXPECT_EQ(third->refusal("resume", resumeOf("bob", second)), "denied");    // another login's token
    // This token has the right form but was never given out, so it is denied rather than called
    // invalid.
    EXPECT_EQ(third->refusal("resume", resumeOf("alice", filled(0x77, 32))), "denied");
    EXPECT_NO_THROW(third->ask("resume", resumeOf("alice", second)));
    // The resumed connection counts as signed in; revision 0 means that no vault has been stored
    // yet.
    EXPECT_EQ(number(third->ask("vault_get").fields, "rev"), 0);
}

// Operations that need an account answer "auth" on a fresh connection, whereas ping and test_echo
// already work.
TEST_F(AccountsTest, OnlyHellosPingAndTestOperationsComeBeforeASignIn) {
    auto c = client();
    EXPECT_EQ(c->features(), (std::set<std::string>{"client-version-1", "room-1", "users-1"}));
    for (const char* op : {"vault_get", "vault_put", "keys_put", "keys_get", "logout", "send", "ack"}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(c->refusal(op), "auth");
    }
    // An operation the stand doesn't know is reported as such even before a sign-in, where a known
    // one would give "auth".
    EXPECT_EQ(c->refusal("no_such_op"), "unknown_op");
    EXPECT_EQ(c->refusal("transcribe_ticket"), "unknown_op");  // not offered by this stand
    EXPECT_NO_THROW(c->ask("ping"));
    EXPECT_NO_THROW(c->ask("test_echo", {}, bytesOf("x")));
}

// Each case starts from a valid registration and spoils one thing, so the refusal can be put down
// to that.
TEST_F(AccountsTest, MalformedHellosAreRefusedWithoutAnAccount) {
    auto upper = registration("Carol", 0x20);
    auto shortAuth = registration("carol", 0x20);
    shortAuth["auth"] = CanonicalValue(filled(0x20, 31));
    auto upperHex = registration("carol", 0x20);
    // 120 hex digits are the right length for 60 bytes, so the upper case is the only thing wrong
    // here.
    upperHex["wrap_pw"] = CanonicalValue(std::string(120, 'A'));
    auto numericClaim = registration("carol", 0x20);
    numericClaim["claim"] = CanonicalValue(5);
    auto noRecovery = registration("carol", 0x20);
    noRecovery.erase("recovery");
    const struct {
        const char* name;
        CanonicalValue::Object fields;
    } cases[] = {{"upper-case login", upper},
                 {"31-byte auth", shortAuth},
                 {"upper-case hex", upperHex},
                 {"numeric claim", numericClaim},
                 {"no recovery", noRecovery}};
    // One connection serves all the cases, which also shows that a refusal leaves it usable.
    auto c = client();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(c->refusal("register", k.fields), "invalid_request");
    }
    // login and auth alone are not a complete sign-in; the fields that signIn builds are accepted
    // elsewhere.
    EXPECT_EQ(c->refusal("login", {{"login", CanonicalValue("carol")}, {"auth", CanonicalValue(filled(0x20, 32))}}),
              "invalid_request");
    // "00" is too short to be a device token, so it is malformed rather than denied.
    EXPECT_EQ(c->refusal("resume", resumeOf("carol", "00")), "invalid_request");
    // None of them made the account.
    EXPECT_NO_THROW(c->ask("register", registration("carol", 0x20)));
}

// An account has one current device, which may hold several connections. Signing in replaces the
// device, and the connections of the old one are closed with it.
TEST_F(AccountsTest, ANewSignInRevokesTheOtherDeviceAndClosesItsConnections) {
    auto a = client();
    const std::string first = member(a->ask("register", registration("dave", 0x30)).fields, "device");
    auto a2 = client();
    a2->ask("resume", resumeOf("dave", first));  // a second connection of the same device

    auto b = client();
    const std::string second = member(b->ask("login", signIn("dave", 0x30)).fields, "device");
    // failure and not refusal, since the stand no longer answers on this connection.
    EXPECT_EQ(a->failure("ping"), Code::closed);
    EXPECT_EQ(a2->failure("ping"), Code::closed);
    // Needs a new connection, because both earlier ones of the old device are closed.
    EXPECT_EQ(client()->refusal("resume", resumeOf("dave", first)), "denied");

    // Logout revokes the device: its other connection is closed, the asking
    // one stays open but signed out.
    auto b2 = client();
    // Must come before the logout, which makes the token useless for resuming.
    b2->ask("resume", resumeOf("dave", second));
    EXPECT_NO_THROW(b->ask("logout"));
    EXPECT_EQ(b2->failure("ping"), Code::closed);
    EXPECT_EQ(b->refusal("vault_get"), "auth");
    // The signed-out connection can't go back to the revoked token, but a full sign-in on it
    // works.
    EXPECT_EQ(b->refusal("resume", resumeOf("dave", second)), "denied");
    EXPECT_NO_THROW(b->ask("login", signIn("dave", 0x30)));
}

// A store must carry the current revision plus one, so a client working from an older vault can't
// overwrite a newer one unseen.
TEST_F(AccountsTest, VaultMovesOnlyToTheNextRevision) {
    auto c = client();
    c->ask("register", registration("erin", 0x40));
    const Reply none = c->ask("vault_get");
    EXPECT_EQ(number(none.fields, "rev"), 0);
    EXPECT_FALSE(none.body);

    // With nothing stored, 1 is the only revision that fits, so 0 and 2 are both stale. The last
    // two cases use that fitting revision and fail on size alone, one byte outside the accepted
    // range of 28 to 262144.
    const struct {
        const char* name;
        std::int64_t rev;
        std::size_t size;
        const char* code;
    } refused[] = {
        {"revision 2 first", 2, 100, "stale"},       {"revision 0", 0, 100, "stale"},
        {"27 bytes", 1, 27, "invalid_request"},      {"262145 bytes", 1, 262145, "too_large"},
    };
    for (const auto& k : refused) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(c->refusal("vault_put", {{"rev", CanonicalValue(k.rev)}}, Bytes(k.size, 'v')), k.code);
    }
    // The revision has to be a number, not text, and a store without a body is refused as well.
    EXPECT_EQ(c->refusal("vault_put", {{"rev", CanonicalValue("1")}}, Bytes(100, 'v')), "invalid_request");
    EXPECT_EQ(c->refusal("vault_put", {{"rev", CanonicalValue(1)}}), "invalid_request");

    // Revision 1 is still accepted, so none of the refused stores moved the revision. These two
    // stores sit on the smallest and the largest accepted size.
    c->ask("vault_put", {{"rev", CanonicalValue(1)}}, Bytes(28, 'a'));
    c->ask("vault_put", {{"rev", CanonicalValue(2)}}, Bytes(262144, 'b'));
    // Revision 2 is now the current one and 3 would be next; the read below shows that the refused
    // bytes were not kept.
    EXPECT_EQ(c->refusal("vault_put", {{"rev", CanonicalValue(2)}}, Bytes(100, 'c')), "stale");
    const Reply got = c->ask("vault_get");
    EXPECT_EQ(number(got.fields, "rev"), 2);
    EXPECT_EQ(got.body, Bytes(262144, 'b'));
}

TEST_F(AccountsTest, BundlesArePublishedByTheirOwnAccountAndReadByAnyone) {
    auto owner = client();
    owner->ask("register", registration("frank", 0x50));
    // A bundle carries a login, and frank can't publish one made for grace.
    EXPECT_EQ(owner->refusal("keys_put", {}, bundleOf("grace")), "invalid_request");
    EXPECT_EQ(owner->refusal("keys_put", {}, bundleOf("frank", 16385)), "too_large");
    EXPECT_EQ(owner->refusal("keys_put"), "invalid_request");
    // 16384 bytes is the largest bundle accepted; one byte more was refused above.
    owner->ask("keys_put", {}, bundleOf("frank", 16384));

    auto reader = client();
    reader->sessionAs("gina");
    EXPECT_EQ(reader->ask("keys_get", {{"login", CanonicalValue("frank")}}).body, bundleOf("frank", 16384));
    // A missing account and an account without a bundle, such as gina's, get the same answer.
    EXPECT_EQ(reader->refusal("keys_get", {{"login", CanonicalValue("nobody")}}), "unknown");
    EXPECT_EQ(reader->refusal("keys_get", {{"login", CanonicalValue("gina")}}), "unknown");

    // A key change scripted by the test mode.
    reader->ask("test_bundle", {{"login", CanonicalValue("frank")}}, bundleOf("frank", 9000, 'z'));
    EXPECT_EQ(reader->ask("keys_get", {{"login", CanonicalValue("frank")}}).body, bundleOf("frank", 9000, 'z'));
}

// Scripted behaviour is used up as it takes effect: each script applies to a set number of
// requests, after which the operation works normally again.
TEST_F(AccountsTest, ScriptedRefusalsStallsAndDrops) {
    auto c = client(0.5);
    const std::string device = member(c->ask("register", registration("hank", 0x60)).fields, "device");
    c->ask("test_refuse", {{"op", CanonicalValue("vault_get")},
                           {"count", CanonicalValue(2)},
                           {"code", CanonicalValue("busy")},
                           {"retry_after", CanonicalValue(7)}});
    // Two refusals were ordered with count, so the third vault_get below succeeds. The loop
    // catches the error itself because it also checks retryAfter, which the refusal helper doesn't
    // return.
    for (int k = 0; k < 2; ++k) {
        try {
            c->ask("vault_get");
            // Reached only if ask returns, which would mean that the scripted refusal didn't
            // happen.
            ADD_FAILURE() << "accepted";
        } catch (const ChannelError& e) {
            ASSERT_EQ(e.code(), Code::refused);
            EXPECT_EQ(e.refusal()->code, "busy");
            EXPECT_EQ(e.refusal()->retryAfter, 7);
        }
    }
    EXPECT_NO_THROW(c->ask("vault_get"));
    EXPECT_EQ(c->refusal("test_refuse", {{"op", CanonicalValue("vault_get")}}), "invalid_request");  // no code
    EXPECT_EQ(c->refusal("test_drop", {{"op", CanonicalValue("test_echo")}}), "invalid_request");

    // Dropped after the work: the client hears nothing, the vault is stored.
    c->ask("test_drop", {{"op", CanonicalValue("vault_put")}});
    EXPECT_EQ(c->failure("vault_put", {{"rev", CanonicalValue(1)}}, Bytes(64, 'd')), Code::closed);
    // The drop closed the first connection, so the account is picked up again with its device
    // token.
    auto again = client(0.5);
    again->ask("resume", resumeOf("hank", device));
    // The store did happen although no reply came. Sending it again with revision 1 would be
    // stale, so a client must read the vault after such a failure.
    EXPECT_EQ(number(again->ask("vault_get").fields, "rev"), 1);

    again->ask("test_stall", {{"op", CanonicalValue("keys_get")}});
    EXPECT_EQ(again->failure("keys_get", {{"login", CanonicalValue("hank")}}), Code::timeout);
    auto third = client();
    third->ask("resume", resumeOf("hank", device));
    // "unknown" is the normal answer here, since hank has published no bundle.
    EXPECT_EQ(third->refusal("keys_get", {{"login", CanonicalValue("hank")}}), "unknown");  // the stall was used up
}

// A test session works on the account's existing device, so the real connection and the probe see
// one vault and neither closes the other.
TEST_F(AccountsTest, TestSessionsJoinTheCurrentDeviceOfTheirAccount) {
    auto real = client();
    const std::string device = member(real->ask("register", registration("ivan", 0x70)).fields, "device");
    auto probe = client();
    probe->sessionAs("ivan");
    probe->ask("vault_put", {{"rev", CanonicalValue(1)}}, Bytes(40, 'p'));
    EXPECT_EQ(real->ask("vault_get").body, Bytes(40, 'p'));
    EXPECT_NO_THROW(client()->ask("resume", resumeOf("ivan", device)));  // nothing was revoked
    // An account made by a test session has no proofs to sign in with.
    auto made = client();
    made->sessionAs("judy");
    EXPECT_EQ(made->refusal("login", signIn("judy", 0)), "denied");
    // A test session follows the same rule for logins as a registration: upper case is refused.
    EXPECT_EQ(made->refusal("test_session_as", {{"login", CanonicalValue("Judy")}}), "invalid_request");
}

TEST(AccountsOptionsTest, OwnerCodesCapCloudAndTickets) {
    asio::io_context io;
    // boss is reserved by an owner code, there is room for two accounts, and both ticket features
    // are switched on, unlike on the common stand.
    StandProcess stand({"--test-mode", "--owner-code", "boss=s3cret-code", "--max-accounts", "2", "--cloud", "copy_only",
                        "--cloud-proof", "--features", "users-1,asr-ticket-1,tts-ticket-1"});
    {
        PartiesClient c(io, stand);
        // A reserved login without a claim and one with a wrong claim are told apart by their
        // codes. Neither attempt takes up an account, as boss and kate both still fit below.
        EXPECT_EQ(c.refusal("register", registration("boss", 1)), "claim_required");
        auto wrong = registration("boss", 1);
        wrong["claim"] = CanonicalValue("s3cret-cod");
        EXPECT_EQ(c.refusal("register", wrong), "claim_invalid");
        auto right = registration("boss", 1);
        right["claim"] = CanonicalValue("s3cret-code");
        // A new account has the cloud at once, though "register" does not offer it.
        const Reply boss = c.ask("register", right);
        EXPECT_EQ(member(boss.fields, "private_cloud"), "copy_only");
        EXPECT_EQ(number(boss.fields, "cloud_proof"), 1);
        auto offered = registration("kate", 9);
        // Offering the cloud at registration changes nothing: kate gets the same copy_only as
        // boss, who didn't offer it.
        offered["private_cloud"] = CanonicalValue(1);
        const Reply kate = c.ask("register", offered);
        EXPECT_EQ(member(kate.fields, "private_cloud"), "copy_only");
        // boss and kate fill the limit of 2.
        EXPECT_EQ(c.refusal("register", registration("liam", 17)), "full");
        EXPECT_EQ(c.refusal("register", right), "taken");  // taken is told before full

        // Unlike a registration, a sign-in must ask for the cloud. With private_cloud and
        // cloud_proof both set, the reply carries both; cloud_proof alone, tried next, brings back
        // neither.
        auto cloud = signIn("kate", 9);
        cloud["private_cloud"] = CanonicalValue(1);
        cloud["cloud_proof"] = CanonicalValue(1);
        const Reply entered = c.ask("login", cloud);
        EXPECT_EQ(member(entered.fields, "private_cloud"), "copy_only");
        EXPECT_EQ(number(entered.fields, "cloud_proof"), 1);
        auto proofOnly = signIn("kate", 9);
        proofOnly["cloud_proof"] = CanonicalValue(1);
        const Reply plain = c.ask("login", proofOnly);
        EXPECT_FALSE(plain.fields.contains("private_cloud"));
        EXPECT_FALSE(plain.fields.contains("cloud_proof"));

        // A ticket is "kt1" and two non-empty parts joined by dots, the parts made of letters,
        // digits, hyphens and underscores.
        const std::regex form("kt1\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+");
        const std::string spoken = member(c.ask("speak_ticket").fields, "ticket");
        const std::string heard = member(c.ask("transcribe_ticket").fields, "ticket");
        EXPECT_TRUE(std::regex_match(spoken, form)) << spoken;
        EXPECT_TRUE(std::regex_match(heard, form)) << heard;
        // The two operations must not hand out the same ticket.
        EXPECT_NE(spoken, heard);
    }
    // Runs after the block has ended, so the client is already destroyed while io and the stand
    // still exist.
    settle(io);
}

}  // namespace
}  // namespace qel
