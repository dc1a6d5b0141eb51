// The shared canvas screen over a scripted mailbox and room: the first
// look-up, inviting, joining and the changed-invitation messages, leaving
// and declining, the key check, polling and the paper notice per phase,
// and one finger's samples becoming previews and strokes.

#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"

#include "FakeCanvasMailbox.h"
#include "FakeClientClock.h"
#include "QtWait.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using Phase = ClassicCanvasState::Phase;
using test::FakeCanvasMailbox;
using test::FakeCanvasRoom;
using Invitation = SharedCanvasMailbox::Invitation;

ClassicCanvasStroke strokeOf(const std::string& author, std::int64_t number, std::uint32_t color,
                             std::vector<ClassicCanvasPoint> points) {
    ClassicCanvasStroke s;
    s.author = author;
    s.number = number;
    s.color = color;
    s.points = std::move(points);
    return s;
}

// Time stands still unless a test moves it: now is what the screen reads for elapsed time, while
// clock hands out sleeps that end on tick(). After a press or a tick, drainEvents() lets the
// started coroutines run on, so expectations placed before it see the state from the press alone.
class CanvasScreen : public ::testing::Test {
protected:
    std::shared_ptr<FakeCanvasMailbox> box = std::make_shared<FakeCanvasMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    // Nanoseconds: adding 30'000'000 moves the time by 30 ms. Views built inside a test without
    // the fourth argument do not read it.
    std::int64_t now = 1'000'000'000'000;
    // Declared last because its initializer uses the members above, and members are built in
    // declaration order.
    ClassicSharedCanvasView view{box, "olga", clock, [this] { return now; }};

    void appearWith(std::shared_ptr<FakeCanvasRoom> room) {
        box->current = std::move(room);
        view.appear();
        test::drainEvents();
        // In a helper this returns from the helper alone: the test is marked failed but its body
        // goes on.
        ASSERT_TRUE(view.loaded());
    }
    // An open room that is active, as the screen has seen it.
    std::shared_ptr<FakeCanvasRoom> activeRoom() {
        auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
        room->state.phase = Phase::active;
        room->state.peerHere = true;
        appearWith(room);
        return room;
    }
    std::vector<std::string> roomKinds(const FakeCanvasRoom& room) { return room.kinds(); }
};

TEST_F(CanvasScreen, FirstLookUpFindsInvitationAndRoom) {
    struct Case {
        const char* name;
        std::optional<Invitation> invitation;
        bool failing;
        const char* description;
        const char* button;
        bool decline;
        const char* leaveTitle;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, false, "Рисуйте вместе с @olga в реальном времени.", "Пригласить", false,
         "Выйти из общего холста?"},
        {"own", Invitation{"s1", true}, false, "Ваш общий холст", "Вернуться на общий холст", false,
         "Завершить общий холст для обоих?"},
        {"contact's", Invitation{"s2", false}, false, "@olga приглашает рисовать вместе.", "Присоединиться", true,
         "Выйти из общего холста?"},
        {"a failing read counts as none", Invitation{"s2", false}, true,
         "Рисуйте вместе с @olga в реальном времени.", "Пригласить", false, "Выйти из общего холста?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<FakeCanvasMailbox>();
        b->invitation = c.invitation;
        // The invitation stays set in the mailbox, so the case shows that the failed read, not a
        // missing invitation, leads to the inviting text.
        if (c.failing) b->invitationFailure = std::make_exception_ptr(CanvasError(CanvasError::Code::malformed));
        ClassicSharedCanvasView v(b, "olga", clock);
        EXPECT_TRUE(b->log.empty()) << "nothing is read before the screen shows";
        v.appear();
        EXPECT_FALSE(v.loaded());
        test::drainEvents();
        EXPECT_TRUE(v.loaded());
        EXPECT_FALSE(v.hasRoom());
        EXPECT_FALSE(v.message().has_value()) << "a failing first read is not shown";
        EXPECT_EQ(v.invitationDescription().toStdString(), c.description);
        EXPECT_EQ(v.invitationButtonTitle().toStdString(), c.button);
        EXPECT_EQ(v.showsDecline(), c.decline);
        EXPECT_EQ(v.leaveTitle().toStdString(), c.leaveTitle);
        // The order is fixed, and the room is looked up even when the invitation read before it
        // failed.
        EXPECT_EQ(b->log, (std::vector<std::string>{"invitation olga", "current olga"}));
    }
}

TEST_F(CanvasScreen, InviteHostsANewRoomAndShowsIt) {
    view.appear();
    test::drainEvents();
    view.invite();
    EXPECT_TRUE(view.busy());
    test::drainEvents();
    EXPECT_FALSE(view.busy());
    // Three invitation reads: the first look-up, a check just before opening that nothing changed,
    // and one after opening that picks up the invitation made for the new room. The dash stands
    // for an open without a sid.
    EXPECT_EQ(box->log, (std::vector<std::string>{"invitation olga", "current olga", "invitation olga",
                                                   "open olga -", "invitation olga"}));
    ASSERT_TRUE(view.hasRoom());
    ASSERT_TRUE(view.invitation());
    // openCanvas without a sid wrote this invitation with host set, and that flag decides the
    // closing words below: a host ends the canvas for both.
    EXPECT_TRUE(view.invitation()->host);
    // Polling began: the first snapshot is held, connecting by default.
    EXPECT_GE(box->opened->snapshots, 1);
    EXPECT_EQ(view.status(), "Открываем защищённый холст…");
    view.setConfirmLeave(true);
    EXPECT_EQ(view.leaveTitle().toStdString(), "Завершить общий холст для обоих?");
    EXPECT_EQ(view.leaveButton().toStdString(), "Завершить");
}

// The room opened by inviting shows once the screen has read the
// invitation it made: until then the screen takes no press, and a close
// mark shown meanwhile would open no question. A failed read shows the
// open room all the same, under the failure's text.
TEST_F(CanvasScreen, TheOpenRoomShowsOnceItsInvitationIsRead) {
    struct Case {
        const char* name;
        bool readFails;
        bool host;
        const char* leaveTitle;
    };
    const Case cases[] = {
        {"read", false, true, "Завершить общий холст для обоих?"},
        {"the read failing", true, false, "Выйти из общего холста?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<FakeCanvasMailbox>();
        ClassicSharedCanvasView v(b, "olga", clock);
        v.appear();
        test::drainEvents();
        // Set after the first look-up, so that one passes freely and both reads made by invite()
        // park.
        b->holdReads = true;
        v.invite();
        test::drainEvents();
        // The first release ends the check before opening; the screen then opens the room and
        // parks on the second read.
        ASSERT_TRUE(b->releaseRead()) << "no read before opening";
        test::drainEvents();
        ASSERT_EQ(b->log.back(), "invitation olga") << "the room's invitation is not being read";
        ASSERT_TRUE(v.busy());
        EXPECT_FALSE(v.hasRoom()) << "the room shows while the screen takes no press";
        v.setConfirmLeave(true);
        EXPECT_FALSE(v.confirmLeave());
        // The second read is already parked, and the mailbox looks at the failure on resuming, so
        // this read fails and the earlier check does not.
        if (c.readFails) b->invitationFailure = std::make_exception_ptr(CanvasError(CanvasError::Code::malformed));
        ASSERT_TRUE(b->releaseRead());
        test::drainEvents();
        EXPECT_FALSE(v.busy());
        ASSERT_TRUE(v.hasRoom());
        EXPECT_EQ(v.message().has_value(), c.readFails);
        // After the failed read the screen holds no hosting invitation, although the mailbox has
        // one, so the leave question falls back to the wording for a guest.
        EXPECT_EQ(v.invitation().has_value() && v.invitation()->host, c.host);
        v.setConfirmLeave(true);
        EXPECT_TRUE(v.confirmLeave()) << "the close mark opens no question";
        EXPECT_EQ(v.leaveTitle().toStdString(), c.leaveTitle);
    }
}

TEST_F(CanvasScreen, AChangedInvitationIsReportedNotOpened) {
    struct Case {
        const char* name;
        std::optional<Invitation> shown;
        std::optional<Invitation> now;
        const char* message;
    };
    const Case cases[] = {
        {"withdrawn", Invitation{"s2", false}, std::nullopt, "Приглашение уже закрыто."},
        {"replaced", Invitation{"s2", false}, Invitation{"s3", false}, "Получено новое приглашение."},
        {"arrived before inviting", std::nullopt, Invitation{"s3", false}, "Получено новое приглашение."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<FakeCanvasMailbox>();
        b->invitation = c.shown;
        ClassicSharedCanvasView v(b, "olga", clock);
        v.appear();
        test::drainEvents();
        // Changed between the look-up and the press, which is what the read inside invite() has to
        // notice.
        b->invitation = c.now;
        v.invite();
        test::drainEvents();
        EXPECT_FALSE(v.hasRoom());
        ASSERT_TRUE(v.message());
        EXPECT_EQ(*v.message(), c.message);
        // The screen takes over the fresh value even though it opened nothing; in the withdrawn
        // case that is no invitation at all.
        EXPECT_EQ(v.invitation(), c.now);
        // rfind with position 0 matches at the start of the line or not at all, so this rules out
        // lines that begin with open.
        for (const auto& line : b->log) EXPECT_NE(line.rfind("open", 0), 0u) << line;
        // The key check is offered under any message.
        EXPECT_TRUE(v.showsKeyCheck());
    }
}

TEST_F(CanvasScreen, JoiningTheContactsInvitation) {
    box->invitation = Invitation{"s2", false};
    view.appear();
    test::drainEvents();
    view.invite();
    test::drainEvents();
    EXPECT_EQ(box->log[3], "open olga s2");
    ASSERT_TRUE(view.hasRoom());
    // No room was prepared, so the mailbox made one with the requested sid. The invitation keeps
    // host false, which gives the guest's wording below.
    EXPECT_EQ(view.room()->sid(), "s2");
    view.setConfirmLeave(true);
    EXPECT_EQ(view.leaveTitle().toStdString(), "Выйти из общего холста?");
    EXPECT_EQ(view.leaveButton().toStdString(), "Выйти");
}

TEST_F(CanvasScreen, AFailedOpenShowsItsTextAndTheKeyCheck) {
    box->invitation = Invitation{"s2", false};
    // Stays set through the key check, so the open would keep failing until the test clears it.
    box->openFailure = std::make_exception_ptr(CanvasError(CanvasError::Code::trust));
    view.appear();
    test::drainEvents();
    view.invite();
    test::drainEvents();
    EXPECT_FALSE(view.hasRoom());
    ASSERT_TRUE(view.message());
    EXPECT_EQ(*view.message(), "Для общего холста нужны подтверждённые ключи собеседника.");
    ASSERT_TRUE(view.showsKeyCheck());
    view.checkKey();
    test::drainEvents();
    EXPECT_EQ(box->log.back(), "lookup olga");
    EXPECT_EQ(view.fingerprintText().toStdString(), "AB12 CD34");
    EXPECT_FALSE(view.showsKeyCheck());
    // A confirmation that fails keeps the fingerprint and shows the failure.
    box->confirmFailure = std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::keyChanged));
    view.confirmKey();
    test::drainEvents();
    EXPECT_EQ(box->log.back(), "confirm olga AB12 CD34");
    EXPECT_TRUE(view.fingerprintValue());
    EXPECT_EQ(*view.message(), "Ключ собеседника изменился. Сверьте отпечаток с собеседником.");
    box->confirmFailure = nullptr;
    view.confirmKey();
    test::drainEvents();
    EXPECT_FALSE(view.fingerprintValue());
    EXPECT_EQ(*view.message(), "Контакт подтверждён.");
    // A successful confirmation is followed by a fresh invitation read. Its own notice counts as a
    // message, so the key check is offered again on the next line.
    EXPECT_EQ(box->log.back(), "invitation olga");
    EXPECT_TRUE(view.showsKeyCheck());
    // Joining again now works.
    box->openFailure = nullptr;
    view.invite();
    test::drainEvents();
    EXPECT_TRUE(view.hasRoom());
    EXPECT_FALSE(view.message());
}

TEST_F(CanvasScreen, OneActionAtATime) {
    box->hold = true;
    view.appear();
    test::drainEvents();
    view.invite();
    test::drainEvents();
    ASSERT_TRUE(view.busy());
    // Pressed while the open is parked: the log must still hold a single open and the colour must
    // stay at its initial value.
    view.invite();
    view.checkKey();
    view.pickColor(2);
    test::drainEvents();
    EXPECT_EQ(std::count(box->log.begin(), box->log.end(), "open olga -"), 1);
    EXPECT_EQ(view.color(), 0x243043u);
    ASSERT_TRUE(box->releaseOpen());
    test::drainEvents();
    EXPECT_FALSE(view.busy());
    EXPECT_TRUE(view.hasRoom());
}

TEST_F(CanvasScreen, DeclineAndLeaveCloseTheScreen) {
    struct Case {
        const char* name;
        bool room;
        bool decline;
        const char* logged;
    };
    const Case cases[] = {
        {"decline the invitation", false, true, "close olga s2 decline"},
        {"leave the room", true, false, "close olga s1 leave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<FakeCanvasMailbox>();
        b->invitation = Invitation{"s2", false};
        // The mailbox holds an invitation with sid s2 as well; the logged s1 shows that leaving
        // closes the room that is open, not the invited one.
        if (c.room) b->current = std::make_shared<FakeCanvasRoom>("r1", "s1");
        ClassicSharedCanvasView v(b, "olga", clock);
        QSignalSpy dismissed(&v, &ClassicSharedCanvasView::dismiss);
        v.appear();
        test::drainEvents();
        if (c.decline) {
            v.decline();
        } else {
            v.setConfirmLeave(true);
            v.leave();
        }
        test::drainEvents();
        EXPECT_EQ(b->log.back(), c.logged);
        EXPECT_EQ(dismissed.count(), 1);
        EXPECT_FALSE(v.hasRoom());
        EXPECT_FALSE(v.confirmLeave());
    }
    // A failing close keeps the screen and shows why.
    auto b = std::make_shared<FakeCanvasMailbox>();
    b->current = std::make_shared<FakeCanvasRoom>("r1", "s1");
    b->closeFailure = std::make_exception_ptr(ClassicAccountError(ClassicAccountError::Code::locked));
    ClassicSharedCanvasView v(b, "olga", clock);
    QSignalSpy dismissed(&v, &ClassicSharedCanvasView::dismiss);
    v.appear();
    test::drainEvents();
    // Called without setConfirmLeave() first: leaving itself does not depend on the question
    // having been opened.
    v.leave();
    test::drainEvents();
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_TRUE(v.hasRoom());
    ASSERT_TRUE(v.message());
    EXPECT_EQ(*v.message(), ClassicAccountError(ClassicAccountError::Code::locked).message());
}

TEST_F(CanvasScreen, LeavingWaitsForQueuedDrawingAtMost750ms) {
    auto room = activeRoom();
    // The stroke will park inside the room, so the drawing queue still has work when leave() is
    // called.
    room->hold = true;
    view.append({10, 10}, 160, 120);
    view.commit();
    test::drainEvents();
    ASSERT_TRUE(view.drawingQueue().running());
    view.leave();
    test::drainEvents();
    // Still waiting on the room: no close yet, the wait sleeps in 10 ms steps.
    EXPECT_NE(box->log.back().rfind("close", 0), 0u);
    EXPECT_EQ(clock->requested.back(), 10'000'000u);
    room->release();  // the stroke reached the room; the worker ends
    test::drainEvents();
    // The wait looks at the queue again when its sleep ends, so the close needs a tick even though
    // the worker is done.
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(box->log.back(), "close olga s1 leave");

    // A room that never answers: after 750 ms the queue is dropped.
    auto stuck = std::make_shared<FakeCanvasRoom>("r9", "s9");
    stuck->state.phase = Phase::active;
    stuck->hold = true;
    box->current = stuck;
    view.appear();
    test::drainEvents();
    view.append({10, 10}, 160, 120);
    view.commit();
    test::drainEvents();
    view.leave();
    test::drainEvents();
    // 740 ms is below the limit, so the tick wakes the wait and it sleeps again; with 10 ms more
    // the elapsed time is exactly 750 ms, which already counts as the end.
    now += 740'000'000;
    clock->tick();
    test::drainEvents();
    EXPECT_NE(box->log.back(), "close olga s9 leave");
    now += 10'000'000;
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(box->log.back(), "close olga s9 leave");
    // The room never let the stroke go, so the worker stopped because the queue was dropped, not
    // because it finished.
    EXPECT_FALSE(view.drawingQueue().running());
}

TEST_F(CanvasScreen, StatusAndPaperNoticeByPhase) {
    struct Case {
        const char* name;
        Phase phase;
        bool peerHere;
        std::optional<std::string> error;
        const char* status;
        const char* notice;  // "" for none
        bool retry;
        bool pollsOn;
    };
    const Case cases[] = {
        {"connecting", Phase::connecting, false, std::nullopt, "Открываем защищённый холст…",
         "Открываем защищённый холст…", false, true},
        {"waiting alone", Phase::waiting, false, std::nullopt, "Ждём собеседника…",
         "Собеседник ещё не зашёл. Рисовать можно, когда вы вдвоём", false, true},
        {"waiting, the contact loading", Phase::waiting, true, std::nullopt, "Ждём собеседника…", "Загружаем лист…",
         false, true},
        {"active", Phase::active, true, std::nullopt, "Вы рисуете вдвоём", "", false, true},
        {"failed with a text", Phase::failed, false, std::string("Достигнут предел общего холста."),
         "Достигнут предел общего холста.", "Достигнут предел общего холста.", true, false},
        {"failed without a text", Phase::failed, false, std::nullopt, "Связь с холстом прервалась",
         "Связь с холстом прервалась", true, false},
        {"closed", Phase::closed, false, std::nullopt, "Общий холст закрыт", "Общий холст закрыт", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<FakeCanvasMailbox>();
        auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
        room->state.phase = c.phase;
        room->state.peerHere = c.peerHere;
        room->state.error = c.error;
        b->current = room;
        // A clock of its own for each case, so requested.back() and tick() are not mixed with
        // sleeps of earlier screens.
        auto k = std::make_shared<test::FakeClock>();
        ClassicSharedCanvasView v(b, "olga", k);
        v.appear();
        test::drainEvents();
        ASSERT_TRUE(v.state());
        EXPECT_EQ(v.status(), c.status);
        EXPECT_EQ(v.paperNoticeText().toStdString(), c.notice);
        EXPECT_EQ(v.showsRetry(), c.retry);
        EXPECT_EQ(v.active(), c.phase == Phase::active);
        k->tick();
        test::drainEvents();
        // The first snapshot comes with appear(). The tick ends the polling sleep: a live phase
        // gives a second snapshot, while failed and closed have ended the polling.
        EXPECT_EQ(room->snapshots, c.pollsOn ? 2 : 1);
        if (c.pollsOn) {
            EXPECT_EQ(k->requested.back(), 80'000'000u);
        }
    }
    // No state yet, a room open: the connecting notice.
    auto b = std::make_shared<FakeCanvasMailbox>();
    // This screen never appears, so it has neither room nor state: the status falls back to the
    // connecting text and the paper carries no notice.
    ClassicSharedCanvasView v(b, "olga", clock);
    EXPECT_EQ(v.status(), "Открываем защищённый холст…");
    EXPECT_EQ(v.paperNoticeText().toStdString(), "");
}

TEST_F(CanvasScreen, HeldStateChangesOnlyWithWhatIsShown) {
    auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    room->state.phase = Phase::waiting;
    appearWith(room);
    EXPECT_EQ(view.paperNoticeText().toStdString(), "Собеседник ещё не зашёл. Рисовать можно, когда вы вдвоём");
    QSignalSpy changed(&view, &ClassicSharedCanvasView::changed);
    // A change of peerHere alone does not replace the held state. The old value stays visible in
    // state() and in the notice until something else that is drawn changes as well.
    room->state.peerHere = true;
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(view.state()->peerHere);
    EXPECT_EQ(view.paperNoticeText().toStdString(), "Собеседник ещё не зашёл. Рисовать можно, когда вы вдвоём");
    // A preview of the contact replaces the held state.
    room->state.preview = strokeOf("p2", 1, 0x285ECA, {{5, 5, 28}});
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(changed.count(), 1);
    // The whole state is taken over with the preview, so the peerHere set one poll earlier now
    // reaches the notice.
    EXPECT_EQ(view.paperNoticeText().toStdString(), "Загружаем лист…");
}

TEST_F(CanvasScreen, ShapesAreRebuiltAfterTheUnchangedPrefixOnly) {
    auto room = activeRoom();
    const auto a = strokeOf("p1", 1, 0x243043, {{1, 1, 28}, {50, 50, 28}});
    const auto b = strokeOf("p1", 2, 0x285ECA, {{100, 1, 28}, {150, 50, 28}});
    const auto c = strokeOf("p2", 1, 0x007C70, {{1, 100, 64}});
    room->state.strokes = {a, b};
    // The screen learns of the strokes at its next poll, hence a tick after each change.
    clock->tick();
    test::drainEvents();
    ASSERT_EQ(view.shapes().size(), 2u);
    EXPECT_EQ(view.shapes()[1].color, QColor(0x28, 0x5E, 0xCA));
    // The counter tells a kept list from one rebuilt with equal contents, which the shapes
    // themselves would not show.
    const std::uint64_t builds = view.shapeBuilds();
    // Unchanged list: no rebuild.
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(view.shapeBuilds(), builds);
    // A stroke inserted before the last: the first shape is kept, the rest made anew.
    room->state.strokes = {a, c, b};
    clock->tick();
    test::drainEvents();
    ASSERT_EQ(view.shapes().size(), 3u);
    // The lists {a, b} and {a, c, b} agree in the first entry only. Entry 1 turns from b into c,
    // so its colour goes from 0x285ECA to 0x007C70, and b moves to entry 2.
    EXPECT_EQ(view.shapes()[0].color, QColor(0x24, 0x30, 0x43));
    EXPECT_EQ(view.shapes()[1].color, QColor(0x00, 0x7C, 0x70));
    EXPECT_EQ(view.shapes()[2].color, QColor(0x28, 0x5E, 0xCA));
    // Strokes removed: the shapes follow.
    room->state.strokes = {a};
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(view.shapes().size(), 1u);
}

TEST_F(CanvasScreen, RetryReentersTheSameSessionAfterAFailure) {
    auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    room->state.phase = Phase::failed;
    room->state.error = "Связь с комнатой прервалась. Можно войти снова.";
    room->state.strokes = {strokeOf("p1", 1, 0x243043, {{1, 1, 28}})};
    // The same sid as the failed room, so the check before opening finds the session still on
    // offer.
    box->invitation = Invitation{"s1", false};
    appearWith(room);
    ASSERT_TRUE(view.showsRetry());
    ASSERT_EQ(view.shapes().size(), 1u);
    auto again = std::make_shared<FakeCanvasRoom>("r2", "s1");
    box->opened = again;
    view.retry();
    // Cleared by retry() itself, before any event runs, so strokes of the failed room are not
    // shown while the new one opens.
    EXPECT_TRUE(view.shapes().empty());
    EXPECT_FALSE(view.state());
    test::drainEvents();
    EXPECT_EQ(box->log.back(), "invitation olga");
    // The open sits next to last because a successful open is followed by one more invitation
    // read.
    EXPECT_EQ(box->log[box->log.size() - 2], "open olga s1");
    EXPECT_EQ(view.room(), again);
    EXPECT_EQ(again->snapshots, 1);

    // The invitation gone meanwhile: the block returns with the message.
    again->state.phase = Phase::failed;
    clock->tick();
    test::drainEvents();
    // The mailbox still has the room as current; the missing invitation alone makes the retry give
    // up the room.
    box->invitation.reset();
    view.retry();
    test::drainEvents();
    EXPECT_FALSE(view.hasRoom());
    EXPECT_EQ(*view.message(), "Приглашение уже закрыто.");
}

TEST_F(CanvasScreen, BackCancelsTheStrokeAndLeavesTheRoomOpen) {
    auto room = activeRoom();
    QSignalSpy dismissed(&view, &ClassicSharedCanvasView::dismiss);
    view.append({10, 10}, 160, 120);
    view.append({20, 10}, 160, 120);
    view.back();
    test::drainEvents();
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(view.tip().empty());
    EXPECT_EQ(roomKinds(*room).back(), "cancel");
    // Going back must not log a close: the mailbox keeps the room as current, which is how the
    // later appear() gets the same pointer.
    for (const auto& line : box->log) EXPECT_NE(line.rfind("close", 0), 0u);
    view.disappear();
    const int seen = room->snapshots;
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(room->snapshots, seen) << "no polling after leaving the screen";
    // Opening again finds the room through the mailbox.
    view.appear();
    test::drainEvents();
    EXPECT_EQ(view.room(), room);
    EXPECT_EQ(view.status(), "Вы рисуете вдвоём");
}

TEST_F(CanvasScreen, SamplesBecomePointsOfTheTip) {
    auto room = activeRoom();
    // Width 1 gives 64 and width 2 gives 136; the initial one, seen in the tap test, is 28.
    view.pickWidth(1);
    // Scaling to canvas units with halves away from zero, clamping, repeats dropped.
    view.append({0.05, 0.05}, 160, 120);      // 0.5 → 1
    view.append({0.06, 0.06}, 160, 120);      // the same point: dropped
    // -30 gives -300 and is held at 0; 500 gives 5000 and is held at 1199, the last valid row.
    view.append({-30, 500}, 160, 120);        // beyond the paper: clamped
    view.append({160, 120}, 160, 120);        // the far corner
    // Scaling divides by the paper's width, so a zero width cannot give a point.
    view.append({10, 10}, 0, 120);            // a paper without width: ignored
    ASSERT_EQ(view.tip().size(), 3u);
    EXPECT_EQ(view.tip()[0], (ClassicCanvasPoint{1, 1, 64}));
    EXPECT_EQ(view.tip()[1], (ClassicCanvasPoint{0, 1199, 64}));
    EXPECT_EQ(view.tip()[2], (ClassicCanvasPoint{1599, 1199, 64}));
    // The width is taken per point.
    view.pickWidth(2);
    view.append({80, 60}, 160, 120);
    EXPECT_EQ(view.tip().back(), (ClassicCanvasPoint{800, 600, 136}));
    // The colour and the eraser are taken when the stroke is queued.
    view.pickColor(3);
    view.toggleEraser();
    view.commit();
    test::drainEvents();
    ASSERT_EQ(roomKinds(*room).back(), "stroke");
    EXPECT_EQ(room->calls.back().points.size(), 4u);
    // Picked after the four points were taken, yet it colours the whole stroke.
    EXPECT_EQ(room->calls.back().color, 0xBC521Cu);
    EXPECT_TRUE(room->calls.back().eraser);
    EXPECT_TRUE(view.tip().empty());
    // An empty tip commits nothing; a cancellation is always queued.
    const std::size_t count = room->calls.size();
    view.commit();
    test::drainEvents();
    EXPECT_EQ(room->calls.size(), count);
    view.cancelGesture();
    test::drainEvents();
    EXPECT_EQ(roomKinds(*room).back(), "cancel");
}

TEST_F(CanvasScreen, ATapIsAOnePointStroke) {
    auto room = activeRoom();
    view.append({40, 30}, 160, 120);
    // The same unit point, 400 by 300, so it is dropped as a repeat and one point is left. That
    // single point must still be sent, or a tap would leave no dot.
    view.append({40, 30}, 160, 120);  // lifting at the same place
    view.commit();
    test::drainEvents();
    ASSERT_EQ(roomKinds(*room), (std::vector<std::string>{"stroke"}));
    EXPECT_EQ(room->calls[0].points, (std::vector<ClassicCanvasPoint>{{400, 300, 28}}));
}

TEST_F(CanvasScreen, ThreeHundredPointsGoOutAs256And45) {
    auto room = activeRoom();
    // 800 pixels cover 1600 units, two per pixel, so half a pixel per step moves x by exactly 1
    // and no sample is dropped as a repeat.
    for (int i = 0; i < 300; ++i) view.append({i * 0.5, 50}, 800, 600);  // x = i
    view.commit();
    test::drainEvents();
    std::vector<FakeCanvasRoom::Call> strokes;
    for (const auto& call : room->calls) {
        if (call.kind == "stroke") strokes.push_back(call);
    }
    ASSERT_EQ(strokes.size(), 2u);
    ASSERT_EQ(strokes[0].points.size(), 256u);
    // A piece holds at most 256 points, and the next begins with the last point of the one before
    // so that the line has no gap: 0 to 255, then 255 to 299, which is 45.
    ASSERT_EQ(strokes[1].points.size(), 45u);
    EXPECT_EQ(strokes[0].points.front().x, 0);
    EXPECT_EQ(strokes[0].points.back().x, 255);
    EXPECT_EQ(strokes[1].points.front().x, 255);
    EXPECT_EQ(strokes[1].points.back().x, 299);
}

TEST_F(CanvasScreen, PreviewsAtMostEvery90ms) {
    auto room = activeRoom();
    // Drops the sleeps requested by polling, so the entries below belong to the preview.
    clock->requested.clear();
    view.append({10, 10}, 160, 120);
    EXPECT_TRUE(view.previewPending());
    test::drainEvents();
    // The first preview is due at once.
    ASSERT_FALSE(clock->requested.empty());
    EXPECT_EQ(clock->requested.back(), 0u);
    view.append({11, 10}, 160, 120);  // already due: no second task
    test::drainEvents();
    EXPECT_EQ(clock->requested.size(), 1u);
    clock->tick();
    test::drainEvents();
    ASSERT_EQ(roomKinds(*room), (std::vector<std::string>{"ink"}));
    EXPECT_EQ(room->calls[0].points.size(), 2u) << "the preview carries the whole tip as it is on waking";
    // 30 ms later: the next preview waits the remaining 60 ms.
    now += 30'000'000;
    clock->requested.clear();
    view.append({12, 10}, 160, 120);
    test::drainEvents();
    ASSERT_EQ(clock->requested.size(), 1u);
    EXPECT_EQ(clock->requested[0], 60'000'000u);
    // A commit cancels the pending preview; the next stroke's first preview is due at once.
    view.commit();
    // Without the cancellation this tick would send an ink after the stroke it previews.
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(roomKinds(*room), (std::vector<std::string>{"ink", "stroke"}));
    clock->requested.clear();
    view.append({50, 50}, 160, 120);
    test::drainEvents();
    ASSERT_FALSE(clock->requested.empty());
    // Only 30 ms have passed since the last preview, yet there is no wait: the 90 ms count starts
    // afresh with a new stroke.
    EXPECT_EQ(clock->requested.back(), 0u);
    // A cancelled stroke sends no preview.
    view.cancelGesture();
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(roomKinds(*room), (std::vector<std::string>{"ink", "stroke", "cancel"}));
}

TEST_F(CanvasScreen, NoInputUnlessActive) {
    for (Phase phase : {Phase::connecting, Phase::waiting, Phase::failed, Phase::closed}) {
        auto b = std::make_shared<FakeCanvasMailbox>();
        auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
        room->state.phase = phase;
        b->current = room;
        ClassicSharedCanvasView v(b, "olga", clock);
        v.appear();
        test::drainEvents();
        v.append({10, 10}, 160, 120);
        v.commit();
        test::drainEvents();
        // Input is refused at append() already: the tip stays empty, so commit() finds nothing to
        // send and the room sees neither ink nor stroke.
        EXPECT_TRUE(v.tip().empty());
        EXPECT_TRUE(room->calls.empty());
    }
}

TEST_F(CanvasScreen, QueueOverflowFailsTheRoomWithTheCapacityText) {
    auto room = activeRoom();
    // The first stroke parks in the room, so the ones behind it pile up in the queue.
    room->hold = true;
    for (int i = 0; i < 129; ++i) {
        // i / 100 is integer division: after 100 strokes y goes from 10 to 11, so stroke 128 at
        // 28, 11 differs from stroke 28 at 28, 10.
        view.append({static_cast<double>(i % 100), 10.0 + i / 100}, 160, 120);
        view.commit();
    }
    test::drainEvents();
    ASSERT_EQ(roomKinds(*room).back(), "overflow");
    clock->tick();
    test::drainEvents();
    // The text is the room's own: inputOverflow() stored it in the state, and the poll after the
    // tick brought it to the screen.
    EXPECT_EQ(view.status(), "Достигнут предел общего холста.");
    EXPECT_TRUE(view.showsRetry());
}

}  // namespace
}  // namespace qel
