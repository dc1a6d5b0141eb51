// The root view's own wiring, without a server: a real client model whose
// restore the test answers, the look on a clock the test moves, and the
// scene's phase set by hand.

#include "QELChatUI/Desks/ClassicLiveDesks.h"
#include "../Model/ModelTestSupport.h"
#include "RootFakes.h"
#include "QELChatUI/Root/ClassicClientView.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace qel::testing {
namespace {

using Kind = ClassicClientPage::Kind;
using ScreenCase = ClassicClientModel::ScreenCase;

// A view in front, with its look on the fake clock.
struct ThemedView {
    // The order matters. The stored text and the hour are in place before the appearance and the
    // clock are built over them, and the three front inputs are set before componentComplete(), so
    // the view completes in the active phase with its look already readable. The default hour of
    // 12 gives a light automatic look.
    explicit ThemedView(std::optional<QString> stored = std::nullopt, int hour = 12) {
        store->text = std::move(stored);
        time->setHour(hour);
        appearance = std::make_unique<ClassicAppearance>(store);
        clock = std::make_unique<ClassicThemeClock>(time);
        view.setAppearance(appearance.get());
        view.setClock(clock.get());
        auto hand = std::make_unique<HandClockChanges>();
        // The view takes ownership of the change source, so the raw pointer is kept first. It lets
        // a test call tell() and is good only as long as the view keeps that object.
        changes = hand.get();
        view.setClockChanges(std::move(hand));
        view.setApplicationState(Qt::ApplicationActive);
        view.setWindowVisibility(QWindow::Windowed);
        view.setWindowActive(true);
        view.componentComplete();
    }

    // Shared with the appearance, so a test can read back what a choice wrote.
    std::shared_ptr<MemoryAppearance> store = std::make_shared<MemoryAppearance>();
    std::shared_ptr<FakeThemeTime> time = std::make_shared<FakeThemeTime>();
    std::unique_ptr<ClassicAppearance> appearance;
    std::unique_ptr<ClassicThemeClock> clock;
    HandClockChanges* changes = nullptr;
    // Declared last and so destroyed first, while the clock and the appearance it was given as
    // plain pointers still exist.
    ClassicClientView view;
};

// The automatic look is light from 07:00 up to 20:59 and dark from 21:00 up to 06:59, and the
// first four rows sit on both sides of each edge. A stored "dark" or "light" wins over the hour.
// Any other text, here "sepia", follows the hour, so 22:00 gives dark.
TEST(ClassicClientView, SchemeFromTheStoredLookAndTheHour) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        int hour;
        int minute;
        bool dark;
    };
    const std::vector<Case> cases = {
        {"nothing stored, 06:59", std::nullopt, 6, 59, true},
        {"nothing stored, 07:00", std::nullopt, 7, 0, false},
        {"nothing stored, 20:59", std::nullopt, 20, 59, false},
        {"nothing stored, 21:00", std::nullopt, 21, 0, true},
        {"dark at noon", QStringLiteral("dark"), 12, 0, true},
        {"light at midnight", QStringLiteral("light"), 0, 0, false},
        {"unknown text reads as automatic", QStringLiteral("sepia"), 22, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemedView f(c.stored);
        f.time->setHour(c.hour, c.minute);
        // Completing a second time makes the view read the time again. The constructor saw only
        // the hour, and moving the fake time does not turn the look by itself. For 06:59 the
        // minute has to be set before this reading.
        f.view.componentComplete();
        EXPECT_EQ(f.view.dark(), c.dark);
        EXPECT_EQ(f.view.colors().night(), c.dark);
    }
    // The unknown text stays stored as it was.
    ThemedView f(QStringLiteral("sepia"));
    EXPECT_EQ(f.view.mode(), static_cast<int>(ClassicThemeMode::Automatic));
    EXPECT_EQ(f.store->text, QStringLiteral("sepia"));
}

// At 20:00 the look is light with one wake-up pending. Firing it turns the look dark and leaves
// one new wake-up, and firing that one turns it light again. The chain continues only because each
// switch arms the next.
TEST(ClassicClientView, AutomaticLookTurnsByItselfWhileActive) {
    ThemedView f(std::nullopt, 20);
    // Attached after the view is complete, so only the later turn is counted. The check asks for
    // at least one signal and leaves their exact number open.
    QSignalSpy theme(&f.view, &ClassicClientView::themeChanged);
    EXPECT_FALSE(f.view.dark());
    // Exactly one: a second pending wake-up would mean that an earlier one was not replaced.
    ASSERT_EQ(f.time->waiting(), 1u);
    ASSERT_TRUE(f.time->fireNext());
    EXPECT_TRUE(f.view.dark());
    EXPECT_GE(theme.count(), 1);
    // The next switch-over is pending again, for 07:00.
    EXPECT_EQ(f.time->waiting(), 1u);
    ASSERT_TRUE(f.time->fireNext());
    EXPECT_FALSE(f.view.dark());
}

// The wake-up exists only in the active phase. The hour moves to 23 while the window is behind,
// and the look catches up on the way back to the front, where a new wake-up is armed too.
TEST(ClassicClientView, LeavingTheFrontStopsTheClockAndComingBackReadsTheHour) {
    ThemedView f(std::nullopt, 20);
    ASSERT_EQ(f.time->waiting(), 1u);
    f.view.setWindowActive(false);
    EXPECT_EQ(f.view.phase(), ClassicScenePhase::inactive);
    EXPECT_EQ(f.time->waiting(), 0u);
    f.time->setHour(23);
    // Still light at 23:00 on purpose: nothing reads the time while the view is inactive.
    EXPECT_FALSE(f.view.dark());
    f.view.setWindowActive(true);
    EXPECT_TRUE(f.view.dark());
    EXPECT_EQ(f.time->waiting(), 1u);
}

// A fixed look has nothing to wait for, so choosing dark cancels the pending wake-up. Returning to
// automatic stores the word "automatic" rather than emptying the store, reads the hour again (12,
// so light) and arms one wake-up.
TEST(ClassicClientView, ChoosingALookStoresItAndMovesTheWakeUp) {
    ThemedView f(std::nullopt, 12);
    ASSERT_EQ(f.time->waiting(), 1u);
    f.view.chooseAppearance(ClassicThemeMode::Dark);
    EXPECT_EQ(f.store->text, QStringLiteral("dark"));
    EXPECT_TRUE(f.view.dark());
    EXPECT_EQ(f.time->waiting(), 0u);
    f.view.chooseAppearance(ClassicThemeMode::Automatic);
    EXPECT_EQ(f.store->text, QStringLiteral("automatic"));
    EXPECT_FALSE(f.view.dark());
    EXPECT_EQ(f.time->waiting(), 1u);
}

// No wake-up is fired here. The hour jumps from 12 to 22, the look stays light, and only the
// notice from the change source makes the view read the time.
TEST(ClassicClientView, AClockOrZoneChangeReadsTheHourAtOnce) {
    ThemedView f(std::nullopt, 12);
    f.time->setHour(22);
    EXPECT_FALSE(f.view.dark());
    f.changes->tell();
    EXPECT_TRUE(f.view.dark());
}

// Walks one view from active to inactive to background. Inactive covers the view but keeps its
// content and page, closing only the confirmation. Background also stops showing content, goes
// home and clears the search text.
TEST(ClassicClientView, ScenePhaseResetsThePages) {
    ClassicClientView view;
    view.setApplicationState(Qt::ApplicationActive);
    view.setWindowVisibility(QWindow::Windowed);
    view.setWindowActive(true);
    ASSERT_EQ(view.scenePhase(), ClassicClientView::ScenePhase::Active);
    EXPECT_FALSE(view.covered());
    view.openTransport(QStringLiteral("chats-lan"));
    view.setQuery(QStringLiteral("bo"));
    view.askSignOut();
    // Both spies start after the pages are set up, so their counts belong to the phase changes
    // alone.
    QSignalSpy page(&view, &ClassicClientView::pageChanged);
    QSignalSpy confirm(&view, &ClassicClientView::confirmExitChanged);

    // The window itself is still marked active. The application's state alone is enough to make
    // the scene inactive.
    view.setApplicationState(Qt::ApplicationInactive);
    EXPECT_EQ(view.scenePhase(), ClassicClientView::ScenePhase::Inactive);
    EXPECT_TRUE(view.covered());
    EXPECT_TRUE(view.showsContent());
    EXPECT_FALSE(view.confirmExit());
    EXPECT_EQ(confirm.count(), 1);
    EXPECT_EQ(view.page(), ClassicClientPage::of(Kind::Lan));
    // The page did not change, so no signal may tell QML that it did.
    EXPECT_EQ(page.count(), 0);

    view.setWindowVisibility(QWindow::Minimized);
    EXPECT_EQ(view.scenePhase(), ClassicClientView::ScenePhase::Background);
    EXPECT_FALSE(view.showsContent());
    EXPECT_TRUE(view.page().isHome());
    EXPECT_TRUE(view.query().isEmpty());
    EXPECT_EQ(page.count(), 1);
}

// The two ways into LAN differ only in the mark. openTransport() sets fromList and back() goes
// home, while openEntry() leaves it empty and back() returns to settings. Requests that cannot be
// met leave the current page as it is.
TEST(ClassicClientView, TransportsAndSettingsEntriesOpenTheirPages) {
    ClassicClientView view;
    view.openTransport(QStringLiteral("chats-lan"));
    EXPECT_EQ(view.page(), ClassicClientPage::of(Kind::Lan));
    EXPECT_EQ(view.fromList(), ClassicClientPage::of(Kind::Lan));
    view.back();
    EXPECT_TRUE(view.page().isHome());
    view.open(Kind::Settings);
    view.openEntry(QStringLiteral("lan-open"));
    EXPECT_EQ(view.page(), ClassicClientPage::of(Kind::Lan));
    EXPECT_FALSE(view.fromList().has_value());
    view.back();
    EXPECT_EQ(view.page(), ClassicClientPage::of(Kind::Settings));
    // Entries that need a mailbox are not offered without one.
    view.openEntry(QStringLiteral("channels-open"));
    EXPECT_EQ(view.page(), ClassicClientPage::of(Kind::Settings));
    view.openTransport(QStringLiteral("chats-cloud"));
    EXPECT_EQ(view.page(), ClassicClientPage::of(Kind::Settings));
    // A conversation is opened with its peer, never by kind alone.
    view.open(Kind::Conversation);
    EXPECT_EQ(view.page(), ClassicClientPage::of(Kind::Settings));
}

// A real model whose restore the test answers.
struct HeldModel {
    // The availability function captures this, so the fixture must stay where it was built. The
    // model is created before the view is given it, and nothing is restored until a test calls
    // becameActive() or another action that asks for it.
    HeldModel() {
        ClassicClientModel::Setup setup;
        setup.runtime = runtime;
        setup.account = device.account;
        setup.protectedDataAvailable = [this] { return dataAvailable; };
        setup.restore = held.function();
        setup.deleteOffs = memoryDeleteOffs();
        setup.clock = std::make_shared<FakeClientClock>();
        setup.desks = std::make_shared<RecordingDesks>(std::make_shared<DeskLog>());
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        view.setClient(model.get());
    }
    // The view lets go of the model before the model is destroyed, since the view itself lives
    // until the members go. Events are drained last, while the runtime, the device and the held
    // restore still exist for whatever the teardown left queued.
    ~HeldModel() {
        view.setClient(nullptr);
        model.reset();
        test::drainEvents();
    }

    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    // Shared with the connect function, so a test can see that a sign-in got as far as connecting.
    std::shared_ptr<int> connects = std::make_shared<int>(0);
    // Built from the runtime, so it has to stay declared after it.
    ModelDevice device{*runtime, countingConnect(connects)};
    // Read anew at each call of the availability function, so a test can change it between two
    // attempts.
    bool dataAvailable = true;
    HeldRestore held;
    std::unique_ptr<ClassicClientModel> model;
    ClassicClientView view;
};

// The voices come from the model's desks, not from the view. With recording desks both pointers
// are null, with live desks they exist, and taking the client away makes the view's pointer null
// again.
TEST(ClassicClientView, TheSettingsPageReadsTheVoicesOfTheModelsReadAloudDesk) {
    // Substitute desks have no read-aloud desk to draw.
    {
        HeldModel f;
        EXPECT_EQ(f.view.speakVoices(), nullptr);
        EXPECT_EQ(f.model->speakDesk(), nullptr);
    }
    auto runtime = std::make_shared<ClassicClientRuntime>();
    ModelDevice device{*runtime, countingConnect(std::make_shared<int>(0))};
    HeldRestore held;
    ClassicClientModel::Setup setup;
    setup.runtime = runtime;
    setup.account = device.account;
    setup.protectedDataAvailable = [] { return true; };
    setup.restore = held.function();
    setup.deleteOffs = memoryDeleteOffs();
    setup.clock = std::make_shared<FakeClientClock>();
    // The one difference from HeldModel, whose desks are fixed to the recording kind. That is why
    // the setup is written out here.
    setup.desks = std::make_shared<ClassicLiveDesks>(runtime->executor());
    auto model = std::make_unique<ClassicClientModel>(std::move(setup));
    ClassicClientView view;
    view.setClient(model.get());
    ASSERT_NE(view.speakVoices(), nullptr);
    EXPECT_EQ(view.speakVoices()->menuLabel(), QString::fromUtf8("Выбрать голос"));
    EXPECT_NE(model->speechDesk(), nullptr);
    EXPECT_EQ(model->speechHostName(), QString()) << "no host was set";
    EXPECT_EQ(model->speechMailbox(nullptr), nullptr);
    // Done before the model is reset, so the view holds no pointer to a destroyed model.
    view.setClient(nullptr);
    EXPECT_EQ(view.speakVoices(), nullptr);
    model.reset();
    test::drainEvents();
}

// The screen goes from Opening to SignIn, back to Opening after a registration, and to SignIn
// again. The settings page, the confirmation and the search text are set while still opening, so
// the first change has something to clear.
TEST(ClassicClientView, AChangeOfTheModelsScreenReturnsHome) {
    HeldModel f;
    EXPECT_EQ(f.view.content(), ClassicClientView::Content::Opening);
    f.view.open(Kind::Settings);
    f.view.askSignOut();
    f.view.setQuery(QStringLiteral("al"));
    QSignalSpy facts(&f.view, &ClassicClientView::factsChanged);

    f.model->becameActive();
    test::drainEvents();
    ASSERT_TRUE(f.held.waiting());
    // An answer of false leads to the sign-in screen. An error, as in the protected-data test,
    // leads elsewhere.
    f.held.answer(false);
    test::drainEvents();
    ASSERT_EQ(f.model->screenCase(), ScreenCase::SignIn);
    EXPECT_TRUE(f.view.page().isHome());
    EXPECT_FALSE(f.view.confirmExit());
    EXPECT_TRUE(f.view.query().isEmpty());
    EXPECT_GE(facts.count(), 1);
    EXPECT_EQ(f.view.content(), ClassicClientView::Content::Pages);
    EXPECT_EQ(f.view.home(), ClassicClientView::Home::SignInForm);
    EXPECT_TRUE(f.view.offersSettingsTool());
    EXPECT_EQ(f.view.ownLogin(), QString());
    // Without a mailbox no page area was built for one.
    EXPECT_EQ(f.view.pageArea(), 0);

    // Registration is a page of the sign-in screen only; the form waits for
    // the home page again.
    f.view.open(Kind::Registration);
    EXPECT_EQ(f.view.detail(), ClassicClientView::Detail::Registration);
    EXPECT_EQ(f.view.home(), ClassicClientView::Home::Empty);
    f.view.back();
    EXPECT_EQ(f.view.home(), ClassicClientView::Home::SignInForm);

    // A finished registration goes home and restores what it saved.
    f.view.open(Kind::Registration);
    f.view.registrationFinished();
    EXPECT_TRUE(f.view.page().isHome());
    // Checked before events are drained: the model shows Opening at once, and the restore is asked
    // for afterwards.
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
    test::drainEvents();
    ASSERT_TRUE(f.held.waiting());
    // One call came from becameActive() and the second from the finished registration.
    EXPECT_EQ(f.held.calls, 2);
    f.held.answer(false);
    test::drainEvents();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::SignIn);
}

// One model is led through every screen that stands in for the pages: protected data, then storage
// recovery after a failed retry, then locked, then opening after unlock, and at last sign-in.
TEST(ClassicClientView, LockedAndProtectedDataScreens) {
    HeldModel f;
    f.dataAvailable = false;
    f.model->becameActive();
    test::drainEvents();
    ASSERT_EQ(f.model->screenCase(), ScreenCase::ProtectedData);
    EXPECT_EQ(f.view.content(), ClassicClientView::Content::ProtectedData);
    EXPECT_EQ(f.view.protectedTitle(), QStringLiteral("Ожидаем доступа к защищённым данным"));

    // "Попробовать снова" once the data is readable: a restore; it finds
    // the stored data broken.
    f.dataAvailable = true;
    f.view.retry();
    test::drainEvents();
    ASSERT_TRUE(f.held.waiting());
    f.held.fail(ClassicAccountError(ClassicAccountError::Code::storage));
    test::drainEvents();
    ASSERT_EQ(f.model->screenCase(), ScreenCase::StorageRecovery);
    EXPECT_EQ(f.view.content(), ClassicClientView::Content::StorageRecovery);
    // Here the title is the model's own notice, while the protected-data screen above has a fixed
    // text.
    EXPECT_EQ(f.view.protectedTitle(), f.model->notice());
    EXPECT_EQ(f.view.protectedDetail(), QStringLiteral("Если ошибка повторяется, сообщите разработчику QEL."));

    // The lock tool locks whatever shows; the confirmation opened there
    // closes when unlocking changes the screen.
    f.view.lock();
    test::drainEvents();
    ASSERT_EQ(f.model->screenCase(), ScreenCase::Locked);
    EXPECT_EQ(f.view.content(), ClassicClientView::Content::Locked);
    f.view.askSignOut();
    // Cancelling closes only the question and leaves the lock screen. The second askSignOut() is
    // left open so that the change of the screen has to close it.
    f.view.cancelSignOut();
    EXPECT_FALSE(f.view.confirmExit());
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Locked);
    f.view.askSignOut();
    f.view.unlock();
    test::drainEvents();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
    EXPECT_FALSE(f.view.confirmExit());
    // The restore runs once the lock has finished on the account's thread.
    ASSERT_TRUE(test::waitUntil([&] { return f.held.waiting(); }));
    f.held.answer(false);
    test::drainEvents();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::SignIn);
}

// The model is never made active, so there is no mailbox. The page, its title and the avatar name
// come from the peer alone ("qel_developer" gives "@qel_developer"), while the detail area stays
// empty.
TEST(ClassicClientView, DeveloperChatOpensWithoutAMailboxButShowsNothing) {
    HeldModel f;
    f.view.openDeveloper();
    EXPECT_EQ(f.view.page(), ClassicClientPage::conversation(QStringLiteral("qel_developer")));
    EXPECT_EQ(f.view.detail(), ClassicClientView::Detail::Nothing);
    EXPECT_EQ(f.view.pageTitle(), QStringLiteral("@qel_developer"));
    EXPECT_EQ(f.view.avatarName(), QStringLiteral("qel_developer"));
    EXPECT_EQ(f.view.ownConnection(), QStringLiteral("Вы не в сети"));
    EXPECT_TRUE(f.view.callClosed());
    // No mailbox: no pin is tried, so no error can show.
    f.view.setPinned(true, QStringLiteral("bob"));
    test::drainEvents();
    EXPECT_TRUE(f.view.pinError().isEmpty());
}

// The list only emits signals, and the view turns them into pages. Each case starts from home with
// the search focused, so losing visibility and focus can be put down to the action under test.
TEST(ClassicClientView, TheChatListsActionsAndSearchAreTheViews) {
    HeldModel f;
    ClassicChatsList* list = f.view.chats();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->visible());

    // The search text is one text, whichever side writes it.
    list->setQuery(QStringLiteral("bo"));
    EXPECT_EQ(f.view.query(), QStringLiteral("bo"));
    f.view.setQuery(QStringLiteral("eve"));
    EXPECT_EQ(list->query(), QStringLiteral("eve"));

    struct Case {
        const char* name;
        std::function<void()> act;
        ClassicClientPage page;
    };
    const std::vector<Case> cases = {
        {"settings tool", [&] { Q_EMIT list->settings(); }, ClassicClientPage::of(Kind::Settings)},
        {"new chat", [&] { Q_EMIT list->newChat(); }, ClassicClientPage::of(Kind::Contact)},
        {"a chat row", [&] { Q_EMIT list->open(QStringLiteral("bob")); }, ClassicClientPage::conversation(QStringLiteral("bob"))},
        {"the developer row", [&] { Q_EMIT list->openDeveloper(); },
         ClassicClientPage::conversation(QStringLiteral("qel_developer"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the first round the view is already home, and back() has to leave it there.
        f.view.back();
        ASSERT_TRUE(f.view.page().isHome());
        list->setSearchFocused(true);
        c.act();
        EXPECT_EQ(f.view.page(), c.page);
        // Another page in front: the list is not visible and the search
        // field has lost the focus; the query stays.
        EXPECT_FALSE(list->visible());
        EXPECT_FALSE(list->searchFocused());
        EXPECT_EQ(list->query(), QStringLiteral("eve"));
        // No mailbox: no desk is built for the page.
        EXPECT_EQ(f.view.conversation(), nullptr);
        EXPECT_EQ(f.view.newChat(), nullptr);
    }
    f.view.back();
    EXPECT_TRUE(list->visible());
}

// The same call is made on two screens. While opening it must not start anything, so the restore
// count stays at 1. On the sign-in form it moves the model to Opening and busy at once, before any
// event is drained.
TEST(ClassicClientView, SubmitGoesToTheModelOnlyOnTheSignInScreen) {
    HeldModel f;
    f.model->becameActive();
    test::drainEvents();
    ASSERT_TRUE(f.held.waiting());
    // Still opening: a late submit does nothing.
    f.view.submitSignIn(QStringLiteral("alice"), QStringLiteral("long enough password"));
    test::drainEvents();
    EXPECT_EQ(f.held.calls, 1);
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
    f.held.answer(false);
    test::drainEvents();
    ASSERT_EQ(f.model->screenCase(), ScreenCase::SignIn);
    f.view.submitSignIn(QStringLiteral("alice"), QStringLiteral("long enough password"));
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
    EXPECT_TRUE(f.model->busy());
    // The typed sign-in reaches the account, whose connect fails: back on
    // the form with the account's text.
    ASSERT_TRUE(test::waitUntil([&] { return f.model->screenCase() == ScreenCase::SignIn; }));
    EXPECT_EQ(f.view.home(), ClassicClientView::Home::SignInForm);
    EXPECT_FALSE(f.view.notice().isEmpty());
    // At least one connect shows that the form's error came from a real attempt, not from a
    // refusal before it. Further attempts are allowed.
    EXPECT_GE(*f.connects, 1);
}

// The system side of the screen-awake hold, recording what it is told.
class RecordingAwake final : public ClassicAwakeSystem {
public:
    // Keeps every request in order, so an empty list proves that the system was never asked.
    void apply(bool on) override { calls.push_back(on); }
    // Stays released whatever was applied; this substitute only listens.
    State state() const override { return State::released; }
    std::vector<bool> calls;
};

// Completing the view does two things once: it runs the sweep and creates the screen hold, which
// is null until then. A new hold keeps nothing awake.
TEST(ClassicClientView, ShowingTheViewSweepsOldPreviewsAndMakesTheScreenHold) {
    ClassicClientView view;
    int sweeps = 0;
    // Set before componentComplete(), which is what runs the sweep, so the counter takes the place
    // of the real one.
    view.setPreviewSweep([&] { ++sweeps; });
    EXPECT_EQ(view.awake(), nullptr);
    view.setApplicationState(Qt::ApplicationActive);
    view.setWindowVisibility(QWindow::Windowed);
    view.setWindowActive(true);
    view.componentComplete();
    EXPECT_EQ(sweeps, 1);
    // The production hold, over the session's screen saver.
    ASSERT_NE(view.awake(), nullptr);
    EXPECT_FALSE(view.awake()->held());
    EXPECT_FALSE(view.holdsScreen());

    auto system = std::make_shared<RecordingAwake>();
    // Replaced before the window leaves and returns, so any request made on either change would be
    // recorded.
    view.setAwakeSystem(system);
    view.setWindowActive(false);
    view.setWindowActive(true);
    EXPECT_TRUE(system->calls.empty()) << "nothing to hold: the system is not asked";
}

// The real sweep, over the process's own preview root: it is made once per
// process, so the view is shown in a fresh run of this program (the
// death-test runner's), whose runtime folder holds what an earlier run left.
// The child reports through its exit code: 0 when only this run's own
// folder and lock are left.
TEST(ClassicClientViewDeathTest, ShowingTheViewSweepsTheLeftoversOfAnEarlierRun) {
    // The threadsafe style starts the test program again for the child instead of just forking, so
    // state that is made once per process has not been made there yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto showInAFreshRun = [] {
        namespace fs = std::filesystem;
        // mkdtemp writes the final name into this array, so it has to be writable, and the
        // returned pointer points into it.
        char pattern[] = "/tmp/qel-sweep-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        // A code of its own, so a failed setup is not taken for a failed sweep, which gives 1.
        if (made == nullptr) std::_Exit(3);
        const fs::path runtime(made);
        // The place the sweep works on below XDG_RUNTIME_DIR. The variable is set before the view
        // is made, so the sweep meets this folder and not the user's.
        const fs::path shared = runtime / "qel" / "QELFilePreviews";
        ::mkdir((runtime / "qel").c_str(), 0700);
        ::mkdir(shared.c_str(), 0700);
        // An earlier run's copy folder (its lock gone with it) and a stray file.
        ::mkdir((shared / "p-earlier").c_str(), 0700);
        // Each temporary stream closes at the end of its statement, so the files are complete
        // before the view appears.
        std::ofstream(shared / "p-earlier" / "photo.jpg") << "decrypted";
        std::ofstream(shared / "stray.txt") << "left";
        ::setenv("XDG_RUNTIME_DIR", made, 1);
        int code = 0;
        {
            // Kept in a block of its own so that the view is destroyed before the folder is
            // removed. The exit below would not run its destructor.
            ClassicClientView view;
            view.setApplicationState(Qt::ApplicationActive);
            view.setWindowVisibility(QWindow::Windowed);
            view.setWindowActive(true);
            view.componentComplete();
            if (fs::exists(shared / "p-earlier")) {
                std::fputs("the earlier run's copies are still there\n", stderr);
                code = 1;
            }
            if (fs::exists(shared / "stray.txt")) {
                std::fputs("the stray file is still there\n", stderr);
                code = 1;
            }
            // Counted while the view is alive, when this run's folder and lock are both expected.
            // With the two leftovers still there the count would be 4.
            std::size_t own = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(shared)) ++own;
            if (own != 2) {
                std::fprintf(stderr, "%zu entries instead of this run's folder and lock\n", own);
                code = 1;
            }
        }
        fs::remove_all(runtime);
        // std::_Exit runs no destructors or exit handlers and need not flush streams, so the
        // messages are pushed out first.
        std::fflush(stderr);
        std::_Exit(code);
    };
    // The lambda has to end the child itself. Returning normally would fail the check, whatever
    // was found.
    EXPECT_EXIT(showInAFreshRun(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qel::testing
