#pragma once

// Set-up the walks share beyond the stand itself: the user's text size
// turned to an accessibility size for the whole app, as the desktop turns
// it, and back; the pointer brought to rest on a tool where the window has
// laid it out; and a shared canvas Alice hosts with a contact over the
// stand's own room relay, then the contact's invitation closed before she
// joins, which leads her to check the contact's key.

#include "ClockScenes.h"
#include "HomeScenes.h"
#include "LegibleStand.h"
#include "PictureScenes.h"

#include "HandTextSize.h"
#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"

#include <QPointer>

#include <string>

namespace qel::testing {

// While it lives, the app's text size is the one it says (twice the
// default unless told), given to the view as the app gives it its own, so
// that its layouts switch as they do in the app; then the view's own size
// again.
class SaidTextSize {
public:
    explicit SaidTextSize(LegibleStand& f, double scale = 2.0) : view_(f.view()), before_(view_->textSize()) {
        view_->setTextSize(hand_.size());
        hand_.say(scale);
    }
    SaidTextSize(const SaidTextSize&) = delete;
    SaidTextSize& operator=(const SaidTextSize&) = delete;
    ~SaidTextSize() {
        if (view_) view_->setTextSize(before_);
        test::drainEvents();
    }

    void say(double scale) { hand_.say(scale); }

private:
    QPointer<ClassicClientView> view_;
    QPointer<ClassicTextSize> before_;
    test::HandTextSize hand_;
};

// The pointer resting on the tool `name` until its help `help` shows, the
// window's layouts settled first: a text size just changed moves the tool
// only as the window lays itself out, and a place read before that is
// where the tool was.
inline void pointerOnLaidOutTool(LegibleStand& f, const char* name, const char* help) {
    test::drainEvents();
    (void)f.window->grabWindow();
    ASSERT_NO_FATAL_FAILURE(pointerOnTool(f, name, help));
}

// `peer` (a contact whose mailbox reaches the room relay) writes to Alice,
// so that her app knows theirs takes a shared canvas.
inline void peerWrites(LegibleStand& f, Peer& peer, const char* login) {
    (void)onRuntime(*peer.runtime, peer.box->send("Порисуем?", "alice", std::nullopt, std::nullopt));
    const auto heard = [&] {
        for (const StoredMessage& record :
             onRuntime(*f.runtime, f.model->mailbox()->history(login, std::nullopt)).records) {
            if (record.direction == RecordDirection::incoming) return true;
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil(heard, longWait)) << login << "'s letter never reached Alice";
}

// A contact of Alice's writes to her while the home shows: once the list
// is read again, the row of their chat carries its count of unread letters.
inline void unreadOnTheHome(LegibleStand& f, const char* login) {
    Peer peer(f, login);
    ASSERT_NO_FATAL_FAILURE(peerWrites(f, peer, login));
    ASSERT_NO_FATAL_FAILURE(listReadAgain(f));
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* row = chatRow(f, login);
        auto* badge = row != nullptr ? qobject_cast<QQuickItem*>(findUnder(row, QStringLiteral("chats-row-badge"))) : nullptr;
        return badge != nullptr && badge->isVisible();
    }, longWait)) << login << "'s row shows no unread count";
}

// Alice hosting a shared canvas with `login`, who has written to her, over
// the stand's room relay: the room waits for them, and the screen has read
// the invitation the room made (until then it takes no question).
inline ClassicSharedCanvasView* hostedCanvas(LegibleStand& f, const char* login) {
    EXPECT_NO_FATAL_FAILURE(hostingCanvas(f, login));
    ClassicConversationView* conversation = f.view()->conversation();
    ClassicSharedCanvasView* canvas = conversation != nullptr ? conversation->sharedCanvas() : nullptr;
    if (canvas == nullptr) return nullptr;
    EXPECT_TRUE(test::waitUntil([&] { return !canvas->busy(); }, longWait)) << "the canvas stays busy";
    return canvas;
}

// The hosted canvas ended for both from its own close and its question,
// its screen gone, its conversation still open.
inline void hostedCanvasEnded(LegibleStand& f) {
    ASSERT_NO_FATAL_FAILURE(endHostedCanvas(f));
    f.view()->conversation()->sharedCanvasClosed();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("canvas-screen")); }, longWait));
}

// `peer` invites Alice to a canvas of theirs; she opens it from the chat's
// attachments while the invitation stands, and before she joins, `peer`
// closes the room. Joining then tells her the invitation is closed and
// offers to check the peer's key; checked, the peer's fingerprint shows as
// the stand's keys give it.
inline void peerKeyAfterAClosedInvitation(LegibleStand& f, Peer& peer, const char* login) {
    CanvasInvitation invitation(f, peer, login);
    ASSERT_TRUE(invitation.invited) << "no invitation came";
    ASSERT_NO_FATAL_FAILURE(canvasFromChat(f, login));
    ASSERT_EQ(textOf(*f.window, QStringLiteral("canvas-invite")).toStdString(), "Присоединиться");
    onRuntime(*f.runtime, peer.box->closeCanvas("alice", invitation.room->sid(), false));
    invitation.room.reset();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !onRuntime(*f.runtime, f.model->mailbox()->canvasInvitation(login)).has_value(); }, longWait))
        << "Alice's mailbox still holds the closed invitation";
    click(*f.window, QStringLiteral("canvas-invite"));
    ASSERT_TRUE(f.showing("canvas-check-key")) << textOf(*f.window, QStringLiteral("canvas-message")).toStdString();
    EXPECT_EQ(textOf(*f.window, QStringLiteral("canvas-message")).toStdString(), "Приглашение уже закрыто.");
    click(*f.window, QStringLiteral("canvas-check-key"));
    ASSERT_TRUE(f.showing("canvas-fingerprint"));
    EXPECT_EQ(textOf(*f.window, QStringLiteral("canvas-fingerprint")).toStdString(), peer.session.fingerprint);
}

// The shared canvas's screen closed and its chat left.
inline void canvasChatLeft(LegibleStand& f) {
    f.view()->conversation()->sharedCanvasClosed();
    test::drainEvents();
    f.view()->back();
    test::drainEvents();
}

}  // namespace qel::testing
