// Two client models, each with its root view and the call face it builds,
// call each other through a real qel-stand over loopback TLS with real
// media (WAV audio devices, the synthetic camera): the caller's face dials
// from a preview, the callee's face rings and accepts, both faces show the
// active call on UDP, a mute reaches the peer's face, the camera panel pulls
// the peer's pictures while it watches and drops them when it stops, and a
// hang-up ends both faces. With a sharing peer, the viewer shows frames the
// peer grabbed from its own rendered face.

#include "../Model/ModelTestSupport.h"
#include "../Root/RootFakes.h"
#include "CallFakes.h"
#include "../Root/RootRender.h"
#include "FakeClientClock.h"
#include "ScreenSharingPeer.h"
#include "WaveVoiceDevice.h"

#include "QELChatUI/Root/ClassicClientView.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"
#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"
#include "QELClassicMessaging/Calls/ClassicVoiceNetwork.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicMailboxSeams.h"
#include "QELWire/Binary.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

using ScreenCase = ClassicClientModel::ScreenCase;
using Phase = ClassicCallFace::Phase;

constexpr auto longWait = std::chrono::seconds(60);

std::uint64_t uptimeNanos() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A minute of a 440 Hz tone at 16 kHz.
std::vector<std::int16_t> tone() {
    std::vector<std::int16_t> samples(16000 * 60);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(6000 * std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / 16000));
    }
    return samples;
}

// One phone: an account on the stand, a client model whose mailboxes call
// through the stand with WAV devices and the synthetic camera, and the root
// view with its call face; the permissions are granted, the ring is silent.
// Without `outputs` its sound server has no output ports.
struct Phone {
    Phone(const LiveStand& stand, std::string name, bool sharing = false, bool outputs = true)
        : login(std::move(name)), device(*runtime, stand.connect(runtime->executor(), sent)) {
        if (sharing) sharer = std::make_shared<std::shared_ptr<ScreenSharingPeer>>();
        ClassicClientModel::Setup setup = accountSetup(runtime, device.account);
        const asio::any_io_executor executor = runtime->executor();
        const std::shared_ptr<ClassicAccount> account = device.account;
        const ClassicServerSettings server = stand.settings();
        const Bytes wave = waveFile(tone());
        setup.makeMailbox = [executor, account, server, wave, outputs, slot = sharer](const ClassicSession& record) {
            ClassicMailboxSettings settings;
            settings.fileFolder = account->local().root();
            ClassicVoiceNetwork network = ClassicVoiceNetwork::live(executor, account, server,
                                                                    ClassicVoiceNetwork::cameraSettings("synthetic"));
            network.makeMedia = [executor, wave, outputs](ByteView callID, ByteView callerShare,
                                                          ByteView calleeShare, bool isCaller) {
                auto voice = std::make_shared<WaveVoiceDevice>(wave, 1600, true);
                voice->setOutputs(outputs);
                auto media = ClassicVoiceMedia::make(executor, callID, callerShare, calleeShare, isCaller, true,
                                                     uptimeNanos,
                                                     [voice]() -> std::shared_ptr<VoiceDevice> { return voice; });
                media->setAside([executor](std::function<void()> work) { asio::post(executor, std::move(work)); });
                return media;
            };
            if (slot) *slot = ScreenSharingPeer::wrap(network);
            settings.voiceNetwork = std::move(network);
            return ClassicMailbox::create(executor, std::make_shared<LiveMailboxAccount>(account), record,
                                          std::move(settings));
        };
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        view = std::make_unique<ClassicClientView>();
        view->setClockChanges(std::make_unique<HandClockChanges>());
        view->setCallParts([this] {
            ClassicCallFace::Parts parts;
            parts.microphone = microphone;
            parts.camera = camera;
            parts.ring = std::make_unique<ClassicForegroundRing>(std::make_shared<test::FakeRingSound>(rings),
                                                                 std::make_shared<test::CountingVibration>(), session,
                                                                 ringClock);
            parts.screenReader = [] { return false; };
            return parts;
        });
        view->setApplicationState(Qt::ApplicationActive);
        view->setWindowVisibility(QWindow::Windowed);
        view->setWindowActive(true);
        view->setClient(model.get());
        view->componentComplete();
    }
    ~Phone() {
        view.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quiesce(*model);
        model.reset();
        test::drainEvents();
        ringClock->tick();
        test::drainEvents();
        onRuntime(*runtime, device.account->lock());
    }
    bool signIn() {
        registerOn(*runtime, device, login);
        onRuntime(*runtime, device.account->lock());
        model->becameActive();
        return test::waitUntil(
            [&] { return model->screenCase() == ScreenCase::Chats && !model->busy() && model->online(); }, longWait);
    }
    ClassicCallFace* face() const { return view->callFace(); }
    bool faceIn(Phase phase) const { return face() && face()->phase() == phase; }

    std::string login;
    // The sharing side of this phone's calls, when it shares.
    std::shared_ptr<std::shared_ptr<ScreenSharingPeer>> sharer;
    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    ModelDevice device;
    std::unique_ptr<ClassicClientModel> model;
    std::unique_ptr<ClassicClientView> view;
    std::shared_ptr<test::FakeMicrophone> microphone = std::make_shared<test::FakeMicrophone>();
    std::shared_ptr<test::FakeCameraAccess> camera = std::make_shared<test::FakeCameraAccess>();
    std::shared_ptr<test::RingLog> rings = std::make_shared<test::RingLog>();
    std::shared_ptr<test::FakeAudioSystem> audioSystem = std::make_shared<test::FakeAudioSystem>();
    ClassicAudioSession session{audioSystem};
    std::shared_ptr<test::FakeClock> ringClock = std::make_shared<test::FakeClock>();
};

TEST(CallScreensStand, DialAnswerMuteCameraAndHangUp) {
    useWordList();
    LiveStand stand;
    Phone ann(stand, "ann");
    Phone bob(stand, "bob", false, false);
    ASSERT_TRUE(ann.signIn());
    ASSERT_TRUE(bob.signIn());

    // Ann's call tool in Bob's chat: a preview; "Позвонить" dials.
    ann.view->openConversation(QStringLiteral("bob"));
    ann.view->startCall();
    ASSERT_TRUE(ann.faceIn(Phase::Preview));
    EXPECT_EQ(ann.face()->stateText(), QString::fromUtf8("Голосовой звонок"));
    ann.face()->ask();
    ASSERT_TRUE(test::waitUntil([&] { return ann.faceIn(Phase::Calling) || ann.faceIn(Phase::Connecting); }, longWait));

    // Bob's face rings.
    ASSERT_TRUE(test::waitUntil([&] { return bob.faceIn(Phase::Incoming); }, longWait));
    EXPECT_EQ(bob.face()->stateText(), QString::fromUtf8("Входящий звонок"));
    EXPECT_TRUE(bob.face()->showsSlider());
    EXPECT_TRUE(bob.face()->ringing());
    EXPECT_EQ(bob.face()->peerTitle(), QStringLiteral("@ann"));

    // The slider's accept.
    bob.face()->ask();
    ASSERT_TRUE(test::waitUntil([&] { return bob.faceIn(Phase::Active) && ann.faceIn(Phase::Active); }, longWait));
    EXPECT_FALSE(bob.face()->ringing());
    for (Phone* phone : {&ann, &bob}) {
        SCOPED_TRACE(phone->login);
        EXPECT_EQ(phone->face()->stateText(), QString::fromUtf8("Идёт звонок"));
        EXPECT_FALSE(phone->face()->durationText().isEmpty());
        EXPECT_TRUE(test::waitUntil(
            [&] { return phone->face()->routeText() == QString::fromUtf8("Через сервер QEL · звук по UDP"); },
            longWait))
            << phone->face()->routeText().toStdString();
    }

    // Bob's sound server has no output ports: his loudspeaker tap says why.
    EXPECT_TRUE(bob.face()->speakerProblemText().isEmpty());
    bob.face()->toggleSpeaker();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return bob.face()->speakerProblemText() ==
                   QString::fromUtf8("Громкая связь недоступна: нет устройства вывода звука");
        },
        longWait));
    EXPECT_FALSE(bob.face()->speakerOn());
    EXPECT_TRUE(ann.face()->peerSpeakerText().isEmpty());

    // Ann mutes; Bob's face says so.
    ann.face()->toggleMute();
    EXPECT_TRUE(test::waitUntil(
        [&] { return bob.face()->peerMutedText() == QString::fromUtf8("Микрофон собеседника выключен"); }, longWait));

    // Ann's camera: the panel turns it on under a permit; Bob watches and
    // his panel pulls Ann's synthetic pictures.
    ASSERT_TRUE(test::waitUntil([&] { return ann.face()->videoPanel() && ann.face()->videoPanel()->cameraEnabled(); },
                                longWait));
    // The interface turned to landscape, so the pictures stay landscape
    // (the synthetic camera's frame numbers read back from those).
    ASSERT_TRUE(test::waitUntil([&] { return ann.face()->videoPanel()->device() != nullptr; }, longWait));
    ann.face()->videoPanel()->setTurn(ClassicCameraTurn::landscapeLeft);
    ann.face()->videoPanel()->toggleCamera();
    ASSERT_TRUE(test::waitUntil([&] { return ann.face()->call() && ann.face()->call()->video.sending; }, longWait));
    ASSERT_TRUE(test::waitUntil([&] { return bob.face()->videoPanel() && bob.face()->videoPanel()->showsOffer(); },
                                longWait));
    EXPECT_EQ(bob.view->returnStripText(), QString::fromUtf8("Вернуться к звонку · собеседник включил камеру"));
    bob.face()->videoPanel()->toggleWatch();
    // The pictures Bob's panel pulls carry Ann's frame numbers, growing.
    std::vector<int> numbers;
    const bool read = test::waitUntil(
        [&] {
            const std::optional<ClassicVideoPicture>& their = bob.face()->pictures()->their();
            if (!their) return false;
            if (const auto number = ClassicSyntheticCamera::read(their->image)) {
                if (numbers.empty() || *number != numbers.back()) numbers.push_back(*number);
            }
            return numbers.size() >= 3;
        },
        longWait);
    ASSERT_TRUE(read) << numbers.size() << " numbers read";
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_GT(numbers[i], numbers[i - 1]);
    EXPECT_FALSE(bob.face()->pictures()->hasOwn());
    EXPECT_EQ(bob.face()->stateText(), QString::fromUtf8("Видеозвонок"));

    // Bob stops watching: the pictures go and are no longer pulled.
    bob.face()->videoPanel()->toggleWatch();
    ASSERT_TRUE(test::waitUntil([&] { return bob.face()->call() && !bob.face()->call()->video.watching; }, longWait));
    EXPECT_FALSE(bob.face()->pictures()->hasTheir());
    EXPECT_FALSE(bob.face()->pictures()->renderer);

    // Ann's window loses the foreground: every permit is revoked, which
    // stops her camera; back in the foreground it stays off.
    ann.view->setWindowActive(false);
    EXPECT_FALSE(ann.view->videoForeground()->active());
    EXPECT_TRUE(test::waitUntil([&] { return ann.face()->call() && !ann.face()->call()->video.sending; }, longWait));
    ann.view->setWindowActive(true);
    EXPECT_TRUE(ann.view->videoForeground()->active());
    ASSERT_TRUE(ann.faceIn(Phase::Active));

    // Bob hangs up: Ann's face shows the end with the duration frozen;
    // closing it dismisses the call.
    bob.face()->end();
    ASSERT_TRUE(test::waitUntil([&] { return ann.faceIn(Phase::Ended); }, longWait));
    EXPECT_EQ(ann.face()->stateText(), QString::fromUtf8("Вызов завершён"));
    const QString frozen = ann.face()->durationText();
    EXPECT_FALSE(frozen.isEmpty());
    test::waitUntil([] { return false; }, std::chrono::milliseconds(1200));
    EXPECT_EQ(ann.face()->durationText(), frozen);
    EXPECT_TRUE(ann.face()->showsClose());
    ann.face()->end();
    EXPECT_TRUE(test::waitUntil([&] { return ann.face() == nullptr; }, longWait));

    // The scene marks reached the call's trace: the check report of the
    // call says when the app was not on screen.
    ASSERT_NE(ann.view->callCheck(), nullptr);
    ann.view->callCheck()->setExpanded(true);
    ASSERT_TRUE(test::waitUntil([&] { return ann.view->callCheck()->hasSummary(); }, longWait));
    EXPECT_TRUE(ann.view->callCheck()->summary().contains(QString::fromUtf8("Приложение неактивно")))
        << ann.view->callCheck()->summary().toStdString();
}

// Ann dials Bob and Bob answers, both through their faces; both on UDP.
void connect(Phone& ann, Phone& bob) {
    ann.view->openConversation(QString::fromStdString(bob.login));
    ann.view->startCall();
    ASSERT_TRUE(ann.faceIn(Phase::Preview));
    ann.face()->ask();
    ASSERT_TRUE(test::waitUntil([&] { return bob.faceIn(Phase::Incoming); }, longWait));
    bob.face()->ask();
    ASSERT_TRUE(test::waitUntil([&] { return bob.faceIn(Phase::Active) && ann.faceIn(Phase::Active); }, longWait));
    for (Phone* phone : {&ann, &bob}) {
        ASSERT_TRUE(test::waitUntil([&] { return phone->face()->call() && phone->face()->call()->path == "udp"; },
                                    longWait));
    }
}

// A window's grab as 4:2:0 planes (limited-range BT.601) and its frames.
std::vector<ClassicH264Codec::Encoded> encodeScreen(const QImage& grab, int count) {
    const int width = grab.width() & ~1;
    const int height = grab.height() & ~1;
    auto engine = x264EngineFactory()->make(ClassicH264EngineFactory::Level::high, width, height, 6'000'000, false);
    if (!engine) return {};
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height);
    std::vector<std::uint8_t> u(static_cast<std::size_t>(width / 2) * (height / 2));
    std::vector<std::uint8_t> v(u.size());
    const QImage rgb = grab.convertToFormat(QImage::Format_RGB888);
    auto at = [&](int x, int yy, int c) { return static_cast<double>(rgb.constScanLine(yy)[x * 3 + c]); };
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const double r = at(column, row, 0), g = at(column, row, 1), b = at(column, row, 2);
            y[static_cast<std::size_t>(row) * width + column] =
                static_cast<std::uint8_t>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
        }
    }
    for (int row = 0; row < height / 2; ++row) {
        for (int column = 0; column < width / 2; ++column) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    r += at(2 * column + dx, 2 * row + dy, 0) / 4;
                    g += at(2 * column + dx, 2 * row + dy, 1) / 4;
                    b += at(2 * column + dx, 2 * row + dy, 2) / 4;
                }
            }
            const std::size_t i = static_cast<std::size_t>(row) * (width / 2) + column;
            u[i] = static_cast<std::uint8_t>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
            v[i] = static_cast<std::uint8_t>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
        }
    }
    std::vector<ClassicH264Codec::Encoded> frames;
    for (int n = 0; n < count; ++n) {
        const std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {width, width / 2, width / 2};
        auto sample = engine->encode(planes, strides, n == 0, n);
        if (!sample) continue;
        auto frame = ClassicH264Codec::annexB(sample->sample, engine->nalLengthSize(), engine->sps(), engine->pps());
        if (frame) frames.push_back(std::move(*frame));
    }
    return frames;
}

// The peak signal-to-noise ratio of `seen` against `source` over RGB, with
// `seen` scaled to the source's size first.
double psnr(const QImage& source, const QImage& seen) {
    const QImage a = source.convertToFormat(QImage::Format_RGB888);
    const QImage b = seen.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < a.height(); ++row) {
        const std::uint8_t* p = a.constScanLine(row);
        const std::uint8_t* q = b.constScanLine(row);
        for (int i = 0; i < a.width() * 3; ++i) {
            const double d = static_cast<double>(p[i]) - static_cast<double>(q[i]);
            sum += d * d;
        }
    }
    const double mse = sum / (static_cast<double>(a.width()) * a.height() * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(CallScreensStand, TheViewerShowsTheScreenThePeerShares) {
    useWordList();
    LiveStand stand;
    Phone ann(stand, "ann");
    Phone bob(stand, "bob", true);
    ASSERT_TRUE(ann.signIn());
    ASSERT_TRUE(bob.signIn());
    ASSERT_NO_FATAL_FAILURE(connect(ann, bob));
    std::shared_ptr<ScreenSharingPeer> sharer = *bob.sharer;
    ASSERT_TRUE(sharer);
    ASSERT_TRUE(test::waitUntil([&] { return sharer->keyed() && sharer->pair().has_value(); }, longWait));

    // Bob's own face, rendered, is what he shares.
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setInitialProperties({{QStringLiteral("face"), QVariant::fromValue(bob.face())},
                                 {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.resize(640, 400);
    window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Calls/ClassicCallFaceView.qml")));
    ASSERT_EQ(window.status(), QQuickView::Ready);
    window.show();
    test::drainEvents();
    const QImage grab = window.grabWindow();
    ASSERT_FALSE(grab.isNull());
    const std::vector<ClassicH264Codec::Encoded> frames = encodeScreen(grab, 6);
    ASSERT_FALSE(frames.empty());
    ASSERT_TRUE(frames.front().keyframe);

    onRuntime(*bob.runtime, sharer->signal("call_share_start", ScreenSharingPeer::startFields(grab.width() & ~1,
                                                                                               grab.height() & ~1)));
    ASSERT_TRUE(test::waitUntil([&] { return ann.face()->screenPanel() && ann.face()->screenPanel()->watchEnabled(); },
                                longWait));
    ann.face()->screenPanel()->toggle();
    ASSERT_TRUE(test::waitUntil([&] { return ann.face()->screenViewer() && ann.face()->screenViewer()->viewer(); },
                                longWait));

    // The relay hands Bob's frames to Ann until her viewer shows one.
    asio::io_context io;
    const ClassicLink link = stand.probe(io);
    std::size_t next = 0;
    const bool shown = test::waitUntil(
        [&] {
            if (ann.face()->screenViewer() && ann.face()->screenViewer()->hasPicture()) return true;
            if (next < frames.size() * 4) {
                const ClassicH264Codec::Encoded& frame = frames[next % frames.size()];
                for (const Bytes& chunk : sharer->seal(frame.data, next == 0 || frame.keyframe)) {
                    const ProbeAnswer answer = ask(io, link, "test_call_inject",
                                                   {{"pair", CanonicalValue(*sharer->pair())},
                                                    {"side", CanonicalValue(sharer->watcherSide())},
                                                    {"data", CanonicalValue(Base64::encode(chunk))}});
                    EXPECT_TRUE(answer.reply) << answer.refused;
                }
                ++next;
            }
            return false;
        },
        longWait);
    link.channel->close();
    // Lets the probe's connection wind down before its context goes.
    io.restart();
    io.run_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(shown) << next << " frames sent";
    const QImage seen = ann.face()->screenViewer()->image();
    EXPECT_GT(psnr(grab.copy(0, 0, grab.width() & ~1, grab.height() & ~1), seen), 25.0)
        << seen.width() << "x" << seen.height();

    // Closing the viewer stops watching; the viewer goes and drops its picture.
    ann.face()->screenViewer()->close();
    EXPECT_TRUE(test::waitUntil([&] { return ann.face()->screenViewer() == nullptr; }, longWait));
    EXPECT_TRUE(ann.face()->call() && !ann.face()->call()->screen.watching);
}

}  // namespace
}  // namespace qel::testing
