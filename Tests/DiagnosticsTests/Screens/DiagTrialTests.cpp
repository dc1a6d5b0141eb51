/*
 * Drives a background trial through whole runs on substitutes: a test starts it, moves the
 * microphone and the clock by hand, raises system events and reads the outcome from the record's
 * lines and the fakes' state. All but the last test share the TrialTest fixture, whose factory
 * builds a new WAV device for each run; press() starts a run, halfSecond() carries it forward, and
 * notes() and expectNothingRunning() help to judge it. Reactions may wait in the Qt event queue,
 * so tests often drain it before they look. The last test works with the real Qt window instead.
 */
#include "DiagnosticTrial.h"
#include "QtWait.h"
#include "TrialFakes.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::testing {
namespace {

using End = BackgroundTrial::End;
using Use = ClassicAudioUse::Use;

// A WAV device that counts how many of its kind are alive.
class CountedWave final : public WaveVoiceDevice {
public:
    // The device keeps a reference, so the counter must outlive it. A count of zero after a run
    // proves that the trial destroyed its device and did not merely stop it.
    CountedWave(ByteView file, int& alive) : WaveVoiceDevice(file, 16'000, false), alive_(alive) { ++alive_; }
    ~CountedWave() override { --alive_; }

private:
    int& alive_;
};

// A trial over a WAV capture device (moved by hand, 320 samples a step),
// the real audio session over scripted server answers, the real arbiter
// and substitutes for the application, the window and the client model.
class TrialTest : public ::testing::Test {
public:
    // The factory runs when a trial opens its input, not here, so it reads channels_ at that
    // moment: a test can set it to 0 after construction and get a refused format on the next
    // press.
    TrialTest() {
        audio_ = std::make_shared<VoiceTrialAudio>(session_, [this] {
            auto device = std::make_unique<CountedWave>(waveFile(std::vector<std::int16_t>(64'000, 100)), liveDevices_);
            // Taken before the pointer is moved away. The fixture does not own the device, so
            // wave_ dangles once the run ends and must not be stepped until the next press
            // replaces it.
            wave_ = device.get();
            ++devices_;
            return VoiceTrialAudio::Input{std::move(device), channels_, 16000};
        });
        trial_ = std::make_unique<DiagBackgroundTrial>(DiagBackgroundTrial::Parts{audio_, window_, &app_});
    }
    // Ends the trial while the client, the window and the session it works with are still alive,
    // whatever the order of the members.
    ~TrialTest() override { trial_.reset(); }

    // start() only begins to ask: asking() stays true until queued events are handled, so without
    // the drain neither a running trial nor a refusal would show yet.
    void press() {
        trial_->start(client_);
        test::drainEvents();
    }
    // Half a second of capture, then the tick.
    void halfSecond() {
        // 25 steps of 320 samples make 8000, half a second at 16000 a second, so samples and clock
        // advance together. Needs a live run, because wave_ belongs to it.
        for (int i = 0; i < 25; ++i) wave_->step();
        // Moved before the tick, so the tick sees the half-second as passed. Steps of 0.5 are
        // exact in binary, so even 360 of them add no rounding error to the times.
        app_.clock += 0.5;
        trial_->tick();
    }
    std::vector<std::string> notes() const {
        // The first four lines hold the figures (length and ticks, background, samples, window);
        // the timed notes follow. The record must exist and have those four lines, or the
        // dereference and the iterator range are invalid.
        std::vector<std::string> lines = trial_->record()->lines();
        return {lines.begin() + 4, lines.end()};
    }
    // Nothing of the run is left: no timer, window, streams, session or claim.
    void expectNothingRunning() {
        EXPECT_FALSE(trial_->running());
        EXPECT_FALSE(trial_->ticking());
        EXPECT_FALSE(trial_->windowOpen());
        EXPECT_FALSE(trial_->audioOpen());
        EXPECT_FALSE(window_->prepared);
        EXPECT_FALSE(window_->shown);
        EXPECT_FALSE(system_->active);
        EXPECT_FALSE(session_.active());
        EXPECT_EQ(liveDevices_, 0);
        EXPECT_FALSE(client_.arbiter->current.has_value());
        EXPECT_FALSE(static_cast<bool>(client_.arbiter->stop));
    }

    std::shared_ptr<ScriptedAudioSystem> system_ = std::make_shared<ScriptedAudioSystem>();
    ClassicAudioSession session_{system_};
    WaveVoiceDevice* wave_ = nullptr;
    int devices_ = 0;
    int liveDevices_ = 0;
    int channels_ = 1;
    std::shared_ptr<VoiceTrialAudio> audio_;
    std::shared_ptr<FakeTrialWindow> window_ = std::make_shared<FakeTrialWindow>();
    FakeTrialApp app_;
    FakeTrialClient client_;
    std::unique_ptr<DiagBackgroundTrial> trial_;
};

TEST_F(TrialTest, ARunHoldsTheAudioCountsFramesAndShowsTheWindow) {
    press();
    ASSERT_TRUE(trial_->running());
    EXPECT_FALSE(trial_->asking());
    EXPECT_TRUE(trial_->ticking());
    EXPECT_EQ(client_.arbiter->current, Use::trial);
    EXPECT_TRUE(system_->active);
    EXPECT_EQ(session_.category(), ClassicAudioSession::Category::playAndRecord);
    EXPECT_EQ(session_.mode(), ClassicAudioSession::Mode::voiceChat);
    EXPECT_EQ(session_.options(), ClassicAudioSession::allowBluetooth);
    // Notes are stamped in seconds since the start of the run, so the fake clock's initial 10000
    // does not show in them.
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "+0.0 с · камера в многозадачности (isMultitaskingCameraAccessSupported): нет",
                           "+0.0 с · звук начат", "+0.0 с · окошко: система поддерживает"}));

    halfSecond();
    test::drainEvents();
    // The one attempt to show the window, from the foreground.
    EXPECT_EQ(window_->starts, 1);
    // Whole seconds, cut and not rounded: 0.5 s shows as 0, and 1.5 s below as 1.
    EXPECT_EQ(window_->counter, QStringLiteral("0 с"));
    halfSecond();
    halfSecond();
    EXPECT_EQ(window_->starts, 1);
    EXPECT_EQ(window_->counter, QStringLiteral("1 с"));
    const std::vector<std::string> lines = trial_->record()->lines();
    EXPECT_EQ(lines[0], "Шла 1.5 с, тактов 3");
    EXPECT_EQ(lines[2], "Отсчёты микрофона: всего 24000, в фоне 0");
    EXPECT_EQ(notes().back(), "+0.5 с · окошко открылось");
    EXPECT_TRUE(trial_->result().startsWith(QStringLiteral("Шла 1.5 с, тактов 3\nВ фоне: по часам 0.0 с")));
}

TEST_F(TrialTest, TheSystemsMomentsBecomeNotesAndBackgroundFigures) {
    app_.camera = true;
    press();
    halfSecond();
    test::drainEvents();
    app_.toBackground();
    halfSecond();
    halfSecond();
    app_.lock();
    app_.clock += 1.5;  // a stop of a second and a half, still running
    for (int i = 0; i < 25; ++i) wave_->step();
    // One tick after 1.5 s instead of three: only the jump of the clock tells of the stop, while
    // the 25 steps still bring just 8000 samples.
    trial_->tick();
    window_->closedByUser();
    test::drainEvents();
    app_.unlock();
    // The signal comes while the state is still background, and the first tick after it closes an
    // interval that still counts as background.
    app_.toForeground();
    halfSecond();
    halfSecond();
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "+0.0 с · камера в многозадачности (isMultitaskingCameraAccessSupported): да",
                           "+0.0 с · звук начат", "+0.0 с · окошко: система поддерживает",
                           "+0.5 с · окошко открылось", "+0.5 с · QEL ушёл в фон", "+1.5 с · устройство заблокировано",
                           "+3.0 с · окошко закрылось", "+3.0 с · устройство разблокировано",
                           "+3.0 с · QEL возвращается"}));
    const std::vector<std::string> lines = trial_->record()->lines();
    // Background: 0.5 + 0.5 + 1.5 and the first tick back, 0.5; the window
    // was up for all but the last of them.
    EXPECT_EQ(lines[1], "В фоне: по часам 3.0 с, процесс шёл 3.0 с, самая длинная остановка 1.5 с");
    // Six batches of 8000 make 48000. Four of them count as background: the two before the lock,
    // the one with the long stop and the first after the return, 32000 together.
    EXPECT_EQ(lines[2], "Отсчёты микрофона: всего 48000, в фоне 32000");
    EXPECT_EQ(lines[3], "Окошко в фоне: 2.5 с");
    // Not shown again by hand after the tester closed it.
    EXPECT_EQ(window_->starts, 1);
}

TEST_F(TrialTest, EveryRefusalLeavesNoRecordAndTouchesNothing) {
    struct Case {
        const char* name;
        std::function<void(TrialTest&)> set;
        const char* refusal;
        int devices = 0;
    };
    const std::vector<Case> cases = {
        {"call or canvas live", [](TrialTest& t) { t.client_.live = true; }, BackgroundTrial::busy},
        {"in the background", [](TrialTest& t) { t.app_.now_state = DiagTrialApp::State::background; },
         BackgroundTrial::busy},
        {"a call holds the arbiter", [](TrialTest& t) { t.client_.arbiter->inCall = true; }, BackgroundTrial::busy},
        {"a recording holds it",
         [](TrialTest& t) { t.client_.arbiter->begin(Use::recording, [](auto) { return nullptr; }); },
         BackgroundTrial::busy},
        {"playback holds it", [](TrialTest& t) { t.client_.arbiter->begin(Use::playing, [](auto) { return nullptr; }); },
         BackgroundTrial::busy},
        {"microphone denied",
         [](TrialTest& t) { t.system_->permission = ClassicAudioSystem::Permission::denied; },
         DiagBackgroundTrial::microphoneDenied},
        {"prompt refused",
         [](TrialTest& t) {
             t.system_->permission = ClassicAudioSystem::Permission::undetermined;
             t.system_->grants = false;
         },
         DiagBackgroundTrial::microphoneDenied},
        {"prompt left the app inactive",
         [](TrialTest& t) { t.app_.now_state = DiagTrialApp::State::inactive; }, DiagBackgroundTrial::pressAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system_ = std::make_shared<ScriptedAudioSystem>();
        client_.live = false;
        client_.arbiter = std::make_shared<ClassicAudioUse>();
        // The state alone can decide the answer: background gives busy and inactive gives
        // pressAgain, so each case has to begin from active.
        app_.now_state = DiagTrialApp::State::active;
        c.set(*this);
        // Read after c.set, because some cases put another use into the arbiter, and the refused
        // trial must leave that claim as it found it.
        const std::optional<Use> before = client_.arbiter->current;
        ClassicAudioSession session(system_);
        auto audio = std::make_shared<VoiceTrialAudio>(session, [this] {
            ++devices_;
            return VoiceTrialAudio::Input{std::make_unique<WaveVoiceDevice>(waveFile({0, 0}), 16, false), 1, 16000};
        });
        devices_ = 0;
        DiagBackgroundTrial trial(DiagBackgroundTrial::Parts{audio, window_, &app_});
        trial.start(client_);
        // Even a refusal that could be known at once is given only after the events run, so
        // asking() is true here in each case.
        EXPECT_TRUE(trial.asking());
        test::drainEvents();
        EXPECT_EQ(trial.refusal().toStdString(), c.refusal);
        EXPECT_FALSE(trial.running());
        EXPECT_FALSE(trial.asking());
        EXPECT_FALSE(trial.hasRecord());
        EXPECT_FALSE(trial.ticking());
        // The factory was not called: a refusal comes before the microphone is opened.
        EXPECT_EQ(devices_, 0);
        EXPECT_FALSE(system_->active);
        EXPECT_EQ(client_.arbiter->current, before);
        EXPECT_FALSE(window_->prepared);
    }
}

TEST_F(TrialTest, APromptThatGrantsGoesOnAndANewPressClearsTheRefusal) {
    system_->permission = ClassicAudioSystem::Permission::undetermined;
    client_.live = true;
    press();
    EXPECT_EQ(trial_->refusal().toStdString(), BackgroundTrial::busy);
    // The client's answer comes first: with a call live, the system is not asked for the
    // permission at all.
    EXPECT_EQ(system_->requests, 0);
    client_.live = false;
    trial_->start(client_);
    // Cleared by the press itself, before the answers have come.
    EXPECT_EQ(trial_->refusal(), QString());
    test::drainEvents();
    EXPECT_EQ(system_->requests, 1);
    EXPECT_TRUE(trial_->running());
}

TEST_F(TrialTest, ASecondPressWhileAskingIsIgnored) {
    client_.holds = true;
    trial_->start(client_);
    test::drainEvents();
    trial_->start(client_);
    test::drainEvents();
    EXPECT_EQ(client_.questions, 1);
    EXPECT_TRUE(trial_->asking());
    // This answer makes the trial ask again within the same call, and the new question is held
    // too, so a second answerAll() is needed.
    client_.answerAll();  // the first question
    client_.answerAll();  // the question after the permission
    EXPECT_TRUE(trial_->running());
    EXPECT_EQ(client_.questions, 2);
    trial_->start(client_);
    test::drainEvents();
    EXPECT_EQ(client_.questions, 2);
    EXPECT_EQ(devices_, 1);
}

TEST_F(TrialTest, EachEndReasonEndsTheRunAndReleasesEverything) {
    struct Case {
        End end;
        std::function<void(TrialTest&)> cause;
    };
    const std::vector<Case> cases = {
        {End::stopped, [](TrialTest& t) { t.trial_->stop(); }},
        {End::limit,
         [](TrialTest& t) {
             // One half-second has already run, so the 359th pass brings the 360th tick and ends
             // the run. The running() check then stops the loop before wave_, whose device is
             // gone, is stepped again.
             for (int i = 0; i < 360 && t.trial_->running(); ++i) t.halfSecond();
         }},
        {End::call, [](TrialTest& t) { t.client_.send(BackgroundTrialStop::call); }},
        {End::account, [](TrialTest& t) { t.client_.send(BackgroundTrialStop::account); }},
        {End::call,
         [](TrialTest& t) {
             // The model marks a call and stops the current use.
             t.client_.arbiter->inCall = true;
             // The callback is moved out and the claim cleared before the call, so the trial finds
             // the arbiter already empty when it ends itself.
             ClassicAudioUse::Stop stop = std::move(t.client_.arbiter->stop);
             t.client_.arbiter->stop = nullptr;
             t.client_.arbiter->current.reset();
             stop(ClassicAudioUse::Cause::call);
         }},
        {End::interruption, [](TrialTest& t) { t.wave_->raise(VoiceDeviceEvent::interrupted); }},
        {End::interruption, [](TrialTest& t) { t.wave_->raise(VoiceDeviceEvent::unavailable); }},
        {End::interruption, [](TrialTest& t) { t.wave_->raise(VoiceDeviceEvent::reset); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BackgroundTrial::text(c.end));
        client_.arbiter = std::make_shared<ClassicAudioUse>();
        press();
        ASSERT_TRUE(trial_->running());
        halfSecond();
        c.cause(*this);
        test::drainEvents();
        client_.arbiter->inCall = false;
        expectNothingRunning();
        ASSERT_TRUE(trial_->record().has_value());
        EXPECT_EQ(trial_->record()->end(), c.end);
        // Cuts off the time stamp, which differs between cases: +180.0 for the limit and +0.5 for
        // the others.
        EXPECT_EQ(notes().back().substr(notes().back().find("конец: ")), "конец: " + BackgroundTrial::text(c.end));
        // Finished once: a later stop changes nothing.
        const BackgroundTrial ended = *trial_->record();
        trial_->finish(End::failure);
        trial_->tick();
        EXPECT_EQ(*trial_->record(), ended);
    }
}

TEST_F(TrialTest, TheLimitEndsTheRunAtThe360thTick) {
    press();
    // 359 ticks of 0.5 s come to 179.5 s, one tick short of the limit at 180 s.
    for (int i = 0; i < 359; ++i) halfSecond();
    EXPECT_TRUE(trial_->running());
    halfSecond();
    EXPECT_FALSE(trial_->running());
    EXPECT_EQ(trial_->record()->end(), End::limit);
    EXPECT_EQ(notes().back(), "+180.0 с · конец: прошло 3 минуты");
}

TEST_F(TrialTest, AnInterruptionThatEndsOrTheAccountsOwnLockLeavesTheRunAlone) {
    press();
    // These two device events leave the run going, while interrupted, unavailable and reset end
    // it.
    wave_->raise(VoiceDeviceEvent::resume);
    wave_->raise(VoiceDeviceEvent::routeChanged);
    test::drainEvents();
    EXPECT_TRUE(trial_->running());
    // The automatic lock closes the account through the arbiter.
    EXPECT_EQ(client_.arbiter->accountClosed(), nullptr);
    EXPECT_TRUE(trial_->running());
    // The claim survives when the arbiter closes the account; the account stop sent by the client,
    // by contrast, ends the run.
    EXPECT_EQ(client_.arbiter->current, Use::trial);
    // Another use may not take the audio from the trial.
    EXPECT_FALSE(client_.arbiter->begin(Use::recording, [](auto) { return nullptr; }));
    EXPECT_TRUE(trial_->running());
}

TEST_F(TrialTest, AudioFailuresAreNotedAndEndTheRunWithoutAWindowOrTimer) {
    struct Case {
        const char* name;
        std::function<void(TrialTest&)> set;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"category", [](TrialTest& t) { t.system_->refuseCategory = true; }, "звук: ошибка ClassicAudioSessionError 0"},
        {"activation", [](TrialTest& t) { t.system_->refuseActivation = true; },
         "звук: ошибка ClassicAudioSessionError 1"},
        {"input format", [](TrialTest& t) { t.channels_ = 0; }, "звук: ошибка QELTrial 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system_->refuseCategory = system_->refuseActivation = false;
        channels_ = 1;
        c.set(*this);
        press();
        // A run that fails at its start must give back what it had already taken, such as the
        // device built in the input format case.
        expectNothingRunning();
        ASSERT_TRUE(trial_->hasRecord());
        const std::vector<std::string> shown = notes();
        // The camera note, the failure and the end. There is no note about the window, because the
        // run was over before that step.
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[1], "+0.0 с · " + c.note);
        EXPECT_EQ(shown[2], "+0.0 с · конец: ошибка системы");
        EXPECT_EQ(window_->starts, 0);
    }
}

TEST_F(TrialTest, AFailedDeactivationIsNotedAndTheRunStillEnds) {
    press();
    system_->refuseDeactivation = true;
    trial_->stop();
    EXPECT_FALSE(trial_->running());
    // The session refused to let go and stays as it was.
    EXPECT_TRUE(session_.active());
    const std::vector<std::string> shown = notes();
    EXPECT_EQ(shown[shown.size() - 2], "+0.0 с · закрытие звука: ошибка ClassicAudioSessionError 1");
    EXPECT_EQ(shown.back(), "+0.0 с · конец: остановлена кнопкой");
    // The claim is given up although the session is still active; otherwise one failed release
    // would keep other uses from the audio.
    EXPECT_FALSE(client_.arbiter->current.has_value());
}

TEST_F(TrialTest, WithoutAWindowTheRunGoesOnWithSoundOnly) {
    struct Case {
        bool supported;
        bool front;
        const char* note;
    };
    for (const Case& c : {Case{false, true, "окошко: система не поддерживает"}, Case{true, false, "окошко: нет окна QEL"}}) {
        SCOPED_TRACE(c.note);
        // Two ways to end up without a window: the system does not support it, or open() refuses
        // because no window is in front.
        window_->isSupported = c.supported;
        window_->hasFront = c.front;
        press();
        ASSERT_TRUE(trial_->running());
        EXPECT_EQ(notes().back(), std::string("+0.0 с · ") + c.note);
        halfSecond();
        EXPECT_EQ(window_->starts, 0);
        EXPECT_TRUE(trial_->ticking());
        trial_->stop();
        expectNothingRunning();
    }
}

TEST_F(TrialTest, AWindowThatFailsIsNotedAndTheRunContinues) {
    press();
    // press() has opened the window, so events holds the trial's callbacks. Before that the
    // std::function is empty and calling it would throw.
    window_->events.failed(DiagTrialFailure{"QELTrialWindow", 1});
    test::drainEvents();
    EXPECT_TRUE(trial_->running());
    EXPECT_EQ(notes().back(), "+0.0 с · окошко: ошибка QELTrialWindow 1");
}

TEST_F(TrialTest, ANewRunReplacesTheRecordAndCountsAgain) {
    press();
    halfSecond();
    trial_->stop();
    EXPECT_EQ(trial_->record()->lines()[2], "Отсчёты микрофона: всего 8000, в фоне 0");
    press();
    ASSERT_TRUE(trial_->running());
    EXPECT_FALSE(trial_->record()->end().has_value());
    halfSecond();
    // The second run counts from zero: 8000 samples again, not 16000.
    EXPECT_EQ(trial_->record()->lines()[2], "Отсчёты микрофона: всего 8000, в фоне 0");
    EXPECT_EQ(devices_, 2);
}

// The Qt window: only over a window of the app in front, shown on request,
// closed without a word; the tester closing it is reported.
TEST(QtTrialWindowTest, OpensOverTheFrontWindowAndReportsWhatTheTesterDoes) {
    QtTrialWindow window;
    ASSERT_TRUE(window.supported());
    int started = 0;
    int stopped = 0;
    const auto events = [&] {
        DiagTrialWindow::Events e;
        e.started = [&] { ++started; };
        e.stopped = [&] { ++stopped; };
        e.failed = [](DiagTrialFailure) { ADD_FAILURE() << "no failure expected"; };
        return e;
    };
    // What has the focus at this point depends on the surroundings, so the refusal is checked only
    // when no window has it.
    if (QGuiApplication::focusWindow() == nullptr) {
        EXPECT_FALSE(window.open(events()));
        EXPECT_FALSE(window.possible());
    }
    QWindow front;
    front.resize(300, 400);
    front.show();
    front.requestActivate();
    // The window system grants activation some time after the request, and open() needs a window
    // that already has the focus.
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == &front; }));
    ASSERT_TRUE(window.open(events()));
    EXPECT_TRUE(window.possible());
    EXPECT_FALSE(window.active());
    window.start();
    EXPECT_TRUE(window.active());
    // possible() means prepared and not on screen, so it is false while the window is up and true
    // again once the tester closes it.
    EXPECT_FALSE(window.possible());
    EXPECT_EQ(started, 1);
    window.setCounter(QStringLiteral("12 с"));
    // The tester closes it: reported once, and it may be shown again.
    QWindow* shown = nullptr;
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        if (top != &front && top->isVisible()) shown = top;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(shown->size(), QSize(240, 180));
    // Hiding the window from outside plays the tester's close. It is reported through stopped,
    // unlike the trial's own close() at the end.
    shown->hide();
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(window.active());
    EXPECT_TRUE(window.possible());
    // Shown again without another open(): the tester's close leaves the window prepared, while
    // close() does not.
    window.start();
    EXPECT_EQ(started, 2);
    // Closed by the trial: nothing reported.
    window.close();
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(window.active());
    EXPECT_FALSE(window.possible());
}

}  // namespace
}  // namespace qel::testing
