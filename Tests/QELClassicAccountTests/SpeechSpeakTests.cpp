/*
 * Runs ClassicSpeakService against an in-memory transport and a hand-moved clock, and checks the
 * bytes it sends, the values it returns and the ClassicSpeakProblem that ends a failed run. A test
 * feeds the host's answer, starts a run, which makes no progress until settle polls io, and then
 * reads the result from a Finished record. Together the tests pin down the order of a speech
 * request: check text and voice, dial, fetch the ticket, write once, read the answer, close. The
 * dials and tickets counters and the transport's list of writes show how far a run got.
 */
#include "QELAccountTLS/AccountTLSError.h"
#include "QELChannel/Frames.h"
#include "QELClassicAccount/Speech/ClassicSpeakProblem.h"
#include "QELClassicAccount/Speech/ClassicSpeakService.h"

#include "SpeechTestSupport.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using Reason = ClassicSpeakProblem::Reason;
using testing::settle;
using testing::speechAnswer;
using testing::SpeechClock;
using testing::speechSecond;
using testing::SpeechTransport;
using testing::speechWave;

class SpeechSpeak : public ::testing::Test {
protected:
    SpeechSpeak() {
        service.host = "speech.example";
        service.clock = clock;
        // Reads the transport member when the dial runs, not when the fixture is built, so a test
        // can put in a new transport before each run and the same service will use it.
        service.dial = [this]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
            ++dials;
            co_return transport;
        };
    }

    template <class T>
    T value(const std::shared_ptr<testing::Finished<T>>& finished) {
        // Neither check here stops the test: after a failure the caller gets an empty T, because
        // dereferencing the missing value would be undefined.
        EXPECT_TRUE(finished->done);
        if (!finished->value) {
            ADD_FAILURE() << "failed";
            return T{};
        }
        return *finished->value;
    }
    template <class T>
    std::optional<ClassicSpeakProblem> problem(const std::shared_ptr<testing::Finished<T>>& finished) {
        EXPECT_TRUE(finished->done);
        // Gives nullopt both for a run that succeeded and for one that ended in another exception
        // type, so comparing it with an expected problem fails in either case.
        return testing::errorOf<ClassicSpeakProblem>(*finished);
    }
    std::shared_ptr<testing::Finished<Bytes>> speak(std::string text, std::string voice = "ru-anna") {
        // pass is read when the service awaits the ticket, so a test sets it before calling speak.
        // The counter rises at that same moment and so shows whether a ticket was really asked
        // for.
        ClassicSpeakService::Ticket ticket = [this]() -> asio::awaitable<std::string> {
            ++tickets;
            co_return pass;
        };
        return testing::start(io, signal, service.speak(std::move(text), std::move(voice), ticket));
    }

    asio::io_context io;
    // Shared by the runs of a test. Its slot holds one handler at a time, so emit reaches the run
    // started last.
    asio::cancellation_signal signal;
    std::shared_ptr<SpeechClock> clock = std::make_shared<SpeechClock>();
    std::shared_ptr<SpeechTransport> transport = std::make_shared<SpeechTransport>();
    ClassicSpeakService service;
    std::string pass = "kt1.abc_-=.Z9==";
    int dials = 0;
    int tickets = 0;
};

// The expected request carries no Authorization header, unlike the one for speech. Comparing the
// whole write also fixes the order of the headers and the absence of a body.
TEST_F(SpeechSpeak, TheVoiceListIsOneGetOnItsOwnConnection) {
    transport->feed(speechAnswer(200, "application/json", R"({"voices":[{"id":"ru-anna","name":"Анна"}]})"));
    auto finished = testing::start(io, signal, service.voices());
    settle(io);
    const ClassicSpeakVoices list = value(finished);
    ASSERT_EQ(list.voices.size(), 1u);
    EXPECT_EQ(list.voices[0].id, "ru-anna");
    const auto writes = transport->writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(textOf(writes[0]), "GET /tts/v1/voices HTTP/1.1\r\nHost: speech.example\r\nAccept: application/json\r\n"
                                 "Accept-Encoding: identity\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(transport->closed());
}

TEST_F(SpeechSpeak, AnAvatarIsFetchedOnlyForAPathOfTheList) {
    // This path is refused for its form, before a connection exists, and with the same reason as a
    // bad answer of the host. No voice list is fetched in this test, so the path accepted below is
    // not checked against one either.
    auto refused = testing::start(io, signal, service.avatar("/etc/passwd.png"));
    settle(io);
    EXPECT_EQ(problem(refused), ClassicSpeakProblem(Reason::badAnswer));
    EXPECT_EQ(dials, 0);

    transport->feed(speechAnswer(200, "image/png", "\x89PNG\r\n\x1a\nrest"));
    auto finished = testing::start(io, signal, service.avatar("/tts/v1/avatars/anna.png"));
    settle(io);
    EXPECT_EQ(textOf(value(finished)), "\x89PNG\r\n\x1a\nrest");
    ASSERT_EQ(transport->writes().size(), 1u);
    EXPECT_EQ(textOf(transport->writes()[0]),
              "GET /tts/v1/avatars/anna.png HTTP/1.1\r\nHost: speech.example\r\nAccept: image/png, image/webp\r\n"
              "Accept-Encoding: identity\r\nConnection: close\r\n\r\n");
}

TEST_F(SpeechSpeak, SpeechIsOneWriteOfTheHeadAndTheQuotedBody) {
    struct Case {
        const char* name;
        std::string text;
        std::string body;
    };
    const Case cases[] = {
        {"quote", "a\"b", R"({"text":"a\"b","voice":"ru-anna","format":"wav"})"},
        {"line break and tab", "да\nнет\tда", R"({"text":"да\nнет\tда","voice":"ru-anna","format":"wav"})"},
        {"controls, slash and backslash", std::string("a\x01/\\\r") + "b",
         R"({"text":"a\u0001/\\\rb","voice":"ru-anna","format":"wav"})"},
        {"trimmed", "  привет  ", R"({"text":"привет","voice":"ru-anna","format":"wav"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh transport for each case keeps the count of writes at one and lets closed() speak
        // for this run alone.
        transport = std::make_shared<SpeechTransport>();
        transport->feed(speechAnswer(200, "audio/wav", speechWave()));
        auto finished = speak(c.text);
        settle(io);
        EXPECT_EQ(textOf(value(finished)), speechWave());
        const auto writes = transport->writes();
        ASSERT_EQ(writes.size(), 1u);
        // Content-Length counts bytes, not characters: the body with "привет" has 50 characters,
        // but its six letters take two bytes each, so the header must say 56.
        const std::string expected = "POST /tts/v1/speak HTTP/1.1\r\nHost: speech.example\r\nAuthorization: Bearer " +
                                     pass + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(c.body.size()) +
                                     "\r\nAccept: audio/wav\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n" +
                                     c.body;
        EXPECT_EQ(textOf(writes[0]), expected);
        EXPECT_TRUE(transport->closed());
    }
}

TEST_F(SpeechSpeak, RequestsThatCannotBeSentAreRefusedBeforeDialling) {
    struct Case {
        const char* name;
        std::string text;
        std::string voice;
        Reason reason;
    };
    // The limit applies after trimming: the last text is 1003 bytes with its blanks and 1001
    // without them, and still too long. A text of blanks only is empty.
    const Case cases[] = {
        {"upper-case voice", "да", "Ru-anna", Reason::noVoice},
        {"empty voice", "да", "", Reason::noVoice},
        {"blank text", " \n\t ", "ru-anna", Reason::empty},
        {"1001 scalars", std::string(1001, 'a'), "ru-anna", Reason::tooLong},
        {"1001 scalars after trimming", " " + std::string(1001, 'a') + " ", "ru-anna", Reason::tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto finished = speak(c.text, c.voice);
        settle(io);
        EXPECT_EQ(problem(finished), ClassicSpeakProblem(c.reason));
        // The counter is not reset between cases, so a dial in one of them would also fail those
        // after it.
        EXPECT_EQ(dials, 0);
    }
}

TEST_F(SpeechSpeak, AMalformedTicketSendsNothing) {
    // In order: a wrong prefix, a part too many, a = inside a part, three = at its end, an empty
    // part and a missing part. The fixture's own pass shows what is accepted, including two = at
    // the end.
    for (const std::string bad : {"kt2.a.b", "kt1.a.b.c", "kt1.a=b.c", "kt1.a===.b", "kt1..b", "kt1.a"}) {
        SCOPED_TRACE(bad);
        transport = std::make_shared<SpeechTransport>();
        pass = bad;
        auto finished = speak("да");
        settle(io);
        EXPECT_EQ(problem(finished), ClassicSpeakProblem(Reason::badTicket));
        EXPECT_TRUE(transport->writes().empty());
        // The ticket is fetched after dialling, so a refused one leaves an open connection that
        // the service has to close.
        EXPECT_TRUE(transport->closed());
    }
}

TEST_F(SpeechSpeak, EveryStatusOfTheHostHasItsText) {
    struct Case {
        int status;
        ClassicSpeakProblem problem;
        const char* text;
    };
    // A redirect has its own factory and is not followed. 500 stands for a status without a
    // wording of its own, so its text carries the code.
    const Case cases[] = {
        {302, ClassicSpeakProblem::redirect(302),
         "Сервер озвучки ответил перенаправлением (код 302) — второй запрос не отправлен."},
        {400, ClassicSpeakProblem::status(400), "Сервер озвучки не принял запрос."},
        {401, ClassicSpeakProblem::status(401), "Пропуск озвучки не принят. Нажмите ещё раз."},
        {404, ClassicSpeakProblem::status(404), "Этот голос больше недоступен. Выберите другой голос."},
        {411, ClassicSpeakProblem::status(411), "Сервер озвучки не получил размер запроса."},
        {413, ClassicSpeakProblem::status(413), "Текст слишком большой для озвучки."},
        {415, ClassicSpeakProblem::status(415), "Сервер озвучки не принял формат запроса."},
        {422, ClassicSpeakProblem::status(422), "Сервер не смог озвучить этот текст."},
        {429, ClassicSpeakProblem::status(429), "Озвучка занята, попробуйте позже."},
        {503, ClassicSpeakProblem::status(503), "Озвучка временно недоступна, попробуйте позже."},
        {500, ClassicSpeakProblem::status(500), "Сервер озвучки ответил ошибкой (код 500)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        transport = std::make_shared<SpeechTransport>();
        // The body is neither JSON nor audio, which shows that the status decides before the
        // content is looked at.
        transport->feed(speechAnswer(c.status, "text/plain", "no"));
        auto finished = speak("да");
        settle(io);
        const auto found = problem(finished);
        // Stops the test here, since the lines below dereference the optional.
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, c.problem);
        EXPECT_EQ(found->text(), c.text);
        EXPECT_TRUE(transport->closed());
    }
}

TEST_F(SpeechSpeak, AnswersOverTheirLimitsAreBadAnswers) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        Reason reason;
    };
    const std::string head8 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10000000\r\n\r\n";
    // The stream of spaces has no Content-Length, so only the total can stop it: the spaces alone
    // are 81984 bytes and the head puts it over. As in the reader's tests, an end inside the head
    // is badAnswer, and an end before the first byte or inside the body is broken.
    const Case cases[] = {
        {"eight length digits", {head8}, Reason::badAnswer},
        {"over 81984 bytes in all",
         {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", std::string(81984, ' ')},
         Reason::badAnswer},
        {"closed before a byte", {}, Reason::broken},
        {"closed mid-head", {"HTTP/1.1 200 OK\r\nConte"}, Reason::badAnswer},
        {"closed mid-body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"v"}, Reason::broken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<SpeechTransport>();
        for (const std::string& piece : c.pieces) transport->feed(piece);
        // Without this end of stream the transport's read would wait for more bytes, and the runs
        // that hinge on an early close would not finish.
        transport->feed(std::nullopt);
        auto finished = testing::start(io, signal, service.voices());
        settle(io);
        EXPECT_EQ(problem(finished), ClassicSpeakProblem(c.reason));
        EXPECT_TRUE(transport->closed());
    }
}

TEST_F(SpeechSpeak, HangingStepsEndAtTheirLimitsAndCloseTheTransport) {
    // Silence after a speech request: late at 300 s.
    auto silent = speak("да");
    // The run must reach its wait before the clock moves; otherwise it would take its deadline
    // from the later time and not be late below.
    settle(io);
    // One nanosecond short of the limit: the clock wakes a sleeper once now reaches its deadline,
    // so the run has to be still open here and end with the next nanosecond.
    clock->advance(300 * speechSecond - 1);
    settle(io);
    EXPECT_FALSE(silent->done);
    clock->advance(1);
    settle(io);
    EXPECT_EQ(problem(silent), ClassicSpeakProblem(Reason::late));
    EXPECT_TRUE(transport->closed());

    // A ticket that never comes: ticket at 15 s.
    transport = std::make_shared<SpeechTransport>();
    ClassicSpeakService::Ticket hanging = []() -> asio::awaitable<std::string> {
        // Does nothing with the Continuation, neither resume nor fail, so the ticket never arrives
        // and only the time limit can end the wait.
        auto install = [](Continuation<std::string>) {};
        auto waiting = suspend<std::string>(std::move(install));
        co_return co_await std::move(waiting);
    };
    auto noTicket = testing::start(io, signal, service.speak("да", "ru-anna", hanging));
    settle(io);
    clock->advance(15 * speechSecond);
    settle(io);
    EXPECT_EQ(problem(noTicket), ClassicSpeakProblem(Reason::ticket));
    EXPECT_TRUE(transport->closed());
    EXPECT_TRUE(transport->writes().empty());

    // Cancelling during the exchange: cancelled, closed.
    transport = std::make_shared<SpeechTransport>();
    auto cancelled = speak("да");
    settle(io);
    // Terminal is the cancellation type that a coroutine started with co_spawn accepts by default.
    // The run has to turn it into its own cancelled problem, because problem() gives nullopt for a
    // bare system_error.
    signal.emit(asio::cancellation_type::terminal);
    settle(io);
    EXPECT_EQ(problem(cancelled), ClassicSpeakProblem(Reason::cancelled));
    EXPECT_TRUE(transport->closed());
}

TEST_F(SpeechSpeak, ConnectionFailuresAreMappedAndNothingIsAsked) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        Reason reason;
    };
    const Case cases[] = {
        {"pin", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::pinMismatch)), Reason::pin},
        {"certificate", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::authentication)),
         Reason::certificate},
        {"protocol", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::protocolFailure)),
         Reason::secure},
        {"refused", std::make_exception_ptr(AccountTLSError(AccountTLSError::Code::connection)), Reason::noService},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::exception_ptr error = c.error;
        service.dial = [error]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
            // The co_return below is never reached, but it makes the lambda a coroutine, so the
            // error is thrown when the dial is awaited and not when it is called.
            std::rethrow_exception(error);
            co_return nullptr;
        };
        tickets = 0;
        auto finished = speak("да");
        settle(io);
        EXPECT_EQ(problem(finished), ClassicSpeakProblem(c.reason));
        // A failed dial must end the run before a ticket is asked for.
        EXPECT_EQ(tickets, 0);
    }
}

}  // namespace
}  // namespace qel
