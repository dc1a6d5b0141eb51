#pragma once

#include <exception>

namespace qel {

// The error of the call line: the TLS wire engine, the call identity, the
// proof exchange, the tunnel and the voice deadline helper.
class VoiceWireError : public std::exception {
public:
    enum class Code {
        // The TLS engine refused or failed a step.
        tls,
        // The vault identity or the proof material is unusable.
        identity,
        // A message or frame length out of range, or a second concurrent read.
        invalidFrame,
        // The transport or the TLS session ended.
        closed,
        // A step did not finish by its deadline.
        timedOut,
        // Too many cipher writes or bytes are outstanding.
        backpressure,
    };

    explicit VoiceWireError(Code code) noexcept : code_(code) {}

    Code code() const noexcept { return code_; }
    // The case's name ("invalidFrame").
    const char* what() const noexcept override;

    friend bool operator==(const VoiceWireError& a, const VoiceWireError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace qel
