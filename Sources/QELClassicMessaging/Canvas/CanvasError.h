#pragma once

#include <exception>
#include <string_view>

namespace qel {

// The shared canvas's error vocabulary; each text is what the canvas screen
// shows when a room ends with it.
class CanvasError : public std::exception {
public:
    enum class Code { malformed, unavailable, trust, peerSupport, expired, capacity, interrupted, background, unsupportedObject };

    explicit CanvasError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    // The Russian text for the user.
    std::string_view text() const noexcept;
    const char* what() const noexcept override;
    friend bool operator==(const CanvasError& a, const CanvasError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

// The cipher's own refusal: a packet that does not authenticate, or a
// failure of the cryptographic library. The room counts it against the
// sending seat like any other bad packet.
class CanvasCipherError : public std::exception {
public:
    enum class Code { authentication, library };

    explicit CanvasCipherError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;

private:
    Code code_;
};

}  // namespace qel
