#pragma once

#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace qel {

// The marker a speech step throws when its time limit passes first.
class ClassicSpeechTimeout : public std::exception {
public:
    const char* what() const noexcept override { return "speech step timed out"; }
};

// What both speech clients share on the road to the speech host.
namespace ClassicTranscription {

inline constexpr std::uint16_t port = 443;
inline constexpr std::string_view path = "/qel/v1/transcribe";

// The head of one transcription request for the speech host `host` (a
// setting). The ticket has passed the ticket check (no CR, LF or space).
Bytes head(std::string_view host, std::string_view ticket, std::uint64_t length);

// The head of a POST of `length` bytes to `target` on `host` that carries
// `ticket` as its bearer token, then `headers` (each ending in CRLF) and the
// blank line. Written in wiping storage into bytes of their final size with
// room for `room` more, so that neither writing the head nor appending a
// body of that size leaves a copy of the ticket behind.
Bytes bearerHead(std::string_view target, std::string_view host, std::string_view ticket, std::string_view type,
                 std::uint64_t length, std::string_view headers, std::size_t room);

// A failure while connecting: timeouts and unreachable hosts are noService,
// TLS refusals certificate, pin or secure. Not sent, unless `error` already is
// a ClassicTranscriptProblem, which stays as it is.
ClassicTranscriptProblem connectProblem(std::exception_ptr error);
// A failure while obtaining a ticket, by the classic server's refusal code.
ClassicTranscriptProblem ticketProblem(std::exception_ptr error);
// A failure while the request and answer are exchanged: late on the time
// limit, broken for anything unknown; `sent` joins the problem's own.
ClassicTranscriptProblem answerProblem(std::exception_ptr error, bool sent);

// Text from the host made safe to show: line breaks and tabs become spaces,
// control, format, surrogate, private-use and unassigned scalars are
// dropped, spaces and tabs are trimmed at both ends. Invalid UTF-8 reads as
// U+FFFD.
std::string clean(std::string_view text);

}  // namespace ClassicTranscription

}  // namespace qel
