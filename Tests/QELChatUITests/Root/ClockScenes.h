#pragma once

// Scenes reached only as time passes or over the stand's own relay, set up
// over the walks' shared stand in the app's own window: the home's notice
// of a letter the app keeps unread, which the home learns of at its poll,
// a tool's help once the pointer has rested on it, and Alice hosting a
// shared canvas.

#include "LegibleStand.h"

#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"

#include <string>

namespace qel::testing {

// A letter of a kind the app does not read, pushed by the stand to Alice's
// open session: the mailbox keeps it unread, and at its next poll the home
// tells of it, with its ✕.
inline void letterKeptUnread(LegibleStand& f, std::int64_t seq) {
    const std::shared_ptr<ClassicMailbox> mailbox = f.model->mailbox();
    ASSERT_NE(mailbox, nullptr);
    // A notice closed before is gone from the mailbox too.
    ASSERT_TRUE(test::waitUntil([&] { return !onRuntime(*f.runtime, mailbox->retainedNotice()).has_value(); }, longWait));
    {
        asio::io_context io;
        const ClassicLink link = f.stand.probe(io);
        const std::string line =
            R"({"at":1700000000,"e":"letter","from":"","kind":"anon","seq":)" + std::to_string(seq) + "}";
        const ProbeAnswer pushed = ask(io, link, "test_letter",
                                       {{"login", CanonicalValue(std::string("alice"))},
                                        {"line", CanonicalValue(line)}});
        link.channel->close();
        io.restart();
        io.run_for(std::chrono::seconds(5));
        ASSERT_TRUE(pushed.reply) << pushed.refused;
        const StrictJSONValue* sent = pushed.reply->fields.find("sent");
        ASSERT_TRUE(sent != nullptr && sent->numberText() != nullptr && *sent->numberText() != "0")
            << "no connection of Alice's took the letter";
    }
    ASSERT_TRUE(test::waitUntil([&] { return onRuntime(*f.runtime, mailbox->retainedNotice()).has_value(); }, longWait))
        << "the mailbox kept no notice";
    // Until the clock moves on, the home has not looked.
    EXPECT_FALSE(shows(*f.window, QStringLiteral("chats-retained-notice")));
    ASSERT_TRUE(f.clockOn()) << "the home was not waiting to poll";
    ASSERT_TRUE(f.showing("chats-retained-notice-close"));
}

// The help popup the window's popup layer shows reading `text`, if any.
inline QObject* shownHelp(QQuickWindow& window, const QString& text) {
    for (QQuickItem* layer : window.contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        for (QQuickItem* item : layer->childItems()) {
            if (!item->isVisible() || item->opacity() < 0.99) continue;
            for (QObject* owner = item; owner != nullptr; owner = owner->parent()) {
                if (owner->inherits("QQuickToolTip") && owner->property("text").toString() == text) return owner;
            }
        }
    }
    return nullptr;
}

// The pointer moved onto the tool `name` as a mouse moves, and resting
// there until the tool's help `help` shows whole.
inline void pointerOnTool(LegibleStand& f, const char* name, const char* help) {
    QQuickItem* tool = itemNamed(*f.window, QString::fromUtf8(name));
    ASSERT_NE(tool, nullptr) << name;
    ASSERT_TRUE(tool->isVisible() && tool->isEnabled()) << name;
    const QPoint on = tool->mapToScene(QPointF(tool->width() / 2, tool->height() / 2)).toPoint();
    QTest::mouseMove(f.window.get(), on - QPoint(4, 0));
    QTest::mouseMove(f.window.get(), on);
    ASSERT_TRUE(test::waitUntil([&] { return tool->property("hovered").toBool(); }, modalWait))
        << name << " is not hovered";
    ASSERT_TRUE(test::waitUntil([&] { return shownHelp(*f.window, QString::fromUtf8(help)) != nullptr; }, modalWait))
        << "no help while the pointer rests on " << name;
}

// The pointer moved off to the window's empty foot, until the help goes.
inline void pointerAway(LegibleStand& f, const char* help) {
    QTest::mouseMove(f.window.get(), QPoint(f.window->width() / 2, f.window->height() - 4));
    ASSERT_TRUE(test::waitUntil([&] { return shownHelp(*f.window, QString::fromUtf8(help)) == nullptr; }, modalWait))
        << "the help stays";
}

// The shared canvas opened from the attachment chooser of Alice's
// conversation with `login`, its first button ready.
inline void canvasFromChat(LegibleStand& f, const char* login) {
    f.view()->openConversation(QString::fromUtf8(login));
    ASSERT_TRUE(f.enabledSoon("conversation-attach"));
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    f.view()->chooseAttachment(ChatAttachmentChoice::shared);
    ASSERT_TRUE(f.showing("canvas-screen"));
    ASSERT_TRUE(f.showing("canvas-invite"));
    ASSERT_TRUE(f.enabledSoon("canvas-invite"));
}

// Alice hosting a shared canvas with `login` (a confirmed contact) from
// their conversation: the canvas opened from the attachment chooser and
// "Пригласить" pressed, until the room is hers and waits for the contact.
// The room opens over the relay first ("Открываем защищённый холст…" in
// the status line) and waits only once the relay has taken it: the scene
// ends there, its close mark ready for a press.
inline void hostingCanvas(LegibleStand& f, const char* login) {
    ASSERT_NO_FATAL_FAILURE(canvasFromChat(f, login));
    click(*f.window, QStringLiteral("canvas-invite"));
    ASSERT_TRUE(f.showing("canvas-close")) << textOf(*f.window, QStringLiteral("canvas-message")).toStdString();
    ASSERT_TRUE(f.showing("canvas-paper"));
    const QString waiting = QString::fromUtf8(ClassicSharedCanvasView::waiting);
    ASSERT_TRUE(test::waitUntil([&] { return textOf(*f.window, QStringLiteral("canvas-status")) == waiting; }, longWait))
        << "the room does not wait for " << login << ": "
        << textOf(*f.window, QStringLiteral("canvas-status")).toStdString();
    ASSERT_TRUE(f.enabledSoon("canvas-close"));
}

// Back from the hosted canvas to the conversation, whose banner offers the
// way back to it.
inline void backFromHostedCanvas(LegibleStand& f) {
    click(*f.window, QStringLiteral("canvas-back"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("canvas-screen")); }, longWait));
    ASSERT_TRUE(test::waitUntil([&] {
        return shows(*f.window, QStringLiteral("canvas-banner-button")) &&
               textOf(*f.window, QStringLiteral("canvas-banner-button")).contains(QStringLiteral("Вернуться на общий холст"));
    }, longWait)) << "the banner does not offer the way back";
}

// The hosted canvas ended for both from its own close and its question.
inline void endHostedCanvas(LegibleStand& f) {
    click(*f.window, QStringLiteral("canvas-close"));
    ASSERT_TRUE(f.showing("canvas-leave-confirm"));
    click(*f.window, QStringLiteral("canvas-leave-confirm"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("canvas-close")); }, longWait));
}

}  // namespace qel::testing
