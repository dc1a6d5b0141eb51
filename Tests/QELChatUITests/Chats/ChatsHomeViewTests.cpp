// The home screen's rules: pages and their resets, the one retry at a
// time, the device-off titles, the status block and the row lines, and the
// screen over a real chats model: each value it publishes is drawn, and
// its retry is the model's.
#include "QELChatUI/Chats/ChatsHomeView.h"

#include "LiveChatsCore.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

// Makes a snapshot with just a phase and a revision, everything else at its default. The revision
// stays 1 unless given, and several tests here draw one such snapshot after another, so
// setSnapshot must not depend on a rising revision; refusing older values is the job of the
// model's offer.
ChatsSnapshot at(MessagingPhase phase, std::uint64_t revision = 1) {
    ChatsSnapshot s;
    s.phase = std::move(phase);
    s.revision = revision;
    return s;
}

TEST(ChatsHomeViewTest, PagesGoForwardAndBackWithTheirTitles) {
    ChatsHomeView view;
    view.setSnapshot(at(MessagingPhase::online("s1")));
    EXPECT_EQ(view.page(), "chats");
    EXPECT_EQ(view.pageTitle(), "Чаты");
    // The first page has nowhere to go back to, so its back title is empty. On the others the
    // title names the page that back() leads to, not the current one.
    EXPECT_EQ(view.backTitle(), "");
    view.openSettings();
    EXPECT_EQ(view.pageTitle(), "Настройки");
    EXPECT_EQ(view.backTitle(), "Назад к чатам");
    view.openDiagnostics();
    EXPECT_EQ(view.pageTitle(), "Проверка");
    EXPECT_EQ(view.backTitle(), "Назад в настройки");
    view.back();
    EXPECT_EQ(view.page(), "settings");
    view.back();
    EXPECT_EQ(view.page(), "chats");
}

TEST(ChatsHomeViewTest, APhaseThatHidesTheChatsOrHasNoAccountReturnsToTheChats) {
    struct Case {
        const char* name;
        MessagingPhase phase;
        std::string page;
    };
    // The row's page is the one expected after settings were open and the phase arrived. Another
    // server, a lost connection or an update halt leaves the list on screen, so settings stay.
    // Locked, denied and switched off replace the list, and no account resets the page although
    // the list is still shown.
    const Case cases[] = {
        {"online elsewhere", MessagingPhase::online("s2"), "settings"},
        {"connecting", MessagingPhase::connecting(), "settings"},
        {"waiting", MessagingPhase::offline(OfflineReason::waiting(3)), "settings"},
        {"halted for an update", MessagingPhase::halted(HaltReason::of(HaltReason::Kind::update)), "settings"},
        {"no account", MessagingPhase::noAccount(), "chats"},
        {"locked", MessagingPhase::locked(), "chats"},
        {"denied", MessagingPhase::halted(HaltReason::of(HaltReason::Kind::denied)), "chats"},
        {"switched off",
         MessagingPhase::halted(HaltReason::unverifiedDeviceOff(DeviceOffReason::displaced)), "chats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so that no page or phase carries over from the row before.
        ChatsHomeView view;
        view.setSnapshot(at(MessagingPhase::online("s1")));
        view.openSettings();
        // Settings are opened before this call because the reset happens as the new phase arrives;
        // opened afterwards, they would stay.
        view.setSnapshot(at(c.phase, 2));
        EXPECT_EQ(view.page(), QString::fromStdString(c.page));
    }
    // The same phase again changes nothing, and a lock of access returns.
    ChatsHomeView view;
    // The view has no account before diagnostics are opened. The second snapshot differs in
    // revision alone, so staying on diagnostics shows that the change of phase causes the reset,
    // not the state of having no account.
    view.setSnapshot(at(MessagingPhase::noAccount()));
    view.openDiagnostics();
    view.setSnapshot(at(MessagingPhase::noAccount(), 2));
    EXPECT_EQ(view.page(), "diagnostics");
    // Scene 1 puts the privacy cover up and 0 takes it away. The cover hides the chats too, but it
    // must not lose the page the user was on.
    view.setScenePhase(1);
    view.setScenePhase(0);
    EXPECT_EQ(view.page(), "diagnostics");
    view.setAccessLocked(true);
    EXPECT_EQ(view.page(), "chats");
}

TEST(ChatsHomeViewTest, ScreensFollowTheSceneTheLockAndTheHalt) {
    struct Case {
        const char* name;
        MessagingPhase phase;
        bool accessLocked;
        int scene;
        std::string screen;
        std::string title;
    };
    // Builds the halt of a device switched off for the given reason.
    const auto off = [](DeviceOffReason r) { return MessagingPhase::halted(HaltReason::unverifiedDeviceOff(r)); };
    // The first row sets all three conditions at once: the scene wins over the lock, and the lock
    // would win over the halt. Its title is empty although the phase is a device-off halt, so the
    // title follows the screen shown, not the phase.
    const Case cases[] = {
        {"inactive over a halt", off(DeviceOffReason::revoked), true, 1, "privacyCover", ""},
        {"access locked", MessagingPhase::online("s1"), true, 0, "locked", ""},
        {"revoked", off(DeviceOffReason::revoked), false, 0, "deviceOff", "Сервер сообщил об отключении устройства"},
        {"displaced", off(DeviceOffReason::displaced), false, 0, "deviceOff",
         "Сервер сообщил об отключении устройства"},
        {"denied", MessagingPhase::halted(HaltReason::of(HaltReason::Kind::denied)), false, 0, "deviceOff",
         "Вход не выполнен"},
        {"online", MessagingPhase::online("s1"), false, 0, "list", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatsHomeView view;
        view.setSnapshot(at(c.phase));
        view.setAccessLocked(c.accessLocked);
        view.setScenePhase(c.scene);
        EXPECT_EQ(view.screen(), QString::fromStdString(c.screen));
        EXPECT_EQ(view.deviceOffTitle(), QString::fromStdString(c.title));
        // Title and text come as a pair: both filled on the device-off screen, both empty
        // elsewhere.
        EXPECT_EQ(view.deviceOffText().isEmpty(), c.title.empty());
    }
}

TEST(ChatsHomeViewTest, LockAndUnlockGoToTheHost) {
    ChatsHomeView view;
    int locks = 0;
    int unlocks = 0;
    view.setLock([&locks] { ++locks; });
    view.setUnlock([&unlocks] { ++unlocks; });
    view.lock();
    view.unlock();
    // The second unlock must reach the host as well, since calls are not merged. The unequal
    // counts, 1 and 2, would also reveal swapped callbacks.
    view.unlock();
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(unlocks, 2);
}

// The screen over a real chats model on a running core whose servers refuse
// every login, asking for an update.
class ChatsHomeViewOverStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = ChatsState::make(live.h.core);
        view = std::make_unique<ChatsHomeView>(state);
    }
    // The view goes before the model it follows, and the events already queued are drained while
    // the core still lives, because the fixture's members are destroyed after this.
    void TearDown() override {
        view.reset();
        state.reset();
        test::drainEvents();
    }
    // Waits on the view's snapshot rather than the model's, so success means the halt has reached
    // the screen. A halt left from an earlier attempt satisfies it too, so after a retry wait for
    // the new dial first.
    bool halted() {
        return test::waitUntil([this] {
            return view->snapshot().phase == MessagingPhase::halted(HaltReason::of(HaltReason::Kind::update));
        });
    }

    // Declared first so that it is destroyed last, after anything that uses its core. The eight
    // refusals per server leave enough for the first login and the retries.
    test::LiveChatsCore live{[](test::CoreHarness& h) {
        for (const char* id : {"s1", "s2", "s3"}) h.opener->servers[id].logins = std::vector<std::string>(8, "update");
    }};
    std::shared_ptr<ChatsState> state;
    std::unique_ptr<ChatsHomeView> view;
};

TEST_F(ChatsHomeViewOverStateTest, EveryValueTheModelPublishesIsDrawn) {
    int changes = 0;
    QObject::connect(view.get(), &ChatsHomeView::changed, [&changes] { ++changes; });
    // The core's own snapshots reach the screen through the model.
    live.activate();
    ASSERT_TRUE(halted());
    EXPECT_EQ(view->snapshot(), state->value());
    EXPECT_EQ(view->statusSymbol(), "exclamationmark.circle");
    // Just above zero, because the number of phases passed through on the way to the halt is not
    // fixed.
    EXPECT_GT(changes, 0);

    // And so does a value published by the model itself; one it refuses
    // as older changes nothing.
    view->openSettings();
    ChatsSnapshot next = state->value();
    // A jump of 1000 puts this value well ahead of what the core has published, so the model takes
    // it as newer.
    next.revision += 1000;
    next.phase = MessagingPhase::halted(HaltReason::of(HaltReason::Kind::denied));
    const int before = changes;
    ASSERT_TRUE(state->offer(next));
    // No events are run between the offer and these checks, so the value must reach the view
    // within the offer call itself.
    EXPECT_GT(changes, before);
    EXPECT_EQ(view->screen(), "deviceOff");
    EXPECT_EQ(view->deviceOffTitle(), "Вход не выполнен");
    EXPECT_EQ(view->page(), "chats");
    next.revision += 1;
    next.phase = MessagingPhase::online("s2");
    next.skipped = 2;
    ASSERT_TRUE(state->offer(next));
    EXPECT_EQ(view->screen(), "list");
    EXPECT_EQ(view->skippedLine(), "Пропущено неподдерживаемых писем: 2");
    view->openSettings();
    ChatsSnapshot older = next;
    // If the core stopped at revision R, the value drawn now is R+1001 and this one is R+1000, so
    // it is refused. Had it been drawn, its missing account would have sent settings back to the
    // chats. The same phase at R+1002 is taken below and does so.
    older.revision -= 1;
    older.phase = MessagingPhase::noAccount();
    EXPECT_FALSE(state->offer(older));
    EXPECT_EQ(view->screen(), "list");
    EXPECT_EQ(view->page(), "settings");
    next.revision += 1;
    next.phase = MessagingPhase::noAccount();
    ASSERT_TRUE(state->offer(next));
    EXPECT_EQ(view->page(), "chats");
}

// Each retry of the model's connection dials the refusing server once more.
TEST_F(ChatsHomeViewOverStateTest, ARetryAsksTheModelOnceUntilItEnds) {
    live.activate();
    ASSERT_TRUE(halted());
    // One dial although three servers are scripted: the demand for an update ends the attempt at
    // the first.
    ASSERT_EQ(live.dialled(), 1u);
    // The second tap comes while the first retry is still running and must be dropped.
    view->retry();
    view->retry();
    EXPECT_TRUE(view->retrying());
    ASSERT_TRUE(test::waitUntil([this] { return !view->retrying(); }));
    // The dial is awaited before halted(), which the old halt could satisfy at once.
    ASSERT_TRUE(test::waitUntil([this] { return live.dialled() >= 2; }));
    ASSERT_TRUE(halted());
    // The first login and one retry make 2; a second tap let through would make 3.
    EXPECT_EQ(live.dialled(), 2u);

    // Once it has ended, the next tap starts a retry again.
    view->retry();
    EXPECT_TRUE(view->retrying());
    ASSERT_TRUE(test::waitUntil([this] { return !view->retrying(); }));
    ASSERT_TRUE(test::waitUntil([this] { return live.dialled() >= 3; }));
    ASSERT_TRUE(halted());
    EXPECT_EQ(live.dialled(), 3u);
}

// A model given later takes over: its value is drawn at once, and the one
// followed before no longer reaches the screen.
TEST_F(ChatsHomeViewOverStateTest, AModelGivenLaterReplacesTheOneBefore) {
    // Both models share a core that is never activated here, so their values change through the
    // offers below.
    auto other = ChatsState::make(live.h.core);
    ChatsSnapshot mine = at(MessagingPhase::locked(), 500);
    ASSERT_TRUE(other->offer(mine));
    view->setState(other);
    EXPECT_EQ(view->snapshot(), mine);
    // Revision 900 is above the 500 on screen, so the view keeps its value because it no longer
    // follows this model, not because the value is older.
    ChatsSnapshot stale = at(MessagingPhase::online("s3"), 900);
    ASSERT_TRUE(state->offer(stale));
    EXPECT_EQ(view->snapshot(), mine);
    view->setState(state);
    EXPECT_EQ(view->snapshot(), stale);
}

TEST(ChatsHomeViewTest, TheStatusBlockShowsOnlyWhatIsThere) {
    ChatsHomeView view;
    ChatsSnapshot s = at(MessagingPhase::online("s1"));
    view.setSnapshot(s);
    EXPECT_EQ(view.notice(), "");
    EXPECT_EQ(view.guessingLine(), "");
    EXPECT_EQ(view.skippedLine(), "");
    // A count of zero gives no line, just like the default.
    s.guessingAttempts = 0;
    s.notice = "Часы устройства отстают";
    view.setSnapshot(s);
    EXPECT_EQ(view.guessingLine(), "");
    EXPECT_EQ(view.notice(), "Часы устройства отстают");
    s.guessingAttempts = 3;
    s.skipped = 1;
    view.setSnapshot(s);
    EXPECT_EQ(view.guessingLine(), "Попытки подбора пароля: 3");
    EXPECT_EQ(view.skippedLine(), "Пропущено неподдерживаемых писем: 1");

    struct Case {
        MessagingPhase phase;
        const char* symbol;
    };
    const Case cases[] = {
        {MessagingPhase::online("s1"), "checkmark.circle"},
        {MessagingPhase::halted(HaltReason::of(HaltReason::Kind::listsDamaged)), "exclamationmark.circle"},
        {MessagingPhase::connecting(), "arrow.triangle.2.circlepath"},
        {MessagingPhase::offline(OfflineReason::noNetwork()), "minus.circle"},
        {MessagingPhase::noAccount(), "minus.circle"},
        {MessagingPhase::locked(), "minus.circle"},
    };
    for (const Case& c : cases) {
        // One view serves all the rows, so the symbol has to be worked out anew from each phase.
        view.setSnapshot(at(c.phase));
        EXPECT_EQ(view.statusSymbol(), c.symbol);
    }
}

TEST(ChatsHomeViewTest, ARowShowsEachLineOnlyUnderItsCondition) {
    struct Case {
        const char* name;
        // Values in order: login, title, preview, time, unread count, key state, unsent messages.
        ChatsRow row;
        ChatsRowText text;
    };
    // Without a title the login becomes the name and the login line stays empty, so it is not
    // spoken twice. With one, "Анна" is the name and "@anna" moves to the second line. The spoken
    // text joins the filled parts with commas, and an unread count of 0 adds nothing.
    const Case cases[] = {
        {"bare", ChatsRow{"anna", {}, {}, {}, 0, ChatKeyState::normal, false}, {"@anna", "", "", "", "", false, false, "@anna"}},
        {"titled", ChatsRow{"anna", "Анна", ChatPreview::ofText("привет"), {}, 3, ChatKeyState::changed, true},
         {"Анна", "@anna", "", "привет", "Новых сообщений: 3", true, true,
          "Анна, @anna, привет, Новых сообщений: 3, Ключи собеседника изменились, Есть неотправленные сообщения"}},
        {"attachment", ChatsRow{"boris", {}, ChatPreview::attachment(), {}, 1, ChatKeyState::normal, false},
         {"@boris", "", "", "Вложение", "Новых сообщений: 1", false, false,
          "@boris, Вложение, Новых сообщений: 1"}},
        {"unsupported", ChatsRow{"boris", {}, ChatPreview::unsupported(), {}, 0, ChatKeyState::normal, false},
         {"@boris", "", "", "Тип сообщения не поддерживается", "", false, false,
          "@boris, Тип сообщения не поддерживается"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatsRowText text = ChatsRowText::of(c.row);
        EXPECT_EQ(text.name, c.text.name);
        EXPECT_EQ(text.loginLine, c.text.loginLine);
        EXPECT_EQ(text.time, c.text.time);
        EXPECT_EQ(text.preview, c.text.preview);
        EXPECT_EQ(text.unread, c.text.unread);
        EXPECT_EQ(text.keyChanged, c.text.keyChanged);
        EXPECT_EQ(text.queued, c.text.queued);
        EXPECT_EQ(text.spoken, c.text.spoken);
    }
    // A time is shown only with `at`.
    const ChatsRow dated{"anna", {}, {}, 1700000000000, 0, ChatKeyState::normal, false};
    // Checks that there is a text, not its format, which leaves the format free to change.
    EXPECT_FALSE(ChatsRowText::of(dated).time.isEmpty());
}

}  // namespace
}  // namespace qel
