/*
 * Drives ClassicMailboxSpeech through whole transcription and read-aloud requests, with the
 * session, the connection and both clocks replaced by fakes. A test sets what the session and the
 * speech host answer, starts a request on the fixture's io_context and looks at the value or
 * problem it ends with. How far a refused request got is read from three traces: the number of
 * dials, the number of tickets asked for, and the starts kept by the pace. A read-aloud request
 * checks the session, takes its login's opening in the pace, connects, and only then asks for its
 * ticket.
 */
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Speech/ClassicMailboxSpeech.h"

#include "../../QELClassicAccountTests/SpeechTestSupport.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using SpeakReason = ClassicSpeakProblem::Reason;
using TranscriptReason = ClassicTranscriptProblem::Reason;
using testing::settle;
using testing::speechAnswer;
using testing::SpeechClock;
using testing::speechSecond;
using testing::SpeechTransport;

// A mailbox session whose answers the test sets.
class FakeSession : public ClassicSpeechSession {
public:
    // Counts the call before deciding, so with failFrom = 3 the first two calls pass and the third
    // and later ones throw. Cancellation is tested before stopped, so when both flags are set the
    // caller sees operation_aborted and not a disconnected mailbox.
    asio::awaitable<void> current() override {
        ++currentCalls;
        if (cancelled) throw std::system_error(asio::error::operation_aborted);
        if (stopped || (failFrom > 0 && currentCalls >= failFrom)) {
            throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
        }
        co_return;
    }
    asio::awaitable<bool> ended() override { co_return stopped; }
    std::string login() const override { return "anna"; }
    std::string classicHost() const override { return "classic.example"; }
    asio::awaitable<bool> supportsTranscription() override { co_return !stopped && transcription; }
    asio::awaitable<std::string> transcriptionTicket() override {
        ++transcriptionTickets;
        co_return "tk";
    }
    // Unlike supportsTranscription(), this ignores stopped. The empty limit that a stopped mailbox
    // must report therefore has to come from ClassicMailboxSpeech itself.
    asio::awaitable<std::optional<std::int64_t>> speakingLimit() override { co_return limit; }
    asio::awaitable<std::string> speakingTicket() override {
        ++speakingTickets;
        co_return "kt1.a.b";
    }

    bool stopped = false;
    bool cancelled = false;
    bool transcription = true;
    // Empty means that the server doesn't offer reading aloud.
    std::optional<std::int64_t> limit = 5000;
    // From this call of current() on, the session is no longer the account's.
    int failFrom = 0;
    int currentCalls = 0;
    int transcriptionTickets = 0;
    int speakingTickets = 0;
};

// A pace clock that jumps forward to whatever a sleeper waits for.
class JumpingClock : public ChannelClock {
public:
    std::uint64_t now() override { return time; }
    asio::awaitable<void> sleep(std::uint64_t deadline) override {
        // The length of the wait is noted before time moves; the other way round it would come out
        // as zero for a future deadline. Nothing really sleeps, so a two-minute wait takes no test
        // time.
        slept.push_back(deadline - time);
        time = std::max(time, deadline);
        co_return;
    }
    std::uint64_t time = 9'000 * speechSecond;
    std::vector<std::uint64_t> slept;
};

// Carries only the tags: 16 bytes of RIFF, filler and WAVEfmt, then filler up to 64. It serves
// both as the recording to transcribe and as the audio the speech host returns.
std::string wave() {
    std::string out = "RIFF";
    out += std::string(4, '\x01');
    out += "WAVEfmt ";
    out.resize(64, '\x02');
    return out;
}

// Both services share one dial and one race clock, while the pace has a clock of its own. A wait
// in the pace thus doesn't use up a connection's time limit, and advancing the race clock doesn't
// age any starts.
class SpeechMailbox : public ::testing::Test {
protected:
    SpeechMailbox() {
        speakService.host = transcribeService.host = "speech.example";
        speakService.clock = transcribeService.clock = raceClock;
        // Reads dialError and answer when it is called, not when it is built, so a test may change
        // either one after construction. Each dial gets a fresh transport that already holds the
        // answer.
        ClassicSpeechDial dial = [this]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
            ++dials;
            if (dialError) std::rethrow_exception(dialError);
            auto next = std::make_shared<SpeechTransport>();
            next->feed(answer);
            co_return next;
        };
        speakService.dial = transcribeService.dial = dial;
    }

    // For work that must finish without outside help: done is checked right after settling. Tests
    // whose request has to hang call testing::start themselves and keep the returned object.
    template <class T>
    std::shared_ptr<testing::Finished<T>> run(asio::awaitable<T> work) {
        auto finished = testing::start(io, signal, std::move(work));
        settle(io);
        EXPECT_TRUE(finished->done);
        return finished;
    }
    std::shared_ptr<testing::Finished<Bytes>> speak(std::string voice = "ru-anna") {
        return run(speech.speak("Привет", std::move(voice), speakService, pace));
    }
    // The scope has to match the one under which the mailbox books its requests: host and login as
    // FakeSession reports them, with port 7443. Under another scope the list would be empty even
    // after a successful request.
    std::vector<std::uint64_t> starts() {
        auto finished = run(pace->starts(ClassicSpeakPace::Scope{"classic.example", 7443, "anna"}));
        return finished->value.value_or(std::vector<std::uint64_t>{});
    }
    template <class T>
    std::optional<ClassicSpeakProblem> speakProblem(const testing::Finished<T>& finished) {
        return testing::errorOf<ClassicSpeakProblem>(finished);
    }
    template <class T>
    std::optional<ClassicTranscriptProblem> transcriptProblem(const testing::Finished<T>& finished) {
        return testing::errorOf<ClassicTranscriptProblem>(finished);
    }

    // Declared first because pace takes its executor from here. Members are destroyed in reverse
    // order, so io also outlives pace and the services.
    asio::io_context io;
    asio::cancellation_signal signal;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    ClassicMailboxSpeech speech{session};
    std::shared_ptr<SpeechClock> raceClock = std::make_shared<SpeechClock>();
    std::shared_ptr<JumpingClock> paceClock = std::make_shared<JumpingClock>();
    std::shared_ptr<ClassicSpeakPace> pace = std::make_shared<ClassicSpeakPace>(io.get_executor(), paceClock);
    ClassicSpeakService speakService;
    ClassicSpeechService transcribeService;
    std::string answer = speechAnswer(200, "audio/wav", wave());
    std::exception_ptr dialError;
    int dials = 0;
};

TEST_F(SpeechMailbox, AStoppedMailboxOffersNothing) {
    session->stopped = true;
    EXPECT_EQ(run(speech.transcriptionAvailable())->value, false);
    const auto limit = run(speech.speakingLimit())->value;
    // Two optionals are nested here: the outer one says that the call returned, the inner one that
    // no limit is offered. The outer must be checked before it is dereferenced.
    ASSERT_TRUE(limit);
    EXPECT_FALSE(*limit);
    EXPECT_EQ(run(speech.speakingAvailable())->value, false);
    auto transcribed = run(speech.transcribe(Secret(bytesOf(wave())), transcribeService, [] {}));
    EXPECT_EQ(transcriptProblem(*transcribed), ClassicTranscriptProblem(TranscriptReason::signedOut));
    EXPECT_EQ(speakProblem(*speak()), ClassicSpeakProblem(SpeakReason::signedOut));
    // stopped stays set, so this also shows that a cancelled check is reported as cancelled and
    // not as signedOut.
    session->cancelled = true;
    EXPECT_EQ(speakProblem(*speak()), ClassicSpeakProblem(SpeakReason::cancelled));
    // The counter is not reset in between, so it covers all the requests above.
    EXPECT_EQ(dials, 0);
}

TEST_F(SpeechMailbox, FeaturesTheServerDoesNotOfferFailBeforeAnyConnection) {
    session->transcription = false;
    session->limit = std::nullopt;
    EXPECT_EQ(run(speech.transcriptionAvailable())->value, false);
    EXPECT_EQ(run(speech.speakingAvailable())->value, false);
    auto transcribed = run(speech.transcribe(Secret(bytesOf(wave())), transcribeService, [] {}));
    EXPECT_EQ(transcriptProblem(*transcribed), ClassicTranscriptProblem(TranscriptReason::unavailable));
    EXPECT_EQ(speakProblem(*speak()), ClassicSpeakProblem(SpeakReason::unavailable));
    EXPECT_EQ(dials, 0);
    // A feature that isn't offered must not use up one of the login's starts either.
    EXPECT_TRUE(starts().empty());
}

TEST_F(SpeechMailbox, TranscriptionAsksItsTicketForThisSession) {
    // Must be set before the request, because the transport is fed at the moment of the dial.
    answer = speechAnswer(200, "application/json", R"({"text":"да","model":"gigaam"})");
    EXPECT_EQ(run(speech.transcriptionAvailable())->value, true);
    int sounds = 0;
    auto transcribed = run(speech.transcribe(Secret(bytesOf(wave())), transcribeService, [&sounds] { ++sounds; }));
    EXPECT_EQ(transcribed->value, std::optional<std::string>("да"));
    EXPECT_EQ(session->transcriptionTickets, 1);
    // The callback runs once for the whole request.
    EXPECT_EQ(sounds, 1);
    // Transcription is not paced.
    EXPECT_TRUE(starts().empty());
}

TEST_F(SpeechMailbox, ReadingAloudMarksOneStartAndReturnsTheAudio) {
    EXPECT_EQ(run(speech.speakingLimit())->value, std::optional<std::optional<std::int64_t>>(5000));
    auto spoken = speak();
    ASSERT_TRUE(spoken->value);
    // The audio comes back exactly as the host sent it, tags and filler included.
    EXPECT_EQ(textOf(*spoken->value), wave());
    EXPECT_EQ(session->speakingTickets, 1);
    // The start carries the pace clock's time. Nothing had to wait, so the clock still shows its
    // initial 9000 s.
    EXPECT_EQ(starts(), std::vector<std::uint64_t>{9'000 * speechSecond});
}

// The first two rows leave the dial working, so zero dials there proves that the voice was refused
// beforehand. The third row gets as far as one dial and fails before the ticket.
TEST_F(SpeechMailbox, RefusalsBeforeThePaceLeaveNoMark) {
    struct Case {
        const char* name;
        std::string voice;
        std::exception_ptr dial;
        SpeakReason reason;
        int dials;
    };
    const Case cases[] = {
        {"empty voice", "", nullptr, SpeakReason::noVoice, 0},
        {"upper-case voice", "Anna", nullptr, SpeakReason::noVoice, 0},
        {"no connection", "ru-anna", std::make_exception_ptr(std::runtime_error("unreachable")),
         SpeakReason::noService, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dials are counted per row. The ticket counter needs no reset, since it must stay at zero
        // through all rows.
        dials = 0;
        dialError = c.dial;
        EXPECT_EQ(speakProblem(*speak(c.voice)), ClassicSpeakProblem(c.reason));
        EXPECT_EQ(dials, c.dials);
        EXPECT_EQ(session->speakingTickets, 0);
        EXPECT_TRUE(starts().empty());
    }
}

// Ten requests start at 9000 s. The eleventh comes at 9030 s and may start once the first is 120 s
// old, at 9120 s, so it sleeps 90 s. All eleven starts are still listed, because they are kept for
// longer than the short window.
TEST_F(SpeechMailbox, TheEleventhRequestWaitsUntilTheFirstIsTwoMinutesOld) {
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(speak()->value);
    }
    EXPECT_TRUE(paceClock->slept.empty());
    paceClock->time += 30 * speechSecond;
    EXPECT_TRUE(speak()->value);
    EXPECT_EQ(paceClock->slept, std::vector<std::uint64_t>{90 * speechSecond});
    EXPECT_EQ(starts().size(), 11u);
}

// failFrom picks which session check fails, and the ticket count confirms where the request
// stopped: none for calls 2 and 3, one for calls 4 and 5. The last row matters most: the audio has
// already arrived and must still be withheld.
TEST_F(SpeechMailbox, ASessionThatEndsAroundTheAudioDropsIt) {
    struct Case {
        const char* name;
        int failFrom;  // the call of current() that fails
        int tickets;
    };
    const Case cases[] = {
        {"before the slot's work", 2, 0},
        {"before the ticket", 3, 0},
        {"after the ticket", 4, 1},
        {"after the audio", 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // failFrom is compared with a running total, so the total has to begin at zero for each
        // row.
        session->currentCalls = 0;
        session->speakingTickets = 0;
        session->failFrom = c.failFrom;
        auto spoken = speak();
        EXPECT_FALSE(spoken->value);
        EXPECT_EQ(speakProblem(*spoken), ClassicSpeakProblem(SpeakReason::signedOut));
        EXPECT_EQ(session->speakingTickets, c.tickets);
    }
}

TEST_F(SpeechMailbox, AWaitInThePaceEndsWithTheCancellationError) {
    // The first request holds the opening: its dial never ends.
    Continuation<std::shared_ptr<ChannelTransport>> dialling;
    // Replaces the fixture's dial for reading aloud only. The continuation is parked in a local
    // that no one resumes, so the first request stays inside its opening.
    speakService.dial = [&dialling]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        auto install = [&dialling](Continuation<std::shared_ptr<ChannelTransport>> c) { dialling = std::move(c); };
        auto waiting = suspend<std::shared_ptr<ChannelTransport>>(std::move(install));
        co_return co_await std::move(waiting);
    };
    // A signal of its own for the first request, so that emitting the fixture's signal reaches
    // only the second.
    asio::cancellation_signal firstSignal;
    auto first = testing::start(io, firstSignal, speech.speak("Привет", "ru-anna", speakService, pace));
    settle(io);
    EXPECT_FALSE(first->done);
    auto second = testing::start(io, signal, speech.speak("Привет", "ru-anna", speakService, pace));
    settle(io);
    // It has the same login as the first request and so waits for the opening without dialling.
    EXPECT_FALSE(second->done);
    signal.emit(asio::cancellation_type::terminal);
    settle(io);
    ASSERT_TRUE(second->done);
    // The bare cancellation error comes through here, not a ClassicSpeakProblem.
    EXPECT_TRUE(testing::cancellation(second->error));
    // The first goes on; its connection fails before the ticket, so no start is kept.
    raceClock->advance(15 * speechSecond);
    settle(io);
    ASSERT_TRUE(first->done);
    // The time limit on the connection ends the first request, which shows that cancelling the
    // waiter left it untouched.
    EXPECT_EQ(speakProblem(*first), ClassicSpeakProblem(SpeakReason::noService));
    EXPECT_TRUE(starts().empty());
}

// Stopping the read-aloud screen cancels a request while it still holds the
// login's opening (its connection to the speech host stalls here): the
// opening ends with it, and the next request of the login runs at once.
TEST_F(SpeechMailbox, ACancelledRequestFreesItsOpening) {
    using Dialled = std::shared_ptr<ChannelTransport>;
    bool stall = true;
    Continuation<Dialled> stalled;
    // Taken before the member is replaced, so the new dial can hand over to the fixture's own one.
    const ClassicSpeechDial answering = speakService.dial;
    speakService.dial = [&stall, &stalled, answering]() -> asio::awaitable<Dialled> {
        // stall is captured by reference and read at each dial, so clearing it later is enough to
        // make the next request connect.
        if (!stall) {
            auto dialling = answering();
            co_return co_await std::move(dialling);
        }
        // Never answers; gives up when cancelled, as a socket's connect does.
        auto install = [&stalled](Continuation<Dialled> c) { stalled = std::move(c); };
        // Completes the parked wait with operation_aborted. Without this handler nothing would
        // resume the coroutine after the signal, and the opening would stay taken.
        auto onCancel = [](Continuation<Dialled>& c) { c.fail(std::system_error(asio::error::operation_aborted)); };
        auto waiting = suspend<Dialled>(std::move(install), std::move(onCancel));
        co_return co_await std::move(waiting);
    };
    asio::cancellation_signal firstSignal;
    auto first = testing::start(io, firstSignal, speech.speak("Привет", "ru-anna", speakService, pace));
    settle(io);
    EXPECT_FALSE(first->done);
    firstSignal.emit(asio::cancellation_type::terminal);
    settle(io);
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(first->value);

    stall = false;
    // Runs on the fixture's signal, not on the one already emitted. It would stay unfinished, and
    // fail inside run(), if the first request still held the opening.
    auto second = speak();
    ASSERT_TRUE(second->value);
    EXPECT_EQ(textOf(*second->value), wave());
    // Only the second reached its ticket.
    EXPECT_EQ(starts().size(), 1u);
}

}  // namespace
}  // namespace qel
