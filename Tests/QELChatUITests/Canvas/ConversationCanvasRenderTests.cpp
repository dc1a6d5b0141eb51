// The shared canvas inside the conversation: the banner above the
// transcript, its tap showing the canvas screen over the conversation, and
// the screen's back button handing the conversation back.

#include "AccessibleTree.h"
#include "OwnChooser.h"
#include "../Conversation/ConversationRender.h"
#include "../Conversation/FakeConversationMailbox.h"
#include "FakeCanvasMailbox.h"
#include "FakeClientClock.h"
#include "../Conversation/Records.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qel::testing {
namespace {

using test::FakeCanvasMailbox;
using test::FakeCanvasRoom;

// Turns a UTF-8 literal into a QString, so the Cyrillic expectations below compare as text with
// what the items show.
QString u(const char* text) { return QString::fromUtf8(text); }

TEST(ConversationCanvas, TheBannerOpensTheScreenAndBackClosesIt) {
    auto box = std::make_shared<test::FakeConversationMailbox>();
    auto clock = std::make_shared<test::FakeClock>();
    auto canvas = std::make_shared<FakeCanvasMailbox>();
    // The false is the host flag: bob made the invitation and this side is the guest. That is why
    // the banner and the screen's button both offer joining rather than inviting.
    canvas->invitation = ClassicCanvasInvitation{"s1", false};
    ClassicConversationView view(box, "bob", clock);
    view.setCanvas(canvas);
    // Both canvas objects exist as soon as the mailbox is set, before there is a window to show
    // them.
    ASSERT_NE(view.canvasBanner(), nullptr);
    ASSERT_NE(view.sharedCanvas(), nullptr);
    {
        // Declared inside the block and after the view, so the window is torn down before the view
        // it renders and before the mailbox calls at the end.
        ConversationWindow w(view);
        ASSERT_TRUE(w.ready) << w.errors.toStdString();
        view.shown();
        test::drainEvents();
        (void)w.window.grabWindow();
        ASSERT_TRUE(w.shows(QStringLiteral("canvas-banner-button")));
        EXPECT_EQ(w.text(QStringLiteral("canvas-banner-button")), u("Приглашение на холст · Присоединиться"));
        EXPECT_FALSE(w.shows(QStringLiteral("canvas-screen")));
        QQuickItem* attach = w.item(QStringLiteral("conversation-attach"));
        ASSERT_NE(attach, nullptr);
        // The attach button stands for the whole conversation under the sheet. Without this
        // starting point, finding it unreachable later would prove nothing, since it might never
        // have been reachable.
        ASSERT_TRUE(test::reachable(w.window, attach));
        w.click(QStringLiteral("canvas-banner-button"));
        test::drainEvents();
        // The view keeps the open sheet as a name: "shared" while the canvas is up, empty again
        // after the back button.
        EXPECT_EQ(view.property("sheet").toString(), QStringLiteral("shared"));
        ASSERT_TRUE(w.shows(QStringLiteral("canvas-screen")));
        // Only the canvas is read out: the conversation under it is out of
        // the accessibility tree.
        EXPECT_GT(test::reachableUnder(w.window, w.item(QStringLiteral("canvas-screen"))), 0);
        EXPECT_FALSE(test::reachable(w.window, attach));
        (void)w.window.grabWindow();
        EXPECT_EQ(w.text(QStringLiteral("canvas-invitation-text")), u("@bob приглашает рисовать вместе."));
        EXPECT_EQ(w.text(QStringLiteral("canvas-invite")), u("Присоединиться"));
        w.expectDrawn("conversation-shared-canvas");
        // Covered and out of reach while the app is not in front.
        {
            // The named item is only the holder; the sheet it has loaded is read through its
            // "item" property, which stays null while nothing is loaded.
            auto* sheet = w.item(QStringLiteral("conversation-shared-canvas"))->property("item").value<QQuickItem*>();
            ASSERT_NE(sheet, nullptr);
            auto* cover = sheet->findChild<QQuickItem*>(QStringLiteral("private-sheet-cover"));
            ASSERT_NE(cover, nullptr) << "no private wrapper";
            EXPECT_FALSE(cover->isVisible());
            // Setting the property by hand plays the app leaving the front. No events are drained
            // before the checks, so the cover and the disabled screen have to follow the property
            // at once.
            sheet->setProperty("active", false);
            EXPECT_TRUE(cover->isVisible());
            EXPECT_FALSE(w.item(QStringLiteral("canvas-screen"))->isEnabled());
            // Must be set back before the next click: a disabled item takes no mouse events, so
            // the back button would not respond.
            sheet->setProperty("active", true);
        }
        w.click(QStringLiteral("canvas-back"));
        test::drainEvents();
        EXPECT_EQ(view.property("sheet").toString(), QString());
        EXPECT_FALSE(w.shows(QStringLiteral("canvas-screen")));
        // Going back closes the sheet without answering the invitation, so the banner still offers
        // it.
        EXPECT_TRUE(w.shows(QStringLiteral("canvas-banner-button")));
        EXPECT_TRUE(test::reachable(w.window, attach));
        view.gone();
        test::drainEvents();
    }
    // The view was declared outside the block and still lives here, so whatever these calls post
    // is drained while its receiver exists.
    box->releaseHistory();
    box->writeDrafts();
    test::drainEvents();
}

// Inside the conversation the canvas sheet is alone in the window; its
// leave question, on the window's overlay, is then read in the sheet's
// place: the question's answers are read and neither the canvas nor the
// conversation is.
TEST(ConversationCanvas, TheLeaveQuestionIsReadOverTheSheet) {
    auto box = std::make_shared<test::FakeConversationMailbox>();
    auto clock = std::make_shared<test::FakeClock>();
    auto canvas = std::make_shared<FakeCanvasMailbox>();
    canvas->invitation = ClassicCanvasInvitation{"s1", false};
    ClassicConversationView view(box, "bob", clock);
    view.setCanvas(canvas);
    ASSERT_NE(view.sharedCanvas(), nullptr);
    {
        ConversationWindow w(view);
        ASSERT_TRUE(w.ready) << w.errors.toStdString();
        view.shown();
        test::drainEvents();
        ASSERT_TRUE(w.shows(QStringLiteral("canvas-banner-button")));
        w.click(QStringLiteral("canvas-banner-button"));
        test::drainEvents();
        ASSERT_TRUE(w.shows(QStringLiteral("canvas-invite")));
        // A visible button is not enough: the screen's own load has to finish before the click
        // that joins.
        ASSERT_TRUE(test::waitUntil([&] { return view.sharedCanvas()->loaded(); }));
        w.click(QStringLiteral("canvas-invite"));
        ASSERT_TRUE(test::waitUntil([&] { return view.sharedCanvas()->hasRoom(); }));
        test::drainEvents();
        // The close asks once the room's opening has settled.
        ASSERT_TRUE(test::waitUntil([&] {
            // Runs on each pass of the wait, as a click made too early raises no question.
            // Checking first keeps a pass from clicking once the question is up.
            if (!view.sharedCanvas()->confirmLeave()) w.click(QStringLiteral("canvas-close"));
            // Read again after the click, so a question raised in this same pass ends the wait.
            return view.sharedCanvas()->confirmLeave();
        }));
        ASSERT_TRUE(test::waitUntil([&] {
            // The question lives on the window's overlay, outside the canvas screen's items, so it
            // is looked up there. It may be null on early passes, hence the check before asking
            // whether it is reachable.
            QQuickItem* cancel = test::overlayItem(w.window, QStringLiteral("canvas-leave-cancel"));
            return cancel != nullptr && test::reachable(w.window, cancel);
        })) << "the leave question is not read: asked " << view.sharedCanvas()->confirmLeave() << ", shown "
            << (test::overlayItem(w.window, QStringLiteral("canvas-leave-cancel")) != nullptr);
        EXPECT_TRUE(test::reachable(w.window, test::overlayItem(w.window, QStringLiteral("canvas-leave-confirm"))));
        EXPECT_EQ(test::reachableUnder(w.window, w.item(QStringLiteral("canvas-screen"))), 0);
        EXPECT_FALSE(test::reachable(w.window, w.item(QStringLiteral("conversation-attach"))));
        // Escape answers as cancel does: the question goes, while the canvas sheet stays up and
        // becomes readable again.
        QTest::keyClick(&w.window, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !view.sharedCanvas()->confirmLeave(); }));
        test::drainEvents();
        EXPECT_GT(test::reachableUnder(w.window, w.item(QStringLiteral("canvas-screen"))), 0) << "the canvas is read again";
        view.gone();
        test::drainEvents();
    }
    box->releaseHistory();
    box->writeDrafts();
    test::drainEvents();
}

// The banner stands under the transcript (below the divider, above the
// composer), and goes while the key changed or the link is rebuilt.
TEST(ConversationCanvas, TheBannerSitsAboveTheComposerOnlyWhileTheChatIsUsable) {
    auto box = std::make_shared<test::FakeConversationMailbox>();
    box->records = {test::incoming(1, "привет")};
    auto clock = std::make_shared<test::FakeClock>();
    auto canvas = std::make_shared<FakeCanvasMailbox>();
    canvas->invitation = ClassicCanvasInvitation{"s1", false};
    ClassicConversationView view(box, "bob", clock);
    view.setCanvas(canvas);
    {
        ConversationWindow w(view);
        ASSERT_TRUE(w.ready) << w.errors.toStdString();
        view.shown();
        test::drainEvents();
        (void)w.window.grabWindow();
        ASSERT_TRUE(w.shows(QStringLiteral("canvas-banner-button")));
        // Scene coordinates make items with different parents comparable. Y grows downwards, so a
        // greater value means lower in the window; only top edges are compared.
        auto top = [&](const char* name) { return w.item(QString::fromLatin1(name))->mapToScene(QPointF(0, 0)).y(); };
        EXPECT_GT(top("conversation-canvas-banner"), top("conversation-backdrop"));
        EXPECT_LT(top("conversation-canvas-banner"), top("conversation-composer"));
        struct Case {
            const char* name;
            bool changedKey;
            bool reconnecting;
            bool shows;
        };
        // Each flag alone must hide the banner. The last case clears both and shows that it comes
        // back by itself, without the view being shown anew.
        for (const Case& c : {Case{"changed key", true, false, false}, Case{"reconnecting", false, true, false},
                              Case{"both clear", false, false, true}}) {
            SCOPED_TRACE(c.name);
            // Both flags are set on every pass, so no case inherits from the one before: in
            // "reconnecting" the changed key is cleared first, and the hiding is due to the link
            // alone.
            view.setChangedKey(c.changedKey);
            view.setReconnecting(c.reconnecting);
            test::drainEvents();
            EXPECT_EQ(w.shows(QStringLiteral("canvas-banner-button")), c.shows);
        }
        view.gone();
        test::drainEvents();
    }
    box->releaseHistory();
    box->writeDrafts();
    test::drainEvents();
}

// The drawing and shared-canvas sheets are modal for the keyboard too: the
// composer's field under them, which held the focus when one came up,
// takes no key while the sheet is up, and takes keys again once it is gone.
TEST(ConversationSheetKeys, TheKeyboardStaysWithTheDrawingAndCanvasSheets) {
    auto box = std::make_shared<test::FakeConversationMailbox>();
    box->records = {test::incoming(1, "привет")};
    auto clock = std::make_shared<test::FakeClock>();
    auto canvas = std::make_shared<FakeCanvasMailbox>();
    canvas->invitation = ClassicCanvasInvitation{"s1", false};
    ClassicConversationView view(box, "bob", clock);
    view.setCanvas(canvas);
    {
        ConversationWindow w(view);
        ASSERT_TRUE(w.ready) << w.errors.toStdString();
        // A field can hold active focus only in an active window, and the key checks below depend
        // on that.
        w.window.requestActivate();
        view.shown();
        test::drainEvents();
        QQuickItem* draft = w.item(QStringLiteral("conversation-draft"));
        ASSERT_NE(draft, nullptr);
        struct Case {
            const char* name;
            const char* sheet;
            std::function<void()> open;
            std::function<void()> close;
        };
        const Case cases[] = {
            {"the drawing sheet", "drawing-sheet", [&] { view.openDrawing(); },
             [&] { view.sheetClosed(QString::fromStdString(view.attachmentSheet()->id().text())); }},
            {"the shared canvas", "canvas-screen", [&] { view.openSharedCanvas(); },
             [&] { view.sharedCanvasClosed(); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            draft->forceActiveFocus();
            ASSERT_TRUE(draft->hasActiveFocus());
            // The text builds up over the passes, so the expectation starts from what the field
            // holds now: from an empty field, "a" in the first pass and "aa" in the second.
            const QString typed = draft->property("text").toString() + QLatin1Char('a');
            QTest::keyClick(&w.window, Qt::Key_A);
            test::drainEvents();
            // Proves the field was taking keys just before the sheet came up; otherwise the
            // unchanged text below could come from a field that never listened.
            ASSERT_EQ(draft->property("text").toString(), typed) << "the field takes keys before the sheet";

            c.open();
            test::drainEvents();
            ASSERT_TRUE(w.shows(QString::fromLatin1(c.sheet)));
            // A different letter from the one typed before, so a leaked key would show as "ab" in
            // the first pass.
            QTest::keyClick(&w.window, Qt::Key_B);
            test::drainEvents();
            EXPECT_EQ(draft->property("text").toString(), typed) << "a key reached the field under the sheet";

            c.close();
            test::drainEvents();
            // Stops the test if a sheet stays up, since the next pass types into the field and
            // would fail for the wrong reason.
            ASSERT_FALSE(w.shows(QString::fromLatin1(c.sheet)));
        }
        // Focus is given back by hand, so this checks that the field can take keys again, not that
        // closing a sheet returns the focus.
        draft->forceActiveFocus();
        const QString typed = draft->property("text").toString() + QLatin1Char('c');
        QTest::keyClick(&w.window, Qt::Key_C);
        test::drainEvents();
        EXPECT_EQ(draft->property("text").toString(), typed) << "the field takes keys after the sheets";
        view.gone();
        test::drainEvents();
    }
    box->releaseHistory();
    box->writeDrafts();
    test::drainEvents();
}

}  // namespace
}  // namespace qel::testing
