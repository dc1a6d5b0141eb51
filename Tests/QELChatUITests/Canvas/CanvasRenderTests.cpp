// The shared canvas screen and the canvas banner drawn offscreen over a
// scripted mailbox and room: the texts of each state, also at the user's
// text size, the leave question, and a stroke drawn with the mouse showing
// its colour where it was drawn.

#include "QELChatUI/Canvas/ClassicCanvasInvitationBanner.h"
#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"

#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "UnreadTexts.h"
#include "FakeCanvasMailbox.h"
#include "FakeClientClock.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "TextSizeRender.h"

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace qel::testing;
using Phase = ClassicCanvasState::Phase;
using test::FakeCanvasMailbox;
using test::FakeCanvasRoom;
using Invitation = SharedCanvasMailbox::Invitation;

QString u(const char* text) { return QString::fromUtf8(text); }

// Holds one screen over a scripted mailbox. A test scripts `box` first and then calls load(), so
// that the screen's first read already finds the script. The member order matters: `view` is built
// from `box` and `clock`, and `window` comes last so that it is destroyed first, while the view
// its QML refers to still exists.
class CanvasScreenRender : public ::testing::Test {
protected:
    std::shared_ptr<FakeCanvasMailbox> box = std::make_shared<FakeCanvasMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ClassicSharedCanvasView view{box, "olga", clock};
    QQuickView window;

    // Returns void because the ASSERT below needs it; a failure there ends load() itself, with the
    // QML error as its message.
    void load() {
        // The import path and the initial properties must be in place before setSource(), which
        // creates the root object at once from the built-in resource.
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties({{QStringLiteral("view"), QVariant::fromValue(&view)}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 820);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Canvas/ClassicSharedCanvasScreen.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        layOut();
    }
    // Brings the picture up to date with the model. The first drain delivers pending changes, the
    // grab forces a frame and with it the layout, and the second drain handles what that frame has
    // queued. Tests call it after a click or tick, before they look at items or pixels.
    void layOut() {
        test::drainEvents();
        (void)window.grabWindow();
        test::drainEvents();
    }
    // isEnabled() takes disabled parents into account, so this also answers for a control whose
    // surrounding block is disabled. A control that is not found counts as not enabled.
    bool enabled(const char* name) {
        QQuickItem* item = itemNamed(window, QString::fromUtf8(name));
        return item != nullptr && item->isEnabled();
    }
};

// Follows the contact's invitation from the offer through a pending join to a refusal for want of
// a confirmed key, and on to the fingerprint. Each stage must leave only its own controls on show.
TEST_F(CanvasScreenRender, TheInvitationBlock) {
    box->invitation = Invitation{"s2", false};
    // Holds the join open until releaseOpen(), so that the busy state lasts long enough to be
    // looked at.
    box->hold = true;
    load();
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-title")), u("Совместный холст"));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-peer")), u("@olga"));
    EXPECT_FALSE(shows(window, QStringLiteral("canvas-close")));
    EXPECT_FALSE(shows(window, QStringLiteral("canvas-loading")));
    ASSERT_TRUE(shows(window, QStringLiteral("canvas-invitation")));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-invitation-text")), u("@olga приглашает рисовать вместе."));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-invite")), u("Присоединиться"));
    EXPECT_TRUE(shows(window, QStringLiteral("canvas-decline")));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-decline")), u("Отклонить"));
    EXPECT_FALSE(shows(window, QStringLiteral("canvas-check-key")));
    expectDrawn(window, "canvas-invitation");
    // A screen reader reads the invitation, and below the key check the
    // peer's fingerprint.
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the invitation";

    // While joining, every control is disabled.
    click(window, QStringLiteral("canvas-invite"));
    layOut();
    EXPECT_TRUE(view.busy());
    EXPECT_FALSE(enabled("canvas-invite"));
    EXPECT_FALSE(enabled("canvas-decline"));
    EXPECT_FALSE(enabled("canvas-back"));
    // The failure is set while the join is still held; releaseOpen() then ends it with this error.
    // The trust code is what brings up the key check below the message.
    box->openFailure = std::make_exception_ptr(CanvasError(CanvasError::Code::trust));
    box->releaseOpen();
    layOut();
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-message")),
              u("Для общего холста нужны подтверждённые ключи собеседника."));
    ASSERT_TRUE(shows(window, QStringLiteral("canvas-check-key")));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-check-key")), u("Проверить ключ контакта"));
    click(window, QStringLiteral("canvas-check-key"));
    layOut();
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-fingerprint")), u("AB12 CD34"));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-confirm-key")), u("Подтвердить ключ и добавить контакт"));
    // With the fingerprint on show, the confirm button has taken the place of the check button.
    EXPECT_FALSE(shows(window, QStringLiteral("canvas-check-key")));
    EXPECT_TRUE(test::reachableNamed(window, u("AB12 CD34")));
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "the key check";
}

// One room object is changed in place from row to row, so the screen has to follow a live room and
// not just its state on loading. The last row leaves the room closed, and the picture and the
// leave question below start from there.
TEST_F(CanvasScreenRender, StatusAndNoticePerPhase) {
    auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    box->current = room;
    // The invitation is the user's own and has the room's "s1", which makes the user the host;
    // that is why the question further down speaks of ending the canvas for both.
    box->invitation = Invitation{"s1", true};
    load();
    struct Case {
        const char* name;
        Phase phase;
        bool peerHere;
        const char* status;
        const char* notice;
        bool retry;
    };
    const Case cases[] = {
        {"connecting", Phase::connecting, false, "Открываем защищённый холст…", "Открываем защищённый холст…",
         false},
        {"waiting", Phase::waiting, false, "Ждём собеседника…",
         "Собеседник ещё не зашёл. Рисовать можно, когда вы вдвоём", false},
        {"active", Phase::active, true, "Вы рисуете вдвоём", "", false},
        {"closed", Phase::closed, false, "Общий холст закрыт", "Общий холст закрыт", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        room->state.phase = c.phase;
        room->state.peerHere = c.peerHere;
        // The state was written straight into the fake, so a tick is needed for the view to read
        // it again.
        clock->tick();
        layOut();
        EXPECT_EQ(textOf(window, QStringLiteral("canvas-status")), u(c.status));
        // An empty notice means that the notice must be gone from the paper, not that it is shown
        // without text.
        if (*c.notice == '\0') {
            EXPECT_FALSE(shows(window, QStringLiteral("canvas-paper-notice")));
        } else {
            EXPECT_TRUE(shows(window, QStringLiteral("canvas-paper-notice")));
            EXPECT_EQ(textOf(window, QStringLiteral("canvas-paper-notice")), u(c.notice));
        }
        // Retry is expected in none of these phases, a closed room included; the failed phase,
        // which does offer it, has its own test below.
        EXPECT_EQ(shows(window, QStringLiteral("canvas-retry")), c.retry);
        EXPECT_TRUE(shows(window, QStringLiteral("canvas-close")));
        EXPECT_TRUE(shows(window, QStringLiteral("canvas-paper")));
        EXPECT_FALSE(shows(window, QStringLiteral("canvas-invitation")));
    }
    expectDrawn(window, "canvas-closed");
    // The host's leave question.
    click(window, QStringLiteral("canvas-close"));
    layOut();
    ASSERT_TRUE(view.confirmLeave());
    // The dialog is looked up as a plain QObject and read by property name, as it is not handled
    // as an item of the scene here.
    QObject* dialog = findNamed(window, QStringLiteral("canvas-leave-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(), u("Завершить общий холст для обоих?"));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-leave-confirm")), u("Завершить"));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-leave-cancel")), u("Отмена"));
    // While the question is open only it is read: the canvas is not.
    EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0);
    // The dialog's button is reached while nothing under the root object is. So the zero above
    // comes from the open question, not from an accessibility tree that is empty altogether.
    EXPECT_TRUE(test::reachable(window, itemNamed(window, QStringLiteral("canvas-leave-cancel"))));
    click(window, QStringLiteral("canvas-leave-cancel"));
    layOut();
    EXPECT_GT(test::reachableUnder(window, window.rootObject()), 0) << "the canvas is read again";
    EXPECT_FALSE(view.confirmLeave());
    // Cancelling withdraws the question and nothing else: the room is still held.
    EXPECT_TRUE(view.hasRoom());
}

// A failed room shows its own error text, both as the status and on the paper, in place of a fixed
// phrase per phase. The mailbox holds no invitation here, so entering again cannot succeed, and
// the screen must fall back to the invitation block instead of staying on a dead room.
TEST_F(CanvasScreenRender, AFailedRoomOffersToEnterAgain) {
    auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    room->state.phase = Phase::failed;
    room->state.error = "Связь с комнатой прервалась. Можно войти снова.";
    box->current = room;
    load();
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-status")), u("Связь с комнатой прервалась. Можно войти снова."));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-paper-notice")),
              u("Связь с комнатой прервалась. Можно войти снова."));
    ASSERT_TRUE(shows(window, QStringLiteral("canvas-retry")));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-retry")), u("Войти снова"));
    click(window, QStringLiteral("canvas-retry"));
    layOut();
    // No invitation any more: the block returns with the message.
    EXPECT_FALSE(shows(window, QStringLiteral("canvas-paper")));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-message")), u("Приглашение уже закрыто."));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-invite")), u("Пригласить"));
}

// Checks colour and place together, for a stroke that comes with the room and for one drawn with
// the mouse. Strokes are kept in canvas units, 1600 by 1200, and scaled to the paper, so the
// pixels to look at are worked out as fractions of its width and height.
TEST_F(CanvasScreenRender, ADrawnStrokeShowsItsColourWhereItWasDrawn) {
    auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    room->state.phase = Phase::active;
    room->state.peerHere = true;
    // The contact's committed stroke: a thick green line across the top left.
    ClassicCanvasStroke theirs;
    theirs.author = "p2";
    theirs.number = 1;
    theirs.color = 0x007C70;
    // 21 points from x = 100 to 500 at y = 200, in the width 136 that the thick pen also gives.
    // The point with x = 300 is the one whose pixel is looked at later.
    for (int x = 100; x <= 500; x += 20) theirs.points.push_back({x, 200, 136});
    room->state.strokes = {theirs};
    box->current = room;
    load();
    QQuickItem* paper = itemNamed(window, QStringLiteral("canvas-paper"));
    ASSERT_NE(paper, nullptr);
    // The paper must have been laid out by now, as the positions below are fractions of its size.
    ASSERT_GT(paper->width(), 100);
    click(window, QStringLiteral("canvas-color-4"));  // "Малиновый"
    click(window, QStringLiteral("canvas-width-2"));
    layOut();
    EXPECT_EQ(view.color(), 0xB73570u);
    EXPECT_EQ(view.width(), 136);
    // Drag along the lower middle of the paper with the mouse.
    const double w = paper->width();
    const double h = paper->height();
    // Mouse events take window coordinates, so both ends are mapped from the paper to the scene.
    const QPointF from = paper->mapToScene(QPointF(w * 0.3, h * 0.75));
    const QPointF to = paper->mapToScene(QPointF(w * 0.7, h * 0.75));
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int i = 1; i <= 10; ++i) {
        const QPointF at = from + (to - from) * (i / 10.0);
        QTest::mouseMove(&window, at.toPoint());
    }
    // Before lifting: the own tip is drawn.
    layOut();
    QImage image = window.grabWindow();
    // Halfway between 0.3 and 0.7 of the width and at the drag's own height, so the pixel lies on
    // the stroke.
    const QPoint middle = paper->mapToScene(QPointF(w * 0.5, h * 0.75)).toPoint();
    const QColor drawn = image.pixelColor(middle);
    // The margin of 24 per channel leaves room for smoothing. It still tells the two strokes
    // apart: the contact's green has no red at all, 183 away from the 0xB7 expected here.
    EXPECT_NEAR(drawn.red(), 0xB7, 24);
    EXPECT_NEAR(drawn.green(), 0x35, 24);
    EXPECT_NEAR(drawn.blue(), 0x70, 24);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    layOut();
    ASSERT_FALSE(room->calls.empty());
    // Lifting the button commits the stroke, so it must be the last call the room has received.
    EXPECT_EQ(room->calls.back().kind, "stroke");
    EXPECT_EQ(room->calls.back().color, 0xB73570u);
    // The press and ten moves could give 11 points; asking for 5 does not tie the test to one
    // point per move.
    EXPECT_GE(room->calls.back().points.size(), 5u);
    // The contact's stroke at canvas (300, 200); white far from both.
    image = window.grabWindow();
    // Canvas (300, 200) is 300 / 1600 = 18.75% of the paper's width and 200 / 1200, a sixth, of
    // its height, well above the mouse stroke at 75%.
    const QPoint green = paper->mapToScene(QPointF(300.0 * w / 1600, 200.0 * h / 1200)).toPoint();
    EXPECT_NEAR(image.pixelColor(green).red(), 0x00, 24);
    EXPECT_NEAR(image.pixelColor(green).green(), 0x7C, 24);
    EXPECT_NEAR(image.pixelColor(green).blue(), 0x70, 24);
    // In canvas units this is (1440, 120). The contact's line ends at x = 500 and the own one lies
    // far below, so the paper must be exactly white here, with no margin.
    const QPoint blank = paper->mapToScene(QPointF(w * 0.9, h * 0.1)).toPoint();
    EXPECT_EQ(image.pixelColor(blank), QColor(Qt::white));
    expectDrawn(window, "canvas-drawn");
}

// Once a second finger comes down, the stroke under way is given up, and neither finger may
// continue it until both have been lifted. A fresh single touch must then draw as usual, which
// shows that the screen does not stay locked.
TEST_F(CanvasScreenRender, ASecondFingerCancelsTheStroke) {
    auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    room->state.phase = Phase::active;
    box->current = room;
    load();
    QQuickItem* paper = itemNamed(window, QStringLiteral("canvas-paper"));
    ASSERT_NE(paper, nullptr);
    // Gives a point of the paper in window coordinates, which the touch events take.
    const auto at = [&](double x, double y) { return paper->mapToScene(QPointF(x, y)).toPoint(); };
    // Touch moves reach the items with a later frame: frames are drawn
    // until the condition holds, or for a while when it must stay false.
    const auto after = [&](auto condition) {
        return test::waitUntil([&] {
            (void)window.grabWindow();
            // Tested after each frame. The wait ends as soon as it holds, and gives false after 3
            // s.
            return condition();
        }, std::chrono::seconds(3));
    };
    // The condition is false on purpose, so this draws frames for the full 300 ms. It is used
    // before checks that nothing has happened, which would otherwise pass before the touch had
    // arrived at all.
    const auto settle = [&] {
        test::waitUntil([&] {
            (void)window.grabWindow();
            return false;
        }, std::chrono::milliseconds(300));
    };
    // One test device for the program, as Qt keeps it registered.
    static QPointingDevice* const device = QTest::createTouchDevice();
    // A touch sequence is sent when its temporary object ends, so each statement is one touch
    // event. That is why both fingers are named in one statement once two are down, the resting
    // one as stationary.
    QTest::touchEvent(&window, device).press(0, at(20, 20));
    QTest::touchEvent(&window, device).move(0, at(60, 20));
    // The press at (20, 20) and the move to (60, 20) are the two points.
    ASSERT_TRUE(after([&] { return view.tip().size() == 2; })) << view.tip().size();
    // A second finger: the stroke is abandoned, not committed.
    QTest::touchEvent(&window, device).stationary(0).press(1, at(100, 100));
    ASSERT_TRUE(after([&] { return view.tip().empty(); }));
    ASSERT_FALSE(room->calls.empty());
    // The room is told as well, so the stroke is given up there and not just on the own screen.
    EXPECT_EQ(room->calls.back().kind, "cancel");
    // The first finger is not followed again.
    QTest::touchEvent(&window, device).move(0, at(80, 40)).stationary(1);
    settle();
    EXPECT_TRUE(view.tip().empty());
    // The second finger lifts first, which leaves the first one alone on the paper as if it were a
    // single touch. It still must not start or resume a stroke.
    QTest::touchEvent(&window, device).release(1, at(100, 100)).stationary(0);
    QTest::touchEvent(&window, device).release(0, at(80, 40));
    settle();
    EXPECT_TRUE(view.tip().empty());
    // The whole log is searched, because a stroke committed by mistake could stand before a later
    // call.
    for (const auto& call : room->calls) EXPECT_NE(call.kind, "stroke");
    // A new single touch draws again.
    QTest::touchEvent(&window, device).press(0, at(20, 60));
    QTest::touchEvent(&window, device).move(0, at(90, 60));
    ASSERT_TRUE(after([&] { return view.tip().size() == 2; }));
    QTest::touchEvent(&window, device).release(0, at(90, 60));
    ASSERT_TRUE(after([&] { return !room->calls.empty() && room->calls.back().kind == "stroke"; }));
    // The press and the move make two points; the release at the same place as the move adds none.
    EXPECT_EQ(room->calls.back().points.size(), 2u);
}

// What assistive technology reaches when the window's tree is walked: the
// names of every element with a name, in the order met.
std::vector<QString> spokenNames(QQuickView& window) {
    std::vector<QString> names;
    // The lambda is handed to itself as `self`, since it cannot use its own name inside its
    // initialiser. A null element ends that branch, so a window without an accessible interface
    // gives an empty list.
    const auto walk = [&](QAccessibleInterface* element, auto&& self) -> void {
        if (element == nullptr) return;
        const QString name = element->text(QAccessible::Name);
        // An element without a name is left out of the list, but its children are still visited.
        if (!name.isEmpty()) names.push_back(name);
        for (int i = 0; i < element->childCount(); ++i) self(element->child(i), self);
    };
    walk(QAccessible::queryAccessibleInterface(&window), walk);
    return names;
}

// Looks at the tools in two ways: by the names that assistive technology finds, and by pixels for
// the marks that show what is picked. The marks are read from the grabbed window, so a model that
// changes without a repaint would fail.
TEST_F(CanvasScreenRender, TheToolsAreReachableAndMarkWhatIsPicked) {
    auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    room->state.phase = Phase::active;
    room->state.peerHere = true;
    box->current = room;
    load();

    // The controls whose picture is not their name carry the name in the
    // tree; a button read by its title ("Ластик") says its text.
    const std::vector<QString> names = spokenNames(window);
    const char* reachable[] = {"К переписке",  "Закрыть общий холст", "Поле общего рисунка", "Графитовый",
                               "Синий",        "Зелёный",             "Оранжевый",           "Малиновый",
                               "Тонкое перо", "Среднее перо",        "Толстое перо"};
    for (const char* name : reachable) {
        // The whole name has to match, not a part of it.
        EXPECT_NE(std::find(names.begin(), names.end(), u(name)), names.end()) << name << " is not reachable";
    }
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-eraser")), u("Ластик"));

    // The ring: a circle 3 beyond the 25-wide swatch, 2 wide, in the ink
    // colour around the picked colour only, and around none while erasing.
    const QColor ink = ClassicPalette(false).ink();
    // Tells whether the swatch with this index has the ring, by colour. The ring's edge lies 25 /
    // 2 + 3 = 15.5 from the centre, so the rows 16 and 15 above the centre are tried, and one hit
    // is enough wherever the centre falls within its pixel.
    const auto ringDrawn = [&](int index) {
        QQuickItem* swatch = itemNamed(window, QStringLiteral("canvas-color-%1").arg(index));
        if (swatch == nullptr) return false;
        const QImage image = window.grabWindow();
        // Straight above the centre, across the ring's 2-wide line.
        const QPointF centre = swatch->mapToScene(QPointF(swatch->width() / 2, swatch->height() / 2));
        for (const double up : {16.0, 15.0}) {
            // Flooring gives the pixel row that contains the point; rounding could pick the next
            // one down.
            const QColor seen = image.pixelColor(QPoint(int(centre.x()), int(std::floor(centre.y() - up))));
            // Each channel may be off by less than 30, as the thin curved line is smoothed into
            // its background.
            if (std::abs(seen.red() - ink.red()) < 30 && std::abs(seen.green() - ink.green()) < 30 &&
                std::abs(seen.blue() - ink.blue()) < 30) {
                return true;
            }
        }
        return false;
    };
    // Collects the index of each ringed swatch, so that comparing with {2} shows both that swatch
    // 2 is marked and that the other four are not.
    const auto ringed = [&] {
        std::vector<int> out;
        for (int i = 0; i < 5; ++i) {
            if (ringDrawn(i)) out.push_back(i);
        }
        return out;
    };
    layOut();
    EXPECT_EQ(ringed(), std::vector<int>{0}) << "graphite to begin with";
    click(window, QStringLiteral("canvas-color-2"));
    layOut();
    EXPECT_EQ(ringed(), std::vector<int>{2});
    click(window, QStringLiteral("canvas-eraser"));
    layOut();
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-eraser")), u("✓ Ластик"));
    // Erasing has no colour, so the mark goes to the button's text, with its tick, and the colour
    // picked before loses its ring.
    EXPECT_TRUE(ringed().empty()) << "no colour is marked while erasing";
    click(window, QStringLiteral("canvas-color-4"));
    layOut();
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-eraser")), u("Ластик")) << "a colour ends erasing";
    EXPECT_EQ(ringed(), std::vector<int>{4});

    // The picked pen sits on a tinted rounded square; the others on nothing.
    const QColor plain = window.grabWindow().pixelColor(
        itemNamed(window, QStringLiteral("canvas-width-1"))->mapToScene(QPointF(22, 6)).toPoint());
    // Compares a pen's background with `plain`, which was taken from pen 1. That pen is not picked
    // at any point in this test, so it stays a reference without a tint. The point (22, 6) is in
    // the pen's own coordinates, so the same spot is read on each, and the window is grabbed again
    // on each call.
    const auto tinted = [&](int index) {
        QQuickItem* pen = itemNamed(window, QStringLiteral("canvas-width-%1").arg(index));
        const QColor seen = window.grabWindow().pixelColor(pen->mapToScene(QPointF(22, 6)).toPoint());
        return seen != plain;
    };
    EXPECT_TRUE(tinted(0)) << "the thin pen to begin with";
    EXPECT_FALSE(tinted(2));
    click(window, QStringLiteral("canvas-width-2"));
    layOut();
    EXPECT_TRUE(tinted(2));
    // Picking one pen must also take the tint off the one picked before.
    EXPECT_FALSE(tinted(0));
    EXPECT_EQ(view.width(), 136);
}

// Each text drawn at the user's size 1 and then 2: its glyphs twice as
// large, and at 2 the text inside its box and the box inside the window.
void expectDrawnAtTheTextSize(QQuickView& window, test::HandTextSize& size, const std::vector<const char*>& texts) {
    // For each name, the ink measured at size 1 and then at size 2, in that order.
    std::map<std::string, std::vector<double>> drawn;
    // The sizes are the outer loop, so the window is laid out just once per size for the whole
    // list of texts. It ends at size 2, which the box checks below rely on, and so do the pictures
    // and overlap checks that callers make afterwards.
    for (const double scale : {1.0, 2.0}) {
        size.say(scale);
        (void)window.grabWindow();
        test::drainEvents();
        for (const char* name : texts) drawn[name].push_back(test::drawnInk(window, itemNamed(window, u(name))));
    }
    for (const char* name : texts) {
        SCOPED_TRACE(name);
        QQuickItem* item = itemNamed(window, u(name));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isVisible());
        // Without ink at size 1 there would be nothing to compare the larger size with.
        ASSERT_GT(drawn[name][0], 0);
        // Ratios from 1.8 to 2.2 pass, as glyph sizes are rounded to pixels. A text that ignores
        // the setting gives about 1.
        EXPECT_NEAR(test::drawnSizeRatio(drawn[name][0], drawn[name][1]), 2.0, 0.2);
        // A text item can draw beyond its own width, so its content is measured separately from
        // its box. The half pixel allows for fractional widths.
        EXPECT_LE(item->property("contentWidth").toReal(), item->width() + 0.5) << "the text runs past its box";
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_GE(box.left(), 0);
        EXPECT_LE(box.right(), window.width() + 0.5);
    }
}

// With a room: the title (headline), the login (caption), the status line
// (subheadline) and the paper's notice (headline) follow the user's text
// size; the title and the login stay clear of the close mark.
TEST_F(CanvasScreenRender, TheRoomsTextsFollowTheUsersTextSize) {
    test::HandTextSize size;
    size.name(window);
    auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    // Waiting is a phase with a notice on the paper; an active room would leave that text hidden
    // and there would be nothing to measure.
    room->state.phase = Phase::waiting;
    box->current = room;
    box->invitation = Invitation{"s1", true};
    load();
    clock->tick();
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("canvas-paper-notice")));
    expectDrawnAtTheTextSize(window, size, {"canvas-title", "canvas-peer", "canvas-status", "canvas-paper-notice"});
    expectDrawn(window, "canvas-room-large-text");
    // An item that is not found gives an empty rectangle, which overlaps nothing. That is why the
    // close mark is asserted to be shown before the overlaps are checked.
    const auto boxOf = [&](const char* name) {
        QQuickItem* item = itemNamed(window, u(name));
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    ASSERT_TRUE(shows(window, QStringLiteral("canvas-close")));
    EXPECT_FALSE(boxOf("canvas-title").intersects(boxOf("canvas-close"))) << "the title runs under the close mark";
    EXPECT_FALSE(boxOf("canvas-peer").intersects(boxOf("canvas-close"))) << "the login runs under the close mark";
    EXPECT_LE(boxOf("canvas-close").right(), window.width());
}

// Before a room, on the key check: the title, the login and the fetched
// fingerprint (caption, monospaced) follow the user's text size.
TEST_F(CanvasScreenRender, TheKeyCheckFollowsTheUsersTextSize) {
    test::HandTextSize size;
    size.name(window);
    box->invitation = Invitation{"s2", false};
    // The join is not held here, so one click on the button runs straight into the missing key and
    // brings up the key check.
    box->openFailure = std::make_exception_ptr(CanvasError(CanvasError::Code::trust));
    load();
    click(window, QStringLiteral("canvas-invite"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("canvas-check-key")));
    click(window, QStringLiteral("canvas-check-key"));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("canvas-fingerprint")));
    expectDrawnAtTheTextSize(window, size, {"canvas-title", "canvas-peer", "canvas-fingerprint"});
    expectDrawn(window, "canvas-key-check-large-text");
}

// The screen inside something that takes drags for itself (a list that
// scrolls, a swipe on what lies around the sheet): a mouse drag on the
// paper draws all the same, and is neither abandoned nor taken away.
TEST_F(CanvasScreenRender, ADragOnThePaperStaysWithItInsideWhatTakesDrags) {
    // Each row pairs a surrounding item with a drag in the direction that item would take: upwards
    // in a vertical list, to the right over a horizontal swipe handler.
    struct Case {
        const char* name;
        const char* around;  // QML wrapping the screen as `canvas`
        QPointF by;          // the drag, in fractions of the paper
    };
    const Case cases[] = {
        {"a list scrolling up and down",
         "Flickable { anchors.fill: parent; contentHeight: height * 3; flickableDirection: Flickable.VerticalFlick\n"
         "  CANVAS { width: parent.width; height: 820 } }",
         QPointF(0, -0.6)},
        {"a swipe to the side under the sheet",
         "Item { anchors.fill: parent\n"
         "  Item { anchors.fill: parent; DragHandler { target: null; yAxis.enabled: false; dragThreshold: 24 } }\n"
         "  CANVAS { anchors.fill: parent } }",
         QPointF(0.6, 0)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Room, mailbox, view and window are made anew for each row; of the fixture's members only
        // the clock is used.
        auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
        room->state.phase = Phase::active;
        room->state.peerHere = true;
        auto mailbox = std::make_shared<FakeCanvasMailbox>();
        mailbox->current = room;
        ClassicSharedCanvasView canvas{mailbox, "olga", clock};
        QString around = QString::fromUtf8(c.around);
        // The placeholder goes together with its brace, so that the view can be set as the first
        // property. The first row becomes "ClassicSharedCanvasScreen { view: root.view; width:
        // parent.width; height: 820 }".
        around.replace(QStringLiteral("CANVAS {"), QStringLiteral("ClassicSharedCanvasScreen { view: root.view;"));
        // The wrapper passes the view on as `root.view`; a bare `view` inside the screen would
        // mean the screen's own property and bind it to itself.
        const QString source = QStringLiteral("import QtQuick\nimport QEL.ChatUI\nItem { id: root\n"
                                              "  required property ClassicSharedCanvasView view\n") +
                               around + QStringLiteral(" }\n");
        const QString path = dir.filePath(QStringLiteral("Around.qml"));
        {
            // The inner block closes the file, and so writes it out, before the window loads it.
            // Both rows use the same path, hence Truncate.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(source.toUtf8());
        }
        // A window of its own brings an engine of its own, so the second row does not get the
        // first row's component from a cache under the same path. Declared after `canvas`, it is
        // also destroyed before it.
        QQuickView around_;
        around_.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        around_.setInitialProperties({{QStringLiteral("view"), QVariant::fromValue(&canvas)}});
        around_.setResizeMode(QQuickView::SizeRootObjectToView);
        around_.resize(430, 820);
        around_.setSource(QUrl::fromLocalFile(path));
        ASSERT_EQ(around_.status(), QQuickView::Ready)
            << (around_.errors().isEmpty() ? std::string() : around_.errors().first().toString().toStdString());
        around_.show();
        test::drainEvents();
        (void)around_.grabWindow();
        // Nothing in the test calls appear() here; the screen itself has to start the view when it
        // is shown. The drag waits until the room can be drawn in.
        ASSERT_TRUE(test::waitUntil([&] { return canvas.active(); }));
        QQuickItem* paper = itemNamed(around_, QStringLiteral("canvas-paper"));
        ASSERT_NE(paper, nullptr);
        // The start is chosen so that the drag stays on the paper: the upward one runs from 0.8 to
        // 0.2 of the height at half the width, the sideways one from 0.2 to 0.8 of the width at
        // half the height.
        const QPointF from = paper->mapToScene(QPointF(paper->width() * (c.by.x() > 0 ? 0.2 : 0.5),
                                                       paper->height() * (c.by.y() < 0 ? 0.8 : 0.5)));
        const QPointF by(paper->width() * c.by.x(), paper->height() * c.by.y());
        QTest::mousePress(&around_, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        test::drainEvents();
        // Events are drained after each small step, so the surrounding item has its chance at each
        // move to claim the drag, also once its threshold of 24 has been passed.
        for (int i = 1; i <= 20; ++i) {
            QTest::mouseMove(&around_, (from + by * (i / 20.0)).toPoint());
            test::drainEvents();
        }
        // Looked at before the release: the press and 20 moves give up to 21 points, and a stroke
        // taken away on the way would have left the tip short or empty.
        EXPECT_GE(canvas.tip().size(), 10u) << "the stroke was given up on the way";
        QTest::mouseRelease(&around_, Qt::LeftButton, Qt::NoModifier, (from + by).toPoint());
        test::drainEvents();
        const auto strokes = std::count_if(room->calls.begin(), room->calls.end(),
                                           [](const auto& call) { return call.kind == "stroke"; });
        // Exactly one stroke: the drag was neither lost nor split in two.
        EXPECT_EQ(strokes, 1);
        if (!room->calls.empty()) {
            EXPECT_EQ(room->calls.back().kind, "stroke");
            EXPECT_GE(room->calls.back().points.size(), 10u);
        }
        // The clock is shared with the fixture and outlives this row, so the view is told to stop
        // before it goes out of scope.
        canvas.disappear();
        test::drainEvents();
    }
}

// The surface handed to another screen in the middle of a stroke: the
// stroke is given up on the screen it began on, and the rest of that drag
// draws nowhere.
TEST_F(CanvasScreenRender, AStrokeUnderWayEndsWithItsScreen) {
    auto room = std::make_shared<FakeCanvasRoom>("r1", "s1");
    room->state.phase = Phase::active;
    room->state.peerHere = true;
    box->current = room;
    load();
    ASSERT_TRUE(test::waitUntil([&] { return view.active(); }));
    QQuickItem* touches = itemNamed(window, QStringLiteral("canvas-touches"));
    ASSERT_NE(touches, nullptr);
    const QPointF from = touches->mapToScene(QPointF(touches->width() * 0.2, touches->height() * 0.5));
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(&window, (from + QPointF(10.0 * i, 0)).toPoint());
    layOut();
    // The press and five moves give up to six points. The button is still down from here on, so
    // the change of view below comes in the middle of the stroke.
    ASSERT_GE(view.tip().size(), 5u);

    auto otherRoom = std::make_shared<FakeCanvasRoom>("r2", "s2");
    otherRoom->state.phase = Phase::active;
    auto otherBox = std::make_shared<FakeCanvasMailbox>();
    otherBox->current = otherRoom;
    ClassicSharedCanvasView other{otherBox, "olga", clock};
    // No screen of its own shows this view, so the test has to start it by hand.
    other.appear();
    ASSERT_TRUE(test::waitUntil([&] { return other.active(); }));
    // Only the touch surface gets the other view; the rest of the screen still belongs to the
    // first one.
    touches->setProperty("view", QVariant::fromValue(&other));
    layOut();
    EXPECT_TRUE(view.tip().empty());
    ASSERT_FALSE(room->calls.empty());
    // The first room hears of the end of its stroke, although the surface no longer points to its
    // view.
    EXPECT_EQ(room->calls.back().kind, "cancel");
    // The same drag goes on, from 60 to 100 pixels right of its start, and is then released. The
    // surface must not treat these moves as a new stroke for the view it now has.
    for (int i = 6; i <= 10; ++i) QTest::mouseMove(&window, (from + QPointF(10.0 * i, 0)).toPoint());
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, (from + QPointF(100, 0)).toPoint());
    layOut();
    EXPECT_TRUE(other.tip().empty());
    EXPECT_TRUE(otherRoom->calls.empty());
    EXPECT_EQ(std::count_if(room->calls.begin(), room->calls.end(), [](const auto& c) { return c.kind == "stroke"; }), 0);
    // `other` is a local, while the window lives as long as the fixture. The surface gets the
    // first view back so that it is not left with a pointer to a destroyed object.
    touches->setProperty("view", QVariant::fromValue(&view));
    other.disappear();
    layOut();
}

// Takes the banner's QML through its titles with a real click. The test does not call appear(), so
// polling shows that the QML starts the model itself.
TEST(CanvasBannerRender, TitlesAndHiding) {
    auto box = std::make_shared<FakeCanvasMailbox>();
    auto clock = std::make_shared<test::FakeClock>();
    ClassicCanvasInvitationBanner banner(box, "olga", clock);
    // Setting the invitation after the banner is built is early enough, as nothing is read before
    // it appears.
    box->invitation = Invitation{"s1", false};
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&banner)}});
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.resize(400, 60);
    window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Canvas/CanvasInvitationBanner.qml")));
    ASSERT_EQ(window.status(), QQuickView::Ready)
        << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
    window.show();
    test::drainEvents();
    EXPECT_TRUE(banner.polling()) << "the banner polls once it is shown";
    ASSERT_TRUE(shows(window, QStringLiteral("canvas-banner-button")));
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-banner-button")), u("Приглашение на холст · Присоединиться"));
    QSignalSpy opened(&banner, &ClassicCanvasInvitationBanner::opened);
    click(window, QStringLiteral("canvas-banner-button"));
    EXPECT_EQ(opened.count(), 1);
    // The contact's invitation stays in place, so the open room alone changes the title, and not
    // before the next poll.
    box->current = std::make_shared<FakeCanvasRoom>("r1", "s1");
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(textOf(window, QStringLiteral("canvas-banner-button")), u("Вернуться на общий холст"));
    // The room is still set here: without an invitation it does not keep the banner on show.
    box->invitation.reset();
    clock->tick();
    test::drainEvents();
    EXPECT_FALSE(shows(window, QStringLiteral("canvas-banner")));
    EXPECT_FALSE(shows(window, QStringLiteral("canvas-banner-button")));
}

}  // namespace
}  // namespace qel
