// The hold-to-record session with a scripted recorder, microphone, check
// and arbiter: its phases row by row, the drag rule, the length bounds, the
// limit, a call, the background rule and the wiping of the audio.
#include "NoteFixtures.h"

#include "RecordingDevices.h"

#include "QELChatUI/Notes/ClassicNoteCopy.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "HostZone.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel::testing {
namespace {

using Kind = ClassicNoteSession::Kind;
using Phase = ClassicNoteSession::Phase;
using Use = ClassicAudioUse::Use;
using Cause = ClassicAudioUse::Cause;

// A held take tells the user to keep the button down; a locked one has no finger on it, so its
// text leaves that advice out.
const std::string shortHeld = "Слишком короткая запись. Удерживайте кнопку.";
const std::string shortLocked = "Слишком короткая запись.";
// One text answers a refused check, a call and a running dictation alike, so the cases below can't
// tell these refusals apart by message.
const std::string unavailable = "Голосовое недоступно во время звонка, общего холста и пробы фона.";

// Stands in for what surrounds a session: the arbiter, permission, clock, recorder and sending
// queue. The lambdas given to the session capture `this` and read the fields when called, so a
// test may change a field after construction and the next call sees it.
struct SessionFixture {
    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    ClassicNotePermission permission = ClassicNotePermission::granted;
    // Left empty, it counts as a refusal.
    std::optional<bool> answer;  // the user's answer when asked
    bool may = true;
    std::shared_ptr<ScriptedRecorder> recorder = std::make_shared<ScriptedRecorder>();
    // Counts recorders handed out by the default factory. It stays 0 when a test passes its own
    // `make`.
    int made = 0;
    double now = 100;
    std::unique_ptr<ClassicNoteSession> session;

    // Held steps are let go and drained here, in the destructor body, while the members still
    // exist. `sent` and `queued` are declared after `session` and so destroyed before it; a send
    // resumed later would write into dead vectors.
    ~SessionFixture() {
        recorder->release();
        test::drainEvents();
    }

    // What the conversation was handed, and whether its queue fails.
    struct Sent {
        Bytes wav;
        std::string name;
    };
    // Filled at the very end of a send, so an entry means the gate has opened and no failure was
    // thrown. `queued` grows at the start of the send instead.
    std::vector<Sent> sent;
    // Thrown after the gate has opened, which lets a test hold a send first and have it fail
    // later.
    std::exception_ptr sendFailure;
    // Null lets a send run straight through.
    std::shared_ptr<ClassicTask> sendGate;
    // The queue's own copy, kept until the test lets it go, as a queue that
    // uploads later would.
    std::vector<std::shared_ptr<Secret>> queued;

    // `zone`: the zone notes are named in; empty, the user's of the moment.
    // `make`: the recorders, when not the scripted one.
    explicit SessionFixture(std::string zone = "Europe/Moscow", ClassicNoteSession::MakeRecorder make = {}) {
        ClassicNoteMicrophone microphone{[this] { return permission; },
                                         [this]() -> asio::awaitable<bool> { co_return answer.value_or(false); }};
        // An empty `std::function` tests false, so leaving out the second argument selects the
        // scripted recorder.
        if (!make) {
            make = [this] {
                ++made;
                return std::static_pointer_cast<ClassicNoteRecording>(recorder);
            };
        }
        session = std::make_unique<ClassicNoteSession>(
            ClassicNoteSession::Setup{audio, microphone, std::move(make), [this] { return now; }, std::move(zone)});
    }

    // The captured `this` lives in the closure and not in the coroutine's frame, so the function
    // must be kept alive until its awaitable has finished. The same holds for `sender()`.
    ClassicNoteSession::Allowed allowed() {
        return [this]() -> asio::awaitable<bool> { co_return may; };
    }
    ClassicNoteSession::Send sender() {
        return [this](Secret wav, std::string name) -> asio::awaitable<void> {
            // Shared ownership keeps the bytes after this coroutine's frame is gone, so a test can
            // read them once the session has cleaned up.
            auto kept = std::make_shared<Secret>(std::move(wav));
            queued.push_back(kept);
            if (sendGate) {
                auto waiting = sendGate->wait();
                co_await std::move(waiting);
            }
            if (sendFailure) std::rethrow_exception(sendFailure);
            // Copies the bytes out, so a later change to the queued secret can't alter what the
            // test compares.
            sent.push_back({Bytes(kept->view().begin(), kept->view().end()), name});
        };
    }

    // The check and the recorder's start are asynchronous. Draining lets them run as far as they
    // can, so on return the session is recording, refused, or waiting at a gate the test has set.
    void press(bool locked = false) {
        session->press("bob", locked, allowed());
        test::drainEvents();
    }
    // A held recording of `frames` frames, released.
    void recordAndRelease(std::int64_t frames) {
        press();
        recorder->record(frames);
        session->release(sender());
        test::drainEvents();
    }
};

// Part seconds are cut, not rounded: 65.7 gives 1:05 and 59.99 gives 0:59. Minutes are not split
// into hours, so 3600 reads 60:00. Negative values and NaN read 0:00, and anything above 86400
// seconds stays at 1440:00.
TEST(NoteCopy, TimeText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},     {65.7, "1:05"},    {600, "10:00"}, {86400, "1440:00"}, {-5, "0:00"},
        {59.99, "0:59"}, {3600, "60:00"}, {100000, "1440:00"}, {nan, "0:00"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(ClassicNoteCopy::time(seconds).toStdString(), text);
    }
}

// A press that has to ask for the microphone never records, even when the user agrees: the message
// asks for a second press. Dictation keeps the audio against a recording, while playback gives it
// up.
TEST(NoteSession, APressStartsOnlyWithTheMicrophoneTheCheckAndTheAudio) {
    struct Case {
        const char* name;
        ClassicNotePermission permission;
        std::optional<bool> answer;
        bool may;
        std::function<void(ClassicAudioUse&)> arbiter;
        Phase phase;
        std::optional<std::string> message;
    };
    const auto free = [](ClassicAudioUse&) {};
    const Case cases[] = {
        {"granted", ClassicNotePermission::granted, {}, true, free, {Kind::recording, false}, std::nullopt},
        {"denied", ClassicNotePermission::denied, {}, true, free, {},
         "Разрешите QEL доступ к микрофону в настройках устройства."},
        {"askedAndGranted", ClassicNotePermission::unknown, true, true, free, {},
         "Доступ к микрофону разрешён. Нажмите и удерживайте ещё раз."},
        {"askedAndRefused", ClassicNotePermission::unknown, false, true, free, {},
         "Разрешите QEL доступ к микрофону в настройках устройства."},
        {"notAllowed", ClassicNotePermission::granted, {}, false, free, {}, unavailable},
        {"inCall", ClassicNotePermission::granted, {}, true, [](ClassicAudioUse& a) { a.inCall = true; }, {},
         unavailable},
        {"dictationHolds", ClassicNotePermission::granted, {}, true,
         [](ClassicAudioUse& a) { a.begin(Use::dictation, nullptr); }, {}, unavailable},
        {"playbackGivesWay", ClassicNotePermission::granted, {}, true,
         [](ClassicAudioUse& a) { a.begin(Use::playing, nullptr); }, {Kind::recording, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.permission = c.permission;
        f.answer = c.answer;
        f.may = c.may;
        // Occupies the arbiter before the press, since the press is what must find it taken.
        c.arbiter(*f.audio);
        f.press();
        EXPECT_EQ(f.session->phase(), c.phase);
        EXPECT_EQ(f.session->message(), c.message);
        const bool recording = c.phase.kind == Kind::recording;
        // A refused press must end before a recorder is made, so no device is touched without
        // permission.
        EXPECT_EQ(f.made, recording ? 1 : 0);
        if (recording) {
            EXPECT_EQ(f.audio->current, Use::recording);
            // Five minutes at 16000 frames a second: 300 × 16000 = 4800000.
            EXPECT_EQ(f.recorder->limit, 4800000);
        }
    }
}

// The second press names another peer. If it got through, the running recording would change
// chats, so generation, notice and peer must stay as they were.
TEST(NoteSession, APressOutsideIdleChangesNothing) {
    SessionFixture f;
    f.press();
    f.session->setMessage("notice");
    const std::uint64_t g = f.session->generation();
    f.session->press("eve", false, f.allowed());
    EXPECT_EQ(f.session->generation(), g);
    EXPECT_EQ(f.session->message(), "notice");
    EXPECT_EQ(f.session->peer(), "bob");
}

// A drag cancels from 96 to the left and locks from 72 upwards; 95 and 71 do neither. When both
// are reached, the raw distance does not decide: -100 is longer than -90, yet it locks, being 4
// past its bound against 18 past the other. Exactly on both bounds, cancelling wins. Drags right
// or down do nothing, and a NaN in one direction voids the whole drag, though -100 upwards alone
// would lock.
TEST(NoteSession, DragsCancelOrLock) {
    struct Case {
        double width;
        double height;
        std::optional<Phase> after;  // none: cancelled
    };
    const Case cases[] = {
        {-96, 0, std::nullopt},
        {0, -72, Phase{Kind::recording, true}},
        {-96, -72, std::nullopt},
        {-100, -90, Phase{Kind::recording, true}},
        {-95, -71, Phase{Kind::recording, false}},
        {200, 200, Phase{Kind::recording, false}},
        {std::numeric_limits<double>::quiet_NaN(), -100, Phase{Kind::recording, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "," << c.height);
        SessionFixture f;
        f.press();
        f.session->drag(c.width, c.height);
        test::drainEvents();
        if (c.after) {
            EXPECT_EQ(f.session->phase(), *c.after);
            // Locking changes the phase alone; the recorder keeps running and gets no further
            // call.
            EXPECT_TRUE(f.recorder->calls == std::vector<std::string>{"start"});
        } else {
            EXPECT_EQ(f.session->phase(), Phase{});
            EXPECT_EQ(f.recorder->calls, (std::vector<std::string>{"start", "cancel"}));
            // A cancelled recording must give the audio back, or the next use would find it taken.
            EXPECT_EQ(f.audio->current, std::nullopt);
        }
    }
}

// Once locked, the recording no longer depends on the finger: a drag far past the cancel bound and
// a release both leave it running. `send` is what ends it here.
TEST(NoteSession, ALockedRecordingIgnoresTheFinger) {
    SessionFixture f;
    f.press(true);
    ASSERT_EQ(f.session->phase(), (Phase{Kind::recording, true}));
    EXPECT_TRUE(f.session->locked());
    f.session->drag(-500, 0);
    f.session->release(f.sender());
    test::drainEvents();
    EXPECT_EQ(f.session->phase(), (Phase{Kind::recording, true}));
    f.recorder->record(8000);
    f.session->send(f.sender());
    test::drainEvents();
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.session->phase(), Phase{});
}

// The shortest note is half a second, 8000 frames at 16000 a second, and the bound itself is
// accepted. One frame less is refused whether the recording was held or locked; just the wording
// differs.
TEST(NoteSession, LengthBoundsOfASentNote) {
    struct Case {
        const char* name;
        std::int64_t frames;
        bool locked;
        bool sent;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"exactlyHalfASecond", 8000, false, true, std::nullopt},
        {"oneFrameShortHeld", 7999, false, false, shortHeld},
        {"oneFrameShortLocked", 7999, true, false, shortLocked},
        {"fourTenthsHeld", 6400, false, false, shortHeld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.press(c.locked);
        f.recorder->record(c.frames);
        // A locked recording ignores `release`, so it has to be ended through `send`.
        if (c.locked) {
            f.session->send(f.sender());
        } else {
            f.session->release(f.sender());
        }
        test::drainEvents();
        EXPECT_EQ(f.sent.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(f.session->message(), c.message);
        EXPECT_EQ(f.session->phase(), Phase{});
        // The pieces are wiped after a refusal as well as after a send, so a note that is too
        // short leaves no audio behind.
        EXPECT_TRUE(f.session->pieces().empty());
        EXPECT_EQ(f.audio->current, std::nullopt);
        if (c.sent) {
            EXPECT_EQ(ClassicVoiceNote::info(f.sent[0].wav).frames, c.frames);
            EXPECT_TRUE(f.sent[0].name.starts_with("Голосовое-"));
            EXPECT_TRUE(f.sent[0].name.ends_with(".wav"));
        }
    }
}

// A note is named by the time it was sent in the user's zone at that
// moment: a zone changed while the app runs names the next note.
TEST(NoteSession, ANoteIsNamedInTheZoneOfTheMoment) {
    test::HostZone host("Asia/Tokyo");
    // The empty zone makes the session look the zone up for each note. One session serves both
    // rounds, so a zone remembered from the first would give the second note the wrong name.
    SessionFixture f("");
    for (const char* zone : {"Asia/Tokyo", "America/New_York"}) {
        SCOPED_TRACE(zone);
        host.set(zone);
        // Without this the second round would read the first round's note at index 0.
        f.sent.clear();
        const auto before = std::chrono::system_clock::now();
        f.press();
        f.recorder->record(8000);
        f.session->release(f.sender());
        test::drainEvents();
        const auto after = std::chrono::system_clock::now();
        ASSERT_EQ(f.sent.size(), 1u);
        const std::string name = f.sent[0].name;
        // The clock may move on between the two readings. The name must match the time taken just
        // before the press or the one just after the send. The two zones lie 13 or 14 hours apart,
        // so a name made in the wrong one matches neither.
        EXPECT_TRUE(name == ClassicVoiceNote::name(before, zone) || name == ClassicVoiceNote::name(after, zone))
            << name << " is not " << ClassicVoiceNote::name(before, zone);
    }
}

TEST(NoteSession, LiftingBeforeTheRecorderStartedIsTooShortAndCancelsIt) {
    SessionFixture f;
    f.recorder->holdStart = true;
    f.press();
    EXPECT_EQ(f.session->phase().kind, Kind::starting);
    f.session->release(f.sender());
    // Checked without draining: the session is idle as soon as `release` returns, though the
    // recorder's start is still waiting at its gate.
    EXPECT_EQ(f.session->phase(), Phase{});
    EXPECT_EQ(f.session->message(), shortHeld);
    f.recorder->startGate->finish();
    test::drainEvents();
    // Cancelled when dropped, and again once its start has finished, so a
    // device that opened late is closed too.
    EXPECT_EQ(f.recorder->calls, (std::vector<std::string>{"start", "cancel", "cancel"}));
    EXPECT_EQ(f.session->phase(), Phase{});
}

// Reaching the limit keeps the audio as a draft, 4800000 / 16000 = 300 seconds. An interruption or
// a failure drops it and puts the seconds back to 0, even though two seconds had been recorded.
TEST(NoteSession, TheRecorderEndingByItself) {
    struct Case {
        const char* name;
        std::function<void(ScriptedRecorder&)> script;
        ClassicNoteRecording::End end;
        Phase phase;
        std::string message;
        double seconds;
    };
    const Case cases[] = {
        {"limit", [](ScriptedRecorder& r) { r.record(4800000); }, ClassicNoteRecording::End::limit, {Kind::draft, false},
         "Запись остановлена: 5 минут.", 300},
        {"interrupted", [](ScriptedRecorder& r) { r.record(32000); }, ClassicNoteRecording::End::interrupted, {},
         "Запись прервана, голосовое не сохранено.", 0},
        {"failed", [](ScriptedRecorder& r) { r.record(32000); }, ClassicNoteRecording::End::failed, {},
         "Не удалось записать голосовое.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.press();
        c.script(*f.recorder);
        f.recorder->ended(c.end);
        test::drainEvents();
        EXPECT_EQ(f.session->phase(), c.phase);
        EXPECT_EQ(f.session->message(), c.message);
        EXPECT_DOUBLE_EQ(f.session->seconds(), c.seconds);
        // Freed for the draft too: a kept recording needs the audio no longer, so the user can
        // listen to it or record elsewhere.
        EXPECT_EQ(f.audio->current, std::nullopt);
    }
}

TEST(NoteSession, AFailedStartSaysSoAndFreesTheAudio) {
    SessionFixture f;
    f.recorder->failStart = true;
    f.press();
    EXPECT_EQ(f.session->phase(), Phase{});
    EXPECT_EQ(f.session->message(), "Не удалось записать голосовое.");
    EXPECT_EQ(f.audio->current, std::nullopt);
}

// Whatever a recorder's start throws, the press ends there: no phase stays
// `starting` and no recording use stays held.
TEST(NoteSession, AStartFailingWithAnythingSaysSoAndFreesTheAudio) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
    };
    const Case cases[] = {
        {"a standard exception", std::make_exception_ptr(std::runtime_error("no device"))},
        {"anything else", std::make_exception_ptr(42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.recorder->startFailure = c.failure;
        f.press();
        EXPECT_EQ(f.session->phase(), Phase{});
        EXPECT_EQ(f.session->message(), "Не удалось записать голосовое.");
        EXPECT_EQ(f.audio->current, std::nullopt);
    }
}

// A note that lost samples anywhere between the press and the end is never
// sent nor kept: lost after the last tick, or found by a tick (a hole, or
// a microphone gone silent) just as the finger lifts, its failure still on
// its way to the session.
TEST(NoteSession, ANoteThatLostSamplesFailsAndIsNeverSent) {
    struct Case {
        const char* name;
        std::function<void(RecordingDevices&, SessionFixture&)> end;
    };
    const Case cases[] = {
        {"lost after the last tick, then released",
         [](RecordingDevices& d, SessionFixture& f) {
             // Delivers more than `captureSamples` with no tick in between, so the loss is still
             // unnoticed when the finger lifts and has to be found while the recording is being
             // finished.
             d.device().deliver(ClassicNoteRecorder::captureSamples + 320);
             f.session->release(f.sender());
         }},
        {"lost after the last tick, then kept as a draft",
         [](RecordingDevices& d, SessionFixture& f) {
             d.device().deliver(ClassicNoteRecorder::captureSamples + 320);
             static_cast<void>(f.session->keepDraft(std::nullopt));
         }},
        {"a tick found a hole as the finger lifted",
         [](RecordingDevices& d, SessionFixture& f) {
             // The release is passed to the tick itself, so it reaches the session before the
             // failure this tick finds.
             d.tick(ClassicNoteRecorder::captureSamples + 320, [&f] { f.session->release(f.sender()); });
         }},
        {"the microphone went silent as the finger lifted",
         [](RecordingDevices& d, SessionFixture& f) {
             // One silent tick fewer than `silentTicks`; the next one completes the count and
             // carries the release.
             for (std::int64_t i = 1; i < ClassicNoteRecorder::silentTicks; ++i) d.tick(0);
             d.tick(0, [&f] { f.session->release(f.sender()); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the fixture and so destroyed after it: the session and its recorder are
        // gone before the devices they use.
        RecordingDevices d;
        SessionFixture f("Europe/Moscow", d.recorders());
        f.press();
        ASSERT_EQ(f.session->phase(), (Phase{Kind::recording, false}));
        // A second of sound, twice what a note needs.
        for (int i = 0; i < 50; ++i) d.tick(320);
        c.end(d, f);
        test::drainEvents(32);
        EXPECT_EQ(f.session->phase(), Phase{});
        EXPECT_EQ(f.session->message(), "Не удалось записать голосовое.");
        EXPECT_TRUE(f.sent.empty());
        // `sent` alone would miss a note that was handed over and then failed. An empty `queued`
        // shows that the send was never begun.
        EXPECT_TRUE(f.queued.empty());
        EXPECT_TRUE(f.session->pieces().empty());
        EXPECT_EQ(f.audio->current, std::nullopt);
        EXPECT_FALSE(d.device().isOpen());
    }
    // The same recording released whole is sent.
    RecordingDevices d;
    SessionFixture f("Europe/Moscow", d.recorders());
    f.press();
    for (int i = 0; i < 50; ++i) d.tick(320);
    f.session->release(f.sender());
    test::drainEvents(32);
    ASSERT_EQ(f.sent.size(), 1u);
    // 50 ticks of 320 frames make 16000, so not one frame is missing. This shows that the failures
    // above come from the loss and not from the setup.
    EXPECT_EQ(ClassicVoiceNote::located(f.sent[0].wav).info.frames, 16000);
}

TEST(NoteSession, ProgressMovesSecondsAndTheMeter) {
    SessionFixture f;
    f.press();
    f.recorder->report({16000, 1.0});
    test::drainEvents();
    EXPECT_DOUBLE_EQ(f.session->seconds(), 1);
    EXPECT_DOUBLE_EQ(f.session->meter().value, 1);
    f.now += 0.15;
    f.recorder->report({17600, 0});
    test::drainEvents();
    EXPECT_NEAR(f.session->meter().value, 0.5, 1e-9);
}

TEST(NoteSession, ACallKeepsARecordingAsADraftAndDropsOneStarting) {
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "recording" : "starting");
        SessionFixture f;
        f.recorder->holdStart = !started;
        f.press();
        f.recorder->record(16000);
        ASSERT_TRUE(f.audio->stop);
        // The test plays the arbiter's part when a call comes in: it takes the stop function out
        // of its slot, clears the use and marks the call before it invokes the function, so the
        // session finds the audio already gone.
        ClassicAudioUse::Stop stop = std::exchange(f.audio->stop, nullptr);
        f.audio->current.reset();
        f.audio->inCall = true;
        std::shared_ptr<ClassicTask> task = stop(Cause::call);
        test::drainEvents();
        if (started) {
            ASSERT_TRUE(task);
            // The returned task tells the caller when the recording has been closed and the draft
            // is ready.
            EXPECT_TRUE(task->finished());
            EXPECT_EQ(f.session->phase(), (Phase{Kind::draft, false}));
            EXPECT_EQ(f.session->message(), "Запись остановлена звонком.");
            EXPECT_DOUBLE_EQ(f.session->seconds(), 1);
        } else {
            EXPECT_EQ(f.session->phase(), Phase{});
            // A recording that had not begun holds nothing worth keeping, so it goes without a
            // notice.
            EXPECT_EQ(f.session->message(), std::nullopt);
        }
    }
}

// An attachment error shows its own text, any other failure the general one. The audio survives a
// failed send and is wiped once a send succeeds.
TEST(NoteSession, AFailingSendKeepsTheDraftAndASecondSendWorks) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        std::string message;
    };
    const Case cases[] = {
        {"attachment", std::make_exception_ptr(ClassicAttachmentError(ClassicAttachmentError::Code::network)),
         ClassicAttachmentError(ClassicAttachmentError::Code::network).text()},
        {"other", std::make_exception_ptr(std::runtime_error("x")), "Не удалось отправить голосовое."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.sendFailure = c.failure;
        f.recordAndRelease(16000);
        EXPECT_EQ(f.session->phase(), (Phase{Kind::draft, false}));
        EXPECT_EQ(f.session->message(), c.message);
        EXPECT_FALSE(f.session->pieces().empty());
        f.sendFailure = nullptr;
        f.session->send(f.sender());
        test::drainEvents();
        ASSERT_EQ(f.sent.size(), 1u);
        EXPECT_EQ(ClassicVoiceNote::info(f.sent[0].wav).frames, 16000);
        EXPECT_EQ(f.session->phase(), Phase{});
        // The second send uses the recording already there; no new recorder is made for it.
        EXPECT_EQ(f.made, 1);
    }
}

// Closing the account while a send is under way shows idle at once, but whether the note is lost
// is not yet known. The answer comes when the gate opens and the send ends: lost if it threw, not
// lost if it went through.
TEST(NoteSession, TheBackgroundDuringASendMarksItLostOnlyWhenItFails) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "fails" : "succeeds");
        SessionFixture f;
        f.sendGate = ClassicTask::pending();
        if (fails) f.sendFailure = std::make_exception_ptr(std::runtime_error("x"));
        f.recordAndRelease(16000);
        ASSERT_EQ(f.session->phase().kind, Kind::sending);
        // Null: the recorder has already finished, so there is nothing for the caller to wait for.
        EXPECT_EQ(f.session->accountClosed(true), nullptr);
        EXPECT_FALSE(f.session->lost());
        EXPECT_EQ(f.session->phase(), Phase{});
        f.sendGate->finish();
        test::drainEvents();
        EXPECT_EQ(f.session->lost(), fails);
        EXPECT_EQ(f.session->phase(), Phase{});
    }
}

// A running recording is dropped on closing, and the returned task finishes when the recorder has
// been cancelled. It counts as lost when the app went to the background, not when the account was
// merely locked.
TEST(NoteSession, ClosingTheAccountDropsTheRecording) {
    struct Case {
        const char* name;
        bool minimized;
        bool lost;
    };
    const Case cases[] = {{"locked", false, false}, {"background", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.press();
        f.session->setMessage("notice");
        f.recorder->record(16000);
        std::shared_ptr<ClassicTask> task = f.session->accountClosed(c.minimized);
        ASSERT_TRUE(task);
        test::drainEvents();
        EXPECT_TRUE(task->finished());
        EXPECT_EQ(f.recorder->calls.back(), "cancel");
        EXPECT_TRUE(f.recorder->recorded.empty());
        EXPECT_EQ(f.session->message(), std::nullopt);
        EXPECT_EQ(f.session->lost(), c.lost);
        EXPECT_EQ(f.audio->current, std::nullopt);
    }
    // With nothing recorded, neither call returns a task to wait for, and closing still clears the
    // notice.
    SessionFixture idle;
    idle.session->setMessage("notice");
    EXPECT_EQ(idle.session->discard(), nullptr);
    EXPECT_EQ(idle.session->accountClosed(false), nullptr);
    EXPECT_EQ(idle.session->message(), std::nullopt);
}

// The queue reads the note after the session has wiped its own audio: what
// it was handed must still be the recording.
TEST(NoteSession, TheQueueKeepsItsOwnCopyWhileTheSessionWipesIts) {
    SessionFixture f;
    f.sendGate = ClassicTask::pending();
    // 24000 frames are a second and a half, well over the minimum. The gate keeps the send open,
    // so the note is queued while the session still has its pieces.
    f.recordAndRelease(24000);
    ASSERT_EQ(f.queued.size(), 1u);
    // A copy, taken while the send waits, because the session's own pieces are gone once it ends.
    std::vector<Bytes> piecesSeen = f.session->pieces();
    f.sendGate->finish();
    test::drainEvents();
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_TRUE(f.session->pieces().empty());
    const ClassicVoiceNote::Located found = ClassicVoiceNote::located(f.queued[0]->view());
    EXPECT_EQ(found.info.frames, 24000);
    // Skips the header: `offset` is where the samples begin. A buffer shared with the session
    // would no longer hold the recorded bytes here.
    const ByteView pcm = f.queued[0]->view().subspan(found.offset);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0x22; }));
    EXPECT_EQ(piecesSeen.size(), 2u);
}

TEST(NoteSession, ADraftCanBeHeardDeletedOrKeptWithTheStopNotice) {
    SessionFixture f;
    f.press();
    f.recorder->record(16000);
    std::shared_ptr<ClassicTask> task = f.session->keepDraft("Запись остановлена.");
    ASSERT_TRUE(task);
    // The phase changes before `keepDraft` returns; the draft and its notice follow when the
    // recorder has finished.
    EXPECT_EQ(f.session->phase().kind, Kind::finishing);
    test::drainEvents();
    EXPECT_EQ(f.session->phase(), (Phase{Kind::draft, false}));
    EXPECT_EQ(f.session->message(), "Запись остановлена.");
    std::optional<Secret> wav = f.session->draftWav();
    ASSERT_TRUE(wav);
    EXPECT_EQ(ClassicVoiceNote::info(wav->view()).frames, 16000);
    // A draft is already kept, so there is nothing to finish and no task.
    EXPECT_EQ(f.session->keepDraft(std::nullopt), nullptr);
    EXPECT_EQ(f.session->discard(), nullptr);
    EXPECT_EQ(f.session->phase(), Phase{});
    EXPECT_TRUE(f.session->pieces().empty());
    // Discarding removes the audio but leaves the notice standing, unlike closing the account.
    EXPECT_EQ(f.session->message(), "Запись остановлена.");
}

}  // namespace
}  // namespace qel::testing
