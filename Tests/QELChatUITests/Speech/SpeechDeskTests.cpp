/*
 * Runs the speech desk against a scripted recorder, microphone and recognition service, covering
 * both dictations and the texts of voice notes. A dictation needs consent, then goes from starting
 * to recording to sending and back to idle, ending in a delivery, a message or neither. The desk's
 * work runs in coroutines, so a test acts, calls drainEvents() and only then checks the state; a
 * Gate holds a step open when the state in between matters. Many tests open the gate after a
 * cancel, a leave or a restart to prove that a late answer changes nothing. The audio arbiter is
 * shared with the desk, so tests can take the sound away or see that it was let go.
 */
#include "QELChatUI/Speech/ClassicSpeechDesk.h"

#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "../Notes/RecordingDevices.h"
#include "SpeechFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::Gate;
using testing::SpeechRecorder;
using Desk = voice::ClassicSpeechDesk;
using Dictation = Desk::Dictation;

// Expected for dictations and voice notes alike when a cancel comes after the service has called
// its sound callback.
const std::string cancelledSentText = "Распознавание отменено. Запись могла уже дойти до сервера.";

// One recognition request as the service saw it.
struct Heard {
    Secret body;
    std::function<void()> sound;
};

class SpeechDeskTest : public ::testing::Test {
protected:
    SpeechDeskTest() {
        // The size is read when the desk asks for a recorder, so a test sets bytesToRecord before
        // it starts a dictation. Each recorder is also kept in recorders, where back() is the
        // latest one.
        desk = std::make_unique<Desk>(audio, microphone.make(), [this] {
            auto recorder = std::make_shared<SpeechRecorder>();
            recorder->record(bytesToRecord);
            recorders.push_back(recorder);
            return recorder;
        });
    }

    // The service: keeps every body, sends the audio at once when `sendAtOnce`,
    // waits for `answerGate` when set and answers `answer`.
    Desk::Transcribe service() {
        // The captures of a coroutine lambda live in the closure, not in the coroutine, so the
        // closure must stay alive until the awaitable has finished.
        return [this](Secret body, std::function<void()> sound) -> asio::awaitable<std::string> {
            // Calling sound() is what marks the audio as gone out. With sendAtOnce false it is
            // never called here, so a cancel counts as one made before sending.
            if (sendAtOnce) sound();
            heard.push_back({std::move(body), sound});
            // Each run holds its own gate, so a test can put a new one in answerGate while an
            // earlier run still waits on the old one.
            std::shared_ptr<Gate> gate = answerGate;
            if (gate) {
                auto w = gate->wait();
                co_await std::move(w);
            }
            // The failure flag and the answer are read after the gate, so a held run returns
            // whatever is set when it is let go, not what was set when it began.
            if (serviceFails) throw ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::late, true);
            co_return answer;
        };
    }
    static Desk::Allowed allowedIs(bool value) {
        return [value]() -> asio::awaitable<bool> { co_return value; };
    }

    // Consent given and a dictation recording in chat `peer`.
    void recording(const std::string& peer = "anna") {
        // Consent has to come first: without it startDictation leaves the desk idle and the
        // assertion below fails.
        desk->setDictationConsented(true);
        desk->startDictation(peer, allowedIs(true), service());
        test::drainEvents();
        ASSERT_EQ(desk->dictation(), Dictation::recording);
    }

    // The desk is declared after audio and microphone and so is destroyed before them; the
    // functions from microphone.make() point back into microphone and must not outlive it.
    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    testing::Microphone microphone;
    std::unique_ptr<Desk> desk;
    std::vector<std::shared_ptr<SpeechRecorder>> recorders;
    // One second at 16 kHz with two bytes a sample, twice the smallest dictation that is sent.
    std::size_t bytesToRecord = 32000;
    std::vector<Heard> heard;
    std::shared_ptr<Gate> answerGate;
    bool sendAtOnce = true;
    bool serviceFails = false;
    std::string answer = "привет";
};

TEST_F(SpeechDeskTest, ConsentIsAskedOnceAndSurvivesOnlyARepair) {
    desk->startDictation("anna", allowedIs(true), service());
    test::drainEvents();
    EXPECT_EQ(desk->dictation(), Dictation::idle) << "no dictation before consent";

    int started = 0;
    desk->askConsent("anna", [&] { ++started; });
    EXPECT_EQ(desk->consentPeer(), "anna");
    // Proceeding records the consent, clears the asked peer and runs the kept start, all before it
    // returns.
    desk->proceedConsent();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(desk->dictationConsented());
    EXPECT_FALSE(desk->consentPeer());
    desk->proceedConsent();
    EXPECT_EQ(started, 1) << "the kept start runs once";

    // The flag decides what happens to the consent: closing with true keeps it, closing with false
    // forgets it.
    static_cast<void>(desk->accountClosed(true));
    EXPECT_TRUE(desk->dictationConsented());
    static_cast<void>(desk->accountClosed(false));
    EXPECT_FALSE(desk->dictationConsented());
}

TEST_F(SpeechDeskTest, ConsentPromptIsNotShownWhileADictationRuns) {
    recording();
    desk->askConsent("boris", [] {});
    EXPECT_FALSE(desk->consentPeer());
}

TEST_F(SpeechDeskTest, SmallestDictationIsSixteenThousandBytes) {
    struct Case {
        const char* name;
        std::size_t bytes;
        bool sent;
    };
    // The limit is half a second: 16,000 bytes are 8,000 samples. 12,800 bytes are 0.4 s, and
    // 15,999 miss the limit by a single byte.
    for (const Case& c : {Case{"12,800 bytes", 12800, false}, Case{"15,999 bytes", 15999, false},
                          Case{"16,000 bytes", 16000, true}, Case{"a second", 32000, true}}) {
        SCOPED_TRACE(c.name);
        // One desk serves all the cases, so requests from the case before would spoil the count
        // below.
        heard.clear();
        bytesToRecord = c.bytes;
        recording();
        desk->finishDictation(std::nullopt);
        test::drainEvents();
        EXPECT_EQ(desk->dictation(), Dictation::idle);
        EXPECT_FALSE(desk->holdsSound());
        EXPECT_FALSE(audio->current);
        ASSERT_EQ(heard.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // The service gets a whole WAV, the header plus the samples, while the minimum is
            // checked against the samples alone: the 16,000-byte case passes without help from the
            // header.
            EXPECT_EQ(heard[0].body.count(), ClassicVoiceNote::headerSize + c.bytes);
            ASSERT_TRUE(desk->delivery());
            EXPECT_EQ(desk->delivery()->text, "привет");
            EXPECT_EQ(desk->delivery()->peer, "anna");
        } else {
            EXPECT_EQ(desk->message(), "Слишком короткая диктовка — ничего не отправлено.");
        }
    }
}

TEST_F(SpeechDeskTest, TheServiceKeepsItsOwnCopyOfTheRecording) {
    answerGate = std::make_shared<Gate>();
    recording();
    desk->finishDictation(std::nullopt);
    test::drainEvents();
    ASSERT_EQ(heard.size(), 1u);
    // The recorder's pieces were wiped, the request's copy still holds sound.
    const Bytes copy(heard[0].body.data(), heard[0].body.data() + heard[0].body.count());
    EXPECT_EQ(copy.size(), ClassicVoiceNote::headerSize + 32000);
    EXPECT_FALSE(testing::allZero(Bytes(copy.begin() + ClassicVoiceNote::headerSize, copy.end())));
    answerGate->open();
    test::drainEvents();
    EXPECT_TRUE(desk->delivery());
}

TEST_F(SpeechDeskTest, FiveMinuteLimitSendsOnlyWhenTheChatIsOnScreen) {
    struct Case {
        const char* name;
        std::optional<std::string> watched;
        bool sent;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"on screen", "anna", true, "Диктовка остановлена: 5 минут. Запись ушла на распознавание."},
        {"not on screen", std::nullopt, false,
         "Диктовка остановлена: 5 минут, а чата не было на экране. Ничего не отправлено."},
        {"another chat on screen", "boris", false,
         "Диктовка остановлена: 5 минут, а чата не было на экране. Ничего не отправлено."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        recording();
        // 5 minutes × 60 seconds × 16,000 frames = 4,800,000 frames, handed to the recorder as it
        // starts.
        EXPECT_EQ(recorders.back()->limit, 4800000);
        desk->setWatchedPeer(c.watched);
        // The recorder reports the limit itself and finishDictation is never called, so the desk
        // must choose between sending and cancelling by comparing the watched peer with the
        // dictation's peer, "anna".
        recorders.back()->ended(ClassicNoteRecording::End::limit);
        test::drainEvents();
        EXPECT_EQ(desk->dictation(), Dictation::idle);
        EXPECT_EQ(heard.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(desk->message(), c.message) << "the note stays after the text came";
        if (!c.sent) {
            EXPECT_EQ(recorders.back()->calls.back(), "cancel");
        }
    }
}

TEST_F(SpeechDeskTest, CancelWhileSendingSaysWhetherTheAudioWentOut) {
    for (bool went : {false, true}) {
        SCOPED_TRACE(went ? "after the audio went out" : "before the audio went out");
        // A fresh gate for each pass, since the one from the pass before has already been opened.
        answerGate = std::make_shared<Gate>();
        sendAtOnce = went;
        const auto before = desk->delivery();
        recording();
        desk->finishDictation(std::nullopt);
        test::drainEvents();
        ASSERT_EQ(desk->dictation(), Dictation::sending);
        desk->cancelDictation();
        EXPECT_EQ(desk->dictation(), Dictation::idle);
        if (went) {
            EXPECT_EQ(desk->message(), cancelledSentText);
        } else {
            // Nothing had left the device, so the cancel needs no explanation and no message is
            // set.
            EXPECT_FALSE(desk->message());
        }
        answerGate->open();
        test::drainEvents();
        EXPECT_EQ(desk->delivery(), before) << "the late answer is dropped";
    }
}

TEST_F(SpeechDeskTest, LateAnswersAfterLeaveOrCloseChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(Desk&)> act;
    };
    const std::vector<Case> cases = {
        {"cancel", [](Desk& d) { d.cancelDictation(); }},
        {"leave", [](Desk& d) { d.leaveChat("anna"); }},
        {"close", [](Desk& d) { static_cast<void>(d.accountClosed(true)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerGate = std::make_shared<Gate>();
        sendAtOnce = false;
        recording();
        desk->finishDictation(std::nullopt);
        test::drainEvents();
        c.act(*desk);
        // Read after the act, which may move the serial itself; from here on the late answer must
        // not move it.
        const std::uint64_t serial = desk->serial();
        answerGate->open();
        test::drainEvents();
        EXPECT_EQ(desk->serial(), serial);
        EXPECT_FALSE(desk->delivery());
        EXPECT_EQ(desk->dictation(), Dictation::idle);
    }
}

TEST_F(SpeechDeskTest, TwoEqualDeliveriesHaveTheirOwnSerials) {
    std::vector<ClassicDictationDelivery> seen;
    QObject::connect(desk.get(), &Desk::deliveryChanged, [&] {
        // The signal may also fire when no delivery is set; such calls are skipped so that seen
        // holds deliveries only.
        if (desk->delivery()) seen.push_back(*desk->delivery());
    });
    for (int i = 0; i < 2; ++i) {
        recording();
        desk->finishDictation(std::nullopt);
        test::drainEvents();
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, seen[1].text);
    // Peer and text are equal, so the growing serial is what tells the second delivery from a
    // repeat of the first.
    EXPECT_LT(seen[0].serial, seen[1].serial);
}

TEST_F(SpeechDeskTest, StartingRefusalsAndFailures) {
    struct Case {
        const char* name;
        ClassicNotePermission permission;
        bool allowed;
        bool arbiterBusy;
        bool failStart;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"denied", ClassicNotePermission::denied, true, false, false,
         "Разрешите QEL доступ к микрофону в настройках устройства."},
        {"asked and granted", ClassicNotePermission::unknown, true, false, false,
         "Доступ к микрофону разрешён. Нажмите «Надиктовать» ещё раз."},
        {"a call or canvas", ClassicNotePermission::granted, false, false, false,
         "Диктовка недоступна во время звонка, общего холста, записи голосового и пробы фона."},
        {"audio held by a recording", ClassicNotePermission::granted, true, true, false,
         "Диктовка недоступна во время звонка, общего холста, записи голосового и пробы фона."},
        {"recorder fails", ClassicNotePermission::granted, true, false, true,
         "Не удалось включить микрофон для диктовки."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        microphone.permission = c.permission;
        // The busy case leaves the arbiter held by a recording, which would make the next case
        // fail for the wrong reason.
        audio->current.reset();
        audio->stop = nullptr;
        if (c.arbiterBusy) {
            ASSERT_TRUE(audio->begin(ClassicAudioUse::Use::recording, nullptr));
        }
        // The new desk is built before the assignment destroys the old one, so for a moment both
        // share the same arbiter.
        desk = std::make_unique<Desk>(audio, microphone.make(), [this, fail = c.failStart] {
            auto recorder = std::make_shared<SpeechRecorder>();
            recorder->failStart = fail;
            recorders.push_back(recorder);
            return recorder;
        });
        desk->setDictationConsented(true);
        desk->startDictation("anna", allowedIs(c.allowed), service());
        test::drainEvents();
        EXPECT_EQ(desk->dictation(), Dictation::idle);
        EXPECT_EQ(desk->message(), c.message);
        EXPECT_FALSE(desk->holdsSound());
        // In the busy case the arbiter still belongs to the recording, so the check is only that
        // the dictation does not hold it.
        EXPECT_EQ(audio->current == ClassicAudioUse::Use::dictation, false);
    }
}

// Whatever a recorder's start throws, the dictation ends there and the
// audio is let go.
TEST_F(SpeechDeskTest, AStartFailingWithAnythingSaysSoAndFreesTheAudio) {
    // The int is not a std::exception, so a handler for that type alone would let it through and
    // leave the audio held.
    const std::exception_ptr failures[] = {std::make_exception_ptr(std::runtime_error("no device")),
                                           std::make_exception_ptr(42)};
    for (const std::exception_ptr& failure : failures) {
        desk = std::make_unique<Desk>(audio, microphone.make(), [this, failure] {
            auto recorder = std::make_shared<SpeechRecorder>();
            recorder->startFailure = failure;
            recorders.push_back(recorder);
            return recorder;
        });
        desk->setDictationConsented(true);
        desk->startDictation("anna", allowedIs(true), service());
        test::drainEvents();
        EXPECT_EQ(desk->dictation(), Dictation::idle);
        EXPECT_EQ(desk->message(), "Не удалось включить микрофон для диктовки.");
        EXPECT_FALSE(desk->holdsSound());
        EXPECT_EQ(audio->current, std::nullopt);
    }
}

// A dictation that lost samples anywhere between its start and its end is
// never sent: lost after the last tick, or found by a tick (a hole, or a
// microphone gone silent) just as the user ends it.
TEST_F(SpeechDeskTest, ADictationThatLostSamplesIsNeverSent) {
    struct Case {
        const char* name;
        std::function<void(testing::RecordingDevices&)> end;
    };
    const Case cases[] = {
        {"lost after the last tick",
         [this](testing::RecordingDevices& d) {
             // More samples than captureSamples arrive with no tick after them, so the loss has to
             // be found while the dictation is being finished.
             d.device().deliver(ClassicNoteRecorder::captureSamples + 320);
             desk->finishDictation(std::nullopt);
         }},
        {"a tick found a hole as the user ended it",
         [this](testing::RecordingDevices& d) {
             d.tick(ClassicNoteRecorder::captureSamples + 320, [this] { desk->finishDictation(std::nullopt); });
         }},
        {"the microphone went silent as the user ended it",
         [this](testing::RecordingDevices& d) {
             // The loop makes silentTicks - 1 empty ticks, one short of the limit; the tick after
             // it reaches the limit and carries the user's finish with it.
             for (std::int64_t i = 1; i < ClassicNoteRecorder::silentTicks; ++i) d.tick(0);
             d.tick(0, [this] { desk->finishDictation(std::nullopt); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RecordingDevices d;
        heard.clear();
        desk = std::make_unique<Desk>(audio, microphone.make(), d.recorders());
        recording();
        // 50 ticks of 320 samples make 16,000 samples, a full second, so the recording cannot be
        // turned down for being too short.
        for (int i = 0; i < 50; ++i) d.tick(320);
        c.end(d);
        test::drainEvents(32);
        EXPECT_EQ(desk->dictation(), Dictation::idle);
        EXPECT_EQ(desk->message(), "Диктовка прервана, ничего не отправлено.");
        EXPECT_TRUE(heard.empty());
        EXPECT_EQ(desk->delivery(), std::nullopt);
        EXPECT_FALSE(desk->holdsSound());
        EXPECT_FALSE(d.device().isOpen());
        // The desk uses recorders made by d, so it must be gone, and its remaining work drained,
        // before d is destroyed at the end of the pass.
        desk.reset();
        test::drainEvents(32);
    }
    // Ended whole, the same dictation goes out.
    testing::RecordingDevices d;
    heard.clear();
    desk = std::make_unique<Desk>(audio, microphone.make(), d.recorders());
    recording();
    for (int i = 0; i < 50; ++i) d.tick(320);
    desk->finishDictation(std::nullopt);
    test::drainEvents(32);
    // The control for the cases above: the same 50 ticks without a loss do reach the service, so
    // it is the loss that stopped them.
    EXPECT_EQ(heard.size(), 1u);
    desk.reset();
    test::drainEvents(32);
}

TEST_F(SpeechDeskTest, TheArbiterTakingTheAudioEndsTheDictation) {
    recording();
    ASSERT_EQ(audio->current, ClassicAudioUse::Use::dictation);
    // Closing the account at the arbiter makes it stop its current user. The returned task is
    // finished only once that stop is done, here after the recorder's cancel.
    std::shared_ptr<ClassicTask> stopping = audio->accountClosed();
    test::drainEvents();
    EXPECT_EQ(desk->dictation(), Dictation::idle);
    EXPECT_EQ(desk->message(), "Диктовка прервана, ничего не отправлено.");
    ASSERT_TRUE(stopping);
    EXPECT_TRUE(stopping->finished());
    EXPECT_EQ(recorders.back()->calls.back(), "cancel");
}

TEST_F(SpeechDeskTest, SecondPressWhileStartingDoesNothing) {
    auto gate = std::make_shared<Gate>();
    // The gate holds the recorder inside start(), which keeps the desk in the starting state for
    // as long as the test needs.
    desk = std::make_unique<Desk>(audio, microphone.make(), [this, gate] {
        auto recorder = std::make_shared<SpeechRecorder>();
        recorder->startGate = gate;
        recorder->record(32000);
        recorders.push_back(recorder);
        return recorder;
    });
    desk->setDictationConsented(true);
    desk->startDictation("anna", allowedIs(true), service());
    test::drainEvents();
    ASSERT_EQ(desk->dictation(), Dictation::starting);
    // Neither a finish nor a second start counts while starting: the state stays the same and no
    // second recorder is made.
    desk->finishDictation(std::nullopt);
    desk->startDictation("anna", allowedIs(true), service());
    test::drainEvents();
    EXPECT_EQ(desk->dictation(), Dictation::starting);
    EXPECT_EQ(recorders.size(), 1u);
    gate->open();
    test::drainEvents();
    EXPECT_EQ(desk->dictation(), Dictation::recording);
    // 16,000 frames at 16,000 a second make the 1.0 s expected below.
    recorders.back()->report({16000, 0.5});
    test::drainEvents();
    EXPECT_DOUBLE_EQ(desk->seconds(), 1.0);
}

TEST_F(SpeechDeskTest, EmptyOrFailedAnswers) {
    answer = "";
    recording();
    desk->finishDictation(std::nullopt);
    test::drainEvents();
    // An answer without words is no delivery: the draft gets nothing and the user is told why.
    EXPECT_EQ(desk->message(), "Сервер не нашёл в записи слов.");
    EXPECT_FALSE(desk->delivery());

    serviceFails = true;
    recording();
    desk->finishDictation(std::nullopt);
    test::drainEvents();
    EXPECT_EQ(desk->message(), ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::late, true).text());
}

// One space joins the two parts unless either is empty or the draft already ends in white space, a
// tab, newline or no-break space included. The start of the piece is not looked at, so "буква" and
// " с пробелом" come out with two spaces.
TEST(SpeechRulesTest, Appended) {
    struct Case {
        const char* draft;
        const char* piece;
        const char* joined;
    };
    const Case cases[] = {
        {"Привет", "мир", "Привет мир"},
        {"Конец.", "Начало", "Конец. Начало"},
        {"Пробел ", "текст", "Пробел текст"},
        {"Таб\t", "текст", "Таб\tтекст"},
        {"Строка\n", "текст", "Строка\nтекст"},
        {"Неразрывный\u00A0", "текст", "Неразрывный\u00A0текст"},
        {"", "текст", "текст"},
        {"черновик", "", "черновик"},
        {"буква", " с пробелом", "буква  с пробелом"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draft);
        EXPECT_EQ(ClassicSpeechRules::appended(c.draft, c.piece), c.joined);
    }
}

// Voice-note texts.

class VoiceTextTest : public SpeechDeskTest {
protected:
    // Stands in for the step that fetches a note's bytes; with a gate, the run is held there,
    // before the service is called.
    Desk::Prepare body(std::shared_ptr<Gate> gate = nullptr) {
        return [gate]() -> asio::awaitable<Bytes> {
            if (gate) {
                auto w = gate->wait();
                co_await std::move(w);
            }
            co_return testing::bytesOf("RIFF-body");
        };
    }
    // a1 and b1 share the id "m1" and differ only in the peer, so a desk that looked at the id
    // alone would mix them up.
    const ClassicSpeechKey a1{"anna", testing::bytesOf("m1")};
    const ClassicSpeechKey a2{"anna", testing::bytesOf("m2")};
    const ClassicSpeechKey b1{"boris", testing::bytesOf("m1")};
};

TEST_F(VoiceTextTest, AnswerBecomesTheTextOfThatNote) {
    desk->startText(a1, body(), service());
    // The running state is set inside startText itself, before any event is drained, so a second
    // press already sees it.
    EXPECT_EQ(desk->text(a1), ClassicVoiceTextState::running());
    test::drainEvents();
    EXPECT_EQ(desk->text(a1), ClassicVoiceTextState::text("привет"));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].body.count(), 9u) << "the service got its own copy of the body";
    EXPECT_FALSE(desk->text(b1));
}

TEST_F(VoiceTextTest, FailuresAndEmptyAnswers) {
    answer = "";
    desk->startText(a1, body(), service());
    desk->startText(a2, []() -> asio::awaitable<Bytes> {
        throw ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::notVoice, false);
        // Never reached, but without a co_return the lambda is no coroutine and would throw at the
        // call instead of when awaited.
        co_return Bytes{};
    }, service());
    test::drainEvents();
    EXPECT_EQ(desk->text(a1), ClassicVoiceTextState::failed("Сервер не нашёл в записи слов."));
    EXPECT_EQ(desk->text(a2), ClassicVoiceTextState::failed(
                                  ClassicTranscriptProblem(ClassicTranscriptProblem::Reason::notVoice).text()));
    EXPECT_EQ(heard.size(), 1u) << "a failed prepare sends nothing";
}

TEST_F(VoiceTextTest, StartWhileRunningDoesNothingAndStaleRunsAreDropped) {
    answerGate = std::make_shared<Gate>();
    desk->startText(a1, body(), service());
    test::drainEvents();
    desk->startText(a1, body(), service());
    test::drainEvents();
    EXPECT_EQ(heard.size(), 1u);

    // Forgotten and restarted: the first run's answer must not land.
    std::shared_ptr<Gate> first = answerGate;
    desk->forget(a1);
    EXPECT_FALSE(desk->text(a1));
    answerGate = std::make_shared<Gate>();
    answer = "второй";
    desk->startText(a1, body(), service());
    test::drainEvents();
    first->open();
    test::drainEvents();
    // The first run also returns "второй", because the answer is read after the gate. Only the
    // state still being running here shows that its result was dropped.
    EXPECT_EQ(desk->text(a1), ClassicVoiceTextState::running());
    answerGate->open();
    test::drainEvents();
    EXPECT_EQ(desk->text(a1), ClassicVoiceTextState::text("второй"));
}

TEST_F(VoiceTextTest, CancelSaysWhetherTheNoteWentOut) {
    for (bool went : {false, true}) {
        SCOPED_TRACE(went ? "after it went out" : "before it went out");
        answerGate = std::make_shared<Gate>();
        sendAtOnce = went;
        desk->startText(a1, body(), service());
        test::drainEvents();
        desk->cancelText(a1);
        if (went) {
            // Once the note has gone out, its cancel leaves a visible failure; before that, it
            // removes the state as if nothing had been started.
            EXPECT_EQ(desk->text(a1), ClassicVoiceTextState::failed(cancelledSentText));
        } else {
            EXPECT_FALSE(desk->text(a1));
        }
        answerGate->open();
        test::drainEvents();
        EXPECT_NE(desk->text(a1), ClassicVoiceTextState::text("привет"));
        desk->forget(a1);
    }
}

TEST_F(VoiceTextTest, OpeningAndLeavingChatsDropsTheirTexts) {
    desk->startText(a1, body(), service());
    desk->startText(b1, body(), service());
    test::drainEvents();
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // This run waits in its prepare step, so the chat is left below with one finished text, a1,
    // and one still running, a2.
    desk->startText(a2, body(gate), service());
    test::drainEvents();
    auto ids = desk->records("anna");
    // Running and finished texts both count, and the note of "boris" does not.
    EXPECT_EQ(ids.size(), 2u);

    desk->setDictationConsented(true);
    // Opening a chat drops the texts of the other chats and keeps its own; leaving it then drops
    // those too.
    desk->openChat("anna");
    EXPECT_FALSE(desk->text(b1));
    EXPECT_TRUE(desk->text(a1));
    desk->leaveChat("anna");
    EXPECT_FALSE(desk->text(a1));
    EXPECT_FALSE(desk->text(a2));
    EXPECT_TRUE(desk->records("anna").empty());
    gate->open();
    test::drainEvents();
    EXPECT_FALSE(desk->text(a2)) << "a run of a left chat does not come back";
    EXPECT_TRUE(desk->dictationConsented());
}

}  // namespace
}  // namespace qel
