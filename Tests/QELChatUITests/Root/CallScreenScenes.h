#pragma once

// The call's screens that lie over its face (the viewer of the peer's
// shared screen, the full-screen video) and the incoming call, set up in
// the app's window over the stand, whose calls go to the recording box
// under the session mailbox's key (calllan::keyCalls).

#include "CallLanScenes.h"
#include "LegibleStand.h"
#include "ModalProbe.h"

#include "QELChatUI/Calls/ClassicCallFace.h"
#include "QELChatUI/Calls/ClassicCallFullVideo.h"
#include "QELChatUI/Calls/ClassicVoiceLook.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qel::testing::callscreen {

// Whether the recording box was asked for `call` (its first words, as
// "mute <id>").
inline bool asked(LegibleStand& f, const std::string& call) {
    return std::any_of(f.calls->calls.begin(), f.calls->calls.end(),
                       [&](const std::string& made) { return made.rfind(call, 0) == 0; });
}

// An active call with `peer` whose shared screen the user watches before
// its first picture: the viewer over the face waits for it.
inline ClassicVoiceSnapshot watchingScreen(LegibleStand& f, const char* peer) {
    ClassicVoiceSnapshot call = test::snapshot(ClassicVoicePhase::active, 1, peer);
    call.screen.offered = true;
    call.screen.watching = true;
    f.voice->push(call);
    EXPECT_TRUE(f.showing("call-screen-viewer"));
    EXPECT_TRUE(f.showing("call-screen-waiting"));
    return call;
}

// The shared screen no longer watched: the viewer is gone, the face shows.
inline void stopWatching(LegibleStand& f, ClassicVoiceSnapshot call) {
    call.screen.watching = false;
    f.voice->push(call);
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("call-screen-viewer")); }, longWait));
    ASSERT_TRUE(f.showing("call-open-chat"));
}

// An active video call with `peer`, the user's camera on and the peer's
// video watched, opened full screen with its controls shown: the bar holds
// the microphone, the camera, its switch and the end, and, once the peer's
// landscape picture came (`pictured`), the quarter turn; before it the
// view waits for it.
inline ClassicVoiceSnapshot fullVideo(LegibleStand& f, const char* peer, const std::shared_ptr<test::FakeCamera>& camera,
                                      bool pictured) {
    camera->own = test::picture(120, 160, 40);
    if (pictured) camera->their = test::picture(320, 180, 200);
    f.calls->camera = camera;
    ClassicVoiceSnapshot call = test::snapshot(ClassicVoicePhase::active, 1, peer);
    call.video.available = true;
    call.video.offered = true;
    call.video.sending = true;
    call.video.watching = true;
    call.video.peerWatching = true;
    f.voice->push(call);
    EXPECT_TRUE(f.showing("call-video-panel"));
    EXPECT_TRUE(test::waitUntil([&] {
        ClassicCallFace* face = f.view()->callFace();
        if (face == nullptr) return false;
        face->expandVideo();
        return face->showsFull();
    }, longWait)) << "the video did not open full screen";
    QQuickItem* layer = itemNamed(*f.window, QStringLiteral("call-full-layer"));
    EXPECT_NE(layer, nullptr);
    EXPECT_TRUE(layer != nullptr && test::waitUntil([&] { return layer->opacity() == 1; }, longWait));
    EXPECT_TRUE(f.showing("call-video-full"));
    for (const char* control : {"call-full-mute", "call-full-camera", "call-full-switch", "call-full-end"}) {
        EXPECT_TRUE(f.showing(control)) << control;
    }
    if (pictured) {
        EXPECT_TRUE(f.showing("call-full-turn"));
    } else {
        EXPECT_TRUE(f.showing("call-full-waiting"));
    }
    return call;
}

// The full-screen video closed and the call with it; the box keeps no
// camera for later calls.
inline void endFullVideo(LegibleStand& f) {
    if (ClassicCallFace* face = f.view()->callFace()) face->collapseVideo();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("call-video-full")); }, longWait));
    ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
    f.calls->camera.reset();
}

// An incoming call from `peer` numbered `n`: the slider with its caps.
inline ClassicVoiceSnapshot incoming(LegibleStand& f, const char* peer, std::uint8_t n) {
    const ClassicVoiceSnapshot call = test::snapshot(ClassicVoicePhase::incoming, n, peer);
    f.voice->push(call);
    EXPECT_TRUE(f.showing("call-slider-accept"));
    EXPECT_TRUE(f.showing("call-slider-decline"));
    return call;
}

// How a call ringing over a modal is answered.
enum class Answer { pointer, keyboard, reader };

// A call from Erin numbered `n` rings while the modal `modalNow` finds is
// open, and is answered the way `how` says; the call then ends. The face
// comes first: its «Принять» is drawn in its own green (no modal or dimmer
// over it), nothing of the modal is read meanwhile, and the answer reaches
// the call box by a press of the pointer on it, by Return (the keyboard is
// on it as the face comes), or by a screen reader's press on its element.
inline void answerOver(LegibleStand& f, const std::function<QQuickItem*()>& modalNow, const std::string& name,
                       Answer how, std::uint8_t n) {
    QQuickView& window = *f.window;
    f.calls->calls.clear();
    // The faces of earlier calls gone, so that only this call's is found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const ClassicVoiceSnapshot call = test::snapshot(ClassicVoicePhase::incoming, n, "erin");
    f.voice->push(call);
    ASSERT_TRUE(f.showing("call-slider-accept")) << name << ": the call's slider did not show";
    test::drainEvents();
    QQuickItem* accept = nullptr;
    // Drawn once the face has come in (it may fade and slide in).
    QRect cap;
    int green = 0;
    const bool drawn = test::waitUntil([&] {
        accept = itemNamed(window, QStringLiteral("call-slider-accept"));
        if (accept == nullptr) return false;
        cap = accept->mapRectToScene(QRectF(0, 0, accept->width(), accept->height())).toAlignedRect();
        const QImage grab = window.grabWindow();
        green = 0;
        for (int y = cap.top(); y <= cap.bottom(); ++y) {
            for (int x = cap.left(); x <= cap.right(); ++x) {
                green += grab.valid(x, y) && (grab.pixel(x, y) & 0xFFFFFFu) == ClassicVoiceLook::greenRGB;
            }
        }
        return green > cap.width() * cap.height() / 4;
    }, modalWait);
    ASSERT_NE(accept, nullptr) << name << ": no «Принять»";
    EXPECT_TRUE(drawn) << name << ": «Принять» is not drawn in its green (" << green << " of " << cap.width() * cap.height()
                       << " pixels; at its middle "
                       << QColor(window.grabWindow().pixel(cap.center())).name().toStdString() << ")";
    // Nothing of the modal is read under the face, and «Принять» is.
    const QPointer<QQuickItem> modal = modalNow();
    std::vector<std::string> read;
    QAccessibleInterface* answer = nullptr;
    for (QAccessibleInterface* element : test::shownElements(window)) {
        const auto* item = qobject_cast<const QQuickItem*>(element->object());
        if (item == accept) answer = element;
        if (item != nullptr && modal && under(item, modal)) {
            read.push_back(whereIs(item) + " \"" + test::spokenName(element).toStdString() + "\"");
        }
    }
    EXPECT_TRUE(read.empty()) << name << ": read under the call face: " << ::testing::PrintToString(read);
    const std::string asked = "answer " + test::callID(n).text();
    switch (how) {
    case Answer::pointer: {
        const QPointF centre = accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        break;
    }
    case Answer::keyboard: {
        // The keyboard is there as the face comes, with no Tab.
        EXPECT_EQ(window.activeFocusItem(), accept)
            << name << ": the keyboard is not on «Принять» but at " << whereIs(window.activeFocusItem());
        if (window.activeFocusItem() == accept) QTest::keyClick(&window, Qt::Key_Return);
        break;
    }
    case Answer::reader:
        EXPECT_NE(answer, nullptr) << name << ": a screen reader does not reach «Принять»";
        if (answer != nullptr && answer->actionInterface() != nullptr) {
            answer->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        break;
    }
    EXPECT_TRUE(test::waitUntil([&] { return callscreen::asked(f, asked); }, modalWait))
        << name << ": the call was not answered";
    ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
    test::drainEvents();
}

// A call rings over the open modal three times, answered by the pointer,
// by the keyboard and by a screen reader (answerOver). Each call over, the
// modal is back as it was and the keyboard inside it; one that is the
// chat's own (`dropped`: the chat closes its sheets and questions under
// the face) is gone, and `reopen` opens it again for what follows.
inline void callComesFirst(LegibleStand& f, const std::function<QQuickItem*()>& modalNow, const std::string& name,
                           bool dropped, const std::function<void()>& reopen) {
    QQuickView& window = *f.window;
    const auto open = [&] {
        QQuickItem* modal = modalNow();
        return modal != nullptr && modal->isVisible() && modal->opacity() > 0.99;
    };
    const std::pair<Answer, const char*> ways[] = {
        {Answer::pointer, "by the pointer"}, {Answer::keyboard, "by Return"}, {Answer::reader, "by a screen reader"}};
    std::uint8_t n = 0x70;
    for (const auto& [how, way] : ways) {
        SCOPED_TRACE(name + ", answered " + way);
        ASSERT_NO_FATAL_FAILURE(answerOver(f, modalNow, name, how, n++));
        if (dropped) {
            EXPECT_FALSE(open()) << name << " came back after the call";
            reopen();
            ASSERT_TRUE(test::waitUntil(open, longWait)) << name << " did not open again";
        } else {
            ASSERT_TRUE(test::waitUntil(open, modalWait)) << name << " did not come back after the call";
        }
        test::drainEvents();
        EXPECT_TRUE(under(window.activeFocusItem(), modalNow()))
            << name << ": after the call the keyboard is at " << whereIs(window.activeFocusItem());
    }
}

}  // namespace qel::testing::callscreen
