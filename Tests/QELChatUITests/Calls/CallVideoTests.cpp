// The call face's camera panel, its full-screen video and the shared-screen
// panel and viewer, without drawing: the lines and buttons of each video
// state, the permit and camera-permission flow, the pictures pulled from a
// fake camera only while they show, the full-screen state and its hide
// timer, the viewer's zoom and pan, and the shared-screen watch flow.

#include "QELChatUI/Calls/ClassicCallFace.h"
#include "QELChatUI/Calls/ClassicCallScreenView.h"
#include "QELChatUI/Calls/ClassicCallVideoPanel.h"

#include "CallFakes.h"
#include "FakeClientClock.h"
#include "QtWait.h"
#include "SyncRun.h"

#include <QCoreApplication>
#include <QPointer>

#include <asio/io_context.hpp>

#include <stdexcept>

#include <gtest/gtest.h>

namespace qel {
namespace {

using test::snapshot;

// The number picks the call identity: the default 1 matches the test::callID(1) text the tests
// expect, and activeCall(2) or activeCall(3) stands for a different call. Only the path and
// video.available are set here, so a test switches on sending, offered or watching itself.
ClassicVoiceSnapshot activeCall(std::uint8_t n = 1) {
    ClassicVoiceSnapshot call = snapshot(ClassicVoicePhase::active, n);
    call.path = "udp";
    call.video.available = true;
    return call;
}

// A panel over fakes: the model's live values, the mailbox, the camera and
// its permission, an active foreground.
struct PanelRig {
    // The rig shares its fakes with the panel, so a test can change the model, the mailbox or the
    // camera after the panel is built and the panel meets the new values.
    std::shared_ptr<test::FakeCallHost> host = std::make_shared<test::FakeCallHost>();
    std::shared_ptr<test::FakeCallMailbox> box = std::make_shared<test::FakeCallMailbox>();
    std::shared_ptr<test::FakeCamera> camera = std::make_shared<test::FakeCamera>();
    std::shared_ptr<test::FakeCameraAccess> access = std::make_shared<test::FakeCameraAccess>();
    std::shared_ptr<ClassicVideoForeground> foreground = ClassicVideoForeground::make();
    // The panel gets gestures and pictures as plain pointers. They are declared before the panel,
    // so they are destroyed after it.
    ClassicVideoPanelGestures gestures;
    ClassicCallPictures pictures;
    int expanded = 0;
    std::unique_ptr<ClassicCallVideoPanel> panel;

    explicit PanelRig(ClassicVoiceSnapshot call = activeCall()) {
        // The panel acts only while the model's key is its own mailbox. A null key makes its taps
        // do nothing, as the foreground test checks further down.
        host->key = box.get();
        host->call = call;
        box->camera = camera;
        // Permits are issued only while the foreground is active, so without this call every tap
        // in the tests would be ignored.
        foreground->becameActive();
        ClassicCallVideoPanel::Parts parts;
        parts.host = host;
        parts.box = box;
        parts.foreground = foreground;
        parts.gestures = &gestures;
        parts.pictures = &pictures;
        parts.camera = access;
        // The lambda keeps this and the parts above keep addresses of members, so a rig has to
        // stay where it was built and must not be moved.
        parts.expand = [this] { ++expanded; };
        panel = std::make_unique<ClassicCallVideoPanel>(std::move(parts), call, ClassicScenePhase::active);
        panel->appear();
        // Draining here lets the panel's first device request finish, so each test starts with the
        // device already there and "camera device …" as the last mailbox call.
        test::drainEvents();
    }
    // The host changes before the panel does, so the panel's snapshot and the model agree again by
    // the time events run. Tests of late answers set host->call alone, to make the two differ on
    // purpose.
    void update(ClassicVoiceSnapshot call) {
        host->call = call;
        panel->setCall(call);
        test::drainEvents();
    }
    // An empty log gives an empty string, because back() on an empty vector is undefined. A
    // comparison then simply fails.
    std::string last() const { return box->calls.empty() ? std::string() : box->calls.back(); }
};

QString u(const char* text) { return QString::fromUtf8(text); }

TEST(CallVideoPanel, LinesAndButtonsOfEachVideoState) {
    struct Case {
        const char* name;
        ClassicVideoSnapshot video;
        bool row;
        const char* camera;
        bool cameraEnabled;
        bool switchButton;
        bool watch;
        bool offer;
        const char* watchText;
        const char* sending;
        const char* tcp;
    };
    // The flags are positional: available, blocked by TCP, sending, offered, watching, peer
    // watching. The rows below depend on this order.
    auto video = [](bool available, bool tcp, bool sending, bool offered, bool watching, bool peerWatching) {
        ClassicVideoSnapshot v;
        v.available = available;
        v.blockedByTCP = tcp;
        v.sending = sending;
        v.offered = offered;
        v.watching = watching;
        v.peerWatching = peerWatching;
        return v;
    };
    // The first flag after each video() is the camera row, and the four after the camera text are
    // camera enabled, switch, watch and offer. Over TCP the peer does offer, yet watch and offer
    // are both false; the row stays up for the TCP line. While watching, the offer goes but the
    // watch button remains, now reading "Скрыть видео".
    const Case cases[] = {
        {"unavailable", video(false, false, false, false, false, false), false, "Включить камеру", false, false, false,
         false, "Смотреть видео", "", ""},
        {"over TCP", video(false, true, false, true, false, false), true, "Включить камеру", false, false, false, false,
         "Смотреть видео", "", "Видео недоступно: звонок идёт по TCP"},
        {"available", video(true, false, false, false, false, false), true, "Включить камеру", true, false, false,
         false, "Смотреть видео", "", ""},
        {"peer offers", video(true, false, false, true, false, false), true, "Включить камеру", true, false, true, true,
         "Смотреть видео", "", ""},
        {"watching", video(true, false, false, true, true, false), true, "Включить камеру", true, false, true, false,
         "Скрыть видео", "", ""},
        {"sending unwatched", video(true, false, true, false, false, false), true, "Выключить камеру", true, true,
         false, false, "Смотреть видео", "Ваша камера включена", ""},
        {"sending watched", video(true, false, true, false, false, true), true, "Выключить камеру", true, true, false,
         false, "Смотреть видео", "Собеседник смотрит ваше видео", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicVoiceSnapshot call = activeCall();
        call.video = c.video;
        // A new rig for each row means no denial, picture or pending task carries over from the
        // row before.
        PanelRig rig(call);
        const ClassicCallVideoPanel& p = *rig.panel;
        EXPECT_EQ(p.showsCameraRow(), c.row);
        EXPECT_EQ(p.cameraText(), u(c.camera));
        EXPECT_EQ(p.cameraEnabled(), c.cameraEnabled);
        EXPECT_EQ(p.showsSwitch(), c.switchButton);
        EXPECT_EQ(p.showsWatch(), c.watch);
        EXPECT_EQ(p.showsOffer(), c.offer);
        EXPECT_EQ(p.watchText(), u(c.watchText));
        EXPECT_EQ(p.sendingText(), u(c.sending));
        EXPECT_EQ(p.tcpText(), u(c.tcp));
    }
    // A message shows unless the TCP line takes its place.
    ClassicVoiceSnapshot call = activeCall();
    call.video.message = "Камера недоступна.";
    PanelRig rig(call);
    EXPECT_EQ(rig.panel->messageText(), u("Камера недоступна."));
    call.video.blockedByTCP = true;
    rig.update(call);
    EXPECT_EQ(rig.panel->messageText(), QString());
}

// The enable flow takes a permit, asks for camera access, then checks that the permit and the call
// still hold before it sends the command. Each block below breaks it at a different step and reads
// the outcome from the denial text and the last mailbox call.
TEST(CallVideoPanel, CameraGrantedRefusedAndStale) {
    {
        SCOPED_TRACE("granted");
        PanelRig rig;
        rig.panel->toggleCamera();
        test::drainEvents();
        EXPECT_EQ(rig.access->asked, 1);
        EXPECT_EQ(rig.last(), "camera " + test::callID(1).text() + " on permit");
        // An assertion rather than an expectation, since the next line dereferences the permit.
        ASSERT_TRUE(rig.box->permits.back());
        EXPECT_TRUE(rig.box->permits.back()->isCurrent());
        EXPECT_FALSE(rig.panel->pending());
        EXPECT_EQ(rig.panel->denial(), QString());
    }
    {
        SCOPED_TRACE("refused");
        PanelRig rig;
        rig.access->granted = false;
        rig.panel->toggleCamera();
        test::drainEvents();
        EXPECT_EQ(rig.panel->denial(),
                  u("Разрешите QEL доступ к камере в настройках устройства. Голосовой звонок продолжается."));
        // The last call is still the device request made when the panel appeared, which shows that
        // no camera command followed the refusal.
        EXPECT_EQ(rig.last(), "camera device " + test::callID(1).text());
        EXPECT_FALSE(rig.panel->pending());
    }
    {
        SCOPED_TRACE("stale permit");
        PanelRig rig;
        // Holding the answer keeps the request open, so the pending state can be seen and events
        // can be slipped in before the reply.
        rig.access->hold = true;
        rig.panel->toggleCamera();
        test::drainEvents();
        ASSERT_TRUE(rig.panel->pending());
        EXPECT_FALSE(rig.panel->cameraEnabled());
        // The app left the foreground and came back while the prompt showed.
        rig.foreground->revoke();
        // Becoming active again does not revive a permit that was revoked. The answer therefore
        // finds an active foreground but a dead permit, and the user is asked to tap once more.
        rig.foreground->becameActive();
        rig.access->answer(true);
        test::drainEvents();
        EXPECT_EQ(rig.panel->denial(), u("Доступ к камере разрешён. Нажмите «Включить камеру»."));
        EXPECT_EQ(rig.last(), "camera device " + test::callID(1).text());
        EXPECT_FALSE(rig.panel->pending());
    }
    {
        SCOPED_TRACE("the call went meanwhile");
        PanelRig rig;
        rig.access->hold = true;
        rig.panel->toggleCamera();
        test::drainEvents();
        // Only the model moves to call 2 and the panel is not told, so the check after the prompt
        // has to read the host's live call and not the panel's own snapshot.
        rig.host->call = activeCall(2);
        rig.access->answer(true);
        test::drainEvents();
        EXPECT_EQ(rig.panel->denial(), u("Доступ к камере разрешён. Нажмите «Включить камеру»."));
        EXPECT_EQ(rig.last(), "camera device " + test::callID(1).text());
    }
}

// The camera access the call screen asks follows the camera settings the
// calls open cameras with: the synthetic pattern needs no device, a missing
// device leaves the pattern to stand in, and a setting the calls refuse
// lets no camera be turned on.
TEST(CallVideoPanel, TheSystemCameraAccessFollowsTheCallsCameraSettings) {
    struct Case {
        const char* name;
        // The settings come from a callable, so reading them can throw, as the last row does.
        ClassicSystemCameraAccess::Settings settings;
        bool granted;
    };
    // The first row names a path that exists on Linux but is no camera and still expects access,
    // because synthetic is set. The last row throws while the settings are read, and request() has
    // to turn that into false and not let the exception out.
    const Case cases[] = {
        {"the synthetic pattern", [] { return ClassicCameraSettings{.synthetic = true, .frontDevice = "/proc/self/mem"}; },
         true},
        {"no device", [] { return ClassicCameraSettings{.frontDevice = "/nonexistent/video0"}; }, true},
        {"a refused setting", []() -> ClassicCameraSettings { throw std::invalid_argument("QEL_CAMERA"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request runs on this context, and runAll drives it to its end and hands back the
        // result.
        asio::io_context io;
        ClassicSystemCameraAccess access(c.settings);
        EXPECT_EQ(testing::runAll(io, access.request()), c.granted);
    }
}

TEST(CallVideoPanel, OneEnableTaskAndTheBackgroundCancelsIt) {
    PanelRig rig;
    rig.access->hold = true;
    rig.panel->toggleCamera();
    // The second tap comes while the first request is still open and is ignored, so access is
    // asked for once.
    rig.panel->toggleCamera();
    test::drainEvents();
    EXPECT_EQ(rig.access->asked, 1);

    // Into the background during the prompt: granting afterwards starts
    // nothing and leaves no text.
    rig.panel->setScenePhase(ClassicScenePhase::background);
    // The pending state ends with the scene change itself, before any answer arrives.
    EXPECT_FALSE(rig.panel->pending());
    // The scene is active again before the answer comes, so the empty text below is the effect of
    // the earlier cancel and not of an inactive scene. A cancelled task says nothing, unlike a
    // stale permit, which leaves a hint.
    rig.panel->setScenePhase(ClassicScenePhase::active);
    rig.access->answer(true);
    test::drainEvents();
    EXPECT_EQ(rig.panel->denial(), QString());
    EXPECT_EQ(rig.last(), "camera device " + test::callID(1).text());

    // Video that stops being available cancels a pending enable too.
    rig.panel->toggleCamera();
    test::drainEvents();
    // The access fake is still holding, so this second request waits as well and there is
    // something to cancel.
    ASSERT_TRUE(rig.panel->pending());
    // The call keeps its identity and only video.available changes, so the cancel follows from the
    // availability and not from a new call.
    ClassicVoiceSnapshot gone = activeCall();
    gone.video.available = false;
    rig.update(gone);
    EXPECT_FALSE(rig.panel->pending());
}

TEST(CallVideoPanel, TurningOffAsksNothingAndNeedsTheForeground) {
    ClassicVoiceSnapshot call = activeCall();
    // With sending already set, the same toggle means off.
    call.video.sending = true;
    PanelRig rig(call);
    rig.panel->toggleCamera();
    test::drainEvents();
    EXPECT_EQ(rig.access->asked, 0);
    EXPECT_EQ(rig.last(), "camera " + test::callID(1).text() + " off");
    // The mailbox records an empty permit for turning off: stopping the camera carries none, and
    // no access prompt is shown.
    EXPECT_FALSE(rig.box->permits.back());
    EXPECT_FALSE(rig.panel->pending());

    // Without the foreground no permit is issued and the tap does nothing.
    const std::size_t before = rig.box->calls.size();
    rig.foreground->revoke();
    rig.panel->toggleCamera();
    rig.panel->toggleWatch();
    test::drainEvents();
    EXPECT_EQ(rig.box->calls.size(), before);

    // Nor while the model is busy, or for another mailbox.
    rig.foreground->becameActive();
    rig.host->isBusy = true;
    rig.panel->toggleCamera();
    // Busy is cleared before the key is taken away, and the foreground is active again, so each
    // guard is tried with the others open.
    rig.host->isBusy = false;
    rig.host->key = nullptr;
    rig.panel->toggleCamera();
    test::drainEvents();
    EXPECT_EQ(rig.box->calls.size(), before);
}

// Both directions of watching carry a permit, unlike the camera, where only turning on does.
TEST(CallVideoPanel, WatchStartsAndStopsUnderAPermit) {
    ClassicVoiceSnapshot call = activeCall();
    call.video.offered = true;
    PanelRig rig(call);
    rig.panel->toggleWatch();
    test::drainEvents();
    EXPECT_EQ(rig.last(), "watch " + test::callID(1).text() + " on permit");
    // The test plays the model's part here. The panel picks on or off from the snapshot's watching
    // flag, so the update has to come before the second tap.
    call.video.watching = true;
    rig.update(call);
    rig.panel->toggleWatch();
    test::drainEvents();
    EXPECT_EQ(rig.last(), "watch " + test::callID(1).text() + " off permit");
}

TEST(CallVideoPanel, PicturesArePulledOnlyWhileShown) {
    ClassicVoiceSnapshot call = activeCall();
    PanelRig rig(call);
    // Nothing runs yet: no picture to show.
    EXPECT_TRUE(rig.panel->device());
    // A device alone is not enough. Until the call is sending or watching, no renderer is attached
    // and the timer stays off.
    EXPECT_FALSE(rig.panel->showsPictures());
    EXPECT_FALSE(rig.panel->ticking());
    EXPECT_EQ(rig.camera->attached, 0);
    // The device learns the current turn as soon as the panel gets it, before any picture is
    // wanted.
    EXPECT_EQ(rig.camera->turns, std::vector{ClassicCameraTurn::portrait});

    call.video.sending = true;
    rig.update(call);
    ASSERT_TRUE(rig.panel->showsPictures());
    EXPECT_TRUE(rig.panel->ticking());
    EXPECT_EQ(rig.camera->renderers.size(), 1u);
    // Attaching brings no picture by itself. Until a tick finds one, the panel shows a waiting
    // line that depends on what is being waited for.
    EXPECT_FALSE(rig.panel->hasMain());
    EXPECT_EQ(rig.panel->waitingText(), u("Открываем камеру…"));

    // The third argument comes back as the red of pixel (0, 0), and the last one marks the picture
    // as mirrored. The own and the peer's pictures have different sizes, so the checks can tell
    // which one is the main picture.
    rig.camera->own = test::picture(64, 48, 7, true);
    rig.camera->their = test::picture(32, 24, 9);
    // The test ticks by hand, so the pull happens at a known point and no real time has to pass.
    rig.panel->tick();
    ASSERT_TRUE(rig.pictures.hasOwn());
    EXPECT_FALSE(rig.pictures.hasTheir());  // not watched
    EXPECT_TRUE(rig.panel->hasMain());
    EXPECT_TRUE(rig.panel->mainMirrored());
    EXPECT_EQ(rig.panel->mainImage().size(), QSize(64, 48));
    EXPECT_EQ(qRed(rig.panel->mainImage().pixel(0, 0)), 7);
    EXPECT_FALSE(rig.panel->showsInset());

    // Watching too: the peer's picture is the main one, the own the inset.
    call.video.watching = true;
    rig.update(call);
    rig.panel->tick();
    EXPECT_EQ(rig.panel->mainImage().size(), QSize(32, 24));
    EXPECT_TRUE(rig.panel->showsInset());
    EXPECT_EQ(rig.panel->waitingText(), u("Ждём видео собеседника…"));
    // The actions reflect both directions of the video. They exist while the panel is on screen
    // and become empty once it has disappeared.
    std::optional<ClassicCallVideoActions> actions = rig.panel->actions();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->local);
    EXPECT_TRUE(actions->remote);
    EXPECT_TRUE(actions->cameraReady);

    // With the full screen open the panel shows black, but keeps pulling.
    rig.panel->setExpanded(true);
    rig.camera->their = test::picture(40, 30, 11);
    rig.panel->tick();
    EXPECT_FALSE(rig.panel->hasMain());
    EXPECT_FALSE(rig.panel->showsInset());
    // The panel and the full-screen video share one set of pictures, and the panel's tick fills
    // it. If the panel stopped pulling while expanded, the full screen would freeze on its last
    // picture; the new 40 × 30 size shows that it goes on.
    EXPECT_EQ(rig.pictures.theirImage().size(), QSize(40, 30));
    rig.panel->setExpanded(false);

    // Stopping the own camera drops the own picture at once.
    call.video.sending = false;
    rig.update(call);
    // No tick runs between the update and this check, so the snapshot change alone clears the own
    // picture. The peer's picture stays, as it is still being watched.
    EXPECT_FALSE(rig.pictures.hasOwn());
    EXPECT_TRUE(rig.pictures.hasTheir());

    // Leaving the screen detaches and forgets both.
    rig.panel->disappear();
    EXPECT_FALSE(rig.panel->ticking());
    EXPECT_TRUE(rig.camera->renderers.empty());
    EXPECT_FALSE(rig.pictures.renderer);
    EXPECT_FALSE(rig.pictures.hasOwn());
    EXPECT_FALSE(rig.pictures.hasTheir());
    EXPECT_FALSE(rig.panel->actions());
}

// This test builds the panel by hand, because PanelRig drains events in its constructor and the
// device would already have arrived.
TEST(CallVideoPanel, ALateDeviceOfAnotherCallIsDropped) {
    ClassicVoiceSnapshot call = activeCall();
    call.video.sending = true;
    auto host = std::make_shared<test::FakeCallHost>();
    auto box = std::make_shared<test::FakeCallMailbox>();
    box->camera = std::make_shared<test::FakeCamera>();
    // The hold has to be in place before appear(), which starts the device request.
    box->hold = true;
    host->key = box.get();
    host->call = call;
    ClassicVideoPanelGestures gestures;
    ClassicCallPictures pictures;
    ClassicCallVideoPanel::Parts parts;
    parts.host = host;
    parts.box = box;
    parts.gestures = &gestures;
    parts.pictures = &pictures;
    ClassicCallVideoPanel panel(std::move(parts), call, ClassicScenePhase::active);
    panel.appear();
    test::drainEvents();
    // The panel still shows call 1 while the model has moved to call 2. When the held device is
    // released, it belongs to a call that is no longer current and is never attached.
    host->call = activeCall(2);
    box->hold = false;
    box->release();
    test::drainEvents();
    EXPECT_FALSE(panel.device());
    EXPECT_FALSE(panel.showsPictures());
    EXPECT_EQ(box->camera->attached, 0);
}

TEST(CallVideoPanel, TheSwitchAndTheTurnReachTheDevice) {
    ClassicVoiceSnapshot call = activeCall();
    call.video.sending = true;
    PanelRig rig(call);
    rig.panel->switchCamera();
    rig.panel->setTurn(ClassicCameraTurn::landscapeLeft);
    // Repeating the same turn sends nothing: two calls here add one entry to the device's list,
    // after the portrait one from the start.
    rig.panel->setTurn(ClassicCameraTurn::landscapeLeft);
    EXPECT_EQ(rig.camera->switches, 1);
    EXPECT_EQ(rig.camera->turns, (std::vector{ClassicCameraTurn::portrait, ClassicCameraTurn::landscapeLeft}));
    // Not while the scene is inactive.
    rig.panel->setScenePhase(ClassicScenePhase::inactive);
    rig.panel->switchCamera();
    EXPECT_EQ(rig.camera->switches, 1);
    // An inactive scene disables the camera button too, even though video is still available and
    // the camera is sending.
    EXPECT_FALSE(rig.panel->cameraEnabled());
}

// The face with its video: the full-screen state, the hide timer and the
// panels it builds.
struct FaceRig {
    std::shared_ptr<test::FakeCallHost> host = std::make_shared<test::FakeCallHost>();
    std::shared_ptr<test::FakeCallMailbox> box = std::make_shared<test::FakeCallMailbox>();
    std::shared_ptr<test::FakeCamera> camera = std::make_shared<test::FakeCamera>();
    std::shared_ptr<test::FakeScreen> screen = std::make_shared<test::FakeScreen>();
    // Time is faked, so the hide timer ends only when a test ticks the clock.
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<ClassicVideoForeground> foreground = ClassicVideoForeground::make();
    // The face reads this flag through a callback, so a test can change it after the face is
    // built.
    bool screenReader = false;
    // Declared last and so destroyed first, while the flag its callback reads is still alive.
    std::unique_ptr<ClassicCallFace> face;

    explicit FaceRig(ClassicVoiceSnapshot call) {
        host->key = box.get();
        host->call = call;
        box->camera = camera;
        box->screen = screen;
        foreground->becameActive();
        ClassicCallFace::Parts parts;
        parts.host = host;
        parts.box = box;
        parts.microphone = std::make_shared<test::FakeMicrophone>();
        parts.clock = clock;
        parts.foreground = foreground;
        parts.camera = std::make_shared<test::FakeCameraAccess>();
        parts.screenReader = [this] { return screenReader; };
        face = std::make_unique<ClassicCallFace>(std::move(parts), ClassicCallFace::Host{}, call, std::nullopt,
                                                 ClassicScenePhase::active);
        // Showing the face is what puts its panels in place for the call; hidden() takes them away
        // again.
        face->shown();
        test::drainEvents();
    }
    void update(ClassicVoiceSnapshot call) {
        host->call = call;
        face->setCall(call);
        test::drainEvents();
    }
    // This is the full-screen view, while face->full() is the state behind it, with isOpen,
    // controls, turned and touches. The tests use both, and the names are easy to mix up.
    ClassicCallFullVideo& full() { return *face->fullVideo(); }
};

TEST(CallFullVideo, OpensOnlyWhenAllowedAndClosesWhenNot) {
    ClassicVoiceSnapshot call = activeCall();
    FaceRig rig(call);
    ASSERT_TRUE(rig.face->videoPanel());
    // Nothing is being sent or watched yet, so there is no video to show and the request to expand
    // is refused.
    rig.face->expandVideo();
    EXPECT_FALSE(rig.face->full().isOpen);

    call.video.watching = true;
    rig.update(call);
    // This time the request goes through the panel's own expand, which ends in the face and opens
    // the same state.
    rig.face->videoPanel()->expand();
    EXPECT_TRUE(rig.face->full().isOpen);
    EXPECT_TRUE(rig.face->full().controls);
    // Opening counts as the first touch, which is what starts the hide timer.
    EXPECT_EQ(rig.face->full().touches, 1);
    EXPECT_TRUE(rig.face->showsFull());
    EXPECT_TRUE(rig.full().shown());
    EXPECT_TRUE(rig.face->videoPanel()->expanded());
    // Opened by the user: eased in.
    EXPECT_EQ(rig.face->fullFade(), 180);

    // Watching stops: closed at once.
    call.video.watching = false;
    rig.update(call);
    EXPECT_FALSE(rig.face->full().isOpen);
    EXPECT_FALSE(rig.face->showsFull());
    EXPECT_FALSE(rig.full().shown());
    // A close forced by the call has no fade, so the old picture does not linger on screen.
    EXPECT_EQ(rig.face->fullFade(), 0);

    // Reduced motion: every change at once.
    call.video.watching = true;
    rig.update(call);
    rig.face->setReduced(true);
    rig.face->expandVideo();
    EXPECT_TRUE(rig.face->full().isOpen);
    EXPECT_EQ(rig.face->fullFade(), 0);
    rig.face->collapseVideo();
    EXPECT_EQ(rig.face->fullFade(), 0);
    rig.face->setReduced(false);
    // The fade depends on both the last change and the reduced setting. The last change was the
    // user's own close, so 180 returns as soon as reduced motion is off.
    EXPECT_EQ(rig.face->fullFade(), 180);

    // The scene going inactive closes it too.
    call.video.watching = true;
    rig.update(call);
    rig.face->expandVideo();
    ASSERT_TRUE(rig.face->showsFull());
    rig.face->setScenePhase(ClassicScenePhase::inactive);
    EXPECT_FALSE(rig.face->full().isOpen);
}

TEST(CallFullVideo, ControlsHideThreeSecondsAfterTheLastTouch) {
    ClassicVoiceSnapshot call = activeCall();
    call.video.watching = true;
    FaceRig rig(call);
    rig.face->expandVideo();
    // The timer asks the clock for its sleep only when events run, so requested is read after a
    // drain.
    test::drainEvents();
    ASSERT_TRUE(rig.full().hiding());
    // Three seconds, given to the clock in nanoseconds.
    EXPECT_EQ(rig.clock->requested.back(), 3'000'000'000u);

    // A tap hides the controls (no timer then); the next brings them back
    // and restarts the count, and 3 s after it they hide by themselves.
    rig.full().tap();
    test::drainEvents();
    EXPECT_FALSE(rig.face->full().controls);
    EXPECT_FALSE(rig.full().hiding());
    rig.full().tap();
    test::drainEvents();
    EXPECT_TRUE(rig.face->full().controls);
    ASSERT_TRUE(rig.full().hiding());
    // One tick ends the sleep the second tap began. It takes away the controls only; the video
    // stays open.
    rig.clock->tick();
    test::drainEvents();
    EXPECT_FALSE(rig.face->full().controls);
    EXPECT_TRUE(rig.face->full().isOpen);

    // A round control shows the controls and restarts the timer.
    rig.full().mute();
    test::drainEvents();
    EXPECT_TRUE(rig.face->full().controls);
    EXPECT_EQ(rig.box->calls.back(), "mute " + test::callID(1).text() + " on");

    // Under a screen reader they stay.
    rig.screenReader = true;
    // The flag was set after this timer had started, so the face has to ask about the screen
    // reader when the timer fires and not when it begins.
    rig.clock->tick();
    test::drainEvents();
    EXPECT_TRUE(rig.face->full().controls);
}

TEST(CallFullVideo, PicturesTurnAndControls) {
    ClassicVoiceSnapshot call = activeCall();
    call.video.watching = true;
    FaceRig rig(call);
    rig.face->expandVideo();
    test::drainEvents();
    // The reference is used across several closes and reopenings below, so the view has to outlive
    // each of them; only its shown state changes.
    ClassicCallFullVideo& full = rig.full();
    EXPECT_FALSE(full.hasMain());
    EXPECT_EQ(full.waitingText(), u("Ждём видео собеседника…"));
    EXPECT_FALSE(full.showsSwitch());
    EXPECT_EQ(full.cameraLabel(), u("Включить камеру"));
    EXPECT_EQ(full.muteLabel(), u("Выключить микрофон"));
    EXPECT_TRUE(full.muteEnabled());

    // A landscape peer picture on a portrait screen may be turned.
    rig.camera->their = test::picture(160, 90);
    // The full screen pulls nothing itself. The panel's tick puts the new picture into the shared
    // set that the full screen reads.
    rig.face->videoPanel()->tick();
    ASSERT_TRUE(full.hasMain());
    EXPECT_TRUE(full.showsTurn());
    full.turn();
    EXPECT_TRUE(rig.face->full().turned);
    EXPECT_TRUE(full.mainTurned());
    full.setWide(true);
    EXPECT_FALSE(full.showsTurn());
    // The turn the user chose does not apply on a wide screen, where a landscape picture already
    // fits. Whether the picture is drawn turned thus depends on the screen as well as on the
    // stored flag.
    EXPECT_FALSE(full.mainTurned());
    full.setWide(false);
    // A portrait picture never turns.
    rig.camera->their = test::picture(90, 160);
    rig.face->videoPanel()->tick();
    EXPECT_FALSE(full.showsTurn());

    // Closing resets the turn.
    full.doubleTap();
    EXPECT_FALSE(rig.face->full().isOpen);
    EXPECT_FALSE(rig.face->full().turned);

    // Swipes: sideways or short ones keep it open, a swipe down closes it.
    rig.face->expandVideo();
    // These three fail for different reasons: 79 down is just short of the 80 that closes below,
    // 60 across with 85 down is too slanted, and the last one goes up.
    full.dragEnded(10, 79);
    full.dragEnded(60, 85);
    full.dragEnded(0, -200);
    EXPECT_TRUE(rig.face->full().isOpen);
    // This is 80 down with 50 across, so a drag may slant somewhat and still close.
    full.dragEnded(50, 80);
    EXPECT_FALSE(rig.face->full().isOpen);

    // The own camera sending too: the switch, the inset, "Выключить камеру".
    call.video.sending = true;
    rig.update(call);
    // The call is still watching, so the peer's picture stays the main one and this one becomes
    // the inset.
    rig.camera->own = test::picture(48, 64);
    rig.face->expandVideo();
    rig.face->videoPanel()->tick();
    EXPECT_TRUE(full.showsSwitch());
    EXPECT_TRUE(full.showsInset());
    EXPECT_EQ(full.cameraLabel(), u("Выключить камеру"));
    full.switchCamera();
    EXPECT_EQ(rig.camera->switches, 1);
    full.camera();
    test::drainEvents();
    EXPECT_EQ(rig.box->calls.back(), "camera " + test::callID(1).text() + " off");
    full.end();
    test::drainEvents();
    EXPECT_EQ(rig.box->calls.back(), "end " + test::callID(1).text());
}

TEST(CallScreenZoom, PinchPanAndReset) {
    ClassicCallScreenZoom zoom;
    // A live pinch of 6 on a zoom of 1 is held at 4, the largest scale.
    zoom.pinchChanged(6);
    EXPECT_DOUBLE_EQ(zoom.scale(), 4);
    // Ending the pinch folds the held value into zoom and sets pinch back to 1, so the next pinch
    // multiplies from the committed 4.
    zoom.pinchEnded(6, 400, 800);
    EXPECT_DOUBLE_EQ(zoom.zoom, 4);
    EXPECT_DOUBLE_EQ(zoom.pinch, 1);

    // 2× on 400 × 800: ±200 across, ±400 down.
    zoom.reset();
    zoom.pinchEnded(2, 400, 800);
    // The reach is size × (scale − 1) / 2, half of what hangs over the edge: 400 × 1 / 2 = 200 and
    // 800 × 1 / 2 = 400. The limit already holds during the drag, so the picture never leaves its
    // edge.
    zoom.panChanged(1000, -1000);
    EXPECT_DOUBLE_EQ(zoom.shiftX(400), 200);
    EXPECT_DOUBLE_EQ(zoom.shiftY(800), -400);
    // What is committed is the limited shift and not the raw 1000. Otherwise the next drag would
    // have to undo 800 unseen points before the picture moved.
    zoom.panEnded(1000, -1000, 400, 800);
    EXPECT_DOUBLE_EQ(zoom.offsetX, 200);
    EXPECT_DOUBLE_EQ(zoom.offsetY, -400);
    EXPECT_DOUBLE_EQ(zoom.dragX, 0);

    // Pinching back below 1× commits 1× and recentres.
    zoom.pinchEnded(0.25, 400, 800);
    // 2 × 0.25 is 0.5, which is raised to 1. At 1× the reach is 0, so the old offset of 200, −400
    // has to go as well.
    EXPECT_DOUBLE_EQ(zoom.zoom, 1);
    EXPECT_DOUBLE_EQ(zoom.offsetX, 0);
    EXPECT_DOUBLE_EQ(zoom.offsetY, 0);

    // At 1× a drag moves nothing.
    zoom.panChanged(50, 50);
    EXPECT_DOUBLE_EQ(zoom.dragX, 0);
    zoom.panEnded(50, 50, 400, 800);
    EXPECT_DOUBLE_EQ(zoom.offsetX, 0);

    // A pinch that is not finite counts as 1×; a double tap resets all.
    zoom.pinchChanged(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(zoom.scale(), 1);
    // This leaves a zoom of 3 and an offset of 30, 30, well within the reach, so the reset has
    // something to clear and the comparison with a new value means something.
    zoom.pinchEnded(3, 400, 800);
    zoom.panEnded(30, 30, 400, 800);
    zoom.reset();
    EXPECT_EQ(zoom, ClassicCallScreenZoom{});
}

TEST(CallScreenPanel, WatchNeedsUDPTheForegroundAndAPermit) {
    ClassicVoiceSnapshot call = activeCall();
    call.screen.offered = true;
    call.screen.audio = true;
    // The screen share depends on the call's path itself, while the camera row reads the flags in
    // the video part of the snapshot.
    call.path = "tcp";
    FaceRig rig(call);
    ClassicCallScreenPanel* panel = rig.face->screenPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->tcpText(), u("Показ экрана недоступен: звонок идёт по TCP"));
    EXPECT_EQ(panel->audioText(), u("Звук компьютера собеседника пока не воспроизводится на устройстве"));
    EXPECT_FALSE(panel->watchEnabled());
    const std::size_t before = rig.box->calls.size();
    // The tap is sent although the button is disabled, so the handler has to refuse by itself and
    // not rely on the button.
    panel->toggle();
    test::drainEvents();
    EXPECT_EQ(rig.box->calls.size(), before);

    call.path = "udp";
    rig.update(call);
    EXPECT_EQ(panel->tcpText(), QString());
    EXPECT_TRUE(panel->watchEnabled());
    EXPECT_EQ(panel->watchText(), u("Смотреть"));
    // Without the foreground nothing is issued and the full screen stays.
    call.video.watching = true;
    rig.update(call);
    rig.face->expandVideo();
    ASSERT_TRUE(rig.face->full().isOpen);
    rig.foreground->revoke();
    panel->toggle();
    test::drainEvents();
    EXPECT_TRUE(rig.face->full().isOpen);
    EXPECT_EQ(rig.box->calls.size(), before);

    rig.foreground->becameActive();
    panel->toggle();
    test::drainEvents();
    // Starting to watch the shared screen closes the full-screen video. This happens only once a
    // permit is granted; the refused tap above left the video open.
    EXPECT_FALSE(rig.face->full().isOpen);
    EXPECT_EQ(rig.box->calls.back(), "screen " + test::callID(1).text() + " on permit");
    EXPECT_TRUE(rig.box->permits.back()->isCurrent());

    call.screen.watching = true;
    call.screen.message = "Не удалось открыть показ экрана.";
    rig.update(call);
    // The face updates the same panel and does not build a new one. A rebuild would cancel pending
    // permits, since they end with their panel.
    ASSERT_EQ(rig.face->screenPanel(), panel);
    EXPECT_EQ(panel->watchText(), u("Скрыть"));
    EXPECT_EQ(panel->messageText(), u("Не удалось открыть показ экрана."));
    panel->toggle();
    test::drainEvents();
    EXPECT_EQ(rig.box->calls.back(), "screen " + test::callID(1).text() + " off");
}

// The panel going away cancels the permit its «Смотреть» left pending.
TEST(CallScreenPanel, GoingAwayCancelsItsPendingPermits) {
    ClassicVoiceSnapshot call = activeCall();
    call.screen.offered = true;
    call.path = "udp";
    FaceRig rig(call);
    // A QPointer becomes null when its object is destroyed, so the test can tell a panel that is
    // really gone from one only removed from the face.
    QPointer<ClassicCallScreenPanel> panel = rig.face->screenPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->watchEnabled());
    panel->toggle();
    test::drainEvents();
    ASSERT_FALSE(rig.box->permits.empty());
    // The test keeps its own hold on the permit, so it can still be asked after the panel is gone.
    const auto permit = rig.box->permits.back();
    ASSERT_TRUE(permit->isCurrent());

    call.screen.offered = false;
    rig.update(call);
    EXPECT_EQ(rig.face->screenPanel(), nullptr);
    // Qt may leave deferred deletes queued when events are processed outside a running event loop,
    // so they are sent explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    test::drainEvents();
    // The permit is judged only after the panel is known to be destroyed, because it is the
    // panel's end that cancels it.
    ASSERT_TRUE(panel.isNull());
    EXPECT_FALSE(permit->isCurrent()) << "the pending permit outlived its panel";
}

TEST(CallScreenViewer, PullsWhileShownAndStopsWatchingWhenGone) {
    ClassicVoiceSnapshot call = activeCall();
    call.screen.offered = true;
    call.screen.watching = true;
    call.screen.audio = true;
    // The message and the audio flag are both set, so the notes below also fix the order: the
    // message comes first.
    call.screen.message = "Слишком большой кадр";
    FaceRig rig(call);
    ClassicCallScreenViewer* viewer = rig.face->screenViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(rig.face->screenShown());
    EXPECT_TRUE(viewer->ticking());
    ASSERT_TRUE(viewer->viewer());
    EXPECT_EQ(rig.screen->renderers.size(), 1u);
    EXPECT_EQ(viewer->notes(), (QStringList{u("Слишком большой кадр"),
                                            u("Звук компьютера собеседника пока не воспроизводится на устройстве")}));

    viewer->tick();
    // A tick with no decoded picture yet changes nothing, and the viewer keeps waiting.
    EXPECT_FALSE(viewer->hasPicture());
    rig.screen->latest = test::picture(320, 200, 5);
    viewer->tick();
    ASSERT_TRUE(viewer->hasPicture());
    EXPECT_EQ(viewer->image().size(), QSize(320, 200));

    // The area has to be known before the zoom and pan, as their limits come from it. At 2× on 400
    // × 800 the drag of −999, 999 is held at −200, 400.
    viewer->setArea(400, 800);
    viewer->pinchEnded(2);
    viewer->panEnded(-999, 999);
    EXPECT_DOUBLE_EQ(viewer->shiftX(), -200);
    EXPECT_DOUBLE_EQ(viewer->shiftY(), 400);
    viewer->doubleTap();
    EXPECT_DOUBLE_EQ(viewer->scale(), 1);
    EXPECT_DOUBLE_EQ(viewer->shiftX(), 0);

    // Closing only asks the mailbox to stop. The snapshot still says watching, and the viewer goes
    // when an update says otherwise.
    viewer->close();
    test::drainEvents();
    EXPECT_EQ(rig.box->calls.back(), "screen " + test::callID(1).text() + " off");

    // Watching ends: the viewer goes, detaches and stops watching.
    call.screen.watching = false;
    rig.update(call);
    EXPECT_EQ(rig.face->screenViewer(), nullptr);
    EXPECT_TRUE(rig.screen->renderers.empty());
    EXPECT_EQ(rig.box->calls.back(), "screen " + test::callID(1).text() + " off");
}

TEST(CallScreenViewer, NoDecoderKeepsWaitingAndALateOneIsDropped) {
    ClassicVoiceSnapshot call = activeCall();
    call.screen.offered = true;
    call.screen.watching = true;
    {
        FaceRig rig(call);
        // The viewer built with the rig already has its decoder, so emptying the mailbox alone
        // would not reach it. Watching is switched off and on again below, and the new viewer then
        // asks and gets none.
        rig.box->screen.reset();
        rig.update(call);
        ClassicVoiceSnapshot again = call;
        again.screen.watching = false;
        rig.update(again);
        rig.update(call);
        ASSERT_NE(rig.face->screenViewer(), nullptr);
        EXPECT_FALSE(rig.face->screenViewer()->viewer());
        // Ticking without a decoder has to be harmless, as the viewer may wait like this for as
        // long as it is shown.
        rig.face->screenViewer()->tick();
        EXPECT_FALSE(rig.face->screenViewer()->hasPicture());
    }
    {
        // The rig starts with a call that watches nothing, so the hold can be set before any
        // viewer asks for its decoder.
        FaceRig rig(activeCall());
        rig.box->hold = true;
        rig.update(call);
        ClassicCallScreenViewer* viewer = rig.face->screenViewer();
        ASSERT_NE(viewer, nullptr);
        // Only the model changes to another call. The decoder released afterwards belongs to call
        // 1, so the viewer drops it and attaches no renderer.
        rig.host->call = activeCall(3);
        rig.box->hold = false;
        rig.box->release();
        test::drainEvents();
        EXPECT_FALSE(viewer->viewer());
        EXPECT_TRUE(rig.screen->renderers.empty());
    }
}

TEST(CallFace, LeavingTheScreenDropsPanelsAndPermits) {
    ClassicVoiceSnapshot call = activeCall();
    call.video.sending = true;
    call.screen.offered = true;
    FaceRig rig(call);
    ASSERT_TRUE(rig.face->videoPanel());
    ASSERT_TRUE(rig.face->screenPanel());
    // The sending call has a renderer attached, which gives the checks below something to see
    // released.
    EXPECT_EQ(rig.camera->renderers.size(), 1u);
    rig.face->expandVideo();
    ASSERT_TRUE(rig.face->full().isOpen);
    // Hiding the face takes down everything the call put on screen: both panels go, the full
    // screen closes, the renderer is detached and the own picture is forgotten. The call itself is
    // still active in the model.
    rig.face->hidden();
    test::drainEvents();
    EXPECT_FALSE(rig.face->videoPanel());
    EXPECT_FALSE(rig.face->screenPanel());
    EXPECT_FALSE(rig.face->full().isOpen);
    EXPECT_TRUE(rig.camera->renderers.empty());
    EXPECT_FALSE(rig.face->pictures()->hasOwn());
}

}  // namespace
}  // namespace qel
