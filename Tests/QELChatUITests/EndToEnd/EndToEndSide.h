#pragma once

// One person of the end-to-end tests: a real account, mailbox and client
// model against one real qel-stand, and the root view's QML in an offscreen
// window of its own.

#include "../Model/ModelTestSupport.h"
#include "../Root/RootFakes.h"
#include "../Root/RootRender.h"
#include "../Root/RootWindow.h"
#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Conversation/SystemChatClipboard.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "QELClassicMessaging/Canvas/Mailbox/ClassicCanvasNetwork.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"

#include <QQmlEngine>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace qel::testing {

using ScreenCase = ClassicClientModel::ScreenCase;

inline const bool hostNamed = [] {
    ::setenv("QEL_CLASSIC_HOST", "qel.stand.test", 1);
    return true;
}();

// Typed key by key, as the user types (ASCII only).
inline void typeKeys(QWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

inline constexpr auto longWait = std::chrono::seconds(60);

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

// The system clock, moved ahead by what the test sets: how a device whose
// clock runs late in a conversation is made without waiting.
class AheadClock final : public ClassicMailboxClock {
public:
    explicit AheadClock(std::shared_ptr<std::atomic<std::int64_t>> aheadMS) : aheadMS_(std::move(aheadMS)) {}
    std::int64_t nowMS() override { return system_.nowMS() + aheadMS_->load(); }
    asio::awaitable<void> sleep(std::int64_t milliseconds) override { return system_.sleep(milliseconds); }

private:
    SystemMailboxClock system_;
    std::shared_ptr<std::atomic<std::int64_t>> aheadMS_;
};

// One person: a device's account, its model with the real 2 s poll, and
// the root view in a window of its own.
struct Side {
    // No connection is opened while `standUp` is false: the stand-in is
    // down or being started again and has no port yet, so a connect fails
    // as an unreachable server does.
    // `desks` and `speechHost` replace the recording desks and the absent
    // speech host when given; with `canvasRooms` the mailbox reaches the
    // stand's room relay, so that a shared canvas can be hosted for real.
    Side(const LiveStand& stand, const std::string& login, std::shared_ptr<std::atomic<bool>> standUp,
         std::shared_ptr<ClassicClientDesks> desks = nullptr, std::optional<ClassicSpeechHost> speechHost = {},
         bool canvasRooms = false)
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
        setup.desks = desks ? std::move(desks) : std::make_shared<RecordingDesks>(std::make_shared<DeskLog>());
        setup.speechHost = std::move(speechHost);
        // The process's one system clipboard, as the app has it.
        setup.clipboard = std::make_shared<ClassicMessageClipboard>(std::make_shared<SystemChatClipboard>(),
                                                                    std::make_unique<SystemChatClipboardTimer>());
        // The group files live with the device, under its keychain.
        auto groupStore = std::make_shared<GroupStore>(device.dir.path() / "groups", login, device.keychain);
        std::optional<ClassicServerSettings> canvasServer;
        if (canvasRooms) canvasServer = stand.settings();
        setup.makeMailbox = [executor = runtime->executor(), account = device.account, ahead = aheadMS, groupStore,
                             canvasServer](const ClassicSession& session) {
            ClassicMailboxSettings runsOn;
            runsOn.fileFolder = account->local().root();
            if (canvasServer) runsOn.canvasNetwork = ClassicCanvasNetwork::live(executor, account, *canvasServer);
            runsOn.clock = std::make_shared<AheadClock>(ahead);
            runsOn.groupFiles = [groupStore](const std::string&) { return groupStore; };
            return ClassicMailbox::create(executor, std::make_shared<LiveMailboxAccount>(account), session,
                                          std::move(runsOn));
        };
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        settings = std::make_unique<ChatSettings>(preference);
        appearance = std::make_unique<ClassicAppearance>(appearanceStore);
        clock = std::make_unique<ClassicThemeClock>(themeTime);
        window = rootWindow(model.get(), settings.get(), appearance.get(), clock.get());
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
    ClassicConversationView* conversation() const { return view() ? view()->conversation() : nullptr; }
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
    QObject* inBubble(const QString& body, const char* child) {
        QQuickItem* found = bubble(body);
        return found ? findUnder(found, QString::fromUtf8(child)) : nullptr;
    }
    bool bubbleShows(const QString& body) {
        return test::waitUntil([&] { return bubble(body) != nullptr; }, longWait);
    }
    bool bubbleGone(const QString& body) {
        return test::waitUntil([&] { return bubble(body) == nullptr; }, longWait);
    }
    // Runs one of a bubble's menu entries.
    bool trigger(const QString& body, const char* entry) {
        QObject* item = inBubble(body, entry);
        if (item == nullptr) return false;
        const bool ran = QMetaObject::invokeMethod(item, "triggered");
        test::drainEvents();
        return ran;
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
    void send(const QString& text) {
        draft(text);
        click(*window, QStringLiteral("conversation-send"));
    }
    // The delete question is open and laid out, so its buttons can be used.
    bool questionOpen() {
        const bool open = test::waitUntil(
            [&] {
                QObject* dialog = findNamed(*window, QStringLiteral("chat-delete-dialog"));
                return dialog != nullptr && dialog->property("opened").toBool();
            },
            longWait);
        test::drainEvents();
        return open;
    }
    // Answers the delete question with one of its buttons.
    bool answer(const char* button) {
        QObject* found = findNamed(*window, QString::fromUtf8(button));
        if (found == nullptr) return false;
        const bool ran = QMetaObject::invokeMethod(found, "clicked");
        test::drainEvents();
        return ran;
    }
    // The status line of the chat menu, read with the menu open.
    QString menuStatus() {
        click(*window, QStringLiteral("chat-more"));
        test::drainEvents();
        return textOf(*window, QStringLiteral("chat-delete-status"));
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
    // How far this device's mailbox clock runs ahead of the system's.
    std::shared_ptr<std::atomic<std::int64_t>> aheadMS = std::make_shared<std::atomic<std::int64_t>>(0);
};

// Scripts the stand's next `send` refusals.
inline void refuseSends(const LiveStand& stand, const std::string& code, std::optional<int> retryAfter) {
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

}  // namespace qel::testing
