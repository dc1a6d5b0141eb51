// The client model's openings and closings without a server: a real
// account with an empty folder (its connect counts and fails) or a restore
// the test holds and answers, recording desks, and a clock whose sleeps the
// test releases.
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

using Code = ClassicAccountError::Code;
using ScreenCase = ClassicClientModel::ScreenCase;

struct OfflineModel {
    // With true, a restore stays open until the test answers it through `held`. With false, the
    // account's own restore runs on its empty folder, and tests wait for it with settled().
    explicit OfflineModel(bool holdRestore = true) {
        ClassicClientModel::Setup setup;
        setup.runtime = runtime;
        setup.account = device.account;
        // Reads the flag at each call, so a test can lock or unlock the device in the middle of an
        // opening.
        setup.protectedDataAvailable = [this] { return dataAvailable; };
        if (holdRestore) {
            setup.restore = held.function();
        } else {
            // Counts the call and forwards to the real account. `held` takes no part in this mode,
            // so its call count stays at zero.
            setup.restore = [this, account = device.account]() -> asio::awaitable<bool> {
                ++realRestores;
                auto op = account->restore();
                co_return co_await std::move(op);
            };
        }
        setup.deleteOffs = memoryDeleteOffs();
        setup.clock = clock;
        setup.desks = std::make_shared<RecordingDesks>(log);
        setup.clipboard = clipboard;
        model = std::make_unique<ClassicClientModel>(std::move(setup));
    }
    ~OfflineModel() {
        // Order matters: the model is brought to rest, then destroyed, then leftover events are
        // run, all while the clock, the log and the held restore that its callbacks use are still
        // alive.
        quiesce(*model, &held);
        model.reset();
        test::drainEvents();
    }

    // Waits for the account thread's part of an opening or closing.
    bool settled() {
        // Both conditions are needed: a model not yet activated is idle but already shows Opening,
        // so busy() alone would return before anything had begun.
        return test::waitUntil([&] { return !model->busy() && model->screenCase() != ScreenCase::Opening; });
    }
    // Activation with nothing saved: the sign-in form.
    void showSignIn() {
        // Works only with a held restore. It leaves held.calls at 1, which is why tests that start
        // here count later restores from one. A failed ASSERT returns from this helper alone, not
        // from the calling test.
        model->becameActive();
        test::drainEvents();
        ASSERT_TRUE(held.waiting());
        held.answer(false);
        test::drainEvents();
        ASSERT_EQ(model->screenCase(), ScreenCase::SignIn);
    }

    // Members are built in this order and destroyed in reverse. The runtime and the connect
    // counter must come before `device`, which uses both, and the model comes last so that it is
    // destroyed first.
    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    std::shared_ptr<int> connects = std::make_shared<int>(0);
    ModelDevice device{*runtime, countingConnect(connects)};
    std::shared_ptr<FakeClientClock> clock = std::make_shared<FakeClientClock>();
    std::shared_ptr<DeskLog> log = std::make_shared<DeskLog>();
    std::shared_ptr<CountingClipboard> clipboard = std::make_shared<CountingClipboard>();
    // What the model hears when it asks whether protected data is readable.
    bool dataAvailable = true;
    HeldRestore held;
    // Moves only in the mode without a held restore.
    int realRestores = 0;
    std::unique_ptr<ClassicClientModel> model;
};

TEST(ClientModel, FreshModelShowsOpeningAndHasStartedNothing) {
    OfflineModel f;
    ClassicClientModel& m = *f.model;
    // Run before the checks, so that work queued by the constructor would show up in the counts
    // below.
    test::drainEvents();
    EXPECT_EQ(m.screen(), ClassicClientScreen::of(ScreenCase::Opening));
    EXPECT_FALSE(m.busy());
    EXPECT_FALSE(m.online());
    EXPECT_TRUE(m.login().isEmpty());
    EXPECT_TRUE(m.fingerprint().isEmpty());
    EXPECT_TRUE(m.chatPreviews().empty());
    EXPECT_TRUE(m.chats().isEmpty());
    EXPECT_TRUE(m.notice().isNull());
    EXPECT_TRUE(m.retainedNotice().isNull());
    EXPECT_EQ(m.developer(), ClassicClientModel::DeveloperState::NoDeveloperState);
    EXPECT_EQ(m.voice(), ClassicClientModel::VoicePhase::NoCall);
    EXPECT_EQ(m.mailbox(), nullptr);
    EXPECT_EQ(m.revision(), 0u);
    EXPECT_EQ(f.held.calls, 0);
    EXPECT_EQ(*f.connects, 0);
    EXPECT_TRUE(f.clock->requested.empty());
    EXPECT_TRUE(f.log->calls.empty());
}

TEST(ClientModel, FirstActivationWithNothingSavedEndsOnSignInWithoutNotice) {
    OfflineModel f(false);
    // Connected before the activation, so a repeated signal for the Opening screen would be
    // counted too.
    Count screens(f.model.get(), &ClassicClientModel::screenChanged);
    f.model->becameActive();
    // The screen and the busy flag are already right when becameActive() returns, before any event
    // is run.
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
    EXPECT_TRUE(f.model->busy());
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.model->screenCase(), ScreenCase::SignIn);
    EXPECT_TRUE(f.model->notice().isNull());
    EXPECT_EQ(f.realRestores, 1);
    EXPECT_EQ(*f.connects, 0);
    EXPECT_EQ(screens.count, 1);  // Opening was already showing: only SignIn is new
}

TEST(ClientModel, LockedDeviceShowsProtectedDataWithoutATaskThenRestoresWhenAvailable) {
    OfflineModel f;
    // Has to be set before the activation, which asks for it before it starts a restore.
    f.dataAvailable = false;
    f.model->becameActive();
    test::drainEvents();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::ProtectedData);
    EXPECT_FALSE(f.model->busy());
    // Showing this screen starts no opening, so the revision stays where a new model has it.
    EXPECT_EQ(f.model->revision(), 0u);
    EXPECT_EQ(f.held.calls, 0);

    // The platform's notice alone is not enough while data stays unreadable.
    f.model->protectedDataBecameAvailable();
    test::drainEvents();
    EXPECT_EQ(f.held.calls, 0);

    // Now both conditions hold, the notice and readable data, and the first restore starts: the
    // count goes from 0 to 1.
    f.dataAvailable = true;
    f.model->protectedDataBecameAvailable();
    test::drainEvents();
    EXPECT_EQ(f.held.calls, 1);
    EXPECT_TRUE(f.model->busy());
    f.held.answer(false);
    test::drainEvents();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::SignIn);
}

TEST(ClientModel, ActivationWhileActiveOnlyRetriesTheProtectedDataScreen) {
    OfflineModel f;
    f.showSignIn();
    // Taken on the sign-in form, after one restore. A second activation there must neither restore
    // again nor move the revision.
    const std::uint64_t before = f.model->revision();
    f.model->becameActive();
    test::drainEvents();
    EXPECT_EQ(f.held.calls, 1);
    EXPECT_EQ(f.model->revision(), before);

    // Now a restore that finds the device locked, then an unlock.
    f.dataAvailable = false;
    // The data is found unreadable before the restore is called, so the screen changes while the
    // count stays at 1.
    f.model->reconnect();
    test::drainEvents();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::ProtectedData);
    EXPECT_EQ(f.held.calls, 1);
    f.model->becameActive();
    EXPECT_EQ(f.held.calls, 1);
    f.dataAvailable = true;
    // The same call that did nothing on the sign-in form restores here, because the protected data
    // screen is showing and the data is readable: the count goes from 1 to 2.
    f.model->becameActive();
    test::drainEvents();
    EXPECT_EQ(f.held.calls, 2);
}

// Restore failures as the model shows them.
struct RestoreFailure {
    const char* name;
    // Held as a pointer so that one table can carry account errors and an error of a foreign type.
    std::exception_ptr error;
    bool readableAfter;  // protected data when the failure is shown
    ScreenCase screen;
    std::string notice;
};

class RestoreFailureTable : public ::testing::TestWithParam<RestoreFailure> {};

TEST_P(RestoreFailureTable, EndsOnItsScreenWithItsText) {
    const RestoreFailure& c = GetParam();
    OfflineModel f;
    f.model->becameActive();
    test::drainEvents();
    ASSERT_TRUE(f.held.waiting());
    // Changed only now: the restore had to start with readable data, and the value matters when
    // its failure is handled. The same storage error then ends on StorageRecovery if the data is
    // readable and on ProtectedData if it is not.
    f.dataAvailable = c.readableAfter;
    f.held.fail(c.error);
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.model->screenCase(), c.screen);
    EXPECT_EQ(f.model->notice().toStdString(), c.notice);
    // None of the rows may retry by itself. The row with protected data unavailable keeps the data
    // unreadable for this reason, as readable data would start a second restore.
    EXPECT_EQ(f.held.calls, 1);
    EXPECT_FALSE(f.model->busy());
    EXPECT_EQ(f.model->mailbox(), nullptr);
    // A network failure looks for the mesh owner saved on the device; there is none here.
    EXPECT_TRUE(f.log->attached.empty());
}

// `retry` is the error's optional delay, which the "limit" row sets to 30.
std::exception_ptr accountFailure(Code code, std::optional<std::int64_t> retry = std::nullopt) {
    return std::make_exception_ptr(ClassicAccountError(code, retry));
}

// Takes the expected text from the error class itself, so the table checks which error is shown
// and does not fix the wording.
std::string textOf(Code code, std::optional<std::int64_t> retry = std::nullopt) {
    return ClassicAccountError(code, retry).message();
}

// Rows with a retry value pass the same one to the error and to its text, or the two messages
// could differ. The foreign error must appear with the text of invalidReply, so its own words do
// not reach the user.
INSTANTIATE_TEST_SUITE_P(
    ClientModel, RestoreFailureTable,
    ::testing::Values(
        RestoreFailure{"storageReadable", accountFailure(Code::storage), true, ScreenCase::StorageRecovery,
                       textOf(Code::storage)},
        RestoreFailure{"storageUnreadable", accountFailure(Code::storage), false, ScreenCase::ProtectedData,
                       textOf(Code::storage)},
        RestoreFailure{"protectedDataStillLocked", accountFailure(Code::protectedDataUnavailable), false,
                       ScreenCase::ProtectedData, textOf(Code::protectedDataUnavailable)},
        RestoreFailure{"denied", accountFailure(Code::denied), true, ScreenCase::SignIn, textOf(Code::denied)},
        RestoreFailure{"displaced", accountFailure(Code::displaced), true, ScreenCase::SignIn,
                       textOf(Code::displaced)},
        RestoreFailure{"savedCredentialMissing", accountFailure(Code::savedCredentialMissing), true,
                       ScreenCase::SignIn, textOf(Code::savedCredentialMissing)},
        RestoreFailure{"network", accountFailure(Code::network), true, ScreenCase::Reconnect, textOf(Code::network)},
        RestoreFailure{"limit", accountFailure(Code::limit, 30), true, ScreenCase::Reconnect,
                       textOf(Code::limit, 30)},
        RestoreFailure{"vaultChanged", accountFailure(Code::vaultChanged), true, ScreenCase::Reconnect,
                       textOf(Code::vaultChanged)},
        RestoreFailure{"logoutPending", accountFailure(Code::logoutPending), true, ScreenCase::Reconnect,
                       textOf(Code::logoutPending)},
        RestoreFailure{"foreignError", std::make_exception_ptr(std::runtime_error("disk on fire")), true,
                       ScreenCase::Reconnect, textOf(Code::invalidReply)}),
    [](const ::testing::TestParamInfo<RestoreFailure>& entry) { return std::string(entry.param.name); });

TEST(ClientModel, ProtectedDataUnlockedDuringTheRestoreRetriesOnceOnly) {
    OfflineModel f;
    f.model->becameActive();
    test::drainEvents();
    // The data is readable throughout this test, so this failure contradicts what the model sees
    // and earns the one automatic retry.
    f.held.fail(ClassicAccountError(Code::protectedDataUnavailable));
    test::drainEvents();
    // Readable again by the time the failure shows: one retry, at once.
    EXPECT_EQ(f.held.calls, 2);
    EXPECT_TRUE(f.model->busy());
    // The same failure again: the retry is used up, so the count stays at 2 and the model rests on
    // the protected data screen instead of looping.
    f.held.fail(ClassicAccountError(Code::protectedDataUnavailable));
    test::drainEvents();
    EXPECT_EQ(f.held.calls, 2);
    EXPECT_FALSE(f.model->busy());
    EXPECT_EQ(f.model->screenCase(), ScreenCase::ProtectedData);

    // A new user action may retry once more.
    f.model->reconnect();
    test::drainEvents();
    EXPECT_EQ(f.held.calls, 3);
}

TEST(ClientModel, TypedSignInFailuresStayOnTheFormWithTheirText) {
    // The last field is the number of connection attempts expected: 0 where the input is refused
    // before the network is reached, 1 where the attempt itself fails.
    struct Case {
        const char* name;
        const char* login;
        const char* password;
        Code code;
        int connects;
    };
    const Case cases[] = {
        {"login", "x", "secret words", Code::login, 0},
        {"password", "alice", "", Code::password, 0},
        {"unreachable", "alice", "secret words", Code::network, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineModel f;
        f.showSignIn();
        f.model->signIn(QString::fromUtf8(c.login), QString::fromUtf8(c.password));
        // Opening shows at once, even for input that is refused without connecting; the form comes
        // back with the text afterwards.
        EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
        ASSERT_TRUE(f.settled());
        EXPECT_EQ(f.model->screenCase(), ScreenCase::SignIn);
        EXPECT_EQ(f.model->notice().toStdString(), textOf(c.code));
        EXPECT_EQ(*f.connects, c.connects);
        // The one restore is from showSignIn(); a typed sign-in must not start another.
        EXPECT_EQ(f.held.calls, 1);
    }
}

TEST(ClientModel, SignInActsOnlyOnTheSignInForm) {
    OfflineModel f;
    f.model->becameActive();
    test::drainEvents();
    // First refusal: the opening is still waiting for its restore. The check of the connection
    // count at the end covers this call as well.
    f.model->signIn(QStringLiteral("alice"), QStringLiteral("secret words"));
    f.held.fail(ClassicAccountError(Code::network));
    ASSERT_TRUE(f.settled());
    ASSERT_EQ(f.model->screenCase(), ScreenCase::Reconnect);
    const std::uint64_t revision = f.model->revision();
    // Second refusal: on the Reconnect screen the call must not even move the revision.
    f.model->signIn(QStringLiteral("alice"), QStringLiteral("secret words"));
    test::drainEvents();
    EXPECT_EQ(f.model->revision(), revision);
    EXPECT_EQ(*f.connects, 0);
}

// A lock or a trip to the background while the opening task waits: the
// screen moves at once, the late result publishes nothing, the closing's
// background time lasts until the opening task is over, and the next
// opening waits for that closing.
TEST(ClientModel, LateOpeningResultsAfterAClosingPublishNothing) {
    // One way for the old restore to end after the screen has moved on. A success and a failure
    // must both be dropped.
    struct Late {
        const char* name;
        std::function<void(HeldRestore&)> answer;
    };
    const Late cases[] = {
        {"restored", [](HeldRestore& h) { h.answer(true); }},
        {"nothingSaved", [](HeldRestore& h) { h.answer(false); }},
        {"denied", [](HeldRestore& h) { h.fail(ClassicAccountError(Code::denied)); }},
        {"network", [](HeldRestore& h) { h.fail(ClassicAccountError(Code::network)); }},
    };
    for (const Late& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineModel f;
        auto time = std::make_shared<RecordingBackgroundTime>();
        f.model->becameActive();
        test::drainEvents();
        ASSERT_TRUE(f.held.waiting());

        // The restore is asked to cancel, but the held one does not end until the test answers it.
        // This keeps the old opening alive through the checks that follow.
        f.model->enteredBackground(time);
        EXPECT_EQ(f.model->screenCase(), ScreenCase::Locked);
        EXPECT_FALSE(f.model->busy());
        EXPECT_EQ(time->begun, 1);
        EXPECT_EQ(f.held.cancelled, 1);

        // Back in front before the old opening has ended: the new opening
        // waits for the closing, which waits for the old opening.
        f.model->becameActive();
        EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
        test::drainEvents();
        // Still the first restore, and the background time is still running: nothing may overtake
        // the old opening.
        EXPECT_EQ(f.held.calls, 1);
        EXPECT_EQ(time->ended, 0);

        // Sets off the chain: the old opening ends, the closing ends and gives its time back, and
        // only then does the new opening call the second restore.
        c.answer(f.held);
        ASSERT_TRUE(test::waitUntil([&] { return f.held.calls == 2; }));
        EXPECT_EQ(time->ended, 1);
        EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
        // Checked while the second restore is still held, so a notice, login or mailbox seen here
        // could only come from the late result.
        EXPECT_TRUE(f.model->notice().isNull());
        EXPECT_TRUE(f.model->login().isEmpty());
        EXPECT_EQ(f.model->mailbox(), nullptr);
        EXPECT_TRUE(f.log->attached.empty());

        // The new opening must still work normally and takes its screen from its own answer.
        f.held.answer(false);
        test::drainEvents();
        EXPECT_EQ(f.model->screenCase(), ScreenCase::SignIn);
    }
}

TEST(ClientModel, ALockDuringAnOpeningKeepsTheLockedScreen) {
    OfflineModel f;
    f.model->becameActive();
    test::drainEvents();
    // Connected after the activation, so the list holds just what the lock itself sends.
    Heard<BackgroundTrialStop> stops(f.model.get(), &ClassicClientModel::backgroundTrialStopped);
    f.model->lock();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Locked);
    EXPECT_EQ(stops.values, std::vector<BackgroundTrialStop>{BackgroundTrialStop::account});
    // A successful restore that arrives after the lock must not open the account.
    f.held.answer(true);
    test::drainEvents();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Locked);

    // The manual lock holds against activation until unlock.
    f.model->becameActive();
    // Like the activation before it, this must not get past the manual lock: the restore count
    // stays at 1.
    f.model->reconnect();
    test::drainEvents();
    EXPECT_EQ(f.held.calls, 1);
    f.model->unlock();
    // Waited for and not checked at once, since the new opening may start only after the closing
    // has ended.
    ASSERT_TRUE(test::waitUntil([&] { return f.held.calls == 2; }));
}

// "Разблокировать" does nothing while the app is not in front: the lock
// holds through the return to the front, where an unlock opens again.
TEST(ClientModel, AnUnlockOutOfTheForegroundDoesNothing) {
    OfflineModel f;
    f.model->becameActive();
    test::drainEvents();
    f.model->lock();
    // Ends the opening that the lock interrupted, so that the rest of the test starts from a
    // locked model with no restore held.
    f.held.answer(true);
    test::drainEvents();
    ASSERT_EQ(f.model->screenCase(), ScreenCase::Locked);
    f.model->enteredBackground(nullptr);
    ASSERT_TRUE(f.settled());
    // A baseline taken in the background; the steps up to the last unlock must not add a restore
    // to it.
    const int calls = f.held.calls;

    f.model->unlock();
    test::drainEvents();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Locked);
    f.model->becameActive();
    test::drainEvents();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Locked) << "the lock went with an unlock out of the foreground";
    EXPECT_EQ(f.held.calls, calls);

    // The same call as before, now in the foreground, adds exactly one restore.
    f.model->unlock();
    EXPECT_TRUE(test::waitUntil([&] { return f.held.calls == calls + 1; }));
}

TEST(ClientModel, ClosingResetsTheDesksInOrderMinimisedOnlyInTheBackground) {
    // The whole list is compared, so a missing, extra or swapped call fails the test.
    const std::vector<std::string> byHand = {"mesh.stop", "mesh.clear", "speak.finish", "speak.clear",
                                             "speak.withdraw", "note.closed", "speech.closed", "player.forget",
                                             "photo.closed"};
    // The same steps in the same order; only the note and photo desks are told of the minimising.
    const std::vector<std::string> background = {"mesh.stop",      "mesh.clear",          "speak.finish",
                                                 "speak.clear",    "speak.withdraw",      "note.closed(minimized)",
                                                 "speech.closed",  "player.forget",       "photo.closed(minimized)"};
    {
        SCOPED_TRACE("lock");
        OfflineModel f;
        f.showSignIn();
        // Drops the calls logged while the sign-in form was being reached.
        f.log->calls.clear();
        f.model->lock();
        EXPECT_EQ(f.log->calls, byHand);
        EXPECT_EQ(f.clipboard->forgotten, 1);
    }
    {
        SCOPED_TRACE("background");
        OfflineModel f;
        f.showSignIn();
        f.log->calls.clear();
        f.model->enteredBackground(nullptr);
        EXPECT_EQ(f.log->calls, background);
        EXPECT_EQ(f.clipboard->forgotten, 1);
        // Twice in a row closes once.
        const std::uint64_t revision = f.model->revision();
        f.model->enteredBackground(std::make_shared<RecordingBackgroundTime>());
        EXPECT_EQ(f.model->revision(), revision);
        EXPECT_EQ(f.log->count("note.closed(minimized)"), 1u);
        EXPECT_EQ(f.clipboard->forgotten, 1);
    }
}

TEST(ClientModel, TheFourAudioDesksShareTheOneArbiter) {
    OfflineModel f;
    f.showSignIn();
    // A closing already reaches these desks, and the accessors below reach them again. The count
    // must still be four, so no desk is given its arbiter twice.
    f.model->lock();
    (void)f.model->note();
    (void)f.model->notePlayer();
    (void)f.model->speech();
    (void)f.model->speak();
    ASSERT_EQ(f.log->audioGiven.size(), 4u);
    for (const auto& given : f.log->audioGiven) EXPECT_EQ(given, f.model->audio());
}

TEST(ClientModel, ClosingWaitsForTheDesksAndEndsItsBackgroundTimeOnce) {
    OfflineModel f;
    f.showSignIn();
    // An unfinished task from the note desk holds the closing open, so its background time cannot
    // end by itself yet.
    f.log->noteTask = ClassicTask::pending();
    auto note = f.log->noteTask;
    auto first = std::make_shared<RecordingBackgroundTime>();
    f.model->enteredBackground(first);
    test::drainEvents();
    // Events have been run and the time is still held, which shows that the closing is waiting for
    // the note task.
    EXPECT_EQ(first->ended, 0);

    // The platform takes the time away first: the lease ends at once.
    first->expire();
    EXPECT_EQ(first->ended, 1);

    // Lets the first closing complete after its time has already expired; the count of ends must
    // stay at 1.
    note->finish();
    // A second closing waits for the first; when its lease ends the first
    // has finished, and has not ended its lease again.
    f.model->becameActive();
    test::drainEvents();
    auto second = std::make_shared<RecordingBackgroundTime>();
    f.model->enteredBackground(second);
    // The opening in between may have reached its restore by now.
    f.held.releaseAll();
    ASSERT_TRUE(test::waitUntil([&] { return second->ended == 1; }));
    EXPECT_EQ(first->ended, 1);

    // No time granted: nothing to end.
    f.model->becameActive();
    test::drainEvents();
    auto refused = std::make_shared<RecordingBackgroundTime>();
    // The request is made but turned down, so the counts must be one begun and none ended.
    refused->grant = false;
    f.model->enteredBackground(refused);
    EXPECT_EQ(refused->begun, 1);
    EXPECT_EQ(refused->ended, 0);
}

TEST(ClientModel, SignOutIsRefusedInTheBackgroundAndOnTheOpeningScreens) {
    struct Case {
        const char* name;
        // Brings a new model to the screen under test; the check after it makes sure that the
        // screen was reached.
        std::function<void(OfflineModel&)> reach;
        ScreenCase screen;
    };
    const Case cases[] = {
        {"opening",
         [](OfflineModel& f) {
             f.model->becameActive();
             test::drainEvents();
         },
         ScreenCase::Opening},
        {"protectedData",
         [](OfflineModel& f) {
             // Set before the activation, so the model stops at this screen without starting a
             // restore.
             f.dataAvailable = false;
             f.model->becameActive();
         },
         ScreenCase::ProtectedData},
        {"storageRecovery",
         [](OfflineModel& f) {
             f.model->becameActive();
             test::drainEvents();
             f.held.fail(ClassicAccountError(Code::storage));
             test::drainEvents();
         },
         ScreenCase::StorageRecovery},
        {"background",
         [](OfflineModel& f) {
             f.showSignIn();
             f.model->enteredBackground(nullptr);
         },
         ScreenCase::Locked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineModel f;
        c.reach(f);
        ASSERT_EQ(f.model->screenCase(), c.screen);
        // Connected once the screen is reached, because entering the background may already have
        // sent a stop.
        Heard<BackgroundTrialStop> stops(f.model.get(), &ClassicClientModel::backgroundTrialStopped);
        const std::uint64_t revision = f.model->revision();
        f.model->signOut();
        EXPECT_EQ(f.model->screenCase(), c.screen);
        // An unchanged revision shows that the call was refused outright, not started and then
        // undone.
        EXPECT_EQ(f.model->revision(), revision);
        EXPECT_TRUE(stops.values.empty());
    }
}

TEST(ClientModel, SignOutWithNothingSavedEndsOnSignIn) {
    OfflineModel f(false);
    f.model->becameActive();
    ASSERT_TRUE(f.settled());
    f.model->signOut();
    // Leaving the form is immediate; the sign-out itself is still running, so the end screen has
    // to be waited for.
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
    ASSERT_TRUE(test::waitUntil([&] { return f.model->screenCase() != ScreenCase::Opening; }));
    EXPECT_EQ(f.model->screenCase(), ScreenCase::SignIn);
    EXPECT_TRUE(f.model->notice().isNull());
}

TEST(ClientModel, DeleteConsentSwitchOffWithoutASessionIsRefused) {
    OfflineModel f;
    std::optional<std::string> refusal;
    auto task = ClassicTask::spawn([&]() -> asio::awaitable<void> {
        // Catches only the refusal type: another exception, or a normal return, leaves `refusal`
        // empty and fails the comparison at the end.
        try {
            auto op = f.model->switchDeleteConsentOff("bob");
            (void)co_await std::move(op);
        } catch (const ClassicDeleteRefusal& e) {
            refusal = e.message();
        }
    });
    test::drainEvents();
    // The refusal must come from draining events alone, without a server's answer.
    ASSERT_TRUE(task->finished());
    EXPECT_EQ(refusal, std::string(ClassicDeleteCopy::consentFailed));
}

}  // namespace
}  // namespace qel::testing
