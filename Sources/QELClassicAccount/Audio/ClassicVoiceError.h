#pragma once

#include <cstdint>
#include <exception>

namespace qel {

// The error of the audio device and of the call audio engines. `audio`
// carries the sound server's status code; the other cases carry 0. None of
// the cases has a user text: callers map them to their own.
class ClassicVoiceError : public std::exception {
public:
    enum class Code {
        audio,
        invalidFrame,
        sequenceExhausted,
        unavailable,
        alreadyStarted,
    };

    explicit ClassicVoiceError(Code code) noexcept : code_(code) {}
    static ClassicVoiceError audio(std::int32_t status) noexcept { return ClassicVoiceError(Code::audio, status); }

    Code code() const noexcept { return code_; }
    // The sound server's status of `audio`; 0 otherwise.
    std::int32_t status() const noexcept { return status_; }
    // The case's name ("unavailable").
    const char* what() const noexcept override;

    friend bool operator==(const ClassicVoiceError& a, const ClassicVoiceError& b) noexcept {
        return a.code_ == b.code_ && a.status_ == b.status_;
    }

private:
    ClassicVoiceError(Code code, std::int32_t status) noexcept : code_(code), status_(status) {}

    Code code_;
    std::int32_t status_ = 0;
};

}  // namespace qel
