// The shared canvas inside the conversation: the banner above the
// transcript, its tap showing the canvas screen over the conversation, and
// the screen's back button handing the conversation back.

#include "../Conversation/ConversationRender.h"
#include "../Conversation/FakeConversationMailbox.h"
#include "FakeCanvasMailbox.h"
#include "FakeClientClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace qel::testing {
namespace {

using test::FakeCanvasMailbox;
using test::FakeCanvasRoom;

QString u(const char* text) { return QString::fromUtf8(text); }

TEST(ConversationCanvas, TheBannerOpensTheScreenAndBackClosesIt) {
    auto box = std::make_shared<test::FakeConversationMailbox>();
    auto clock = std::make_shared<test::FakeClock>();
    auto canvas = std::make_shared<FakeCanvasMailbox>();
    canvas->invitation = ClassicCanvasInvitation{"s1", false};
    ClassicConversationView view(box, "bob", clock);
    view.setCanvas(canvas);
    ASSERT_NE(view.canvasBanner(), nullptr);
    ASSERT_NE(view.sharedCanvas(), nullptr);
    {
        ConversationWindow w(view);
        ASSERT_TRUE(w.ready) << w.errors.toStdString();
        view.shown();
        test::drainEvents();
        (void)w.window.grabWindow();
        ASSERT_TRUE(w.shows(QStringLiteral("canvas-banner-button")));
        EXPECT_EQ(w.text(QStringLiteral("canvas-banner-button")), u("Приглашение на холст · Присоединиться"));
        EXPECT_FALSE(w.shows(QStringLiteral("canvas-screen")));
        w.click(QStringLiteral("canvas-banner-button"));
        test::drainEvents();
        EXPECT_EQ(view.property("sheet").toString(), QStringLiteral("shared"));
        ASSERT_TRUE(w.shows(QStringLiteral("canvas-screen")));
        (void)w.window.grabWindow();
        EXPECT_EQ(w.text(QStringLiteral("canvas-invitation-text")), u("@bob приглашает рисовать вместе."));
        EXPECT_EQ(w.text(QStringLiteral("canvas-invite")), u("Присоединиться"));
        w.expectDrawn("conversation-shared-canvas");
        // Covered and out of reach while the app is not in front.
        {
            auto* sheet = w.item(QStringLiteral("conversation-shared-canvas"))->property("item").value<QQuickItem*>();
            ASSERT_NE(sheet, nullptr);
            auto* cover = sheet->findChild<QQuickItem*>(QStringLiteral("private-sheet-cover"));
            ASSERT_NE(cover, nullptr) << "no private wrapper";
            EXPECT_FALSE(cover->isVisible());
            sheet->setProperty("active", false);
            EXPECT_TRUE(cover->isVisible());
            EXPECT_FALSE(w.item(QStringLiteral("canvas-screen"))->isEnabled());
            sheet->setProperty("active", true);
        }
        w.click(QStringLiteral("canvas-back"));
        test::drainEvents();
        EXPECT_EQ(view.property("sheet").toString(), QString());
        EXPECT_FALSE(w.shows(QStringLiteral("canvas-screen")));
        EXPECT_TRUE(w.shows(QStringLiteral("canvas-banner-button")));
        view.gone();
        test::drainEvents();
    }
    box->releaseHistory();
    box->writeDrafts();
    test::drainEvents();
}

}  // namespace
}  // namespace qel::testing
