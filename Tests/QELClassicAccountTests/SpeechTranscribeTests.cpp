/*
 * Runs ClassicSpeechService::transcribe from the ticket to the cleaned text against a scripted
 * transport and a clock that the tests advance by hand. The fixture supplies the dial, the ticket
 * and the sound callback, and counts their calls. A test typically feeds an answer or holds a
 * write, starts the work, and calls settle to let it progress before checking the result. Failures
 * are compared as whole ClassicTranscriptProblem values, where a true second argument means that
 * the recording may already have reached the host. Loops over cases install a new transport before
 * each start, because the dial hands out whichever one the fixture holds at that moment.
 */
#include "QELChannel/Frames.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Speech/ClassicSpeechService.h"

#include "SpeechTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace qel {
namespace {

using Reason = ClassicTranscriptProblem::Reason;
using testing::settle;
using testing::speechAnswer;
using testing::SpeechClock;
using testing::speechSecond;
using testing::SpeechTransport;

// In a raw literal the \t reaches the parser as a JSON escape, not as a tab byte. The tests expect
// "один два" from it, so blanks are trimmed at the ends and a tab inside becomes a space. The
// model name is in mixed case and must still be accepted.
constexpr std::string_view goodAnswer = R"({"text":"  один\tдва  ","model":"GigaAM-rnnt"})";

// Sets nothing but the code, so that the mapping of a refusal to a problem is tested on the code
// alone.
Refusal refusal(std::string code) {
    Refusal out;
    out.code = std::move(code);
    return out;
}

// A WAV-sized body without a zero byte, so that a wiped copy shows.
Bytes body(std::size_t size) {
    Bytes out(size);
    // Values run from 1 to 251. Since 251 does not divide 65536, neighbouring slices start at
    // different points of the pattern: the first begins with 1, the second with 26. A repeated or
    // swapped slice therefore changes the joined body.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 251 + 1);
    return out;
}

// Everything written after the head, joined.
Bytes sentBody(const std::vector<Bytes>& writes) {
    Bytes out;
    // Starts at 1 because write 0 is the request head. With no writes at all the result is empty.
    for (std::size_t i = 1; i < writes.size(); ++i) out.insert(out.end(), writes[i].begin(), writes[i].end());
    return out;
}

// The callbacks read the fixture's members when they are called, not when they are set up. A test
// can thus change the transport, the pass or the ticket error between transcriptions without
// building a new service. The counters add up over a whole test, so a loop that checks one for
// each case must reset it.
class SpeechTranscribe : public ::testing::Test {
protected:
    SpeechTranscribe() {
        service.host = "speech.example";
        service.clock = clock;
        service.dial = [this]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
            ++dials;
            co_return transport;
        };
    }

    // Takes the bytes by value, so Secret::consume works on this copy and a buffer that the test
    // still holds is left alone. The work is tied to the fixture's signal, through which a test
    // can cancel it.
    std::shared_ptr<testing::Finished<std::string>> transcribe(Bytes wav) {
        ClassicSpeechService::Ticket ticket = [this]() -> asio::awaitable<std::string> {
            ++tickets;
            // A set error wins over `pass`. It is thrown inside the coroutine, so the service
            // meets it while awaiting the ticket.
            if (ticketError) std::rethrow_exception(ticketError);
            co_return pass;
        };
        std::function<void()> sound = [this] { ++sounds; };
        return testing::start(io, signal, service.transcribe(Secret::consume(wav), ticket, sound));
    }
    // The problem a finished transcription failed with.
    ClassicTranscriptProblem problem(const testing::Finished<std::string>& finished) {
        // A fatal assertion cannot be used in a function that returns a value, so this check
        // records the failure and goes on.
        EXPECT_TRUE(finished.done);
        auto found = testing::errorOf<ClassicTranscriptProblem>(finished);
        if (!found) {
            ADD_FAILURE() << "not a transcript problem";
            // A value has to be returned even after the failure is recorded. No test here expects
            // tooShort, so the caller's comparison fails as well.
            return ClassicTranscriptProblem(Reason::tooShort);
        }
        return *found;
    }

    asio::io_context io;
    asio::cancellation_signal signal;
    std::shared_ptr<SpeechClock> clock = std::make_shared<SpeechClock>();
    std::shared_ptr<SpeechTransport> transport = std::make_shared<SpeechTransport>();
    ClassicSpeechService service;
    // Uses the punctuation that a ticket may hold, with the padding at its end. The header test
    // expects it to go out unchanged.
    std::string pass = "tk-1.a~b+c/d==";
    std::exception_ptr ticketError;
    int dials = 0;
    int tickets = 0;
    int sounds = 0;
};

TEST_F(SpeechTranscribe, SizesAreCheckedBeforeAnyConnection) {
    struct Case {
        const char* name;
        std::size_t size;
        std::optional<Reason> refusal;
    };
    // The bodies made here carry no real WAV header, so these rows turn on length alone: 44 bytes
    // are refused and 45 are enough. Both limits are tested on each side, and `maxBody` itself is
    // still allowed.
    const Case cases[] = {
        {"header only", 44, Reason::notVoice},
        {"empty", 0, Reason::notVoice},
        {"one byte over the limit", ClassicTranscription::maxBody + 1, Reason::tooLarge},
        {"one byte of audio", 45, std::nullopt},
        {"exactly the limit", ClassicTranscription::maxBody, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<SpeechTransport>();
        dials = 0;
        // Fed for refused sizes too, where it stays unread because nothing dials.
        transport->feed(speechAnswer(200, "application/json", goodAnswer));
        auto finished = transcribe(body(c.size));
        settle(io);
        ASSERT_TRUE(finished->done);
        if (c.refusal) {
            // The false flag matters: the size check comes before the dial, so the problem must
            // not suggest that the recording left the device.
            EXPECT_EQ(problem(*finished), ClassicTranscriptProblem(*c.refusal, false));
            EXPECT_EQ(dials, 0);
        } else {
            ASSERT_TRUE(finished->value) << "failed";
            EXPECT_EQ(*finished->value, "один два");
            EXPECT_EQ(sentBody(transport->writes()), body(c.size));
        }
    }
}

TEST_F(SpeechTranscribe, OneRequestSendsTheHeadAndTheBodyAndClosesAfterTheAnswer) {
    // The media type is matched without regard to case, and the blank and the charset parameter
    // after it are ignored.
    transport->feed(speechAnswer(200, "Application/JSON ; charset=utf-8", goodAnswer));
    auto finished = transcribe(body(1000));
    settle(io);
    ASSERT_TRUE(finished->value);
    EXPECT_EQ(*finished->value, "один два");
    const auto writes = transport->writes();
    // The head and the body are separate writes. 1000 bytes fit into one slice, which makes two
    // writes in all.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(textOf(writes[0]),
              "POST /qel/v1/transcribe HTTP/1.1\r\nHost: speech.example\r\nAuthorization: Bearer tk-1.a~b+c/d==\r\n"
              "Content-Type: audio/wav\r\nContent-Length: 1000\r\nAccept: application/json\r\n"
              "Accept-Encoding: identity\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(writes[1], body(1000));
    EXPECT_EQ(tickets, 1);
    EXPECT_EQ(sounds, 1);
    EXPECT_TRUE(transport->closed());
}

// Covers an exact slice, one byte more, and several full slices with a remainder. The answer is
// fed after the upload has settled, so it cannot cut the upload short.
TEST_F(SpeechTranscribe, SlicesAreOf65536Bytes) {
    struct Case {
        std::size_t size;
        std::size_t slices;
    };
    for (const Case c : {Case{65536, 1}, Case{65537, 2}, Case{3 * 65536 + 1, 4}}) {
        SCOPED_TRACE(c.size);
        transport = std::make_shared<SpeechTransport>();
        sounds = 0;
        auto finished = transcribe(body(c.size));
        settle(io);
        transport->feed(speechAnswer(200, "application/json", goodAnswer));
        settle(io);
        ASSERT_TRUE(finished->value);
        const auto writes = transport->writes();
        ASSERT_EQ(writes.size(), 1 + c.slices);
        for (std::size_t i = 1; i < writes.size(); ++i) {
            // For 196609 bytes the fourth slice starts at 196608, so the smaller of 65536 and 1
            // leaves a last slice of one byte.
            EXPECT_EQ(writes[i].size(), std::min<std::size_t>(65536, c.size - (i - 1) * 65536));
        }
        EXPECT_EQ(sentBody(writes), body(c.size));
        // The sound belongs to the transcription, not to the slice: it is called once however many
        // slices go out.
        EXPECT_EQ(sounds, 1);
    }
}

TEST_F(SpeechTranscribe, ARefusalAfterTheFirstSliceEndsTheUploadAtOnce) {
    // Write 0 is the head, so index 2 is the second slice. Holding it keeps the upload unfinished
    // while the answer arrives.
    transport->holdWrite(2);
    // Feeding from the write callback places the refusal right after the first slice, a moment
    // that feeding before the start or after settle would miss.
    transport->onWrite = [this](std::size_t index) {
        if (index == 1) transport->feed(speechAnswer(401, "text/plain", "no"));
    };
    auto finished = transcribe(body(3 * 65536));
    settle(io);
    EXPECT_EQ(problem(*finished), ClassicTranscriptProblem::status(401, true));
    EXPECT_EQ(problem(*finished).text(), "Пропуск не принят. Нажмите ещё раз. Запись могла уже дойти до сервера.");
    EXPECT_TRUE(transport->closed());
    // The held second slice was cut by the close; no third one was written.
    EXPECT_EQ(transport->writes().size(), 3u);
    EXPECT_EQ(sounds, 1);
}

// The counterpart of the early refusal: a 200 does not end the upload. With the answer already in
// and a slice still held, the work must stay open, because the host is to receive the whole
// recording before the text is accepted.
TEST_F(SpeechTranscribe, AnEarlyAcceptanceWaitsForTheRestOfTheUpload) {
    transport->holdWrite(2);
    transport->onWrite = [this](std::size_t index) {
        if (index == 1) transport->feed(speechAnswer(200, "application/json", goodAnswer));
    };
    auto finished = transcribe(body(3 * 65536));
    settle(io);
    EXPECT_FALSE(finished->done);
    EXPECT_FALSE(transport->closed());
    // Lets the held slice finish, after which the rest goes out and the answer that was already
    // waiting is used.
    transport->releaseWrite();
    settle(io);
    ASSERT_TRUE(finished->value);
    EXPECT_EQ(*finished->value, "один два");
    EXPECT_EQ(sentBody(transport->writes()), body(3 * 65536));
}

// A failed write does not decide the outcome by itself, since the host may have answered before or
// just after it. An answer that is already in is used without any time passing; otherwise a grace
// period runs, and the problem is `broken` if it ends in silence.
TEST_F(SpeechTranscribe, AfterADroppedUploadTheHostHasTwoSecondsToAnswer) {
    struct Case {
        const char* name;
        bool answerFirst;
        std::uint64_t answerAfter;  // 0: no answer
        bool answered;
    };
    const Case cases[] = {
        {"answer already in", true, 0, true},
        {"answer within 2 s", false, 2 * speechSecond - 1, true},
        {"no answer", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<SpeechTransport>();
        transport->holdWrite(2);
        const bool answerFirst = c.answerFirst;
        transport->onWrite = [this, answerFirst](std::size_t index) {
            if (index == 1 && answerFirst) transport->feed(speechAnswer(200, "application/json", goodAnswer));
        };
        auto finished = transcribe(body(3 * 65536));
        settle(io);
        transport->dropWrite();
        settle(io);
        if (c.answerAfter > 0) {
            // One clock unit before the grace period ends. The work must still be waiting, and the
            // answer fed now must count.
            clock->advance(c.answerAfter);
            settle(io);
            EXPECT_FALSE(finished->done);
            transport->feed(speechAnswer(200, "application/json", goodAnswer));
            settle(io);
        } else if (!c.answerFirst) {
            // The two steps pin the limit exactly: still pending at one unit under two seconds,
            // finished when the last unit passes.
            clock->advance(2 * speechSecond - 1);
            settle(io);
            EXPECT_FALSE(finished->done);
            clock->advance(1);
            settle(io);
        }
        ASSERT_TRUE(finished->done);
        if (c.answered) {
            ASSERT_TRUE(finished->value);
            EXPECT_EQ(*finished->value, "один два");
        } else {
            EXPECT_EQ(problem(*finished), ClassicTranscriptProblem(Reason::broken, true));
            EXPECT_TRUE(transport->closed());
        }
    }
}

// The first slice has gone out and the second is held when the signal fires. The result must be
// `cancelled`, not the `broken` that closing the connection during a write might suggest, and it
// must carry the sent flag.
TEST_F(SpeechTranscribe, CancellingDuringTheUploadIsCancelledAndSent) {
    transport->holdWrite(2);
    auto finished = transcribe(body(3 * 65536));
    settle(io);
    signal.emit(asio::cancellation_type::terminal);
    settle(io);
    EXPECT_EQ(problem(*finished), ClassicTranscriptProblem(Reason::cancelled, true));
    EXPECT_EQ(problem(*finished).text(), "Распознавание отменено. Запись могла уже дойти до сервера.");
    EXPECT_TRUE(transport->closed());
    EXPECT_EQ(sounds, 1);
}

TEST_F(SpeechTranscribe, TheHostsStatusesBecomeTheirProblems) {
    struct Case {
        int status;
        ClassicTranscriptProblem problem;
        const char* message;
    };
    // A redirect has a kind of its own and is reported, not followed. Any status here other than
    // 200 is a failure, 204 included although it is a success code in HTTP, since it brings no
    // transcript. A code without its own sentence, such as 500, is named in the general one.
    const Case cases[] = {
        {302, ClassicTranscriptProblem::redirect(302, true),
         "Сервер распознавания ответил перенаправлением (код 302) — второй запрос не отправлен."},
        {307, ClassicTranscriptProblem::redirect(307, true),
         "Сервер распознавания ответил перенаправлением (код 307) — второй запрос не отправлен."},
        {400, ClassicTranscriptProblem::status(400, true), "Сервер распознавания не принял запрос."},
        {401, ClassicTranscriptProblem::status(401, true), "Пропуск не принят. Нажмите ещё раз."},
        {411, ClassicTranscriptProblem::status(411, true), "Сервер распознавания не получил размер записи."},
        {413, ClassicTranscriptProblem::status(413, true), "Запись слишком большая для сервера распознавания."},
        {415, ClassicTranscriptProblem::status(415, true), "Сервер распознавания не принимает этот формат звука."},
        {422, ClassicTranscriptProblem::status(422, true),
         "Сервер не смог разобрать звук записи или запись слишком длинная."},
        {429, ClassicTranscriptProblem::status(429, true), "Распознаватель занят, попробуйте позже."},
        {503, ClassicTranscriptProblem::status(503, true),
         "Служба распознавания временно недоступна, попробуйте позже."},
        {500, ClassicTranscriptProblem::status(500, true), "Сервер распознавания ответил ошибкой (код 500)."},
        {204, ClassicTranscriptProblem::status(204, true), "Сервер распознавания ответил ошибкой (код 204)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        transport = std::make_shared<SpeechTransport>();
        transport->feed(speechAnswer(c.status, "application/json", "{}"));
        auto finished = transcribe(body(100));
        settle(io);
        EXPECT_EQ(problem(*finished), c.problem);
        // message() is the bare sentence. The note that the recording may have arrived is added by
        // text(), so it is absent here even though the sent flag is set.
        EXPECT_EQ(problem(*finished).message(), c.message);
        EXPECT_TRUE(transport->closed());
    }
}

TEST_F(SpeechTranscribe, AnswersAreCheckedBeforeTheTextIsKept) {
    struct Case {
        const char* name;
        std::string type;
        std::string body;
        std::optional<Reason> refusal;
        std::string text;
    };
    // The quotes are part of the string because it is spliced into the JSON as a value. Each text
    // is one letter past a limit: 65537 against 65536 bytes, and 8001 against 8000 characters. The
    // second is well under the byte limit, so it tests the character limit by itself.
    const std::string longText = "\"" + std::string(65537, 'a') + "\"";
    const std::string manyLetters = "\"" + std::string(8001, 'b') + "\"";
    // The model name must be present and be a string. "gigaam-2" and "GIGAAM" pass while "whisper"
    // does not. Blanks around the JSON are tolerated, and unknown members do not spoil an answer.
    const Case cases[] = {
        {"text/json", "text/json", std::string(goodAnswer), Reason::badAnswer, ""},
        {"no model", "application/json", R"({"text":"x"})", Reason::badAnswer, ""},
        {"model a number", "application/json", R"({"text":"x","model":7})", Reason::badAnswer, ""},
        {"another model", "application/json", R"({"text":"x","model":"whisper"})", Reason::badAnswer, ""},
        {"text a number", "application/json", R"({"text":1,"model":"gigaam"})", Reason::badAnswer, ""},
        {"not an object", "application/json", R"(["x"])", Reason::badAnswer, ""},
        {"over 65536 bytes", "application/json", R"({"model":"gigaam","text":)" + longText + "}", Reason::longText,
         ""},
        {"over 8000 characters", "application/json", R"({"model":"gigaam","text":)" + manyLetters + "}",
         Reason::longText, ""},
        {"blank after cleaning", "application/json", "\r\n {\"text\":\"\\u200b \\t\",\"model\":\"GIGAAM\"} \n",
         std::nullopt, ""},
        {"other members ignored", "application/json", R"({"text":"да","model":"gigaam-2","at":[1,2]})", std::nullopt,
         "да"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<SpeechTransport>();
        transport->feed(speechAnswer(200, c.type, c.body));
        auto finished = transcribe(body(100));
        settle(io);
        ASSERT_TRUE(finished->done);
        if (c.refusal) {
            EXPECT_EQ(problem(*finished), ClassicTranscriptProblem(*c.refusal, true));
        } else {
            ASSERT_TRUE(finished->value);
            EXPECT_EQ(*finished->value, c.text);
        }
    }
}

TEST_F(SpeechTranscribe, TicketFailuresSendNothing) {
    struct Case {
        const char* name;
        std::string pass;
        std::exception_ptr error;
        ClassicTranscriptProblem problem;
    };
    // The first three rows make the ticket callback throw, and each error becomes a different
    // problem. The others return a malformed ticket: padding may stand only at the end and after
    // at least one other character, and 4096 bytes is the longest allowed. The form is checked
    // before the head is written, so a stray space cannot reach the Authorization line.
    const Case cases[] = {
        {"refused auth", "", std::make_exception_ptr(ChannelError(refusal("auth"))),
         ClassicTranscriptProblem(Reason::signedOut)},
        {"refused unknown", "",
         std::make_exception_ptr(ChannelError(refusal("unknown"))),
         ClassicTranscriptProblem(Reason::unavailable)},
        {"locked account", "", std::make_exception_ptr(ClassicAccountError(ClassicAccountError::Code::locked)),
         ClassicTranscriptProblem(Reason::cancelled)},
        {"a space", "a b", nullptr, ClassicTranscriptProblem(Reason::badTicket)},
        {"padding then a letter", "ab=c", nullptr, ClassicTranscriptProblem(Reason::badTicket)},
        {"only padding", "==", nullptr, ClassicTranscriptProblem(Reason::badTicket)},
        {"4097 bytes", std::string(4097, 'a'), nullptr, ClassicTranscriptProblem(Reason::badTicket)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<SpeechTransport>();
        pass = c.pass;
        ticketError = c.error;
        auto finished = transcribe(body(100));
        settle(io);
        EXPECT_EQ(problem(*finished), c.problem);
        EXPECT_TRUE(transport->writes().empty());
        // The transport must be closed although nothing was written to it, or a failed ticket
        // would leave a connection open.
        EXPECT_TRUE(transport->closed());
        EXPECT_EQ(sounds, 0);
    }
    // The longest ticket goes out.
    transport = std::make_shared<SpeechTransport>();
    ticketError = nullptr;
    pass = std::string(4096, 'a');
    transport->feed(speechAnswer(200, "application/json", goodAnswer));
    auto finished = transcribe(body(100));
    settle(io);
    EXPECT_TRUE(finished->value);
}

TEST_F(SpeechTranscribe, StepsThatHangAreBoundedByTheirLimits) {
    // A ticket that never comes is `ticket`, and the open transport is closed.
    ClassicSpeechService::Ticket hanging = []() -> asio::awaitable<std::string> {
        // The continuation is received and not kept, so nothing can resume this wait and the time
        // limit has to end the step.
        auto install = [](Continuation<std::string>) {};
        auto waiting = suspend<std::string>(std::move(install));
        co_return co_await std::move(waiting);
    };
    auto finished = testing::start(io, signal, service.transcribe(Secret(body(100)), hanging, [] {}));
    settle(io);
    // The ticket step has 15 seconds, as the dial does further down, while the answer has 180.
    clock->advance(15 * speechSecond);
    settle(io);
    EXPECT_EQ(problem(*finished), ClassicTranscriptProblem(Reason::ticket));
    EXPECT_TRUE(transport->closed());

    // An answer that never comes is `late`, sent.
    transport = std::make_shared<SpeechTransport>();
    auto silent = transcribe(body(100));
    settle(io);
    clock->advance(180 * speechSecond);
    settle(io);
    EXPECT_EQ(problem(*silent), ClassicTranscriptProblem(Reason::late, true));
    EXPECT_TRUE(transport->closed());

    // A dial past its limit is noService; the transport it brings later is closed.
    Continuation<std::shared_ptr<ChannelTransport>> dialling;
    service.dial = [&dialling]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        // Keeps the continuation in the test's own variable, which lets the test finish the dial
        // long after the service has given up on it.
        auto install = [&dialling](Continuation<std::shared_ptr<ChannelTransport>> c) { dialling = std::move(c); };
        // Does nothing with the continuation, so the one kept in `dialling` can still be resumed
        // after the limit.
        auto ignore = [](Continuation<std::shared_ptr<ChannelTransport>>&) {};
        auto waiting = suspend<std::shared_ptr<ChannelTransport>>(std::move(install), std::move(ignore));
        co_return co_await std::move(waiting);
    };
    auto unreachable = transcribe(body(100));
    settle(io);
    clock->advance(15 * speechSecond);
    settle(io);
    EXPECT_EQ(problem(*unreachable), ClassicTranscriptProblem(Reason::noService));
    auto late = std::make_shared<SpeechTransport>();
    // The transcription has already failed by now, so no one is left to use this transport. Unless
    // the abandoned dial closes it, the connection would stay open without an owner.
    dialling.resume(late);
    settle(io);
    EXPECT_TRUE(late->closed());
}

// What the secret buffers released during a test looked like.
struct Released {
    std::size_t length = 0;
    bool zeroed = false;
};
// The hook is a free function without access to the fixture, so the records live in one static
// list. The list outlasts a test and has to be cleared before use.
std::vector<Released>& released() {
    static std::vector<Released> list;
    return list;
}
// Looks at the bytes inside the hook, while the buffer can still be read, and stores just the
// verdict. A buffer of length zero counts as zeroed, because all_of is true for an empty range.
void recordRelease(const std::uint8_t* base, std::size_t length) {
    released().push_back({length, std::all_of(base, base + length, [](std::uint8_t b) { return b == 0; })});
}

// The deadline ends the transcription for the caller while a write still uses the recording. The
// buffer must therefore outlive the reported result, stay unchanged until that write ends, and
// then be released wiped. The test looks at the releases on both sides of that moment.
TEST_F(SpeechTranscribe, ADeadlineMidUploadLeavesTheWorkItsOwnCopyWipedAtTheEnd) {
    // The odd length serves as a label: filtering the releases by it picks the recording out from
    // secret buffers of other sizes.
    constexpr std::size_t size = 3 * 65536 + 123;
    released().clear();
    Secret::releaseHookForTesting() = &recordRelease;
    // Shortens the wait for the answer so that the deadline falls in the middle of the upload. It
    // must match the advance of the clock below.
    service.answerSeconds = 5;
    transport->holdWrite(2);
    // The held slice stays in flight after the close, as a write already
    // handed to the network would.
    transport->closeCutsWrites = false;
    Bytes mine = body(size);
    auto finished = transcribe(mine);
    settle(io);
    EXPECT_EQ(transport->writes().size(), 3u);
    clock->advance(5 * speechSecond);
    settle(io);
    EXPECT_EQ(problem(*finished), ClassicTranscriptProblem(Reason::late, true));
    // The caller wipes its copy at once; the work goes on with its own.
    Secret::wipe(mine);
    // Counted while the second slice is still held. A release at this point would mean that the
    // buffer went away under a write in flight, hence the expected 0.
    const auto beforeEnd = std::count_if(released().begin(), released().end(),
                                         [](const Released& r) { return r.length == size; });
    transport->releaseWrite();
    settle(io);
    // The hook is shared by all Secret buffers, so it is taken out before the first fatal
    // assertion, which could leave the test early and keep it active for later tests.
    Secret::releaseHookForTesting() = nullptr;
    const auto writes = transport->writes();
    for (std::size_t i = 1; i < writes.size(); ++i) {
        const Bytes expected = body(size);
        // Write i carries the bytes from (i - 1) * 65536 on, so write 2 is compared from offset
        // 65536. A buffer wiped too early would show as zeros, which the pattern never contains.
        EXPECT_TRUE(std::equal(writes[i].begin(), writes[i].end(), expected.begin() + (i - 1) * 65536))
            << "slice " << i << " differs";
    }
    // The work's copy was released once the work ended, zeroed.
    std::vector<Released> ofBody;
    std::copy_if(released().begin(), released().end(), std::back_inserter(ofBody),
                 [](const Released& r) { return r.length == size; });
    // Exactly one release of this length: the work held a single secret copy of the recording and
    // did not leave it behind.
    ASSERT_EQ(ofBody.size(), 1u);
    EXPECT_TRUE(ofBody[0].zeroed);
    EXPECT_EQ(beforeEnd, 0);
}

// The sent flag alone does not bring the note. `unavailable` leaves it out even when the flag is
// true, because its own sentence says that the recording stayed on the device; `broken` follows
// the flag.
TEST(SpeechTranscriptTexts, TheSentNoteFollowsOnlyWhatMayHaveLeft) {
    EXPECT_EQ(ClassicTranscriptProblem(Reason::broken, true).text(),
              "Связь с сервером распознавания прервалась. Запись могла уже дойти до сервера.");
    EXPECT_EQ(ClassicTranscriptProblem(Reason::broken, false).text(), "Связь с сервером распознавания прервалась.");
    EXPECT_EQ(ClassicTranscriptProblem(Reason::unavailable, true).text(),
              "Служба распознавания пока недоступна. Голосовое осталось на устройстве.");
    EXPECT_EQ(ClassicTranscriptProblem::redirect(307, true).text(),
              "Сервер распознавания ответил перенаправлением (код 307) — второй запрос не отправлен. Запись могла "
              "уже дойти до сервера.");
    EXPECT_EQ(ClassicTranscriptProblem(Reason::tooLarge).message(),
              "Запись больше предела службы распознавания (9 600 044 байт). Запись не отправлена.");
}

}  // namespace
}  // namespace qel
