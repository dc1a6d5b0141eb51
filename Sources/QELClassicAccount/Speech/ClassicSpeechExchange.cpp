/*
 * Writes the HTTP heads of speech requests and turns the exceptions of the three steps
 * (connecting, getting a ticket, exchanging the answer) into one problem type. Each mapper
 * rethrows the pointer it is given to select by type, so that pointer must not be null. Each ends
 * in a catch-all with the reason that fits its step, which is why the same exception can map
 * differently from step to step.
 */
#include "QELClassicAccount/Speech/ClassicSpeechExchange.h"

#include "QELAccountTLS/AccountTLSError.h"
#include "QELChannel/Frames.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELWire/Secret.h"

#include <asio/error.hpp>

#include <system_error>

namespace qel::ClassicTranscription {

namespace {

using Reason = ClassicTranscriptProblem::Reason;

bool cancellation(const std::system_error& e) { return e.code() == asio::error::operation_aborted; }

// The switch has no default, so a compiler can point out an enumerator added later; the return
// after it covers a value that matches none.
Reason tlsReason(AccountTLSError::Code code) {
    using Code = AccountTLSError::Code;
    switch (code) {
    case Code::timeout:
    case Code::connection: return Reason::noService;
    case Code::authentication: return Reason::certificate;
    case Code::pinMismatch: return Reason::pin;
    case Code::cancelled: return Reason::cancelled;
    case Code::configuration:
    case Code::protocolFailure:
    case Code::busy:
    case Code::backend: return Reason::secure;
    }
    return Reason::secure;
}

}  // namespace

Bytes bearerHead(std::string_view target, std::string_view host, std::string_view ticket, std::string_view type,
                 std::uint64_t length, std::string_view headers, std::size_t room) {
    const std::string count = std::to_string(length);
    PlainString text = "POST ";
    text += target;
    text += " HTTP/1.1\r\nHost: ";
    text += host;
    text += "\r\nAuthorization: Bearer ";
    text += ticket;
    text += "\r\nContent-Type: ";
    text += type;
    text += "\r\nContent-Length: ";
    text += count;
    text += "\r\n";
    text += headers;
    // Ends the head. Because `headers` brings its own line ends, an empty `headers` still gives a
    // correct blank line straight after Content-Length.
    text += "\r\n";
    Bytes out;
    // Reserving has to come before the assignment: it makes the one allocation that both the head
    // and a body of up to `room` bytes fit into. A larger body would force a reallocation and
    // leave the old buffer, ticket included, in freed memory.
    out.reserve(text.size() + room);
    out.assign(text.begin(), text.end());
    return out;
}

Bytes head(std::string_view host, std::string_view ticket, std::uint64_t length) {
    // Asks for an uncompressed answer because ClassicSpeechReader refuses any content coding but
    // identity. Room 0 reserves nothing for a body.
    return bearerHead(path, host, ticket, "audio/wav", length,
                      "Accept: application/json\r\nAccept-Encoding: identity\r\nConnection: close\r\n", 0);
}

ClassicTranscriptProblem connectProblem(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicTranscriptProblem& problem) {
        return problem;
    } catch (const std::system_error& e) {
        return ClassicTranscriptProblem(cancellation(e) ? Reason::cancelled : Reason::noService, false);
    } catch (const ClassicSpeechTimeout&) {
        return ClassicTranscriptProblem(Reason::noService, false);
    } catch (const AccountTLSError& e) {
        return ClassicTranscriptProblem(tlsReason(e.code()), false);
    } catch (...) {
        return ClassicTranscriptProblem(Reason::noService, false);
    }
}

ClassicTranscriptProblem ticketProblem(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicTranscriptProblem& problem) {
        return problem;
    } catch (const std::system_error& e) {
        return ClassicTranscriptProblem(cancellation(e) ? Reason::cancelled : Reason::ticket, false);
    } catch (const ChannelError& e) {
        // The refusal is optional, so it is tested before its code is read. A refusal with another
        // code falls through to the general ticket reason.
        if (e.code() == ChannelError::Code::refused && e.refusal()) {
            const std::string& code = e.refusal()->code;
            if (code == "auth") return ClassicTranscriptProblem(Reason::signedOut, false);
            if (code == "unsupported" || code == "unknown") return ClassicTranscriptProblem(Reason::unavailable, false);
        }
        return ClassicTranscriptProblem(Reason::ticket, false);
    } catch (const ClassicAccountError& e) {
        return ClassicTranscriptProblem(e.code() == ClassicAccountError::Code::locked ? Reason::cancelled
                                                                                      : Reason::ticket,
                                        false);
    } catch (...) {
        return ClassicTranscriptProblem(Reason::ticket, false);
    }
}

ClassicTranscriptProblem answerProblem(std::exception_ptr error, bool sent) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicTranscriptProblem& problem) {
        // A problem already marked as sent stays so even when the caller passes false. Redirect
        // and status are rebuilt through their own factories to carry the status code along.
        const bool either = problem.sent() || sent;
        if (problem.reason() == Reason::redirect) return ClassicTranscriptProblem::redirect(problem.statusCode(), either);
        if (problem.reason() == Reason::status) return ClassicTranscriptProblem::status(problem.statusCode(), either);
        return ClassicTranscriptProblem(problem.reason(), either);
    } catch (const std::system_error& e) {
        return ClassicTranscriptProblem(cancellation(e) ? Reason::cancelled : Reason::broken, sent);
    } catch (const ClassicSpeechTimeout&) {
        // The same timeout is noService while connecting; here the connection already stood, so it
        // is late.
        return ClassicTranscriptProblem(Reason::late, sent);
    } catch (...) {
        return ClassicTranscriptProblem(Reason::broken, sent);
    }
}

}  // namespace qel::ClassicTranscription
