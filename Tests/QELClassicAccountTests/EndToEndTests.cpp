// End to end: the account actor with its real folder layout, the classic
// connect over loopback TLS and a real qel-stand process.

#include "LiveStandSupport.h"
#include "SpeechTestSupport.h"

#include "QELAccountKeys/Phrase.h"
#include "QELClassicAccount/Link/ClassicGreeting.h"
#include "QELClassicAccount/Registration/ClassicRegistrationError.h"
#include "QELClassicAccount/Registration/RegistrationRecords.h"

#include <asio/executor_work_guard.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with predefined macros and Clang through __has_feature. Either
// branch sets the one flag that makes the load test run with a smaller crowd.
#define QEL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in its own nested condition because a preprocessor without __has_feature
// could not parse that expression, even behind a defined() check on the same line.
#define QEL_TEST_SANITIZED 1
#endif
#endif

namespace qel::testing {
namespace {

using Code = ClassicAccountError::Code;

// Registration, sign-in and the keys the interruption test derives for itself must all use the
// same password, or the envelope in the pending file would not open.
constexpr const char* kPassword = "long enough password";

// Turns "no session" into a value to compare: nullopt means the account is locked. Another
// ClassicAccountError code also yields nullopt but records a failure, and an exception of another
// type leaves this function and fails the test.
std::optional<std::string> sessionLogin(asio::io_context& io, const std::shared_ptr<ClassicAccount>& account) {
    try {
        return runToEnd(io, account->session()).login;
    } catch (const ClassicAccountError& e) {
        EXPECT_EQ(e.code(), Code::locked);
        return std::nullopt;
    }
}

// Registers through the normal two steps: the words are asked for first and then handed back. A
// failed ASSERT in here returns from this helper only, so the calling test goes on and fails at
// its next check.
void registerNew(asio::io_context& io, LiveDevice& device, const std::string& login) {
    auto words = runToEnd(io, device.account->registrationWords(login, kPassword));
    ASSERT_TRUE(words);
    runToEnd(io, device.account->registerAccount(login, kPassword, words, std::nullopt));
}

// One round trip on a fresh connection: by then the stand has read what an
// earlier connection wrote.
void settle(asio::io_context& io, const LiveStand& stand) {
    const ClassicLink link = stand.probe(io);
    EXPECT_TRUE(ask(io, link, "ping").reply);
    link.channel->close();
}

// Presents a device token straight to the stand, past the account code, so a test can see what the
// server itself thinks of it. A revoked token comes back with "denied" in `refused`. An accepted
// one also opens the session that later requests on this link use.
ProbeAnswer resume(asio::io_context& io, const ClassicLink& link, const std::string& login, ByteView token) {
    return ask(io, link, "resume", {{"login", CanonicalValue(login)}, {"device", CanonicalValue(Hex::encode(token))}});
}

// The disk until the named file is written; after that every call fails, as
// if the process had died right there.
class DyingFiles final : public ClassicFiles {
public:
    bool exists(const std::filesystem::path& item) override { return alive().exists(item); }
    Bytes read(const std::filesystem::path& file) override { return alive().read(file); }
    // The write completes before the disk dies, so the named file is whole and whatever was to
    // follow it is missing. With the logout marker as the name, the marker is on disk while the
    // removal of the current record can no longer happen.
    void write(const std::filesystem::path& file, ByteView bytes, ChatFileProtection protection) override {
        alive().write(file, bytes, protection);
        if (file.filename() == dieAfter) dead = true;
    }
    void remove(const std::filesystem::path& file) override { alive().remove(file); }
    void createDirectories(const std::filesystem::path& folder) override { alive().createDirectories(folder); }
    void protect(const std::filesystem::path& item, ChatFileProtection protection) override {
        alive().protect(item, protection);
    }
    void excludeFromBackup(const std::filesystem::path& item) override { alive().excludeFromBackup(item); }
    std::shared_ptr<ChatFileAttributes> chatAttributes() override { return disk.chatAttributes(); }

    std::string dieAfter;
    bool dead = false;

private:
    // The gate for the reading and changing calls. It throws the error a failing device would
    // give, so the account meets an ordinary I/O failure and not a special test exception. Nothing
    // sets `dead` back: a healthy disk needs another object.
    DiskClassicFiles& alive() {
        if (dead) throw std::system_error(EIO, std::generic_category());
        return disk;
    }
    DiskClassicFiles disk;
};

// One story in which each stage needs the one before: alice registers on the first device, the
// second device's sign-in revokes the first, and the second device's broken logout is finished by
// its next opening.
TEST(LiveAccountTest, RegisterLockRestoreDisplaceAndALogoutCompletedByTheNextBegin) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    LiveDevice first(io, stand);

    const std::filesystem::path pending = first.account->local().registrationFile("alice");
    // One entry is added per connect, so comparing with a single true proves two things: there was
    // exactly one connection, and the pending file was already on disk before it.
    std::vector<bool> pendingAtConnect;
    first.sent->beforeConnect = [&] { pendingAtConnect.push_back(std::filesystem::exists(pending)); };
    registerNew(io, first, "alice");
    // The hook refers to locals of this test by reference, and later connects should not add to
    // the list, so it is taken off as soon as the registration is over.
    first.sent->beforeConnect = nullptr;
    EXPECT_EQ(pendingAtConnect, std::vector<bool>{true});
    EXPECT_FALSE(std::filesystem::exists(pending));
    EXPECT_EQ(sessionLogin(io, first.account), "alice");
    const std::vector<std::string> registration = first.sent->all();
    // Guards the iterators below: begin() + 3 on a shorter list would run past its end. Only the
    // first three operations are compared, because registration may send more after them.
    ASSERT_GE(registration.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(registration.begin(), registration.begin() + 3),
              (std::vector<std::string>{"register", "vault_get", "vault_put"}));

    // A lock ends the session but keeps the saved sign-in, which is why the restore below succeeds
    // without a password and with a single resume.
    runToEnd(io, first.account->lock());
    EXPECT_EQ(sessionLogin(io, first.account), std::nullopt);
    first.sent->clear();
    EXPECT_TRUE(runToEnd(io, first.account->restore()));
    EXPECT_EQ(sessionLogin(io, first.account), "alice");
    EXPECT_EQ(first.sent->count("resume"), 1u);

    // The second device has its own folder and keychain; its sign-in revokes the first.
    auto secondDisk = std::make_shared<DyingFiles>();
    LiveDevice second(io, stand, secondDisk);
    runToEnd(io, second.account->signIn("alice", kPassword));
    EXPECT_EQ(sessionLogin(io, second.account), "alice");

    // The first device still has its saved sign-in, but the token in it is revoked. Locking first
    // makes the restore present that token to the server, which is how the device learns that it
    // was displaced.
    runToEnd(io, first.account->lock());
    EXPECT_EQ(codeOf(accountError(io, first.account->restore())), Code::displaced);
    EXPECT_EQ(sessionLogin(io, first.account), std::nullopt);

    // A logout whose process dies right after the marker is on disk.
    const ClassicLoginRecord record = *second.account->local().current();
    // Shows that the keychain held something before the logout. Without this the loop over its
    // items further down could pass on a keychain that had been empty all along.
    ASSERT_FALSE(second.keychain->items.empty());
    secondDisk->dieAfter = ClassicLocal::logoutMarkerName;
    // The marker is written and the next file call throws, so the account reports the logout as
    // pending. Both files remain: the marker that asks for the logout and the current record that
    // it should have removed.
    EXPECT_EQ(codeOf(accountError(io, second.account->logout())), Code::logoutPending);
    EXPECT_TRUE(std::filesystem::exists(second.root() / ClassicLocal::logoutMarkerName));
    EXPECT_TRUE(std::filesystem::exists(second.root() / ClassicLocal::currentName));

    // Started again on a healthy disk: the next opening finishes the logout first.
    second.restart(stand);
    // Nothing but begin() runs between the restart and the checks, so it is begin() that completes
    // the logout. It returns the identifier of the opening, which end() takes back below.
    const UUID opening = runToEnd(io, second.account->begin());
    EXPECT_FALSE(std::filesystem::exists(second.root() / ClassicLocal::logoutMarkerName));
    EXPECT_FALSE(std::filesystem::exists(second.root() / ClassicLocal::currentName));
    // Only items under the slot of the logged-out record must be gone. Entries of another slot
    // would be allowed to stay.
    for (const auto& [item, value] : second.keychain->items) EXPECT_NE(item.second, record.slot.text()) << item.first;
    runToEnd(io, second.account->end(opening));
    // With no saved sign-in left, restore() answers false instead of throwing. A revoked sign-in,
    // as on the first device above, throws displaced.
    EXPECT_FALSE(runToEnd(io, second.account->restore()));
}

TEST(LiveAccountTest, LogoutFromTheLockedScreenRevokesTheDevice) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    LiveDevice device(io, stand);
    registerNew(io, device, "carol");
    // Taken while the account is still signed in, since the logout drops the record. The copy is
    // used afterwards to ask the server about this very token.
    const Bytes token = device.token();
    runToEnd(io, device.account->lock());
    device.sent->clear();

    runToEnd(io, device.account->logout());
    // A locked account has no session to log out of, so it must first resume with the saved token
    // and then send the logout. The list was cleared after the lock, so these two are all that the
    // logout sent.
    EXPECT_EQ(device.sent->all(), (std::vector<std::string>{"resume", "logout"}));
    EXPECT_FALSE(device.account->local().current());
    const ClassicLink probe = stand.probe(io);
    // The local record being gone proves nothing about the server. This asks it directly, and the
    // old token must now be denied.
    EXPECT_EQ(resume(io, probe, "carol", token).refused, "denied");
    probe.channel->close();
}

// A freshly registered account's first session has the server's cloud, as
// its next one after a restore has: nothing waits for a restart.
TEST(LiveAccountTest, ANewAccountsFirstSessionHasTheCloudOfTheServer) {
    useWordList();
    struct Case {
        const char* name;
        std::vector<std::string> stand;
        ClassicCloudAccess access;
    };
    const Case cases[] = {
        {"copy only", {"--test-mode", "--cloud", "copy_only"}, ClassicCloudAccess::copyOnly},
        {"read only", {"--test-mode", "--cloud", "read_only"}, ClassicCloudAccess::readOnly},
        {"no cloud", {"--test-mode"}, ClassicCloudAccess::disabled},
    };
    // The cloud mode is an argument the stand starts with, so each case gets its own stand,
    // context and device, and nina is a new account every time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        LiveStand stand(c.stand);
        LiveDevice device(io, stand);
        registerNew(io, device, "nina");
        EXPECT_EQ(runToEnd(io, device.account->session()).cloudAccess, c.access);
        runToEnd(io, device.account->lock());
        EXPECT_TRUE(runToEnd(io, device.account->restore()));
        // The same expectation as before the lock. An access mode set only by registration, or
        // only by a restore, would fail one of the two checks.
        EXPECT_EQ(runToEnd(io, device.account->session()).cloudAccess, c.access);
    }
}

// MARK: - Registration interrupted at each server step

struct Interruption {
    const char* name;
    const char* op;
    // The stand carries the request out and closes without the reply; else
    // it never answers and the client's process ends while it waits.
    bool drop;
    // What the finishing attempt has to do.
    bool recovers;
    bool puts;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages.
// Without it the parameter would be shown as raw bytes.
void PrintTo(const Interruption& c, std::ostream* out) { *out << c.name; }

class RegistrationInterruptionTest : public ::testing::TestWithParam<Interruption> {};

// Breaks a registration at one request, reads from the pending file what the account meant to
// store, finishes with a second attempt, and then asks the server through a separate connection
// whether it holds exactly those values.
TEST_P(RegistrationInterruptionTest, TheNextStartFinishesWithTheSameWraps) {
    const Interruption& c = GetParam();
    useWordList();
    asio::io_context io;
    LiveStand stand;
    LiveDevice device(io, stand);
    const std::string login = "dave";
    auto words = runToEnd(io, device.account->registrationWords(login, kPassword));
    ASSERT_TRUE(words);

    // The stand is armed before the registration starts, since the request named by c.op is sent
    // in the middle of it.
    script(io, stand, c.drop ? "test_drop" : "test_stall", c.op);
    if (c.drop) {
        // Only the fact of a failure is checked. Which error a connection closed without a reply
        // turns into is left open.
        EXPECT_NE(errorName(io, device.account->registerAccount(login, kPassword, words, std::nullopt)), "none");
    } else {
        auto running = start(io, device.account->registerAccount(login, kPassword, words, std::nullopt));
        // The registration runs in the background until the request has been sent. settle() then
        // makes sure the stand has read it, so the restart falls in the wait for the reply and not
        // before the request arrived.
        runUntil(io, [&] { return device.sent->count(c.op) > 0; });
        settle(io, stand);
        device.restart(stand);
        // The attempt outlives the restart as a coroutine on this context. It is driven to its end
        // here, where it must have failed, so that it cannot mix with the second attempt.
        runUntil(io, [&] { return running->done; });
        EXPECT_TRUE(running->error);
    }
    EXPECT_EQ(sessionLogin(io, device.account), std::nullopt);

    // What the pending file promises the server will hold.
    const std::filesystem::path pending = device.account->local().registrationFile(login);
    ASSERT_TRUE(std::filesystem::exists(pending));
    const Bytes saved = DiskClassicFiles().read(pending);
    const RegistrationEnvelope envelope = RegistrationEnvelope::decode(saved);
    const ClassicPassword keys(login, kPassword);
    // The envelope opens in two steps: the password's keys unwrap the account key, and that key
    // opens the ciphertext that holds the draft. Here the label for opening is "register|dave", so
    // it depends on the login.
    AccountKey key = keys.unwrap(envelope.wrappedKey, login);
    const RegistrationDraft draft = RegistrationDraft::decode(Vault::open(envelope.ciphertext, key, "register|" + login, 1));
    // The account key has done its work once the draft is open, so it is wiped before anything
    // else runs. The checks below need the draft and the envelope only.
    key.wipe();

    device.restart(stand);
    device.sent->clear();
    // No words are passed, so this attempt has to take everything from the pending file. The
    // restart before it makes sure that nothing is left over in memory.
    runToEnd(io, device.account->registerAccount(login, kPassword, std::nullopt, std::nullopt));
    EXPECT_EQ(sessionLogin(io, device.account), login);
    EXPECT_FALSE(std::filesystem::exists(pending));
    // The list was cleared before this attempt, so the counts are its alone. For
    // DroppedAfterVaultPut they are one recover_start and no vault_put, as the first attempt's
    // vault is already stored.
    EXPECT_EQ(device.sent->count("recover_start"), c.recovers ? 1u : 0u);
    EXPECT_EQ(device.sent->count("vault_put"), c.puts ? 1u : 0u);

    const ClassicLink probe = stand.probe(io);
    // Proves with the draft's recovery value that the server knows the account by it, and that the
    // seed wrap it returns is the one in the pending file, not one made anew by the second
    // attempt.
    const ProbeAnswer seed = ask(io, probe, "recover_start",
                                 {{"login", CanonicalValue(login)}, {"recovery", CanonicalValue(Hex::encode(draft.recovery))}});
    ASSERT_TRUE(seed.reply) << seed.refused;
    EXPECT_EQ(ClassicReplyFields::hex(seed.reply->fields, "wrap_seed", 60), draft.seedWrap);
    // The password proof must be accepted, and the wrapped key that comes back must equal the
    // envelope's. This login also gives the probe the session in which it reads the vault next.
    const ProbeAnswer signedIn = ask(io, probe, "login",
                                     {{"login", CanonicalValue(login)},
                                      {"auth", CanonicalValue(keys.proof())},
                                      {"dev", CanonicalValue(std::string(32, '0'))}});
    ASSERT_TRUE(signedIn.reply) << signedIn.refused;
    EXPECT_EQ(ClassicReplyFields::hex(signedIn.reply->fields, "wrap_pw", 60), envelope.wrappedKey);
    const ProbeAnswer vault = ask(io, probe, "vault_get");
    ASSERT_TRUE(vault.reply) << vault.refused;
    // Revision 1 is that of the first vault. The finishing attempt must leave it so whether it
    // wrote the vault itself or found it already there.
    EXPECT_EQ(ClassicReplyFields::revision(vault.reply->fields), 1);
    EXPECT_EQ(vault.reply->body, draft.vault);
    probe.channel->close();
}

// A dropped request was carried out, a stalled one was not. KilledAwaitingRegister therefore
// leaves no account on the server and nothing to recover. KilledAwaitingVaultPut leaves an account
// without a vault, so both flags are true. DroppedAfterVaultPut leaves both in place, so the vault
// is not sent again.
INSTANTIATE_TEST_SUITE_P(
    Steps, RegistrationInterruptionTest,
    ::testing::Values(Interruption{"DroppedAfterRegister", "register", true, true, true},
                      Interruption{"DroppedAfterVaultGet", "vault_get", true, true, true},
                      Interruption{"DroppedAfterVaultPut", "vault_put", true, true, false},
                      Interruption{"KilledAwaitingRegister", "register", false, false, true},
                      Interruption{"KilledAwaitingVaultPut", "vault_put", false, true, true}),
    [](const ::testing::TestParamInfo<Interruption>& step) { return std::string(step.param.name); });

// Each refusal of a registration from the stand's own answers.
TEST(LiveRegistrationTest, EachRefusalFromItsOwnCase) {
    useWordList();
    asio::io_context io;
    // The scopes below share this stand and rely on their order. alice, boss and eve take the
    // three places, while dora's register is stalled and takes none, so fred is the first to find
    // the stand full.
    LiveStand stand({"--test-mode", "--owner-code", "boss=let-me-in", "--max-accounts", "3"});
    // Makes a whole first attempt, words included, and returns the name of its error, or "none"
    // when it succeeded.
    const auto fresh = [&](LiveDevice& device, const std::string& login, std::optional<std::string> claim = {}) {
        auto words = runToEnd(io, device.account->registrationWords(login, kPassword));
        EXPECT_TRUE(words);
        return errorName(io, device.account->registerAccount(login, kPassword, std::move(words), std::move(claim)));
    };

    LiveDevice owner(io, stand);
    EXPECT_EQ(fresh(owner, "alice"), "none");

    LiveDevice other(io, stand);
    {
        SCOPED_TRACE("taken: someone else's account, and no pending file is kept");
        EXPECT_EQ(fresh(other, "alice"), "registration.taken");
        EXPECT_FALSE(std::filesystem::exists(other.account->local().registrationFile("alice")));
    }
    {
        SCOPED_TRACE("claim: an owned login needs its code");
        EXPECT_EQ(fresh(other, "boss"), "registration.claim");
        // No words are given here or in the next call, and the second one succeeds. So a refused
        // claim, unlike a taken login, keeps the pending file, and the user can try another code
        // with the same words.
        EXPECT_EQ(errorName(io, other.account->registerAccount("boss", kPassword, std::nullopt, "wrong")),
                  "registration.claim");
        EXPECT_EQ(errorName(io, other.account->registerAccount("boss", kPassword, std::nullopt, "let-me-in")), "none");
    }
    {
        SCOPED_TRACE("savedAccount: a device that keeps another account's sign-in");
        // other is signed in as boss by now. The lock ends that session but leaves the saved
        // sign-in, and this is what refuses a registration under another login.
        runToEnd(io, other.account->lock());
        EXPECT_EQ(errorName(io, other.account->registerAccount("carl", kPassword, ClassicPhrase::generate(), std::nullopt)),
                  "registration.savedAccount");
    }

    LiveDevice third(io, stand);
    {
        SCOPED_TRACE("pending: no words and no pending file, or words the pending file does not know");
        EXPECT_EQ(errorName(io, third.account->registerAccount("dora", kPassword, std::nullopt, std::nullopt)),
                  "registration.pending");
        // Leaves a pending file behind on purpose: dora's register gets no answer, and the lock
        // ends the attempt while it waits. A newly generated phrase then does not match the words
        // in that file.
        script(io, stand, "test_stall", "register");
        auto words = runToEnd(io, third.account->registrationWords("dora", kPassword));
        ASSERT_TRUE(words);
        auto running = start(io, third.account->registerAccount("dora", kPassword, words, std::nullopt));
        runUntil(io, [&] { return third.sent->count("register") > 0; });
        settle(io, stand);
        runToEnd(io, third.account->lock());
        runUntil(io, [&] { return running->done; });
        EXPECT_EQ(errorName(io, third.account->registerAccount("dora", kPassword, ClassicPhrase::generate(), std::nullopt)),
                  "registration.pending");
        // Cleared by hand, so that the next scopes use this device without dora's unfinished
        // registration.
        std::filesystem::remove(third.account->local().registrationFile("dora"));
    }
    {
        SCOPED_TRACE("identity: the server holds another first vault than the pending file");
        // The stand creates eve's account and closes without a reply, so the account has no vault
        // yet and the device keeps its pending file.
        script(io, stand, "test_drop", "register");
        EXPECT_NE(fresh(third, "eve"), "none");
        const ClassicLink probe = stand.probe(io);
        // Gives the probe a session as eve without her password. With it the probe can store the
        // first vault before the device does.
        ASSERT_TRUE(ask(io, probe, "test_session_as", {{"login", CanonicalValue("eve")}}).reply);
        // 64 equal bytes at revision 1, which cannot be the vault in the pending file. When the
        // device comes back to finish, it finds this vault and must refuse to open a session on
        // it.
        const ProbeAnswer put = ask(io, probe, "vault_put", {{"rev", CanonicalValue(1)}}, Bytes(64, 0x5a));
        ASSERT_TRUE(put.reply) << put.refused;
        probe.channel->close();
        EXPECT_EQ(errorName(io, third.account->registerAccount("eve", kPassword, std::nullopt, std::nullopt)),
                  "registration.identity");
        EXPECT_EQ(sessionLogin(io, third.account), std::nullopt);
        std::filesystem::remove(third.account->local().registrationFile("eve"));
    }
    {
        SCOPED_TRACE("full: alice, boss and eve fill the stand");
        EXPECT_EQ(fresh(third, "fred"), "registration.full");
    }
}

// MARK: - A lock at each suspension

enum class Opening { signIn, restore, registration };

// One place at which a lock may strike: the way of opening, and the request whose answer is still
// awaited at that moment.
struct Suspension {
    const char* name;
    Opening opening;
    const char* op;
};

void PrintTo(const Suspension& c, std::ostream* out) { *out << c.name; }

class LockedOpeningTest : public ::testing::TestWithParam<Suspension> {};

// Stalls one request of an opening, locks the account while it waits, and expects an error and no
// session. The same kind of opening must then succeed on the same account object, without a
// restart.
TEST_P(LockedOpeningTest, LeavesNoSessionAndANewOpeningStarts) {
    const Suspension& c = GetParam();
    useWordList();
    asio::io_context io;
    LiveStand stand;
    LiveDevice device(io, stand);
    const std::string login = c.opening == Opening::registration ? "frank" : "erin";
    std::optional<std::vector<std::string>> words;
    // A registration needs its words but no account yet. The other two openings need an existing
    // account that is locked with its sign-in saved.
    if (c.opening == Opening::registration) {
        words = runToEnd(io, device.account->registrationWords(login, kPassword));
        ASSERT_TRUE(words);
    } else {
        registerNew(io, device, login);
        runToEnd(io, device.account->lock());
    }
    const auto open = [&](std::optional<std::vector<std::string>> phrase) -> asio::awaitable<void> {
        auto account = device.account;
        switch (c.opening) {
        case Opening::signIn: return account->signIn(login, kPassword);
        case Opening::restore:
            // The account comes in as a parameter and not as a capture. A coroutine keeps its
            // parameters in its own frame, while captures stay in the lambda object, and this one
            // is gone as soon as the return statement ends.
            return [](std::shared_ptr<ClassicAccount> a) -> asio::awaitable<void> {
                auto op = a->restore();
                // restore() reports that it found nothing by returning false. Throwing here makes
                // that a failure like any other, so the second opening below cannot pass without
                // having restored something.
                if (!co_await std::move(op)) throw std::runtime_error("nothing restored");
            }(account);
        case Opening::registration: break;
        }
        return account->registerAccount(login, kPassword, std::move(phrase), std::nullopt);
    };

    // Armed after the setup, because registerNew() itself sends register, vault_get and vault_put
    // and would otherwise run into the stall. The list of sent operations is cleared for the same
    // reason.
    script(io, stand, "test_stall", c.op);
    device.sent->clear();
    auto running = start(io, open(words));
    runUntil(io, [&] { return device.sent->count(c.op) > 0; });
    settle(io, stand);
    // The request has been read by the stand and has no answer, so the lock has to end the opening
    // by itself. Driving it to `done` also shows that the opening does not hang.
    runToEnd(io, device.account->lock());
    runUntil(io, [&] { return running->done; });
    EXPECT_TRUE(running->error);
    EXPECT_EQ(sessionLogin(io, device.account), std::nullopt);

    // Nothing of the stopped opening is left in the way of the next.
    runToEnd(io, open(std::nullopt));
    EXPECT_EQ(sessionLogin(io, device.account), login);
}

// vault_get is listed for all three openings: each reads the vault before its session is there, so
// a lock can fall after the server has accepted the device and before the account is installed.
INSTANTIATE_TEST_SUITE_P(
    Suspensions, LockedOpeningTest,
    ::testing::Values(Suspension{"SignInAwaitingLogin", Opening::signIn, "login"},
                      Suspension{"SignInInstallAwaitingVault", Opening::signIn, "vault_get"},
                      Suspension{"RestoreAwaitingResume", Opening::restore, "resume"},
                      Suspension{"RestoreInstallAwaitingVault", Opening::restore, "vault_get"},
                      Suspension{"RegistrationAwaitingRegister", Opening::registration, "register"},
                      Suspension{"RegistrationAwaitingVault", Opening::registration, "vault_get"},
                      Suspension{"RegistrationAwaitingPut", Opening::registration, "vault_put"}),
    [](const ::testing::TestParamInfo<Suspension>& step) { return std::string(step.param.name); });

// MARK: - A resumption given up

// The classic connect to the stand with the channel's deadlines on `clock`;
// it keeps only a weak reference to each connection it opens.
ClassicConnect watchedConnect(asio::any_io_executor executor, const LiveStand& stand, std::shared_ptr<ChannelClock> clock,
                              std::shared_ptr<SentOps> sent,
                              std::shared_ptr<std::vector<std::weak_ptr<AccountTLSConnection>>> opened) {
    // The stand is captured by reference and must outlive the connect. As the lambda is itself a
    // coroutine, it reads its captures from the lambda object, which must stay alive until a
    // running connect has finished.
    return [executor, &stand, clock, sent, opened]() -> asio::awaitable<ClassicLink> {
        AccountTLSConfiguration configuration("127.0.0.1", stand.port(), AccountTLSTrust::system(), {stand.pin()}, 15,
                                              15, std::nullopt, false, false);
        auto connecting = AccountTLSConnection::connect(executor, std::move(configuration));
        std::shared_ptr<AccountTLSConnection> connection = co_await std::move(connecting);
        // Noted as soon as the TLS connection exists, before the session starts, so a connection
        // whose later steps fail is counted too.
        opened->push_back(connection);
        auto starting = connection->startSession();
        std::shared_ptr<AccountTLSSession> session = co_await std::move(starting);
        ChannelSessionStart start(session->greeting(), std::make_shared<TLSSessionTransport>(session));
        auto linking = ClassicLink::open(executor, std::move(start), clock);
        ClassicLink link = co_await std::move(linking);
        // The channel is wrapped so that its requests are noted in `sent`. The test waits for
        // "resume" to appear there.
        link.channel = std::make_shared<NotingChannel>(link.channel, sent);
        co_return link;
    };
}

// The server never answers the resumption: the account gives up on it when
// the reply deadline passes, and its connection is then let go, not left
// holding a socket and a read nobody waits for.
TEST(LiveRestoreTest, AResumptionGivenUpLetsGoOfItsConnection) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    LiveDevice device(io, stand);
    registerNew(io, device, "gina");
    runToEnd(io, device.account->lock());

    auto clock = std::make_shared<SpeechClock>();
    auto opened = std::make_shared<std::vector<std::weak_ptr<AccountTLSConnection>>>();
    ClassicAccount::Services services{device.clock, device.keyWork, nullptr};
    // Replaces the account by one that works over the same files, so it finds the sign-in gina's
    // registration saved. What changes is its connect, whose deadlines now follow the test's own
    // clock.
    device.account = ClassicAccount::create(io.get_executor(), device.local(device.files), false, std::nullopt,
                                            watchedConnect(io.get_executor(), stand, clock, device.sent, opened),
                                            services);
    script(io, stand, "test_stall", "resume");
    device.sent->clear();
    auto running = start(io, device.account->restore());
    runUntil(io, [&] { return device.sent->count("resume") > 0; });
    // Moves the channel's clock past the reply deadline without any real waiting. The resume has
    // to be sent first, as time that passes before the request would not count against its reply.
    clock->advance(16 * speechSecond);
    runUntil(io, [&] { return running->done; });
    EXPECT_EQ(accountCode(running->error), Code::network);
    // Protects front() below, and shows that the account did not open a second connection after
    // giving up.
    ASSERT_EQ(opened->size(), 1u);

    // Letting go of the connection may take some more turns of the context, so this polls in real
    // time for up to five seconds and not on the test's clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto released = [&] { return opened->front().expired(); };
    while (!released() && std::chrono::steady_clock::now() < deadline) {
        // A context that has run out of work counts as stopped, and run_one_for() would then
        // return at once without running anything that was queued later.
        io.restart();
        io.run_one_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(released()) << "the given-up connection is still held " << opened->front().use_count() << " times";
}

// MARK: - Trust and the stand account

TEST(LiveConnectTest, TheClassicConnectTrustsTheStandCAThroughSSLCertFile) {
    asio::io_context io;
    LiveStand stand;
    const auto connect = [&](ClassicServerSettings settings) {
        return runToEnd(io, classicConnect(io.get_executor(), std::move(settings)));
    };
    const ClassicLink link = connect(stand.settings());
    EXPECT_TRUE(link.features.contains("users-1"));
    EXPECT_TRUE(link.features.contains("client-version-1"));
    EXPECT_TRUE(ask(io, link, "ping").reply);
    link.channel->close();

    // The same connect without the stand's CA in the store is refused.
    TempDir other;
    // A file that exists but holds no certificate. OpenSSL takes its default store from
    // SSL_CERT_FILE, so the stand's CA is unknown while the variable points here, and the correct
    // pin in the settings must not make up for that.
    const std::filesystem::path empty = other.path() / "none.pem";
    std::ofstream(empty).put('\n');
    ::setenv("SSL_CERT_FILE", empty.c_str(), 1);
    EXPECT_ANY_THROW(connect(stand.settings()));
    ::setenv("SSL_CERT_FILE", (stand.state() / "ca.pem").c_str(), 1);

    // The stand's CA is back in the store at this point, so the pin is the only thing left that
    // can refuse the connection.
    ClassicServerSettings wrongPin = stand.settings();
    wrongPin.pin = "sha256/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    EXPECT_ANY_THROW(connect(wrongPin));
    ClassicServerSettings noHost = stand.settings();
    noHost.host.clear();
    // A missing host has its own error code, so the code is checked and not just the failure. An
    // exception of another type is not caught and fails the test.
    try {
        connect(noHost);
        ADD_FAILURE() << "connected without a host";
    } catch (const ClassicAccountError& e) {
        EXPECT_EQ(e.code(), Code::address);
    }
}

TEST(LiveConnectTest, TheStandAccountRegistersOnLoopback) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    // The factory's install marker refuses the temporary folders, which the system empties;
    // the build folder may lie in one of them, the home folder does not.
    const char* home = std::getenv("HOME");
    const std::filesystem::path base =
        home != nullptr && *home == '/' ? std::filesystem::path(home) : std::filesystem::current_path();
    // mkdtemp replaces the X characters in place, so the string must be writable, and it holds the
    // real folder name only after the call.
    std::string pattern = (base / ".qel-stand-account-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    // Declared before the accounts, so it is destroyed after them and the folder goes last. The
    // error_code overload keeps a failed removal from throwing out of a destructor.
    struct Remove {
        std::filesystem::path path;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removeAtEnd{folder};
    auto clock = std::make_shared<FakeAccountClock>();
    // Every call makes an account with its own empty keychain and its own subfolder, so the
    // refused hosts share nothing with the good account but the clock.
    const auto standAccount = [&](std::string host, const std::string& name) {
        return ClassicAccount::cloudStand(io.get_executor(), std::move(host), stand.port(), stand.ca(), stand.pin(),
                                          folder / name, std::make_shared<test::MemoryKeychain>(),
                                          ClassicAccount::Services{clock, nullptr, nullptr});
    };
    auto account = standAccount("127.0.0.1", "good");
    EXPECT_TRUE(account->isCloudStand());
    auto words = runToEnd(io, account->registrationWords("gina", kPassword));
    ASSERT_TRUE(words);
    runToEnd(io, account->registerAccount("gina", kPassword, words, std::nullopt));
    EXPECT_EQ(sessionLogin(io, account), "gina");
    runToEnd(io, account->lock());

    // A host that only some resolvers read as the loopback address is not a stand.
    for (const char* host : {"localhost", "127.000.0.1", "0x7f.0.0.1"}) {
        SCOPED_TRACE(host);
        auto refused = standAccount(host, "refused");
        // The words are still handed out for such a host. The address is refused when the
        // registration itself runs.
        auto phrase = runToEnd(io, refused->registrationWords("hugo", kPassword));
        EXPECT_EQ(errorName(io, refused->registerAccount("hugo", kPassword, phrase, std::nullopt)), "account.address");
        // All three hosts use the same folder name, so it is removed after each and the next host
        // does not find the files of the last.
        std::filesystem::remove_all(folder / "refused");
    }
}

// MARK: - Load

// Every account derives its password keys twice (registration and sign-in),
// 0.4 s and 128 MiB each: 400 derivations on eight workers are about 20 s of
// wall time on an idle machine, and about a minute on a busy build host.
#if defined(QEL_TEST_SANITIZED)
// The instrumented client and stand are several times slower and heavier per
// connection; a smaller crowd runs the same concurrency.
constexpr int kLoadAccounts = 40;
#else
constexpr int kLoadAccounts = 200;
#endif

TEST(LiveLoadTest, ManyAccountsRegisterAndSignInWhilePingsKeepTheirDeadlines) {
    useWordList();
    LiveStand stand;
    asio::io_context io;
    // Each derivation holds 128 MiB: eight at a time is 1 GiB.
    auto keyWork = std::make_shared<PooledClassicKeyWork>(8);
    std::vector<std::unique_ptr<LiveDevice>> devices;
    for (int i = 0; i < kLoadAccounts; ++i) devices.push_back(std::make_unique<LiveDevice>(io, stand, nullptr, keyWork));
    std::vector<ClassicLink> pingers;
    // Opened before the threads start, while this thread is still the only one that runs the
    // context.
    for (int i = 0; i < 4; ++i) pingers.push_back(stand.probe(io));

    // Keeps run() from returning when there is nothing to do, as may be the case when the threads
    // start, before the coroutines are spawned.
    auto guard = asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });

    // These three are shared between the coroutines, which run on any of the four threads, and the
    // test's own thread, hence atomics.
    std::atomic<bool> finished{false};
    std::atomic<int> pings{0};
    std::atomic<int> failedPings{0};
    std::vector<std::future<void>> pinging;
    for (const ClassicLink& link : pingers) {
        // The channel is copied into the lambda. co_spawn keeps the lambda it is given alive until
        // the coroutine ends, while the rest is used by reference and must last until the futures
        // have been waited for.
        auto loop = [&, channel = link.channel]() -> asio::awaitable<void> {
            asio::steady_timer pause(co_await asio::this_coro::executor);
            while (!finished) {
                try {
                    auto op = channel->request(ChannelRequest("ping"));
                    (void)co_await std::move(op);
                    ++pings;
                } catch (...) {
                    // A ping past its deadline ends its channel: every later one fails too.
                    ++failedPings;
                }
                // The pause follows a failed ping as well, so a channel that has ended does not
                // turn this loop into a busy one.
                pause.expires_after(std::chrono::milliseconds(50));
                co_await pause.async_wait(asio::use_awaitable);
            }
        };
        pinging.push_back(asio::co_spawn(io, std::move(loop), asio::use_future));
    }

    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < kLoadAccounts; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "load%04d", i);
        // The login is captured as a string of its own, because `name` is a buffer that ends with
        // this iteration while the coroutine runs on. The lock between the two halves ends the
        // first session, so the sign-in really starts from the password.
        auto body = [account = devices[std::size_t(i)]->account, login = std::string(name)]() -> asio::awaitable<std::string> {
            auto asking = account->registrationWords(login, kPassword);
            auto words = co_await std::move(asking);
            auto registering = account->registerAccount(login, kPassword, std::move(words), std::nullopt);
            co_await std::move(registering);
            auto locking = account->lock();
            co_await std::move(locking);
            auto signing = account->signIn(login, kPassword);
            co_await std::move(signing);
            auto current = account->session();
            ClassicSession session = co_await std::move(current);
            co_return session.login;
        };
        runs.push_back(asio::co_spawn(io, std::move(body), asio::use_future));
    }
    int signedIn = 0;
    for (int i = 0; i < kLoadAccounts; ++i) {
        // get() rethrows what ended the coroutine. Catching it per account names the one that
        // failed and lets the others still be waited for and counted.
        try {
            char name[16];
            std::snprintf(name, sizeof name, "load%04d", i);
            EXPECT_EQ(runs[std::size_t(i)].get(), name);
            ++signedIn;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "account " << i << ": " << e.what();
        }
    }
    // Set before waiting for the ping loops, which would otherwise never end. The pings thus run
    // for as long as the accounts do, and the counters are final once the futures are done.
    finished = true;
    for (auto& f : pinging) f.get();
    EXPECT_EQ(signedIn, kLoadAccounts);
    EXPECT_GT(pings.load(), 0);
    EXPECT_EQ(failedPings.load(), 0);

    // The threads must still be running here: this thread only waits on the future, and one of
    // them has to carry out the lock.
    for (auto& device : devices) asio::co_spawn(io, device->account->lock(), asio::use_future).get();
    for (auto& link : pingers) link.channel->close();
    guard.reset();
    io.stop();
    // A thread object destroyed without a join ends the process, and the threads use the context,
    // so they are joined before it is destroyed.
    for (auto& t : threads) t.join();
}

// MARK: - Durability

TEST(LiveStandRestartTest, EverythingSurvivesAKillOfTheStand) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    LiveDevice first(io, stand);
    LiveDevice second(io, stand);
    registerNew(io, first, "hank");
    EXPECT_EQ(first.sent->count("keys_put"), 1u);
    // Read before the second device signs in. That sign-in revokes this token, which makes it the
    // one the server has to keep refusing after the restart.
    const Bytes revoked = first.token();
    runToEnd(io, second.account->signIn("hank", kPassword));
    const Bytes current = second.token();
    runToEnd(io, first.account->lock());
    runToEnd(io, second.account->lock());

    // The fields are optional so that a request the server refused differs from an empty answer,
    // and two missing answers are caught by the ASSERT on `before`.
    struct Held {
        std::optional<std::int64_t> rev;
        std::optional<Bytes> vault;
        std::optional<Bytes> bundle;
    };
    // Runs unchanged before and after the kill. The revoked token is tried first, and the current
    // one then opens the session in which the vault and the bundle are read. It uses EXPECT with a
    // check because ASSERT cannot be used in a function that returns a value.
    const auto held = [&] {
        Held out;
        const ClassicLink probe = stand.probe(io);
        EXPECT_EQ(resume(io, probe, "hank", revoked).refused, "denied");
        const ProbeAnswer resumed = resume(io, probe, "hank", current);
        EXPECT_TRUE(resumed.reply) << resumed.refused;
        const ProbeAnswer vault = ask(io, probe, "vault_get");
        EXPECT_TRUE(vault.reply) << vault.refused;
        if (vault.reply) {
            out.rev = ClassicReplyFields::revision(vault.reply->fields);
            out.vault = vault.reply->body;
        }
        const ProbeAnswer bundle = ask(io, probe, "keys_get", {{"login", CanonicalValue("hank")}});
        EXPECT_TRUE(bundle.reply) << bundle.refused;
        if (bundle.reply) out.bundle = bundle.reply->body;
        probe.channel->close();
        return out;
    };
    const Held before = held();
    // Comparing two empty optionals would succeed, so the values from before the kill must exist
    // for the comparisons to mean anything.
    ASSERT_TRUE(before.rev && before.vault && before.bundle);
    EXPECT_GE(*before.rev, 1);

    // The stand gets no chance to finish up, so whatever the second round finds must have been
    // stored by the time its requests were answered.
    stand.kill();
    stand.start();
    const Held after = held();
    EXPECT_EQ(after.rev, before.rev);
    EXPECT_EQ(after.vault, before.vault);
    EXPECT_EQ(after.bundle, before.bundle);

    // The devices as the accounts see them: the current one restores, the revoked one is displaced.
    EXPECT_TRUE(runToEnd(io, second.account->restore()));
    EXPECT_EQ(sessionLogin(io, second.account), "hank");
    // The revocation has to survive too. A stand that forgot it would let the first device restore
    // with its old token.
    EXPECT_EQ(codeOf(accountError(io, first.account->restore())), Code::displaced);
    // The account and its password proof: a fresh sign-in on the first device.
    runToEnd(io, first.account->signIn("hank", kPassword));
    EXPECT_EQ(sessionLogin(io, first.account), "hank");
}

}  // namespace
}  // namespace qel::testing
