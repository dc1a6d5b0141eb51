// Two people against one real qel-stand, each with a real account, mailbox
// and client model and the root view's QML in an offscreen window: one
// finds the other by login, they write, reply, keep a draft, see a refusal
// and live through the stand-in going down and coming back.

#include "EndToEndSide.h"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

TEST(ChatsEndToEnd, TwoPeopleFindEachOtherWriteReplyAndKeepTheirPlace) {
    useWordList();
    LiveStand stand;
    const std::string ann = "ann_e2e";
    const std::string ben = "ben_e2e";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Side a(stand, ann, standUp);
    Side b(stand, ben, standUp);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    const QString hello = QStringLiteral("Hello Ben, how are you?");
    const QString reply = QStringLiteral("Fine, thanks");

    // Ann signs in; Ben stays away for now, so that her message waits on
    // the server for him.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    ASSERT_TRUE(a.showing(QStringLiteral("chats-empty")));

    // Ann finds Ben by his login: the fingerprint of his keys shows, and
    // confirming it opens the conversation.
    click(*a.window, QStringLiteral("chats-new"));
    ASSERT_TRUE(a.showing(QStringLiteral("contact-login")));
    click(*a.window, QStringLiteral("contact-login"));
    typeKeys(a.window.get(), QStringLiteral(" @Ben_E2E"));
    click(*a.window, QStringLiteral("contact-find"));
    ASSERT_TRUE(a.showing(QStringLiteral("contact-fingerprint")));
    const QString print = textOf(*a.window, QStringLiteral("contact-fingerprint"));
    EXPECT_FALSE(print.isEmpty());
    expectDrawn(*a.window, "e2e-new-chat-fingerprint");
    click(*a.window, QStringLiteral("contact-confirm"));
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->page() == ClassicClientPage::conversation(QString::fromStdString(ben)); },
                                longWait));
    ASSERT_TRUE(a.showing(QStringLiteral("conversation-screen")));
    ASSERT_TRUE(a.composerReady());
    // The form's desk went with its page.
    test::drainEvents();
    EXPECT_EQ(a.view()->newChat(), nullptr);
    EXPECT_FALSE(shows(*a.window, QStringLiteral("contact-login")));

    // The first try of the send is told to come back in 3 s: the bubble
    // waits in the queue, then the server takes it.
    refuseSends(stand, "busy", 3);
    a.draft(hello);
    click(*a.window, QStringLiteral("conversation-send"));
    ASSERT_TRUE(a.bubbleStatusBecomes(hello, QStringLiteral("В очереди")));
    expectDrawn(*a.window, "e2e-queued");
    ASSERT_TRUE(a.bubbleStatusBecomes(hello, QStringLiteral("✓ Принято сервером")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("conversation-draft")), QString());

    // Ben signs in: his list shows Ann's chat with the preview and a badge.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    const QString bPrint = b.model->fingerprint();
    EXPECT_EQ(print, bPrint);
    ASSERT_TRUE(test::waitUntil([&] { return b.rowChild(ann, "chats-row-preview") == hello; }, longWait));
    EXPECT_EQ(b.rowChild(ann, "chats-row-name"), QStringLiteral("@ann_e2e"));
    EXPECT_TRUE(b.rowChildShows(ann, "chats-row-badge"));
    EXPECT_EQ(b.rowChild(ann, "chats-row-badge-count"), QStringLiteral("1"));
    expectDrawn(*b.window, "e2e-list-unread");

    // Ann's bubble is delivered once Ben's mailbox has taken it.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.bubbleStatusBecomes(hello, QStringLiteral("✓✓ Доставлено")));
    expectDrawn(*a.window, "e2e-delivered");

    // Ben opens the chat: the message is there, and sitting at the tail
    // marks it read, so the badge clears.
    ASSERT_TRUE(b.front());
    click(*b.window, QString::fromStdString("chats-row-" + ann));
    ASSERT_TRUE(b.showing(QStringLiteral("conversation-screen")));
    ASSERT_TRUE(test::waitUntil([&] { return b.bubble(hello) != nullptr; }, longWait));
    ASSERT_TRUE(b.composerReady());
    ASSERT_TRUE(test::waitUntil([&] { return b.model->chatPreviews().size() == 1 && b.model->chatPreviews()[0].summary.unread == 0; },
                                longWait));

    // He answers her message: the quote strip shows on his side...
    const StoredMessage* answered = b.record(hello.toStdString());
    ASSERT_NE(answered, nullptr);
    b.view()->conversation()->setReplyTo(*answered);
    b.draft(reply);
    click(*b.window, QStringLiteral("conversation-send"));
    ASSERT_TRUE(test::waitUntil([&] { return b.bubbleChildShows(reply, "bubble-quote"); }, longWait));
    EXPECT_EQ(b.bubbleChild(reply, "bubble-quote-excerpt"), hello);
    expectDrawn(*b.window, "e2e-reply-sent");
    b.view()->back();
    ASSERT_TRUE(b.showing(QString::fromStdString("chats-row-" + ann)));
    EXPECT_FALSE(b.rowChildShows(ann, "chats-row-badge"));

    // ...and on hers.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(test::waitUntil([&] { return a.bubbleChildShows(reply, "bubble-quote"); }, longWait));
    EXPECT_EQ(a.bubbleChild(reply, "bubble-quote-excerpt"), hello);
    expectDrawn(*a.window, "e2e-reply-received");

    // A draft outlives leaving the chat: the list shows it, reopening
    // brings it back into the composer.
    const QString kept = QStringLiteral("see you at five");
    a.draft(kept);
    a.view()->back();
    EXPECT_EQ(a.view()->conversation(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return a.rowChild(ben, "chats-row-preview").endsWith(kept); }, longWait));
    EXPECT_TRUE(a.rowChild(ben, "chats-row-preview").contains(QStringLiteral("Черновик ")));
    click(*a.window, QString::fromStdString("chats-row-" + ben));
    ASSERT_TRUE(a.composerReady());
    EXPECT_TRUE(a.textBecomes(QStringLiteral("conversation-draft"), kept));

    // A send the server refuses for good shows its failure on the bubble.
    const QString refused = QStringLiteral("one more thing");
    refuseSends(stand, "full", std::nullopt);
    a.draft(refused);
    click(*a.window, QStringLiteral("conversation-send"));
    ASSERT_TRUE(a.bubbleStatusBecomes(refused, QStringLiteral("Ящик получателя заполнен")));
    expectDrawn(*a.window, "e2e-refused");

    // The stand-in goes down: the link is being rebuilt, so the history
    // task stops: over a window longer than its 2 s pause between two
    // reads it reads nothing, no read fails and no error shows; the
    // composer closes. Once the stand-in is back the session is rebuilt
    // and the same page is read again.
    *standUp = false;
    // Whatever happens below, connections may go on once this ends.
    const std::shared_ptr<void> reopen(nullptr, [standUp](void*) { *standUp = true; });
    stand.kill();
    auto composerClosed = [&] {
        ClassicConversationView* c = a.view()->conversation();
        return !a.model->online() && (c == nullptr || !c->editorEnabled());
    };
    ASSERT_TRUE(test::waitUntil(composerClosed, longWait));
    ASSERT_TRUE(test::waitUntil([&] { return a.triedWhileDown->load() >= 1; }, longWait));
    test::drainEvents();
    const std::shared_ptr<CountingBox> downBox = a.box;
    ASSERT_NE(downBox, nullptr);
    const int readsBefore = downBox->historyReads;
    EXPECT_FALSE(test::waitUntil([&] { return downBox->historyReads > readsBefore; }, std::chrono::seconds(3)));
    EXPECT_FALSE(shows(*a.window, QStringLiteral("conversation-history-error")));
    if (ClassicConversationView* c = a.view()->conversation()) {
        EXPECT_EQ(c->historyError(), std::nullopt);
    }
    stand.start();
    *standUp = true;
    a.model->reconnect();
    ASSERT_TRUE(test::waitUntil([&] { return a.model->online() && a.view()->conversation() &&
                                             a.view()->conversation()->editorEnabled(); },
                                longWait));
    ASSERT_TRUE(test::waitUntil([&] { return a.box->historyReads > (a.box == downBox ? readsBefore : 0); }, longWait));
    ASSERT_TRUE(test::waitUntil([&] { return a.bubble(hello) && a.bubble(reply) && a.bubble(refused); }, longWait));
    EXPECT_EQ(a.bubbleChild(hello, "bubble-status"), QStringLiteral("✓✓ Доставлено"));
    EXPECT_EQ(a.view()->conversation()->historyError(), std::nullopt);
    expectDrawn(*a.window, "e2e-after-restart");
}

}  // namespace
}  // namespace qel::testing
