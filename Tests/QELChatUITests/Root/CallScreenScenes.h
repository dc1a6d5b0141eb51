#pragma once

// The call's screens that lie over its face (the viewer of the peer's
// shared screen, the full-screen video) and the incoming call, set up in
// the app's window over the stand, whose calls go to the recording box
// under the session mailbox's key (calllan::keyCalls).

#include "CallLanScenes.h"
#include "LegibleStand.h"

#include "QELChatUI/Calls/ClassicCallFace.h"
#include "QELChatUI/Calls/ClassicCallFullVideo.h"

#include <algorithm>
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

}  // namespace qel::testing::callscreen
