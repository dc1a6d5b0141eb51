// The call face against substitutes: the current check, the ring rule, the
// answer prompt in every state, failures and their texts, ending, muting,
// the loudspeaker, the peer's loudspeaker notice, and the lines each phase
// shows.

#include "QELChatUI/Calls/ClassicCallFace.h"

#include "CallFakes.h"
#include "FakeClientClock.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"
#include "QELLetters/DeveloperKeys.h"
#include "QELLetters/TrustRules.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qel {
namespace {

using test::snapshot;
using Phase = ClassicCallFace::Phase;

// Expected texts are Cyrillic UTF-8 literals, while the face returns QString, so they are decoded
// explicitly before comparing.
QString u(const char* text) { return QString::fromUtf8(text); }

// The substitutes are shared between the fixture and the face, so a test can change them after
// build() and the face meets the new values on its next step. Work started by the face runs as
// coroutines: a test calls a method, drains the events, and only then looks at what the mailbox
// recorded.
class Face : public ::testing::Test {
public:
    std::shared_ptr<test::FakeCallHost> host = std::make_shared<test::FakeCallHost>();
    std::shared_ptr<test::FakeCallMailbox> box = std::make_shared<test::FakeCallMailbox>();
    std::shared_ptr<test::FakeMicrophone> microphone = std::make_shared<test::FakeMicrophone>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::RingLog> ringLog = std::make_shared<test::RingLog>();
    std::shared_ptr<test::CountingVibration> vibration = std::make_shared<test::CountingVibration>();
    std::shared_ptr<test::FakeAudioSystem> system = std::make_shared<test::FakeAudioSystem>();
    // Declared after `system`, because members are initialised in declaration order and the
    // session is built from that pointer.
    ClassicAudioSession session{system};
    std::unique_ptr<ClassicCallFace> face;
    int previewClosed = 0;
    std::vector<UUID> chatsOpened;
    // Milliseconds, on the same scale as a snapshot's startedMS. The face reads it through a
    // lambda, so changing it moves the time without a rebuild.
    double now = 1'000'000;

    void SetUp() override { host->key = box.get(); }

    // Builds and shows a face in a known state. Without a call the face gets a preview of dialling
    // "bob" under id 9; with a call it gets no preview. It may be called several times in a test,
    // but it resets only the host's values: the mailbox's recorded calls and the `hold` switches
    // of the microphone and the mailbox carry over.
    void build(std::optional<ClassicVoiceSnapshot> call, ClassicScenePhase scene = ClassicScenePhase::active) {
        // Put back on each build, since a table test may have altered them in the row before.
        host->key = box.get();
        host->isOnline = true;
        host->isBusy = false;
        ClassicCallFace::Parts parts;
        parts.host = host;
        parts.box = box;
        parts.microphone = microphone;
        parts.ring = std::make_unique<ClassicForegroundRing>(std::make_shared<test::FakeRingSound>(ringLog), vibration,
                                                             session, clock);
        parts.clock = clock;
        parts.now = [this] { return now; };
        ClassicCallFace::Host hooks;
        hooks.closePreview = [this] { ++previewClosed; };
        hooks.openChat = [this](UUID id) { chatsOpened.push_back(id); };
        std::optional<ClassicVoicePreview> preview;
        if (!call) preview = ClassicVoicePreview{test::callID(9), "bob"};
        // Set before the face exists, so the host's live value and the face's own call agree from
        // the start.
        host->call = call;
        // The new face is constructed before the assignment destroys the previous one, so on a
        // rebuild both exist for a moment over the same session and ring log.
        face = std::make_unique<ClassicCallFace>(std::move(parts), std::move(hooks), call, preview, scene);
        face->shown();
        test::drainEvents();
    }
    // The model publishes a snapshot and the host hands it to the face.
    void publish(std::optional<ClassicVoiceSnapshot> call) {
        // The host goes first: the face compares its own call with the host's live one, and the
        // reverse order would let it act while the two disagree.
        host->call = call;
        face->setCall(call);
        test::drainEvents();
    }

    // Lets everything still parked run out before the substitutes go. The microphone is refused so
    // that no new answer starts, and `hold` is cleared before release() so that a mailbox step
    // begun meanwhile does not park again. The tick comes after face.reset(), so waits on the
    // clock end with the face already gone.
    void TearDown() override {
        microphone->answer(false);
        box->hold = false;
        box->release();
        test::drainEvents();
        face.reset();
        test::drainEvents();
        clock->tick();
        test::drainEvents();
    }
};

// Dialling goes through the same ask() as answering, but waits for the permission first and keeps
// the ring out of it altogether.
TEST_F(Face, APreviewDialsAfterThePermissionAndNeverRings) {
    build(std::nullopt);
    EXPECT_EQ(face->phase(), Phase::Preview);
    EXPECT_EQ(face->stateText(), u("Голосовой звонок"));
    EXPECT_TRUE(face->showsAvatar());
    EXPECT_EQ(face->peerTitle(), u("@bob"));
    EXPECT_TRUE(face->durationText().isEmpty());
    EXPECT_TRUE(face->routeText().isEmpty());
    EXPECT_TRUE(face->showsCancel() && face->showsCall() && face->callEnabled());
    EXPECT_FALSE(face->showsMute() || face->showsEnd() || face->showsClose() || face->showsSpeaker());
    EXPECT_FALSE(face->ringing());

    // With the prompt kept open, the second ask() falls while the first is pending. It must not
    // raise another prompt, which the count of 1 below shows.
    microphone->hold = true;
    face->ask();
    face->ask();
    test::drainEvents();
    EXPECT_EQ(microphone->asked, 1);
    EXPECT_FALSE(face->callEnabled());
    microphone->answer(true);
    test::drainEvents();
    EXPECT_EQ(box->calls, std::vector<std::string>{"dial bob mic"});
    // No player was even made, which is stronger than finding the ring silent at this moment.
    EXPECT_EQ(ringLog->made, 0);
    EXPECT_EQ(vibration->pulses, 0);
}

// end() on a preview has no call to end: it runs the closePreview hook and drops the preview, and
// the mailbox hears nothing.
TEST_F(Face, CancellingAPreviewSendsNothing) {
    build(std::nullopt);
    face->end();
    test::drainEvents();
    EXPECT_EQ(previewClosed, 1);
    EXPECT_TRUE(box->calls.empty());
    EXPECT_FALSE(face->preview());
}

// Starts each row from a state in which the check holds and changes one thing. The change goes
// straight to the host without setCall(), so a row that turns false proves that current() reads
// the host's live values and not a copy taken earlier. "Answered" keeps id 1 and changes only the
// phase, so an equal id alone is not enough for an incoming call.
TEST_F(Face, TheCurrentCheck) {
    struct Row {
        const char* name;
        std::function<void(Face&)> change;
        bool current;
    };
    const std::vector<Row> rows{
        {"as built", [](Face&) {}, true},
        {"another mailbox", [](Face& f) { f.host->key = &f; }, false},
        {"no mailbox", [](Face& f) { f.host->key = nullptr; }, false},
        {"offline", [](Face& f) { f.host->isOnline = false; }, false},
        {"busy", [](Face& f) { f.host->isBusy = true; }, false},
        {"another call", [](Face& f) { f.host->call = snapshot(ClassicVoicePhase::incoming, 2); }, false},
        {"answered", [](Face& f) { f.host->call = snapshot(ClassicVoicePhase::connecting); }, false},
        {"gone", [](Face& f) { f.host->call.reset(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        build(snapshot(ClassicVoicePhase::incoming));
        row.change(*this);
        EXPECT_EQ(face->current(test::callID(1)), row.current);
    }
    // A preview is current while the host has no call. As soon as one appears, here id 3 against
    // the preview's 9, the preview no longer counts.
    build(std::nullopt);
    EXPECT_TRUE(face->current(test::callID(9)));
    host->call = snapshot(ClassicVoicePhase::connecting, 3);
    EXPECT_FALSE(face->current(test::callID(9)));
}

TEST_F(Face, AnIncomingCallRingsUntilAsked) {
    build(snapshot(ClassicVoicePhase::incoming));
    EXPECT_TRUE(face->ringing());
    EXPECT_TRUE(face->showsSlider());
    EXPECT_FALSE(face->showsRow());
    EXPECT_EQ(face->stateText(), u("Входящий звонок"));
    microphone->hold = true;
    face->ask();
    // Checked before the events are drained: the ring stops inside ask() itself, without waiting
    // for the permission.
    EXPECT_FALSE(face->ringing());
    test::drainEvents();
    microphone->answer(true);
    test::drainEvents();
    EXPECT_EQ(box->calls, std::vector<std::string>{"answer " + test::callID(1).text() + " mic"});
    EXPECT_FALSE(face->ringing());
}

// A refusal leads to a warning instead of an answer, and the slider and the ring give way to it.
// From there cancelPrompt() goes back to ringing, as the call is still incoming, while
// start(false) answers without the microphone.
TEST_F(Face, ARefusedMicrophoneOffersListening) {
    build(snapshot(ClassicVoicePhase::incoming));
    microphone->granted = false;
    face->ask();
    test::drainEvents();
    EXPECT_TRUE(face->warning());
    EXPECT_FALSE(face->showsSlider());
    EXPECT_FALSE(face->ringing());
    EXPECT_TRUE(box->calls.empty());

    face->cancelPrompt();
    EXPECT_FALSE(face->warning());
    EXPECT_TRUE(face->showsSlider());
    EXPECT_TRUE(face->ringing());

    face->ask();
    test::drainEvents();
    ASSERT_TRUE(face->warning());
    face->start(false);
    test::drainEvents();
    EXPECT_EQ(box->calls, std::vector<std::string>{"answer " + test::callID(1).text() + " no-mic"});
}

// Inactive only postpones: a permission granted meanwhile is kept, asked() stays true, and the
// answer leaves once the scene is active again.
TEST_F(Face, AnAnswerWhileTheSceneIsInactiveWaitsForIt) {
    build(snapshot(ClassicVoicePhase::incoming));
    microphone->hold = true;
    face->ask();
    test::drainEvents();
    face->setScenePhase(ClassicScenePhase::inactive);
    microphone->answer(true);
    test::drainEvents();
    EXPECT_TRUE(box->calls.empty());
    EXPECT_TRUE(face->asked());
    face->setScenePhase(ClassicScenePhase::active);
    test::drainEvents();
    EXPECT_EQ(box->calls, std::vector<std::string>{"answer " + test::callID(1).text() + " mic"});
    // A second round trip must not send the kept answer again, so the number of calls stays at 1.
    face->setScenePhase(ClassicScenePhase::inactive);
    face->setScenePhase(ClassicScenePhase::active);
    test::drainEvents();
    EXPECT_EQ(box->calls.size(), 1u);
}

// Background, unlike inactive, drops the prompt. The permission that arrives later starts nothing
// and leaves no error, and on return the call rings as if it had not been touched.
TEST_F(Face, TheBackgroundClearsThePromptSilently) {
    build(snapshot(ClassicVoicePhase::incoming));
    microphone->hold = true;
    face->ask();
    test::drainEvents();
    face->setScenePhase(ClassicScenePhase::background);
    microphone->answer(true);
    test::drainEvents();
    EXPECT_FALSE(face->asked());
    EXPECT_TRUE(face->error().isEmpty());
    face->setScenePhase(ClassicScenePhase::active);
    test::drainEvents();
    EXPECT_TRUE(box->calls.empty());
    EXPECT_TRUE(face->ringing());

    // The same during the answer itself.
    box->hold = true;
    // `microphone->hold` is still set from above, so this prompt also needs answer(true) before
    // the mailbox is reached.
    face->ask();
    test::drainEvents();
    microphone->answer(true);
    test::drainEvents();
    ASSERT_EQ(box->calls.size(), 1u);
    // Set while the answer is already waiting in the mailbox. The substitute looks at `failure`
    // only after its wait, so release() makes this very answer fail, with the face already in the
    // background.
    box->failure = std::make_exception_ptr(std::runtime_error("late"));
    face->setScenePhase(ClassicScenePhase::background);
    box->release();
    test::drainEvents();
    EXPECT_TRUE(face->error().isEmpty());
}

// The phase changes between the question and the reply to it, so the permission, although granted,
// has no incoming call left to answer.
TEST_F(Face, ACallThatStopsRingingMeanwhileIgnoresTheLateAnswer) {
    build(snapshot(ClassicVoicePhase::incoming));
    microphone->hold = true;
    face->ask();
    test::drainEvents();
    publish(snapshot(ClassicVoicePhase::ended));
    microphone->answer(true);
    test::drainEvents();
    EXPECT_TRUE(box->calls.empty());
    EXPECT_FALSE(face->ringing());
}

// Failures with a meaning for the user have their own text; the rest, including a mailbox error
// with the code `invalid`, share startFailed. After a failure asked() is false again and the ring
// resumes, so the call can still be answered.
TEST_F(Face, AFailedStartShowsItsTextAndRingsAgain) {
    struct Row {
        const char* name;
        std::exception_ptr error;
        std::string text;
    };
    const std::vector<Row> rows{
        {"any other failure", std::make_exception_ptr(std::runtime_error("x")), ClassicCallFace::startFailed},
        {"refused by the mailbox", std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::invalid)),
         ClassicCallFace::startFailed},
        {"key changed", std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::keyChanged)),
         std::string(ClassicMessageCopy::keyChanged)},
        {"unknown contact", std::make_exception_ptr(ClassicMailboxError(ClassicMailboxError::Code::unknownContact)),
         std::string(ClassicMessageCopy::unknownContact)},
        {"developer keys", std::make_exception_ptr(TrustRules::Refusal(TrustRules::Refusal::Code::developerMismatch)),
         ClassicDeveloper::mismatch(DeveloperKeys::login)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        build(snapshot(ClassicVoicePhase::incoming));
        // Good for one answer only: the mailbox takes the exception out as it throws it.
        box->failure = row.error;
        face->ask();
        test::drainEvents();
        EXPECT_EQ(face->error().toStdString(), row.text);
        EXPECT_FALSE(face->asked());
        EXPECT_TRUE(face->ringing());
        // The next tap clears the text.
        microphone->hold = true;
        // Holding the prompt keeps this attempt from going further, so the empty text is the work
        // of ask() itself and not of a later success.
        face->ask();
        EXPECT_TRUE(face->error().isEmpty());
        // Ends this row's prompt before the next build() replaces the face, and lets the next
        // row's ask() pass without waiting.
        microphone->hold = false;
        microphone->answer(false);
        test::drainEvents();
    }
}

// Three things are needed together: an incoming call, an active scene and a face that is shown.
// The test takes each away in turn, and gives the active scene back to see the ring start again.
TEST_F(Face, TheRingRule) {
    build(snapshot(ClassicVoicePhase::incoming), ClassicScenePhase::inactive);
    EXPECT_FALSE(face->ringing());
    face->setScenePhase(ClassicScenePhase::active);
    EXPECT_TRUE(face->ringing());
    face->setScenePhase(ClassicScenePhase::background);
    EXPECT_FALSE(face->ringing());
    face->setScenePhase(ClassicScenePhase::active);
    EXPECT_TRUE(face->ringing());
    publish(snapshot(ClassicVoicePhase::connecting));
    EXPECT_FALSE(face->ringing());
    build(snapshot(ClassicVoicePhase::incoming));
    face->hidden();
    EXPECT_FALSE(face->ringing());
    // Every player that was made has been stopped, so none is left sounding, whichever way the
    // ring ended.
    EXPECT_EQ(ringLog->made, ringLog->stopped);
}

// What end() sends depends on the phase: "end" for a call under way, "dismiss" for one already
// over. Muting before the call is active is ignored and reaches no mailbox.
TEST_F(Face, EndingMutingAndTheLoudspeaker) {
    build(snapshot(ClassicVoicePhase::calling));
    face->toggleMute();
    test::drainEvents();
    EXPECT_TRUE(box->calls.empty());
    face->end();
    test::drainEvents();
    const std::string id = test::callID(1).text();
    EXPECT_EQ(box->calls, std::vector<std::string>{"end " + id});

    box->calls.clear();
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    // The toggles send the opposite of the snapshot's value: the loudspeaker is on here, so "off"
    // is asked for, while muting, untouched in the snapshot, is asked "on".
    active.speaker = true;
    publish(active);
    face->toggleMute();
    face->toggleSpeaker();
    test::drainEvents();
    EXPECT_EQ(box->calls, (std::vector<std::string>{"mute " + id + " on", "speaker " + id + " off"}));

    box->calls.clear();
    ClassicVoiceSnapshot ended = snapshot(ClassicVoicePhase::ended);
    ended.message = "Вызов завершён";
    publish(ended);
    face->end();
    test::drainEvents();
    EXPECT_EQ(box->calls, std::vector<std::string>{"dismiss " + id});

    face->openChat();
    EXPECT_EQ(chatsOpened, std::vector<UUID>{test::callID(1)});
}

// The "switched off" notice belongs to a change from on to off between two snapshots of the call,
// and not to the off state as such. It stays until its timer ends or the peer switches the
// loudspeaker on again.
TEST_F(Face, ThePeersLoudspeakerNotice) {
    ClassicVoiceSnapshot call = snapshot(ClassicVoicePhase::active);
    call.peerSpeaker = true;
    build(call);
    EXPECT_EQ(face->peerSpeakerText(), u("У собеседника включена громкая связь"));
    call.peerSpeaker = false;
    publish(call);
    EXPECT_EQ(face->peerSpeakerText(), u("Собеседник выключил громкую связь"));
    // Nanoseconds: 3'000'000'000 is 3 s. The single entry also shows that the switched-on text
    // asked for no timer.
    EXPECT_EQ(clock->requested, std::vector<std::uint64_t>{3'000'000'000});
    clock->tick();
    test::drainEvents();
    EXPECT_FALSE(face->peerSpeakerOff());
    EXPECT_TRUE(face->peerSpeakerText().isEmpty());

    // On again within the 3 s: the timer goes and the flag with it.
    call.peerSpeaker = true;
    publish(call);
    call.peerSpeaker = false;
    publish(call);
    ASSERT_TRUE(face->peerSpeakerOff());
    call.peerSpeaker = true;
    publish(call);
    EXPECT_FALSE(face->peerSpeakerOff());
    // Were the old timer still alive, this tick would end it; the text for "on" must be
    // unaffected.
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(face->peerSpeakerText(), u("У собеседника включена громкая связь"));

    // From no call to a call with the flag off: no notice.
    build(std::nullopt);
    publish(snapshot(ClassicVoicePhase::active));
    EXPECT_FALSE(face->peerSpeakerOff());
}

// Covers the phases from connecting to ended. A call that is sending or watching video reads as a
// video call and loses the avatar, an untouched path reads as TCP, and a snapshot's message
// replaces the standard text for an ended call.
TEST_F(Face, TheLinesOfEachPhase) {
    struct Row {
        const char* name;
        ClassicVoiceSnapshot call;
        const char* state;
        const char* route;
        bool avatar;
    };
    // Takes `change` as auto so that rows can pass their own lambdas; each gets a fresh snapshot,
    // and no row sees another's change.
    auto with = [](ClassicVoicePhase phase, auto change) {
        ClassicVoiceSnapshot s = snapshot(phase);
        change(s);
        return s;
    };
    auto none = [](ClassicVoiceSnapshot&) {};
    const std::vector<Row> rows{
        {"connecting", with(ClassicVoicePhase::connecting, none), "Устанавливаем связь…", "", true},
        {"calling", with(ClassicVoicePhase::calling, none), "Вызов…", "", true},
        {"active over TCP", with(ClassicVoicePhase::active, none), "Идёт звонок", "Через сервер QEL · звук по TCP",
         true},
        {"active over UDP", with(ClassicVoicePhase::active, [](auto& s) { s.path = "udp"; }), "Идёт звонок",
         "Через сервер QEL · звук по UDP", true},
        {"camera on", with(ClassicVoicePhase::active, [](auto& s) { s.video.sending = true; }), "Видеозвонок",
         "Через сервер QEL · звук по TCP", false},
        {"watching", with(ClassicVoicePhase::active, [](auto& s) { s.video.watching = true; }), "Видеозвонок",
         "Через сервер QEL · звук по TCP", false},
        {"ended with a message", with(ClassicVoicePhase::ended, [](auto& s) { s.message = "Вызов отклонён"; }),
         "Вызов отклонён", "", true},
        {"ended", with(ClassicVoicePhase::ended, none), "Вызов завершён", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        build(row.call);
        EXPECT_EQ(face->stateText(), u(row.state));
        EXPECT_EQ(face->routeText(), u(row.route));
        EXPECT_EQ(face->showsAvatar(), row.avatar);
        // The row's phase decides the controls: the encryption line, mute, loudspeaker and chat
        // belong to the active phase, and End gives place to Close when the call is over. Exactly
        // one of those two shows in each row.
        const bool active = row.call.phase == ClassicVoicePhase::active;
        EXPECT_EQ(face->showsEncryption(), active);
        EXPECT_EQ(face->showsMute(), active);
        EXPECT_EQ(face->showsSpeaker(), active);
        EXPECT_EQ(face->showsChat(), active);
        EXPECT_EQ(face->showsEnd(), row.call.phase != ClassicVoicePhase::ended);
        EXPECT_EQ(face->showsClose(), row.call.phase == ClassicVoicePhase::ended);
        EXPECT_FALSE(face->showsCancel());
    }

    ClassicVoiceSnapshot call = snapshot(ClassicVoicePhase::active);
    call.peerMuted = true;
    // Answered without a microphone: there is nothing to mute, so the button is disabled and a
    // line explains why.
    call.microphone = false;
    build(call);
    EXPECT_EQ(face->peerMutedText(), u("Микрофон собеседника выключен"));
    EXPECT_EQ(face->noMicrophoneText(), u("Вы слушаете без микрофона"));
    EXPECT_FALSE(face->microphoneEnabled());
    EXPECT_TRUE(face->speakerProblemText().isEmpty());
    // The line follows the latest snapshot in both directions, so it also has to go when an output
    // is back.
    call.noSoundOutput = true;
    publish(call);
    EXPECT_EQ(face->speakerProblemText(), u("Громкая связь недоступна: нет устройства вывода звука"));
    call.noSoundOutput = false;
    publish(call);
    EXPECT_TRUE(face->speakerProblemText().isEmpty());
}

TEST_F(Face, TheDurationRunsThenFreezes) {
    ClassicVoiceSnapshot call = snapshot(ClassicVoicePhase::active);
    call.startedMS = 1'000'000;
    // 59.9 s since the start show as 00:59: seconds are cut off, not rounded.
    now = 1'000'000 + 59'900;
    build(call);
    EXPECT_EQ(face->durationText(), u("00:59"));
    // 3'725'000 ms are 3725 s, that is 62 min and 5 s; minutes run past 59 and do not turn into
    // hours.
    now = 1'000'000 + 3'725'000;
    EXPECT_EQ(face->durationText(), u("62:05"));
    call.phase = ClassicVoicePhase::ended;
    publish(call);
    // Ten minutes pass after the end, yet the text keeps the length the call had when the ended
    // snapshot arrived.
    now += 600'000;
    EXPECT_EQ(face->durationText(), u("62:05"));

    // Ended without having started, so there is no duration to show, not even 00:00.
    ClassicVoiceSnapshot never = snapshot(ClassicVoicePhase::ended);
    build(never);
    EXPECT_TRUE(face->durationText().isEmpty());
    call.phase = ClassicVoicePhase::active;
    // A clock behind the start, as after a clock change, gives 00:00 and not a negative time.
    now = 0;
    build(call);
    EXPECT_EQ(face->durationText(), u("00:00"));
}

// The running duration is redrawn on the call's own seconds: the next
// redraw is when the next whole second since the start is reached.
TEST(CallFaceDuration, TurnsOverOnTheCallsSeconds) {
    struct Row {
        double started;
        double now;
        int wait;
    };
    // The wait is 1000 less the milliseconds already spent in the current second: 65'300 since the
    // start leaves 1000 - 300 = 700. At 65'999.5 half a millisecond is left and is rounded up to
    // 1, as a wait of 0 would redraw before the second turns. Exactly on a second a whole one
    // follows, and a start 250 ms ahead of the clock also waits 1000.
    for (const Row& row : std::vector<Row>{{1'000'000, 1'000'000, 1000},
                                           {1'000'000, 1'065'300, 700},
                                           {1'000'000, 1'065'999.5, 1},
                                           {1'000'000, 1'066'000, 1000},
                                           {1'000'250, 1'000'000, 1000}}) {
        SCOPED_TRACE(::testing::Message() << row.now - row.started);
        EXPECT_EQ(ClassicCallFace::untilNextSecond(row.started, row.now), row.wait);
    }
}

// The peer is the developer's login throughout. The mark needs the state `yes`, and it stays away
// when the login passed to setDeveloper() is the developer's own.
TEST_F(Face, TheDeveloperMark) {
    build(snapshot(ClassicVoicePhase::incoming, 1, std::string(DeveloperKeys::login)));
    EXPECT_FALSE(face->avatarDeveloper());
    face->setDeveloper("ann", ClassicDeveloperState::yes);
    EXPECT_TRUE(face->avatarDeveloper());
    face->setDeveloper("ann", ClassicDeveloperState::mismatch);
    EXPECT_FALSE(face->avatarDeveloper());
    face->setDeveloper(std::string(DeveloperKeys::login), ClassicDeveloperState::yes);
    EXPECT_FALSE(face->avatarDeveloper());
}

}  // namespace
}  // namespace qel
