// The composer bar's values over the conversation view: counter and its
// warning, the send button's look through a send, and the field's setter.

#include "FakeConversationMailbox.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Conversation/ConversationComposer.h"
#include "QtWait.h"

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

}  // namespace
}  // namespace qel
