// Two people against one real qel-stand, each with a real account, mailbox
// and client model and the root view's QML in an offscreen window: they
// agree to deletion through the chat menu and the offer row, delete for
// everyone and only here, edit and react, and each sees the other's change.

#include "../Root/ContrastProbe.h"
#include "EndToEndSide.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qel::testing {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// Has the stand queue again, byte for byte, a direct letter `from` sent to
// `login`: the newest, or the one `back` places before it.
void repeatLetter(const LiveStand& stand, const std::string& login, const std::string& from, int back) {
    asio::io_context io;
    const ClassicLink link = stand.probe(io);
    const ProbeAnswer answer = ask(io, link, "test_repeat",
                                   {{"login", CanonicalValue(login)},
                                    {"from", CanonicalValue(from)},
                                    {"back", CanonicalValue(back)}});
    link.channel->close();
    io.restart();
    io.run_for(std::chrono::seconds(5));
    ASSERT_TRUE(answer.reply) << answer.refused;
}

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

TEST(ActionsEndToEnd, ConsentDeletionEditsAndReactionsBetweenTwoPeople) {
    useWordList();
    LiveStand stand;
    const std::string ann = "ann_del";
    const std::string ben = "ben_del";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Side a(stand, ann, standUp);
    Side b(stand, ben, standUp);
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
    // Its button reads at 4.5:1 or more on the row, in either look.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        b.view()->chooseAppearance(dark ? ClassicThemeMode::Dark : ClassicThemeMode::Light);
        ASSERT_TRUE(test::waitUntil([&] { return b.view()->dark() == dark; }));
        test::drainEvents();
        (void)b.window->grabWindow();
        const std::vector<ButtonReading> readings = readButtons(*b.window, b.window->grabWindow());
        const auto add = std::find_if(readings.begin(), readings.end(),
                                      [](const ButtonReading& r) { return r.name == "chat-add-contact"; });
        ASSERT_NE(add, readings.end());
        EXPECT_GE(add->ratio, 4.5) << add->ink.name().toStdString() << " on " << add->ground.name().toStdString();
        expectDrawn(*b.window, std::string("stranger-row-") + (dark ? "dark" : "light"));
    }
    b.view()->chooseAppearance(ClassicThemeMode::Automatic);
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
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->deletion()->hasState(); }, longWait));
    click(*a.window, QStringLiteral("chat-more"));
    ASSERT_TRUE(a.showing(QStringLiteral("chat-delete-toggle")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("chat-delete-toggle")), u("Разрешить удаление сообщений в этом чате"));
    expectDrawn(*a.window, "delete-menu-before");
    click(*a.window, QStringLiteral("chat-delete-toggle"));
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->deletion()->mine() && !a.view()->deletion()->busy(); }, longWait));
    EXPECT_FALSE(a.view()->deletion()->alert().has_value());

    // Ben sees the offer and accepts it.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-offer"),
                              u("@ann_del предлагает разрешить удаление сообщений в этом чате")));
    expectDrawn(*b.window, "delete-offer-row");
    click(*b.window, QStringLiteral("chat-delete-accept"));
    ASSERT_TRUE(test::waitUntil([&] { return b.view()->deletion()->mine() && !b.view()->deletion()->busy(); }, longWait));
    ASSERT_TRUE(test::waitUntil([&] { return b.view()->deletion()->state() && b.view()->deletion()->state()->theirs; },
                                longWait));
    EXPECT_EQ(b.menuStatus(), u("@ann_del разрешил(а) удаление сообщений в этом чате"));
    expectDrawn(*b.window, "delete-menu-status");

    ASSERT_TRUE(a.front());
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->deletion()->state() && a.view()->deletion()->state()->theirs; },
                                longWait));
    EXPECT_EQ(a.menuStatus(), u("@ben_del разрешил(а) удаление сообщений в этом чате"));

    // Ben starts a reply to Ann's first message and copies its text.
    ASSERT_TRUE(b.front());
    QTest::keyClick(b.window.get(), Qt::Key_Escape);
    test::drainEvents();
    ASSERT_TRUE(b.trigger(first, "bubble-menu-reply"));
    ASSERT_TRUE(b.showing(QStringLiteral("conversation-banner")));
    ASSERT_TRUE(b.trigger(first, "bubble-menu-copy"));
    ASSERT_TRUE(test::waitUntil([&] { return clipboardText() == first; }, longWait));

    // Ann deletes her message for everyone.
    ASSERT_TRUE(a.front());
    QTest::keyClick(a.window.get(), Qt::Key_Escape);
    test::drainEvents();
    ASSERT_TRUE(a.trigger(first, "bubble-menu-delete"));
    ASSERT_TRUE(a.questionOpen());
    EXPECT_EQ(findNamed(*a.window, QStringLiteral("chat-delete-dialog"))->property("title").toString(),
              u("Удалить только у себя или у всех?"));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("chat-delete-onlyMine")), u("Только у себя"));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("chat-delete-everyone")), u("У всех"));
    expectDrawn(*a.window, "delete-question-everyone");
    ASSERT_TRUE(a.answer("chat-delete-everyone"));
    ASSERT_TRUE(a.bubbleGone(first));

    // Ben's copy goes at his next pass, with the note; his reply banner on
    // it closes and its copied text leaves the clipboard.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.bubbleGone(first));
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-deletion-note"), u("@ann_del удалил(а) сообщение")));
    expectDrawn(*b.window, "delete-note");
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*b.window, QStringLiteral("conversation-banner")); }, longWait));
    EXPECT_NE(clipboardText(), first);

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
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-banner-title"), u("Изменение сообщения")));
    b.draft(edited);
    click(*b.window, QStringLiteral("conversation-send"));
    ASSERT_TRUE(b.bubbleShows(edited));

    // Ann sees the edit marked; Ben edits once more.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.bubbleShows(edited));
    const QString twice = QStringLiteral("Reply from Ben, edited twice");
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.trigger(edited, "bubble-menu-edit"));
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-banner-title"), u("Изменение сообщения")));
    b.draft(twice);
    click(*b.window, QStringLiteral("conversation-send"));
    ASSERT_TRUE(b.bubbleShows(twice));
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.bubbleShows(twice));

    // The first edit letter delivered again changes nothing: the message
    // Ben sends after it arrives behind it, and the text stays the newer.
    repeatLetter(stand, ann, ben, 1);
    const QString after = QStringLiteral("After the repeat");
    ASSERT_TRUE(b.front());
    b.send(after);
    ASSERT_TRUE(b.bubbleShows(after));
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.bubbleShows(after));
    EXPECT_NE(a.bubble(twice), nullptr);
    EXPECT_EQ(a.bubble(edited), nullptr);

    // Past five minutes on Ben's clock the edit is refused.
    ASSERT_TRUE(b.front());
    *b.aheadMS = 6 * 60 * 1000;
    ASSERT_TRUE(b.trigger(twice, "bubble-menu-edit"));
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-error"),
                              u("Сообщение уже нельзя изменить: прошло больше 5 минут")));
    EXPECT_FALSE(shows(*b.window, QStringLiteral("conversation-banner")));
    expectDrawn(*b.window, "edit-late");
    *b.aheadMS = 0;

    // Both react with 👍 on the edited reply: one chip counting 2.
    ASSERT_TRUE(b.trigger(twice, "bubble-react-1f44d"));
    ASSERT_TRUE(test::waitUntil([&] { return b.inBubble(twice, "bubble-chip-1f44d") != nullptr; }, longWait));

    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.bubbleShows(kept));
    ASSERT_TRUE(a.bubbleShows(twice));
    EXPECT_EQ(findUnder(a.bubble(twice), QStringLiteral("bubble-edited"))->property("visible").toBool(), true);
    ASSERT_TRUE(test::waitUntil([&] { return a.inBubble(twice, "bubble-chip-1f44d") != nullptr; }, longWait));
    ASSERT_TRUE(a.trigger(twice, "bubble-react-1f44d"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QObject* chip = a.inBubble(twice, "bubble-chip-1f44d");
            return chip != nullptr && chip->property("text").toString() == u("\U0001F44D 2") &&
                   chip->property("mine").toBool();
        },
        longWait));
    expectDrawn(*a.window, "delete-chip-two");

    // Ann's tap on the chip takes her 👍 back: one left, not hers.
    ASSERT_TRUE(QMetaObject::invokeMethod(a.inBubble(twice, "bubble-chip-1f44d"), "clicked"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QObject* chip = a.inBubble(twice, "bubble-chip-1f44d");
            return chip != nullptr && chip->property("text").toString() == u("\U0001F44D") &&
                   !chip->property("mine").toBool();
        },
        longWait));
    // She reacts with 👍, ❤️ and 😂; a fourth, 😮, pushes out her oldest
    // (👍: Ben's stays, no longer hers).
    for (const char* code : {"1f44d", "2764", "1f602", "1f62e"}) {
        ASSERT_TRUE(a.trigger(twice, (std::string("bubble-react-") + code).c_str())) << code;
        const std::string chip = std::string("bubble-chip-") + code;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                QObject* shown = a.inBubble(twice, chip.c_str());
                return shown != nullptr && shown->property("mine").toBool();
            },
            longWait))
            << code;
    }
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QObject* chip = a.inBubble(twice, "bubble-chip-1f44d");
            return chip != nullptr && chip->property("text").toString() == u("\U0001F44D") &&
                   !chip->property("mine").toBool();
        },
        longWait));
    expectDrawn(*a.window, "reactions-fourth");
    // Ben's device shows the same chips.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return b.inBubble(twice, "bubble-chip-2764") != nullptr && b.inBubble(twice, "bubble-chip-1f602") != nullptr &&
                   b.inBubble(twice, "bubble-chip-1f62e") != nullptr;
        },
        longWait));
    // She clears her reactions: only Ben's 👍 stays.
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.trigger(twice, "bubble-react-clear"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return a.inBubble(twice, "bubble-chip-2764") == nullptr && a.inBubble(twice, "bubble-chip-1f602") == nullptr &&
                   a.inBubble(twice, "bubble-chip-1f62e") == nullptr;
        },
        longWait));
    ASSERT_NE(a.inBubble(twice, "bubble-chip-1f44d"), nullptr);

    // Ben's device ends with the same list.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QObject* chip = b.inBubble(twice, "bubble-chip-1f44d");
            return chip != nullptr && chip->property("text").toString() == u("\U0001F44D") &&
                   chip->property("mine").toBool() && b.inBubble(twice, "bubble-chip-2764") == nullptr &&
                   b.inBubble(twice, "bubble-chip-1f602") == nullptr && b.inBubble(twice, "bubble-chip-1f62e") == nullptr;
        },
        longWait));

    // With the stand-in down Ann switches deletion off: it is owed, and Ben
    // hears of it once she is back.
    ASSERT_TRUE(a.front());
    *standUp = false;
    const std::shared_ptr<void> reopen(nullptr, [standUp](void*) { *standUp = true; });
    stand.kill();
    ASSERT_TRUE(test::waitUntil([&] { return !a.model->online(); }, longWait));
    test::drainEvents();
    click(*a.window, QStringLiteral("chat-more"));
    ASSERT_TRUE(a.showing(QStringLiteral("chat-delete-toggle")));
    click(*a.window, QStringLiteral("chat-delete-toggle"));
    ASSERT_TRUE(test::waitUntil([&] { return !a.view()->deletion()->busy(); }, longWait));
    EXPECT_EQ(a.view()->deletion()->note(), std::string(ClassicDeleteCopy::owed));
    ASSERT_TRUE(a.view()->deletion()->state().has_value());
    EXPECT_FALSE(a.view()->deletion()->state()->mine);
    EXPECT_TRUE(a.view()->deletion()->state()->owed);
    QTest::keyClick(a.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(a.textBecomes(QStringLiteral("conversation-deletion-note"),
                              u("Удаление выключено у вас; собеседник узнает об этом при следующей связи")));
    expectDrawn(*a.window, "delete-owed");

    stand.start();
    *standUp = true;
    a.model->reconnect();
    ASSERT_TRUE(test::waitUntil([&] { return a.model->online(); }, longWait));
    ASSERT_TRUE(test::waitUntil([&] { return a.view()->deletion()->state() && !a.view()->deletion()->state()->owed; },
                                longWait));
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(test::waitUntil([&] { return b.model->online(); }, longWait));
    ASSERT_TRUE(b.textBecomes(QStringLiteral("conversation-deletion-note"),
                              u("@ann_del отключил(а) удаление сообщений в этом чате")));
}

}  // namespace
}  // namespace qel::testing
