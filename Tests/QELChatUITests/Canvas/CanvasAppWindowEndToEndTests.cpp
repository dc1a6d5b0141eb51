// Two people on a real stand-in over TLS, each with a real account, mailbox
// and client model and the whole root view in an offscreen window of its
// own, meet on the shared canvas the way two new users do: the first
// invitation goes to a contact who has not confirmed the key and is
// dropped, each then hosts a room of their own, one ends theirs and joins
// the other's from the canvas screen. The joiner's mouse drags, delivered
// through its window, draw on both canvases.

#include "../EndToEnd/EndToEndSide.h"

#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace qel::testing {
namespace {

using Phase = ClassicCanvasState::Phase;

// At least `count` letters from `from` are in the reader's history.
bool heard(Side& reader, const std::string& from, std::size_t count = 1) {
    const std::shared_ptr<ClassicMailbox>& mailbox = reader.model->mailbox();
    if (!mailbox) return false;
    std::size_t seen = 0;
    try {
        for (const auto& record : onRuntime(*reader.runtime, mailbox->history(from, std::nullopt)).records) {
            if (record.direction == RecordDirection::incoming && record.content && record.content->text) ++seen;
        }
    } catch (...) {
        // No chat yet.
    }
    return seen >= count;
}

ClassicSharedCanvasView* canvasOf(Side& side) {
    ClassicConversationView* conversation = side.conversation();
    return conversation ? conversation->sharedCanvas() : nullptr;
}

bool phaseIs(Side& side, Phase phase) {
    ClassicSharedCanvasView* canvas = canvasOf(side);
    return canvas != nullptr && canvas->state() && canvas->state()->phase == phase;
}

// The canvas screen over the conversation with `peer`, opened from the
// attachment chooser, its first look-up done.
bool openCanvas(Side& side, const std::string& peer) {
    if (side.view()->page() != ClassicClientPage::conversation(QString::fromStdString(peer))) {
        side.view()->openConversation(QString::fromStdString(peer));
    }
    if (!side.showing(QStringLiteral("conversation-screen"))) return false;
    ClassicConversationView* conversation = side.conversation();
    if (conversation == nullptr) return false;
    conversation->choose(ChatAttachmentChoice::shared);
    return side.showing(QStringLiteral("canvas-screen")) &&
           test::waitUntil([&] { return canvasOf(side) != nullptr && canvasOf(side)->loaded(); }, longWait);
}

QRectF paperRect(Side& side) {
    QQuickItem* touches = itemNamed(*side.window, QStringLiteral("canvas-touches"));
    if (touches == nullptr) return {};
    return touches->mapRectToScene(QRectF(0, 0, touches->width(), touches->height()));
}

// Where the paper covers most of one of the transcript's bubbles, which
// lie under the sheet with their sideways swipe; none when no bubble lies
// under the paper.
std::optional<QRectF> bubbleUnderPaper(Side& side) {
    QQuickItem* transcript = itemNamed(*side.window, QStringLiteral("conversation-transcript"));
    if (transcript == nullptr) return std::nullopt;
    const QRectF paper = paperRect(side);
    std::optional<QRectF> best;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (!child->isVisible()) continue;
            if (child->objectName().startsWith(QStringLiteral("bubble-")) && child->objectName().size() > 20) {
                const QRectF shared = child->mapRectToScene(QRectF(0, 0, child->width(), child->height())) & paper;
                if (shared.width() > 120 && shared.height() > 12 && (!best || shared.width() > best->width())) {
                    best = shared;
                }
                continue;
            }
            walk(child);
        }
    };
    walk(transcript);
    return best;
}

// A left-button drag by `by` from `from`, through the window as the system's mouse gives it (the platform's
// input path, the button held on every move), so that any item or handler
// of the window may take the drag.
void drag(Side& side, QPointF from, QPointF by) {
    QQuickView& window = *side.window;
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    test::drainEvents();
    for (int step = 1; step <= 24; ++step) {
        QTest::mouseMove(&window, (from + by * step / 24).toPoint());
        test::drainEvents();
    }
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, (from + by).toPoint());
    test::drainEvents();
}

// Whether the window shows `colour` (within rounding) at `at`.
bool drawnAt(Side& side, QPointF at, QColor colour) {
    const QColor seen = side.window->grabWindow().pixelColor(at.toPoint());
    return std::abs(seen.red() - colour.red()) <= 8 && std::abs(seen.green() - colour.green()) <= 8 &&
           std::abs(seen.blue() - colour.blue()) <= 8;
}

TEST(CanvasAppWindowEndToEnd, TheJoinersMouseDragsDrawOnBothCanvases) {
    useWordList();
    LiveStand stand;
    const std::string ann = "ann_canvas";
    const std::string ben = "ben_canvas";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Side a(stand, ann, standUp, nullptr, {}, true);
    Side b(stand, ben, standUp, nullptr, {}, true);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());

    // Ann confirms Ben's key; Ben only lists her. They write once each way,
    // so each knows the other's client draws shared canvases.
    onRuntime(*a.runtime, a.model->mailbox()->addContact(ben));
    onRuntime(*a.runtime, a.model->mailbox()->confirm(ben, b.model->fingerprint().toStdString()));
    onRuntime(*b.runtime, b.model->mailbox()->addContact(ann));
    onRuntime(*a.runtime, a.model->mailbox()->send("привет", ben, std::nullopt, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return heard(b, ann); }, longWait));
    // Ben writes enough that his messages fill her conversation under the
    // canvas sheet.
    for (int i = 1; i <= 12; ++i) {
        onRuntime(*b.runtime, b.model->mailbox()->send("Сообщение номер " + std::to_string(i) + " о нашем общем рисунке",
                                                       ann, std::nullopt, std::nullopt));
    }
    ASSERT_TRUE(test::waitUntil([&] { return heard(a, ben, 12); }, longWait));

    // Ann hosts first; Ben, who has not confirmed her key, drops the invitation.
    ASSERT_TRUE(openCanvas(a, ben));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("canvas-invite")), QStringLiteral("Пригласить"));
    click(*a.window, QStringLiteral("canvas-invite"));
    ASSERT_TRUE(test::waitUntil([&] { return phaseIs(a, Phase::waiting); }, longWait))
        << canvasOf(a)->messageText().toStdString();
    // Her letters are taken in their order: once Ben has the message she
    // writes after it, the invitation has reached him and was dropped.
    onRuntime(*a.runtime, a.model->mailbox()->send("жду тебя на холсте", ben, std::nullopt, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return heard(b, ann, 2); }, longWait));

    // Ben confirms her key, finds no invitation and hosts his own room.
    ASSERT_TRUE(b.front());
    onRuntime(*b.runtime, b.model->mailbox()->confirm(ann, a.model->fingerprint().toStdString()));
    ASSERT_TRUE(openCanvas(b, ann));
    EXPECT_EQ(textOf(*b.window, QStringLiteral("canvas-invite")), QStringLiteral("Пригласить"));
    click(*b.window, QStringLiteral("canvas-invite"));
    ASSERT_TRUE(test::waitUntil([&] { return phaseIs(b, Phase::waiting); }, longWait))
        << canvasOf(b)->messageText().toStdString();

    // Ann ends her own room, opens the canvas screen again and joins Ben's.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.showing(QStringLiteral("canvas-close")));
    click(*a.window, QStringLiteral("canvas-close"));
    ASSERT_TRUE(a.showing(QStringLiteral("canvas-leave-confirm")));
    click(*a.window, QStringLiteral("canvas-leave-confirm"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*a.window, QStringLiteral("canvas-screen")); }, longWait));
    ASSERT_TRUE(openCanvas(a, ben));
    ASSERT_TRUE(a.textBecomes(QStringLiteral("canvas-invite"), QStringLiteral("Присоединиться")));
    click(*a.window, QStringLiteral("canvas-invite"));
    ASSERT_TRUE(test::waitUntil([&] { return phaseIs(a, Phase::active) && phaseIs(b, Phase::active); }, longWait))
        << canvasOf(a)->status() << " / " << canvasOf(b)->status();
    ASSERT_TRUE(a.textBecomes(QStringLiteral("canvas-status"), QStringLiteral("Вы рисуете вдвоём")));

    // Ben's stroke, drawn downwards, shows on both.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.textBecomes(QStringLiteral("canvas-status"), QStringLiteral("Вы рисуете вдвоём")));
    click(*b.window, QStringLiteral("canvas-width-2"));
    {
        const QRectF paper = paperRect(b);
        drag(b, QPointF(paper.left() + paper.width() * 0.1, paper.top() + paper.height() * 0.1),
             QPointF(0, paper.height() * 0.8));
    }
    ASSERT_TRUE(test::waitUntil([&] { return canvasOf(a)->shapes().size() == 1 && canvasOf(b)->shapes().size() == 1; },
                                longWait));

    // Ann's drags, with the green thick pen.
    const QColor green(0x00, 0x7C, 0x70);
    ASSERT_TRUE(a.front());
    click(*a.window, QStringLiteral("canvas-color-2"));
    click(*a.window, QStringLiteral("canvas-width-2"));
    test::drainEvents();
    // The drag starts over one of Ben's messages under the sheet, and runs
    // to the right as a message's swipe would.
    std::optional<QRectF> under;
    ASSERT_TRUE(test::waitUntil([&] { return (under = bubbleUnderPaper(a)).has_value(); }, longWait))
        << "no message lies under the paper";
    const QRectF paper = paperRect(a);
    const QPointF from(under->left() + 10, under->center().y());
    const double width = std::min(paper.width() * 0.6, paper.right() - from.x() - 10);
    drag(a, from, QPointF(width, 0));
    const QPointF middle = from + QPointF(width / 2, 0);
    ASSERT_TRUE(test::waitUntil([&] { return canvasOf(a)->shapes().size() == 2 && canvasOf(b)->shapes().size() == 2; },
                                longWait))
        << "ann " << canvasOf(a)->shapes().size() << " ben " << canvasOf(b)->shapes().size();
    for (ClassicSharedCanvasView* canvas : {canvasOf(a), canvasOf(b)}) {
        EXPECT_EQ(canvas->shapes().back().color, green);
        EXPECT_FALSE(canvas->shapes().back().segments.empty());
    }
    EXPECT_TRUE(test::waitUntil([&] { return drawnAt(a, middle, green); }, longWait)) << "not drawn on Ann's paper";
    ASSERT_TRUE(b.front());
    // Ben's paper lies where Ann's does: both windows are of one size.
    const QPointF onBens = paperRect(b).topLeft() + (middle - paper.topLeft());
    EXPECT_TRUE(test::waitUntil([&] { return drawnAt(b, onBens, green); }, longWait)) << "not drawn on Ben's paper";
    expectDrawn(*b.window, "canvas-app-window-joiner");

    // Both leave, so that no room is left open as the mailboxes stop.
    for (Side* side : {&a, &b}) {
        ASSERT_TRUE(side->front());
        if (ClassicSharedCanvasView* canvas = canvasOf(*side); canvas != nullptr && canvas->hasRoom()) {
            canvas->leave();
            test::waitUntil([&] { return !canvas->busy(); }, longWait);
        }
    }
}

}  // namespace
}  // namespace qel::testing
