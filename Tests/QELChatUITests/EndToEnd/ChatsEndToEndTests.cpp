// Two people against one real qel-stand, each with a real account, mailbox
// and client model and the root view's QML in an offscreen window: one
// finds the other by login, they write, reply, keep a draft, see a refusal
// and live through the stand-in going down and coming back.

#include "../Model/ModelTestSupport.h"
#include "../Root/RootFakes.h"
#include "../Root/RootRender.h"
#include "QELChatUI/Root/ClassicClientView.h"

#include <QQmlEngine>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace qel::testing {
namespace {

using ScreenCase = ClassicClientModel::ScreenCase;

const bool hostNamed = [] {
    ::setenv("QEL_CLASSIC_HOST", "qel.stand.test", 1);
    return true;
}();

// Typed key by key, as the user types (ASCII only).
void typeKeys(QWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

constexpr auto longWait = std::chrono::seconds(60);

// The session's own conversation mailbox, with its history reads counted.
class CountingBox final : public ConversationMailbox {
public:
    explicit CountingBox(std::shared_ptr<ConversationMailbox> inner) : inner_(std::move(inner)) {}

    asio::awaitable<std::vector<StoredChatPreview>> chats() override { return inner_->chats(); }
    asio::awaitable<void> setPinned(bool pinned, std::string peer) override {
        return inner_->setPinned(pinned, std::move(peer));
    }
    asio::awaitable<StoredChatPage> history(std::string peer, std::optional<MessageCursor> before) override {
        ++historyReads;
        return inner_->history(std::move(peer), before);
    }
    asio::awaitable<void> markRead(std::string peer) override { return inner_->markRead(std::move(peer)); }
    asio::awaitable<std::optional<std::string>> queueProblem(std::optional<std::string> peer) override {
        return inner_->queueProblem(std::move(peer));
    }
    asio::awaitable<std::optional<std::string>> retainedNotice() override { return inner_->retainedNotice(); }
    asio::awaitable<void> dismissRetainedNotice() override { return inner_->dismissRetainedNotice(); }
    asio::awaitable<std::optional<StoredMessage>> quoted(std::string peer, Bytes id) override {
        return inner_->quoted(std::move(peer), std::move(id));
    }
    asio::awaitable<Bytes> send(std::string text, std::string peer, std::optional<UUID> draftRevision,
                                std::optional<Bytes> replyTo) override {
        return inner_->send(std::move(text), std::move(peer), draftRevision, std::move(replyTo));
    }
    UUID stageDraft(const std::string& text, const std::string& peer) override { return inner_->stageDraft(text, peer); }
    asio::awaitable<void> flushDraftEdits(std::string peer) override { return inner_->flushDraftEdits(std::move(peer)); }
    asio::awaitable<std::optional<StoredChatDraft>> draftSnapshot(std::string peer) override {
        return inner_->draftSnapshot(std::move(peer));
    }
    asio::awaitable<std::string> lookup(std::string login) override { return inner_->lookup(std::move(login)); }
    asio::awaitable<void> confirm(std::string login, std::string fingerprint) override {
        return inner_->confirm(std::move(login), std::move(fingerprint));
    }

    int historyReads = 0;

private:
    std::shared_ptr<ConversationMailbox> inner_;
};

// One person: a device's account, its model with the real 2 s poll, and
// the root view in a window of its own.
struct Side {
    // No connection is opened while `standUp` is false: the stand-in is
    // down or being started again and has no port yet, so a connect fails
    // as an unreachable server does.
    Side(const LiveStand& stand, const std::string& login, std::shared_ptr<std::atomic<bool>> standUp)
        : device(*runtime, stand.connect(runtime->executor(), sent)) {
        sent->beforeConnect = [standUp, tried = triedWhileDown] {
            if (standUp->load()) return;
            ++*tried;
            throw ClassicAccountError(ClassicAccountError::Code::network);
        };
        registerOn(*runtime, device, login);
        onRuntime(*runtime, device.account->lock());
        ClassicClientModel::Setup setup;
        setup.runtime = runtime;
        setup.account = device.account;
        setup.protectedDataAvailable = [] { return true; };
        setup.restore = [account = device.account]() -> asio::awaitable<bool> {
            auto op = account->restore();
            co_return co_await std::move(op);
        };
        setup.deleteOffs = memoryDeleteOffs();
        setup.desks = std::make_shared<RecordingDesks>(std::make_shared<DeskLog>());
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        settings = std::make_unique<ChatSettings>(preference);
        appearance = std::make_unique<ClassicAppearance>(appearanceStore);
        clock = std::make_unique<ClassicThemeClock>(themeTime);
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setInitialProperties({{QStringLiteral("client"), QVariant::fromValue(model.get())},
                                      {QStringLiteral("settings"), QVariant::fromValue(settings.get())},
                                      {QStringLiteral("appearance"), QVariant::fromValue(appearance.get())},
                                      {QStringLiteral("clock"), QVariant::fromValue(clock.get())}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, 820);
        window->setSource(rootViewSource);
        ready = window->status() == QQuickView::Ready;
        if (!ready) return;
        view()->setBoxWrap([this](std::shared_ptr<ConversationMailbox> inner) {
            box = std::make_shared<CountingBox>(std::move(inner));
            return box;
        });
        window->show();
    }
    ~Side() {
        window.reset();
        // The counted box holds the session's mailbox.
        box.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (const std::weak_ptr<ClassicMailbox> mailbox = model->mailbox(); !mailbox.expired()) {
            model->lock();
            EXPECT_TRUE(test::waitUntil([&] { return mailbox.expired(); }, longWait));
        }
        model.reset();
        test::drainEvents();
        onRuntime(*runtime, device.account->lock());
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ClassicClientView* view() const {
        QQuickItem* root = window->rootObject();
        return root ? root->property("view").value<ClassicClientView*>() : nullptr;
    }
    // Only the window in front is an active scene: the other is covered and
    // its conversation reads nothing.
    bool front() {
        window->requestActivate();
        return test::waitUntil([&] { return window->isActive() && view() && !view()->covered(); }, longWait);
    }
    bool signedIn() {
        model->becameActive();
        return test::waitUntil([&] { return model->screenCase() == ScreenCase::Chats && model->online(); }, longWait);
    }
    bool showing(const QString& name) {
        return test::waitUntil([&] { return shows(*window, name); }, longWait);
    }
    bool textBecomes(const QString& name, const QString& text) {
        return test::waitUntil([&] { return textOf(*window, name) == text; }, longWait);
    }
    // The transcript's bubble whose body is `body`, or null.
    QQuickItem* bubble(const QString& body) {
        QQuickItem* transcript = itemNamed(*window, QStringLiteral("conversation-transcript"));
        return transcript ? bubbleUnder(transcript, body) : nullptr;
    }
    QString bubbleChild(const QString& body, const char* child) {
        QQuickItem* found = bubble(body);
        QObject* item = found ? findUnder(found, QString::fromUtf8(child)) : nullptr;
        return item ? item->property("text").toString() : QString();
    }
    bool bubbleChildShows(const QString& body, const char* child) {
        QQuickItem* found = bubble(body);
        auto* item = qobject_cast<QQuickItem*>(found ? findUnder(found, QString::fromUtf8(child)) : nullptr);
        return item != nullptr && item->isVisible();
    }
    bool bubbleStatusBecomes(const QString& body, const QString& status) {
        return test::waitUntil([&] { return bubbleChild(body, "bubble-status") == status; }, longWait);
    }
    // A chat row's child, by the row's login.
    QString rowChild(const std::string& peer, const char* child) {
        QObject* row = findNamed(*window, QString::fromStdString("chats-row-" + peer));
        QObject* item = row ? findUnder(row, QString::fromUtf8(child)) : nullptr;
        return item ? item->property("text").toString() : QString();
    }
    bool rowChildShows(const std::string& peer, const char* child) {
        QObject* row = findNamed(*window, QString::fromStdString("chats-row-" + peer));
        auto* item = qobject_cast<QQuickItem*>(row ? findUnder(row, QString::fromUtf8(child)) : nullptr);
        return item != nullptr && item->isVisible();
    }
    // What the user types into the composer.
    void draft(const QString& text) {
        QObject* field = findNamed(*window, QStringLiteral("conversation-draft"));
        ASSERT_NE(field, nullptr);
        field->setProperty("text", text);
        test::drainEvents();
    }
    bool composerReady() {
        return test::waitUntil(
            [&] {
                ClassicConversationView* c = view() ? view()->conversation() : nullptr;
                return c != nullptr && c->draftReady() && c->editorEnabled();
            },
            longWait);
    }
    const StoredMessage* record(const std::string& text) const {
        ClassicConversationView* c = view() ? view()->conversation() : nullptr;
        if (c == nullptr || !c->history()) return nullptr;
        for (const StoredMessage& r : c->history()->records) {
            if (r.content && r.content->text == text) return &r;
        }
        return nullptr;
    }

    static QQuickItem* bubbleUnder(QQuickItem* item, const QString& body) {
        for (QQuickItem* child : item->childItems()) {
            const QString name = child->objectName();
            if (name.startsWith(QStringLiteral("bubble-")) && name.size() > 20) {
                QObject* text = findUnder(child, QStringLiteral("bubble-text"));
                if (text && text->property("text").toString() == body) return child;
            }
            if (QQuickItem* found = bubbleUnder(child, body)) return found;
        }
        return nullptr;
    }

    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    // Connections tried while the stand-in was down.
    std::shared_ptr<std::atomic<int>> triedWhileDown = std::make_shared<std::atomic<int>>(0);
    ModelDevice device;
    std::unique_ptr<ClassicClientModel> model;
    std::shared_ptr<MemoryLoginPreference> preference = std::make_shared<MemoryLoginPreference>();
    std::unique_ptr<ChatSettings> settings;
    std::shared_ptr<MemoryAppearance> appearanceStore = std::make_shared<MemoryAppearance>();
    std::unique_ptr<ClassicAppearance> appearance;
    std::shared_ptr<FakeThemeTime> themeTime = std::make_shared<FakeThemeTime>();
    std::unique_ptr<ClassicThemeClock> clock;
    std::unique_ptr<QQuickView> window;
    bool ready = false;
    std::shared_ptr<CountingBox> box;
};

// Scripts the stand's next `send` refusals.
void refuseSends(const LiveStand& stand, const std::string& code, std::optional<int> retryAfter) {
    asio::io_context io;
    const ClassicLink link = stand.probe(io);
    CanonicalValue::Object fields{{"op", CanonicalValue(std::string("send"))},
                                  {"count", CanonicalValue(1)},
                                  {"code", CanonicalValue(code)}};
    if (retryAfter) fields.emplace("retry_after", CanonicalValue(*retryAfter));
    const ProbeAnswer answer = ask(io, link, "test_refuse", std::move(fields));
    link.channel->close();
    // Lets the closed channel's loops finish, so that nothing of the link
    // is left behind when the context goes.
    io.restart();
    io.run_for(std::chrono::seconds(5));
    ASSERT_TRUE(answer.reply) << answer.refused;
}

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
