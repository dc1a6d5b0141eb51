#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace qel {

// Every failure on the road to the speech host. `sent` is true when the
// recording may already have reached the host (the upload had begun), and for
// every failure found in the host's answer. redirect and status carry the
// host's status code; the other reasons carry 0.
class ClassicTranscriptProblem : public std::exception {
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
        longText,
        cancelled,
        tooLong,
        tooLarge,
        notVoice,
        tooShort,
    };

    explicit ClassicTranscriptProblem(Reason reason, bool sent = false) noexcept : reason_(reason), sent_(sent) {}
    static ClassicTranscriptProblem redirect(int status, bool sent) noexcept {
        return ClassicTranscriptProblem(Reason::redirect, status, sent);
    }
    static ClassicTranscriptProblem status(int status, bool sent) noexcept {
        return ClassicTranscriptProblem(Reason::status, status, sent);
    }

    Reason reason() const noexcept { return reason_; }
    // The host's status of redirect and status; 0 otherwise.
    int statusCode() const noexcept { return status_; }
    bool sent() const noexcept { return sent_; }
    // The reason's name ("badAnswer"), never a user text.
    const char* what() const noexcept override;
    // The user text of the reason, whatever `sent` says.
    std::string message() const;
    // What the user is shown: message(), with sentNote when the recording
    // may already have reached the host.
    std::string text() const;
    static constexpr std::string_view sentNote = "Запись могла уже дойти до сервера.";

    friend bool operator==(const ClassicTranscriptProblem& a, const ClassicTranscriptProblem& b) noexcept {
        return a.reason_ == b.reason_ && a.status_ == b.status_ && a.sent_ == b.sent_;
    }

private:
    ClassicTranscriptProblem(Reason reason, int status, bool sent) noexcept
        : reason_(reason), status_(status), sent_(sent) {}

    Reason reason_;
    int status_ = 0;
    bool sent_;
};

}  // namespace qel
