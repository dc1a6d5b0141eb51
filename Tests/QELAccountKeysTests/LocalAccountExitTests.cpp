/*
 * Exercises leaving an account on this device: nine steps that drop keys, cache, history and
 * notification state, plus a pending record that lets an unfinished run be completed later. Each
 * test makes chosen steps fail through the shared keychain, log or pending store, reads the
 * LocalExitReport, and often runs or resumes the exit again. The record must stay while anything
 * is unfinished and be gone once all of it succeeded. FileExits repeats the central cases with the
 * store that keeps its records in a directory.
 */
#include "QELAccountKeys/LocalAccountExit.h"

#include "ExitFakes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qel {
namespace {

using test::wireCode;
using Step = LocalExitStep;

// The steps that reach the log, in run order. The other three, memoryKeys, accountKey and
// deviceKey, act on the session and the keychain and are checked there.
const std::vector<std::string> allSteps = {"vaultCache", "history", "notifications", "backgroundCheck", "shownUIDs",
                                           "notificationSetting"};

// Starts each test with alice signed in: both keys in the keychain and an open session. The fakes
// and stores are shared, so a second LocalAccountExit in a test sees what the first one left
// behind.
class Exits : public ::testing::Test {
protected:
    void SetUp() override {
        accountKeys.save(AccountKey::generate(), "alice");
        deviceKeys.save(DeviceKey::generate(), "alice");
        session = std::make_shared<VaultSession>("alice");
        // A separate key from the one saved above. The vault must be sealed with the same key and
        // account that the session opens it with, or it would not open.
        const AccountKey key = AccountKey::generate();
        session->open(key, Vault::seal(test::bytesOf("{}"), key, "alice", 1), 1);
    }

    // The record store is a parameter so that the same fixture serves the memory store and the
    // file store.
    LocalAccountExit makeExit(PendingExitStore& store) {
        return LocalAccountExit("alice", session, deviceKeys, accountKeys, cache, history, effects, store);
    }
    // Looks into the keychain's map directly, so the answer doesn't depend on which classes are
    // locked.
    bool keysGone() const {
        return !keychain.items.count({"net.qel.account-key", "alice"}) &&
               !keychain.items.count({"net.qel.device-key", "alice"});
    }

    test::MemoryKeychain keychain;
    AccountKeyStore accountKeys{"net.qel.account-key", keychain};
    DeviceKeyStore deviceKeys{"net.qel.device-key", keychain};
    // Declared before the fakes, which keep a reference to it.
    test::ExitLog log;
    test::FakeVaultCache cache{log};
    test::FakeHistory history{log};
    test::FakeEffects effects{log};
    test::MemoryPendingExits pending;
    std::shared_ptr<VaultSession> session;
};

TEST_F(Exits, ConstructionRules) {
    EXPECT_EQ(wireCode([&] { LocalAccountExit("", nullptr, deviceKeys, accountKeys, cache, history, effects, pending); }),
              "format");
    // The login has to be normalised already: "Alice" is refused, not lowered to "alice".
    EXPECT_EQ(wireCode([&] { LocalAccountExit("Alice", nullptr, deviceKeys, accountKeys, cache, history, effects, pending); }),
              "login_invalid");
    // A session of another account is refused, as the exit would otherwise close the wrong one.
    EXPECT_EQ(wireCode([&] {
                  LocalAccountExit("bob", session, deviceKeys, accountKeys, cache, history, effects, pending);
              }),
              "format");
    LocalAccountExit exit = makeExit(pending);
    // attach applies the same rule and leaves the current session in place when it refuses.
    EXPECT_EQ(wireCode([&] { exit.attach(std::make_shared<VaultSession>("bob")); }), "format");
    EXPECT_EQ(exit.session(), session);
    exit.attach(nullptr);
    EXPECT_EQ(exit.session(), nullptr);
}

TEST_F(Exits, SignOutRunsEveryStepInOrder) {
    LocalAccountExit exit = makeExit(pending);
    const LocalExitReport report = exit.signOut(true);
    EXPECT_EQ(report.event, LocalExitCase::signOut);
    // The pending mark is missing from this list although a record is kept during the run; it
    // appears in a report only when it fails.
    EXPECT_EQ(report.done, (std::vector<Step>{Step::memoryKeys, Step::accountKey, Step::deviceKey, Step::vaultCache,
                                              Step::history, Step::notifications, Step::backgroundCheck,
                                              Step::shownUIDs, Step::notificationSetting}));
    EXPECT_EQ(log.calls, allSteps);
    EXPECT_TRUE(report.isComplete());
    EXPECT_TRUE(report.historyErased());
    EXPECT_FALSE(report.exitPending);
    EXPECT_FALSE(report.deviceStillListed);
    EXPECT_FALSE(session->isOpen());
    EXPECT_TRUE(keysGone());
    EXPECT_TRUE(pending.records.empty());
}

// The event and the history flag decide what a run does: history goes only when asked for,
// displaced keeps it, and only the offline sign-out leaves the device listed.
TEST_F(Exits, CasesMapOntoTheRun) {
    struct Case {
        const char* name;
        std::function<LocalExitReport(LocalAccountExit&)> run;
        LocalExitCase event;
        bool history;
        bool listed;
    };
    const Case cases[] = {
        {"signOut keep", [](auto& e) { return e.signOut(false); }, LocalExitCase::signOut, false, false},
        {"offline erase", [](auto& e) { return e.signOutOffline(true); }, LocalExitCase::signOutOffline, true, true},
        {"revoked wipe", [](auto& e) { return e.revoked(true); }, LocalExitCase::revokedWipe, true, false},
        {"revoked keep", [](auto& e) { return e.revoked(false); }, LocalExitCase::revokedKeep, false, false},
        {"displaced", [](auto& e) { return e.displaced(); }, LocalExitCase::displaced, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.calls.clear();
        // From the second case on, the keys are gone and the session is closed already, yet the
        // run must still be complete: removing what is absent counts as done.
        LocalAccountExit exit = makeExit(pending);
        const LocalExitReport report = c.run(exit);
        EXPECT_EQ(report.event, c.event);
        EXPECT_EQ(report.historyErased(), c.history);
        EXPECT_EQ(report.deviceStillListed, c.listed);
        EXPECT_TRUE(report.isComplete());
    }
}

TEST_F(Exits, DeniedTouchesNothing) {
    LocalAccountExit exit = makeExit(pending);
    // SetUp has used the keychain, so the count is compared with this value and not with zero.
    const int before = keychain.calls;
    const LocalExitReport report = exit.denied();
    EXPECT_EQ(report.event, LocalExitCase::denied);
    EXPECT_TRUE(report.done.empty());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(report.exitPending);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(keychain.calls, before);
    EXPECT_TRUE(session->isOpen());
}

TEST_F(Exits, EarlierEraseRequestIsKept) {
    pending.records.push_back({"alice", LocalExitCase::signOut, true});
    LocalAccountExit exit = makeExit(pending);
    // One failing step keeps the record in the store. In a complete run it would be cleared, and
    // the kept erase flag could not be inspected.
    log.failing.insert("shownUIDs");
    const LocalExitReport first = exit.signOut(false);
    EXPECT_TRUE(first.historyErased());
    EXPECT_EQ(pending.records, (std::vector<PendingExit>{{"alice", LocalExitCase::signOut, true}}));
    EXPECT_TRUE(first.exitPending);
}

TEST_F(Exits, UnreadableOwnRecordIsNotOverwritten) {
    pending.records.push_back({"alice", LocalExitCase::revokedWipe, true});
    pending.unreadable.insert("alice");
    LocalAccountExit exit = makeExit(pending);
    // Writing {alice, signOut, false} first reads the earlier record, which throws, so the write
    // fails and the recorded erase request survives.
    const LocalExitReport report = exit.signOut(false);
    // The mark may be reported more than once in a run, so the test asks for at least one failure
    // and that each is pendingMark, not for an exact count.
    EXPECT_FALSE(report.failed().empty());
    for (const Step step : report.failed()) EXPECT_EQ(step, Step::pendingMark);
    EXPECT_TRUE(report.exitPending);
    EXPECT_EQ(pending.records, (std::vector<PendingExit>{{"alice", LocalExitCase::revokedWipe, true}}));
    // Once the record reads again the recorded run, history included, completes.
    pending.unreadable.clear();
    const auto resumed = exit.resumePendingExit();
    ASSERT_TRUE(resumed.has_value());
    // The recorded event wins over the signOut tried in between.
    EXPECT_EQ(resumed->event, LocalExitCase::revokedWipe);
    EXPECT_TRUE(resumed->historyErased());
    EXPECT_TRUE(pending.records.empty());
}

TEST_F(Exits, LockedKeychainKeepsTheRecordUntilResumed) {
    // Blocks only the account key; the device key has the other class and is removed in the first
    // run.
    keychain.locked.insert(std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
    LocalAccountExit exit = makeExit(pending);
    const LocalExitReport report = exit.signOut(false);
    EXPECT_EQ(report.failed(), std::vector<Step>{Step::accountKey});
    EXPECT_TRUE(report.keychainUnavailable());
    EXPECT_TRUE(report.exitPending);
    EXPECT_EQ(pending.records.size(), 1u);
    keychain.locked.clear();
    const auto resumed = exit.resumePendingExit();
    ASSERT_TRUE(resumed.has_value());
    EXPECT_TRUE(resumed->isComplete());
    EXPECT_FALSE(resumed->exitPending);
    EXPECT_FALSE(resumed->deviceStillListed);
    EXPECT_TRUE(keysGone());
    EXPECT_TRUE(pending.records.empty());
    // Nothing recorded gives nullopt, not an empty report.
    EXPECT_FALSE(exit.resumePendingExit().has_value());
}

TEST_F(Exits, RecordFailuresKeepTheExitPending) {
    pending.failWrite = true;
    LocalAccountExit exit = makeExit(pending);
    const LocalExitReport written = exit.signOut(false);
    // A record that can't be written doesn't stop the exit; the steps still run.
    EXPECT_EQ(written.failed(), std::vector<Step>{Step::pendingMark});
    // Nine steps less history, which signOut(false) leaves out.
    EXPECT_EQ(written.done.size(), 8u);
    EXPECT_TRUE(written.exitPending);
    pending.failWrite = false;
    pending.failClear = true;
    const LocalExitReport cleared = exit.signOutOffline(false);
    // Here the steps succeed and only clearing the record fails. The exit stays pending because a
    // later start will find the record and run again.
    EXPECT_EQ(cleared.failed(), std::vector<Step>{Step::pendingMark});
    EXPECT_TRUE(cleared.exitPending);
    EXPECT_TRUE(cleared.deviceStillListed);
    EXPECT_EQ(pending.records.size(), 1u);
}

TEST_F(Exits, ResumeOfflineStaysListedAndOwnReadErrorsThrow) {
    pending.records.push_back({"bob", LocalExitCase::displaced, false});
    pending.records.push_back({"alice", LocalExitCase::signOutOffline, false});
    // Makes pending() throw for the whole list, so resuming has to read alice's record alone.
    pending.unreadable.insert("bob");
    LocalAccountExit exit = makeExit(pending);
    const auto resumed = exit.resumePendingExit();
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(resumed->event, LocalExitCase::signOutOffline);
    EXPECT_TRUE(resumed->deviceStillListed);
    EXPECT_EQ(pending.records, (std::vector<PendingExit>{{"bob", LocalExitCase::displaced, false}}));
    pending.unreadable.insert("alice");
    // An unreadable record of its own must throw: nullopt would say that nothing is left to
    // finish.
    EXPECT_THROW(exit.resumePendingExit(), std::runtime_error);
}

// An exit cut off after any step leaves the record and what was done; the
// next start finds the record and finishes the whole exit.
TEST_F(Exits, InterruptedAfterEachStepFinishesOnResume) {
    // The steps that can fail, in run order; the first run stops doing work
    // after `cut` of them.
    const std::vector<std::string> order = {"accountKey", "deviceKey", "vaultCache", "history", "shownUIDs",
                                            "notificationSetting"};
    // With cut = 2 both keys are removed and vaultCache, history, shownUIDs and
    // notificationSetting fail. With cut = 6 nothing fails and no record may remain. The two
    // noexcept steps are not in the list because they can't fail.
    for (std::size_t cut = 0; cut <= order.size(); ++cut) {
        SCOPED_TRACE(cut);
        // SetUp saves both keys again, and a save is refused when the item exists or its class is
        // locked.
        keychain.items.clear();
        keychain.locked.clear();
        SetUp();
        pending.records.clear();
        // Assigns into the same object, so the references held by the fakes stay valid.
        log = {};
        for (std::size_t k = cut; k < order.size(); ++k) {
            if (order[k] == "accountKey") {
                // Each key has its own access class, so locking one class fails exactly one of the
                // two key steps.
                keychain.locked.insert(std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
            } else if (order[k] == "deviceKey") {
                keychain.locked.insert(std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly));
            } else {
                log.failing.insert(order[k]);
            }
        }
        {
            LocalAccountExit exit = makeExit(pending);
            const LocalExitReport report = exit.revoked(true);
            EXPECT_EQ(report.exitPending, cut < order.size());
            // Each of the nine steps ends up either done or failed: a failure doesn't keep the
            // later ones from being tried.
            EXPECT_EQ(report.done.size() + report.failures.size(), 9u);
        }
        keychain.locked.clear();
        log.failing.clear();
        log.calls.clear();
        // A new object without a session, as after a restart: only the keychain and the record
        // carry over.
        LocalAccountExit restarted("alice", nullptr, deviceKeys, accountKeys, cache, history, effects, pending);
        const auto resumed = restarted.resumePendingExit();
        if (cut == order.size()) {
            EXPECT_FALSE(resumed.has_value());
        } else {
            ASSERT_TRUE(resumed.has_value());
            EXPECT_TRUE(resumed->isComplete());
            EXPECT_TRUE(resumed->historyErased());
            EXPECT_EQ(resumed->event, LocalExitCase::revokedWipe);
            // Resuming runs the whole list again, not just the rest. With cut = 4 the cache and
            // history were already removed, yet both are called once more, so each step has to
            // bear repeating.
            EXPECT_EQ(log.calls, allSteps);
        }
        EXPECT_TRUE(keysGone());
        EXPECT_TRUE(pending.records.empty());
    }
}

// The same against the files, with an unreadable record of another account
// beside this one's.
class FileExits : public Exits {
protected:
    void SetUp() override {
        Exits::SetUp();
        // The process id and test name keep parallel runs out of each other's directory;
        // remove_all then drops leftovers of an earlier run.
        dir = std::filesystem::temp_directory_path() /
              ("qel-exit-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "bob.pending-exit");  // cannot be read as a file
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
};

TEST_F(FileExits, EarlierEraseRequestSurvivesUnreadableNeighbour) {
    FilePendingExitStore files(dir);
    LocalAccountExit exit = makeExit(files);
    // Leaves alice's record on disk with the erase flag set, for the second run to find.
    log.failing.insert("shownUIDs");
    EXPECT_TRUE(exit.signOut(true).exitPending);
    log.failing.clear();
    log.calls.clear();
    // Asks to keep the history, but the flag in the file is still true, so the history is erased
    // anyway.
    const LocalExitReport second = exit.signOut(false);
    EXPECT_TRUE(second.isComplete());
    EXPECT_TRUE(second.historyErased());
    EXPECT_FALSE(second.exitPending);
    EXPECT_FALSE(files.pendingFor("alice").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "bob.pending-exit"));
}

TEST_F(FileExits, LockedSignOutIsRecordedAndResumedBesideUnreadableNeighbour) {
    FilePendingExitStore files(dir);
    keychain.locked.insert(std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
    LocalAccountExit exit = makeExit(files);
    const LocalExitReport report = exit.signOut(false);
    EXPECT_EQ(report.failed(), std::vector<Step>{Step::accountKey});
    EXPECT_TRUE(report.keychainUnavailable());
    EXPECT_TRUE(report.exitPending);
    EXPECT_EQ(files.pendingFor("alice"), (PendingExit{"alice", LocalExitCase::signOut, false}));
    // The key is still there, so the resumed run below has real work left to do.
    EXPECT_TRUE(keychain.items.count({"net.qel.account-key", "alice"}));

    keychain.locked.clear();
    LocalAccountExit restarted("alice", nullptr, deviceKeys, accountKeys, cache, history, effects, files);
    const auto resumed = restarted.resumePendingExit();
    ASSERT_TRUE(resumed.has_value());
    EXPECT_TRUE(resumed->isComplete());
    EXPECT_FALSE(resumed->exitPending);
    EXPECT_TRUE(keysGone());
    EXPECT_FALSE(files.pendingFor("alice").has_value());
    // Finishing alice's exit must not remove or replace bob's entry.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "bob.pending-exit"));
    // Listing still throws, which shows that the resume above got by without it.
    EXPECT_ANY_THROW(files.pending());
}

}  // namespace
}  // namespace qel
