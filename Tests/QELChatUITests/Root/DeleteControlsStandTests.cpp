// Two people against one real qel-stand, each with a real account, mailbox
// and client model and the root view's QML in an offscreen window: they
// agree to deletion through the chat menu and the offer row, delete for
// everyone and only here, edit and react, and each sees the other's change.

#include "../Model/ModelTestSupport.h"
#include "RootFakes.h"
#include "RootRender.h"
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

// The initializer of this namespace-scope constant runs before main, so the variable is set before
// a test body builds a LiveStand or a client. The last argument of setenv replaces a value already
// in the environment, and the returned true only gives the constant something to hold.
const bool hostNamed = [] {
    ::setenv("QEL_CLASSIC_HOST", "qel.stand.test", 1);
    return true;
}();

// The upper bound of one wait on a condition, not a delay. It has to cover several rounds of the 2
// s poll, because what one person does reaches the other only through the stand.
constexpr auto longWait = std::chrono::seconds(60);

// Keys go to whatever holds the focus in the window, so the field has to be clicked first.
// toLatin1 gives 0 for a character outside Latin-1, so this suits logins such as ben_del but not
// Cyrillic text.
void typeKeys(QWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

QString u(const char* text) { return QString::fromUtf8(text); }

// One person: a device's account, its model with the real 2 s poll, and
// the root view in a window of its own.
struct Person {
    // No connection is opened while `standUp` is false, as with an unreachable server.
    Person(const LiveStand& stand, const std::string& login, std::shared_ptr<std::atomic<bool>> standUp)
        : device(*runtime, stand.connect(runtime->executor(), sent)) {
        // The hook goes onto the `sent` object that the device's connection was built with. It
        // reads the flag at each connection, so flipping the flag later takes effect without
        // rebuilding anything, and both people are cut off together when they share one flag.
        sent->beforeConnect = [standUp] {
            if (!standUp->load()) throw ClassicAccountError(ClassicAccountError::Code::network);
        };
        // Registration needs a working account, but the model is to start from a locked one and
        // come in through `restore` below. Both calls are finished on the runtime before the model
        // exists.
        registerOn(*runtime, device, login);
        onRuntime(*runtime, device.account->lock());
        ClassicClientModel::Setup setup;
        setup.runtime = runtime;
        setup.account = device.account;
        setup.protectedDataAvailable = [] { return true; };
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine's
        // frame. The body reads `account` only once the awaitable is started, so the stored
        // function has to outlive that moment; moving it into the model's setup keeps it.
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
        // Initial properties have to be given before setSource, which creates the root object.
        // They carry raw pointers: Person keeps owning the four objects, so each of them has to
        // outlive the window.
        window->setInitialProperties({{QStringLiteral("client"), QVariant::fromValue(model.get())},
                                      {QStringLiteral("settings"), QVariant::fromValue(settings.get())},
                                      {QStringLiteral("appearance"), QVariant::fromValue(appearance.get())},
                                      {QStringLiteral("clock"), QVariant::fromValue(clock.get())}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, 820);
        window->setSource(rootViewSource);
        // A constructor cannot stop a test with ASSERT, so a failed load of the QML is kept in
        // `ready` for the test to check before it uses the window.
        ready = window->status() == QQuickView::Ready;
        if (ready) window->show();
    }
    // The order of this teardown matters. The window goes first because its QML holds raw pointers
    // to the model, the settings, the appearance and the clock; then the mailbox is let go, then
    // the model, and the account is locked last, while the runtime still runs.
    ~Person() {
        window.reset();
        test::drainEvents();
        // Objects released with deleteLater are deleted here and now, so none of them still refers
        // to the model when it is locked and reset below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Only a weak pointer is kept, since a shared one held here would itself keep the mailbox
        // alive and the wait could never end. With no mailbox the pointer is already expired and
        // the step is skipped.
        if (const std::weak_ptr<ClassicMailbox> mailbox = model->mailbox(); !mailbox.expired()) {
            model->lock();
            // An EXPECT, so that a mailbox that stays alive is reported and the rest of the
            // teardown still runs.
            EXPECT_TRUE(test::waitUntil([&] { return mailbox.expired(); }, longWait));
        }
        model.reset();
        test::drainEvents();
        onRuntime(*runtime, device.account->lock());
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Null while the window has no root object, as after a failed load. The waits below check for
    // it; the test body dereferences it freely only after asserting `ready`.
    ClassicClientView* view() const {
        QQuickItem* root = window->rootObject();
        return root ? root->property("view").value<ClassicClientView*>() : nullptr;
    }
    ClassicConversationView* conversation() const { return view() ? view()->conversation() : nullptr; }
    // Both windows live in one process and only one of them is active at a time, so the test calls
    // this at each change of person. It waits until the view is uncovered too, not merely until
    // the window is active.
    bool front() {
        window->requestActivate();
        return test::waitUntil([&] { return window->isActive() && view() && !view()->covered(); }, longWait);
    }
    // Both conditions are needed: the chats screen alone does not say that the connection is up,
    // and the steps that follow talk to the stand.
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
    // The bubble is searched for anew at each call, because the transcript's items can be replaced
    // while events run. Use the pointer at once and do not keep it across a wait.
    QQuickItem* bubble(const QString& body) {
        QQuickItem* transcript = itemNamed(*window, QStringLiteral("conversation-transcript"));
        return transcript ? bubbleUnder(transcript, body) : nullptr;
    }
    QObject* inBubble(const QString& body, const char* child) {
        QQuickItem* found = bubble(body);
        return found ? findUnder(found, QString::fromUtf8(child)) : nullptr;
    }
    // A missing transcript gives a null bubble as well and so counts as gone. Call this with the
    // conversation on the screen, or it proves nothing about the message.
    bool bubbleGone(const QString& body) {
        return test::waitUntil([&] { return bubble(body) == nullptr; }, longWait);
    }
    bool bubbleShows(const QString& body) {
        return test::waitUntil([&] { return bubble(body) != nullptr; }, longWait);
    }
    // Runs a bubble's menu entry.
    bool trigger(const QString& body, const char* entry) {
        QObject* item = inBubble(body, entry);
        if (item == nullptr) return false;
        // Emitting the entry's signal by name runs its handlers without opening the menu or moving
        // a pointer. The result says only that the signal was found and invoked; what it did has
        // to be waited for separately.
        const bool ran = QMetaObject::invokeMethod(item, "triggered");
        test::drainEvents();
        return ran;
    }
    void draft(const QString& text) {
        QObject* field = findNamed(*window, QStringLiteral("conversation-draft"));
        ASSERT_NE(field, nullptr);
        // Setting the property replaces the whole text, which is what an edit needs, and takes any
        // characters, unlike typeKeys.
        field->setProperty("text", text);
        test::drainEvents();
    }
    bool composerReady() {
        // The conversation is checked for null first, since the pointer may be missing until the
        // screen has opened; the later conditions are not evaluated before then.
        return test::waitUntil(
            [&] { return conversation() != nullptr && conversation()->draftReady() && conversation()->editorEnabled(); },
            longWait);
    }
    void send(const QString& text) {
        // draft runs the pending events before it returns, so the send button has followed the new
        // text by the time of the click.
        draft(text);
        click(*window, QStringLiteral("conversation-send"));
    }
    // The delete question is open and laid out, so a click lands on its button.
    bool questionOpen() {
        const bool open = test::waitUntil(
            [&] {
                // The dialog is looked up at each poll, so one that does not exist yet counts as
                // not open instead of failing the wait.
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
        // As in trigger, the signal is emitted directly, so true means the button was found and
        // invoked, not that the deletion went through.
        const bool ran = QMetaObject::invokeMethod(found, "clicked");
        test::drainEvents();
        return ran;
    }
    // The status line of the chat menu, read with the menu open.
    QString menuStatus() {
        // The menu stays open after this returns. A caller that goes on to something else in the
        // window closes it, as Ann does with Escape.
        click(*window, QStringLiteral("chat-more"));
        test::drainEvents();
        return textOf(*window, QStringLiteral("chat-delete-status"));
    }

    // A depth-first search that returns the first bubble whose text equals `body` exactly: "Reply
    // from Ben" does not find "Reply from Ben, edited". Messages in one chat therefore need
    // different texts to be told apart.
    static QQuickItem* bubbleUnder(QQuickItem* item, const QString& body) {
        for (QQuickItem* child : item->childItems()) {
            const QString name = child->objectName();
            // A bubble's parts share its prefix but have short names: "bubble-text" has 11
            // characters and "bubble-menu-delete" 18. The length test passes over them and leaves
            // the longer names of whole messages.
            if (name.startsWith(QStringLiteral("bubble-")) && name.size() > 20) {
                QObject* text = findUnder(child, QStringLiteral("bubble-text"));
                if (text && text->property("text").toString() == body) return child;
            }
            if (QQuickItem* found = bubbleUnder(child, body)) return found;
        }
        return nullptr;
    }

    // The order of the members is part of the design. `device` is built from `runtime` and `sent`,
    // so they stand before it, and as members are destroyed in reverse, the runtime outlives
    // everything that runs on it.
    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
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
};

// One long scenario in which each step builds on the state left by the one before, so nearly every
// step is an ASSERT. The stand is declared before the two people and thus outlives them, even when
// an early return ends the test.
TEST(DeleteControlsStand, ConsentDeletionEditsAndReactionsBetweenTwoPeople) {
    useWordList();
    LiveStand stand;
    const std::string ann = "ann_del";
    const std::string ben = "ben_del";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Person a(stand, ann, standUp);
    Person b(stand, ben, standUp);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    const QString first = QStringLiteral("First from Ann");
    const QString second = QStringLiteral("Reply from Ben");
    const QString kept = QStringLiteral("Kept by Ben");

    // Ann finds Ben and writes first; Ben answers.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    click(*a.window, QStringLiteral("chats-new"));
    ASSERT_TRUE(a.showing(QStringLiteral("contact-login")));
    // The click gives the field the focus, without which the typed login would go elsewhere.
    click(*a.window, QStringLiteral("contact-login"));
    typeKeys(a.window.get(), QString::fromStdString(ben));
    click(*a.window, QStringLiteral("contact-find"));
    ASSERT_TRUE(a.showing(QStringLiteral("contact-fingerprint")));
    click(*a.window, QStringLiteral("contact-confirm"));
    ASSERT_TRUE(a.showing(QStringLiteral("conversation-screen")));
    ASSERT_TRUE(a.composerReady());
    a.send(first);
    ASSERT_TRUE(a.bubbleShows(first));

    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(b.showing(QString::fromStdString("chats-row-" + ann)));
    click(*b.window, QString::fromStdString("chats-row-" + ann));
    ASSERT_TRUE(b.showing(QStringLiteral("conversation-screen")));
    ASSERT_TRUE(b.bubbleShows(first));
    // Ann is a stranger to Ben until he adds her.
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-stranger"), u("Этого человека нет в ваших контактах")));
    expectDrawn(*b.window, "delete-stranger-row");
    click(*b.window, QStringLiteral("chat-add-contact"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*b.window, QStringLiteral("conversation-stranger")); }, longWait));
    ASSERT_TRUE(b.composerReady());
    b.send(second);
    ASSERT_TRUE(b.bubbleShows(second));
    b.send(kept);
    ASSERT_TRUE(b.bubbleShows(kept));

    // Ann switches deletion on in the chat menu.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.bubbleShows(second));
    // The consent state has to be loaded before the menu opens, so that the toggle's text checked
    // below is the one for a known state.
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->deletion()->hasState(); }, longWait));
    click(*a.window, QStringLiteral("chat-more"));
    ASSERT_TRUE(a.showing(QStringLiteral("chat-delete-toggle")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("chat-delete-toggle")), u("Разрешить удаление сообщений в этом чате"));
    expectDrawn(*a.window, "delete-menu-before");
    click(*a.window, QStringLiteral("chat-delete-toggle"));
    // Waiting for `busy` to end as well means the switch has finished, so the check for an alert
    // on the next line is not made too early.
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->deletion()->mine() && !a.view()->deletion()->busy(); }, longWait));
    EXPECT_FALSE(a.view()->deletion()->alert().has_value());

    // Ben sees the offer and accepts it.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-offer"),
                              u("@ann_del предлагает разрешить удаление сообщений в этом чате")));
    expectDrawn(*b.window, "delete-offer-row");
    click(*b.window, QStringLiteral("chat-delete-accept"));
    ASSERT_TRUE(test::waitUntil([&] { return b.view()->deletion()->mine() && !b.view()->deletion()->busy(); }, longWait));
    // `state()` is optional, hence the test before the arrow. `theirs` is the other person's
    // consent as this device knows it: Ann's here, and Ben's in the same check on Ann's side
    // below.
    ASSERT_TRUE(test::waitUntil([&] { return b.view()->deletion()->state() && b.view()->deletion()->state()->theirs; },
                                longWait));
    EXPECT_EQ(b.menuStatus(), u("@ann_del разрешил(а) удаление сообщений в этом чате"));
    expectDrawn(*b.window, "delete-menu-status");

    ASSERT_TRUE(a.front());
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->deletion()->state() && a.view()->deletion()->state()->theirs; },
                                longWait));
    EXPECT_EQ(a.menuStatus(), u("@ben_del разрешил(а) удаление сообщений в этом чате"));

    // Ann deletes her message for everyone.
    QTest::keyClick(a.window.get(), Qt::Key_Escape);
    test::drainEvents();
    ASSERT_TRUE(a.trigger(first, "bubble-menu-delete"));
    ASSERT_TRUE(a.questionOpen());
    EXPECT_EQ(textOf(*a.window, QStringLiteral("chat-delete-onlyMine")), u("Только у себя"));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("chat-delete-everyone")), u("У всех"));
    expectDrawn(*a.window, "delete-question-everyone");
    ASSERT_TRUE(a.answer("chat-delete-everyone"));
    ASSERT_TRUE(a.bubbleGone(first));

    // Ben's copy goes at his next pass, with the note.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.bubbleGone(first));
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-deletion-note"), u("@ann_del удалил(а) сообщение")));
    expectDrawn(*b.window, "delete-note");

    // Ben deletes his own message only here: Ann keeps hers.
    ASSERT_TRUE(b.trigger(kept, "bubble-menu-delete"));
    ASSERT_TRUE(b.questionOpen());
    ASSERT_TRUE(b.answer("chat-delete-onlyMine"));
    ASSERT_TRUE(b.bubbleGone(kept)) << (b.view()->deletion()->alert() ? b.view()->deletion()->alert()->message : "no alert")
                                    << " asked " << b.conversation()->deleteAsked() << " deleting "
                                    << b.view()->deletion()->deleting() << " serial " << b.view()->deletion()->serial();

    // Ben edits his reply within five minutes; Ann sees the new text marked.
    const QString edited = QStringLiteral("Reply from Ben, edited");
    ASSERT_TRUE(b.trigger(second, "bubble-menu-edit"));
    // The banner shows that the composer has gone over to editing. Without this wait the text
    // below could be sent as a new message instead of changing the old one.
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-banner-title"), u("Изменение сообщения")));
    b.draft(edited);
    click(*b.window, QStringLiteral("conversation-send"));
    ASSERT_TRUE(b.bubbleShows(edited));

    // Both react with 👍 on the edited reply: one chip counting 2.
    ASSERT_TRUE(b.trigger(edited, "bubble-react-1f44d"));
    ASSERT_TRUE(test::waitUntil([&] { return b.inBubble(edited, "bubble-chip-1f44d") != nullptr; }, longWait));

    ASSERT_TRUE(a.front());
    // Ben has removed this message from his own device only, so finding it here shows that his
    // deletion did not reach Ann.
    ASSERT_TRUE(a.bubbleShows(kept));
    ASSERT_TRUE(a.bubbleShows(edited));
    EXPECT_EQ(findUnder(a.bubble(edited), QStringLiteral("bubble-edited"))->property("visible").toBool(), true);
    ASSERT_TRUE(test::waitUntil([&] { return a.inBubble(edited, "bubble-chip-1f44d") != nullptr; }, longWait));
    ASSERT_TRUE(a.trigger(edited, "bubble-react-1f44d"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QObject* chip = a.inBubble(edited, "bubble-chip-1f44d");
            // The chip shows a number only from two reactions up: the thumb with "2" while both
            // have reacted, the bare thumb once one is left. `mine` tells whose reaction remains,
            // which the text cannot.
            return chip != nullptr && chip->property("text").toString() == u("\U0001F44D 2") &&
                   chip->property("mine").toBool();
        },
        longWait));
    expectDrawn(*a.window, "delete-chip-two");

    // Ann's tap on the chip takes her 👍 back: one left, not hers.
    ASSERT_TRUE(QMetaObject::invokeMethod(a.inBubble(edited, "bubble-chip-1f44d"), "clicked"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QObject* chip = a.inBubble(edited, "bubble-chip-1f44d");
            return chip != nullptr && chip->property("text").toString() == u("\U0001F44D") &&
                   !chip->property("mine").toBool();
        },
        longWait));
    // She reacts with ❤️ and then clears her reactions: only Ben's 👍 stays.
    ASSERT_TRUE(a.trigger(edited, "bubble-react-2764"));
    // The heart's chip has to be seen first, or its absence after the clearing would be true
    // without anything having been cleared.
    ASSERT_TRUE(test::waitUntil([&] { return a.inBubble(edited, "bubble-chip-2764") != nullptr; }, longWait));
    ASSERT_TRUE(a.trigger(edited, "bubble-react-clear"));
    ASSERT_TRUE(test::waitUntil([&] { return a.inBubble(edited, "bubble-chip-2764") == nullptr; }, longWait));
    ASSERT_NE(a.inBubble(edited, "bubble-chip-1f44d"), nullptr);

    // Ben's device ends with the same list.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QObject* chip = b.inBubble(edited, "bubble-chip-1f44d");
            // The same single thumb that Ann sees as not hers has to be `mine` on Ben's side.
            return chip != nullptr && chip->property("text").toString() == u("\U0001F44D") &&
                   chip->property("mine").toBool() && b.inBubble(edited, "bubble-chip-2764") == nullptr;
        },
        longWait));

    // With the stand-in down Ann switches deletion off: it is owed, and Ben
    // hears of it once she is back.
    ASSERT_TRUE(a.front());
    *standUp = false;
    // A shared_ptr runs its deleter even for a null pointer, so this raises the flag again on any
    // way out, a failed ASSERT included. Being declared after both people it is destroyed before
    // them, and their teardown finds connections allowed.
    const std::shared_ptr<void> reopen(nullptr, [standUp](void*) { *standUp = true; });
    stand.kill();
    // The model has to know that it is offline before the toggle is clicked, so that the switch
    // takes the path that leaves the news owed.
    ASSERT_TRUE(test::waitUntil([&] { return !a.model->online(); }, longWait));
    test::drainEvents();
    click(*a.window, QStringLiteral("chat-more"));
    ASSERT_TRUE(a.showing(QStringLiteral("chat-delete-toggle")));
    click(*a.window, QStringLiteral("chat-delete-toggle"));
    ASSERT_TRUE(test::waitUntil([&] { return !a.view()->deletion()->busy(); }, longWait));
    EXPECT_EQ(a.view()->deletion()->note(), std::string(ClassicDeleteCopy::owed));
    ASSERT_TRUE(a.view()->deletion()->state().has_value());
    // The switch counts on Ann's own device at once, while `owed` records that Ben has not been
    // told yet.
    EXPECT_FALSE(a.view()->deletion()->state()->mine);
    EXPECT_TRUE(a.view()->deletion()->state()->owed);
    QTest::keyClick(a.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(a.textBecomes(QStringLiteral("conversation-deletion-note"),
                              u("Удаление выключено у вас; собеседник узнает об этом при следующей связи")));
    expectDrawn(*a.window, "delete-owed");

    // The server is started before the flag goes up, so a connection let through by the hook finds
    // something listening.
    stand.start();
    *standUp = true;
    a.model->reconnect();
    ASSERT_TRUE(test::waitUntil([&] { return a.model->online(); }, longWait));
    // `owed` turning false shows that Ann's side has handed the news over; only then is Ben's
    // window looked at. He is given no reconnect call, so his return online is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->deletion()->state() && !a.view()->deletion()->state()->owed; },
                                longWait));
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(test::waitUntil([&] { return b.model->online(); }, longWait));
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-deletion-note"),
                              u("@ann_del отключил(а) удаление сообщений в этом чате")));
}

}  // namespace
}  // namespace qel::testing
