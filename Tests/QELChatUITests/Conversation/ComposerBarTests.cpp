// The composer bar's values over the conversation view: counter and its
// warning, the send button's look through a send, and the field's setter;
// drawn, the field's growth and the attach button taking the focus.

#include "ConversationRender.h"
#include "FakeConversationMailbox.h"
#include "../Attachments/FakeAttachmentMailbox.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Conversation/ConversationComposer.h"
#include "QtWait.h"

#include <QQuickItem>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace qel {
namespace {

class ComposerBarTest : public ::testing::Test {
protected:
    ComposerBarTest() {
        composer.setView(&view);
        view.shown();
        test::drainEvents();
    }
    ~ComposerBarTest() override {
        view.gone();
        test::drainEvents();
        clock->tick();
        box->writeDrafts();
        box->refuse(ClassicMailboxError::Code::unknownContact);
        test::drainEvents();
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ClassicConversationView view{box, "bob", clock};
    ConversationComposer composer;
};

TEST_F(ComposerBarTest, CounterWarningAndSendLookByLength) {
    struct Case {
        QString text;
        QString counter;
        bool over;
        bool sendable;
    };
    const QString cyrillic(3600, QChar(0x0436));  // two UTF-8 bytes each, one scalar
    const std::vector<Case> cases = {
        {QString(), QString(), false, false},
        {QStringLiteral(" \n "), QString(), false, false},
        {QString(3599, QLatin1Char('a')), QString(), false, true},
        {cyrillic, QStringLiteral("3600/4000"), false, true},
        {QString(4000, QLatin1Char('a')), QStringLiteral("4000/4000"), false, true},
        {QString(4001, QLatin1Char('a')), QStringLiteral("Сократите сообщение · 4001/4000"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        composer.setDraft(c.text);
        EXPECT_EQ(composer.draft(), c.text);
        EXPECT_EQ(composer.counter(), c.counter);
        EXPECT_EQ(composer.counterOver(), c.over);
        EXPECT_EQ(composer.sendEnabled(), c.sendable);
        EXPECT_EQ(composer.sendOpacity(), c.sendable ? 1.0 : ConversationComposer::disabledOpacity);
    }
}

TEST_F(ComposerBarTest, ASendRunsAtFullOpacityAndTypingGoesOn) {
    composer.setDraft(QStringLiteral("hello"));
    composer.send();
    test::drainEvents();
    EXPECT_TRUE(composer.sending());
    EXPECT_FALSE(composer.sendEnabled());
    EXPECT_EQ(composer.sendOpacity(), 1.0);
    EXPECT_TRUE(composer.editorEnabled());
    composer.setDraft(QStringLiteral("hello again"));
    ASSERT_TRUE(box->release(Bytes(16, 9)));
    test::drainEvents();
    EXPECT_FALSE(composer.sending());
    EXPECT_EQ(composer.draft(), QStringLiteral("hello again"));
    ASSERT_EQ(box->sent.size(), 1u);
    EXPECT_EQ(box->sent[0].text, "hello");
}

TEST_F(ComposerBarTest, NothingIsTypedBeforeTheDraftIsRead) {
    view.gone();
    box->failSnapshot = true;
    view.shown();
    test::drainEvents();
    EXPECT_FALSE(composer.editorEnabled());
    composer.setDraft(QStringLiteral("x"));
    EXPECT_EQ(composer.draft(), QString());
    EXPECT_TRUE(box->staged.empty());
}

// The field grows with its text a line at a time up to six lines, never
// under 46 points nor over the height the screen gives it; past that it
// scrolls.
TEST_F(ComposerBarTest, TheFieldGrowsToSixLinesOrTheGivenHeight) {
    testing::ConversationWindow screen(view);
    ASSERT_TRUE(screen.ready) << screen.errors.toStdString();
    test::drainEvents();
    QQuickItem* field = screen.item(QStringLiteral("conversation-draft"));
    QQuickItem* frame = screen.item(QStringLiteral("conversation-draft-frame"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(frame, nullptr);
    auto heightWith = [&](int lines) {
        QStringList text;
        for (int n = 1; n <= lines; ++n) text << QStringLiteral("строка %1").arg(n);
        field->setProperty("text", text.join(QLatin1Char('\n')));
        test::drainEvents();
        // A frame lays out what changed.
        static_cast<void>(screen.window.grabWindow());
        return frame->height();
    };
    const qreal one = heightWith(1);
    EXPECT_EQ(one, 46) << "one line keeps the least height";
    qreal last = heightWith(2);
    EXPECT_GT(last, one);
    for (int lines = 3; lines <= 6; ++lines) {
        SCOPED_TRACE(lines);
        const qreal now = heightWith(lines);
        EXPECT_GT(now, last) << "each line up to the sixth adds height";
        last = now;
    }
    const qreal six = last;
    EXPECT_EQ(heightWith(7), six);
    EXPECT_EQ(heightWith(10), six) << "ten lines stand as tall as six";
    EXPECT_GT(field->implicitHeight(), frame->height()) << "the rest scrolls";
    screen.expectDrawn("field-ten-lines");

    // A short screen gives the field less than six lines.
    screen.window.resize(390, 240);
    test::drainEvents();
    EXPECT_EQ(heightWith(10), 240 * 0.47);
    EXPECT_EQ(heightWith(6), 240 * 0.47);
    EXPECT_EQ(heightWith(1), 46);
}

// The composer leaves the attach button its own 56 × 56 square beside the
// field (the field's row does not squeeze it to the field's height).
TEST_F(ComposerBarTest, TheAttachButtonKeepsItsOwnSquare) {
    view.setAttachments(std::make_shared<test::FakeAttachmentMailbox>());
    testing::ConversationWindow screen(view);
    ASSERT_TRUE(screen.ready) << screen.errors.toStdString();
    test::drainEvents();
    QQuickItem* attach = screen.item(QStringLiteral("conversation-attach"));
    ASSERT_NE(attach, nullptr);
    EXPECT_DOUBLE_EQ(attach->width(), 56);
    EXPECT_DOUBLE_EQ(attach->height(), 56);
}

// Pressing the attach button first takes the keyboard focus from the text
// field, then asks for the chooser.
TEST_F(ComposerBarTest, TheAttachButtonTakesTheFocusFromTheFieldFirst) {
    view.setAttachments(std::make_shared<test::FakeAttachmentMailbox>());
    testing::ConversationWindow screen(view);
    ASSERT_TRUE(screen.ready) << screen.errors.toStdString();
    screen.window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.window));
    test::drainEvents();
    QQuickItem* field = screen.item(QStringLiteral("conversation-draft"));
    ASSERT_NE(field, nullptr);
    std::vector<bool> focusedWhenAsked;
    view.setOpenAttachments([&] { focusedWhenAsked.push_back(field->hasActiveFocus()); });
    screen.click(QStringLiteral("conversation-draft"));
    ASSERT_TRUE(field->hasActiveFocus());
    screen.click(QStringLiteral("conversation-attach"));
    EXPECT_EQ(focusedWhenAsked, std::vector<bool>{false});
    EXPECT_FALSE(field->hasActiveFocus());
}

}  // namespace
}  // namespace qel
