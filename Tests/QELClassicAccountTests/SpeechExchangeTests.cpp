/*
 * Checks how exceptions from the stages of a speech exchange turn into the problem shown for them,
 * and what the request head and the cleaned text look like. Three tables feed ready-made exception
 * pointers to the mappings for connecting, fetching a ticket and reading the answer. The stage
 * matters: the same timeout becomes noService, ticket or late. Nothing here opens a connection.
 */
#include "QELAccountTLS/AccountTLSError.h"
#include "QELChannel/Frames.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qel {
namespace {

namespace transcription = ClassicTranscription;
using Problem = ClassicTranscriptProblem;
using Reason = Problem::Reason;
using TLS = AccountTLSError::Code;

// Wraps a value as a caught exception without a throw at each table row. The stored type is E
// itself, so the mappings can tell the errors apart by type.
template <class E>
std::exception_ptr error(E e) {
    return std::make_exception_ptr(std::move(e));
}

// Built once and shared by the tables; operation_aborted is the code asio reports for a cancelled
// operation.
const std::exception_ptr cancelled = error(std::system_error(asio::error::operation_aborted));
const std::exception_ptr timeout = error(ClassicSpeechTimeout());
const std::exception_ptr other = error(std::runtime_error("something"));

// A refusal by the other side, known by its code alone; the ticket mapping chooses its reason from
// that string.
std::exception_ptr refused(std::string code) {
    Refusal refusal;
    refusal.code = std::move(code);
    return error(ChannelError(std::move(refusal)));
}

// A problem passes through unchanged, including its sent flag. TLS errors about reaching the host
// become noService, certificate and pin errors keep reasons of their own, and the remaining ones
// except cancellation become secure. An unfamiliar exception also ends as noService.
TEST(SpeechExchange, ConnectProblems) {
    const std::vector<std::pair<std::exception_ptr, Problem>> cases = {
        {error(Problem(Reason::pin, true)), Problem(Reason::pin, true)},
        {cancelled, Problem(Reason::cancelled)},
        {timeout, Problem(Reason::noService)},
        {error(AccountTLSError(TLS::configuration)), Problem(Reason::secure)},
        {error(AccountTLSError(TLS::timeout)), Problem(Reason::noService)},
        {error(AccountTLSError(TLS::authentication)), Problem(Reason::certificate)},
        {error(AccountTLSError(TLS::pinMismatch)), Problem(Reason::pin)},
        {error(AccountTLSError(TLS::protocolFailure)), Problem(Reason::secure)},
        {error(AccountTLSError(TLS::connection)), Problem(Reason::noService)},
        {error(AccountTLSError(TLS::cancelled)), Problem(Reason::cancelled)},
        {error(AccountTLSError(TLS::busy)), Problem(Reason::secure)},
        {error(AccountTLSError(TLS::backend)), Problem(Reason::secure)},
        {error(std::system_error(asio::error::connection_refused)), Problem(Reason::noService)},
        {other, Problem(Reason::noService)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Exception pointers cannot be printed, so the row index names the failing case.
        SCOPED_TRACE(i);
        EXPECT_EQ(transcription::connectProblem(cases[i].first), cases[i].second);
    }
}

// The codes "unsupported" and "unknown" both mean the feature is unavailable, "auth" means signed
// out, and another code such as "limit" falls back to ticket. A locked account counts as a
// cancellation, while a network error of the account is a failed ticket.
TEST(SpeechExchange, TicketProblems) {
    const std::vector<std::pair<std::exception_ptr, Problem>> cases = {
        {error(Problem(Reason::badTicket)), Problem(Reason::badTicket)},
        {cancelled, Problem(Reason::cancelled)},
        {refused("auth"), Problem(Reason::signedOut)},
        {refused("unsupported"), Problem(Reason::unavailable)},
        {refused("unknown"), Problem(Reason::unavailable)},
        {refused("limit"), Problem(Reason::ticket)},
        {error(ChannelError(ChannelError::Code::timeout)), Problem(Reason::ticket)},
        {error(ChannelError(ChannelError::Code::closed)), Problem(Reason::ticket)},
        {error(ClassicAccountError(ClassicAccountError::Code::locked)), Problem(Reason::cancelled)},
        {error(ClassicAccountError(ClassicAccountError::Code::network)), Problem(Reason::ticket)},
        {timeout, Problem(Reason::ticket)},
        {other, Problem(Reason::ticket)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transcription::ticketProblem(cases[i].first), cases[i].second);
    }
}

// The sent flag of the result is true when either the problem or the argument says so: false with
// true gives true, and true with false gives true. It must not be lost, because it records whether
// the request may have left. Reasons and status codes are kept as they came.
TEST(SpeechExchange, AnswerProblems) {
    struct Case {
        std::exception_ptr error;
        bool sent;
        Problem expected;
    };
    const std::vector<Case> cases = {
        {error(Problem(Reason::badAnswer, false)), true, Problem(Reason::badAnswer, true)},
        {error(Problem(Reason::badAnswer, true)), false, Problem(Reason::badAnswer, true)},
        {error(Problem(Reason::tooLarge, false)), false, Problem(Reason::tooLarge, false)},
        {error(Problem::status(413, false)), true, Problem::status(413, true)},
        {error(Problem::redirect(301, true)), false, Problem::redirect(301, true)},
        {cancelled, true, Problem(Reason::cancelled, true)},
        {cancelled, false, Problem(Reason::cancelled, false)},
        {timeout, true, Problem(Reason::late, true)},
        {timeout, false, Problem(Reason::late, false)},
        {error(AccountTLSError(TLS::connection)), true, Problem(Reason::broken, true)},
        {other, false, Problem(Reason::broken, false)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transcription::answerProblem(cases[i].error, cases[i].sent), cases[i].expected);
    }
}

TEST(SpeechExchange, TranscriptionHead) {
    // The whole head is compared, so the order of the headers, the line ends and the closing blank
    // line are all fixed by this test.
    const Bytes head = transcription::head("speech.example", "t", 9600044);
    EXPECT_EQ(textOf(head),
              "POST /qel/v1/transcribe HTTP/1.1\r\n"
              "Host: speech.example\r\n"
              "Authorization: Bearer t\r\n"
              "Content-Type: audio/wav\r\n"
              "Content-Length: 9600044\r\n"
              "Accept: application/json\r\n"
              "Accept-Encoding: identity\r\n"
              "Connection: close\r\n"
              "\r\n");
    // An empty body still declares its length.
    EXPECT_NE(textOf(transcription::head("h", "t", 0)).find("Content-Length: 0\r\n"), std::string_view::npos);
}

// Tabs and line breaks become one space each, so CR LF gives two, and runs of spaces inside the
// text are kept. Other control characters, invisible format characters, private-use and unassigned
// code points vanish. Both ends are trimmed, which leaves nothing of a text made of whitespace,
// and a byte that is not valid UTF-8 becomes U+FFFD.
TEST(SpeechExchange, Clean) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\u200Ba\tb\u2028c ", "a b c"},
        {"  two  spaces  inside \u00A0", "two  spaces  inside"},
        {"line\r\nbreaks\u0085here\u2029", "line  breaks here"},
        {"\x01\x7F\u00ADsoft\uE000private\U000E0001", "softprivate"},
        {"unassigned\U000E0080 and \xFF", "unassigned and \uFFFD"},
        {"\t\v\f", ""},
        {"Привет, мир", "Привет, мир"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(transcription::clean(text), expected);
    }
}

}  // namespace
}  // namespace qel
