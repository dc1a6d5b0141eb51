// Sign-in, restore, install, lock, logout and vault access of the account
// actor against the in-process server.

#include "AccountTestSupport.h"

#include "QELAccountKeys/AccountKeyStore.h"
#include "QELClassicAccount/ClassicTickets.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"

#include <asio/bind_cancellation_slot.hpp>

namespace qel::testing {
namespace {

using Code = ClassicAccountError::Code;

// Shared by the server account made in SetUp and by the sign-ins below, so the proof derived on
// the device matches the stored one unless a test changes one side.
constexpr const char* password = "correct horse 1";

// Each test gets a new context, server and device, so saved records, keychain items, hooks and
// counters do not carry over between tests.
class AccountTest : public ::testing::Test {
protected:
    // Registers alice with the device clock's own time, so the server account and the device start
    // from the same seconds. bob is not registered; the test that uses that login expects a
    // refusal before connecting.
    void SetUp() override { server.addAccount("alice", password, device.clock->seconds); }

    // An error from the account comes out of runToEnd as an exception, so a sign-in that a test
    // merely needs as setup fails that test by itself. Tests that expect an error go through
    // accountError instead.
    void signIn(Device& d, const std::string& login = "alice") {
        runToEnd(io, d.account->signIn(login, password));
    }
    // Throws with code locked when there is no session, so call it only while signed in. The
    // returned ClassicSession is a snapshot and can be kept across a lock for comparing ids and
    // scopes.
    ClassicSession session(Device& d) { return runToEnd(io, d.account->session()); }

    // The order of these three members matters: device is built from io and server, so both must
    // be declared before it, and destruction in reverse order takes the device down first.
    asio::io_context io;
    FakeClassicServer server;
    Device device{io, server};
};

TEST_F(AccountTest, SignInNormalisesTheLoginSavesItAndSendsTheLoginFields) {
    // Two leading spaces, one trailing space and capitals must all be gone before the login is
    // saved, sent or used to derive the proof.
    runToEnd(io, device.account->signIn("  ALICE ", password));
    const ClassicSession s = session(device);
    EXPECT_EQ(s.login, "alice");
    const auto record = device.account->local().current();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->login, "alice");
    const SeenRequest* login = server.last("login");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(*login->fields.at("login").stringValue(), "alice");
    // The proof depends on the login as well as the password, so this fails if the key work ran on
    // the text as typed rather than on "alice".
    EXPECT_EQ(*login->fields.at("auth").stringValue(), std::string_view(CachedKeyWork::derive("alice", password)->proof()));
    EXPECT_EQ(login->fields.at("dev").stringValue()->size(), 32u);
    EXPECT_EQ(*login->fields.at("version").stringValue(), "0.1.1.0");
    EXPECT_EQ(login->fields.at("private_cloud").integerValue(), 1);
    EXPECT_FALSE(login->fields.contains("cloud_proof"));
    EXPECT_EQ(login->limit, 0);
    EXPECT_EQ(login->priority, ChannelPriority::service);
    // The install fetched the vault, found no published bundle and published one.
    EXPECT_EQ(server.ops(), (std::vector<std::string>{"login", "vault_get", "keys_get", "keys_put"}));
    EXPECT_TRUE(server.accounts["alice"].bundle);
    // With a session open, begin is refused as busy; a new opening needs a lock first.
    EXPECT_EQ(codeOf(accountError(io, device.account->begin())), Code::busy);
}

TEST_F(AccountTest, RefusalsBeforeAnyTraffic) {
    // Both refusals are decided on the device: an empty password gives password, and a login with
    // a character such as '!' gives login. The connect count below stays at 0.
    EXPECT_EQ(codeOf(accountError(io, device.account->signIn("alice", ""))), Code::password);
    EXPECT_EQ(codeOf(accountError(io, device.account->signIn("a!", password))), Code::login);
    EXPECT_EQ(server.connects, 0);
}

TEST_F(AccountTest, WrongPasswordIsDeniedAndLeavesNothingOpen) {
    // The mismatch is made on the server side, so the device sends just what a good sign-in would
    // and the refusal comes from the server's answer.
    server.accounts["alice"].auth = std::string(64, '0');
    EXPECT_EQ(codeOf(accountError(io, device.account->signIn("alice", password))), Code::denied);
    // A refused login must also close the channel it opened, not just report the error.
    EXPECT_TRUE(server.channels.back()->closed);
    EXPECT_EQ(codeOf(accountError(io, device.account->session())), Code::locked);
    // The opening was ended: a new one starts.
    const UUID id = runToEnd(io, device.account->begin());
    runToEnd(io, device.account->end(id));
}

TEST_F(AccountTest, AnotherSavedLoginIsBusyBeforeConnecting) {
    signIn(device);
    runToEnd(io, device.account->lock());
    // The count is taken after the first sign-in, which has already connected, so the check below
    // shows that bob's attempt adds no connection.
    const int connects = server.connects;
    // Locking ends the session but keeps alice's saved record, and that record is what blocks
    // another login here.
    EXPECT_EQ(codeOf(accountError(io, device.account->signIn("bob", password))), Code::busy);
    EXPECT_EQ(server.connects, connects);
}

TEST_F(AccountTest, MalformedLoginRepliesAreInvalid) {
    const std::string wrap = Hex::encode(server.accounts["alice"].wrapPW);
    // 64 hex digits are 32 bytes, the well-formed device value. The first case below uses 62
    // digits, which is 31 bytes, and must be refused.
    const std::string device32 = std::string(64, 'a');
    struct Case {
        const char* name;
        std::string reply;
        Code expected;
    };
    // Encodes the same bytes as wrap and differs only in letter case, so a refusal shows that the
    // reply must be in lower-case hex.
    std::string upper = wrap;
    // The cast to unsigned char is needed because toupper has undefined behaviour for a negative
    // char value.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The last case differs in kind: 120 lower-case digits parse as hex, but the wrap does not
    // open with this password's key, so the answer is noVault and not invalidReply.
    const std::vector<Case> cases = {
        {"device of 31 bytes", R"({"device":")" + std::string(62, 'a') + R"(","wrap_pw":")" + wrap + "\"}", Code::invalidReply},
        {"upper-case wrap", R"({"device":")" + device32 + R"(","wrap_pw":")" + upper + "\"}", Code::invalidReply},
        {"missing wrap", R"({"device":")" + device32 + "\"}", Code::invalidReply},
        {"device a number", R"({"device":5,"wrap_pw":")" + wrap + "\"}", Code::invalidReply},
        {"wrap of another key", R"({"device":")" + device32 + R"(","wrap_pw":")" + std::string(120, 'b') + "\"}",
         Code::noVault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook holds references to the loop's case, which is fine while that pass runs. It is
        // replaced on the next pass and again after the loop, so it does not outlive the cases.
        server.hooks["login"] = [&](const SeenRequest&) -> FakeClassicServer::Outcome { return replyOf(c.reply); };
        EXPECT_EQ(codeOf(accountError(io, device.account->signIn("alice", password))), c.expected);
        EXPECT_TRUE(server.channels.back()->closed);
    }
    // This reply lacks both device and wrap_pw and carries a body that is present but empty.
    server.hooks["login"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
        return replyOf(R"({"ok":true})", Bytes{});
    };
    EXPECT_EQ(codeOf(accountError(io, device.account->signIn("alice", password))), Code::invalidReply);
}

TEST_F(AccountTest, RefusalCodesOfTheLoginAreMapped) {
    // Two server codes share one result: update and unsupported both become unsupported.
    // mailbox_full has no meaning of its own for a login and falls to invalidReply.
    const std::vector<std::pair<std::string, Code>> cases = {
        {"denied", Code::denied},       {"phrase_only", Code::phraseOnly}, {"update", Code::unsupported},
        {"unsupported", Code::unsupported}, {"stale", Code::vaultChanged}, {"mailbox_full", Code::invalidReply},
    };
    for (const auto& [code, expected] : cases) {
        SCOPED_TRACE(code);
        // The init-capture copies the string into the hook, so the hook owns its code instead of
        // referring to the loop's structured binding.
        server.hooks["login"] = [code = code](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal(code); };
        EXPECT_EQ(codeOf(accountError(io, device.account->signIn("alice", password))), expected);
    }
    server.hooks["login"] = [](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal("limit", 30); };
    // Compares the whole error and not just its code, so the 30 sent with the refusal must reach
    // the caller.
    EXPECT_EQ(accountError(io, device.account->signIn("alice", password)), ClassicAccountError(Code::limit, 30));
}

TEST_F(AccountTest, ConnectFailuresAreMappedAndEndTheOpening) {
    server.connectFailure = ClassicAccountError(Code::address);
    EXPECT_EQ(codeOf(accountError(io, device.account->signIn("alice", password))), Code::address);
    server.connectFailure.reset();
    // Would be busy if the failed connect had left its opening in place, so this sign-in is itself
    // the check that the opening was ended.
    signIn(device);
    EXPECT_EQ(session(device).login, "alice");
}

// A lock at each suspension of the sign-in stops it, leaves no session and
// lets a new opening start.
TEST_F(AccountTest, LockAtEachSuspensionOfSignInLeavesNoSession) {
    // These are the four requests of a first sign-in in the order they are sent, so each pass
    // stops the sign-in one step further on.
    for (const char* op : {"login", "vault_get", "keys_get", "keys_put"}) {
        SCOPED_TRACE(op);
        server.stall.insert(op);
        auto started = start(io, device.account->signIn("alice", password));
        // Also stops when the sign-in has finished, so one that fails before reaching the stalled
        // request is reported by the assertion below instead of being waited on.
        runUntil(io, [&] { return server.stalled != nullptr || started->done; });
        ASSERT_FALSE(started->done);
        runToEnd(io, device.account->lock());
        // The lock can return before the interrupted sign-in has unwound, so its result is read
        // only once it is done.
        runUntil(io, [&] { return started->done; });
        const auto code = accountCode(started->error);
        ASSERT_TRUE(code);
        // Either code is accepted, since the test does not fix whether the sign-in ends with a
        // network error or with the lock.
        EXPECT_TRUE(*code == Code::network || *code == Code::locked) << ClassicAccountError::rawValue(*code);
        // Clears the held request. Otherwise the next pass would find stalled already set and lock
        // before its own request was reached.
        server.stalled.reset();
        EXPECT_EQ(codeOf(accountError(io, device.account->session())), Code::locked);
    }
    signIn(device);
    EXPECT_EQ(session(device).login, "alice");
}

TEST_F(AccountTest, RestoreSignsInAgainFromTheSavedCredential) {
    // Nothing is saved yet, so restore answers false rather than throwing, and does not connect.
    EXPECT_FALSE(runToEnd(io, device.account->restore()));
    EXPECT_EQ(server.connects, 0);
    signIn(device);
    EXPECT_TRUE(runToEnd(io, device.account->restore()));  // already active: no request
    EXPECT_EQ(server.count("resume"), 0u);
    const UUID first = session(device).id;
    runToEnd(io, device.account->lock());
    EXPECT_TRUE(runToEnd(io, device.account->restore()));
    // Restoring makes a new session with a new id, so anything bound to the earlier id is stale
    // even though the login is the same.
    EXPECT_NE(session(device).id, first);
    const SeenRequest* resume = server.last("resume");
    ASSERT_NE(resume, nullptr);
    // 64 characters, the hex form of the 32-byte device value that the login reply must contain.
    EXPECT_EQ(resume->fields.at("device").stringValue()->size(), 64u);
    EXPECT_EQ(resume->fields.at("private_cloud").integerValue(), 1);
}

TEST_F(AccountTest, ADeniedDeviceIsDisplacedAndKeepsItsRecord) {
    signIn(device);
    runToEnd(io, device.account->lock());
    // Makes the server forget the saved device token, so the resume is turned down while the
    // record on the device is intact. The caller sees displaced and not denied.
    server.accounts["alice"].devices.clear();
    EXPECT_EQ(codeOf(accountError(io, device.account->restore())), Code::displaced);
    EXPECT_TRUE(device.account->local().current());
}

TEST_F(AccountTest, AMissingAccountKeyIsSavedCredentialMissingWithoutConnecting) {
    signIn(device);
    runToEnd(io, device.account->lock());
    const auto record = device.account->local().current();
    // Removes just the account key. The record and the device token stay, so restore finds a saved
    // login it cannot use and must notice that before it connects.
    AccountKeyStore(device.account->local().prefix() + ".k", *device.fixture.keychain).remove(record->slot.text());
    const int connects = server.connects;
    EXPECT_EQ(codeOf(accountError(io, device.account->restore())), Code::savedCredentialMissing);
    EXPECT_EQ(server.connects, connects);
}

TEST_F(AccountTest, ASecondDeviceDisplacesTheFirst) {
    // Shares the server and context with the fixture's device but has no saved login of its own,
    // so its sign-in is a full one that replaces the first device's token.
    Device second(io, server);
    signIn(device);
    runToEnd(io, device.account->lock());
    signIn(second);
    EXPECT_EQ(session(second).login, "alice");
    EXPECT_EQ(codeOf(accountError(io, device.account->restore())), Code::displaced);
}

TEST_F(AccountTest, LockDuringRestoreLeavesNoSession) {
    signIn(device);
    runToEnd(io, device.account->lock());
    // keys_put is not among the stalled requests: the first sign-in has already published the
    // bundle, so a restore has none to publish.
    for (const char* op : {"resume", "vault_get", "keys_get"}) {
        SCOPED_TRACE(op);
        server.stall.insert(op);
        auto started = start(io, device.account->restore());
        runUntil(io, [&] { return server.stalled != nullptr || started->done; });
        runToEnd(io, device.account->lock());
        runUntil(io, [&] { return started->done; });
        EXPECT_TRUE(started->error);
        server.stalled.reset();
        EXPECT_EQ(codeOf(accountError(io, device.account->session())), Code::locked);
    }
    // The interrupted restores must leave the saved login usable; had one of them dropped the
    // record or its secrets, this would fail.
    EXPECT_TRUE(runToEnd(io, device.account->restore()));
}

TEST_F(AccountTest, AFailingMaintenanceRoundLocksTheInstall) {
    // The login itself succeeds here. The bad bundle arrives later, during the install, so the
    // sign-in has to undo a state that is already partly set up.
    server.hooks["keys_get"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
        return replyOf(R"({"ok":true})", bytesOf("not a bundle"));
    };
    EXPECT_EQ(codeOf(accountError(io, device.account->signIn("alice", password))), Code::vaultChanged);
    EXPECT_EQ(codeOf(accountError(io, device.account->session())), Code::locked);
    // Nothing saved, and the store closed: the same login signs in once the server is sane.
    EXPECT_FALSE(device.account->local().current());
    server.hooks.clear();
    signIn(device);
}

TEST_F(AccountTest, ASignInReplacesTheSavedCredentialOfTheSameLogin) {
    signIn(device);
    const auto first = device.account->local().current();
    runToEnd(io, device.account->lock());
    signIn(device);
    const auto second = device.account->local().current();
    ASSERT_TRUE(first && second);
    // A sign-in puts its secrets under a new slot instead of overwriting the old one. The checks
    // below see that the old slot's key and device token are then removed, so no orphans remain.
    EXPECT_NE(first->slot, second->slot);
    const std::string prefix = device.account->local().prefix();
    EXPECT_FALSE(device.fixture.keychain->items.contains({prefix + ".k", first->slot.text()}));
    EXPECT_FALSE(device.fixture.keychain->items.contains({prefix + ".device", first->slot.text()}));
    EXPECT_TRUE(device.fixture.keychain->items.contains({prefix + ".device", second->slot.text()}));
}

TEST_F(AccountTest, NewLoginWhoseRecordCannotBeWrittenRemovesItsItems) {
    // The record is the last piece to fail here: the secrets may already be in the keychain when
    // its write is refused, and they must be taken out again.
    device.fixture.files->failWrites.insert("current");
    EXPECT_EQ(codeOf(accountError(io, device.account->signIn("alice", password))), Code::storage);
    // The failed sign-in leaves no record to read its slot from, so the whole keychain is searched
    // for items under either service name.
    for (const auto& [key, item] : device.fixture.keychain->items) {
        EXPECT_NE(key.first, device.account->local().prefix() + ".k");
        EXPECT_NE(key.first, device.account->local().prefix() + ".device");
    }
    EXPECT_EQ(codeOf(accountError(io, device.account->session())), Code::locked);
}

// MARK: - Logout

TEST_F(AccountTest, LogoutRevokesOnTheServerAndRemovesTheSecrets) {
    signIn(device);
    // Read before the logout, which deletes the record; the slot is needed afterwards to look for
    // leftover secrets.
    const auto record = device.account->local().current();
    runToEnd(io, device.account->logout());
    EXPECT_FALSE(device.account->local().current());
    EXPECT_FALSE(std::filesystem::exists(device.fixture.root() / "logout-pending"));
    for (const auto& [key, item] : device.fixture.keychain->items) EXPECT_NE(key.second, record->slot.text());
    const auto ops = server.ops();
    // The four requests of the sign-in come first in the list, so stepping back two from the end
    // is in range and picks out what the logout sent.
    EXPECT_EQ(std::vector<std::string>(ops.end() - 2, ops.end()), (std::vector<std::string>{"resume", "logout"}));
    const SeenRequest* resume = server.last("resume");
    // The resume of a logout leaves out private_cloud, unlike the resume of a restore, which sends
    // 1.
    EXPECT_FALSE(resume->fields.contains("private_cloud"));
    EXPECT_TRUE(server.accounts["alice"].devices.empty());
    EXPECT_FALSE(runToEnd(io, device.account->restore()));
}

// Signing out from the locked screen still revokes this device.
TEST_F(AccountTest, LogoutWhileLockedRevokesTheSavedDevice) {
    signIn(device);
    runToEnd(io, device.account->lock());
    // A copy, because the logout empties the server's set and the token is compared with the
    // resume request afterwards.
    const std::set<std::string> devices = server.accounts["alice"].devices;
    ASSERT_EQ(devices.size(), 1u);
    // Marks where the logout's requests begin, so that those of the earlier sign-in are left out
    // of the comparison.
    const std::size_t before = server.seen.size();
    runToEnd(io, device.account->logout());
    std::vector<std::string> after;
    for (std::size_t i = before; i < server.seen.size(); ++i) after.push_back(server.seen[i].op);
    EXPECT_EQ(after, (std::vector<std::string>{"resume", "logout"}));
    EXPECT_EQ(*server.last("resume")->fields.at("device").stringValue(), *devices.begin());
    EXPECT_TRUE(server.accounts["alice"].devices.empty());
    EXPECT_FALSE(device.account->local().current());
}

TEST_F(AccountTest, LogoutOutcomes) {
    struct Case {
        const char* name;
        std::function<void(FakeClassicServer&)> setup;
        std::optional<Code> expected;
    };
    // A denied resume counts as a clean logout, since the server no longer accepts that device.
    // Another refusal, or no connection, leaves the revocation open and gives revokeUnconfirmed.
    const std::vector<Case> cases = {
        {"resume denied", [](FakeClassicServer& s) {
             s.hooks["resume"] = [](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal("denied"); };
         }, std::nullopt},
        {"resume refused otherwise", [](FakeClassicServer& s) {
             s.hooks["resume"] = [](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal("limit"); };
         }, Code::revokeUnconfirmed},
        {"logout refused", [](FakeClassicServer& s) {
             s.hooks["logout"] = [](const SeenRequest&) -> FakeClassicServer::Outcome { return refusal("auth"); };
         }, Code::revokeUnconfirmed},
        {"no connection", [](FakeClassicServer& s) { s.connectFailure = ClassicAccountError(Code::network); },
         Code::revokeUnconfirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.hooks.clear();
        // The previous case's failure has to go before the sign-in, which needs a working
        // connection. The new case's setup is applied after it, so that just the logout is
        // affected.
        server.connectFailure.reset();
        signIn(device);
        c.setup(server);
        const auto error = accountError(io, device.account->logout());
        EXPECT_EQ(error ? std::optional<Code>(error->code()) : std::nullopt, c.expected);
        // Holds for each case, so a logout reported as unconfirmed has still forgotten the login
        // on this device.
        EXPECT_FALSE(device.account->local().current());
    }
}

TEST_F(AccountTest, LogoutWithoutASavedLoginContactsNobody) {
    runToEnd(io, device.account->logout());
    EXPECT_EQ(server.connects, 0);
    EXPECT_FALSE(std::filesystem::exists(device.fixture.root() / "logout-pending"));
}

TEST_F(AccountTest, AnUnreadableTokenStillSignsOutButIsUnconfirmed) {
    signIn(device);
    runToEnd(io, device.account->lock());
    const auto record = device.account->local().current();
    // Removes the device token but keeps the record and the key. Without the token the server
    // cannot be asked to revoke it, yet the local sign-out goes ahead.
    device.fixture.keychain->items.erase({device.account->local().prefix() + ".device", record->slot.text()});
    EXPECT_EQ(codeOf(accountError(io, device.account->logout())), Code::revokeUnconfirmed);
    EXPECT_FALSE(device.account->local().current());
}

TEST_F(AccountTest, AnUnrecordedLogoutIsRecordedByTheNextOpening) {
    signIn(device);
    // The marker is written before anything is removed. If that write fails, the logout stops
    // there and the saved login stays complete.
    device.fixture.files->failWrites.insert("logout-pending");
    EXPECT_EQ(codeOf(accountError(io, device.account->logout())), Code::logoutUnrecorded);
    EXPECT_TRUE(device.account->local().current());  // nothing removed
    // The wish to log out is remembered while the account object lives: restore first tries the
    // marker again and, when that fails too, reports it instead of signing in.
    EXPECT_EQ(codeOf(accountError(io, device.account->restore())), Code::logoutUnrecorded);
    device.fixture.files->failWrites.clear();
    EXPECT_FALSE(runToEnd(io, device.account->restore()));  // the marker written, the login forgotten
    EXPECT_FALSE(device.account->local().current());
}

TEST_F(AccountTest, AnInterruptedLogoutIsCompletedByTheNextBegin) {
    signIn(device);
    runToEnd(io, device.account->lock());
    const Bytes marker{0x01};
    // Writes the marker straight to disk, giving the state of a logout that stopped after
    // recording itself but before removing the record.
    DiskClassicFiles().write(device.fixture.root() / "logout-pending", marker, ChatFileProtection::complete);
    // The record and its secrets are still usable, so false here shows that the marker takes
    // precedence over the saved login.
    EXPECT_FALSE(runToEnd(io, device.account->restore()));
    EXPECT_FALSE(device.account->local().current());
}

TEST_F(AccountTest, LogoutDuringASignInSupersedesIt) {
    server.stall.insert("login");
    auto started = start(io, device.account->signIn("alice", password));
    runUntil(io, [&] { return server.stalled != nullptr; });
    // No record has been saved at this point, so the logout has nothing to revoke; what it must do
    // is end the running opening.
    runToEnd(io, device.account->logout());
    runUntil(io, [&] { return started->done; });
    EXPECT_TRUE(started->error);
    EXPECT_EQ(codeOf(accountError(io, device.account->session())), Code::locked);
}

// MARK: - Vault access, tickets and capabilities

TEST_F(AccountTest, VaultAccessIsBoundToTheSession) {
    signIn(device);
    const UUID id = session(device).id;
    const auto sizes = runToEnd(io, device.account->withVault(id, [](ByteView vault) { return vault.size(); }));
    EXPECT_GT(sizes, 0u);
    const auto borrow = [&] {
        return runToEnd(io, device.account->withVaultAuthorization(
                                id, [](ByteView, const std::shared_ptr<VaultBorrow>& b) { return b; }));
    };
    // Compares the shared pointers, so within one session both calls must hand out the very same
    // borrow object.
    EXPECT_EQ(borrow(), borrow());
    const ByteView* seen = nullptr;
    Bytes copy;
    EXPECT_THROW(runToEnd(io, device.account->withVault(id, [&](ByteView vault) -> int {
                     copy.assign(vault.begin(), vault.end());
                     // The view exists just for the duration of the closure. Its address is later
                     // compared with null and not followed; bytes needed afterwards must be
                     // copied, as above.
                     seen = &vault;
                     throw std::runtime_error("closure");
                 })),
                 std::runtime_error);
    EXPECT_NE(seen, nullptr);
    const auto kept = borrow();
    runToEnd(io, device.account->lock());
    // Holding the pointer keeps the borrow object alive but not its permission: after the lock
    // isCurrent is false, so a holder has to ask before relying on it.
    EXPECT_FALSE(kept->isCurrent());
    signIn(device);
    bool called = false;
    // The same login is active again, but under a new id. The old id is refused before the closure
    // runs, which the flag shows.
    EXPECT_EQ(codeOf(accountError(io, device.account->withVault(id, [&](ByteView) { return called = true; }))),
              Code::locked);
    EXPECT_FALSE(called);
}

TEST_F(AccountTest, SpeakingLimitsAndFeatures) {
    struct Case {
        std::optional<std::int64_t> advertised;
        bool feature;
        std::optional<std::int64_t> expected;
    };
    // A limit from 1 to 100000 is used as sent. 0, 100001 and an absent value fall back to 5000.
    // Without tts-ticket-1 there is no limit at all, even though 300 was advertised.
    const std::vector<Case> cases = {{0, true, 5000},      {100001, true, 5000}, {std::nullopt, true, 5000},
                                     {100000, true, 100000}, {1, true, 1},        {300, false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advertised.value_or(-1));
        server.ttsChars = c.advertised;
        server.features = {"users-1", "room-1"};
        if (c.feature) server.features.insert("tts-ticket-1");
        signIn(device);
        const UUID id = session(device).id;
        EXPECT_EQ(runToEnd(io, device.account->speakingLimit(id)), c.expected);
        EXPECT_EQ(runToEnd(io, device.account->supportsSpeaking(id)), c.expected.has_value());
        EXPECT_TRUE(runToEnd(io, device.account->supportsCanvas(id)));
        EXPECT_FALSE(runToEnd(io, device.account->supportsTranscription(id)));
        runToEnd(io, device.account->lock());
        // For a session that has ended, the capability question answers false; it does not throw
        // as vault access does.
        EXPECT_FALSE(runToEnd(io, device.account->supportsCanvas(id)));
    }
}

TEST_F(AccountTest, TicketsFollowTheSessionAndTheFeatures) {
    // Offers transcription but not speaking, so the same valid session id gets a ticket from one
    // call and "unavailable" from the other.
    server.features = {"users-1", "asr-ticket-1"};
    signIn(device);
    const UUID id = session(device).id;
    EXPECT_EQ(runToEnd(io, device.account->transcriptionTicket(id)), "kt1.abc.def");
    const SeenRequest* asked = server.last("transcribe_ticket");
    EXPECT_EQ(asked->limit, 0);
    // Takes the coroutine by value because an awaitable can be moved but not copied. An exception
    // of another type passes through and fails the test.
    const auto reason = [&](auto work) -> std::string {
        try {
            (void)runToEnd(io, std::move(work));
        } catch (const ClassicTranscriptProblem& p) {
            return p.what();
        } catch (const ClassicSpeakProblem& p) {
            return p.what();
        }
        return "none";
    };
    EXPECT_EQ(reason(device.account->speakingTicket(id)), "unavailable");
    // An id of no session is reported as signedOut, distinct from the "unavailable" of a missing
    // feature.
    EXPECT_EQ(reason(device.account->transcriptionTicket(randomUUID())), "signedOut");
    server.hooks["transcribe_ticket"] = [](const SeenRequest&) -> FakeClassicServer::Outcome {
        // The space makes the ticket malformed, although the reply itself is a success.
        return replyOf(R"({"ok":true,"ticket":"a b"})");
    };
    EXPECT_EQ(reason(device.account->transcriptionTicket(id)), "badTicket");
    // A good ticket is taken only from a reply without a body; within the
    // reply-body limit of 0 that body is an empty one.
    for (const bool withBody : {false, true}) {
        SCOPED_TRACE(withBody ? "with a body" : "without a body");
        server.hooks["transcribe_ticket"] = [withBody](const SeenRequest&) -> FakeClassicServer::Outcome {
            return replyOf(R"({"ok":true,"ticket":"abc"})", withBody ? std::optional<Bytes>(Bytes{}) : std::nullopt);
        };
        if (withBody) {
            EXPECT_EQ(reason(device.account->transcriptionTicket(id)), "badTicket");
        } else {
            EXPECT_EQ(runToEnd(io, device.account->transcriptionTicket(id)), "abc");
        }
    }
    runToEnd(io, device.account->lock());
    // The hook left from the last pass would lead to "badTicket", so "signedOut" shows that the
    // session check comes first.
    EXPECT_EQ(reason(device.account->transcriptionTicket(id)), "signedOut");
}

TEST_F(AccountTest, ASpeakingTicketFromACancelledTaskSendsNothing) {
    server.features = {"users-1", "tts-ticket-1"};
    signIn(device);
    const UUID id = session(device).id;
    asio::cancellation_signal signal;
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(io, device.account->speakingTicket(id),
                   asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, std::string) {
                       error = e;
                       done = true;
                   }));
    // Emitted before the context has run, so the cancellation is already there when the coroutine
    // starts. Terminal is the type a spawned coroutine reacts to by default.
    signal.emit(asio::cancellation_type::terminal);
    runUntil(io, [&] { return done; });
    ASSERT_TRUE(error);
    EXPECT_EQ(server.count("speak_ticket"), 0u);
}

TEST_F(AccountTest, MeshOwners) {
    signIn(device);
    const ClassicSession s = session(device);
    const ClassicMeshOwner owner = runToEnd(io, device.account->meshOwner(s.id));
    EXPECT_EQ(owner.name, "alice");
    EXPECT_TRUE(owner.scope.starts_with("alice/"));
    EXPECT_TRUE(owner.scope.ends_with("/" + s.fingerprint));
    // The two calls complement each other: savedMeshOwner is refused while a session is open and
    // meshOwner once it is closed. The last check shows that both give the same owner.
    EXPECT_EQ(codeOf(accountError(io, device.account->savedMeshOwner())), Code::locked);
    runToEnd(io, device.account->lock());
    EXPECT_EQ(codeOf(accountError(io, device.account->meshOwner(s.id))), Code::locked);
    EXPECT_EQ(runToEnd(io, device.account->savedMeshOwner()), owner);
}

// The cloud's client and library belong to one signed-in session with cloud
// access; without a session at all both are unavailable, like for another
// session, never "locked".
TEST_F(AccountTest, CloudPartsOfNoSessionOrAnotherAreUnavailable) {
    const std::string scope(32, 'a');
    // Turns each result into a word, so a wrong one is readable in the failure message and
    // "locked" can be told apart from "unavailable". "built" means that nothing was thrown.
    const auto outcome = [&](auto work) -> std::string {
        try {
            (void)runToEnd(io, std::move(work));
        } catch (const CloudR1Error& e) {
            return e.code() == CloudR1Error::Code::unavailable ? "unavailable" : "other cloud error";
        } catch (const ClassicAccountError& e) {
            return e.code() == Code::locked ? "locked" : "other account error";
        }
        return "built";
    };
    // Matches no session at any point, so it can be used both before the sign-in and while another
    // session is open.
    const UUID never = randomUUID();
    EXPECT_EQ(outcome(device.account->cloudLibrary(never, scope)), "unavailable") << "before any sign-in";
    EXPECT_EQ(outcome(device.account->cloudClient(never)), "unavailable") << "before any sign-in";

    signIn(device);
    const UUID id = session(device).id;
    // This server offers no private cloud: the session's access is disabled.
    EXPECT_EQ(outcome(device.account->cloudLibrary(id, scope)), "unavailable");
    EXPECT_EQ(outcome(device.account->cloudLibrary(never, scope)), "unavailable");

    runToEnd(io, device.account->lock());
    EXPECT_EQ(outcome(device.account->cloudLibrary(id, scope)), "unavailable") << "after the lock";
    EXPECT_EQ(outcome(device.account->cloudClient(id)), "unavailable") << "after the lock";
}

TEST_F(AccountTest, SessionsHaveTheirOwnScopesAndLockClosesThem) {
    signIn(device);
    const ClassicSession first = session(device);
    int closed = 0;
    const UUID call = randomUUID();
    // The call id is reserved first and its closing action attached afterwards, under the same id.
    first.voiceScope->reserve(call);
    first.voiceScope->attach(call, [&] { ++closed; });
    runToEnd(io, device.account->lock());
    // The action has run exactly once by the time lock returns; the caller does not need to wait
    // for it.
    EXPECT_EQ(closed, 1);
    // reserve is an ordinary call and not a coroutine, so accountError does not fit; the lambda
    // turns its exception into the optional that codeOf takes.
    EXPECT_EQ(codeOf([&]() -> std::optional<ClassicAccountError> {
                  try {
                      first.voiceScope->reserve(randomUUID());
                  } catch (const ClassicAccountError& e) {
                      return e;
                  }
                  return std::nullopt;
              }()),
              Code::locked);
    EXPECT_TRUE(runToEnd(io, device.account->restore()));
    const ClassicSession second = session(device);
    // The first session still holds its old scopes here, so the new ones cannot merely happen to
    // reuse their addresses.
    EXPECT_NE(first.voiceScope, second.voiceScope);
    EXPECT_NE(first.canvasScope, second.canvasScope);
}

}  // namespace
}  // namespace qel::testing
