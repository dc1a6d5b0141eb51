#pragma once

#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include <exception>
#include <string>

namespace qel {

// Every failure of reading a message aloud. redirect and status carry the
// speech host's status code; the other reasons carry 0. text() is the user
// text, which says when the text never left the device.
class ClassicSpeakProblem : public std::exception {
public:
    enum class Reason {
        redirect,
        status,
        unavailable,
        signedOut,
        ticket,
        badTicket,
        noService,
        certificate,
        pin,
        secure,
        late,
        broken,
        badAnswer,
        cancelled,
        empty,
        tooLong,
        noVoice,
        busy,
    };

    explicit ClassicSpeakProblem(Reason reason) noexcept : reason_(reason) {}
    static ClassicSpeakProblem redirect(int status) noexcept { return ClassicSpeakProblem(Reason::redirect, status); }
    static ClassicSpeakProblem status(int status) noexcept { return ClassicSpeakProblem(Reason::status, status); }
    // The same failure of the speech road; its `sent` is not kept.
    static ClassicSpeakProblem shared(const ClassicTranscriptProblem& problem) noexcept;

    Reason reason() const noexcept { return reason_; }
    int statusCode() const noexcept { return status_; }
    std::string text() const;
    // The reason's name ("badAnswer"); text() is for the user.
    const char* what() const noexcept override;

    friend bool operator==(const ClassicSpeakProblem& a, const ClassicSpeakProblem& b) noexcept {
        return a.reason_ == b.reason_ && a.status_ == b.status_;
    }

private:
    ClassicSpeakProblem(Reason reason, int status) noexcept : reason_(reason), status_(status) {}

    Reason reason_;
    int status_ = 0;
};

}  // namespace qel
