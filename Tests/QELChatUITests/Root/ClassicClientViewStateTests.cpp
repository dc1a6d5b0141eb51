// How pages are entered and left, and what a change of the screen or the
// scene phase resets in the root view's shared state.

#include "QELChatUI/Root/ClassicClientViewState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Kind = ClassicClientPage::Kind;

// Enough for pages that their kind alone identifies. A conversation also needs its peer, so the
// tables build those pages with ClassicClientPage::conversation.
ClassicClientPage pageOf(Kind kind) { return ClassicClientPage::of(kind); }

// Used for failure messages only. An empty optional prints as "none" instead of being
// dereferenced.
std::string named(const std::optional<ClassicClientPage>& page) {
    return page ? page->describe().toStdString() : std::string("none");
}

TEST(ClassicClientViewState, StartsHomeWithNothingOpen) {
    const ClassicClientViewState state;
    EXPECT_TRUE(state.page().isHome());
    EXPECT_FALSE(state.fromList().has_value());
    EXPECT_FALSE(state.confirmExit());
    EXPECT_TRUE(state.query().isEmpty());
    EXPECT_FALSE(state.pinError().has_value());
}

// Each row replays its steps on a new state and checks both the page and the fromList mark,
// because the mark decides where back() leads. LAN opened from the row is marked, so back() goes
// home. LAN opened from settings carries no mark, so back() returns to settings. Bluetooth goes
// home even when settings opened it.
TEST(ClassicClientViewState, EnteringAndLeavingPages) {
    using Step = std::function<void(ClassicClientViewState&)>;
    // The page is captured by value: the step runs long after this lambda has returned, when a
    // reference to its parameter would dangle.
    const auto open = [](ClassicClientPage page) { return Step([page](ClassicClientViewState& s) { s.open(page); }); };
    const auto fromList = [](ClassicClientPage page) {
        return Step([page](ClassicClientViewState& s) { s.openFromList(page); });
    };
    const Step back = [](ClassicClientViewState& s) { s.back(); };
    // A swipe is a step of its own because it can end elsewhere than back(). After settings and
    // then LAN, back() gives settings while a swipe gives home.
    const Step swipe = [](ClassicClientViewState& s) { s.swipedBack(); };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        ClassicClientPage page;
        std::optional<ClassicClientPage> fromList;
    };
    const ClassicClientPage home = pageOf(Kind::Home);
    const ClassicClientPage settings = pageOf(Kind::Settings);
    const ClassicClientPage lan = pageOf(Kind::Lan);
    const ClassicClientPage cloud = pageOf(Kind::Cloud);
    // The fourth row shows that a mark does not outlive its page. LAN is marked by the row,
    // opening settings drops the mark, and the second LAN is therefore an unmarked one, so back()
    // ends on settings rather than home. Opening LAN while the marked LAN is already in front
    // changes nothing and keeps the mark.
    const std::vector<Case> cases = {
        {"lan from the transports row, back", {fromList(lan), back}, home, std::nullopt},
        {"lan from the transports row keeps the mark", {fromList(lan)}, lan, lan},
        {"lan from settings, back", {open(settings), open(lan), back}, settings, std::nullopt},
        {"lan from the row, then settings, then lan there, back",
         {fromList(lan), open(settings), open(lan), back},
         settings,
         std::nullopt},
        {"cloud from the row, back", {fromList(cloud), back}, home, std::nullopt},
        {"cloud from settings, back, back", {open(settings), open(cloud), back, back}, home, std::nullopt},
        {"diagnostics from settings, back", {open(settings), open(pageOf(Kind::Diagnostics)), back}, settings,
         std::nullopt},
        {"channels, back", {open(settings), open(pageOf(Kind::Channels)), back}, settings, std::nullopt},
        {"groups, back", {open(settings), open(pageOf(Kind::Groups)), back}, settings, std::nullopt},
        {"bluetooth always back home", {open(settings), open(pageOf(Kind::Bluetooth)), back}, home, std::nullopt},
        {"registration, back", {open(pageOf(Kind::Registration)), back}, home, std::nullopt},
        {"contact, back", {open(pageOf(Kind::Contact)), back}, home, std::nullopt},
        {"a conversation, back", {open(ClassicClientPage::conversation("bob")), back}, home, std::nullopt},
        {"a swipe from the row's lan goes home and drops the mark", {fromList(lan), swipe}, home, std::nullopt},
        {"a swipe from settings' lan goes home", {open(settings), open(lan), swipe}, home, std::nullopt},
        {"opening the marked page again keeps the mark", {fromList(lan), open(lan)}, lan, lan},
        {"a conversation of another peer is another page",
         {open(ClassicClientPage::conversation("bob")), open(ClassicClientPage::conversation("carol"))},
         ClassicClientPage::conversation("carol"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicClientViewState state;
        for (const Step& step : c.steps) step(state);
        EXPECT_EQ(state.page(), c.page) << state.page().describe().toStdString();
        EXPECT_EQ(state.fromList(), c.fromList) << named(state.fromList());
    }
}

// A state deep in the page area: the row's LAN page, the confirmation open,
// a search text and a pin error.
ClassicClientViewState busyState() {
    ClassicClientViewState state;
    // Opened through openFromList so that the mark is set as well. A plain open() would leave
    // fromList empty, and a reset of the mark could not be told from one that was never there.
    state.openFromList(pageOf(Kind::Lan));
    state.askSignOut();
    state.setQuery(QStringLiteral("bo"));
    state.setPinError(QStringLiteral("Не удалось сохранить закрепление чата."));
    return state;
}

// Every event starts from the same busy state. Inactive closes only the confirmation. Background
// and a change of the screen clear everything and go home. Becoming active clears nothing.
TEST(ClassicClientViewState, ScreenAndScenePhaseResets) {
    struct Case {
        const char* name;
        std::function<void(ClassicClientViewState&)> event;
        // True means the event led home. The other three flags say whether the value set by
        // busyState() is still there afterwards.
        bool home;
        bool confirmExit;
        bool query;
        bool pinError;
    };
    const std::vector<Case> cases = {
        {"a change of the screen", [](ClassicClientViewState& s) { s.screenChanged(); }, true, false, false, false},
        {"the scene turns inactive",
         [](ClassicClientViewState& s) { s.scenePhaseChanged(ClassicScenePhase::inactive); }, false, false, true,
         true},
        {"the scene goes to the background",
         [](ClassicClientViewState& s) { s.scenePhaseChanged(ClassicScenePhase::background); }, true, false, false,
         false},
        {"the scene becomes active again",
         [](ClassicClientViewState& s) { s.scenePhaseChanged(ClassicScenePhase::active); }, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicClientViewState state = busyState();
        c.event(state);
        EXPECT_EQ(state.page().isHome(), c.home);
        // Back home the row's mark goes with the page.
        EXPECT_EQ(state.fromList().has_value(), !c.home);
        EXPECT_EQ(state.confirmExit(), c.confirmExit);
        EXPECT_EQ(!state.query().isEmpty(), c.query);
        EXPECT_EQ(state.pinError().has_value(), c.pinError);
    }
}

// The rows fix which input wins. A hidden or minimised window, or a hidden or suspended
// application, means background whatever the other inputs say: the "window hidden" row has both
// the application and the window active. Otherwise the phase is active only when application and
// window are both active, and inactive if either is not.
TEST(ClassicClientViewState, ScenePhaseFromTheApplicationAndTheWindow) {
    struct Case {
        const char* name;
        Qt::ApplicationState application;
        bool windowActive;
        QWindow::Visibility visibility;
        ClassicScenePhase phase;
    };
    const std::vector<Case> cases = {
        {"in front", Qt::ApplicationActive, true, QWindow::Windowed, ClassicScenePhase::active},
        {"full screen in front", Qt::ApplicationActive, true, QWindow::FullScreen, ClassicScenePhase::active},
        {"another window of the app in front", Qt::ApplicationActive, false, QWindow::Windowed,
         ClassicScenePhase::inactive},
        {"another application in front", Qt::ApplicationInactive, false, QWindow::Maximized,
         ClassicScenePhase::inactive},
        {"window minimised", Qt::ApplicationInactive, false, QWindow::Minimized, ClassicScenePhase::background},
        {"window hidden", Qt::ApplicationActive, true, QWindow::Hidden, ClassicScenePhase::background},
        {"application hidden", Qt::ApplicationHidden, true, QWindow::Windowed, ClassicScenePhase::background},
        {"application suspended", Qt::ApplicationSuspended, false, QWindow::Windowed, ClassicScenePhase::background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scenePhaseOf(c.application, c.windowActive, c.visibility), c.phase);
    }
}

}  // namespace
}  // namespace qel
